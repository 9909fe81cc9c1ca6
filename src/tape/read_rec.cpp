// The tape record reader: turns the tape file into 80-byte records in tape_rec.
#include <cerrno>
#include <cstring>
#include <vector>

#include "tape/tape.h"

tape_data tape_rec;
int finish;
int sucess;
int tape_errno;
FILE* pIn;

// Bytes of the tape file read ahead of the current record. Records are copied out of
// one large block instead of one fread per record, so the reader runs at the speed
// of the page cache.
static constexpr size_t tape_block = 256 * 1024;
static std::vector<char> tape_buf; // the block; tape_pos..tape_len not yet handed out
static size_t tape_pos, tape_len;
static bool tape_eof; // the last fill met the end of the file

void tape_start()
{
    std::memset(&tape_rec, 0, sizeof tape_rec);
    finish = 0;
    sucess = 0;
    tape_errno = 0;
    tape_buf.assign(tape_block, 0);
    tape_pos = tape_len = 0;
    tape_eof = false;
}

// Refills the block behind the bytes not yet handed out until it holds at least
// `want` bytes or the file ends. fread can return a short count for a read error as
// well as for the end; only ferror tells them apart.
static bool fill(size_t want)
{
    size_t left = tape_len - tape_pos;
    std::memmove(tape_buf.data(), tape_buf.data() + tape_pos, left);
    tape_pos = 0;
    tape_len = left;
    while (tape_len < want && !tape_eof) {
        size_t n = std::fread(tape_buf.data() + tape_len, 1, tape_buf.size() - tape_len, pIn);
        tape_len += n;
        if (n == 0 || std::feof(pIn))
            tape_eof = true;
        if (std::ferror(pIn)) {
            tape_errno = errno ? errno : EIO;
            return false;
        }
    }
    return true;
}

// Copies up to 80 bytes of the next record to dst; returns the count (0 at the end of
// the file) or -1 for a read error.
static int fetch(char* dst)
{
    if (tape_len - tape_pos < 80 && !fill(80))
        return -1;
    size_t n = tape_len - tape_pos < 80 ? tape_len - tape_pos : 80;
    std::memcpy(dst, tape_buf.data() + tape_pos, n);
    tape_pos += n;
    return static_cast<int>(n);
}

// A newline byte becomes NUL and ends the record's text; the NUL goes right behind
// the last character that is not a blank (a NUL counts as not blank). The bytes
// behind the text stay as read: the abstract's text test and the date steps see them.
int read_rec()
{
    char* rec = tape_rec.fullrec;
    for (;;) {
        std::memset(rec, ' ', 80);
        rec[0] = '\0';
        if (finish == -1)
            return -1;
        int bytes_read = fetch(rec);
        if (bytes_read <= 0) {
            finish = -1;
            return -1;
        }
        if (bytes_read < 80)
            std::fprintf(stderr, "%d bytes\r", bytes_read);

        for (char* nl = static_cast<char*>(std::memchr(rec, '\n', 80)); nl != nullptr;
             nl = static_cast<char*>(std::memchr(nl + 1, '\n', static_cast<size_t>(rec + 80 - nl - 1))))
            *nl = '\0';
        int last = 79;
        while (last > 0 && rec[last] == ' ')
            --last;

        if (rec[0] == '\0') // empty record: first byte was a newline or a NUL
            continue;
        rec[last + 1] = '\0';
        return static_cast<int>(std::strlen(rec));
    }
}

int get_header()
{
    while (std::strncmp(tape_rec.fullrec, "HHHHH", 5) != 0 && sucess != -1)
        sucess = read_rec();
    sucess = read_rec();
    return sucess;
}
