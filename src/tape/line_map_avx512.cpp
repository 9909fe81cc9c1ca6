// The line map's AVX-512 kernel: a word in one vector, and the lines too long found
// from the newlines alone.
#include <bit>

#include "tape/capitals.h"
#include "tape/line_map.h"

#if TAPE_X86_64
// The start of the line that runs on to the end of word w - 1: behind the last
// newline before it, or map_from.
static size_t line_start_before(size_t w)
{
    for (size_t v = w; v-- > rd.map_from / 64;)
        if (newline_map[v] != 0)
            return 64 * v + 64 - static_cast<size_t>(std::countl_zero(newline_map[v]));
    return rd.map_from;
}

// A whole 64-byte word a vector: a word's newlines and the lines that start in it
// with a capital letter in column 4 come from three loads and three tests. The lines
// too long are then looked for in a second pass over the newlines, eight words a
// step: a run of 81 bytes or more without newline either crosses one word's end
// (the zeros at the top of the word before and at the bottom of the word make 81),
// or takes in a word without newline (with the zeros of the words on both sides).
// The first word's bytes before map_from count as zeros there, so that a line from
// map_from may be looked at for nothing, never missed.
//
// The first pass: the words' newlines and lines that may open a group; returns the
// newlines counted from word `first` on.
[[gnu::target("avx512f,avx512bw,bmi")]] static long map_words_avx512(size_t first, size_t words)
{
    const __m512i newline = _mm512_set1_epi8('\n');
    long newlines = 0;
    // Two words a step, their lines that may open a group tested at once. The bits
    // that stand for bytes before map_from are cleared behind the loop; the lines
    // there that it lists are never looked at, as the reader is behind them.
#define TAPE_AVX512_WORD(v, n, groups)                                                                       \
    const char* p##n = tape_buf + 64 * (v);                                                                 \
    uint64_t n = _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(p##n), newline);                                  \
    uint64_t groups = capital_mask_avx512(_mm512_cmpeq_epi8_mask(_mm512_loadu_si512(p##n - 1), newline),       \
                                          _mm512_loadu_si512(p##n + 3));                                      \
    newline_map[v] = n;                                                                                     \
    newlines += std::popcount(n)
    auto list_groups = [](size_t v, uint64_t groups) {
        for (; groups != 0; groups &= groups - 1)
            group_lines[rd.group_lines_count++] =
                static_cast<uint32_t>(64 * v + static_cast<size_t>(std::countr_zero(groups)));
    };
    size_t w = first;
    for (; w + 2 <= words; w += 2) {
        TAPE_AVX512_WORD(w, n0, groups0);
        TAPE_AVX512_WORD(w + 1, n1, groups1);
        if ((groups0 | groups1) != 0) [[unlikely]] {
            list_groups(w, groups0);
            list_groups(w + 1, groups1);
        }
    }
    if (w < words) {
        TAPE_AVX512_WORD(w, n0, groups0);
        list_groups(w, groups0);
    }
#undef TAPE_AVX512_WORD
    newlines -= std::popcount(newline_map[first] & ~from_map_start(newline_map[first]));
    newline_map[first] = from_map_start(newline_map[first]);
    return newlines;
}

// The words in which a line of more than record_width bytes crosses a word's end,
// and those without newline that such a line runs through.
inline constexpr long long wide_crossing = static_cast<long long>(record_width) + 1 - 63;
inline constexpr long long wide_through = static_cast<long long>(record_width) + 1 - 127;

// The second pass: the lines too long, by the newlines of the words from `first` on.
[[gnu::target("avx512f,avx512cd,bmi")]] static void find_wide_lines_avx512(size_t first, size_t words)
{
    // Zeros at the bottom of a word: 63 less the leading zeros of the word XOR itself
    // less 1 (the bits up to its lowest newline); a word without newline counts 63
    // there, not 64, which a run through it is looked for apart and can spare. Written
    // out, not as a lambda: a lambda does not take the function's target.
    const __m512i one = _mm512_set1_epi64(1);
#define TAPE_LOW_ZEROS_FROM_63(x) _mm512_lzcnt_epi64(_mm512_xor_si512((x), _mm512_sub_epi64((x), one)))
    for (size_t v = first + 1; v < words; v += 8) {
        __m512i before = _mm512_loadu_si512(newline_map + v - 1);
        __m512i word = _mm512_loadu_si512(newline_map + v);
        __m512i after = _mm512_loadu_si512(newline_map + v + 1);
        __m512i top_before = _mm512_lzcnt_epi64(before);
        // top_before + (63 - lw) >= 81, that is top_before - lw >= 18 (wide_crossing);
        // and for a word without newline top_before + 64 + (63 - la) >= 81, that is
        // top_before - la >= -46 (wide_through).
        __mmask8 crossing = _mm512_cmpge_epi64_mask(_mm512_sub_epi64(top_before, TAPE_LOW_ZEROS_FROM_63(word)),
                                                    _mm512_set1_epi64(wide_crossing));
        __mmask8 empty = _mm512_testn_epi64_mask(word, word);
        __mmask8 through = _mm512_mask_cmpge_epi64_mask(
            empty, _mm512_sub_epi64(top_before, TAPE_LOW_ZEROS_FROM_63(after)), _mm512_set1_epi64(wide_through));
        auto hits = static_cast<unsigned>(crossing | through);
        if (words - v < 8)
            hits &= (1u << (words - v)) - 1;
        for (; hits != 0; hits &= hits - 1)
            wide_lines[rd.wide_lines_count++] =
                static_cast<uint32_t>(line_start_before(v + static_cast<size_t>(std::countr_zero(hits))));
    }
#undef TAPE_LOW_ZEROS_FROM_63
}

void map_lines_avx512()
{
    size_t words = (rd.tape_len + 63) / 64;
    map_begin();
    const size_t first = rd.map_from / 64;
    long newlines = map_words_avx512(first, words);
    find_wide_lines_avx512(first, words);
    map_end(newlines);
}
#else
void map_lines_avx512()
{
    map_lines_avx2();
}
#endif
