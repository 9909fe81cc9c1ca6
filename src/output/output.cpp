// The run's output streams, written block by block with write(2).
#include "output/output.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <condition_variable>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "base/signals.h"

out_file pFms;
out_file out;
out_file screen;
std::atomic<int> out_interrupted;

static void stop_writer(out_file& f);

void out_reset(out_file& f)
{
    stop_writer(f);
    f.buf = f.own;
    f.fd = -1;
    f.own_fd = false;
    f.created = false;
    f.sink = nullptr;
    f.eager = false;
    f.discard = false;
    f.start_size = -1;
    f.lowest_write = out_file::no_write;
    f.err = 0;
    f.len = 0;
}

bool out_open(out_file& f, const char* path)
{
    out_reset(f);
    f.fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    f.created = f.fd >= 0;
    if (f.fd < 0 && errno == EEXIST)
        f.fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    f.own_fd = f.fd >= 0;
    return f.fd >= 0;
}

void out_remove_created(out_file& f, const char* path)
{
    struct stat st, now;
    if (!f.created || f.fd < 0 || !regular_file(f.fd, &st) || st.st_size != 0)
        return;
    if (stat(path, &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino)
        unlink(path);
    f.created = false;
}

void out_attach(out_file& f, int fd)
{
    out_reset(f);
    f.fd = fd;
    f.eager = isatty(fd) == 1;
}

void out_to_memory(out_file& f, std::string* sink)
{
    out_reset(f);
    f.sink = sink;
    f.start_size = static_cast<long long>(sink->size());
}

void out_discard(out_file& f)
{
    out_reset(f);
    f.discard = true;
}

bool out_lock(out_file& f)
{
    if (f.fd < 0 || !regular_file(f.fd))
        return true;
    while (flock(f.fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == ENOLCK || errno == EINVAL)
            return true; // no locks here: the run goes on unlocked
        if (errno != EINTR)
            return false; // another run holds it (EWOULDBLOCK), or the lock failed
    }
    return true;
}

bool out_note_start(out_file& f)
{
    if (f.sink != nullptr || f.fd < 0)
        return true;
    struct stat st;
    errno = 0;
    bool regular = regular_file(f.fd, &st);
    if (errno != 0)
        return false; // the file's state cannot be read
    f.start_size = regular ? static_cast<long long>(st.st_size) : -1;
    return true;
}

// Waits until fd, a descriptor that does not block (a screen shared with a program
// that set it so), takes bytes again; false when the wait fails or is interrupted.
static bool wait_writable(int fd)
{
    pollfd p{fd, POLLOUT, 0};
    while (poll(&p, 1, -1) < 0)
        if (errno != EINTR || out_interrupted)
            return false;
    return true;
}

// Writes all n bytes to fd, resuming after a partial write, an interrupted call or a
// full descriptor that does not block; an interrupt that stops the run ends it.
// Once the run is interrupted, nothing more goes to a pipe or a device: a reader
// that reads no more would hold the program in its write, and so would a write
// that the signal broke off part way if it were resumed.
// Returns 0, or the errno of the failure; a write that takes no byte and says no
// error is taken for a full device. A file that can be taken back keeps the lowest
// offset where a write began in *lowest: opened for appending, it is written at its
// end, wherever that is, and its offset left at the end of what was written, so that
// each write tells where it landed.
static int write_fd(int fd, const char* bytes, size_t n, long long* lowest)
{
    while (n > 0) {
        if (out_interrupted && !regular_file(fd))
            return EINTR;
        ssize_t w = write(fd, bytes, n);
        if (w < 0 && errno == EINTR && !out_interrupted)
            continue;
        if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && wait_writable(fd))
            continue;
        if (w <= 0)
            return w < 0 ? errno : ENOSPC;
        bytes += w;
        n -= static_cast<size_t>(w);
        if (off_t end = lowest != nullptr ? lseek(fd, 0, SEEK_CUR) : -1; end >= 0)
            *lowest = std::min(*lowest, static_cast<long long>(end - w));
    }
    return 0;
}

// Writes n bytes to f's file or sink; keeps the errno of a failure.
int out_write(int fd, const char* bytes, size_t n)
{
    return write_fd(fd, bytes, n, nullptr);
}

static bool write_all(out_file& f, const char* bytes, size_t n)
{
    if (f.discard)
        return true;
    if (f.sink != nullptr) {
        f.lowest_write = std::min(f.lowest_write, static_cast<long long>(f.sink->size()));
        f.sink->append(bytes, n);
        return true;
    }
    f.err = write_fd(f.fd, bytes, n, out_can_take_back(f) ? &f.lowest_write : nullptr);
    return f.err == 0;
}

