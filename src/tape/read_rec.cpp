// The tape record reader: turns the tape file into 80-byte records in tape_rec.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
// A line file's block is mapped with two more versions: for processors with AVX2
// (nearly all of today's) and for those with AVX-512.
#define TAPE_AVX2 1
#endif

#include "base/block.h"
#include "tape/tape.h"
#include "tape/unpack.h"
#include "tape/vectors.h"
#include "tape/xml_week.h"

tape_data tape_rec;
int rec_length;
int finish;
int sucess;
std::string tape_error;
std::string dat_path;
FILE* pIn;
bool (*tape_may_go_on)();
const char* const tape_stopped = "the run was stopped";
bool tell_short_record;
void (*tape_before_message)();
tape_layout layout;

// The versions of the vector steps that run, chosen when the program starts. Every
// version is built; without SSE2 (a processor other than x86) only the scalar one.
#if defined(__SSE2__)
static const bool use_sse2 = reader_vectors() >= vector_level::sse2;
#else
static constexpr bool use_sse2 = false;
#endif
#if TAPE_AVX2
static const bool use_avx2 = reader_vectors() >= vector_level::avx2;
static const bool use_avx512 = reader_vectors() >= vector_level::avx512;
#endif

// The bytes of the tape's text read and not yet handed out. Records are copied out
// of one large block instead of one fread per record, so that the reader runs at the
// speed of the page cache; the block's size is said where io_block is.
static constexpr size_t tape_block = io_block;
// The block, behind room for the piece of a record or line that the last fill left
// over; tape_pos..tape_len is not yet handed out. Behind it 128 bytes of slack, never
// filled, so that a line file's block can be mapped 64 bytes at a time with the
// column 4 of each byte's line beside it.
// The block starts on a page: the system copies a file into memory so aligned a
// good deal faster than into memory aligned on 32 bytes only.
static constexpr size_t tape_headroom = page_size;
alignas(page_size) static char tape_buf[tape_headroom + tape_block + 128];

static size_t tape_pos, tape_len;
// Where the plain records that read_rec hands out at once end: tape_len while a
// record tape is read and has not ended, 0 otherwise. Set again whenever one of the
// three changes, so that read_rec tests one thing.
static size_t plain_end;
static void set_plain_end()
{
    plain_end = layout == tape_layout::records && finish != -1 ? tape_len : 0;
}
static bool tape_eof; // the last fill met the end of the file, or a failed read
// Why the last fill stopped short of the end of the file; told as tape_error once
// the records before it have been handed out.
static std::string tape_failure;
// For a regular file: the bytes it held behind the reading position when the run
// began, and the bytes read since. -1 for a pipe or a device.
static long long tape_expected, tape_read;
// How the tape file holds its text; set by choose_layout from its first bytes.
static tape_packing packing;

// The map of a line file's block, made once when the block is filled, from map_from
// (tape_pos then) on. The reader takes each line's end from it, and passes over the
// lines of groups it skips by it without looking at each line.
//
// The newlines: bit i of word w stands for byte 64 w + i of tape_buf. The bytes
// behind tape_len (the slack, or what an earlier fill left there) may set bits that
// are never taken.
static uint64_t newline_map[sizeof tape_buf / 64 + 16];
// The lines of the block that may open a group, in order: those behind map_from with
// a capital letter in column 4, which every main tag has there. Text and field lines
// have a blank there, so there are a few a patent; the reader passes over the lines
// in between without looking at them.
static uint32_t group_lines[sizeof tape_buf / 2 + 64];
static size_t group_lines_count;
// The first of group_lines not yet passed.
static size_t group_lines_next;
static size_t map_from;
// Where the last whole line of the block ends: behind the last newline before
// tape_len, or map_from when the block holds no newline.
static size_t lines_end;
// The start of the first line of more than 80 characters in the block, SIZE_MAX
// when there is none; a line that the block does not hold to its end is not looked
// at here.
static size_t long_line_at;
// The lines from map_from up to here are whole in the block and no longer than 80
// characters: the lesser of lines_end and long_line_at.
static size_t lines_ready;
// The lines before map_from, and the newlines from map_from to tape_len, counted
// when the block was mapped: the number of a line is told only when it is too long.
// The lines before map_from in 64 bits, as a line file may hold more than 2^31 lines.
static long long lines_before_map;
static long newlines_mapped;
static bool mapped;

void tape_start()
{
    tape_stop_reading();
    std::memset(&tape_rec, 0, sizeof tape_rec);
    dat_path.clear();
    tape_may_go_on = nullptr;
    tell_short_record = true;
    tape_before_message = nullptr;
    rec_length = 0;
    finish = 0;
    sucess = 0;
    tape_error.clear();
    tape_failure.clear();
    layout = tape_layout::records;
    mapped = false;
    lines_before_map = newlines_mapped = 0;
    map_from = lines_end = lines_ready = 0;
    long_line_at = SIZE_MAX;
    group_lines_count = group_lines_next = 0;
    tape_pos = tape_len = 0;
    tape_eof = false;
    tape_expected = -1;
    tape_read = 0;
    packing = tape_packing::none;
    set_plain_end();
}

// The newlines among bytes from..to of the block, as the map has them.
static long newlines_between(size_t from, size_t to)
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
static long long line_number_at(size_t at)
{
    return lines_before_map + newlines_between(map_from, at) + 1;
}

