// The reader's vector instructions: what the processor has, narrowed by the
// environment.
#include "tape/vectors.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

// The processor's features are looked up first, as they may not be yet while static
// values are set.
static vector_level processor_vectors()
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

static vector_level chosen_vectors()
{
    vector_level have = processor_vectors();
    const char* asked = std::getenv("TAPE2FMS_VECTORS");
    for (vector_level level : {vector_level::scalar, vector_level::sse2, vector_level::avx2, vector_level::avx512})
        if (asked != nullptr && std::strcmp(asked, vector_level_name(level)) == 0 && level < have)
            return level;
    return have;
}

vector_level reader_vectors()
{
    static const vector_level chosen = chosen_vectors();
    return chosen;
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
