// Runs that stop before the end of their tape, and runs that meet another run on
// their files: the FMS file and the report file are byte for byte as they were
// before, the stop is told on standard error, and the program exits with 1, or by
// the signal that stopped it. Quiet runs, and the faults that the system seldom gives
// on its own.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/archives.h"
#include "support/memory_run.h"
#include "base/block.h"
#include "harness.h"

namespace {

using harness::PrintTo;
using harness::grows_beyond;

using harness::starting;
using harness::fms_before;
using harness::rpt_before;
using harness::nothing_appended;
using harness::week_nothing_appended;

// A run that ends with status 1, nothing on standard output and err on standard
// error, and leaves both files as they were.
void expect_refused(const harness::result& r, const std::string& err)
{
    harness::expect_refused(r, err, fms_before, rpt_before);
}

// The tape with the "WKU " field of patent i (from 0) of harness::many_patents
// replaced by `field`.
std::string with_field(std::string tape, int i, const std::string& field)
{
    const std::string wku = harness::wku(4100000 + i);
    size_t at = tape.find(wku);
    if (at == std::string::npos) {
        ADD_FAILURE() << "no patent " << i;
        return tape;
    }
    tape.replace(at, wku.size(), harness::rec("WKU  " + field).substr(0, wku.size()));
    return tape;
}

using harness::on_files;

struct stop_case {
    const char* name;
    std::string (*tape)(); // made when the case runs, not when each test program starts
    std::string fms, rpt; // the files before the run; empty: the run creates them
    long file_limit;      // bytes a file may grow to; 0: no limit
    std::string err;      // standard error behind the start line
};

class EarlyStops : public testing::TestWithParam<stop_case> {};

TEST_P(EarlyStops, LeaveBothFilesAsTheyWere)
{
    const stop_case& c = GetParam();
    const std::string tape = c.tape();
    harness::invocation inv = on_files(tape, c.fms, c.rpt);
    inv.file_limit = c.file_limit;
    auto r = harness::run(inv);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, starting + c.err);
    EXPECT_TRUE(harness::same_text(r.fms, c.fms));
    EXPECT_TRUE(harness::same_text(r.rpt, c.rpt));
    EXPECT_EQ(r.tape, tape);
}

const std::string long_report(5000, 'R');

