// Many weeks in one run: every tape converted, in the order given, into one FMS file
// and one report file, with the files and the screen that one run per week would
// give.
//
// Each week is converted by a worker process of its own, the one-week run as it
// stands, into parts of its own in a private folder: its FMS part, its report part,
// and its screen and standard error (one part for both where the run's two streams are
// one file, as on a console, so that their lines keep their turns). Up to `jobs`
// workers run at once; the run itself appends the weeks in their order, each whole,
// as soon as each is ready, while it holds the locks of both files from start to
// end. A week that fails stops the run: the weeks before it stay, nothing of it or of
// the weeks behind it is appended. An interrupt takes back the week being appended;
// the weeks appended before it stay, each whole. The parts are removed as each week
// is appended, and all of them at every stop.
#include "driver/weeks.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/block.h"
#include "base/signals.h"
#include "driver/driver.h"
#include "driver/run.h"
#include "output/output.h"

namespace {

struct week {
    std::string tape;
    pid_t pid = -1;
    bool ended = false; // the worker has ended; `status` is its wait status
    int status = 0;
};

std::vector<week> weeks;
std::string part_folder;
bool one_stream; // standard output and standard error are one open file
// The last byte shown on standard error came from a week's part and ended no line
// ("Could not open 1 files as listed above"): the run's own line starts a new one.
bool errors_mid_line;
size_t running;
size_t started;
size_t appended;

void tell_count(const char* interrupted, size_t i);

std::string part(size_t i, const char* kind)
{
    return part_folder + "/" + std::to_string(i + 1) + "." + kind;
}

void remove_parts(size_t i)
{
    for (const char* kind : {"fms", "rpt", "out", "err"})
        unlink(part(i, kind).c_str());
}

// The worker of week i: the one-week run into its parts. It takes no signal of the
// console, which the run decides for it, and it ends with the run, however that ends.
[[noreturn]] void be_worker(size_t i, pid_t run, const weeks_request& request, int fms_fd, int rpt_fd)
{
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != run)
        _exit(1);
    for (int sig : stop_signals_and_alarm)
        std::signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    int screen_fd = open(part(i, "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    int errors_fd = one_stream ? screen_fd : open(part(i, "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (screen_fd < 0 || errors_fd < 0 || dup2(screen_fd, STDOUT_FILENO) < 0 || dup2(errors_fd, STDERR_FILENO) < 0)
        _exit(1);
    _exit(convert_week_into_parts(weeks[i].tape, request, part(i, "fms"), part(i, "rpt"), part(i, "out"), fms_fd,
                                  rpt_fd));
}

bool start_worker(const weeks_request& request)
{
    size_t i = started;
    pid_t run = getpid();
    pid_t pid = fork();
    if (pid < 0)
        return false;
    if (pid == 0)
        be_worker(i, run, request, pFms.fd, out.fd);
    weeks[i].pid = pid;
    ++started;
    ++running;
    return true;
}

// Takes the end of a worker: waits for the next one to end, or (with WNOHANG) takes
// one that has ended already; false when none has, or a signal stopped the wait.
bool reap(int options)
{
    int status;
    pid_t pid = waitpid(-1, &status, options);
    if (pid <= 0)
        return false;
    for (week& w : weeks)
        if (w.pid == pid && !w.ended) {
            w.ended = true;
            w.status = status;
            --running;
        }
    return true;
}

// Starts workers while there is room for them, after taking the ends of those that
// have ended, so that no week waits for the appending of the ones before it. False
// when a worker cannot be started.
bool keep_workers_going(const weeks_request& request, size_t jobs)
{
    while (reap(WNOHANG)) {
    }
    while (running < jobs && started < weeks.size() && run_signal() == 0)
        if (!start_worker(request)) {
            warn(weeks[started].tape, std::strerror(errno));
            return false;
        }
    return true;
}

void end_workers()
{
    for (week& w : weeks)
        if (w.pid > 0 && !w.ended)
            kill(w.pid, SIGKILL);
    for (week& w : weeks)
        if (w.pid > 0 && !w.ended) {
            int status;
            while (waitpid(w.pid, &status, 0) < 0 && errno == EINTR) {
            }
            w.ended = true;
        }
    running = 0;
}

void remove_folder()
{
    for (size_t i = 0; i < weeks.size(); ++i)
        remove_parts(i);
    rmdir(part_folder.c_str());
}

// Copies the file at `path` to fd, a block at a time; false at a failed read or
// write (errno set) or when a signal stops the run (errno EINTR).
bool copy_part(const std::string& path, int fd, char* block)
{
    int from = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (from < 0)
        return errno == ENOENT;
    int err = 0;
    for (;;) {
        ssize_t n = read(from, block, io_block);
        if (n < 0 && errno == EINTR && run_signal() == 0)
            continue;
        if (n <= 0) {
            err = n == 0 ? 0 : errno;
            break;
        }
        err = run_signal() != 0 ? EINTR : out_write(fd, block, static_cast<size_t>(n));
        if (err != 0)
            break;
    }
    close(from);
    errno = err;
    return err == 0;
}

// The screen of a week as the worker wrote it; standard error's part beside it,
// written the way tell writes (a failure there is not told).
void show_week(size_t i, char* block, bool& screen_failed)
{
    auto show = [&](const std::string& path, out_file* to) {
        int from = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (from < 0)
            return;
        ssize_t n;
        while ((n = read(from, block, io_block)) > 0 || (n < 0 && errno == EINTR)) {
            if (n < 0)
                continue;
            if (to == nullptr || one_stream)
                errors_mid_line = block[n - 1] != '\n' && block[n - 1] != '\r';
            if (to != nullptr)
                out_put(*to, block, static_cast<size_t>(n));
            else
                out_write(STDERR_FILENO, block, static_cast<size_t>(n));
        }
        close(from);
        if (to != nullptr && !out_flush(*to))
            screen_failed = true;
    };
    if (!one_stream && !errors_are_muted())
        show(part(i, "err"), nullptr);
    if (!screen_failed)
        show(part(i, "out"), &screen);
}

struct file_sizes {
    off_t fms, rpt;
};

bool sizes_now(file_sizes& s)
{
    struct stat a, b;
    if (fstat(pFms.fd, &a) != 0 || fstat(out.fd, &b) != 0)
        return false;
    s = {regular_file(pFms.fd, &a) ? a.st_size : -1, regular_file(out.fd, &b) ? b.st_size : -1};
    return true;
}

// Cuts both files back to what they held before the week; a file that is no regular
// file keeps what it got.
void take_week_back(const file_sizes& before)
{
    if (before.fms >= 0 && ftruncate(pFms.fd, before.fms) != 0)
        warn(fms_path, (std::string("cannot take back the week's lines: ") + std::strerror(errno)).c_str());
    if (before.rpt >= 0 && ftruncate(out.fd, before.rpt) != 0)
        warn(rpt_path, (std::string("cannot take back the week's lines: ") + std::strerror(errno)).c_str());
}

// Appends week i to both files, whole, and brings them onto the disk; false with the
// week taken back when that fails or a signal stops the run.
bool append_week(size_t i, char* block)
{
    file_sizes before{};
    if (!sizes_now(before)) {
        warn(fms_path, std::strerror(errno));
        return false;
    }
    bool ok = copy_part(part(i, "fms"), pFms.fd, block);
    const std::string* failed = &fms_path;
    if (ok) {
        ok = copy_part(part(i, "rpt"), out.fd, block);
        failed = &rpt_path;
    }
    if (ok) {
        ok = out_sync(pFms);
        failed = &fms_path;
        if (ok) {
            ok = out_sync(out);
            failed = &rpt_path;
        }
        if (!ok)
            errno = failed == &fms_path ? pFms.err : out.err;
    }
    if (ok)
        return true;
    int err = errno;
    take_week_back(before);
    if (run_signal() == 0)
        warn(*failed, std::strerror(err));
    return false;
}

// Why a worker that did not end with a status of its own ended.
std::string ended_by(int status)
{
    if (WIFSIGNALED(status))
        return std::string("the conversion was ended by signal ") + std::to_string(WTERMSIG(status)) + " (" +
               strsignal(WTERMSIG(status)) + ")";
    return "the conversion failed";
}

// The run stops at week i: every worker ends, every part goes.
int stop_at(size_t i)
{
    end_workers();
    remove_folder();
    out_flush(screen);
    tell_count(run_signal() != 0 ? "interrupted; " : "", i);
    return 1;
}


// The count line of a run that stops, on standard error unless it is one of the
// run's files.
void tell_count(const char* interrupted, size_t i)
{
    if (!errors_are_muted())
        std::fprintf(stderr, "%stape2fms: %s%zu of %zu weeks appended; stopped at %s\n", errors_mid_line ? "\n" : "",
                     interrupted, appended, weeks.size(), weeks[i].tape.c_str());
}

// The two files, open, distinct, locked. A standard output that is one of them gets
// no screen, and a standard error no message, as in a run of one week; the run is
// then refused, as one week's would be.
bool open_outputs()
{
    struct stat fms_before, rpt_before, screen_st, errors_st;
    bool fms_known = stat(fms_path.c_str(), &fms_before) == 0, rpt_known = stat(rpt_path.c_str(), &rpt_before) == 0;
    bool screen_known = fstat(STDOUT_FILENO, &screen_st) == 0, errors_known = fstat(STDERR_FILENO, &errors_st) == 0;
    for (auto [known, st] : {std::pair{fms_known, &fms_before}, std::pair{rpt_known, &rpt_before}}) {
        if (known && screen_known && !quiet && same_regular_file(*st, screen_st))
            out_discard(screen);
        if (known && errors_known && same_regular_file(*st, errors_st))
            mute_errors();
    }
    for (auto [f, path] : {std::pair{&pFms, &fms_path}, std::pair{&out, &rpt_path}})
        if (!out_open(*f, path->c_str())) {
            warn(*path, std::strerror(errno));
            return false;
        }
    struct stat fms_st, rpt_st;
    if (fstat(pFms.fd, &fms_st) != 0 || fstat(out.fd, &rpt_st) != 0) {
        warn(fms_path, std::strerror(errno));
        return false;
    }
    if (same_regular_file(fms_st, rpt_st)) {
        warn(rpt_path, "FMS file and report file are the same file");
        return false;
    }
    for (auto [st, path, name] : {std::tuple{&fms_st, &fms_path, "FMS file"}, std::tuple{&rpt_st, &rpt_path, "report file"}}) {
        for (auto [known, stream, stream_name] : {std::tuple{screen_known && !quiet, &screen_st, "standard output"},
                                                  std::tuple{errors_known, &errors_st, "standard error"}})
            if (known && same_regular_file(*st, *stream)) {
                warn(*path, (std::string(name) + " and " + stream_name + " are the same file").c_str());
                return false;
            }
    }
    one_stream = screen_known && errors_known && screen_st.st_dev == errors_st.st_dev &&
                 screen_st.st_ino == errors_st.st_ino && !quiet;
    for (auto [f, path] : {std::pair{&pFms, &fms_path}, std::pair{&out, &rpt_path}})
        if (!lock_output(*f, *path))
            return false;
    return true;
}

// The folder of the parts: a new one, the run's own, in the folder asked for.
bool make_part_folder(const weeks_request& request)
{
    std::string where = request.temp_dir;
    if (where.empty()) {
        size_t slash = fms_path.rfind('/');
        where = slash == std::string::npos ? "." : slash == 0 ? "/" : fms_path.substr(0, slash);
    }
    std::string name = where + "/.tape2fms-XXXXXX";
    std::vector<char> buf(name.begin(), name.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()) == nullptr) {
        warn(where, std::strerror(errno));
        return false;
    }
    part_folder = buf.data();
    return true;
}

} // namespace

