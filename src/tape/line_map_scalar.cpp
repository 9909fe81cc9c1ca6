// The line map's scalar kernel: a byte at a time, for every processor.
#include "tape/line_map.h"

void map_lines_scalar()
{
    size_t words = (rd.tape_len + 63) / 64;
    line_map_state state = map_begin();
    long newlines = 0;
    for (size_t w = rd.map_from / 64; w < words; ++w) {
        const char* p = tape_buf + 64 * w;
        uint64_t n = 0, groups = 0;
        for (int i = 0; i < 64; ++i) {
            n |= static_cast<uint64_t>(p[i] == '\n') << i;
            groups |= static_cast<uint64_t>(p[i - 1] == '\n' && may_open_group(p[i + 3])) << i;
        }
        map_counted_word(w, n, groups, state, newlines);
    }
    map_end(newlines);
}
