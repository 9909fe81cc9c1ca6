// The three files of a run: opening them, the checks that no file is used twice (by
// the run itself or by its standard streams), the locks and the sizes the outputs
// start from.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "driver/run.h"
#include "output/output.h"
#include "tape/tape.h"

// Every open is tried, whatever the earlier ones gave, so that each file that cannot
// be opened is named. Nothing is written to the files here: a run that stops before
// its tape header record has been found leaves them as they were.
int openall()
{
    rtncode = 0;
    pIn = dat_path == "-" ? stdin : std::fopen(dat_path.c_str(), "rb");
    if (pIn == nullptr) {
        int err = errno;
        out_printf(screen, "\nCAN'T OPEN INPUT FILE #######  %s\n", dat_path.c_str());
        warn(dat_path, std::strerror(err));
        ++rtncode;
    }
    if (!out_open(pFms, fms_file().c_str())) {
        int err = errno;
        out_printf(screen, "CAN'T OPEN OUTPUT FILE *******  %s\n", fms_file().c_str());
        warn(fms_file(), std::strerror(err));
        ++rtncode;
    }
    if (!out_open(out, rpt_file().c_str())) {
        int err = errno;
        out_flush(screen);
        if (!quiet)
            tell("CAN'T OPEN REPORT FILE *******  %s\n", rpt_file().c_str());
        warn(rpt_file(), std::strerror(err));
        ++rtncode;
    }
    return rtncode;
}

static bool same_file(const struct stat& a, const struct stat& b)
{
    return (a.st_mode & S_IFMT) == (b.st_mode & S_IFMT) && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// True when both stand for the same regular file. Devices such as /dev/null may well
// be given twice.
bool same_regular_file(const struct stat& a, const struct stat& b)
{
    return S_ISREG(a.st_mode) && same_file(a, b);
}

// True when a run that writes `output` would write into the tape `tape`: the same
// regular file, which the run would read back or change, or the same pipe or FIFO,
// whose end the run would then wait for in vain, as it holds a writer of it itself.
static bool tape_written(const struct stat& tape, const struct stat& output)
{
    return (S_ISREG(tape.st_mode) || S_ISFIFO(tape.st_mode)) && same_file(tape, output);
}

// A tape that is also an output would read back what the run appends, and two
// outputs in one file would interleave block by block; a file whose identity cannot
// be read might be either. The screen and the run's messages go to standard output
// and standard error, each at its own offset: a tape or an output that is the same
// file would be written into, or have its lines overwritten. A quiet run writes no
// screen, but on standard error why it failed, when it did. Tells the first such
// file and returns false.
bool files_distinct()
{
    // The week of a many-week run is checked against the FMS file and the report
    // file themselves, not against its parts.
    const std::string* paths[] = {&dat_path, &fms_path, &rpt_path};
    const int fds[] = {fileno(pIn), fms_fd_real >= 0 ? fms_fd_real : pFms.fd, rpt_fd_real >= 0 ? rpt_fd_real : out.fd};
    struct stat st[3];
    for (int i = 0; i < 3; ++i)
        if (fstat(fds[i], &st[i]) != 0) {
            warn(*paths[i], std::strerror(errno));
            return false;
        }
    struct stream {
        const char* name;
        bool written;
        struct stat st;
    } streams[] = {{"standard output", !quiet, {}}, {"standard error", true, {}}};
    for (int k = 0; k < 2; ++k)
        streams[k].written = streams[k].written && fstat(k == 0 ? STDOUT_FILENO : STDERR_FILENO, &streams[k].st) == 0;
    bool tape_is_output = tape_written(st[0], st[1]) || tape_written(st[0], st[2]);
    for (const stream& k : streams)
        tape_is_output = tape_is_output || (k.written && tape_written(st[0], k.st));
    if (tape_is_output) {
        warn(dat_path, "input file is output file");
        return false;
    }
    if (same_regular_file(st[1], st[2])) {
        warn(rpt_path, "FMS file and report file are the same file");
        return false;
    }
    const char* output_names[] = {nullptr, "FMS file", "report file"};
    for (const stream& k : streams)
        for (int i = 1; i < 3; ++i)
            if (k.written && same_regular_file(st[i], k.st)) {
                warn(*paths[i], (std::string(output_names[i]) + " and " + k.name + " are the same file").c_str());
                return false;
            }
    return true;
}

// One run at a time appends to a file: the FMS file is locked first, then the report
// file. Then the sizes they start from are noted, for a run that stops early to cut
// them back to.
bool lock_output(out_file& f, const std::string& path)
{
    if (out_lock(f))
        return true;
    if (errno == EWOULDBLOCK)
        warn(path, "in use by another run");
    else
        warn(path, (std::string("cannot lock: ") + std::strerror(errno)).c_str());
    return false;
}

// The parts of a week of a many-week run are the run's own: the run of many weeks
// holds the locks of the files themselves.
bool lock_and_measure()
{
    if (fms_part.empty())
        for (auto [f, path] : {std::pair{&pFms, &fms_path}, std::pair{&out, &rpt_path}})
            if (!lock_output(*f, *path))
                return false;
    for (auto [f, path] : {std::pair{&pFms, &fms_file()}, std::pair{&out, &rpt_file()}})
        if (!out_note_start(*f)) {
            warn(*path, std::strerror(errno));
            return false;
        }
    return true;
}

// Before anything is said of the three files: a standard output that the screen
// goes to, or a standard error, that is the same regular file as one of them, or the
// tape's own pipe or FIFO, takes nothing from this run, not even why the run fails:
// a line in the tape's pipe would also wait for ever for a reader once the pipe is
// full, as the run itself reads no more. files_distinct then refuses the run. A path
// that cannot be looked at here is no such file: it is not open on either stream, or
// openall tells why it cannot be opened.
void keep_streams_off_run_files()
{
    struct stat files[3];
    bool known[3] = {
        dat_path == "-" ? fstat(STDIN_FILENO, &files[0]) == 0 : stat(dat_path.c_str(), &files[0]) == 0,
        stat(fms_path.c_str(), &files[1]) == 0,
        stat(rpt_path.c_str(), &files[2]) == 0,
    };
    for (int fd : {STDOUT_FILENO, STDERR_FILENO}) {
        struct stat st;
        if ((fd == STDOUT_FILENO && quiet) || fstat(fd, &st) != 0)
            continue;
        for (int i = 0; i < 3; ++i)
            if (known[i] && (i == 0 ? tape_written(files[0], st) : same_regular_file(st, files[i]))) {
                if (fd == STDOUT_FILENO)
                    out_discard(screen);
                else
                    mute_errors();
                break;
            }
    }
}