INSTANTIATE_TEST_SUITE_P(
    Runs, EarlyStops,
    testing::Values(
        // ulimit -f: the write that would pass the limit fails, and the program is not
        // ended by SIGXFSZ.
        stop_case{"fms_beyond_the_file_size_limit", [] { return harness::many_patents(3000); }, fms_before,
                  rpt_before, 500'000, "tape2fms: t.fms: File too large\n" + week_nothing_appended},
        stop_case{"files_created_by_the_run", [] { return harness::many_patents(3000); }, "", "", 500'000,
                  "tape2fms: t.fms: File too large\n" + week_nothing_appended},
        // The report's only write is at its close, behind the whole listing.
        stop_case{"report_fails_at_its_close", [] { return harness::many_patents(2); }, fms_before, long_report,
                  4096, "tape2fms: t.rpt: File too large\n" + week_nothing_appended},
        stop_case{"invalid_number_at_patent_1",
                  [] { return with_field(harness::many_patents(3), 0, "X4100000"); },
                  fms_before, rpt_before, 0,
                  "tape2fms: t.tape: invalid patent number 'X4100000' in patent 1\n" +
                      nothing_appended},
        stop_case{"invalid_number_at_patent_2000",
                  [] { return with_field(harness::many_patents(3000), 1999, "9 4101999"); }, fms_before, rpt_before,
                  0,
                  "tape2fms: t.tape: invalid patent number '9 4101999' in patent 2000\n" +
                      nothing_appended},
        // 6,501 lines of 500 patents, then the long one.
        stop_case{"line_too_long",
                  [] { return harness::many_patent_lines(500) + std::string(81, 'x') + "\nPATN\n"; },
                  fms_before, rpt_before, 0,
                  "tape2fms: t.tape: line 6502 is longer than 80 characters\n" + nothing_appended}),
    harness::case_name{});

// Waits until the run has written its start line on standard error: by then it
// holds its files and takes the signals that stop it; false after ten seconds.
bool shows_start_line(const harness::started& s)
{
    for (int i = 0; i < 10'000; ++i) {
        if (harness::read_file(s.dir + "/stderr").starts_with(starting))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// Whether every thread of the process sleeps (waits in the system).
bool all_threads_sleep(int pid)
{
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code ec;
    bool any = false;
    for (const auto& task : std::filesystem::directory_iterator(tasks, ec)) {
        const std::string stat = harness::read_file((task.path() / "stat").string());
        const size_t name_end = stat.rfind(')');
        if (name_end == std::string::npos || name_end + 2 >= stat.size() || stat[name_end + 2] != 'S')
            return false;
        any = true;
    }
    return !ec && any;
}

// Waits until the program has written to the terminal whose side the test holds
// (fd) and waits there: the terminal holds bytes that the program adds no more to,
// and the program sleeps; false after ten seconds.
bool waits_on_terminal(int pid, int fd)
{
    int before = -1;
    for (int i = 0; i < 10'000; ++i) {
        int held = 0;
        if (ioctl(fd, FIONREAD, &held) == 0 && held > 0 && held == before && all_threads_sleep(pid))
            return true;
        before = held;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// How the tape of a signal case holds its week.
enum class week_kind { records, lines, xml_zipped };

struct signal_case {
    const char* name;
    int sig;
    week_kind kind;
    bool from_pipe; // the tape comes through standard input, else from a file
};

// An XML week of `count` short grant documents, numbered from 11540000, zipped.
std::string zipped_xml_week(int count)
{
    std::string week;
    for (int i = 0; i < count; ++i)
        week += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<us-patent-grant>\n<us-bibliographic-data-grant>\n"
                "<publication-reference><document-id><doc-number>" + std::to_string(11540000 + i) +
                "</doc-number><date>20230103</date></document-id></publication-reference>\n"
                "<invention-title>Reel for winding tape</invention-title>\n</us-bibliographic-data-grant>\n"
                "<abstract><p>A tape is wound onto a reel at constant tension.</p></abstract>\n"
                "<description><p>The hub turns.</p></description>\n</us-patent-grant>\n";
    archives::zip_entry entry;
    entry.text = week;
    return archives::zip({entry});
}

class Signals : public testing::TestWithParam<signal_case> {};

// Writes all of `bytes` to the program's standard input.
void feed_all(const harness::started& s, const std::string& bytes)
{
    for (size_t at = 0; at < bytes.size();) {
        ssize_t w = write(s.feed, bytes.data() + at, bytes.size() - at);
        ASSERT_GT(w, 0) << std::strerror(errno);
        at += static_cast<size_t>(w);
    }
}

// A signal part way through a long tape: while the run waits for the rest of a
// tape that comes through a pipe, or while it converts a file and its thread writes
// the FMS file. The run is taken back, the program ends by the signal, and the next
// run of the week appends that week once.
TEST_P(Signals, TakeTheRunBackAndEndByTheSignal)
{
    const signal_case& c = GetParam();
    const std::string tape = c.kind == week_kind::lines        ? harness::many_patent_lines(20000)
                             : c.kind == week_kind::xml_zipped ? zipped_xml_week(40000)
                                                               : harness::many_patents(20000);
    harness::invocation inv = on_files(c.from_pipe ? "" : tape, fms_before, rpt_before);
    if (c.from_pipe) {
        inv.args[0] = "-";
        inv.stdin_feed = true;
    }
    harness::started s = harness::start(inv);
    if (c.from_pipe) {
        // The program has read all but what the pipe holds once the write returns;
        // then it waits for more.
        ASSERT_NO_FATAL_FAILURE(feed_all(s, tape.substr(0, tape.size() / 2)));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } else {
        ASSERT_TRUE(grows_beyond(s.dir + "/t.fms", fms_before.size()));
    }
    kill(s.pid, c.sig);
    auto r = harness::finish(s);
    ASSERT_EQ(r.status, 128 + c.sig) << "the run ended before the signal";
    EXPECT_EQ(r.err, starting + "tape2fms: " + (c.from_pipe ? "-" : "t.tape") +
                         ": interrupted; nothing appended to t.fms and t.rpt\n");
    EXPECT_TRUE(harness::same_text(r.fms, fms_before));
    EXPECT_TRUE(harness::same_text(r.rpt, rpt_before));

    const auto good = harness::run_tape(tape);
    const auto again = harness::run_tape(tape, r.fms, r.rpt);
    EXPECT_EQ(again.status, 0);
    EXPECT_TRUE(harness::same_text(again.fms, fms_before + good.fms));
    EXPECT_TRUE(harness::same_text(again.rpt, rpt_before + good.rpt));
}

INSTANTIATE_TEST_SUITE_P(Runs, Signals,
                         testing::Values(signal_case{"sigint_records_pipe", SIGINT, week_kind::records, true},
                                         signal_case{"sigterm_lines_pipe", SIGTERM, week_kind::lines, true},
                                         signal_case{"sigint_records_file", SIGINT, week_kind::records, false},
                                         signal_case{"sigterm_lines_file", SIGTERM, week_kind::lines, false},
                                         signal_case{"sighup_records_file", SIGHUP, week_kind::records, false},
                                         // Unpacked ahead by a thread of its own.
                                         signal_case{"sigint_zipped_xml_file", SIGINT, week_kind::xml_zipped, false},
                                         signal_case{"sigterm_zipped_xml_pipe", SIGTERM, week_kind::xml_zipped, true}),
                         harness::case_name{});

// A week whose FMS file, report and screen each take more than a pipe holds: every
// other number is missing, so that the report names each one. With 6,000 patents
// each takes more than one output block as well; with 1,400 the screen takes less.
std::string week_of_gaps(int patents = 6000)
{
    return harness::weekly(harness::numbered_patents(patents, 4100000, 2));
}

struct unread_case {
    const char* name;
    std::vector<std::string> fifos; // the outputs that are FIFOs
    std::vector<std::string> terminals; // the outputs that are terminals
    harness::screen_to screen;
    std::string taken_back; // the files named as taken back
    int patents = 6000;     // of week_of_gaps
};

class UnreadOutputs : public testing::TestWithParam<unread_case> {};

// A signal while the run waits for a reader that reads no more: the FMS file or the
// report file a FIFO, or the screen a pipe (a pager the user has left), also when
// the whole screen waits there at the end, behind complete files. The run ends by
// the signal all the same, and the regular files are taken back.
TEST_P(UnreadOutputs, DoNotHoldAnInterruptedRun)
{
    const unread_case& c = GetParam();
    harness::invocation inv = on_files(week_of_gaps(c.patents), fms_before, rpt_before);
    inv.fifos = c.fifos;
    inv.terminals = c.terminals;
    inv.screen = c.screen;
    harness::started s = harness::start(inv);
    if (c.terminals.empty()) {
        ASSERT_TRUE(harness::fills(c.fifos.empty() ? s.screen : s.fifo_fds[0]));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } else {
        // A terminal takes a few KiB, far less than the week's FMS file: the run
        // comes to wait there.
        ASSERT_TRUE(shows_start_line(s));
        ASSERT_TRUE(waits_on_terminal(s.pid, s.terminal_fds[0]));
    }
    kill(s.pid, SIGINT);
    auto r = harness::finish(s);
    ASSERT_EQ(r.status, 128 + SIGINT);
    EXPECT_EQ(r.err, starting + "tape2fms: t.tape: interrupted; nothing appended to " + c.taken_back + "\n");
    if (c.taken_back.find("t.fms") != std::string::npos) {
        EXPECT_EQ(r.fms, fms_before);
    }
    if (c.taken_back.find("t.rpt") != std::string::npos) {
        EXPECT_EQ(r.rpt, rpt_before);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, UnreadOutputs,
    testing::Values(unread_case{"fms_fifo", {"t.fms"}, {}, harness::screen_to::file, "t.rpt"},
                    unread_case{"report_fifo", {"t.rpt"}, {}, harness::screen_to::file, "t.fms"},
                    unread_case{"fms_terminal", {}, {"t.fms"}, harness::screen_to::file, "t.rpt"},
                    unread_case{"screen_pipe", {}, {}, harness::screen_to::unread_pipe, "t.fms and t.rpt"},
                    unread_case{"screen_pipe_at_the_end", {}, {}, harness::screen_to::unread_pipe, "t.fms and t.rpt", 1400}),
    harness::case_name{});

// A signal the program was started with ignored (nohup, a script's background job)
// stays ignored: the run goes on to its end and keeps the week.
TEST(Signals, IgnoredAtStartDoNotStopTheRun)
{
    const std::string tape = harness::many_patents(20000);
    harness::invocation inv = on_files(tape, fms_before, rpt_before);
    inv.ignored_signals = {SIGHUP, SIGINT};
    harness::started s = harness::start(inv);
    ASSERT_TRUE(grows_beyond(s.dir + "/t.fms", fms_before.size()));
    kill(s.pid, SIGHUP);
    kill(s.pid, SIGINT);
    auto r = harness::finish(s);
    const auto good = harness::run_tape(tape);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, good.err);
    EXPECT_TRUE(harness::same_text(r.fms, fms_before + good.fms));
    EXPECT_TRUE(harness::same_text(r.rpt, rpt_before + good.rpt));
}

// A tape file cut while the run reads it: the run stops with the reason, and is
// taken back.
TEST(EarlyStops, ATapeCutWhileReadIsTakenBack)
{
    const std::string tape = harness::many_patents(20000);
    harness::started s = harness::start(on_files(tape, fms_before, rpt_before));
    ASSERT_TRUE(grows_beyond(s.dir + "/t.fms", fms_before.size()));
    ASSERT_EQ(truncate((s.dir + "/t.tape").c_str(), 1'000'000), 0);
    auto r = harness::finish(s);
    ASSERT_EQ(r.status, 1);
    EXPECT_EQ(r.err, starting + "tape2fms: t.tape: the file became shorter while it was read\n" +
                         nothing_appended);
    EXPECT_TRUE(harness::same_text(r.fms, fms_before));
    EXPECT_TRUE(harness::same_text(r.rpt, rpt_before));
}

// A file that another program cuts while the run goes is not filled up again with
// zero bytes when the run is taken back; the run says so. The other file is taken
// back as ever.
TEST(EarlyStops, AFileCutByAnotherProgramIsNotFilledUp)
{
    harness::invocation inv = on_files("", fms_before, rpt_before);
    inv.args[0] = "-";
    inv.stdin_feed = true;
    harness::started s = harness::start(inv);
    const std::string week = harness::weekly({"PATN", "WKU  05376800"});
    ASSERT_EQ(write(s.feed, week.data(), week.size()), static_cast<ssize_t>(week.size()));
    // The start line comes once the run has noted the sizes its files start from.
    ASSERT_TRUE(shows_start_line(s));
    ASSERT_EQ(truncate((s.dir + "/t.fms").c_str(), 0), 0);
    const std::string invalid = harness::tape({"PATN", "WKU  X5376801"});
    ASSERT_EQ(write(s.feed, invalid.data(), invalid.size()), static_cast<ssize_t>(invalid.size()));
    auto r = harness::finish(s);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, starting + "tape2fms: -: invalid patent number 'X5376801' in patent 2\n"
                                "tape2fms: t.fms: cannot take back this run's lines: the file became shorter "
                                "during the run\n"
                                "tape2fms: -: nothing appended to t.rpt\n");
    EXPECT_EQ(r.fms, "");
    EXPECT_EQ(r.rpt, rpt_before);
}

struct cut_case {
    const char* name;
    size_t cut_to;    // the FMS file's size after the other program's cut
    bool taken_back;  // the cut left the file's earlier bytes whole: the run is taken back
};

class FilesCutDuringTheRun : public testing::TestWithParam<cut_case> {};

// Another program cuts the FMS file while the run writes it, and the run then writes
// more blocks behind the cut, beyond the size the file started from; then the run
// is interrupted. A cut below that size has taken some of the file's earlier bytes,
// and the file holds the run's lines behind it: a cut to that size would keep the
// run's first bytes there, from part way into a line, while telling that nothing was
// appended. Such a file is left as it is, and the run says so. A cut that left the
// earlier bytes whole takes nothing from them: the run is taken back as ever.
TEST_P(FilesCutDuringTheRun, AreNotCutBackOverTheirEarlierBytes)
{
    const cut_case& c = GetParam();
    harness::invocation inv = on_files("", fms_before, rpt_before);
    inv.args[0] = "-";
    inv.stdin_feed = true;
    harness::started s = harness::start(inv);
    const std::string tape = harness::many_patents(20000);
    const size_t half = tape.size() / 2;
    ASSERT_NO_FATAL_FAILURE(feed_all(s, tape.substr(0, half)));
    const std::string fms = s.dir + "/t.fms";
    ASSERT_TRUE(grows_beyond(fms, fms_before.size() + io_block));
    ASSERT_EQ(truncate(fms.c_str(), static_cast<off_t>(c.cut_to)), 0);
    ASSERT_NO_FATAL_FAILURE(feed_all(s, tape.substr(half)));
    ASSERT_TRUE(grows_beyond(fms, c.cut_to + io_block - 1));
    kill(s.pid, SIGTERM);
    auto r = harness::finish(s);
    ASSERT_EQ(r.status, 128 + SIGTERM);
    EXPECT_EQ(r.rpt, rpt_before);
    if (c.taken_back) {
        EXPECT_EQ(r.err, starting + "tape2fms: -: interrupted; nothing appended to t.fms and t.rpt\n");
        EXPECT_TRUE(harness::same_text(r.fms, fms_before));
        return;
    }
    EXPECT_EQ(r.err, starting +
                         "tape2fms: t.fms: cannot take back this run's lines: the file became shorter "
                         "during the run\n"
                         "tape2fms: -: interrupted; nothing appended to t.rpt\n");
    // What the file holds is what the cut left, then the run's listing from one of
    // its blocks on, whole blocks written behind the cut: nothing of it was cut away.
    ASSERT_EQ(r.fms.substr(0, c.cut_to), fms_before.substr(0, c.cut_to));
    const std::string behind = r.fms.substr(c.cut_to);
    const std::string listing = harness::run_tape(tape).fms;
    ASSERT_GE(behind.size(), io_block);
    EXPECT_EQ(behind.size() % io_block, 0u);
    size_t at = listing.find(behind.substr(0, 200));
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(at % io_block, 0u);
    EXPECT_TRUE(harness::same_text(behind, listing.substr(at, behind.size())));
}

INSTANTIATE_TEST_SUITE_P(Runs, FilesCutDuringTheRun,
                         testing::Values(cut_case{"to_nothing", 0, false},
                                         cut_case{"into_its_earlier_bytes", fms_before.size() / 2, false},
                                         cut_case{"behind_its_earlier_bytes", fms_before.size() + 100, true}),
                         harness::case_name{});

// A run that holds its files (here one that waits for the rest of its tape) refuses
// a second run on either of them; the second appends nothing, and the first then
// completes its week.
TEST(Locks, ASecondRunOnTheSameFilesIsRefused)
{
    const std::string tape = harness::many_patents(20);
    harness::invocation first = on_files("", fms_before, rpt_before);
    first.args[0] = "-";
    first.stdin_feed = true;
    harness::started s = harness::start(first);
    ASSERT_EQ(write(s.feed, tape.data(), 800), 800);
    // The start line comes once the run holds both files.
    ASSERT_TRUE(shows_start_line(s));

    struct second {
        const char* name;
        std::vector<std::string> args;
        std::string err;
    };
    for (const second& c :
         {second{"same_files", {"t.tape", "t.fms", "t.rpt"}, "tape2fms: t.fms: in use by another run\n"},
          second{"same_report", {"t.tape", "other.fms", "t.rpt"}, "tape2fms: t.rpt: in use by another run\n"}}) {
        SCOPED_TRACE(c.name);
        harness::invocation inv;
        inv.args = c.args;
        inv.files = {{"t.tape", tape}};
        // The second run works in the first one's folder.
        for (auto& a : inv.args)
            if (a != "t.tape")
                a = s.dir + "/" + a;
        auto r = harness::run(inv);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "tape2fms: " + s.dir + "/" + c.err.substr(10));
        EXPECT_EQ(harness::read_file(s.dir + "/t.fms"), fms_before);
        EXPECT_EQ(harness::read_file(s.dir + "/t.rpt"), rpt_before);
    }
    // Files of their own are not held up.
    EXPECT_EQ(harness::run_tape(tape).status, 0);

    ASSERT_EQ(write(s.feed, tape.data() + 800, tape.size() - 800), static_cast<ssize_t>(tape.size() - 800));
    auto r = harness::finish(s);
    const auto good = harness::run_tape(tape);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.fms, fms_before + good.fms);
}

// A lock taken by another program: the first output it holds is named.
TEST(Locks, TheFirstBusyFileIsNamed)
{
    const std::string tape = harness::many_patents(2);
    struct held {
        std::vector<std::string> locked;
        std::string err;
    };
    for (const held& c : {held{{"t.fms"}, "tape2fms: t.fms: in use by another run\n"},
                          held{{"t.rpt"}, "tape2fms: t.rpt: in use by another run\n"},
                          held{{"t.rpt", "t.fms"}, "tape2fms: t.fms: in use by another run\n"}}) {
        SCOPED_TRACE(c.err);
        harness::invocation inv = on_files(tape, fms_before, rpt_before);
        inv.locked = c.locked;
        expect_refused(harness::run(inv), c.err);
    }
}

// One patent and a short last record, whose length a normal run tells on standard
// error.
const std::string short_week =
    harness::weekly({"PATN", "WKU  05376800", "TTL  Reel", "ISD  19950103"}) + "PAL  short";

// -q leaves the screen empty and standard error too, and writes the same files.
TEST(Quiet, NothingOnTheScreenAndTheSameFiles)
{
    auto normal = harness::run_tape(short_week, fms_before, rpt_before);
    ASSERT_EQ(normal.err, starting + "10 bytes\r");
    for (const char* option : {"-q", "--quiet"}) {
        SCOPED_TRACE(option);
        harness::invocation inv = on_files(short_week, fms_before, rpt_before);
        inv.args.insert(inv.args.begin(), option);
        auto r = harness::run(inv);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.fms, normal.fms);
        EXPECT_EQ(r.rpt, normal.rpt);
    }
}

// A quiet run that fails says why on standard error, and nothing else.
TEST(Quiet, FailuresTellOnlyTheirReasons)
{
    struct quiet_case {
        const char* name;
        std::vector<std::string> args;
        std::string tape, err;
    };
    const std::string invalid = harness::weekly({"PATN", "WKU  X0294736"});
    for (const quiet_case& c :
         {quiet_case{"invalid_number", {"-q", "t.tape", "t.fms", "t.rpt"}, invalid,
                     "tape2fms: t.tape: invalid patent number 'X0294736' in patent 1\n" + nothing_appended},
          quiet_case{"no_header", {"-q", "t.tape", "t.fms", "t.rpt"}, "PATN\n",
                     "tape2fms: t.tape: no tape header record\n"},
          quiet_case{"files_missing", {"--quiet", "missing.tape", "t.fms", "no/t.rpt"}, "",
                     "tape2fms: missing.tape: No such file or directory\n"
                     "tape2fms: no/t.rpt: No such file or directory\n"}}) {
        SCOPED_TRACE(c.name);
        harness::invocation inv = on_files(c.tape, fms_before, rpt_before);
        inv.args = c.args;
        expect_refused(harness::run(inv), c.err);
    }
}

// A quiet run cannot ask for its paths.
TEST(Quiet, NeedsTheThreePaths)
{
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-q"}, {"--quiet", "t.tape", "t.fms"}, {"a", "-q", "b", "c", "d"}}) {
        harness::invocation inv;
        inv.args = args;
        auto r = harness::run(inv);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "tape2fms: --quiet needs the three paths TAPE FMS RPT\n"
                         "Try 'tape2fms --help' for more information.\n");
    }
}

