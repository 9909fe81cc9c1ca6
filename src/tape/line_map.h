// The line map's parts that its kernels (line_map_*.cpp, one a set of vector
// instructions) share: the word-by-word bookkeeping, inlined into each kernel's loop.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "tape/reader.h"

// What the map carries from word to word: the position of the last newline so far
// (map_from - 1 before the first: a line starts at map_from).
struct line_map_state {
    size_t last_newline;
};

// One word of the map: n holds its newlines (none before map_from), groups the lines
// that start in it with a capital letter in column 4. Without branches on the text
// but for what is rare: words with and without newline, and lines of every length,
// follow each other as the text has them.
[[gnu::always_inline]] inline void map_word(size_t w, uint64_t n, uint64_t groups, line_map_state& state)
{
    newline_map[w] = n;
    size_t base = 64 * w;
    // A line of more than record_width bytes: its first newline in this word (or the
    // word's end) is a line window or more bytes behind the last newline.
    size_t first = base + static_cast<size_t>(std::countr_zero(n));
    if (first - state.last_newline >= line_window) [[unlikely]]
        wide_lines[rd.wide_lines_count++] = static_cast<uint32_t>(state.last_newline + 1);
    // The highest bit set; n | 1 so that a word without newline gives a number too,
    // which is then not taken: chosen by a mask, not by a branch.
    size_t last = base + static_cast<size_t>(63 ^ __builtin_clzll(n | 1));
    size_t keep = 0 - static_cast<size_t>(n == 0);
    state.last_newline = (last & ~keep) | (state.last_newline & keep);
    if (groups != 0) [[unlikely]] {
        for (; groups != 0; groups &= groups - 1)
            group_lines[rd.group_lines_count++] = static_cast<uint32_t>(base + static_cast<size_t>(std::countr_zero(groups)));
    }
}

// Sets the map's bookkeeping afresh for the block from tape_pos on.
line_map_state map_begin();

// The bits of the first word that stand for bytes before map_from are cleared.
inline uint64_t from_map_start(uint64_t bits)
{
    return bits & (~uint64_t{0} << (rd.map_from % 64));
}

// After the last word: `newlines` were counted in the words from map_from on, those
// behind tape_len among them; the lines too long are decided and lines_end found.
void map_end(long newlines);

// map_word for the versions that count the newlines word by word: the first word's
// bits before map_from are cleared first.
inline void map_counted_word(size_t w, uint64_t n, uint64_t groups, line_map_state& state, long& newlines)
{
    if (w == rd.map_from / 64) {
        n = from_map_start(n);
        groups = from_map_start(groups);
    }
    newlines += std::popcount(n);
    map_word(w, n, groups, state);
}

// The kernels: each maps the words from map_from's on, the first one's bits before
// map_from cleared; a line starts behind a newline (byte i - 1) and has its column 4
// three bytes on (byte i + 3). The loads behind tape_len read the block's slack.
// Every kernel is built; without SSE2 (a processor other than x86) the SSE2 one is
// the scalar one, and the AVX2 and AVX-512 ones without x86-64 as well.
void map_lines_scalar();
void map_lines_sse2();
void map_lines_avx2();
void map_lines_avx512();
// The kernel that runs, chosen by set_reader_vectors (vectors.cpp).
extern void (*map_lines_kernel)();
