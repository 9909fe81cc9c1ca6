// libFuzzer target: every input is a whole tape file, converted in this process,
// run after run; any crash, leak or sanitizer report is a finding.
#include <cstddef>
#include <cstdint>

#include "../tests/support/memory_run.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    convert_in_memory(reinterpret_cast<const char*>(data), size);
    return 0;
}