// A file whose identity cannot be read might be an output given as the tape too: the
// run is refused before anything is written.
TEST(Injected, AFileWhoseIdentityCannotBeReadIsRefused)
{
    // ThreadSanitizer answers fstat itself, without the preloaded library.
    if (harness::thread_sanitized)
        GTEST_SKIP() << "fstat cannot be injected under ThreadSanitizer";
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"t.tape", "t.fms", "t.rpt"}, {"t.tape", "t.tape", "t.rpt"}}) {
        harness::invocation inv = on_files(short_week, fms_before, rpt_before);
        inv.args = args;
        inv.fault_shim = true;
        inv.env = {"TAPE2FMS_FAIL_FSTAT=1"};
        auto r = harness::run(inv);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "tape2fms: t.tape: Input/output error\n");
        EXPECT_EQ(r.tape, short_week);
        EXPECT_EQ(r.fms, fms_before);
        EXPECT_EQ(r.rpt, rpt_before);
    }
}

// A cut that fails is told for each file, with its reason.
TEST(Injected, ACutThatFailsIsTold)
{
    harness::invocation inv =
        on_files(harness::weekly({"PATN", "WKU  X0294736"}), fms_before, rpt_before);
    inv.fault_shim = true;
    inv.env = {"TAPE2FMS_FAIL_FTRUNCATE=1"};
    auto r = harness::run(inv);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, starting + "tape2fms: t.tape: invalid patent number 'X0294736' in patent 1\n"
                                "tape2fms: t.fms: cannot take back this run's lines: Input/output error\n"
                                "tape2fms: t.rpt: cannot take back this run's lines: Input/output error\n");
}

