// The in-memory run: the same steps as tape2fms_main after the paths are set, with
// memory streams in place of the three files, so that a run leaves nothing behind.
#include "memory_run.h"

#include <cstdio>
#include <cstdlib>

#include "audit/audit.h"
#include "driver/driver.h"
#include "sections/sections.h"
#include "tape/tape.h"

// A memory stream for one output file: its text lives in buf/len once it is closed.
struct memory_file {
    char* buf = nullptr;
    size_t len = 0;
    FILE* open() { return open_memstream(&buf, &len); }
    // The stream has been closed by transfer; hands the text over and frees it.
    void take(std::string* text)
    {
        if (text != nullptr)
            text->assign(buf, len);
        std::free(buf);
    }
};

int convert_in_memory(const char* data, size_t size, std::string* fms_text, std::string* rpt_text)
{
    start_run();
    // The names the test harness gives its files, so that the report lines that quote
    // the tape path compare equal with the program's.
    dat_path = "t.tape";
    fms_path = "t.fms";
    rpt_path = "t.rpt";
    // fmemopen refuses a buffer of 0 bytes; /dev/null is an empty file too.
    pIn = size == 0 ? std::fopen("/dev/null", "rb")
                    : fmemopen(const_cast<char*>(data), size, "rb");
    memory_file fms_file, rpt_file;
    pFms = fms_file.open();
    out = rpt_file.open();
    if (pIn == nullptr || pFms == nullptr || out == nullptr)
        std::abort(); // out of memory or descriptors: nothing to learn from the input
    write_banner();
    int status = transfer();
    fms_file.take(fms_text);
    rpt_file.take(rpt_text);
    return status;
}
