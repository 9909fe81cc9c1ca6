// The run driver: paths, opening, the group dispatch loop, closing, the run report.
#include "driver/driver.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>
#include <vector>

#include "audit/audit.h"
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
// The signal that interrupted the run; set by the handler, which does nothing else
// but tell the output layer, so that a write it breaks off is not resumed.
static volatile std::sig_atomic_t stop_signal;
// Set once the tape header record has been found: from then on the run appends, and
// a run that stops takes back what it appended.
static bool appending;
// Set once the handlers of the signals that stop the run are armed (the program's
// run; not a run in process).
static bool signals_armed;
// Standard error is the same regular file as the tape or one of the outputs: every
// line written there would land in that file, at standard error's own offset, after
// its end or over its first bytes. Such a run is refused without a word; its exit
// status tells.
static bool errors_muted;
// The last line told on standard error named the tape: a "nothing appended" line
// behind it need not name it again.
static bool told_tape;
// Set once the run's week is in both files for good.
static bool week_appended;

// Writes to standard error, unless it is one of the run's files.
[[gnu::format(printf, 1, 2)]] static void tell(const char* format, ...)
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

// The files the run opens as its FMS file and its report file: the parts of a week
// of a many-week run, or the files themselves. Opening and writing fail on these, and
// are told by their names.
static const std::string& fms_file()
{
    return fms_part.empty() ? fms_path : fms_part;
}
static const std::string& rpt_file()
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
    week_appended = false;
    layout_option = layout_request::automatic;
    quiet = false;
    appending = false;
    signals_armed = false;
    errors_muted = false;
    stop_signal = 0;
    out_interrupted = 0;
    pIn = nullptr;
    out_reset(pFms);
    out_reset(out);
    out_attach(screen, STDOUT_FILENO);
    tape_start();
    sections_start();
    audit_start();
}

