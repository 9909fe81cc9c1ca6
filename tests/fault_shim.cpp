// Faults that the file system seldom gives on its own, injected into the program by
// LD_PRELOAD, each named by an environment variable:
//   TAPE2FMS_FAIL_FSTAT      fstat of any file but the standard streams fails with EIO;
//   TAPE2FMS_FAIL_FTRUNCATE  ftruncate fails with EIO;
//   TAPE2FMS_SIGINT_AT_DUP   the program gets SIGINT as it copies a descriptor (as
//                            it does to check a file it has finished writing);
//   TAPE2FMS_FAIL_FLOCK      flock fails with the errno named by its value (EIO,
//                            ENOLCK, EINVAL, ENOMEM or EBADF);
//   TAPE2FMS_FAIL_FDATASYNC  fdatasync fails with EIO;
//   TAPE2FMS_SIGINT_BEFORE_FULL_WRITE
//                            the program gets SIGINT once, as it calls a write to a
//                            FIFO that has no room for it: after the program last
//                            looked for a signal, before the write waits.
// Every other call goes on to the C library as it stands.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

template <class F>
F next(const char* name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

bool injected(const char* name)
{
    return std::getenv(name) != nullptr;
}

} // namespace

extern "C" int fstat(int fd, struct stat* st)
{
    static const auto real = next<int (*)(int, struct stat*)>("fstat");
    if (fd > 2 && injected("TAPE2FMS_FAIL_FSTAT")) {
        errno = EIO;
        return -1;
    }
    return real(fd, st);
}

extern "C" int dup(int fd)
{
    static const auto real = next<int (*)(int)>("dup");
    if (injected("TAPE2FMS_SIGINT_AT_DUP"))
        raise(SIGINT);
    return real(fd);
}

extern "C" int ftruncate(int fd, off_t length)
{
    static const auto real = next<int (*)(int, off_t)>("ftruncate");
    if (injected("TAPE2FMS_FAIL_FTRUNCATE")) {
        errno = EIO;
        return -1;
    }
    return real(fd, length);
}

extern "C" ssize_t write(int fd, const void* bytes, size_t n)
{
    static const auto real = next<ssize_t (*)(int, const void*, size_t)>("write");
    static bool raised = false;
    if (!raised && injected("TAPE2FMS_SIGINT_BEFORE_FULL_WRITE")) {
        struct stat st;
        int unread = 0;
        if (fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode) && ioctl(fd, FIONREAD, &unread) == 0 &&
            static_cast<size_t>(unread) + n > static_cast<size_t>(fcntl(fd, F_GETPIPE_SZ))) {
            raised = true;
            raise(SIGINT);
        }
    }
    return real(fd, bytes, n);
}

extern "C" int flock(int fd, int operation)
{
    static const auto real = next<int (*)(int, int)>("flock");
    if (const char* name = std::getenv("TAPE2FMS_FAIL_FLOCK")) {
        static constexpr std::pair<const char*, int> errnos[] = {
            {"EIO", EIO}, {"ENOLCK", ENOLCK}, {"EINVAL", EINVAL}, {"ENOMEM", ENOMEM}, {"EBADF", EBADF}};
        for (auto [n, e] : errnos)
            if (std::strcmp(name, n) == 0) {
                errno = e;
                return -1;
            }
    }
    return real(fd, operation);
}

extern "C" int fdatasync(int fd)
{
    static const auto real = next<int (*)(int)>("fdatasync");
    if (injected("TAPE2FMS_FAIL_FDATASYNC")) {
        errno = EIO;
        return -1;
    }
    return real(fd);
}
