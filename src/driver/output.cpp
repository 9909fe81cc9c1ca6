// The run's output streams, written block by block with write(2).
#include "driver/output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

out_file pFms;
out_file out;
out_file screen;

static void stop_writer(out_file& f);

void out_reset(out_file& f)
{
    stop_writer(f);
    f.buf = f.own;
    f.fd = -1;
    f.own_fd = false;
    f.sink = nullptr;
    f.eager = false;
    f.err = 0;
    f.len = 0;
}

bool out_open(out_file& f, const char* path)
{
    out_reset(f);
    f.fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    f.own_fd = f.fd >= 0;
    return f.fd >= 0;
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
}

// Writes all n bytes to fd, resuming after a partial write or an interrupted call.
// Returns 0, or the errno of the failure; a write that takes no byte and says no
// error is taken for a full device.
static int write_fd(int fd, const char* bytes, size_t n)
{
    while (n > 0) {
        ssize_t w = write(fd, bytes, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return w < 0 ? errno : ENOSPC;
        bytes += w;
        n -= static_cast<size_t>(w);
    }
    return 0;
}

// Writes n bytes to f's file or sink; keeps the errno of a failure.
static bool write_all(out_file& f, const char* bytes, size_t n)
{
    if (f.sink != nullptr) {
        f.sink->append(bytes, n);
        return true;
    }
    f.err = write_fd(f.fd, bytes, n);
    return f.err == 0;
}

// The thread that writes the FMS file behind the run. The blocks go round: the run
// fills one while the thread writes the ones filled before, in their order, and the
// run waits only when every block is full. Once a write has failed the thread writes
// no more, and keeps its errno.
struct out_writer {
    static constexpr size_t blocks = 4;
    std::unique_ptr<char[]> memory;
    char* block[blocks];
    size_t length[blocks];
    size_t first = 0;  // the full block to be written first
    size_t full = 0;   // full blocks, the one being written among them
    bool ending = false;
    int err = 0;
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
            bool failed = err != 0;
            hold.unlock();
            int e = failed ? 0 : write_fd(fd, bytes, n);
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
    try {
        auto w = std::make_unique<out_writer>();
        // Page aligned, as the own block is for the same reason.
        w->memory.reset(new char[out_writer::blocks * out_file::block + 4096]);
        auto base = reinterpret_cast<uintptr_t>(w->memory.get());
        char* start = w->memory.get() + ((4096 - base % 4096) % 4096);
        for (size_t i = 0; i < out_writer::blocks; ++i)
            w->block[i] = start + i * out_file::block;
        w->fd = f.fd;
        w->thread = std::thread(&out_writer::run, w.get());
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
    f.writer = nullptr;
    f.buf = f.own;
    f.len = 0;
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