// True when standard error and the screen are one open file or one terminal (a
// console, >log 2>&1): what is told there follows the screen's text directly. Not in
// a quiet run, which shows no screen.
static bool errors_join_screen()
{
    struct stat screen_st, errors_st;
    return !quiet && fstat(STDOUT_FILENO, &screen_st) == 0 && fstat(STDERR_FILENO, &errors_st) == 0 &&
           screen_st.st_dev == errors_st.st_dev && screen_st.st_ino == errors_st.st_ino;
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

static void close_input()
{
    tape_stop_reading();
    if (pIn != nullptr)
        std::fclose(pIn);
    pIn = nullptr;
}

// Closes the tape and both output files of a run that stops before its end; the
// stop has been told already, so nothing more is said.
static void close_files()
{
    close_input();
    if (!week_appended) {
        out_remove_created(pFms, fms_file().c_str());
        out_remove_created(out, rpt_file().c_str());
    }
    out_close(pFms);
    out_close(out);
}

static bool same_file(const struct stat& a, const struct stat& b)
{
    return (a.st_mode & S_IFMT) == (b.st_mode & S_IFMT) && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// True when both stand for the same regular file. Devices such as /dev/null may well
// be given twice.
static bool same_regular_file(const struct stat& a, const struct stat& b)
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
static bool files_distinct()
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
static bool lock_and_measure()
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

int run_signal()
{
    return stop_signal;
}

// A signal can come just after the run last looked for one and just before a call
// that waits: a write to a pipe that nobody reads, a read of a tape pipe that brings
// nothing more. That wait would hold the run until a second signal. So the first
// signal also starts an alarm every 20 ms, whose own signal breaks such a wait: the
// call then fails with EINTR, and the run, which looks for the signal before each
// further wait, is taken back. The alarm does nothing else, and is stopped once the
// run is taken back.
static void on_alarm(int) {}

static void alarm_every(suseconds_t usec)
{
    itimerval every{};
    every.it_interval.tv_usec = every.it_value.tv_usec = usec;
    setitimer(ITIMER_REAL, &every, nullptr);
}

static void on_stop_signal(int sig)
{
    stop_signal = sig;
    out_interrupted = 1;
    int saved = errno;
    alarm_every(20'000);
    errno = saved;
}

// From here on an interrupt stops the run where it stands, so that it can be taken
// back. Without SA_RESTART, a read of a tape that waits for its bytes (a pipe) ends
// with EINTR at once. A signal that the program was started with ignored stays
// ignored, as the one who started it asked: under nohup a hangup does not stop the
// run, nor does a Ctrl-C meant for the foreground stop a run started in the
// background of a script.
void arm_stop_signals()
{
    struct sigaction act {};
    act.sa_handler = on_stop_signal;
    sigemptyset(&act.sa_mask);
    act.sa_flags = 0;
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction was {};
        if (sigaction(sig, nullptr, &was) == 0 && was.sa_handler == SIG_IGN)
            continue;
        sigaction(sig, &act, nullptr);
    }
    struct sigaction wake {};
    wake.sa_handler = on_alarm;
    sigemptyset(&wake.sa_mask);
    wake.sa_flags = 0;
    sigaction(SIGALRM, &wake, nullptr);
    sigset_t alarms;
    sigemptyset(&alarms);
    sigaddset(&alarms, SIGALRM);
    sigprocmask(SIG_UNBLOCK, &alarms, nullptr);
    signals_armed = true;
}

// Once both files are complete, a signal no longer stops the run: it is held, and
// dropped when the program ends with its status. Returns false when one came before
// they were held, and the run is to be taken back after all.
static bool hold_stop_signals()
{
    if (signals_armed) {
        sigset_t stops;
        sigemptyset(&stops);
        for (int sig : {SIGINT, SIGTERM, SIGHUP})
            sigaddset(&stops, sig);
        sigprocmask(SIG_BLOCK, &stops, nullptr);
    }
    return stop_signal == 0;
}

// The run goes on while nothing has interrupted it and every write has succeeded:
// once a write has failed, there is no point in reading on.
static bool run_may_go_on()
{
    return stop_signal == 0 && !out_failed(pFms) && !out_failed(out);
}

// Cuts both output files back to the sizes they started from and says which files
// are as they were. A file that is no regular file (a device, a pipe) keeps what it
// got, since nothing can be taken from it, and gets nothing more.
// The line names the tape, unless the line before it did: so that in a log of many
// weeks each stop says which week it was.
static void take_back()
{
    std::string names;
    const std::string* shown[] = {&fms_path, &rpt_path};
    const std::string* files[] = {&fms_file(), &rpt_file()};
    out_file* outputs[] = {&pFms, &out};
    for (int i = 0; i < 2; ++i) {
        out_file& f = *outputs[i];
        if (!out_can_take_back(f)) {
            out_drop(f);
            continue;
        }
        if (const char* why = out_take_back(f)) {
            warn(*files[i], (std::string("cannot take back this run's lines: ") + why).c_str());
            continue;
        }
        names += (names.empty() ? "" : " and ") + *shown[i];
    }
    out_flush(screen);
    std::string line = stop_signal != 0 ? "interrupted" : "";
    if (!names.empty())
        line += (line.empty() ? "nothing appended to " : "; nothing appended to ") + names;
    if (!line.empty()) {
        if (told_tape && stop_signal == 0)
            tell("tape2fms: %s\n", line.c_str());
        else
            tell("tape2fms: %s: %s\n", dat_path.c_str(), line.c_str());
    }
    appending = false;
    if (stop_signal != 0)
        alarm_every(0);
}

// Tells why a run that found its tape header record stops before its end, when it
// does: an interrupt (told by take_back), a failed write, a read error, an invalid
// patent number. Returns false when the run goes on to its report.
static bool told_early_stop()
{
    if (stop_signal != 0)
        return true;
    // A run that stops at a read error or an invalid number writes nothing more:
    // what the FMS file has gathered would go to a pipe or a device for good.
    if (!tape_error.empty() || invalid_patent)
        out_drop(pFms);
    if (!out_finish(pFms)) {
        warn(fms_file(), std::strerror(pFms.err));
        return true;
    }
    if (out_failed(out)) {
        warn(rpt_file(), std::strerror(out.err));
        return true;
    }
    if (!tape_error.empty()) {
        // A read error is not the end of the input: no run report for a tape that
        // was not read to its end.
        warn(dat_path, tape_error.c_str());
        return true;
    }
    if (invalid_patent) {
        // The screen's "invalid patent number" does not end its line: where standard
        // error goes to the same terminal or file, the message goes on a line of its
        // own.
        out_flush(screen);
        if (errors_join_screen())
            tell("\n");
        // The refused "WKU " record is still the current record.
        std::string field(tape_rec.subrec.info, info_length());
        warn(dat_path, ("invalid patent number '" + field + "' in patent " +
                        std::to_string(number_of_patents)).c_str());
        return true;
    }
    return false;
}

// The end of a run whose tape header record was found. The two files keep this
// run's lines only when the whole tape was read, the report written and every write
// to both files went well; otherwise both are taken back.
static int end_run()
{
    bool whole = false;
    if (!told_early_stop()) {
        audit_report();
        // An interrupt that breaks off the report's last write is told by take_back
        // alone. The screen is written out before the signals are held: a screen
        // that waits for a reader (a pager left open) could then hold the run for
        // ever. A screen that fails costs neither file; it is told at the end.
        if (!out_finish(out)) {
            if (stop_signal == 0)
                warn(rpt_file(), std::strerror(out.err));
        } else if (const out_file* lost = !fms_part.empty() ? nullptr
                                          : out_sync(pFms) ? (out_sync(out) ? nullptr : &out)
                                                           : &pFms) {
            // Exit 0 says the week is on the disk: a file that cannot be brought
            // there has failed as a write fails.
            if (stop_signal == 0)
                warn(lost == &pFms ? fms_file() : rpt_file(), std::strerror(lost->err));
        } else {
            out_flush(screen);
            whole = hold_stop_signals();
        }
    }
    if (!whole)
        take_back();
    week_appended = whole;
    close_files();
    return whole ? 0 : 1;
}

// The main tags that have a section writer, in the order they are tried.
struct dispatch_entry {
    const char* tag;
    int (*writer)();
};
static constexpr dispatch_entry dispatch_table[] = {
    {"PATN", process_patn}, {"INVT", process_invt}, {"ASSG", process_assg},
    {"CLAS", process_clas}, {"ABST", process_abst},
};

// The main tags of the groups that have a section writer, as a set.
static group_set groups_written()
{
    group_set set = 0;
    for (const auto& entry : dispatch_table)
        set |= group_set_of({entry.tag});
    return set;
}

// Hands each group with a section writer to that writer; skips every other record up
// to the next record that opens a group with a writer, passing over the groups
// without one in between. Every branch reads at least one record, so the loop always
// advances. An invalid patent number, an interrupt or a failed write stops it.
static void dispatch_loop()
{
    static const group_set written = groups_written();
    while (finish != -1 && !invalid_patent && run_may_go_on()) {
        const dispatch_entry* hit = nullptr;
        for (const auto& entry : dispatch_table)
            if (tag_matches(tape_rec.fullrec, entry.tag)) {
                hit = &entry;
                break;
            }
        if (hit != nullptr)
            hit->writer();
        else
            skip_group(written);
    }
}

// The header search decides whether the run goes on: a tape without a tape header
// record (an empty file, a text or compressed file, an FMS file given as the tape)
// is no week of patents, and a tape that cannot be read is no tape; neither appends
// anything. Once the header is met, the banner opens this run's part of the FMS file.
int transfer()
{
    if (!quiet)
        tell("\nStarting the DATA transfer NOW *****\n");
    tape_may_go_on = run_may_go_on;
    tape_before_message = [] { out_flush(screen); };
    choose_layout(layout_option);
    if (get_header() == 0) {
        if (stop_signal != 0) {
            take_back();
        } else if (!tape_error.empty()) {
            warn(dat_path, tape_error.c_str());
        } else {
            out_puts(screen, "\n\n BAD REPORT FROM GET HEADER REC ******$$$$$ ");
            warn(dat_path, "no tape header record");
        }
        close_files();
        return 1;
    }
    appending = true;
    // The FMS file is written by a thread of its own from here on, so that its
    // writing does not wait for the reading or the reading for it.
    out_write_behind(pFms);
    write_banner();
    dispatch_loop();
    return end_run();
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

// Before anything is said of the three files: a standard output that the screen
// goes to, or a standard error, that is the same regular file as one of them, or the
// tape's own pipe or FIFO, takes nothing from this run, not even why the run fails:
// a line in the tape's pipe would also wait for ever for a reader once the pipe is
// full, as the run itself reads no more. files_distinct then refuses the run. A path
// that cannot be looked at here is no such file: it is not open on either stream, or
// openall tells why it cannot be opened.
static void keep_streams_off_run_files()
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
                    errors_muted = true;
                break;
            }
    }
}

