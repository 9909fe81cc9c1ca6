// The seed corpus of the fuzz target: small tapes that reach every section writer,
// the audit's branches and the reader's odd bytes. make_seeds writes them as files;
// the tests replay them in process.
#pragma once

#include <string>
#include <utility>
#include <vector>

// Each seed as its file name and its bytes.
std::vector<std::pair<std::string, std::string>> seed_tapes();
