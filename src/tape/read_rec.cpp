// The tape record reader: turns the tape file into 80-byte records in tape_rec.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
// The newlines of a line file are looked for with a second version for processors
// with AVX2 (nearly all of today's).
#define TAPE_AVX2 1
#endif

#include "base/block.h"
#include "tape/tape.h"
#include "tape/unpack.h"
#include "tape/vectors.h"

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
tape_layout layout;
long line_number;

// The versions of the vector steps that run, chosen when the program starts. Every
// version is built; without SSE2 (a processor other than x86) only the scalar one.
#if defined(__SSE2__)
static const bool use_sse2 = reader_vectors() >= vector_level::sse2;
#else
static constexpr bool use_sse2 = false;
#endif
#if TAPE_AVX2
static const bool use_avx2 = reader_vectors() >= vector_level::avx2;
#endif

// The bytes of the tape's text read and not yet handed out. Records are copied out
// of one large block instead of one fread per record, so that the reader runs at the
// speed of the page cache; the block's size is said where io_block is.
static constexpr size_t tape_block = io_block;
// The block, behind room for the piece of a record or line that the last fill left
// over; tape_pos..tape_len is not yet handed out. Behind it 64 bytes of slack, never
// filled, so that the newlines of a line file can be looked for 64 bytes at a time.
// The block starts on a page: the system copies a file into memory so aligned a
// good deal faster than into memory aligned on 32 bytes only.
static constexpr size_t tape_headroom = page_size;
alignas(page_size) static char tape_buf[tape_headroom + tape_block + 64];
// The newlines of a line file, found for the whole block when it is filled: bit i
// of word w stands for byte 64 w + i of tape_buf.
static uint64_t newline_map[sizeof tape_buf / 64 + 3];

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

void tape_start()
{
    std::memset(&tape_rec, 0, sizeof tape_rec);
    dat_path.clear();
    tape_may_go_on = nullptr;
    tell_short_record = true;
    rec_length = 0;
    finish = 0;
    sucess = 0;
    tape_error.clear();
    tape_failure.clear();
    layout = tape_layout::records;
    line_number = 0;
    tape_pos = tape_len = 0;
    tape_eof = false;
    tape_expected = -1;
    tape_read = 0;
    packing = tape_packing::none;
    set_plain_end();
}

// Builds newline_map for the bytes of the block from tape_pos on, 64 at a time; the
// bytes behind tape_len (the slack, or what an earlier fill left there) may set bits
// that are never taken.
static void map_newlines_scalar()
{
    size_t words = (tape_len + 63) / 64;
    for (size_t w = tape_pos / 64; w < words; ++w) {
        const char* p = tape_buf + 64 * w;
        uint64_t bits = 0;
        for (int i = 0; i < 64; ++i)
            bits |= static_cast<uint64_t>(p[i] == '\n') << i;
        newline_map[w] = bits;
    }
}

#if defined(__SSE2__)
static void map_newlines_sse2()
{
    size_t words = (tape_len + 63) / 64;
    const __m128i newlines = _mm_set1_epi8('\n');
    for (size_t w = tape_pos / 64; w < words; ++w) {
        const char* p = tape_buf + 64 * w;
        uint64_t bits = 0;
        for (int i = 0; i < 4; ++i)
            bits |= static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(
                        _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i)), newlines))))
                    << (16 * i);
        newline_map[w] = bits;
    }
}
#endif

#if TAPE_AVX2
[[gnu::target("avx2")]] static void map_newlines_avx2()
{
    size_t words = (tape_len + 63) / 64;
    const __m256i newlines = _mm256_set1_epi8('\n');
    for (size_t w = tape_pos / 64; w < words; ++w) {
        const char* p = tape_buf + 64 * w;
        auto low = static_cast<uint32_t>(_mm256_movemask_epi8(
            _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), newlines)));
        auto high = static_cast<uint32_t>(_mm256_movemask_epi8(
            _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32)), newlines)));
        newline_map[w] = static_cast<uint64_t>(high) << 32 | low;
    }
}
#endif

static void map_newlines()
{
#if TAPE_AVX2
    if (use_avx2)
        return map_newlines_avx2();
#endif
#if defined(__SSE2__)
    if (use_sse2)
        return map_newlines_sse2();
#endif
    map_newlines_scalar();
}

static bool may_go_on()
{
    return tape_may_go_on == nullptr || tape_may_go_on();
}

