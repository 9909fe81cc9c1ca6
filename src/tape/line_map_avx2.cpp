// The line map's AVX2 kernel: a word in two vectors of 32 bytes.
#include <algorithm>

#include "tape/capitals.h"
#include "tape/line_map.h"

#if TAPE_X86_64
// The newlines are counted in the vectors, a byte for each of their 32 places, and
// summed every 127 words, before a place can count past 255.
[[gnu::target("avx2,bmi")]] void map_lines_avx2()
{
    size_t words = (rd.tape_len + 63) / 64;
    line_map_state state = map_begin();
    const __m256i newline = _mm256_set1_epi8('\n');
    __m256i total = _mm256_setzero_si256();
    // Written out, not as lambdas: a lambda does not take the function's target.
#define TAPE_AVX2_LOAD(at) _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + (at)))
#define TAPE_AVX2_BITS(m) static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(m)))
    for (size_t w = rd.map_from / 64; w < words;) {
        __m256i counts = _mm256_setzero_si256();
        for (size_t stop = std::min(words, w + 127); w < stop; ++w) {
            const char* p = tape_buf + 64 * w;
            __m256i low = _mm256_cmpeq_epi8(TAPE_AVX2_LOAD(0), newline);
            __m256i high = _mm256_cmpeq_epi8(TAPE_AVX2_LOAD(32), newline);
            counts = _mm256_sub_epi8(_mm256_sub_epi8(counts, low), high);
            uint64_t n = TAPE_AVX2_BITS(low) | TAPE_AVX2_BITS(high) << 32;
            __m256i groups_low = _mm256_and_si256(_mm256_cmpeq_epi8(TAPE_AVX2_LOAD(-1), newline),
                                                  capital_lanes_avx2(TAPE_AVX2_LOAD(3)));
            __m256i groups_high = _mm256_and_si256(_mm256_cmpeq_epi8(TAPE_AVX2_LOAD(31), newline),
                                                   capital_lanes_avx2(TAPE_AVX2_LOAD(35)));
            uint64_t groups = 0;
            if (!_mm256_testz_si256(_mm256_or_si256(groups_low, groups_high), _mm256_or_si256(groups_low, groups_high)))
                [[unlikely]] groups = TAPE_AVX2_BITS(groups_low) | TAPE_AVX2_BITS(groups_high) << 32;
            if (w == rd.map_from / 64) [[unlikely]] {
                // The bytes before map_from are not counted: taken off again.
                uint64_t before = n & ~from_map_start(n);
                total = _mm256_sub_epi64(total, _mm256_set_epi64x(0, 0, 0, std::popcount(before)));
                n = from_map_start(n);
                groups = from_map_start(groups);
            }
            map_word(w, n, groups, state);
        }
        total = _mm256_add_epi64(total, _mm256_sad_epu8(counts, _mm256_setzero_si256()));
    }
#undef TAPE_AVX2_BITS
#undef TAPE_AVX2_LOAD
    alignas(32) long long sums[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(sums), total);
    map_end(static_cast<long>(sums[0] + sums[1] + sums[2] + sums[3]));
}
#else
void map_lines_avx2()
{
    map_lines_sse2();
}
#endif
