// A preload library for bench/run that times what bringing the files onto the disk
// costs a conversion: it stands in for fdatasync and fsync, and either calls them
// through, timing each call, or skips them, so that the same conversion runs without
// the sync.
//
//   LD_PRELOAD=libsync_shim.so SYNC_SHIM=pass|skip SYNC_SHIM_LOG=FILE tape2fms ...
//
//   SYNC_SHIM=pass   each call goes to the C library, and FILE gets a line
//                    "pass SECONDS" with the call's wall time (CLOCK_MONOTONIC)
//   SYNC_SHIM=skip   no call goes to the system; each returns 0 at once, and FILE
//                    gets a line "skip 0"
//
// Without SYNC_SHIM_LOG nothing is logged; without SYNC_SHIM the calls go through
// untimed. The log line is written after the call's clock is read, so that it is not
// part of the time; lines are appended whole (O_APPEND), one write each.
#include <dlfcn.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using sync_call = int (*)(int);

enum class mode { through, pass, skip };

mode shim_mode()
{
    const char* m = std::getenv("SYNC_SHIM");
    if (m == nullptr)
        return mode::through;
    if (std::strcmp(m, "skip") == 0)
        return mode::skip;
    return std::strcmp(m, "pass") == 0 ? mode::pass : mode::through;
}

void log_call(const char* what, double seconds)
{
    const char* path = std::getenv("SYNC_SHIM_LOG");
    if (path == nullptr || *path == '\0')
        return;
    char line[64];
    int n = std::snprintf(line, sizeof line, "%s %.6f\n", what, seconds);
    int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    ssize_t ignored = write(fd, line, static_cast<size_t>(n));
    (void)ignored;
    close(fd);
}

double now()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

int shim(const char* name, sync_call& real, int fd)
{
    int saved = errno;
    mode m = shim_mode();
    if (m == mode::skip) {
        log_call("skip", 0);
        errno = saved;
        return 0;
    }
    if (real == nullptr)
        real = reinterpret_cast<sync_call>(dlsym(RTLD_NEXT, name));
    if (real == nullptr) {
        errno = ENOSYS;
        return -1;
    }
    errno = saved;
    if (m == mode::through)
        return real(fd);
    double start = now();
    int result = real(fd);
    double took = now() - start;
    saved = errno;
    log_call("pass", took);
    errno = saved;
    return result;
}

sync_call real_fdatasync;
sync_call real_fsync;

} // namespace

extern "C" int fdatasync(int fd)
{
    return shim("fdatasync", real_fdatasync, fd);
}

extern "C" int fsync(int fd)
{
    return shim("fsync", real_fsync, fd);
}
