// The block fill: the tape file's bytes, or what they unpack to, read a block at a
// time into tape_buf.
#include <poll.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "tape/line_map.h"
#include "tape/reader.h"
#include "tape/unpack.h"

alignas(page_size) char tape_buf[tape_headroom + tape_block + 128];

static bool may_go_on()
{
    return tape_may_go_on == nullptr || tape_may_go_on();
}
// Asked before each read of the tape file: the run's own test, or while a thread
// unpacks ahead the thread's stop flag, as the run's own state is the run's thread's
// alone.
static bool go_on()
{
    return rd.ahead ? unpack_ahead_may_go_on() : may_go_on();
}

void read_ahead(bool on)
{
    rd.ahead = on;
}

void tape_stop_reading()
{
    unpack_ahead_stop();
    rd.ahead = false;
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

size_t read_file_bytes(char* to, size_t room, bool& eof, std::string& failure)
{
    return read_tape_bytes(to, room, rd.tape_read, rd.tape_expected, eof, failure);
}

// Up to `room` bytes of the tape's text: the file's bytes, or what they unpack to.
static size_t read_text(char* to, size_t room)
{
    if (rd.packing == tape_packing::none)
        return read_tape_bytes(to, room, rd.tape_read, rd.tape_expected, rd.tape_eof, rd.tape_failure);
    if (!unpack_ahead_running())
        return unpack(to, room, rd.tape_eof, rd.tape_failure);
    // A run that is to stop takes no more of what the thread unpacked.
    if (!may_go_on()) {
        rd.tape_failure = tape_stopped;
        rd.tape_eof = true;
        return 0;
    }
    return unpack_ahead(to, room, rd.tape_eof, rd.tape_failure);
}

// Maps the block from tape_pos on (see newline_map), by the kernel chosen for the
// processor; a block with nothing ahead has an empty map.
void map_lines()
{
    if (rd.tape_pos >= rd.tape_len) {
        rd.map_from = rd.lines_end = rd.lines_ready = rd.tape_pos;
        rd.group_lines_count = rd.group_lines_next = 0;
        rd.long_line_at = SIZE_MAX;
        rd.newlines_mapped = 0;
        rd.mapped = true;
        return;
    }
    map_lines_kernel();
}

// The text of an XML weekly file, for the XML reader.
size_t read_xml_text(char* to, size_t room, bool& eof)
{
    size_t n = read_text(to, room);
    eof = rd.tape_eof;
    return n;
}

// Refills the block until it holds at least `want` bytes not yet handed out, or the
// file ends. Those left over (fewer than a line) go right in front of the block, so
// that every fread asks for a whole block: the stream then reads it straight into
// tape_buf in one system call, instead of a piece and the rest through its own
// buffer; from a pipe that delivers its bytes in pieces it waits for them. fread can
// return a short count for a read error as well as for the end; only ferror tells
// them apart. The bytes that came before a failed read are kept: the records they
// hold are converted, and the failure is told when the reader comes to it.
void fill(size_t want)
{
    if (rd.mapped)
        rd.lines_before_map += rd.newlines_mapped - newlines_between(rd.tape_pos, rd.tape_len);
    size_t left = rd.tape_len - rd.tape_pos;
    std::memmove(tape_buf + tape_headroom - left, tape_buf + rd.tape_pos, left);
    rd.tape_pos = tape_headroom - left;
    rd.tape_len = tape_headroom;
    while (rd.tape_len - rd.tape_pos < want && !rd.tape_eof)
        rd.tape_len += read_text(tape_buf + rd.tape_len, tape_headroom + tape_block - rd.tape_len);
    set_plain_end();
    if (layout == tape_layout::lines)
        map_lines();
}

