// The run's output streams, written block by block with write(2).
#include "driver/output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>

out_file pFms;
out_file out;
out_file screen;

void out_reset(out_file& f)
{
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

// Writes all n bytes, resuming after a partial write or an interrupted call; keeps
// the errno of a failure. A write that takes no byte and says no error is taken for
// a full device.
static bool write_all(out_file& f, const char* bytes, size_t n)
{
    if (f.sink != nullptr) {
        f.sink->append(bytes, n);
        return true;
    }
    while (n > 0) {
        ssize_t w = write(f.fd, bytes, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0) {
            f.err = w < 0 ? errno : ENOSPC;
            return false;
        }
        bytes += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

bool out_flush(out_file& f)
{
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
    bool ok = out_flush(f);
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