// A line that began behind `start` (a line start) has come to 81 characters or more
// before its newline, by the map. Decides by its bytes whether it is longer than 80
// characters, a carriage return before the newline not counted; the first such line
// is long_line_at. A line that the block does not hold to its end is not decided.
static void check_wide_line(size_t start)
{
    if (long_line_at != SIZE_MAX || start >= tape_len)
        return;
    size_t avail = std::min<size_t>(tape_len - start, 83);
    const char* line = tape_buf + start;
    auto* nl = static_cast<const char*>(std::memchr(line, '\n', avail));
    bool too_long;
    if (nl != nullptr) {
        size_t k = static_cast<size_t>(nl - line);
        too_long = k - (k > 0 && line[k - 1] == '\r') > 80;
    } else {
        too_long = avail == 83;
    }
    if (too_long)
        long_line_at = start;
}

// The lines that came to 81 characters or more by the map, by their starts, in
// order, to be decided by check_wide_line once the block is mapped (a call from
// the map's loop would cost it its vector registers). At most one a word.
static uint32_t wide_lines[sizeof tape_buf / 64 + 3];
static size_t wide_lines_count;

// What the map carries from word to word: the position of the last newline so far
// (map_from - 1 before the first: a line starts at map_from).
struct line_map_state {
    size_t last_newline;
};

// One word of the map: n holds its newlines (none before map_from), groups the lines
// that start in it with a capital letter in column 4. Without branches on the text
// but for what is rare: words with and without newline, and lines of every length,
// follow each other as the text has them.
[[gnu::always_inline]] static inline void map_word(size_t w, uint64_t n, uint64_t groups, line_map_state& state)
{
    newline_map[w] = n;
    size_t base = 64 * w;
    // A line of 81 characters or more: its first newline in this word (or the word's
    // end) is 82 or more bytes behind the last newline.
    size_t first = base + static_cast<size_t>(std::countr_zero(n));
    if (first - state.last_newline >= 82) [[unlikely]]
        wide_lines[wide_lines_count++] = static_cast<uint32_t>(state.last_newline + 1);
    // The highest bit set; n | 1 so that a word without newline gives a number too,
    // which is then not taken: chosen by a mask, not by a branch.
    size_t last = base + static_cast<size_t>(63 ^ __builtin_clzll(n | 1));
    size_t keep = 0 - static_cast<size_t>(n == 0);
    state.last_newline = (last & ~keep) | (state.last_newline & keep);
    if (groups != 0) [[unlikely]] {
        for (; groups != 0; groups &= groups - 1)
            group_lines[group_lines_count++] = static_cast<uint32_t>(base + static_cast<size_t>(std::countr_zero(groups)));
    }
}

// Sets the map's bookkeeping afresh for the block from tape_pos on.
static line_map_state map_begin()
{
    map_from = tape_pos;
    group_lines_count = group_lines_next = wide_lines_count = 0;
    long_line_at = SIZE_MAX;
    return line_map_state{map_from - 1};
}

// The bits of the first word that stand for bytes before map_from are cleared.
static inline uint64_t from_map_start(uint64_t bits)
{
    return bits & (~uint64_t{0} << (map_from % 64));
}

// After the last word: `newlines` were counted in the words from map_from on, those
// behind tape_len among them; the lines too long are decided and lines_end found.
static void map_end(long newlines)
{
    for (size_t i = 0; i < wide_lines_count && long_line_at == SIZE_MAX; ++i)
        check_wide_line(wide_lines[i]);
    size_t w = (tape_len + 63) / 64;
    if (tape_len % 64 != 0)
        newlines -= std::popcount(newline_map[w - 1] & (~uint64_t{0} << (tape_len % 64)));
    newlines_mapped = newlines;
    mapped = true;
    lines_end = map_from;
    for (size_t at = tape_len; at > map_from;) {
        size_t v = (at - 1) / 64;
        uint64_t bits = newline_map[v] & ~(~uint64_t{1} << ((at - 1) % 64));
        if (v == map_from / 64)
            bits = from_map_start(bits);
        if (bits != 0) {
            lines_end = 64 * v + 64 - static_cast<size_t>(std::countl_zero(bits));
            break;
        }
        at = 64 * v;
    }
    lines_ready = std::min(lines_end, long_line_at);
}

// map_word for the versions that count the newlines word by word: the first word's
// bits before map_from are cleared first.
static inline void map_counted_word(size_t w, uint64_t n, uint64_t groups, line_map_state& state, long& newlines)
{
    if (w == map_from / 64) {
        n = from_map_start(n);
        groups = from_map_start(groups);
    }
    newlines += std::popcount(n);
    map_word(w, n, groups, state);
}

static inline bool capital(char c)
{
    return static_cast<unsigned char>(c - 'A') < 26;
}

// Each version maps the words from map_from's on, the first one's bits before
// map_from cleared; a line starts behind a newline (byte i - 1) and has its column 4
// three bytes on (byte i + 3). The loads behind tape_len read the block's slack.
static void map_lines_scalar()
{
    size_t words = (tape_len + 63) / 64;
    line_map_state state = map_begin();
    long newlines = 0;
    for (size_t w = map_from / 64; w < words; ++w) {
        const char* p = tape_buf + 64 * w;
        uint64_t n = 0, groups = 0;
        for (int i = 0; i < 64; ++i) {
            n |= static_cast<uint64_t>(p[i] == '\n') << i;
            groups |= static_cast<uint64_t>(p[i - 1] == '\n' && capital(p[i + 3])) << i;
        }
        map_counted_word(w, n, groups, state, newlines);
    }
    map_end(newlines);
}

