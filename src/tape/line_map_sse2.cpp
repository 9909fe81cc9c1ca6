// The line map's SSE2 kernel: sixteen bytes a vector, four vectors a word.
#include "tape/capitals.h"
#include "tape/line_map.h"

#if defined(__SSE2__)
// Turns each 64-byte word into two masks, bit i for byte i, and leaves the handling of map_from
// and the counting to map_counted_word.
void map_lines_sse2()
{
    size_t words = (rd.tape_len + 63) / 64;
    line_map_state state = map_begin();
    long newlines = 0;
    const __m128i newline = _mm_set1_epi8('\n');
    for (size_t w = rd.map_from / 64; w < words; ++w) {
        const char* p = tape_buf + 64 * w;
        uint64_t n = 0, groups = 0;
        for (int i = 0; i < 4; ++i) {
            auto load = [p, i](int at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i + at)); };
            auto bits = [i](__m128i m) {
                // Widened before the shift, since the third and fourth vectors' bits move up by 32
                // and 48.
                return static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(m))) << (16 * i);
            };
            n |= bits(_mm_cmpeq_epi8(load(0), newline));
            // A line starting at byte 5 sets bit 5: newline at 4, column 4 at byte 8. In word 0
            // this reads the byte before tape_buf.
            groups |= bits(_mm_and_si128(_mm_cmpeq_epi8(load(-1), newline), capital_lanes_sse2(load(3))));
        }
        map_counted_word(w, n, groups, state, newlines);
    }
    map_end(newlines);
}
#else
void map_lines_sse2()
{
    map_lines_scalar();
}
#endif
