// The stop: the signals that stop a run, and the end of a run, where the run keeps its
// week in both files or takes it back from both.
//
// A run keeps its lines only when the whole tape was read, the report written, both
// files finished, checked and brought onto the disk, and no stop signal came before
// the run held them (keep_or_take_back). Every other end of a run that found its tape
// header record takes both files back: a failed write, a read error, an invalid
// patent number, an interrupt, memory that ran out (stop_out_of_memory). A run that
// ends before its header has appended nothing (stop_before_header). Whatever the end,
// close_files closes the three files last.
//
// Signals: the handler notes the signal, tells the output layer, and starts an alarm
// that breaks a call that waits (see on_stop_signal). The tape reader asks
// run_may_go_on before each read; the output layer looks at out_interrupted before
// each write. After the run has ended, end_by_run_signal ends the program by the
// signal that interrupted it.
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "audit/audit.h"
#include "base/signals.h"
#include "driver/run.h"
#include "output/output.h"
#include "sections/sections.h"
#include "tape/tape.h"

bool week_appended;

// The signal that interrupted the run; set by the handler.
static volatile std::sig_atomic_t stop_signal;
// Set once the tape header record has been found: from then on the run appends, and
// a run that stops takes back what it appended.
static bool appending;
// Set once the handlers of the signals that stop the run are armed (the program's
// run; not a run in process).
static bool signals_armed;

void stop_start()
{
    week_appended = false;
    appending = false;
    signals_armed = false;
    stop_signal = 0;
    out_interrupted = 0;
}

int run_signal()
{
    return stop_signal;
}

void start_appending()
{
    appending = true;
}

// A signal can come just after the run last looked for one and just before a call
// that waits: a write to a pipe that nobody reads, a read of a tape pipe that brings
// nothing more. That wait would hold the run until a second signal. So the first
// signal also starts an alarm every 20 ms, whose own signal breaks such a wait: the
// call then fails with EINTR, and the run, which looks for the signal before each
// further wait, is taken back. The alarm's handler does nothing; the alarm is
// stopped once the run is taken back.
static void on_alarm(int) {}

static void alarm_every(suseconds_t usec)
{
    itimerval every{};
    every.it_interval.tv_usec = every.it_value.tv_usec = usec;
    setitimer(ITIMER_REAL, &every, nullptr);
}

// Notes the signal, tells the output layer (a write it breaks off is then given up,
// not resumed) and starts the alarm; errno is left as the call it broke set it.
static void on_stop_signal(int sig)
{
    stop_signal = sig;
    out_interrupted = 1;
    int saved = errno;
    alarm_every(20'000);
    errno = saved;
}

// Without SA_RESTART, a read of a tape that waits for its bytes (a pipe) ends with
// EINTR at once. A signal that the program was started with ignored stays ignored, as
// the one who started it asked: under nohup a hangup does not stop the run, nor does
// a Ctrl-C meant for the foreground stop a run started in the background of a script.
void arm_stop_signals()
{
    struct sigaction act {};
    act.sa_handler = on_stop_signal;
    sigemptyset(&act.sa_mask);
    act.sa_flags = 0;
    for (int sig : stop_signals) {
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
        sigset_t stops = signal_set(stop_signals);
        sigprocmask(SIG_BLOCK, &stops, nullptr);
    }
    return stop_signal == 0;
}

void end_by_run_signal()
{
    int sig = stop_signal;
    if (sig == 0)
        return;
    // The run may hold the signal by now; its default action ends the program as
    // soon as it is let through.
    std::signal(sig, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    std::raise(sig);
}

// Once a write has failed, there is no point in reading on.
bool run_may_go_on()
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

// True when standard error and the screen are one open file or one terminal (a
// console, >log 2>&1): what is told there follows the screen's text directly. Not in
// a quiet run, which shows no screen.
static bool errors_join_screen()
{
    struct stat screen_st, errors_st;
    return !quiet && fstat(STDOUT_FILENO, &screen_st) == 0 && fstat(STDERR_FILENO, &errors_st) == 0 &&
           screen_st.st_dev == errors_st.st_dev && screen_st.st_ino == errors_st.st_ino;
}

// Finishes the FMS file: its last block written, its thread joined, the close
// checked. A run that stops at a read error or an invalid number writes nothing more:
// what the FMS file has gathered is dropped, as it would go to a pipe or a device for
// good. False when the file failed (pFms.err holds why).
static bool finish_fms_file()
{
    if (!tape_error.empty() || invalid_patent)
        out_drop(pFms);
    return out_finish(pFms);
}

// Tells why a run that found its tape header record and finished its FMS file (or
// failed to: fms_finished false) stops before its report, when it does: a failed
// write, a read error, an invalid patent number. Returns false when the run goes on
// to its report.
static bool told_why_stopped(bool fms_finished)
{
    if (!fms_finished) {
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

// Writes the run report, finishes the report file and brings both files onto the
// disk, the FMS file first; then writes the screen out. False when a file failed,
// told unless an interrupt broke it off (take_back tells that). The screen is written
// out before the signals are held: a screen that waits for a reader (a pager left
// open) could then hold the run for ever. A screen that fails costs neither file; it
// is told at the end.
static bool report_and_sync()
{
    audit_report();
    if (!out_finish(out)) {
        if (stop_signal == 0)
            warn(rpt_file(), std::strerror(out.err));
        return false;
    }
    // Exit 0 says the week is on the disk: a file that cannot be brought there has
    // failed as a write fails. The parts of a week of a many-week run are not synced:
    // the run of many weeks syncs the files it appends them to.
    const out_file* lost = !fms_part.empty() ? nullptr : out_sync(pFms) ? (out_sync(out) ? nullptr : &out) : &pFms;
    if (lost != nullptr) {
        if (stop_signal == 0)
            warn(lost == &pFms ? fms_file() : rpt_file(), std::strerror(lost->err));
        return false;
    }
    out_flush(screen);
    return true;
}

int keep_or_take_back()
{
    // An interrupt needs no word here: take_back tells it.
    bool whole = stop_signal == 0 && !told_why_stopped(finish_fms_file()) && report_and_sync() && hold_stop_signals();
    if (!whole)
        take_back();
    week_appended = whole;
    close_files();
    return whole ? 0 : 1;
}

int stop_before_header()
{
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

int stop_out_of_memory()
{
    out_flush(screen);
    tell("tape2fms: out of memory\n");
    if (appending)
        take_back();
    close_files();
    return 1;
}

static void close_input()
{
    tape_stop_reading();
    if (pIn != nullptr)
        std::fclose(pIn);
    pIn = nullptr;
}

void close_files()
{
    close_input();
    if (!week_appended) {
        out_remove_created(pFms, fms_file().c_str());
        out_remove_created(out, rpt_file().c_str());
    }
    out_close(pFms);
    out_close(out);
}