// Opening, the check that no file is used twice, the transfer; the paths are known,
// and so is what the streams may be told (keep_streams_off_run_files).
static int run_files()
{
    if (openall() != 0) {
        out_flush(screen);
        if (!quiet)
            tell("\nCould not open %d files as listed above", rtncode);
        close_files();
        return 1;
    }
    if (!files_distinct() || !lock_and_measure()) {
        close_files();
        return 1;
    }
    arm_stop_signals();
    return transfer();
}

int convert_week_into_parts(const std::string& tape, const weeks_request& request, const std::string& fms_part_path,
                            const std::string& rpt_part_path, const std::string& screen_part_path, int fms_fd,
                            int rpt_fd)
{
    bool was_quiet = quiet;
    layout_request asked = layout_option;
    start_run();
    quiet = was_quiet;
    layout_option = asked;
    if (quiet) {
        out_discard(screen);
        tell_short_record = false;
    }
    dat_path = tape;
    fms_path = request.fms;
    rpt_path = request.rpt;
    fms_part = fms_part_path;
    rpt_part = rpt_part_path;
    fms_fd_real = fms_fd;
    rpt_fd_real = rpt_fd;
    int status;
    try {
        status = run_files();
    } catch (const std::bad_alloc&) {
        out_flush(screen);
        tell("tape2fms: out of memory\n");
        if (appending)
            take_back();
        close_files();
        status = 1;
    }
    // The week's screen is a part as well: a week whose screen cannot be kept has
    // failed, where the run has not failed already.
    if (!out_flush(screen) && status == 0) {
        tell("tape2fms: %s: %s\n", screen_part_path.c_str(), std::strerror(screen.err));
        status = 1;
    }
    return status;
}

