// The test whether a record or line may open a group, by its column 4, for the
// vectors of each width: a lane is set where its byte is a capital letter, as
// may_open_group (tape.h) tells for one byte. Adding 0x80 - 'A' takes 'A' to 'Z' to
// the 26 lowest signed byte values, which one signed compare then finds.
#pragma once

#include "tape/simd.h"

inline constexpr char capital_shift = static_cast<char>(0x80 - 'A');
inline constexpr char capital_below = static_cast<char>(-128 + 26);

#if defined(__SSE2__)
// 0xFF in each lane of v that holds a capital letter, else 0.
static inline __m128i capital_lanes_sse2(__m128i v)
{
    return _mm_cmplt_epi8(_mm_add_epi8(v, _mm_set1_epi8(capital_shift)), _mm_set1_epi8(capital_below));
}
#endif

#if TAPE_X86_64
[[gnu::target("avx2")]] static inline __m256i capital_lanes_avx2(__m256i v)
{
    return _mm256_cmpgt_epi8(_mm256_set1_epi8(capital_below), _mm256_add_epi8(v, _mm256_set1_epi8(capital_shift)));
}

// The bits of `among` whose lanes of v hold a capital letter.
[[gnu::target("avx512f,avx512bw")]] static inline __mmask64 capital_mask_avx512(__mmask64 among, __m512i v)
{
    return _mm512_mask_cmplt_epi8_mask(among, _mm512_add_epi8(v, _mm512_set1_epi8(capital_shift)),
                                       _mm512_set1_epi8(capital_below));
}
#endif
