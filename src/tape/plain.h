// The tests of a record's 80 bytes that the record and line readers share: whether
// they make a plain record, and where its text ends.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#if defined(__SSE2__)
// For the 80 bytes of a record in five vectors of 16: when they make a plain record
// (no newline and no NUL byte), the position of its last character that is not a
// blank, 0 for a record of blanks only; -1 for any record that may not be plain.
// Every byte up to 0x0B (NUL, newline, and the control bytes between and beside
// them, which are left to the careful way as well) is found by one test on the
// least byte of the five vectors. Without branches on the text: where the last
// character stands varies from record to record, and a branch on it would be
// mispredicted every few records.
[[gnu::always_inline]] inline int plain_last(__m128i c0, __m128i c1, __m128i c2, __m128i c3, __m128i c4)
{
    const __m128i top = _mm_set1_epi8(0x0B);
    __m128i least = _mm_min_epu8(_mm_min_epu8(_mm_min_epu8(c0, c1), _mm_min_epu8(c2, c3)), c4);
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(least, top), top)) != 0)
        return -1;
    const __m128i blanks = _mm_set1_epi8(' ');
    auto blank_bits = [&](__m128i chunk) {
        return static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, blanks))));
    };
    // One bit a column that is not a blank: columns 1 to 64 in low, 65 to 80 in high.
    // Column 1 counts as not blank in low, so that a record of blanks only gives 0.
    uint64_t low = ~(blank_bits(c0) | blank_bits(c1) << 16 | blank_bits(c2) << 32 | blank_bits(c3) << 48) | 1;
    uint64_t high = ~blank_bits(c4) & 0xFFFF;
    // The one or the other, chosen by a mask, not by a branch; the word chosen is
    // never 0.
    uint64_t in_high = 0 - static_cast<uint64_t>(high != 0);
    uint64_t word = (high & in_high) | (low & ~in_high);
    return static_cast<int>(in_high & 64) + (63 ^ __builtin_clzll(word));
}

// Copies the 80 bytes at `from` to `to`, sixteen columns at a time, and tells from
// the same vectors what plain_last tells; for a record that may not be plain the
// copy is of no use.
[[gnu::always_inline]] inline int copy_plain(char* to, const char* from)
{
    auto load = [from](int i) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 16 * i)); };
    const __m128i c0 = load(0), c1 = load(1), c2 = load(2), c3 = load(3), c4 = load(4);
    auto store = [to](int i, __m128i chunk) { _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 16 * i), chunk); };
    store(0, c0);
    store(1, c1);
    store(2, c2);
    store(3, c3);
    store(4, c4);
    return plain_last(c0, c1, c2, c3, c4);
}
#endif

// True when the 80 bytes hold no newline and no NUL byte, looked at eight at a time:
// (w - 0x01..) & ~w & 0x80.. is nonzero exactly when a byte of w is zero.
inline bool plain_record(const char* rec)
{
    constexpr uint64_t ones = 0x0101010101010101, highs = 0x8080808080808080;
    constexpr uint64_t newlines = 0x0a0a0a0a0a0a0a0a;
    uint64_t hits = 0;
    for (int i = 0; i < 80; i += 8) {
        uint64_t w;
        std::memcpy(&w, rec + i, 8);
        uint64_t n = w ^ newlines;
        hits |= ((w - ones) & ~w) | ((n - ones) & ~n);
    }
    return (hits & highs) == 0;
}

// The position of the last character that is not a blank (a NUL counts as not blank),
// 0 for a record of blanks only. The record is looked at eight columns at a time, from
// the end: a word of eight columns XORed with eight blanks is zero when all of them
// are blanks, and otherwise its zero bytes at the end of the word are the blank
// columns at the end of the record.
inline int last_not_blank(const char* rec)
{
    constexpr uint64_t eight_blanks = 0x2020202020202020;
    for (int word = 72; word >= 0; word -= 8) {
        uint64_t w;
        std::memcpy(&w, rec + word, 8);
        w ^= eight_blanks;
        if (w != 0) {
            // The word's last column is its highest byte on a little-endian machine.
            unsigned zero_bits = static_cast<unsigned>(
                std::endian::native == std::endian::little ? std::countl_zero(w) : std::countr_zero(w));
            return word + 7 - static_cast<int>(zero_bits / 8);
        }
    }
    return 0;
}