static const char help_text[] =
    "Usage: tape2fms [-q] [--lines | --records] TAPE FMS RPT\n"
    "       tape2fms [-q] [-j N] [--temp-dir DIR] [--lines | --records] --fms FMS --rpt RPT TAPE...\n"
    "Converts a weekly patent full-text file into a labelled listing (the FMS file)\n"
    "and an audit of its patent numbers (the report file), both appended to, and shows\n"
    "the audit on the screen. Without the three paths they are asked for.\n"
    "\n"
    "  TAPE        the weekly file: 80-byte records or one record a line (1976 to\n"
    "              2001), or XML grant documents (2002 on), each also as a zip\n"
    "              archive or a gzip file, as the weekly files are published;\n"
    "              - reads standard input\n"
    "  FMS         the listing file, created when missing, appended to\n"
    "  RPT         the report file, created when missing, appended to\n"
    "\n"
    "  --fms FMS --rpt RPT  every TAPE in turn, into these two files, as one run\n"
    "              for each would; a week that fails stops the run, the weeks\n"
    "              before it appended\n"
    "  -j N, --jobs N  weeks converted at once (default: every processor)\n"
    "  --temp-dir DIR  where the weeks wait to be appended (default: FMS's folder)\n"
    "  --lines     read TAPE as one record a line, whatever its first bytes\n"
    "  --records   read TAPE as 80-byte records, whatever its first bytes\n"
    "  -q, --quiet nothing on the screen, and on standard error only the messages\n"
    "              that begin with \"tape2fms: \"; needs the paths\n"
    "  -h, --help  show this help and exit\n"
    "  --version   show the version and exit\n"
    "  --          every argument behind it is a path\n"
    "\n"
    "Exit status: 0 when every week was converted and is on the disk; 1 when nothing\n"
    "was appended (of a run of many weeks: nothing of the week that stopped it and\n"
    "of those behind it); 3 when the weeks were appended but standard output failed;\n"
    "2 for a wrong command line. An interrupted run (SIGINT, SIGTERM, SIGHUP) keeps\n"
    "only whole weeks and ends by its signal.\n"
    "\n"
    "Full documentation: man tape2fms\n";

