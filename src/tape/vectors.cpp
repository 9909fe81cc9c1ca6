// The reader's vector instructions: what the processor has, and the kernels chosen
// for it.
#include "tape/vectors.h"

#include "tape/kernels.h"
#include "tape/line_map.h"
#include "tape/xml_week.h"

// The processor's features are looked up first, as they may not be yet while static
// values are set.
vector_level processor_vectors()
{
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    __builtin_cpu_init();
    // The AVX2 and AVX-512 versions take trailing zeros with BMI's tzcnt, which every
    // processor with AVX2 has as well; the AVX-512 one tests bytes (BW) and counts
    // leading zeros of words (CD), and takes a line's bytes with masks (VL, BMI2),
    // which every processor with AVX-512 has.
    if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("bmi"))
        return vector_level::sse2;
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512cd") &&
        __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("bmi2"))
        return vector_level::avx512;
    return vector_level::avx2;
#elif defined(__SSE2__)
    return vector_level::sse2;
#else
    return vector_level::scalar;
#endif
}

// Every pointer starts at the scalar version (constant initialization, before any
// code runs), so that nothing can call a kernel that is not set.
void (*zeros_for_blanks)(const char* from, char* to) = zeros_for_blanks_scalar;
void (*map_lines_kernel)() = map_lines_scalar;
bulk_scan scan_bulk = scan_bulk_scalar;

static vector_level running = vector_level::scalar;

void set_reader_vectors(vector_level level)
{
    vector_level have = processor_vectors();
    running = level < have ? level : have;
    bool sse2 = running >= vector_level::sse2;
    read_rec = sse2 ? read_rec_sse2 : read_rec_scalar;
    pass_records = sse2 ? pass_records_sse2 : pass_records_scalar;
    zeros_for_blanks = sse2 ? zeros_for_blanks_sse2 : zeros_for_blanks_scalar;
    lay_line = running == vector_level::avx512 ? lay_line_avx512 : sse2 ? lay_line_sse2 : lay_line_scalar;
    scan_bulk = running >= vector_level::avx2 ? scan_bulk_avx2 : sse2 ? scan_bulk_sse2 : scan_bulk_scalar;
    switch (running) {
    case vector_level::scalar: map_lines_kernel = map_lines_scalar; break;
    case vector_level::sse2: map_lines_kernel = map_lines_sse2; break;
    case vector_level::avx2: map_lines_kernel = map_lines_avx2; break;
    case vector_level::avx512: map_lines_kernel = map_lines_avx512; break;
    }
}

// The processor's own, set once while the program's static values are.
[[maybe_unused]] static const bool chosen = (set_reader_vectors(processor_vectors()), true);

vector_level reader_vectors()
{
    return running;
}

const char* vector_level_name(vector_level level)
{
    switch (level) {
    case vector_level::scalar: return "scalar";
    case vector_level::sse2: return "sse2";
    case vector_level::avx2: return "avx2";
    case vector_level::avx512: return "avx512";
    }
    return "scalar";
}
