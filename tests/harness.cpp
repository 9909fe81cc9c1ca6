/*
 * Runs the program under test as a child process in a folder of its own and gathers what it
 * leaves: exit status, both streams and the files it was given. start lays out the folder, the
 * argument and environment lists and the pipes, then forks; start_child sets up descriptors and
 * limits on the child's side and becomes the program. finish waits for the child, reads everything
 * back and deletes the folder, so it is called once for a started run. Descriptors that must
 * outlive start travel in the started value. The remaining functions build tapes and expected
 * texts, or wait for a file or pipe to fill.
 */
#include "harness.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <csignal>

#include <algorithm>
#include <chrono>
#include <thread>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace harness {

std::string tape(const std::vector<std::string>& records)
{
    std::string t;
    for (const auto& r : records)
        t += rec(r);
    return t;
}

// Both weekly and weekly_lines put this record first, so a tape and its line form made from the
// same records stay comparable.
static const char header_record[] = "HHHHHT0001 WEEKLY TEST TAPE";

std::string weekly(const std::vector<std::string>& records)
{
    std::vector<std::string> all{header_record};
    all.insert(all.end(), records.begin(), records.end());
    return tape(all);
}

// Blanks at the end of a record are dropped, and an all-blank record becomes an empty line. The
// line end also follows the last record: "PATN  " with "\n" gives "PATN\n".
std::string lines(const std::vector<std::string>& records, const std::string& line_end)
{
    std::string t;
    for (const auto& r : records) {
        size_t end = r.find_last_not_of(' ');
        t += r.substr(0, end == std::string::npos ? 0 : end + 1) + line_end;
    }
    return t;
}

std::string weekly_lines(const std::vector<std::string>& records, const std::string& line_end)
{
    std::vector<std::string> all{header_record};
    all.insert(all.end(), records.begin(), records.end());
    return lines(all, line_end);
}

// wku(4929997, '5') gives "WKU  049299975". The number is not padded, so one with fewer digits
// moves the check character to the left.
std::string wku(int number, char check)
{
    return "WKU  0" + std::to_string(number) + check;
}

// Patent i gets the number first + step * i: count 3, first 4000000 and step 2 give 4000000,
// 4000002 and 4000004. A step of 0 repeats one number and a negative step counts down. The records
// in more follow the WKU record of every patent.
std::vector<std::string> numbered_patents(int count, int first, int step, char check,
                                          const std::vector<std::string>& more)
{
    std::vector<std::string> records;
    for (int i = 0; i < count; ++i) {
        records.push_back("PATN");
        records.push_back(wku(first + step * i, check));
        records.insert(records.end(), more.begin(), more.end());
    }
    return records;
}

static std::vector<std::string> many_patent_records(int count)
{
    std::vector<std::string> records;
    for (int i = 0; i < count; ++i) {
        // Starting at 100000 keeps the number at six digits for up to 900,000 patents, so the WKU
        // records keep one length: patent 0 gets "WKU  041000005".
        std::string number = std::to_string(100000 + i);
        records.insert(records.end(),
                       {"PATN", "WKU  04" + number + "5", "TTL  Reel number " + number, "ISD  19950103",
                        "INVT", "NAM  Doe; Jane", "CLAS", "OCL  242532", "ABST",
                        "PAL  A reel that holds a length of tape wound on a hub between two flanges.",
                        "DETD", "PAR  The hub turns on a shaft.", "     The flanges hold the tape."});
    }
    return records;
}

std::string many_patents(int count)
{
    return weekly(many_patent_records(count));
}

std::string many_patent_lines(int count)
{
    return weekly_lines(many_patent_records(count));
}

// Status and standard error are left out, so a test that cares about them has to check them
// itself.
void expect_same_output(const result& got, const result& want)
{
    EXPECT_EQ(got.fms, want.fms);
    EXPECT_EQ(got.rpt, want.rpt);
    EXPECT_EQ(got.out, want.out);
}

