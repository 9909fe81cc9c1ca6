// Tape records from short texts, for the tapes that the tests, the fuzz seeds and
// the micro-benchmarks build in memory. A header of its own, with nothing from the
// core, so that every one of those targets can include it.
#pragma once

#include <string>

namespace tape_records {

// One 80-byte record: the text padded with blanks. A longer text is kept whole, for
// tapes that hold odd byte streams.
inline std::string rec(std::string text)
{
    if (text.size() < 80)
        text.resize(80, ' ');
    return text;
}

} // namespace tape_records