// A read that a signal interrupts is no failure of the tape: it is tried again,
// unless the run is to stop.
static size_t read_resumed(char* to, size_t room, bool& stopped)
{
    for (;;) {
        size_t n = std::fread(to, 1, room, pIn);
        if (!std::ferror(pIn) || errno != EINTR)
            return n;
        std::clearerr(pIn);
        if (!may_go_on()) {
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
    bool stopped = !may_go_on();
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
    return unpack(to, room, tape_eof, tape_failure);
}

// Refills the block until it holds at least `want` bytes not yet handed out, or the
// file ends. Those left over (fewer than a line) go right in front of the block, so
// that every fread asks for a whole block: the stream then reads it straight into
// tape_buf in one system call, instead of a piece and the rest through its own
// buffer; from a pipe that delivers its bytes in pieces it waits for them. fread can
// return a short count for a read error as well as for the end; only ferror tells
// them apart. The bytes that came before a failed read are kept: the records they
// hold are converted, and the failure is told when the reader comes to it.
static void fill(size_t want)
{
    size_t left = tape_len - tape_pos;
    std::memmove(tape_buf + tape_headroom - left, tape_buf + tape_pos, left);
    tape_pos = tape_headroom - left;
    tape_len = tape_headroom;
    while (tape_len - tape_pos < want && !tape_eof)
        tape_len += read_text(tape_buf + tape_len, tape_headroom + tape_block - tape_len);
    set_plain_end();
    if (layout == tape_layout::lines)
        map_newlines();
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

// A tape whose first 82 bytes hold a newline is a line file: no record tape has one
// there, and 82 bytes take in a line of 80 characters ended by CR LF.
void choose_layout(layout_request request)
{
    struct stat st;
    int fd = pIn == nullptr ? -1 : fileno(pIn);
    long at = fd < 0 ? -1 : std::ftell(pIn);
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
        unpack_start(packing, tape_buf + tape_pos, tape_len - tape_pos, tape_eof, read_file_bytes);
        tape_pos = tape_len = tape_headroom;
        tape_eof = false;
    }
    if (request == layout_request::lines) {
        layout = tape_layout::lines;
    } else if (request == layout_request::records) {
        layout = tape_layout::records;
    } else {
        // fill keeps fewer than a line in front of the block: only when that is so.
        if (tape_len - tape_pos < 82 && !tape_eof)
            fill(82);
        bool newline = std::memchr(tape_buf + tape_pos, '\n', std::min<size_t>(tape_len - tape_pos, 82)) != nullptr;
        layout = newline ? tape_layout::lines : tape_layout::records;
    }
    set_plain_end();
    if (layout == tape_layout::lines)
        map_newlines();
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
static int finish_record()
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
        if (n < 80 && tell_short_record)
            std::fprintf(stderr, "%d bytes\r", static_cast<int>(n));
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
static bool next_line(const char*& line, size_t& length)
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
    ++line_number;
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
        tape_error = "line " + std::to_string(line_number) + " is longer than 80 characters";
        return false;
    }
    return true;
}

// A line file: each line is one record, laid on blanks; an empty line and a line
// that begins with a NUL are dropped. From there on it is a record like any other.
[[gnu::noinline]] static int read_line_record()
{
    char* rec = tape_rec.fullrec;
    for (;;) {
        if (finish == -1)
            return -1;
        const char* line = nullptr;
        size_t length = 0;
        if (!next_line(line, length))
            return input_ended();
        if (length == 0 || line[0] == '\0')
            continue;
#if defined(__SSE2__)
        if (use_sse2 && line - tape_buf <= static_cast<std::ptrdiff_t>(tape_block)) [[likely]] {
            // Sixteen columns at a time: the line's bytes where it has them, blanks
            // behind; a line without NUL bytes then has its length at once.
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
            if (last >= 0) {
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
}

[[gnu::noinline]] static int read_rec_slow()
{
    rec_length = layout == tape_layout::records ? read_tape_record() : read_line_record();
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
    // From newline to newline of the map: each line is the bytes up to the next one.
    size_t pos = tape_pos;
    long lines = line_number;
    size_t w = pos / 64;
    uint64_t bits = newline_map[w] & (~uint64_t{0} << (pos % 64));
    for (;;) {
        while (bits == 0) {
            if (64 * ++w >= tape_len)
                goto done;
            bits = newline_map[w];
        }
        size_t nl = 64 * w + static_cast<size_t>(std::countr_zero(bits));
        if (nl >= tape_len || nl - pos >= line_window)
            break;
        size_t length = nl - pos - (nl > pos && tape_buf[nl - 1] == '\r');
        if (length > 80 || (length >= 4 && opens_group_of(tape_buf + pos, stops)))
            break;
        pos = nl + 1;
        ++lines;
        bits &= bits - 1;
    }
done:
    tape_pos = pos;
    line_number = lines;
}

// The test comes before each read; at the start the record buffer is empty, so at
// least one record is read.
int get_header()
{
    while (std::strncmp(tape_rec.fullrec, "HHHHH", 5) != 0 && sucess != -1)
        sucess = read_rec();
    if (std::strncmp(tape_rec.fullrec, "HHHHH", 5) != 0)
        return 0;
    sucess = read_rec();
    return sucess;
}
