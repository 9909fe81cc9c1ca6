// The in-memory run: the same steps as tape2fms_main after the paths are set, with
// the tape read from memory (or from a stream the caller opened) and the two output
// files gathered in memory, so that a run leaves nothing behind.
#include "memory_run.h"

#include <cstdio>
#include <cstdlib>

#include "audit/audit.h"
#include "driver/driver.h"
#include "output/output.h"
#include "sections/sections.h"
#include "tape/tape.h"

int convert_in_memory(const char* data, size_t size, std::string* fms_out, std::string* rpt_out)
{
    // fmemopen refuses a buffer of 0 bytes; /dev/null is an empty file too.
    FILE* tape = size == 0 ? std::fopen("/dev/null", "rb")
                           : fmemopen(const_cast<char*>(data), size, "rb");
    if (tape == nullptr)
        std::abort(); // out of memory or descriptors: nothing to learn from the input
    return convert_stream(tape, fms_out, rpt_out);
}

int convert_stream(FILE* tape, std::string* fms_out, std::string* rpt_out)
{
    start_run();
    // The names the test harness gives its files, so that the report lines that quote
    // the tape path compare equal with the program's.
    dat_path = "t.tape";
    fms_path = "t.fms";
    rpt_path = "t.rpt";
    pIn = tape;
    std::string fms_text, rpt_text;
    out_to_memory(pFms, &fms_text);
    out_to_memory(out, &rpt_text);
    int status = transfer();
    if (!out_flush(screen))
        status = 1;
    if (fms_out != nullptr)
        *fms_out = std::move(fms_text);
    if (rpt_out != nullptr)
        *rpt_out = std::move(rpt_text);
    return status;
}