// Polls about once a millisecond and gives up after 10,000 tries, at least ten seconds. A file
// that does not exist yet counts as not grown, and a file of exactly size bytes is not enough.
bool grows_beyond(const std::string& path, size_t size)
{
    for (int i = 0; i < 10'000; ++i) {
        struct stat st;
        if (stat(path.c_str(), &st) == 0 && static_cast<size_t>(st.st_size) > size)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

void expect_refused(const result& r, const std::string& err, const std::string& fms, const std::string& rpt)
{
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, err);
    EXPECT_EQ(r.fms, fms);
    EXPECT_EQ(r.rpt, rpt);
}

// Meant for texts too long to print whole: a failure tells the sizes and the offset of the first
// difference. "abc" against "abd" reports byte 2; when one text begins the other, the offset is
// the length of the shorter.
testing::AssertionResult same_text(const std::string& got, const std::string& want)
{
    if (got == want)
        return testing::AssertionSuccess();
    auto at = std::mismatch(got.begin(), got.end(), want.begin(), want.end()).first - got.begin();
    return testing::AssertionFailure() << "sizes " << got.size() << " and " << want.size()
                                       << ", first difference at byte " << at;
}

// Builds the screen text and the report text of one run from the same lines. The counts are taken
// as given and not worked out from run, so they must agree with the lines and rows passed in.
audit_output audit_output_of(const std::string& run, int patents, int groups,
                             const std::string& rows, const std::string& tape_path)
{
    static const std::string heading = " Type    First     Last    Count  Missing    Total\n";
    std::string report_run;
    // Cuts run into pieces that end in a newline or a carriage return and keeps those not ending
    // in a carriage return: "a\rb\n" leaves "b\n" for the report. A last piece without either
    // ending is kept.
    for (std::size_t at = 0; at < run.size();) {
        std::size_t end = run.find_first_of("\n\r", at);
        end = end == std::string::npos ? run.size() : end + 1;
        if (run[end - 1] != '\r')
            report_run.append(run, at, end - at);
        at = end;
    }
    const std::string total =
        "TOTAL " + std::to_string(patents) + " patents in file " + tape_path + ".\n";
    // The two texts differ after the total as well: the screen tells the number of files written,
    // while the report has blank lines there and one more before the heading.
    return {run + total + "\n The total number of PATENT files written is : " +
                std::to_string(groups) + "\n\nSUMMARY\n" + heading + rows,
            report_run + total + "\n" + "\n\nSUMMARY\n\n" + heading + rows};
}

std::string fresh_dir()
{
    // The process id keeps test programs running side by side apart, and the atomic counter does
    // so for runs within one program. Anything left under the same name by an earlier process is
    // removed first.
    static std::atomic<int> serial{0};
    auto dir = std::filesystem::temp_directory_path() /
               ("tape2fms-test-" + std::to_string(getpid()) + "-" + std::to_string(serial++));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir.string();
}

// What the pipe or FIFO whose reading end is fd holds, up to its end or, for a FIFO
// opened not to block, up to what its writer has written.
static std::string drain(int fd)
{
    std::string bytes;
    char buf[65536];
    ssize_t n;
    // A read of 0 is the end. An interrupted read is tried again; any other error ends the loop
    // with the bytes gathered so far, such as EAGAIN from an empty descriptor that does not block,
    // or EIO from a terminal whose other side is closed.
    while ((n = read(fd, buf, sizeof buf)) != 0)
        if (n > 0)
            bytes.append(buf, static_cast<size_t>(n));
        else if (errno != EINTR)
            break;
    return bytes;
}

// Waits until the pipe holds as many bytes as its capacity, for about ten seconds at least. If the
// capacity cannot be asked for, as on a descriptor that is not a pipe, the answer is false after
// the same wait.
bool fills(int fd)
{
    int capacity = fcntl(fd, F_GETPIPE_SZ);
    for (int i = 0; i < 10'000; ++i) {
        int held = 0;
        if (capacity > 0 && ioctl(fd, FIONREAD, &held) == 0 && held >= capacity)
            return true;
        usleep(1000);
    }
    return false;
}

// A file that cannot be opened reads as "", so the result does not tell a missing file from an
// empty one.
std::string read_file(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

void write_file(const std::string& path, const std::string& bytes)
{
    std::ofstream f(path, std::ios::binary);
    f << bytes;
}

// The child's side of run: the working folder, the three standard descriptors as
// the invocation asks, then the program. Only async-signal-safe calls.
[[noreturn]] static void start_child(const std::string& dir, const invocation& inv,
                                     const std::vector<char*>& argv, const std::vector<char*>& envp,
                                     int pipe_write, int stdin_read)
{
    // The program starts as from an interactive shell: every signal has its default
    // action and none is blocked, whatever the test program itself was started with
    // (a background job of a script has SIGINT ignored, nohup SIGHUP), so that a
    // signal the test sends ends the program unless it says otherwise, and SIGPIPE
    // does too. Then the signals the invocation asks for are ignored.
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    // The actions of SIGKILL and SIGSTOP cannot be changed, so they are passed over. Ignored and
    // blocked signals survive execve, which is why both are reset here and why the ignoring below
    // reaches the program.
    for (int sig = 1; sig < NSIG; ++sig)
        if (sig != SIGKILL && sig != SIGSTOP)
            sigaction(sig, &default_action, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int sig : inv.ignored_signals)
        signal(sig, SIG_IGN);
    // Names opened from here on are relative to the run's folder. A failed setup step ends the
    // child with 126 and a failed execve with 127, and finish returns these as the status. _exit
    // leaves the buffers and exit handlers copied from the test program alone.
    if (chdir(dir.c_str()) != 0)
        _exit(126);
    auto put = [](const char* path, int flags, int fd) {
        int f = open(path, flags, 0666);
        if (f < 0 || dup2(f, fd) < 0)
            _exit(126);
        close(f);
    };
    // The pipe ends are close-on-exec, but the copy dup2 makes is not, so descriptor 0 stays open
    // in the program.
    if (stdin_read >= 0) {
        if (dup2(stdin_read, 0) < 0)
            _exit(126);
        close(stdin_read);
    } else {
        put(inv.stdin_file.empty() ? "stdin" : inv.stdin_file.c_str(), O_RDONLY, 0);
    }
    // Kept streams are opened without O_TRUNC or O_APPEND: earlier bytes stay, and the first write
    // lands on byte 0, over what is there.
    const int stream_flags = inv.streams_kept ? O_RDWR | O_CREAT : O_WRONLY | O_CREAT | O_TRUNC;
    put("stderr", stream_flags, 2);
    switch (inv.screen) {
    case screen_to::file: put("stdout", stream_flags, 1); break;
    case screen_to::device_full: put("/dev/full", O_WRONLY, 1); break;
    // The three pipe cases look alike from here; they differ in what start and finish do with the
    // reading end.
    case screen_to::broken_pipe:
    case screen_to::slow_pipe:
    case screen_to::unread_pipe:
        if (dup2(pipe_write, 1) < 0)
            _exit(126);
        close(pipe_write);
        break;
    case screen_to::closed: close(1); break;
    }
    // Done after the screen is in place, because it copies descriptor 1. Both streams then share
    // one file offset, so their texts follow each other in the order written; opening the file
    // twice would let them overwrite one another.
    if (inv.errors_on_screen && dup2(1, 2) < 0)
        _exit(126);
    if (inv.data_limit > 0) {
        // Soft and hard limit are the same, so an unprivileged program cannot raise it again.
        // Limits carry over execve.
        rlimit limit{static_cast<rlim_t>(inv.data_limit), static_cast<rlim_t>(inv.data_limit)};
        if (setrlimit(RLIMIT_DATA, &limit) != 0)
            _exit(126);
    }
    if (inv.address_limit > 0) {
        rlimit limit{static_cast<rlim_t>(inv.address_limit), static_cast<rlim_t>(inv.address_limit)};
        if (setrlimit(RLIMIT_AS, &limit) != 0)
            _exit(126);
    }
    if (inv.file_limit > 0) {
        // SIGXFSZ keeps its default action, which ends a program that does not say
        // otherwise, as under the shell's ulimit -f.
        rlimit limit{static_cast<rlim_t>(inv.file_limit), static_cast<rlim_t>(inv.file_limit)};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
            _exit(126);
    }
    if (inv.close_stdin)
        close(0);
    if (inv.close_stderr)
        close(2);
    execve(TAPE2FMS_EXE, argv.data(), envp.data());
    _exit(127);
}

// Returns while the child may still be running, so the caller owes it a call of finish. What needs
// memory or may throw is done before the fork: the child is left with async-signal-safe calls, and
// an exception leaves no child behind.
started start(const invocation& inv)
{
    started s;
    s.inv = inv;
    std::string dir = fresh_dir();
    s.dir = dir;
    for (const auto& [name, bytes] : inv.files) {
        auto path = std::filesystem::path(dir) / name;
        std::filesystem::create_directories(path.parent_path());
        write_file(path.string(), bytes);
    }
    // Written even when a pipe feeds the program; the child opens it when there is no pipe and no
    // stdin_file is named.
    write_file(dir + "/stdin", inv.stdin_text);

    std::vector<std::string> words{TAPE2FMS_EXE};
    // The list is complete before pointers into it are taken, as growing it could move the
    // strings. The first word is the program's path, which the program sees as argv[0].
    words.insert(words.end(), inv.args.begin(), inv.args.end());
    std::vector<char*> argv;
    for (auto& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_words = inv.env;
    if (inv.fault_shim) {
        env_words.push_back(std::string("LD_PRELOAD=") + TAPE2FMS_FAULT_SHIM);
        // A sanitized program wants its runtime first; the shim only passes calls on.
        const char* asan = std::getenv("ASAN_OPTIONS");
        // This entry replaces the inherited one, so the options already set are carried over in
        // front of the added one.
        env_words.push_back(std::string("ASAN_OPTIONS=") + (asan ? asan : "") +
                            ":verify_asan_link_order=0");
    }
    // The words given replace those of the same name.
    auto named = [](const std::string& word, const char* entry) {
        // The comparison takes in the '=', so "PATH=x" replaces "PATH=/bin" but not "PATHS=y".
        // Each word must therefore have an '='; without one, eq + 1 wraps to 0, nothing is
        // compared and every entry matches.
        size_t eq = word.find('=');
        return std::strncmp(entry, word.c_str(), eq + 1) == 0;
    };
    std::vector<char*> envp;
    for (char** e = environ; *e != nullptr; ++e)
        if (std::none_of(env_words.begin(), env_words.end(), [&](const std::string& w) { return named(w, *e); }))
            envp.push_back(*e);
    for (auto& w : env_words)
        envp.push_back(w.data());
    envp.push_back(nullptr);

    for (const auto& name : inv.fifos) {
        std::string path = dir + "/" + name;
        std::filesystem::remove(path);
        // Opening the reading end without blocking succeeds before there is a writer, and the
        // program's open for writing then finds a reader and does not wait. A file given under the
        // same name has been replaced.
        int fd = mkfifo(path.c_str(), 0666) == 0 ? open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
        if (fd < 0)
            throw std::runtime_error("cannot make the FIFO " + name);
        s.fifo_fds.push_back(fd);
    }
    for (const auto& name : inv.terminals) {
        std::string path = dir + "/" + name;
        std::filesystem::remove(path);
        int fd = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        // The test keeps the controlling side, and the name in the folder is a link to the side
        // the program opens. O_NONBLOCK lets drain stop when nothing is left to read.
        const char* other = fd >= 0 && grantpt(fd) == 0 && unlockpt(fd) == 0 ? ptsname(fd) : nullptr;
        if (other == nullptr || symlink(other, path.c_str()) != 0 || fcntl(fd, F_SETFL, O_NONBLOCK) != 0)
            throw std::runtime_error("cannot make the terminal " + name);
        s.terminal_fds.push_back(fd);
    }
    for (const auto& name : inv.locked) {
        // The lock lasts as long as this open file does. The child's copy goes at execve, so the
        // program meets a lock held by the test until finish closes the descriptor.
        int fd = open((dir + "/" + name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0 || flock(fd, LOCK_EX) != 0)
            throw std::runtime_error("cannot lock " + name);
        s.lock_fds.push_back(fd);
    }

    // A pipe whose reading end is closed before the program starts: its first
    // write to standard output fails with EPIPE, every time.
    int fds[2] = {-1, -1};
    if (inv.screen == screen_to::broken_pipe || inv.screen == screen_to::slow_pipe ||
        inv.screen == screen_to::unread_pipe) {
        if (pipe2(fds, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        if (inv.screen == screen_to::broken_pipe) {
            close(fds[0]);
        } else if (inv.screen == screen_to::unread_pipe) {
            s.screen = fds[0];
        } else {
            // The flag belongs to the open pipe, not to one descriptor, so the child's copy has it
            // too: a write to the full pipe fails with EAGAIN instead of waiting. The unread pipe
            // above keeps blocking writes.
            fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) | O_NONBLOCK);
            s.screen = fds[0];
        }
    }
    int in[2] = {-1, -1};
    if ((inv.stdin_pipe || inv.stdin_feed) && pipe2(in, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    if (inv.stdin_nonblocking)
        fcntl(in[0], F_SETFL, fcntl(in[0], F_GETFL) | O_NONBLOCK);
    pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        if (in[1] >= 0)
            close(in[1]);
        start_child(dir, inv, argv, envp, fds[1], in[0]);
    }
    s.pid = pid;
    // While the test held this end, drain would never see the end of the pipe, even after the
    // program had ended.
    if (fds[1] >= 0)
        close(fds[1]);
    // A program that stops reading early must not take the test down with it.
    if (in[1] >= 0)
        signal(SIGPIPE, SIG_IGN);
    // The caller writes to this pipe itself; the program meets the end of its input when the
    // caller or finish closes it.
    if (inv.stdin_feed) {
        close(in[0]);
        s.feed = in[1];
    }
    if (inv.stdin_pipe) {
        close(in[0]);
        // Pieces of 7 bytes, each given time to arrive on its own, then the rest.
        const std::string& text = inv.stdin_text;
        for (size_t at = 0; at < text.size();) {
            // A text of 20 bytes goes out as 7, 7 and 6. In a longer one the last small piece
            // starts at byte 98 and ends at 105, and the rest follows in one write. That write can
            // block until the program has read enough, so start may return late.
            size_t n = at < 100 ? std::min<size_t>(7, text.size() - at) : text.size() - at;
            ssize_t w = write(in[1], text.data() + at, n);
            if (w <= 0)
                break;
            at += static_cast<size_t>(w);
            if (at < 100)
                usleep(2000);
        }
        // Left open, the pipe never shows the program an end of input; finish closes it after the
        // program has ended.
        if (inv.stdin_open)
            s.open_feed = in[1];
        else
            close(in[1]);
    }
    return s;
}

// The order matters: input is closed so that the program can end, files are read after it has
// ended, and the folder goes last.
result finish(started& s)
{
    const invocation& inv = s.inv;
    const std::string& dir = s.dir;
    if (s.feed >= 0)
        close(s.feed);
    s.feed = -1;
    result r;
    if (s.screen >= 0 && inv.screen == screen_to::slow_pipe) {
        // Time for the program to fill the pipe and meet it full.
        usleep(300'000);
        // Drained before the wait below, since the program may be unable to end until someone
        // empties the pipe. drain returns when the program's end is closed.
        r.out = drain(s.screen);
        close(s.screen);
    }
    int raw = 0;
    if (s.open_feed >= 0 || !s.fifo_fds.empty() || !s.terminal_fds.empty() || inv.screen == screen_to::unread_pipe) {
        // A guard against a test that would hang, not a measure of time.
        int waited = 0;
        // 6000 rounds of 10 ms allow about a minute. The kill is sent once, and the loop goes on
        // until the child is collected, giving status 137.
        while (waitpid(s.pid, &raw, WNOHANG) == 0) {
            if (++waited == 6000)
                kill(s.pid, SIGKILL);
            usleep(10000);
        }
        if (s.open_feed >= 0)
            close(s.open_feed);
    } else {
        while (waitpid(s.pid, &raw, 0) < 0 && errno == EINTR) {
        }
    }
    // Released after the program has ended, so that it met the locks during its whole run.
    for (int fd : s.lock_fds)
        close(fd);
    // A signal is told as a shell does, 128 plus its number: SIGKILL, 9, gives 137.
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    // A FIFO or a terminal is read back from the end the test holds: opened again, a
    // FIFO would wait for a writer.
    auto read_back = [&](const std::string& name) {
        // Names and descriptors pair up by index, because start adds one descriptor per name in
        // order and throws if it cannot.
        for (size_t i = 0; i < inv.fifos.size(); ++i)
            if (inv.fifos[i] == name)
                return drain(s.fifo_fds[i]);
        for (size_t i = 0; i < inv.terminals.size(); ++i)
            if (inv.terminals[i] == name)
                return drain(s.terminal_fds[i]);
        return read_file(dir + "/" + name);
    };
    if (inv.screen == screen_to::unread_pipe) {
        // The program has ended by now, so this is what fitted in the pipe while nobody read it.
        r.out = drain(s.screen);
        close(s.screen);
    } else if (inv.screen != screen_to::slow_pipe) {
        // With a full device, a broken pipe or a closed screen, start_child makes no such file, so
        // out is empty unless the test put one there.
        r.out = read_back("stdout");
    }
    r.err = read_back("stderr");
    r.fms = read_back(inv.fms_name);
    r.rpt = read_back(inv.rpt_name);
    r.tape = read_back(inv.tape_name);
    for (int fd : s.fifo_fds)
        close(fd);
    for (int fd : s.terminal_fds)
        close(fd);
    std::filesystem::remove_all(dir);
    return r;
}

result run(const invocation& inv)
{
    started s = start(inv);
    return finish(s);
}

// An empty text for the FMS or report file means that the file does not exist beforehand. A test
// that needs an empty one adds it to files itself.
invocation on_files(const std::string& tape_bytes, const std::string& fms_text,
                    const std::string& rpt_text)
{
    invocation inv;
    inv.args = {"t.tape", "t.fms", "t.rpt"};
    inv.files = {{"t.tape", tape_bytes}};
    if (!fms_text.empty())
        inv.files.push_back({"t.fms", fms_text});
    if (!rpt_text.empty())
        inv.files.push_back({"t.rpt", rpt_text});
    return inv;
}

result run_tape(const std::string& tape_bytes, const std::string& fms_text,
                const std::string& rpt_text)
{
    return run(on_files(tape_bytes, fms_text, rpt_text));
}

} // namespace harness