// The thread that writes the FMS file behind the run. The blocks go round: the run
// fills one while the thread writes the ones filled before, in their order, and the
// run waits only when every block is full. Once a write has failed the thread writes
// no more, and keeps its errno; once the run is taken back it writes no more either.
struct out_writer {
    // Four blocks: on the dense bench tape, where every group is listed, the run
    // then seldom waits for the thread. Four of 512 KiB, tried on this project's
    // machine, woke the thread a quarter as often, gained no time that could be
    // measured, and made a long run's peak memory 1.5 MiB larger.
    static constexpr size_t blocks = 4;
    page_memory memory;
    char* block[blocks];
    size_t length[blocks];
    size_t first = 0;  // the full block to be written first
    size_t full = 0;   // full blocks, the one being written among them
    bool ending = false;
    bool dropping = false; // the run is taken back: the blocks left are not written
    std::atomic<int> err{0};
    long long lowest_write = out_file::no_write; // the thread's own until it has ended
    bool tracked = false; // the file can be taken back: lowest_write is kept
    int fd = -1;
    std::mutex lock;
    std::condition_variable filled, emptied;
    std::thread thread;

    void run()
    {
        std::unique_lock<std::mutex> hold(lock);
        for (;;) {
            filled.wait(hold, [this] { return full > 0 || ending; });
            if (full == 0)
                return;
            char* bytes = block[first];
            size_t n = length[first];
            bool skip = err != 0 || dropping;
            hold.unlock();
            int e = skip ? 0 : write_fd(fd, bytes, n, tracked ? &lowest_write : nullptr);
            hold.lock();
            if (e != 0)
                err = e;
            first = (first + 1) % blocks;
            --full;
            emptied.notify_one();
        }
    }
};

void out_write_behind(out_file& f)
{
    if (f.writer != nullptr || f.sink != nullptr || f.fd < 0 || f.eager)
        return;
    // Only a regular file gets the thread. Anything else (a pipe, a socket, a
    // terminal) may wait for a reader, and is written by the run itself: a thread
    // that waited there could not be stopped by an interrupt, which only the run takes.
    if (!regular_file(f.fd))
        return;
    try {
        auto w = std::make_unique<out_writer>();
        w->memory = page_aligned(out_writer::blocks * out_file::block);
        if (!w->memory)
            return;
        for (size_t i = 0; i < out_writer::blocks; ++i)
            w->block[i] = w->memory.get() + i * out_file::block;
        w->fd = f.fd;
        w->tracked = out_can_take_back(f);
        // The signals that stop the run are the run's to take, not the thread's; so
        // is the alarm that breaks a wait of the run once it is interrupted.
        sigset_t stops = signal_set(stop_signals_and_alarm), old;
        pthread_sigmask(SIG_BLOCK, &stops, &old);
        try {
            w->thread = std::thread(&out_writer::run, w.get());
        } catch (...) {
            pthread_sigmask(SIG_SETMASK, &old, nullptr);
            throw;
        }
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
        // What was gathered so far stays in front.
        std::memcpy(w->block[0], f.buf, f.len);
        f.buf = w->block[0];
        f.writer = w.release();
    } catch (const std::system_error&) {
    } catch (const std::bad_alloc&) {
    }
}

// Hands the block being filled to the thread, and takes the next free one.
static void hand_over(out_file& f)
{
    out_writer& w = *f.writer;
    std::unique_lock<std::mutex> hold(w.lock);
    size_t mine = (w.first + w.full) % out_writer::blocks;
    w.length[mine] = f.len;
    ++w.full;
    w.filled.notify_one();
    w.emptied.wait(hold, [&w] { return w.full < out_writer::blocks; });
    f.buf = w.block[(w.first + w.full) % out_writer::blocks];
    f.len = 0;
}

// Waits until the thread has written every full block and ends it; its first
// failure becomes f's.
static void stop_writer(out_file& f)
{
    if (f.writer == nullptr)
        return;
    std::unique_ptr<out_writer> w(f.writer);
    {
        std::lock_guard<std::mutex> hold(w->lock);
        w->ending = true;
    }
    w->filled.notify_one();
    w->thread.join();
    if (f.err == 0)
        f.err = w->err;
    f.lowest_write = std::min(f.lowest_write, w->lowest_write);
    f.writer = nullptr;
    f.buf = f.own;
    f.len = 0;
}

bool out_failed(const out_file& f)
{
    return f.err != 0 || (f.writer != nullptr && f.writer->err.load(std::memory_order_relaxed) != 0);
}