#if defined(__SSE2__)
static void map_lines_sse2()
{
    size_t words = (tape_len + 63) / 64;
    line_map_state state = map_begin();
    long newlines = 0;
    const __m128i newline = _mm_set1_epi8('\n');
    const __m128i shift = _mm_set1_epi8(static_cast<char>(0x80 - 'A'));
    const __m128i below = _mm_set1_epi8(static_cast<char>(-128 + 26));
    for (size_t w = map_from / 64; w < words; ++w) {
        const char* p = tape_buf + 64 * w;
        uint64_t n = 0, groups = 0;
        for (int i = 0; i < 4; ++i) {
            auto load = [p, i](int at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i + at)); };
            auto bits = [i](__m128i m) {
                return static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(m))) << (16 * i);
            };
            n |= bits(_mm_cmpeq_epi8(load(0), newline));
            groups |= bits(_mm_and_si128(_mm_cmpeq_epi8(load(-1), newline),
                                         _mm_cmplt_epi8(_mm_add_epi8(load(3), shift), below)));
        }
        map_counted_word(w, n, groups, state, newlines);
    }
    map_end(newlines);
}
#endif

#if TAPE_AVX2
// The newlines are counted in the vectors, a byte for each of their 32 places, and
// summed every 127 words, before a place can count past 255.
[[gnu::target("avx2,bmi")]] static void map_lines_avx2()
{
    size_t words = (tape_len + 63) / 64;
    line_map_state state = map_begin();
    const __m256i newline = _mm256_set1_epi8('\n');
    const __m256i shift = _mm256_set1_epi8(static_cast<char>(0x80 - 'A'));
    const __m256i below = _mm256_set1_epi8(static_cast<char>(-128 + 26));
    __m256i total = _mm256_setzero_si256();
    // Written out, not as lambdas: a lambda does not take the function's target.
#define TAPE_AVX2_LOAD(at) _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + (at)))
#define TAPE_AVX2_BITS(m) static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(m)))
    for (size_t w = map_from / 64; w < words;) {
        __m256i counts = _mm256_setzero_si256();
        for (size_t stop = std::min(words, w + 127); w < stop; ++w) {
            const char* p = tape_buf + 64 * w;
            __m256i low = _mm256_cmpeq_epi8(TAPE_AVX2_LOAD(0), newline);
            __m256i high = _mm256_cmpeq_epi8(TAPE_AVX2_LOAD(32), newline);
            counts = _mm256_sub_epi8(_mm256_sub_epi8(counts, low), high);
            uint64_t n = TAPE_AVX2_BITS(low) | TAPE_AVX2_BITS(high) << 32;
            __m256i groups_low = _mm256_and_si256(_mm256_cmpeq_epi8(TAPE_AVX2_LOAD(-1), newline),
                                                  _mm256_cmpgt_epi8(below, _mm256_add_epi8(TAPE_AVX2_LOAD(3), shift)));
            __m256i groups_high = _mm256_and_si256(_mm256_cmpeq_epi8(TAPE_AVX2_LOAD(31), newline),
                                                   _mm256_cmpgt_epi8(below, _mm256_add_epi8(TAPE_AVX2_LOAD(35), shift)));
            uint64_t groups = 0;
            if (!_mm256_testz_si256(_mm256_or_si256(groups_low, groups_high), _mm256_or_si256(groups_low, groups_high)))
                [[unlikely]] groups = TAPE_AVX2_BITS(groups_low) | TAPE_AVX2_BITS(groups_high) << 32;
            if (w == map_from / 64) [[unlikely]] {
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
#endif

#if TAPE_AVX2
// The start of the line that runs on to the end of word w - 1: behind the last
// newline before it, or map_from.
static size_t line_start_before(size_t w)
{
    for (size_t v = w; v-- > map_from / 64;)
        if (newline_map[v] != 0)
            return 64 * v + 64 - static_cast<size_t>(std::countl_zero(newline_map[v]));
    return map_from;
}

// A whole 64-byte word a vector: a word's newlines and the lines that start in it
// with a capital letter in column 4 come from three loads and three tests. The lines
// too long are then looked for in a second pass over the newlines, eight words a
// step: a run of 81 bytes or more without newline either crosses one word's end
// (the zeros at the top of the word before and at the bottom of the word make 81),
// or takes in a word without newline (with the zeros of the words on both sides).
// The first word's bytes before map_from count as zeros there, so that a line from
// map_from may be looked at for nothing, never missed.
[[gnu::target("avx512f,avx512bw,avx512cd,bmi")]] static void map_lines_avx512()
{
    size_t words = (tape_len + 63) / 64;
    map_begin();
    const __m512i newline = _mm512_set1_epi8('\n');
    const __m512i shift = _mm512_set1_epi8(static_cast<char>(0x80 - 'A'));
    const __m512i below = _mm512_set1_epi8(static_cast<char>(-128 + 26));
    long newlines = 0;
    const size_t first = map_from / 64;
    // Two words a step, their lines that may open a group tested at once. The bits
    // that stand for bytes before map_from are cleared behind the loop; the lines
    // there that it lists are never looked at, as the reader is behind them.
#define TAPE_AVX512_WORD(v, n, groups)                                                                       \
    const char* p##n = tape_buf + 64 * (v);                                                                 \
    uint64_t n = _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(p##n), newline);                                  \
    uint64_t groups = _mm512_mask_cmplt_epi8_mask(_mm512_cmpeq_epi8_mask(_mm512_loadu_si512(p##n - 1), newline), \
                                                  _mm512_add_epi8(_mm512_loadu_si512(p##n + 3), shift), below); \
    newline_map[v] = n;                                                                                     \
    newlines += std::popcount(n)
    auto list_groups = [](size_t v, uint64_t groups) {
        for (; groups != 0; groups &= groups - 1)
            group_lines[group_lines_count++] = static_cast<uint32_t>(64 * v + static_cast<size_t>(std::countr_zero(groups)));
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
        // top_before + (63 - lw) >= 81, that is top_before - lw >= 18; and for a word
        // without newline top_before + 64 + (63 - la) >= 81.
        __mmask8 crossing = _mm512_cmpge_epi64_mask(_mm512_sub_epi64(top_before, TAPE_LOW_ZEROS_FROM_63(word)),
                                                    _mm512_set1_epi64(18));
        __mmask8 empty = _mm512_testn_epi64_mask(word, word);
        __mmask8 through = _mm512_mask_cmpge_epi64_mask(
            empty, _mm512_sub_epi64(top_before, TAPE_LOW_ZEROS_FROM_63(after)), _mm512_set1_epi64(-46));
        auto hits = static_cast<unsigned>(crossing | through);
        if (words - v < 8)
            hits &= (1u << (words - v)) - 1;
        for (; hits != 0; hits &= hits - 1)
            wide_lines[wide_lines_count++] = static_cast<uint32_t>(line_start_before(v + static_cast<size_t>(std::countr_zero(hits))));
    }
#undef TAPE_LOW_ZEROS_FROM_63
    map_end(newlines);
}
#endif

// Maps the block from tape_pos on; see newline_map.
static void map_lines()
{
    if (tape_pos >= tape_len) {
        map_from = lines_end = lines_ready = tape_pos;
        group_lines_count = group_lines_next = 0;
        long_line_at = SIZE_MAX;
        newlines_mapped = 0;
        mapped = true;
        return;
    }
#if TAPE_AVX2
    if (use_avx512)
        return map_lines_avx512();
    if (use_avx2)
        return map_lines_avx2();
#endif
#if defined(__SSE2__)
    if (use_sse2)
        return map_lines_sse2();
#endif
    map_lines_scalar();
}

static bool may_go_on()
{
    return tape_may_go_on == nullptr || tape_may_go_on();
}
// What the reading that a thread unpacks ahead asks instead: the run's own state is
// the run's thread's alone.
static bool may_go_on_ahead()
{
    return unpack_ahead_may_go_on();
}
// Asked before each read of the tape file: may_go_on, or may_go_on_ahead while the
// thread that unpacks ahead reads.
static bool (*go_on)() = may_go_on;

void tape_stop_reading()
{
    unpack_ahead_stop();
    go_on = may_go_on;
}

// A read that a signal interrupts is no failure of the tape: it is tried again,
// unless the run is to stop. Nor is a tape on a descriptor that does not block (a
// pipe shared with a program that set it so) that has no bytes yet: they are waited
// for, as a descriptor that blocks would wait.
static size_t read_resumed(char* to, size_t room, bool& stopped)
{
    for (;;) {
        size_t n = std::fread(to, 1, room, pIn);
        if (!std::ferror(pIn))
            return n;
        bool not_yet = errno == EAGAIN || errno == EWOULDBLOCK;
        if (!not_yet && errno != EINTR)
            return n;
        if (not_yet && n == 0) {
            pollfd p{fileno(pIn), POLLIN, 0};
            if (poll(&p, 1, -1) < 0 && errno != EINTR)
                return n; // the wait failed: the tape's failure, by its errno
        }
        std::clearerr(pIn);
        if (!go_on()) {
            stopped = true;
            return n;
        }
        if (n > 0)
            return n;
    }
}

// Reads up to `room` bytes of the tape file to `to` and adds them to `read`. At the
// end of the file, or at a failed read, sets eof; a failed read, or an end before
// `expected` bytes (a file that became shorter while it was read), sets `failure`.
// The bytes before a failure are kept. A run that is to stop reads nothing more: the
// input then ends as at a failed read, with the failure tape_stopped.
static size_t read_tape_bytes(char* to, size_t room, long long& read, long long expected, bool& eof,
                              std::string& failure)
{
    bool stopped = !go_on();
    size_t n = stopped ? 0 : read_resumed(to, room, stopped);
    read += static_cast<long long>(n);
    if (stopped) {
        failure = tape_stopped;
        eof = true;
        return n;
    }
    if (n == 0 || std::feof(pIn))
        eof = true;
    if (std::ferror(pIn)) {
        failure = std::strerror(errno ? errno : EIO);
        eof = true;
    } else if (eof && read < expected) {
        // Cut while it was read: what is missing is no end of the tape.
        failure = "the file became shorter while it was read";
    }
    return n;
}

// The tape file's bytes as they stand, where a packed tape's come from.
static size_t read_file_bytes(char* to, size_t room, bool& eof, std::string& failure)
{
    return read_tape_bytes(to, room, tape_read, tape_expected, eof, failure);
}

// Up to `room` bytes of the tape's text: the file's bytes, or what they unpack to.
static size_t read_text(char* to, size_t room)
{
    if (packing == tape_packing::none)
        return read_tape_bytes(to, room, tape_read, tape_expected, tape_eof, tape_failure);
    if (!unpack_ahead_running())
        return unpack(to, room, tape_eof, tape_failure);
    // A run that is to stop takes no more of what the thread unpacked.
    if (!may_go_on()) {
        tape_failure = tape_stopped;
        tape_eof = true;
        return 0;
    }
    return unpack_ahead(to, room, tape_eof, tape_failure);
}

// Refills the block until it holds at least `want` bytes not yet handed out, or the
// file ends. Those left over (fewer than a line) go right in front of the block, so
// that every fread asks for a whole block: the stream then reads it straight into
// tape_buf in one system call, instead of a piece and the rest through its own
// buffer; from a pipe that delivers its bytes in pieces it waits for them. fread can
// return a short count for a read error as well as for the end; only ferror tells
// them apart. The bytes that came before a failed read are kept: the records they
// hold are converted, and the failure is told when the reader comes to it.
// The text of an XML weekly file, for the XML reader, which keeps a window of its own.
static size_t read_xml_text(char* to, size_t room, bool& eof)
{
    size_t n = read_text(to, room);
    eof = tape_eof;
    return n;
}

static void fill(size_t want)
{
    if (mapped)
        lines_before_map += newlines_mapped - newlines_between(tape_pos, tape_len);
    size_t left = tape_len - tape_pos;
    std::memmove(tape_buf + tape_headroom - left, tape_buf + tape_pos, left);
    tape_pos = tape_headroom - left;
    tape_len = tape_headroom;
    while (tape_len - tape_pos < want && !tape_eof)
        tape_len += read_text(tape_buf + tape_len, tape_headroom + tape_block - tape_len);
    set_plain_end();
    if (layout == tape_layout::lines)
        map_lines();
}

// The reader has come to the end of the bytes read: the end of the input, or the
// failure that ended the reading.
static int input_ended();
static int end_or_failure()
{
    if (!tape_failure.empty())
        tape_error = tape_failure;
    return input_ended();
}

// The first bytes of the text the layout is chosen on, and that tell a file that is
// no week: 80 characters and CR LF, a line file's first line.
static constexpr size_t first_bytes = 82;

static bool begins_with(const char* text, size_t n, std::string_view prefix)
{
    return n >= prefix.size() && std::memcmp(text, prefix.data(), prefix.size()) == 0;
}

// An HTML page: behind an optional UTF-8 byte-order mark and blanks, tabs, carriage
// returns and newlines, the doctype or the start tag of html, head or body, in any
// case, its name ended there (by ">", a blank or "/").
static bool html_page(const char* text, size_t n)
{
    size_t at = begins_with(text, n, "\xEF\xBB\xBF") ? 3 : 0;
    while (at < n && (text[at] == ' ' || text[at] == '\t' || text[at] == '\r' || text[at] == '\n'))
        ++at;
    for (std::string_view open : {"<!doctype html", "<html", "<head", "<body"}) {
        if (n - at <= open.size())
            continue;
        bool same = std::equal(open.begin(), open.end(), text + at, [](char a, char b) {
            return a == (b >= 'A' && b <= 'Z' ? static_cast<char>(b - 'A' + 'a') : b);
        });
        char behind = text[at + open.size()];
        if (same && (behind == '>' || behind == '/' || behind == ' ' || behind == '\t' || behind == '\r' ||
                     behind == '\n'))
            return true;
    }
    return false;
}

// The first line of a run report: "First " (or, for a run without patents, "Last  "),
// the type of the first number padded with blanks to two characters (a type is the
// number's leading run of characters coded 0x3A to 0x7F), then " patent is ".
static bool report_text(const char* text, size_t n)
{
    if (!begins_with(text, n, "First ") && !begins_with(text, n, "Last  "))
        return false;
    size_t at = 6, type = 0;
    for (; at < n && static_cast<unsigned char>(text[at]) >= 0x3A && static_cast<unsigned char>(text[at]) <= 0x7F;
         ++at)
        ++type;
    for (; type < 2; ++type, ++at)
        if (at >= n || text[at] != ' ')
            return false;
    return begins_with(text + at, n - at, " patent is ");
}

// What a file given as the tape is when its text (unpacked) is no week but one of the
// files that come in its place: a page saved by a failed download, a document, a file
// packed in a way the reader does not unpack, or this program's own listing or report
// (the paths given in the wrong order). nullptr for any other text. Only the text's
// very first bytes (n of them) are looked at: a weekly record tape begins with its
// tape header record or other 80-byte records, a line file with their lines, and none
// is known to begin with any of these; farther on they are records like any other. A
// tape whose very first record began with one would be refused all the same: a risk
// taken for a clear word on the files that do.
static const char* not_week(const char* text, size_t n)
{
    const std::string_view banner = "                    WEEKLY PATENT ISSUES FILE ";
    if (html_page(text, n))
        return "an HTML page";
    if (begins_with(text, n, "%PDF-"))
        return "a PDF document";
    if (begins_with(text, n, "BZh") && n >= 4 && text[3] >= '1' && text[3] <= '9')
        return "bzip2 data";
    if (begins_with(text, n, std::string_view("\xFD" "7zXZ\0", 6)))
        return "xz data";
    if (begins_with(text, n, "\x28\xB5\x2F\xFD"))
        return "zstd data";
    if (begins_with(text, n, "7z\xBC\xAF\x27\x1C"))
        return "7z data";
    if (begins_with(text, n, banner) &&
        (begins_with(text + banner.size(), n - banner.size(), "\n") ||
         begins_with(text + banner.size(), n - banner.size(), "\r\n")))
        return "a tape2fms listing";
    if (report_text(text, n))
        return "a tape2fms report";
    return nullptr;
}

// A tape whose first 82 bytes hold a newline is a line file: no record tape has one
// there, and 82 bytes take in a line of 80 characters ended by CR LF. Before that, in
// every layout, a text that is no week by its first bytes (not_week) ends the input
// before a record is read, tape_error saying what the file is; an XML week is never
// taken for one.
void choose_layout(layout_request request)
{
    struct stat st;
    int fd = pIn == nullptr ? -1 : fileno(pIn);
    off_t at = fd < 0 ? -1 : ftello(pIn);
    if (fd >= 0 && at >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        tape_expected = static_cast<long long>(st.st_size) - at;
        // Read from start to end once: the system may read ahead the farther.
        posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    }
    // A zip archive or a gzip file is told by its first bytes and unpacked from here
    // on; the layout is then chosen on its text. The file's size is still the one the
    // reading is checked against.
    if (tape_len - tape_pos < 4 && !tape_eof)
        fill(4);
    packing = packing_of(tape_buf + tape_pos, tape_len - tape_pos);
    if (packing != tape_packing::none) {
        // A regular file is unpacked ahead by a thread, which asks its own stop flag
        // before each read.
        bool regular = tape_expected >= 0;
        go_on = regular ? may_go_on_ahead : may_go_on;
        unpack_start(packing, tape_buf + tape_pos, tape_len - tape_pos, tape_eof, read_file_bytes);
        if (regular && !unpack_ahead_start())
            go_on = may_go_on;
        tape_pos = tape_len = tape_headroom;
        tape_eof = false;
    }
    // fill keeps fewer than a line in front of the block: only when that is so.
    if (tape_len - tape_pos < first_bytes && !tape_eof)
        fill(first_bytes);
    bool xml = xml_text(tape_buf + tape_pos, tape_len - tape_pos);
    if (!xml) {
        const char* what = not_week(tape_buf + tape_pos, std::min(tape_len - tape_pos, first_bytes));
        if (what != nullptr) {
            tape_error = std::string("not a weekly file (it is ") + what + ")";
            input_ended();
            return;
        }
    }
    if (request == layout_request::lines) {
        layout = tape_layout::lines;
    } else if (request == layout_request::records) {
        layout = tape_layout::records;
    } else {
        if (xml) {
            layout = tape_layout::xml;
            xml_start(tape_buf + tape_pos, tape_len - tape_pos, tape_eof, read_xml_text);
            tape_pos = tape_len;
            set_plain_end();
            return;
        }
        bool newline = std::memchr(tape_buf + tape_pos, '\n', std::min(tape_len - tape_pos, first_bytes)) != nullptr;
        layout = newline ? tape_layout::lines : tape_layout::records;
    }
    set_plain_end();
    if (layout == tape_layout::lines)
        map_lines();
}

#if defined(__SSE2__)
// For the 80 bytes of a record in five vectors of 16: when they make a plain record
// (no newline and no NUL byte), the position of its last character that is not a
// blank, 0 for a record of blanks only; -1 for any record that may not be plain.
// Every byte up to 0x0B (NUL, newline, and the control bytes between and beside
// them, which are left to the careful way as well) is found by one test on the
// least byte of the five vectors. Without branches on the text: where the last
// character stands varies from record to record, and a branch on it would be
// mispredicted every few records.
[[gnu::always_inline]] static inline int plain_last(__m128i c0, __m128i c1, __m128i c2, __m128i c3, __m128i c4)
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
[[gnu::always_inline]] static inline int copy_plain(char* to, const char* from)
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
static bool plain_record(const char* rec)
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
static int last_not_blank(const char* rec)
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

// The record laid on blanks is in tape_rec: every newline becomes NUL and the NUL
// goes right behind the last character that is not a blank. The bytes behind the
// text stay as read: the abstract's text test and the issue date see them. Returns
// the length of the text.
[[gnu::noinline]] static int finish_record()
{
    char* rec = tape_rec.fullrec;
    for (char* nl = static_cast<char*>(std::memchr(rec, '\n', 80)); nl != nullptr;
         nl = static_cast<char*>(std::memchr(nl + 1, '\n', static_cast<size_t>(rec + 80 - nl - 1))))
        *nl = '\0';
    int last = last_not_blank(rec);
    rec[last + 1] = '\0';
    return static_cast<int>(strnlen(rec, static_cast<size_t>(last) + 1));
}

// The end of the input, or a read error: -1 from now on, and an empty text.
static int input_ended()
{
    finish = -1;
    set_plain_end();
    tape_rec.fullrec[0] = '\0';
    return -1;
}

// A record tape: 80 bytes a record, without separators; the last record may be
// shorter and is laid on blanks. A record whose first byte is a newline or a NUL is
// dropped. Plain records are handed out by read_rec itself; this reads every other.
[[gnu::noinline]] static int read_tape_record()
{
    char* rec = tape_rec.fullrec;
    for (;;) {
        if (finish == -1)
            return -1;
        if (tape_len - tape_pos < 80 && !tape_eof)
            fill(80);
        size_t n = std::min<size_t>(tape_len - tape_pos, 80);
        const char* bytes = tape_buf + tape_pos;
        tape_pos += n;
        // A piece cut short by a failed read is no short last record.
        if (n == 0 || (n < 80 && !tape_failure.empty()))
            return end_or_failure();
        std::memset(rec, ' ', 80);
        std::memcpy(rec, bytes, n);
        if (n < 80 && tell_short_record) {
            if (tape_before_message != nullptr)
                tape_before_message();
            std::fprintf(stderr, "%d bytes\r", static_cast<int>(n));
        }
        if (rec[0] == '\0' || rec[0] == '\n')
            continue;
        return finish_record();
    }
}

// The bytes a line may take, its line end included: 80 characters and CR LF.
static constexpr size_t line_window = 82;

// The position of the first newline among the first `limit` bytes (at most 82) of
// the line at tape_pos, or `limit` when there is none among them.
static inline size_t find_line_end(size_t limit)
{
    size_t w = tape_pos / 64;
    uint64_t bits = newline_map[w] & (~uint64_t{0} << (tape_pos % 64));
    // A line is at most 82 bytes: the newline, if any, is in this word or one of the
    // next two.
    for (int more = 0; bits == 0 && more < 2; ++more)
        bits = newline_map[++w];
    size_t k = bits == 0 ? SIZE_MAX : 64 * w + static_cast<size_t>(std::countr_zero(bits)) - tape_pos;
    return std::min(k, limit);
}

// The next line of a line file: its bytes and its length without the line end (a
// newline, with the carriage return before it). A last line without newline keeps
// a carriage return at its end as content. Returns false at the end of the input or
// for a line of more than 80 characters, which no record can hold.
[[gnu::noinline]] static bool next_line(const char*& line, size_t& length)
{
    if (tape_len - tape_pos < line_window && !tape_eof)
        fill(line_window);
    size_t avail = tape_len - tape_pos;
    if (avail == 0) {
        if (!tape_failure.empty())
            tape_error = tape_failure;
        return false;
    }
    line = tape_buf + tape_pos;
    size_t start = tape_pos;
    size_t limit = std::min(avail, line_window);
    size_t k = find_line_end(limit);
    if (k < limit) {
        tape_pos += k + 1;
        length = k > 0 && line[k - 1] == '\r' ? k - 1 : k;
    } else {
        // The rest of the file is the last line, or a line too long to end in time;
        // a last piece that a failed read cut short is no line.
        length = avail;
        tape_pos += avail;
        if (avail < line_window && !tape_failure.empty()) {
            tape_error = tape_failure;
            return false;
        }
    }
    if (length > 80) {
        tape_error = "line " + std::to_string(line_number_at(start)) + " is longer than 80 characters";
        return false;
    }
    return true;
}

// The newline that ends the line at pos, which the map holds no more than 82 bytes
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

#if TAPE_AVX2
// The line laid on blanks in tape_rec from two loads that take the line's bytes and
// leave blanks elsewhere; for a line without NUL bytes (nor other bytes up to 0x0B)
// its length, as plain_last tells it, else -1.
[[gnu::target("avx512f,avx512bw,avx512vl,bmi,bmi2")]] static int lay_line_avx512(const char* line, size_t length)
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
        return -1;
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
#endif

// The line of `length` bytes at line laid on blanks in tape_rec; returns the length
// of the record's text.
static inline int lay_line(const char* line, size_t length)
{
    char* rec = tape_rec.fullrec;
#if TAPE_AVX2
    if (use_avx512) [[likely]] {
        int n = lay_line_avx512(line, length);
        return n >= 0 ? n : finish_record();
    }
#endif
#if defined(__SSE2__)
    if (use_sse2) [[likely]] {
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
#endif
    std::memset(rec, ' ', 80);
    std::memcpy(rec, line, length);
    return finish_record();
}

// A line file: each line is one record, laid on blanks; an empty line and a line
// that begins with a NUL are dropped. From there on it is a record like any other.
// The lines the map has found whole and short enough are taken at once; the others
// (the end of the block, a line too long) by next_line.
[[gnu::noinline]] static int read_line_record()
{
    for (;;) {
        if (finish == -1)
            return -1;
        const char* line = tape_buf + tape_pos;
        size_t length;
        if (tape_pos < lines_ready) [[likely]] {
            size_t nl = newline_behind(tape_pos);
            length = nl - tape_pos;
            length -= length > 0 && line[length - 1] == '\r';
            tape_pos = nl + 1;
        } else if (!next_line(line, length)) {
            return input_ended();
        }
        if (length == 0 || line[0] == '\0')
            continue;
        return lay_line(line, length);
    }
}

// The records of an XML weekly file, as its documents give them, laid on blanks as a
// tape's. A patent number's record that the document leaves empty keeps its subtag,
// "WKU " with an empty field, so that the patent section refuses it. A failed read of
// the text is told before what the reader made of the text cut short.
[[gnu::noinline]] static int read_xml_record()
{
    if (finish == -1)
        return -1;
    const char* rec = xml_next_record();
    if (rec == nullptr) {
        if (!tape_failure.empty())
            tape_error = tape_failure;
        else
            tape_error = xml_error;
        return input_ended();
    }
    std::memcpy(tape_rec.fullrec, rec, 80);
    int length = finish_record();
    if (length == 3 && std::memcmp(rec, "WKU ", 4) == 0) {
        tape_rec.fullrec[3] = ' ';
        tape_rec.fullrec[4] = '\0';
        tape_rec.fullrec[5] = '\0';
        length = 4;
    }
    return length;
}

[[gnu::noinline]] static int read_rec_slow()
{
    switch (layout) {
    case tape_layout::records: rec_length = read_tape_record(); break;
    case tape_layout::lines: rec_length = read_line_record(); break;
    case tape_layout::xml: rec_length = read_xml_record(); break;
    }
    return rec_length;
}

// The plain record of a record tape, the common case, is handed out here: copied
// into tape_rec as it is tested, its length the position behind its last character
// that is not a blank. Everything else (the end of the block, a short last record,
// newline and NUL bytes, a line file) takes the longer way.
int read_rec()
{
    if (tape_pos + 80 <= plain_end) [[likely]] {
        const char* bytes = tape_buf + tape_pos;
        int last;
#if defined(__SSE2__)
        if (use_sse2) [[likely]] {
            last = copy_plain(tape_rec.fullrec, bytes);
        } else
#endif
        {
            last = plain_record(bytes) ? last_not_blank(bytes) : -1;
            if (last >= 0)
                std::memcpy(tape_rec.fullrec, bytes, 80);
        }
        if (last >= 0) [[likely]] {
            tape_pos += 80;
            tape_rec.fullrec[last + 1] = '\0';
            return rec_length = last + 1;
        }
    }
    return read_rec_slow();
}

// True when the record or line at text may open a group of `stops`: column 4 first,
// which settles nearly every one without a call.
static inline bool opens_group_of(const char* text, group_set stops)
{
    return may_open_group(text[3]) && (stops >> group_tag(text) & 1) != 0;
}

// Passes over the whole records of buf from pos on (up to len) that open no group
// of `stops`; returns the position of the first other record, or of the first piece
// of fewer than 80 bytes.
static size_t pass_records(const char* buf, size_t pos, size_t len, group_set stops)
{
#if defined(__SSE2__)
    // Eight records a step: columns 3 and 4 of each in one vector, the column 4 bytes
    // tested for a capital letter all at once. Adding 0x80 - 0x41 takes 'A' to 'Z' to
    // the 26 lowest signed byte values; each record of the eight whose column 4 is
    // among them is then looked at in turn.
    const __m128i shift = _mm_set1_epi8(static_cast<char>(0x80 - 'A'));
    const __m128i below = _mm_set1_epi8(static_cast<char>(-128 + 26));
    while (use_sse2 && len - pos >= 640) {
        const char* rec = buf + pos;
        auto cols_3_4 = [rec](int i) {
            int16_t two;
            std::memcpy(&two, rec + 80 * i + 2, 2);
            return two;
        };
        __m128i v = _mm_cvtsi32_si128(cols_3_4(0));
        v = _mm_insert_epi16(v, cols_3_4(1), 1);
        v = _mm_insert_epi16(v, cols_3_4(2), 2);
        v = _mm_insert_epi16(v, cols_3_4(3), 3);
        v = _mm_insert_epi16(v, cols_3_4(4), 4);
        v = _mm_insert_epi16(v, cols_3_4(5), 5);
        v = _mm_insert_epi16(v, cols_3_4(6), 6);
        v = _mm_insert_epi16(v, cols_3_4(7), 7);
        // Bit 2 i + 1 of the mask is column 4 of record i.
        auto capitals = static_cast<unsigned>(
                            _mm_movemask_epi8(_mm_cmplt_epi8(_mm_add_epi8(v, shift), below))) & 0xAAAA;
        for (; capitals != 0; capitals &= capitals - 1) {
            size_t at = 80 * static_cast<size_t>(std::countr_zero(capitals) / 2);
            if ((stops >> group_tag(rec + at) & 1) != 0)
                return pos + at;
        }
        pos += 640;
    }
#endif
    while (len - pos >= 80 && !opens_group_of(buf + pos, stops))
        pos += 80;
    return pos;
}

// Passes over the records ahead that open no group of `stops`, where they stand in
// the block, without copying them into tape_rec: read one by one through
// check_main_tags they would only stand in tape_rec in turn, each to be replaced by
// the next. A record opens a group by its first four bytes as they stand: a record
// that the reader would cut at a newline or drop there has a newline or NUL among
// them, and then opens none either way. Nearly every record is settled by its
// column 4 alone, which holds a capital letter only where a main tag may stand. The
// first other record, and anything the reader must look at itself (a short last
// record, a line end not yet in the block, a line too long), is left for the next
// read_rec.
void pass_over_text_records(group_set stops)
{
    if (finish == -1)
        return;
    if (layout == tape_layout::records) {
        tape_pos = pass_records(tape_buf, tape_pos, tape_len, stops);
        return;
    }
    // An XML week's records are few and made one document at a time: each is read.
    if (layout == tape_layout::xml)
        return;
    // The line at tape_pos by its first four bytes; every other by group_lines, up to
    // the last whole line of the block or a line too long.
    size_t pos = tape_pos;
    size_t end = lines_ready;
    if (pos >= end || opens_group_of(tape_buf + pos, stops))
        return;
    size_t i = group_lines_next;
    while (i < group_lines_count && group_lines[i] <= pos)
        ++i;
    for (; i < group_lines_count && group_lines[i] < end; ++i)
        if ((stops >> group_tag(tape_buf + group_lines[i]) & 1) != 0)
            break;
    group_lines_next = i;
    tape_pos = i < group_lines_count && group_lines[i] < end ? group_lines[i] : end;
}

// The test comes before each read; at the start the record buffer is empty, so at
// least one record is read.
int get_header()
{
    // An XML week has no header record: its first grant document stands in its place.
    // A week that stops before that document is converted has no header either.
    if (layout == tape_layout::xml) {
        sucess = read_rec();
        return sucess == -1 ? 0 : sucess;
    }
    while (std::strncmp(tape_rec.fullrec, "HHHHH", 5) != 0 && sucess != -1)
        sucess = read_rec();
    if (std::strncmp(tape_rec.fullrec, "HHHHH", 5) != 0)
        return 0;
    sucess = read_rec();
    return sucess;
}
