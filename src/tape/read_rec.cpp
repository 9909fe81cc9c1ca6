// The tape record reader: turns the tape file into 80-byte records in tape_rec.
#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "tape/tape.h"

tape_data tape_rec;
int finish;
int sucess;
std::string tape_error;
FILE* pIn;

// Bytes of the tape file read ahead of the current record. Records are copied out of
// one large block instead of one fread per record, so the reader runs at the speed
// of the page cache.
static constexpr size_t tape_block = 256 * 1024;
// The block, behind room for the piece of a record that the last fill left over;
// tape_pos..tape_len is not yet handed out.
static char tape_buf[80 + tape_block];
static size_t tape_pos, tape_len;
static bool tape_eof; // the last fill met the end of the file
// Positions in the block of the next newline byte and of the next NUL byte at or
// behind tape_pos, tape_len when there is none. They are searched for over the whole
// block, not record by record.
static size_t next_newline, next_nul;
// The first of next_newline, next_nul and tape_len; 0 once the input has ended. A
// record that ends there or before is a plain one: 80 bytes without newline and NUL
// bytes, whose text is the record up to its last character that is not a blank.
static size_t plain_end;

void tape_start()
{
    std::memset(&tape_rec, 0, sizeof tape_rec);
    finish = 0;
    sucess = 0;
    tape_error.clear();
    tape_pos = tape_len = 0;
    tape_eof = false;
    next_newline = next_nul = plain_end = 0;
}

// The position of the first byte c at or behind `from` in the block, tape_len if none.
static size_t find_in_block(char c, size_t from)
{
    const void* hit = std::memchr(tape_buf + from, c, tape_len - from);
    return hit == nullptr ? tape_len : static_cast<size_t>(static_cast<const char*>(hit) - tape_buf);
}

// Refills the block behind the bytes not yet handed out (fewer than a record) until
// it holds at least `want` bytes or the file ends. Each fread asks for a whole block,
// so that the stream reads it straight into tape_buf. fread can return a short count
// for a read error as well as for the end; only ferror tells them apart.
static bool fill(size_t want)
{
    size_t left = tape_len - tape_pos;
    std::memmove(tape_buf, tape_buf + tape_pos, left);
    tape_pos = 0;
    tape_len = left;
    while (tape_len < want && !tape_eof) {
        size_t room = std::min(tape_block, sizeof tape_buf - tape_len);
        size_t n = std::fread(tape_buf + tape_len, 1, room, pIn);
        tape_len += n;
        if (n == 0 || std::feof(pIn))
            tape_eof = true;
        if (std::ferror(pIn)) {
            tape_error = std::strerror(errno ? errno : EIO);
            return false;
        }
    }
    next_newline = find_in_block('\n', 0);
    next_nul = find_in_block('\0', 0);
    return true;
}

// Hands out the next piece of the file, 80 bytes or fewer for a short last record:
// points `bytes` at it and returns its length; 0 at the end of the file, -1 for a
// read error.
static int next_piece(const char*& bytes)
{
    if (tape_len - tape_pos < 80 && !fill(80))
        return -1;
    size_t n = std::min<size_t>(tape_len - tape_pos, 80);
    bytes = tape_buf + tape_pos;
    tape_pos += n;
    if (next_newline < tape_pos)
        next_newline = find_in_block('\n', tape_pos);
    if (next_nul < tape_pos)
        next_nul = find_in_block('\0', tape_pos);
    plain_end = std::min({next_newline, next_nul, tape_len});
    return static_cast<int>(n);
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

// Reads a record that is not known to be plain, step by step: the record laid on
// blanks (a short last record keeps them where it has no bytes), every newline made
// NUL, an empty record dropped, the NUL put behind the last character that is not a
// blank. At the end of the input: -1, and an empty text.
static int read_any_record()
{
    char* rec = tape_rec.fullrec;
    for (;;) {
        std::memset(rec, ' ', 80);
        rec[0] = '\0';
        const char* bytes = nullptr;
        int bytes_read = finish == -1 ? 0 : next_piece(bytes);
        if (bytes_read <= 0) {
            finish = -1;
            plain_end = 0;
            return -1;
        }
        std::memcpy(rec, bytes, static_cast<size_t>(bytes_read));
        if (bytes_read < 80)
            std::fprintf(stderr, "%d bytes\r", bytes_read);
        for (char* nl = static_cast<char*>(std::memchr(rec, '\n', 80)); nl != nullptr;
             nl = static_cast<char*>(std::memchr(nl + 1, '\n', static_cast<size_t>(rec + 80 - nl - 1))))
            *nl = '\0';
        if (rec[0] == '\0') // empty record: first byte was a newline or a NUL
            continue;
        rec[last_not_blank(rec) + 1] = '\0';
        return static_cast<int>(std::strlen(rec));
    }
}

// A newline byte becomes NUL and ends the record's text; the NUL goes right behind
// the last character that is not a blank. The bytes behind the text stay as read:
// the abstract's text test and the date steps see them. Nearly every record is a
// plain one: it is copied in one piece, and its length is the position behind its
// last character that is not a blank. That character is looked for where the record
// stands in the block: reading back the copy just written would wait for its stores.
int read_rec()
{
    if (tape_pos + 80 > plain_end) [[unlikely]]
        return read_any_record();
    const char* bytes = tape_buf + tape_pos;
    tape_pos += 80;
    std::memcpy(tape_rec.fullrec, bytes, 80);
    int length = last_not_blank(bytes) + 1;
    tape_rec.fullrec[length] = '\0';
    return length;
}

// Passes over the plain records ahead whose column 4 holds no capital letter, where
// they stand in the block, without copying them into tape_rec. None of them opens a
// group: read one by one through
// check_main_tags they would only stand in tape_rec in turn, each to be replaced by
// the next. The first other record (one that may open a group, or one that is not
// plain) is left for the next read_rec.
void pass_over_text_records()
{
    while (tape_pos + 80 <= plain_end && !may_open_group(tape_buf[tape_pos + 3]))
        tape_pos += 80;
}

// The test comes before each read; at the start the record buffer is empty, so at
// least one record is read.
bool skip_header()
{
    while (std::strncmp(tape_rec.fullrec, "HHHHH", 5) != 0 && sucess != -1)
        sucess = read_rec();
    return std::strncmp(tape_rec.fullrec, "HHHHH", 5) == 0;
}

int get_header()
{
    skip_header();
    sucess = read_rec();
    return sucess;
}
