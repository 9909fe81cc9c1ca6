// One whole conversion of a tape held in memory, in this process: the fuzz target
// runs it on every input, and the tests replay the seed corpus through it.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

// Runs start_run and transfer on the bytes as the tape file, with both output files
// in memory; returns the run's exit status. When fms_out or rpt_out is given it
// receives what the run wrote to that file.
int convert_in_memory(const char* data, size_t size, std::string* fms_out = nullptr,
                      std::string* rpt_out = nullptr);
// The same run with `tape`, a stream open for reading, as the tape file: a stream of
// any kind, such as one that fails part way through. The run closes it.
int convert_stream(FILE* tape, std::string* fms_out = nullptr, std::string* rpt_out = nullptr);