// A signal the run takes at a bad moment still takes it back: as the files are
// being completed, after the last block is written (the run is whole only once it
// holds the signals); or just before a write starts to wait for a FIFO that nobody
// reads (the write is broken off soon after).
TEST(Injected, ASignalAtABadMomentTakesTheRunBack)
{
    struct moment {
        const char* name;
        const char* env;
        std::string tape;
        std::vector<std::string> fifos;
        std::string err;
    };
    for (const moment& m :
         {moment{"as_the_files_are_completed", "TAPE2FMS_SIGINT_AT_DUP=1", short_week, {},
                 starting + "10 bytes\rtape2fms: t.tape: interrupted; nothing appended to t.fms and t.rpt\n"},
          moment{"before_a_write_that_waits", "TAPE2FMS_SIGINT_BEFORE_FULL_WRITE=1", week_of_gaps(), {"t.fms"},
                 starting + "tape2fms: t.tape: interrupted; nothing appended to t.rpt\n"}}) {
        SCOPED_TRACE(m.name);
        harness::invocation inv = on_files(m.tape, fms_before, rpt_before);
        inv.fifos = m.fifos;
        inv.fault_shim = true;
        inv.env = {m.env};
        auto r = harness::run(inv);
        EXPECT_EQ(r.status, 128 + SIGINT);
        EXPECT_EQ(r.err, m.err);
        if (m.fifos.empty()) {
            EXPECT_EQ(r.fms, fms_before);
        }
        EXPECT_EQ(r.rpt, rpt_before);
    }
}

