// The line reader: a line file's lines, each laid on blanks as a record, found by
// the line map (line_map.cpp).
#include <algorithm>
#include <bit>
#include <cstring>
#include <string>

#include "tape/kernels.h"
#include "tape/plain.h"
#include "tape/reader.h"
#include "tape/simd.h"

// The position of the first newline among the first `limit` bytes (at most a line window) of
// the line at tape_pos, or `limit` when there is none among them.
static inline size_t find_line_end(size_t limit)
{
    size_t w = rd.tape_pos / 64;
    uint64_t bits = newline_map[w] & (~uint64_t{0} << (rd.tape_pos % 64));
    // A line is at most a line window: the newline, if any, is in this word or one of the
    // next two.
    for (int more = 0; bits == 0 && more < 2; ++more)
        bits = newline_map[++w];
    size_t k = bits == 0 ? SIZE_MAX : 64 * w + static_cast<size_t>(std::countr_zero(bits)) - rd.tape_pos;
    return std::min(k, limit);
}

// The next line of a line file: its bytes and its length without the line end (a
// newline, with the carriage return before it). A last line without newline keeps
// a carriage return at its end as content. Returns false at the end of the input or
// for a line of more than 80 characters, which no record can hold.
[[gnu::noinline]] static bool next_line(const char*& line, size_t& length)
{
    if (rd.tape_len - rd.tape_pos < line_window && !rd.tape_eof)
        fill(line_window);
    size_t avail = rd.tape_len - rd.tape_pos;
    if (avail == 0) {
        if (!rd.tape_failure.empty())
            tape_error = rd.tape_failure;
        return false;
    }
    line = tape_buf + rd.tape_pos;
    size_t start = rd.tape_pos;
    size_t limit = std::min(avail, line_window);
    size_t k = find_line_end(limit);
    if (k < limit) {
        rd.tape_pos += k + 1;
        length = k > 0 && line[k - 1] == '\r' ? k - 1 : k;
    } else {
        // The rest of the file is the last line, or a line too long to end in time;
        // a last piece that a failed read cut short is no line.
        length = avail;
        rd.tape_pos += avail;
        if (avail < line_window && !rd.tape_failure.empty()) {
            tape_error = rd.tape_failure;
            return false;
        }
    }
    if (length > record_width) {
        tape_error = "line " + std::to_string(line_number_at(start)) + " is longer than 80 characters";
        return false;
    }
    return true;
}

// The newline that ends the line at pos, which the map holds no more than a line window
// on: in pos's word or one of the next two. Chosen by masks, not by branches, as
// lines end in the next word about as often as in their own.
static inline size_t newline_behind(size_t pos)
{
    size_t w = pos / 64;
    uint64_t here = newline_map[w] & (~uint64_t{0} << (pos % 64));
    uint64_t next = newline_map[w + 1];
    auto at = [](uint64_t bits) { return static_cast<size_t>(std::countr_zero(bits | uint64_t{1} << 63)); };
    size_t in_next = 0 - static_cast<size_t>(next != 0), in_here = 0 - static_cast<size_t>(here != 0);
    size_t far = ((64 + at(next)) & in_next) | ((128 + at(newline_map[w + 2])) & ~in_next);
    return 64 * w + ((at(here) & in_here) | (far & ~in_here));
}

// The line of `length` bytes at line laid on blanks in tape_rec; returns the length
// of the record's text. One version a set of vector instructions; set_reader_vectors
// points lay_line at one of them.
int lay_line_scalar(const char* line, size_t length)
{
    char* rec = tape_rec.fullrec;
    std::memset(rec, ' ', 80);
    std::memcpy(rec, line, length);
    return finish_record();
}