size_t processors_available()
{
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return static_cast<size_t>(CPU_COUNT(&set));
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<size_t>(n) : 1;
}

namespace {

// Waits for week i's worker to end, starting others as workers end; false, with the
// run stopped, when a worker cannot be started or a signal stops the run.
bool wait_for_week(size_t i, const weeks_request& request, size_t jobs)
{
    if (!keep_workers_going(request, jobs)) {
        stop_at(started);
        return false;
    }
    while (!weeks[i].ended && run_signal() == 0) {
        reap(0);
        if (!keep_workers_going(request, jobs)) {
            stop_at(started);
            return false;
        }
    }
    if (run_signal() != 0) {
        stop_at(i);
        return false;
    }
    return true;
}

// A week whose worker did not end with 0 stops the run at it: its own messages say
// why, as its run would have; a worker ended otherwise gets a line of its own.
void stop_at_failed_week(size_t i, char* block)
{
    const week& w = weeks[i];
    bool lost = false;
    show_week(i, block, lost);
    if (!WIFEXITED(w.status) || WEXITSTATUS(w.status) != 1) {
        if (errors_mid_line && !errors_are_muted())
            std::fputc('\n', stderr);
        errors_mid_line = false;
        warn(w.tape, ended_by(w.status).c_str());
    }
    stop_at(i);
}

// Closes both files; a run that appended no week leaves no file it made.
void close_outputs()
{
    if (appended == 0) {
        out_remove_created(pFms, fms_path.c_str());
        out_remove_created(out, rpt_path.c_str());
    }
    out_close(pFms);
    out_close(out);
}

// Each week in its turn: waited for, appended, shown; 1 at the first that stops the
// run.
int append_weeks(const weeks_request& request, char* block)
{
    size_t jobs = request.jobs > 0 ? request.jobs : processors_available();
    bool screen_failed = false;
    for (size_t i = 0; i < weeks.size(); ++i) {
        if (!wait_for_week(i, request, jobs))
            return 1;
        const week& w = weeks[i];
        if (!WIFEXITED(w.status) || WEXITSTATUS(w.status) != 0) {
            stop_at_failed_week(i, block);
            return 1;
        }
        if (!append_week(i, block)) {
            stop_at(i);
            return 1;
        }
        ++appended;
        show_week(i, block, screen_failed);
        remove_parts(i);
    }
    remove_folder();
    return 0;
}

} // namespace

int run_weeks(const weeks_request& request)
{
    weeks.assign(request.tapes.size(), week{});
    for (size_t i = 0; i < weeks.size(); ++i)
        weeks[i].tape = request.tapes[i];
    running = started = appended = 0;
    errors_mid_line = false;
    part_folder.clear();
    fms_path = request.fms;
    rpt_path = request.rpt;
    if (quiet)
        out_discard(screen);
    if (!open_outputs() || !make_part_folder(request)) {
        close_outputs();
        tell_count("", 0);
        weeks.clear();
        return 1;
    }
    arm_stop_signals();
    page_memory block = page_aligned(io_block);
    if (!block)
        throw std::bad_alloc();
    int status = append_weeks(request, block.get());
    close_outputs();
    weeks.clear();
    // A screen that failed is told, with exit status 3, once the run ends.
    return status;
}