// A screen that does not block and is full is waited for, not given up.
TEST(Injected, AFullScreenThatDoesNotBlockIsWaitedFor)
{
    const std::string tape = harness::many_patents(16000);
    const auto good = harness::run_tape(tape);
    harness::invocation inv = on_files(tape, "", "");
    inv.screen = harness::screen_to::slow_pipe;
    auto r = harness::run(inv);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, starting);
    EXPECT_TRUE(harness::same_text(r.out, good.out));
    EXPECT_TRUE(harness::same_text(r.fms, good.fms));
}

// A tape stream whose every other read is interrupted by a signal.
struct interrupted_tape {
    std::string bytes;
    size_t at = 0;
    bool interrupt = true;
};

ssize_t interrupted_read(void* cookie, char* buf, size_t size)
{
    auto& t = *static_cast<interrupted_tape*>(cookie);
    t.interrupt = !t.interrupt;
    if (!t.interrupt) {
        errno = EINTR;
        return -1;
    }
    size_t n = std::min(size, t.bytes.size() - t.at);
    std::memcpy(buf, t.bytes.data() + t.at, n);
    t.at += n;
    return static_cast<ssize_t>(n);
}

// An interrupted read that does not stop the run is read again: the run is the run
// of the same tape read without interrupts.
// A tape through a pipe that does not block, which the run meets empty while its
// writer is slow, is waited for as a pipe that blocks.
TEST(Injected, ATapeThatDoesNotBlockIsWaitedFor)
{
    for (const std::string& tape : {harness::many_patents(300), harness::many_patent_lines(300)}) {
        harness::invocation inv = on_files("", "", "");
        inv.args[0] = "-";
        inv.stdin_text = tape;
        inv.stdin_pipe = true;
        const auto good = harness::run(inv);
        ASSERT_EQ(good.status, 0);
        inv.stdin_nonblocking = true;
        auto r = harness::run(inv);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, starting);
        EXPECT_EQ(r.out, good.out);
        EXPECT_TRUE(harness::same_text(r.fms, good.fms));
        EXPECT_EQ(r.rpt, good.rpt);
    }
}