// Takes the options from the command line, left to right, and gathers the paths.
// An argument that begins with "-" and is not "-" itself is an option, up to "--".
// Returns -1 to go on, or the exit status of an option that ends the program at once.
static int usage_error(const char* what)
{
    std::fprintf(stderr,
                 "tape2fms: %s\n"
                 "Try 'tape2fms --help' for more information.\n",
                 what);
    return 2;
}

// The options of a run of many weeks; `many` once --fms or --rpt is given.
static weeks_request many_weeks;
static bool many, jobs_given, temp_dir_given;

// An option that takes the next argument as its value.
static int take_value(int argc, char** argv, int& i, std::string& value)
{
    if (i + 1 >= argc)
        return usage_error((std::string("option '") + argv[i] + "' needs a value").c_str());
    value = argv[++i];
    return -1;
}

static int take_options(int argc, char** argv, std::vector<std::string>& paths)
{
    bool options_end = false;
    many = jobs_given = temp_dir_given = false;
    many_weeks = weeks_request{};
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        std::string value;
        if (options_end || arg.size() < 2 || arg[0] != '-') {
            paths.emplace_back(arg);
        } else if (arg == "--fms" || arg == "--rpt") {
            if (int status = take_value(argc, argv, i, arg == "--fms" ? many_weeks.fms : many_weeks.rpt); status >= 0)
                return status;
            many = true;
        } else if (arg == "-j" || arg == "--jobs") {
            if (int status = take_value(argc, argv, i, value); status >= 0)
                return status;
            char* end = nullptr;
            errno = 0;
            unsigned long n = std::strtoul(value.c_str(), &end, 10);
            if (value.empty() || *end != '\0' || errno != 0 || n == 0 || n > 4096 || value[0] == '-')
                return usage_error(("-j takes a number of weeks from 1 to 4096, not '" + value + "'").c_str());
            many_weeks.jobs = n;
            jobs_given = true;
        } else if (arg == "--temp-dir") {
            if (int status = take_value(argc, argv, i, many_weeks.temp_dir); status >= 0)
                return status;
            temp_dir_given = true;
        } else if (arg == "--") {
            options_end = true;
        } else if (arg == "--help" || arg == "-h") {
            out_puts(screen, help_text);
            return 0;
        } else if (arg == "--version") {
            out_puts(screen, "tape2fms " TAPE2FMS_VERSION "\n");
            return 0;
        } else if (arg == "--lines") {
            layout_option = layout_request::lines;
        } else if (arg == "--records") {
            layout_option = layout_request::records;
        } else if (arg == "--quiet" || arg == "-q") {
            quiet = true;
        } else {
            return usage_error((std::string("unknown option '") + argv[i] + "'").c_str());
        }
    }
    if (many && (many_weeks.fms.empty() || many_weeks.rpt.empty()))
        return usage_error("--fms and --rpt go together, each with its path");
    if (many && paths.empty())
        return usage_error("--fms and --rpt need at least one TAPE");
    if (!many && (jobs_given || temp_dir_given))
        return usage_error("-j and --temp-dir go with --fms and --rpt");
    many_weeks.tapes = paths;
    return -1;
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

