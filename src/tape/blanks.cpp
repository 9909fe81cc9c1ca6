// The record's blanks made zeros, for the class codes (clas.cpp).
#include "tape/kernels.h"
#include "tape/simd.h"

// Copies exactly 80 bytes, turning blanks into '0', with the same result from either version; no
// NUL is added.
void zeros_for_blanks_scalar(const char* from, char* to)
{
    for (int i = 0; i < 80; ++i)
        to[i] = from[i] == ' ' ? '0' : from[i];
}

#if defined(__SSE2__)
// Sixteen columns at a time.
void zeros_for_blanks_sse2(const char* from, char* to)
{
    const __m128i blanks = _mm_set1_epi8(' ');
    // 0x20 ^ 0x30 is 0x10: flipping that bit makes a blank '0', and the compare mask leaves other
    // bytes alone.
    const __m128i to_zero = _mm_set1_epi8(' ' ^ '0');
    for (int i = 0; i < 80; i += 16) {
        __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
        c = _mm_xor_si128(c, _mm_and_si128(_mm_cmpeq_epi8(c, blanks), to_zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), c);
    }
}
#else
// Without SSE2 the name still links, so callers need no condition.
void zeros_for_blanks_sse2(const char* from, char* to)
{
    zeros_for_blanks_scalar(from, to);
}
#endif
