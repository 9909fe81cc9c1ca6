// The regular-file test, for the reader and the output layer both: only a regular
// file has a size to check a read against, a length to take a run back to, a lock and
// a sync that mean anything, and reads and writes that never wait for another program.
#pragma once

#include <sys/stat.h>

// True when fd is open on a regular file; its status is left in *st when given.
inline bool regular_file(int fd, struct stat* st = nullptr)
{
    struct stat own;
    if (st == nullptr)
        st = &own;
    return fstat(fd, st) == 0 && S_ISREG(st->st_mode);
}
