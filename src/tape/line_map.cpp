// The line map: the bookkeeping of a line file's block around the kernels that map
// it (line_map_*.cpp), and the line numbers told for a line too long.
#include <algorithm>
#include <bit>
#include <cstring>

#include "tape/line_map.h"

uint64_t newline_map[sizeof tape_buf / 64 + 16];
uint32_t group_lines[sizeof tape_buf / 2 + 64];
uint32_t wide_lines[sizeof tape_buf / 64 + 3];

// The newlines among bytes from..to of the block, as the map has them.
long newlines_between(size_t from, size_t to)
{
    long count = 0;
    for (size_t w = from / 64; 64 * w < to; ++w) {
        uint64_t bits = newline_map[w];
        if (w == from / 64)
            bits &= ~uint64_t{0} << (from % 64);
        if (64 * w + 64 > to)
            bits &= ~(~uint64_t{0} << (to % 64));
        count += std::popcount(bits);
    }
    return count;
}

// The number of the line that starts at `at`, counting from 1.
long long line_number_at(size_t at)
{
    return rd.lines_before_map + newlines_between(rd.map_from, at) + 1;
}

// A line that began behind `start` (a line start) has come to 81 characters or more
// before its newline, by the map. Decides by its bytes whether it is longer than 80
// characters, a carriage return before the newline not counted; the first such line
// is long_line_at. A line that the block does not hold to its end is not decided.
static void check_wide_line(size_t start)
{
    if (rd.long_line_at != SIZE_MAX || start >= rd.tape_len)
        return;
    size_t avail = std::min<size_t>(rd.tape_len - start, wide_line_probe);
    const char* line = tape_buf + start;
    auto* nl = static_cast<const char*>(std::memchr(line, '\n', avail));
    bool too_long;
    if (nl != nullptr) {
        size_t k = static_cast<size_t>(nl - line);
        too_long = k - (k > 0 && line[k - 1] == '\r') > record_width;
    } else {
        too_long = avail == wide_line_probe;
    }
    if (too_long)
        rd.long_line_at = start;
}


// Sets the map's bookkeeping afresh for the block from tape_pos on.
line_map_state map_begin()
{
    rd.map_from = rd.tape_pos;
    rd.group_lines_count = rd.group_lines_next = rd.wide_lines_count = 0;
    rd.long_line_at = SIZE_MAX;
    return line_map_state{rd.map_from - 1};
}


// After the last word: `newlines` were counted in the words from map_from on, those
// behind tape_len among them; the lines too long are decided and lines_end found.
void map_end(long newlines)
{
    for (size_t i = 0; i < rd.wide_lines_count && rd.long_line_at == SIZE_MAX; ++i)
        check_wide_line(wide_lines[i]);
    size_t w = (rd.tape_len + 63) / 64;
    if (rd.tape_len % 64 != 0)
        newlines -= std::popcount(newline_map[w - 1] & (~uint64_t{0} << (rd.tape_len % 64)));
    rd.newlines_mapped = newlines;
    rd.mapped = true;
    rd.lines_end = rd.map_from;
    for (size_t at = rd.tape_len; at > rd.map_from;) {
        size_t v = (at - 1) / 64;
        uint64_t bits = newline_map[v] & ~(~uint64_t{1} << ((at - 1) % 64));
        if (v == rd.map_from / 64)
            bits = from_map_start(bits);
        if (bits != 0) {
            rd.lines_end = 64 * v + 64 - static_cast<size_t>(std::countl_zero(bits));
            break;
        }
        at = 64 * v;
    }
    rd.lines_ready = std::min(rd.lines_end, rd.long_line_at);
}
