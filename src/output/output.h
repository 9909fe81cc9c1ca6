// The run's output streams: the FMS file, the report file and the screen. Each
// gathers its bytes in a large block and hands a full block to the system in one
// write, so that writing costs one system call per many lines whatever the lines.
// The FMS file, the one large output, may have its full blocks written by a thread
// of its own while the run goes on reading the tape.
#pragma once

#include <sys/stat.h>

#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstring>
#include <string>

#include "base/block.h"
#include "base/regular_file.h"

struct out_writer;

struct out_file {
    static constexpr size_t block = io_block;
    static constexpr long long no_write = 0x7fffffffffffffffLL;
    int fd = -1;                  // the open file, -1 when there is none
    bool own_fd = false;          // closed by out_close (not so for standard output)
    bool created = false;         // out_open made the file: it did not exist before the run
    std::string* sink = nullptr;  // in-memory runs: full blocks are appended here instead
    bool eager = false;           // a terminal: each line is handed over as it ends
    bool discard = false;         // a quiet screen: every byte is dropped
    long long start_size = -1;    // the file's size when the run began; -1: nothing can be taken back
    long long lowest_write = no_write; // the lowest offset where a write of the run began, once known
    int err = 0;                  // errno of the first write that failed; 0 while all went well
    size_t len = 0;               // bytes gathered in buf, not yet handed over
    char* buf = own;              // the block being filled: own, or one of the writer's
    out_writer* writer = nullptr; // the thread that writes the full blocks, if any
    alignas(page_size) char own[block]; // on a page: the system copies it out the faster
};

// The FMS file, the report file and standard output. Opened by the run driver; the
// section writers write pFms, the audit writes out and screen.
extern out_file pFms;
extern out_file out;
extern out_file screen;

// Set by the run's signal handler: a write that an interrupt breaks off is then given
// up, not resumed, and so is a wait for a full screen. Atomic, and free of locks, so
// that the handler may set it and the thread that writes the FMS file may read it.
extern std::atomic<int> out_interrupted;
static_assert(std::atomic<int>::is_always_lock_free);

// Writes the n bytes to fd whole, as every output is written (resumed where a
// signal breaks it off but for an interrupt of a write that waits, waited for where fd
// does not block); 0, or the errno of the write that failed.
int out_write(int fd, const char* bytes, size_t n);

// Forgets whatever an earlier run left: no file, nothing gathered, no error.
void out_reset(out_file& f);
// Opens path for appending (created when missing) as f; false with errno set when
// it cannot be opened.
bool out_open(out_file& f, const char* path);
// From now on the full blocks of f are written by a thread of their own, in their
// order, while the run goes on; f stays as it was when no thread can be started. A
// failed write shows in out_failed at once, and its errno in f.err once the thread
// has ended (out_finish, out_close).
void out_write_behind(out_file& f);
// Makes f write to a descriptor that stays open after the run (standard output).
void out_attach(out_file& f, int fd);
// Makes f gather its bytes in memory, behind what *sink already holds; what the run
// appends there can be taken back as from a file.
void out_to_memory(out_file& f, std::string* sink);
// Makes f drop every byte written to it (the screen of a quiet run).
void out_discard(out_file& f);
// Takes this run's lock on f when it is a regular file, so that no other run appends
// to it at the same time. False with errno EWOULDBLOCK when another run holds it, or
// with the errno of a lock that failed otherwise; a file system that has no locks
// (ENOLCK, EINVAL) is no reason to stop.
bool out_lock(out_file& f);
// Notes the size f starts from when it is a regular file; false with errno set when
// the file's state cannot be read.
bool out_note_start(out_file& f);
// True when what the run appends to f can be taken back.
inline bool out_can_take_back(const out_file& f)
{
    return f.start_size >= 0;
}
// True once a write to f has failed, in the thread that writes it behind as well.
bool out_failed(const out_file& f);
// Hands the gathered bytes over. After a failed write nothing more is written to
// the file and f.err keeps the first failure's errno, for the message. False once
// any write has failed (for a file written behind: once f is closed).
bool out_flush(out_file& f);
// Writes out everything gathered for f, waits for its thread, and has the system
// report what a close would: false when any of it failed (f.err holds the reason).
// The file stays open, so that the run can still be taken back.
bool out_finish(out_file& f);
// Brings what has been written to a regular file onto the disk (fdatasync), so that
// a run that reports success has its lines there; false when that fails (f.err holds
// the reason). Anything else (a device, a pipe, memory) has nothing to bring.
bool out_sync(out_file& f);
// Drops what f still holds unwritten, in its block and in its thread's: nothing more
// of the run goes to f. What was written stays; errors already met are kept.
void out_drop(out_file& f);
// Drops what f still holds unwritten and cuts the file back to the size it started
// from; returns nullptr, or why the cut failed. A file that another program cut
// below that size during the run (it is shorter by then, or a write of the run began
// below that size) is not cut, and not filled up again either.
const char* out_take_back(out_file& f);
// Flushes and closes f; false when any write or the close failed (f.err then holds
// the reason).
bool out_close(out_file& f);
// Removes the file at `path` when out_open made it for this run and it is still empty
// and still at that path: a run that appends nothing leaves no file behind.
void out_remove_created(out_file& f, const char* path);
// Writes a formatted text to f.
[[gnu::format(printf, 2, 3)]] void out_printf(out_file& f, const char* format, ...);
[[gnu::format(printf, 2, 0)]] void out_vprintf(out_file& f, const char* format, va_list args);