bool out_flush(out_file& f)
{
    if (f.writer != nullptr) {
        if (f.len > 0)
            hand_over(f);
        return true;
    }
    size_t n = f.len;
    f.len = 0;
    if (f.discard)
        return true;
    if (f.err != 0)
        return false;
    if (n == 0)
        return true;
    if (f.fd < 0 && f.sink == nullptr) {
        f.err = EBADF;
        return false;
    }
    return write_all(f, f.buf, n);
}

void out_put_long(out_file& f, const char* bytes, size_t n)
{
    // Nothing to write, and bytes may be no address at all (the data of an empty
    // view), which the copies below must not be given.
    if (n == 0)
        return;
    // Written behind, a long piece goes through the blocks as well, so that it keeps
    // its place among them.
    while (f.writer != nullptr && n > out_file::block - f.len) {
        size_t part = out_file::block - f.len;
        std::memcpy(f.buf + f.len, bytes, part);
        f.len += part;
        bytes += part;
        n -= part;
        out_flush(f);
    }
    if (n > out_file::block - f.len) {
        out_flush(f);
        if (n >= out_file::block) {
            if (f.err == 0)
                write_all(f, bytes, n);
            return;
        }
    }
    std::memcpy(f.buf + f.len, bytes, n);
    f.len += n;
    if (n > 0)
        out_line_ended(f, bytes[n - 1]);
}

bool out_finish(out_file& f)
{
    out_flush(f);
    stop_writer(f);
    if (f.err != 0)
        return false;
    if (!f.own_fd)
        return true;
    // A file system that writes late (NFS) reports on every close, also of a copy of
    // the descriptor: closing a copy tells what closing the file would.
    int copy = dup(f.fd);
    if (copy < 0 || close(copy) != 0) {
        f.err = errno;
        return false;
    }
    return true;
}

bool out_sync(out_file& f)
{
    if (f.err != 0)
        return false;
    if (!f.own_fd || f.fd < 0 || !regular_file(f.fd))
        return true;
    while (fdatasync(f.fd) != 0) {
        if (errno == EINTR)
            continue;
        f.err = errno;
        return false;
    }
    return true;
}

void out_drop(out_file& f)
{
    f.len = 0;
    if (f.writer != nullptr) {
        {
            std::lock_guard<std::mutex> hold(f.writer->lock);
            f.writer->dropping = true;
        }
        stop_writer(f);
    }
}

const char* out_take_back(out_file& f)
{
    static const char shorter[] = "the file became shorter during the run";
    int err = f.err;
    out_drop(f);
    f.err = err;
    if (f.start_size < 0)
        return nullptr;
    // A write of the run that began below the size the file started from went in
    // where the file's own bytes had been, behind a cut: a cut to that size would
    // keep the run's first bytes in their place.
    if (f.lowest_write < f.start_size)
        return shorter;
    if (f.sink != nullptr) {
        if (f.sink->size() < static_cast<size_t>(f.start_size))
            return shorter;
        f.sink->resize(static_cast<size_t>(f.start_size));
        return nullptr;
    }
    // Another program that cut the file during the run has taken what it held: a
    // cut to the size it started from would now fill it up with zero bytes.
    struct stat st;
    if (fstat(f.fd, &st) != 0)
        return std::strerror(errno);
    if (st.st_size < f.start_size)
        return shorter;
    while (ftruncate(f.fd, static_cast<off_t>(f.start_size)) != 0)
        if (errno != EINTR)
            return std::strerror(errno);
    return nullptr;
}

bool out_close(out_file& f)
{
    out_flush(f);
    stop_writer(f);
    bool ok = f.err == 0;
    if (f.own_fd && close(f.fd) != 0 && ok) {
        f.err = errno;
        ok = false;
    }
    f.fd = -1;
    f.own_fd = false;
    return ok;
}

// Formats into the block where it fits, else into a text of its own: a path in a
// report line may be of any length.
void out_vprintf(out_file& f, const char* format, va_list args)
{
    size_t room = out_file::block - f.len;
    va_list again;
    va_copy(again, args);
    int n = std::vsnprintf(f.buf + f.len, room, format, args);
    if (n >= 0 && static_cast<size_t>(n) < room) {
        f.len += static_cast<size_t>(n);
        if (n > 0)
            out_line_ended(f, f.buf[f.len - 1]);
    } else if (n >= 0) {
        std::string text(static_cast<size_t>(n) + 1, '\0');
        std::vsnprintf(text.data(), text.size(), format, again);
        text.pop_back();
        out_put_long(f, text.data(), text.size());
    }
    va_end(again);
}

void out_printf(out_file& f, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    out_vprintf(f, format, args);
    va_end(args);
}