int tape2fms_main(int argc, char** argv)
{
    open_standard_descriptors();
    memory_reserve = std::malloc(memory_reserve_size);
    if (memory_reserve == nullptr) {
        std::fputs("tape2fms: out of memory\n", stderr);
        return 1;
    }
    std::set_new_handler(on_out_of_memory);
    // A screen pipe that closes early must not end the run: the write fails with
    // EPIPE instead, and the files are still completed. A file that grows beyond the
    // limit the shell set (ulimit -f) must not end it either: the write fails with
    // EFBIG, and the run is taken back.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    int status;
    // The prompts of interactive entry while they wait (see below); held here, so
    // that the screen never points into memory that is gone, however the run ends.
    std::string prompts;
    try {
        start_run();
        std::vector<std::string> paths;
        status = take_options(argc, argv, paths);
        if (status >= 0) {
            // --help or --version, or an unknown option.
        } else if (many) {
            status = run_weeks(many_weeks);
            week_appended = status == 0;
        } else if (quiet && paths.size() != 3) {
            std::fputs("tape2fms: --quiet needs the three paths TAPE FMS RPT\n"
                       "Try 'tape2fms --help' for more information.\n",
                       stderr);
            status = 2;
        } else if (paths.size() == 3) {
            if (quiet) {
                out_discard(screen);
                tell_short_record = false;
            }
            dat_path = paths[0];
            fms_path = paths[1];
            rpt_path = paths[2];
            keep_streams_off_run_files();
            status = run_files();
        } else {
            // The usage line and the prompts, on a stream that is a regular file, wait
            // until the paths are known, also when standard input ends first: that file
            // may be one of the paths given. The prompts wait in memory (up to 1 MiB of
            // them: see show_prompt).
            out_flush(screen);
            const char* name = argc > 0 && argv[0] ? argv[0] : "tape2fms";
            struct stat st;
            bool usage_waits = fstat(STDERR_FILENO, &st) == 0 && S_ISREG(st.st_mode);
            bool prompts_wait = fstat(STDOUT_FILENO, &st) == 0 && S_ISREG(st.st_mode);
            if (prompts_wait)
                out_to_memory(screen, &prompts);
            if (!usage_waits)
                tell("%s input fms rpt\n", name);
            int accepted = getpath();
            if (prompts_wait) {
                out_flush(screen);
                out_attach(screen, STDOUT_FILENO);
            }
            // In the order they would have come: the usage line before the prompts,
            // and both before the start line, also when they are one file (>log 2>&1).
            keep_streams_off_run_files();
            if (usage_waits)
                tell("%s input fms rpt\n", name);
            out_put(screen, prompts);
            out_flush(screen);
            if (accepted == 0) {
                tell("\ntape2fms: standard input ended before the three paths were accepted\n");
                status = 1;
            } else {
                status = run_files();
            }
        }
    } catch (const std::bad_alloc&) {
        out_flush(screen);
        tell("tape2fms: out of memory\n");
        if (appending)
            take_back();
        close_files();
        status = 1;
    }
    // An interrupted run has told why it ended; the screen it may have cut off
    // short is no failure of its own.
    // Exit 1 says nothing was appended: a run that appended its week and then lost
    // its screen exits 3, so that a wrapper that runs a failed week again does not
    // append it twice.
    if (!out_flush(screen) && stop_signal == 0) {
        tell("tape2fms: standard output: %s\n", std::strerror(screen.err));
        status = status == 0 && week_appended ? 3 : (status == 0 ? 1 : status);
    }
    std::set_new_handler(nullptr);
    std::free(memory_reserve);
    memory_reserve = nullptr;
    return status;
}