// On a terminal, hands the gathered bytes over when a piece ends a line (a progress
// line ends in a carriage return).
inline void out_line_ended(out_file& f, char last)
{
    if (f.eager && (last == '\n' || last == '\r'))
        out_flush(f);
}

// Writes n bytes to f, the gathered bytes first when the block cannot take them all.
void out_put_long(out_file& f, const char* bytes, size_t n);

// Copies n bytes, n at most 96, in pieces of fixed size, without a call: nearly every
// piece of an output line is a few tens of bytes, for which the call into the
// library costs more than the copy. The last piece ends at n and may go over bytes
// already copied; no byte outside the n is read or written. g++ sees the pieces of
// 16 bytes reach past a source of 9 bytes (the issue date), in a branch that only a
// longer n takes, and warns of it: that warning is off here.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overread"
#endif
inline void copy_short(char* to, const char* from, size_t n)
{
    if (n >= 16) {
        // Written out, not as a loop, which the compiler would turn into a string
        // instruction that is slow to start.
        std::memcpy(to, from, 16);
        if (n > 32) {
            std::memcpy(to + 16, from + 16, 16);
            if (n > 48) {
                std::memcpy(to + 32, from + 32, 16);
                if (n > 64) {
                    std::memcpy(to + 48, from + 48, 16);
                    if (n > 80)
                        std::memcpy(to + 64, from + 64, 16);
                }
            }
        }
        std::memcpy(to + n - 16, from + n - 16, 16);
    } else if (n >= 8) {
        std::memcpy(to, from, 8);
        std::memcpy(to + n - 8, from + n - 8, 8);
    } else if (n >= 4) {
        std::memcpy(to, from, 4);
        std::memcpy(to + n - 4, from + n - 4, 4);
    } else if (n > 0) {
        to[0] = from[0];
        to[n / 2] = from[n / 2];
        to[n - 1] = from[n - 1];
    }
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// Writes n bytes to f; a piece of more than 96 bytes goes the longer way.
inline void out_put(out_file& f, const char* bytes, size_t n)
{
    if (n <= 96 && n <= out_file::block - f.len) {
        copy_short(f.buf + f.len, bytes, n);
        f.len += n;
        if (n > 0)
            out_line_ended(f, bytes[n - 1]);
        return;
    }
    out_put_long(f, bytes, n);
}
// Writes n bytes and a newline to f: a line, in one copy where it fits.
inline void out_put_line(out_file& f, const char* bytes, size_t n)
{
    if (n < 96 && n < out_file::block - f.len) {
        copy_short(f.buf + f.len, bytes, n);
        f.buf[f.len + n] = '\n';
        f.len += n + 1;
        out_line_ended(f, '\n');
        return;
    }
    out_put_long(f, bytes, n);
    out_put_long(f, "\n", 1);
}
inline void out_put(out_file& f, const std::string& text)
{
    out_put(f, text.data(), text.size());
}
// A text whose length is known when it is compiled: "ABSTRACT :\n".
template <size_t n>
inline void out_puts(out_file& f, const char (&text)[n])
{
    out_put(f, text, n - 1);
}
inline void out_putc(out_file& f, char c)
{
    out_put(f, &c, 1);
}