#if defined(__SSE2__)
int lay_line_sse2(const char* line, size_t length)
{
    char* rec = tape_rec.fullrec;
    // Sixteen columns at a time: the line's bytes where it has them, blanks
    // behind; a line without NUL bytes then has its length at once. The block's
    // slack takes the loads behind a line at its end.
    const __m128i blanks = _mm_set1_epi8(' ');
    const __m128i width = _mm_set1_epi8(static_cast<char>(length));
    auto laid = [&](int i) {
        __m128i column = _mm_add_epi8(_mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15),
                                      _mm_set1_epi8(static_cast<char>(16 * i)));
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + 16 * i));
        __m128i own = _mm_cmplt_epi8(column, width);
        __m128i chunk = _mm_or_si128(_mm_and_si128(own, bytes), _mm_andnot_si128(own, blanks));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(rec + 16 * i), chunk);
        return chunk;
    };
    const __m128i c0 = laid(0), c1 = laid(1), c2 = laid(2), c3 = laid(3), c4 = laid(4);
    int last = plain_last(c0, c1, c2, c3, c4);
    if (last >= 0) [[likely]] {
        rec[last + 1] = '\0';
        return last + 1;
    }
    return finish_record();
}
#else
int lay_line_sse2(const char* line, size_t length)
{
    return lay_line_scalar(line, length);
}
#endif

#if TAPE_X86_64
// The line laid on blanks in tape_rec from two loads that take the line's bytes and
// leave blanks elsewhere; for a line without NUL bytes (nor other bytes up to 0x0B)
// its length is known at once, as plain_last tells it.
[[gnu::target("avx512f,avx512bw,avx512vl,bmi,bmi2")]] int lay_line_avx512(const char* line, size_t length)
{
    char* rec = tape_rec.fullrec;
    const __m512i blanks = _mm512_set1_epi8(' ');
    const __m128i blanks16 = _mm_set1_epi8(' ');
    // Columns 1 to 64 and 65 to 80: the bits of the columns the line has. Without
    // branches, here and below: lines end on both sides of column 64 as the text has
    // them.
    __mmask64 first = _bzhi_u64(~uint64_t{0}, static_cast<unsigned>(length));
    auto second = static_cast<__mmask16>(_bzhi_u32(~0u, static_cast<unsigned>(std::max<size_t>(length, 64) - 64)));
    __m512i low = _mm512_mask_loadu_epi8(blanks, first, line);
    __m128i high = _mm_mask_loadu_epi8(blanks16, second, line + 64);
    _mm512_storeu_si512(rec, low);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(rec + 64), high);
    if ((_mm512_cmple_epu8_mask(low, _mm512_set1_epi8(0x0B)) | _mm_cmple_epu8_mask(high, _mm_set1_epi8(0x0B))) != 0)
        return finish_record();
    // Column 1 counts as not blank, so that a line of blanks only gives 0; the word
    // of columns 65 to 80 is taken when it has a character that is not a blank.
    uint64_t low_bits = _mm512_cmpneq_epi8_mask(low, blanks) | 1;
    uint64_t high_bits = _mm_cmpneq_epi8_mask(high, blanks16);
    uint64_t in_high = 0 - static_cast<uint64_t>(high_bits != 0);
    uint64_t word = (high_bits & in_high) | (low_bits & ~in_high);
    int last = static_cast<int>(in_high & 64) + (63 ^ __builtin_clzll(word));
    rec[last + 1] = '\0';
    return last + 1;
}
#else
int lay_line_avx512(const char* line, size_t length)
{
    return lay_line_sse2(line, length);
}
#endif

int (*lay_line)(const char* line, size_t length) = lay_line_scalar;

// A line file: each line is one record, laid on blanks; an empty line and a line
// that begins with a NUL are dropped. From there on it is a record like any other.
// The lines the map has found whole and short enough are taken at once; the others
// (the end of the block, a line too long) by next_line.
[[gnu::noinline]] int read_line_record()
{
    for (;;) {
        if (finish == -1)
            return -1;
        const char* line = tape_buf + rd.tape_pos;
        size_t length;
        if (rd.tape_pos < rd.lines_ready) [[likely]] {
            size_t nl = newline_behind(rd.tape_pos);
            length = nl - rd.tape_pos;
            length -= length > 0 && line[length - 1] == '\r';
            rd.tape_pos = nl + 1;
        } else if (!next_line(line, length)) {
            return input_ended();
        }
        if (length == 0 || line[0] == '\0')
            continue;
        return lay_line(line, length);
    }
}
