// The run driver: the state of a run and its messages, and the whole run from the
// command line (tape2fms_main). The rest of the driver is listed in run.h.
#include "driver/driver.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "audit/audit.h"
#include "driver/run.h"
#include "driver/weeks.h"
#include "output/output.h"
#include "sections/sections.h"
#include "tape/tape.h"

std::string fms_path;
std::string rpt_path;
std::string fms_part;
std::string rpt_part;
int fms_fd_real = -1;
int rpt_fd_real = -1;
int rtncode;
layout_request layout_option;
bool quiet;
bool told_tape;
// Standard error is the same regular file as the tape or one of the outputs: every
// line written there would land in that file, at standard error's own offset, after
// its end or over its first bytes. Such a run is refused without a word; its exit
// status tells.
static bool errors_muted;

void tell(const char* format, ...)
{
    if (errors_muted)
        return;
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    told_tape = false;
}

void mute_errors()
{
    errors_muted = true;
}

bool errors_are_muted()
{
    return errors_muted;
}

const std::string& fms_file()
{
    return fms_part.empty() ? fms_path : fms_part;
}
const std::string& rpt_file()
{
    return rpt_part.empty() ? rpt_path : rpt_part;
}

void start_run()
{
    fms_path.clear();
    rpt_path.clear();
    fms_part.clear();
    rpt_part.clear();
    fms_fd_real = rpt_fd_real = -1;
    rtncode = 0;
    told_tape = false;
    layout_option = layout_request::automatic;
    quiet = false;
    errors_muted = false;
    stop_start();
    pIn = nullptr;
    out_reset(pFms);
    out_reset(out);
    out_attach(screen, STDOUT_FILENO);
    tape_start();
    sections_start();
    audit_start();
}

void quiet_screen()
{
    if (quiet) {
        out_discard(screen);
        tell_short_record = false;
    }
}

void warn(const std::string& what, const char* reason)
{
    out_flush(screen);
    tell("tape2fms: %s: %s\n", what.c_str(), reason);
    told_tape = what == dat_path;
}

void write_banner()
{
    out_puts(pFms, "                    WEEKLY PATENT ISSUES FILE \n");
}

// A descriptor 0, 1 or 2 that is closed would be taken by the next file opened: the
// FMS file could become standard error. Each is opened on /dev/null instead.
static void open_standard_descriptors()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        int null_fd = open("/dev/null", O_RDWR);
        if (null_fd >= 0 && null_fd != fd) {
            dup2(null_fd, fd);
            close(null_fd);
        }
    }
}

// Memory kept in reserve and let go when memory runs out: the bad_alloc then has the
// room to be thrown, and the run the room to be taken back, however little memory
// the system left. 256 KiB is many times what the exception and the messages of the
// take-back need; the memory test tries every address-space limit from 2 MiB to 20
// MiB in steps of 64 KiB and meets no abort.
static void* memory_reserve;
static constexpr size_t memory_reserve_size = 256 * 1024;

static void on_out_of_memory()
{
    std::free(memory_reserve);
    memory_reserve = nullptr;
    throw std::bad_alloc();
}

// What the process needs before a run: the standard descriptors, the memory reserve,
// and the signals that must not end it. False, told, when the reserve cannot be had.
static bool prepare_process()
{
    open_standard_descriptors();
    memory_reserve = std::malloc(memory_reserve_size);
    if (memory_reserve == nullptr) {
        std::fputs("tape2fms: out of memory\n", stderr);
        return false;
    }
    std::set_new_handler(on_out_of_memory);
    // A screen pipe that closes early must not end the run: the write fails with
    // EPIPE instead, and the files are still completed. A file that grows beyond the
    // limit the shell set (ulimit -f) must not end it either: the write fails with
    // EFBIG, and the run is taken back.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    return true;
}

static void release_process()
{
    std::set_new_handler(nullptr);
    std::free(memory_reserve);
    memory_reserve = nullptr;
}

// The run of one week with its three paths given on the command line.
static int run_given_paths(const std::vector<std::string>& paths)
{
    quiet_screen();
    dat_path = paths[0];
    fms_path = paths[1];
    rpt_path = paths[2];
    keep_streams_off_run_files();
    return run_files();
}

// The run of one week with its paths asked for on the console. The usage line and
// the prompts, on a stream that is a regular file, wait until the paths are known,
// also when standard input ends first: that file may be one of the paths given. The
// prompts wait in memory, in `prompts` (up to 1 MiB of them: see show_prompt).
static int run_asked_paths(const char* name, std::string& prompts)
{
    out_flush(screen);
    bool usage_waits = regular_file(STDERR_FILENO);
    bool prompts_wait = regular_file(STDOUT_FILENO);
    if (prompts_wait)
        out_to_memory(screen, &prompts);
    if (!usage_waits)
        tell("%s input fms rpt\n", name);
    int accepted = getpath();
    if (prompts_wait) {
        out_flush(screen);
        out_attach(screen, STDOUT_FILENO);
    }
    // In the order they would have come: the usage line before the prompts, and both
    // before the start line, also when they are one file (>log 2>&1).
    keep_streams_off_run_files();
    if (usage_waits)
        tell("%s input fms rpt\n", name);
    out_put(screen, prompts);
    out_flush(screen);
    if (accepted == 0) {
        tell("\ntape2fms: standard input ended before the three paths were accepted\n");
        return 1;
    }
    return run_files();
}

// The run the command line asks for; returns its exit status.
static int run_command_line(int argc, char** argv, std::string& prompts)
{
    start_run();
    command_line line;
    if (int status = take_options(argc, argv, line); status >= 0)
        return status; // --help or --version, or a wrong command line
    if (line.many) {
        int status = run_weeks(line.weeks);
        week_appended = status == 0;
        return status;
    }
    if (quiet && line.paths.size() != 3) {
        std::fputs("tape2fms: --quiet needs the three paths TAPE FMS RPT\n"
                   "Try 'tape2fms --help' for more information.\n",
                   stderr);
        return 2;
    }
    if (line.paths.size() == 3)
        return run_given_paths(line.paths);
    return run_asked_paths(argc > 0 && argv[0] ? argv[0] : "tape2fms", prompts);
}

int tape2fms_main(int argc, char** argv)
{
    if (!prepare_process())
        return 1;
    int status;
    // The prompts of interactive entry while they wait (run_asked_paths); held here,
    // so that the screen never points into memory that is gone, however the run ends.
    std::string prompts;
    try {
        status = run_command_line(argc, argv, prompts);
    } catch (const std::bad_alloc&) {
        status = stop_out_of_memory();
    }
    // An interrupted run has told why it ended; the screen it may have cut off short
    // is no failure of its own. Exit 1 says nothing was appended: a run that appended
    // its week and then lost its screen exits 3, so that a wrapper that runs a failed
    // week again does not append it twice.
    if (!out_flush(screen) && run_signal() == 0) {
        tell("tape2fms: standard output: %s\n", std::strerror(screen.err));
        status = status == 0 && week_appended ? 3 : (status == 0 ? 1 : status);
    }
    release_process();
    return status;
}