TEST(Injected, AnInterruptedReadIsReadAgain)
{
    interrupted_tape t{harness::many_patents(300)};
    std::string fms, rpt, good_fms, good_rpt;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    cookie_io_functions_t io{};
    io.read = interrupted_read;
    int status = convert_stream(fopencookie(&t, "rb", io), &fms, &rpt);
    int good = convert_in_memory(t.bytes.data(), t.bytes.size(), &good_fms, &good_rpt);
    testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 0);
    EXPECT_EQ(good, 0);
    EXPECT_EQ(err, starting + starting);
    EXPECT_TRUE(harness::same_text(fms, good_fms));
    EXPECT_TRUE(harness::same_text(rpt, good_rpt));
}

// However little memory the program is given, it says so and leaves both files as
// they were, or converts the week whole; it never aborts. Below the least the
// system's loader needs, the program does not start at all (exit status 127). The
// sanitizers reserve memory of their own, so no limit is tried under them.
TEST(Memory, TooLittleIsToldAtEveryPoint)
{
    if (harness::address_sanitized || harness::thread_sanitized)
        GTEST_SKIP() << "memory limits do not apply under the sanitizers";
    const std::string tape = harness::many_patents(200);
    const auto good = harness::run_tape(tape);
    int told = 0, whole = 0;
    for (long kib = 2048; kib <= 20480; kib += 64) {
        SCOPED_TRACE(kib);
        harness::invocation inv = on_files(tape, fms_before, rpt_before);
        inv.address_limit = kib * 1024;
        auto r = harness::run(inv);
        if (r.status == 127)
            continue;
        if (r.status == 0) {
            ++whole;
            EXPECT_TRUE(harness::same_text(r.fms, fms_before + good.fms));
            EXPECT_TRUE(harness::same_text(r.rpt, rpt_before + good.rpt));
            continue;
        }
        ++told;
        ASSERT_EQ(r.status, 1);
        ASSERT_GE(r.err.size(), 24u);
        EXPECT_TRUE(r.err.find("tape2fms: out of memory\n") != std::string::npos) << r.err;
        EXPECT_EQ(r.fms, fms_before);
        EXPECT_EQ(r.rpt, rpt_before);
    }
    EXPECT_GT(told, 0);
    EXPECT_GT(whole, 0);
}

} // namespace
