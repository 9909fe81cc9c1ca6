// Faults and noise: output files that fail, a tape that cannot be read, paths that
// cannot be opened, tapes of random or NUL bytes. A failing run says why, exits with
// 1, and leaves every byte the files held before it where it was.
#include <gtest/gtest.h>

#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "support/memory_run.h"
#include "support/seeds.h"
#include "harness.h"
#include "tape/tape.h"

namespace {

using harness::on_files;
using harness::PrintTo;

using harness::starting;
using harness::banner;
using harness::fms_before;
using harness::rpt_before;

// One patent with every section, so that both files get lines of their own.
const std::string one_patent = harness::weekly({
    "PATN", "WKU  05376800", "TTL  Reel", "ISD  19950103", "INVT", "NAM  Doe; Jane",
    "ASSG", "NAM  Reel Works", "CLAS", "OCL  242532", "ABST", "PAL  A reel.",
});

// What a run appends behind the earlier text of a file.
enum class appended { nothing, whole_run };

struct fault_case {
    const char* name;
    std::string tape, fms, rpt;     // the paths given; "tapes" is a folder, "missing/" does not exist
    appended fms_gets, rpt_gets;    // by t.fms and t.rpt, where they are the files used
    std::optional<std::string> out; // standard output; none: as in a good run
    std::string err;
    harness::screen_to screen = harness::screen_to::file;
};

class Faults : public testing::TestWithParam<fault_case> {};

// Both files hold text before the run. Compared with a good run of the same tape,
// a failing run appends the whole run or nothing, never rewrites, never touches the
// tape, and exits with 1 when it appended nothing, 3 when it appended the week but
// the screen failed.
TEST_P(Faults, SayWhyExitOneAndKeepEarlierBytes)
{
    const fault_case& c = GetParam();
    static const harness::result good = harness::run_tape(one_patent);
    ASSERT_EQ(good.status, 0);

    harness::invocation inv;
    inv.args = {c.tape, c.fms, c.rpt};
    inv.screen = c.screen;
    inv.files = {{"t.tape", one_patent},
                 {"t.fms", fms_before},
                 {"t.rpt", rpt_before},
                 {"tapes/t.tape", one_patent}};
    auto r = harness::run(inv);
    EXPECT_EQ(r.status, c.fms_gets == appended::whole_run ? 3 : 1);
    EXPECT_EQ(r.out, c.out.value_or(good.out));
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.tape, one_patent);
    EXPECT_EQ(r.fms, fms_before + (c.fms_gets == appended::whole_run ? good.fms : ""));
    EXPECT_EQ(r.rpt, rpt_before + (c.rpt_gets == appended::whole_run ? good.rpt : ""));
}

const std::string could_not_open_1 = "\nCould not open 1 files as listed above";
const std::string no_such = ": No such file or directory\n";
const std::string device_full = "tape2fms: /dev/full: No space left on device\n";
const std::string input_is_output = "tape2fms: t.tape: input file is output file\n";
const std::string first_line = "First    patent is 5376800\n";
using harness::nothing_appended;
using harness::week_nothing_appended;

INSTANTIATE_TEST_SUITE_P(
    Runs, Faults,
    testing::Values(
        // A failed write to either file takes the run back from the other: no run
        // report behind a listing that failed, no listing without its report. A
        // device holds what it took; only the regular file is named.
        fault_case{"fms_device_full", "t.tape", "/dev/full", "t.rpt", appended::nothing,
                   appended::nothing, first_line,
                   starting + device_full + "tape2fms: t.tape: nothing appended to t.rpt\n"},
        fault_case{"report_device_full", "t.tape", "t.fms", "/dev/full", appended::nothing,
                   appended::nothing, std::nullopt,
                   starting + device_full + "tape2fms: t.tape: nothing appended to t.fms\n"},
        fault_case{"both_devices_full", "t.tape", "/dev/full", "/dev/full", appended::nothing,
                   appended::nothing, first_line, starting + device_full},
        // A folder opens for reading but cannot be read: nothing is appended.
        fault_case{"tape_is_a_folder", "tapes", "t.fms", "t.rpt", appended::nothing,
                   appended::nothing, "", starting + "tape2fms: tapes: Is a directory\n"},
        // Every file that cannot be opened is named with the reason, then the count;
        // the files that did open get nothing.
        fault_case{"all_three_missing", "missing/t.tape", "missing/t.fms", "missing/t.rpt",
                   appended::nothing, appended::nothing,
                   "\nCAN'T OPEN INPUT FILE #######  missing/t.tape\n"
                   "CAN'T OPEN OUTPUT FILE *******  missing/t.fms\n",
                   "tape2fms: missing/t.tape" + no_such + "tape2fms: missing/t.fms" + no_such +
                       "CAN'T OPEN REPORT FILE *******  missing/t.rpt\n"
                       "tape2fms: missing/t.rpt" + no_such +
                       "\nCould not open 3 files as listed above"},
        fault_case{"tape_missing", "missing.tape", "t.fms", "t.rpt", appended::nothing,
                   appended::nothing, "\nCAN'T OPEN INPUT FILE #######  missing.tape\n",
                   "tape2fms: missing.tape" + no_such + could_not_open_1},
        fault_case{"fms_in_missing_folder", "t.tape", "missing/t.fms", "t.rpt", appended::nothing,
                   appended::nothing, "CAN'T OPEN OUTPUT FILE *******  missing/t.fms\n",
                   "tape2fms: missing/t.fms" + no_such + could_not_open_1},
        fault_case{"fms_is_a_folder", "t.tape", ".", "t.rpt", appended::nothing, appended::nothing,
                   "CAN'T OPEN OUTPUT FILE *******  .\n",
                   "tape2fms: .: Is a directory\n" + could_not_open_1},
        fault_case{"report_in_missing_folder", "t.tape", "t.fms", "missing/t.rpt",
                   appended::nothing, appended::nothing, "",
                   "CAN'T OPEN REPORT FILE *******  missing/t.rpt\n"
                   "tape2fms: missing/t.rpt" + no_such + could_not_open_1},
        // A tape that is also an output, or one file for both outputs: refused before
        // anything is written; the first clash alone is named.
        fault_case{"tape_is_fms", "t.tape", "t.tape", "t.rpt", appended::nothing,
                   appended::nothing, "", input_is_output},
        fault_case{"tape_is_report", "t.tape", "t.fms", "./t.tape", appended::nothing,
                   appended::nothing, "", input_is_output},
        fault_case{"tape_is_both", "t.tape", "t.tape", "t.tape", appended::nothing,
                   appended::nothing, "", input_is_output},
        fault_case{"fms_is_report", "t.tape", "t.fms", "./t.fms", appended::nothing,
                   appended::nothing, "",
                   "tape2fms: ./t.fms: FMS file and report file are the same file\n"},
        // The screen going away costs neither file.
        fault_case{"screen_device_full", "t.tape", "t.fms", "t.rpt", appended::whole_run,
                   appended::whole_run, "",
                   starting + "tape2fms: standard output: No space left on device\n",
                   harness::screen_to::device_full},
        fault_case{"screen_pipe_closed", "t.tape", "t.fms", "t.rpt", appended::whole_run,
                   appended::whole_run, "", starting + "tape2fms: standard output: Broken pipe\n",
                   harness::screen_to::broken_pipe}),
    harness::case_name{});

// The run that stops at an invalid patent number appends nothing, neither the
// listing nor the audit of the patents before it; an output that is a pipe gets
// nothing more once the run knows it stops (here nothing at all, as the run had
// written nothing there yet).
TEST(Faults, AnInvalidPatentNumberAppendsNothing)
{
    const std::string tape = one_patent + harness::tape({"PATN", "WKU  X5376801"});
    const std::string invalid = "tape2fms: t.tape: invalid patent number 'X5376801' in patent 2\n";
    auto r = harness::run_tape(tape, fms_before, rpt_before);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, starting + invalid + nothing_appended);
    EXPECT_EQ(r.fms, fms_before);
    EXPECT_EQ(r.rpt, rpt_before);

    for (const auto& [name, args, file] : {std::tuple{"fms_pipe", std::vector<std::string>{"-q", "t.tape", "/dev/stdout", "t.rpt"}, "t.rpt"},
                                           std::tuple{"report_pipe", std::vector<std::string>{"-q", "t.tape", "t.fms", "/dev/stdout"}, "t.fms"}}) {
        SCOPED_TRACE(name);
        harness::invocation inv = on_files(tape, fms_before, rpt_before);
        inv.args = args;
        inv.screen = harness::screen_to::unread_pipe;
        harness::expect_refused(harness::run(inv), invalid + "tape2fms: nothing appended to " + file + "\n",
                                fms_before, rpt_before);
    }
}

// Inputs that hold no tape header record are no week of patents: the reader wades
// through all of their bytes, then the run says so, appends nothing and exits with 1.
TEST(Faults, TapesWithoutHeaderAppendNothing)
{
    std::mt19937 gen(20240601); // fixed seed: the same bytes on every machine
    std::string random(100'003, '\0');
    for (char& c : random)
        c = static_cast<char>(gen() & 0xFF);
    ASSERT_EQ(random.find("HHHHH"), std::string::npos);

    const std::string bad_report = "\n\n BAD REPORT FROM GET HEADER REC ******$$$$$ ";
    const std::string no_header = "tape2fms: t.tape: no tape header record\n";
    const std::vector<std::tuple<const char*, std::string, std::string>> tapes = {
        {"empty_file", "", ""},
        {"records_without_header", harness::tape({"UREF", "PAL  text"}), ""},
        {"text_file", "Dear reader,\nthis is no tape.\n", ""},
        {"fms_file", fms_before, ""},
        {"short_header_tag", "HHHH", "4 bytes\r"},
        {"random_bytes", random, "3 bytes\r"},
        {"one_megabyte_of_nul", std::string(1 << 20, '\0'), "16 bytes\r"},
    };
    for (const auto& [name, bytes, short_record] : tapes) {
        SCOPED_TRACE(name);
        auto r = harness::run_tape(bytes, fms_before, rpt_before);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, bad_report);
        EXPECT_EQ(r.err, starting + short_record + no_header);
        EXPECT_EQ(r.fms, fms_before);
        EXPECT_EQ(r.rpt, rpt_before);
    }
}

// The screen and the run's messages go to standard output and standard error. A
// tape or an output that is also one of them would be written into, or overwritten:
// refused before anything is written, the tape and both files as they were. So is
// a tape pipe given as an output, whose end the run would wait for in vain. A quiet
// run writes no screen, and may list the week on its standard output; its failures
// still go to standard error. A standard error that is such a file is told nothing,
// not even the refusal, which would land in that file.
TEST(Faults, TheStreamsAreNeitherTapeNorOutput)
{
    struct refusal {
        const char* name;
        std::vector<std::string> args;
        bool tape_piped; // the tape on standard input, through a pipe
        std::string err;
    };
    const std::string input_is_output_piped = "tape2fms: -: input file is output file\n";
    for (const refusal& c : {
             refusal{"fms_is_stdout", {"t.tape", "stdout", "t.rpt"}, false,
                     "tape2fms: stdout: FMS file and standard output are the same file\n"},
             refusal{"report_is_stdout", {"t.tape", "t.fms", "./stdout"}, false,
                     "tape2fms: ./stdout: report file and standard output are the same file\n"},
             refusal{"fms_is_stderr", {"t.tape", "stderr", "t.rpt"}, false, ""},
             refusal{"fms_is_stderr_quiet", {"-q", "t.tape", "stderr", "t.rpt"}, false, ""},
             refusal{"tape_is_stdout", {"stdout", "t.fms", "t.rpt"}, false,
                     "tape2fms: stdout: input file is output file\n"},
             refusal{"tape_is_stderr_quiet", {"-q", "stderr", "t.fms", "t.rpt"}, false, ""},
             refusal{"tape_pipe_is_fms", {"-", "/dev/stdin", "t.rpt"}, true, input_is_output_piped},
             refusal{"tape_pipe_is_report", {"-q", "-", "t.fms", "/proc/self/fd/0"}, true, input_is_output_piped},
         }) {
        SCOPED_TRACE(c.name);
        harness::invocation inv = on_files(one_patent, fms_before, rpt_before);
        inv.args = c.args;
        if (c.tape_piped) {
            inv.stdin_text = one_patent;
            inv.stdin_pipe = inv.stdin_open = true;
        }
        auto r = harness::run(inv);
        harness::expect_refused(r, c.err, fms_before, rpt_before);
        EXPECT_EQ(r.tape, one_patent);
    }
    harness::invocation quiet = on_files(one_patent, fms_before, rpt_before);
    quiet.args = {"-q", "t.tape", "stdout", "t.rpt"};
    auto r = harness::run(quiet);
    const auto good = harness::run_tape(one_patent);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, good.fms);
    EXPECT_EQ(r.err, "");
}

// A stream opened at the first byte of one of the run's files (as 2<>FILE opens it)
// holds that file's earlier bytes, which a line of the run would overwrite; a stream
// on the tape's FIFO would feed the line to the tape. The run writes nothing there:
// a refusal, or a file that cannot be opened, is told on the other stream only, or
// not at all.
TEST(Faults, AStreamOnARunFileKeepsItsBytes)
{
    struct kept {
        const char* name;
        std::vector<std::string> args;
        std::vector<std::pair<std::string, std::string>> files;
        std::string fms_name, rpt_name, tape_name;
        std::string out, err; // the streams; a stream that is a run file holds that file
        bool tape_fifo = false; // the tape a FIFO that standard error is open on
    };
    const std::string missing_tape = "tape2fms: missing.tape: No such file or directory\n";
    for (const kept& c : {
             kept{"fms_on_stderr", {"t.tape", "stderr", "t.rpt"},
                  {{"t.tape", one_patent}, {"stderr", fms_before}, {"t.rpt", rpt_before}},
                  "stderr", "t.rpt", "t.tape", "", fms_before},
             kept{"tape_on_stderr", {"-q", "stderr", "t.fms", "t.rpt"},
                  {{"stderr", one_patent}, {"t.fms", fms_before}, {"t.rpt", rpt_before}},
                  "t.fms", "t.rpt", "stderr", "", one_patent},
             kept{"report_on_stderr_tape_missing", {"missing.tape", "t.fms", "stderr"},
                  {{"t.fms", fms_before}, {"stderr", rpt_before}},
                  "t.fms", "stderr", "t.tape", "\nCAN'T OPEN INPUT FILE #######  missing.tape\n", rpt_before},
             kept{"fms_on_stdout_tape_missing", {"missing.tape", "stdout", "t.rpt"},
                  {{"stdout", fms_before}, {"t.rpt", rpt_before}},
                  "stdout", "t.rpt", "t.tape", fms_before,
                  missing_tape + "\nCould not open 1 files as listed above"},
             kept{"tape_fifo_on_stderr", {"stderr", "t.fms", "t.rpt"},
                  {{"t.fms", fms_before}, {"t.rpt", rpt_before}},
                  "t.fms", "t.rpt", "stderr", "", "", true},
         }) {
        SCOPED_TRACE(c.name);
        harness::invocation inv;
        inv.args = c.args;
        inv.files = c.files;
        inv.fms_name = c.fms_name;
        inv.rpt_name = c.rpt_name;
        inv.tape_name = c.tape_name;
        inv.streams_kept = true;
        if (c.tape_fifo)
            inv.fifos = {"stderr"};
        auto r = harness::run(inv);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.fms, fms_before);
        EXPECT_EQ(r.rpt, rpt_before);
        if (c.tape_name == "stderr" && !c.tape_fifo) {
            EXPECT_EQ(r.tape, one_patent);
        }
    }
}

// /dev/null may stand for both outputs: it is no regular file.
TEST(Faults, DevNullMayBeBothOutputs)
{
    harness::invocation inv;
    inv.args = {"t.tape", "/dev/null", "/dev/null"};
    inv.files = {{"t.tape", one_patent}};
    auto r = harness::run(inv);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, starting);
}

// Closed standard descriptors are opened on /dev/null before any file is opened, so
// no screen text lands in a listing and no listing on the screen.
TEST(Faults, ClosedStandardDescriptorsTakeNoFile)
{
    static const harness::result good = harness::run_tape(one_patent);
    struct closed {
        const char* name;
        bool in, err;
        harness::screen_to screen;
    };
    for (const closed& c : {closed{"stdin_and_stderr", true, true, harness::screen_to::file},
                            closed{"all_three", true, true, harness::screen_to::closed},
                            closed{"stdout", false, false, harness::screen_to::closed}}) {
        SCOPED_TRACE(c.name);
        harness::invocation inv;
        inv.args = {"t.tape", "t.fms", "t.rpt"};
        inv.files = {{"t.tape", one_patent}};
        inv.close_stdin = c.in;
        inv.close_stderr = c.err;
        inv.screen = c.screen;
        auto r = harness::run(inv);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.fms, good.fms);
        EXPECT_EQ(r.rpt, good.rpt);
        EXPECT_EQ(r.tape, one_patent);
        if (c.screen == harness::screen_to::file) {
            EXPECT_EQ(r.out, good.out);
        }
    }
}

// A tape whose type changes on every patent makes the audit table grow by one entry
// a patent; with too little memory the run says so, exits with 1, and the files it
// created are empty again. The sanitizers reserve memory of their own, so the limit is not
// tried under them.
TEST(Faults, OutOfMemoryIsReportedNotAborted)
{
    if (harness::address_sanitized || harness::thread_sanitized)
        GTEST_SKIP() << "memory limits do not apply under the sanitizers";
    std::vector<std::string> records;
    for (int i = 0; i < 400'000; ++i) {
        records.push_back("PATN");
        records.push_back(i % 2 == 0 ? "WKU  D0" + std::to_string(1000000 + i)
                                     : "WKU  PP0" + std::to_string(100000 + i % 10000));
    }
    harness::invocation inv;
    inv.args = {"t.tape", "t.fms", "t.rpt"};
    inv.files = {{"t.tape", harness::weekly(records)}};
    inv.data_limit = 8L << 20;
    auto r = harness::run(inv);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, starting + "tape2fms: out of memory\n" + week_nothing_appended);
    EXPECT_EQ(r.fms, "");
    EXPECT_EQ(r.rpt, "");
    EXPECT_EQ(r.out.substr(0, 26), "First D  patent is D100000");
}

// Random records behind a header go through the dispatch loop and every skip.
TEST(Faults, RandomRecordsBehindAHeaderEndNormally)
{
    std::mt19937 gen(7);
    std::string noise(64 * 80 + 17, '\0');
    for (char& c : noise)
        c = static_cast<char>(gen() & 0xFF);
    auto r = harness::run_tape(harness::weekly({}) + noise, fms_before, rpt_before);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.fms.substr(0, fms_before.size() + banner.size()), fms_before + banner);
    EXPECT_EQ(r.rpt.substr(0, rpt_before.size()), rpt_before);
}

// A tape stream that hands out the first `good` bytes of a tape and then fails every
// read with EIO, as a failing disk or a lost network mount does part way through a
// file.
struct failing_tape {
    std::string bytes;
    std::size_t good = 0;
    std::size_t at = 0;
    bool closed = false;
};

ssize_t failing_read(void* cookie, char* buf, std::size_t size)
{
    auto& tape = *static_cast<failing_tape*>(cookie);
    if (tape.at >= tape.good) {
        errno = EIO;
        return -1;
    }
    std::size_t n = std::min(size, tape.good - tape.at);
    std::memcpy(buf, tape.bytes.data() + tape.at, n);
    tape.at += n;
    return static_cast<ssize_t>(n);
}

int failing_close(void* cookie)
{
    static_cast<failing_tape*>(cookie)->closed = true;
    return 0;
}

// Converts the failing tape in process, with both output files in memory and the
// screen and standard error captured.
harness::result convert_failing(failing_tape& tape)
{
    cookie_io_functions_t io{};
    io.read = failing_read;
    io.close = failing_close;
    FILE* stream = fopencookie(&tape, "rb", io);
    harness::result r;
    if (stream == nullptr) {
        ADD_FAILURE() << "fopencookie failed";
        return r;
    }
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    r.status = convert_stream(stream, &r.fms, &r.rpt);
    r.err = testing::internal::GetCapturedStderr();
    r.out = testing::internal::GetCapturedStdout();
    return r;
}

// Four patents, the second number missing; record 8 (from 0) holds the fourth
// patent's number.
const std::string four_patents = harness::weekly({
    "PATN", "WKU  040000005", "PATN", "WKU  040000025", "PATN", "WKU  040000035",
    "PATN", "WKU  040000045", "PATN", "WKU  040000055",
});

struct read_error_case {
    const char* name;
    std::size_t good; // bytes of four_patents read before the reads fail
    std::string out;
    bool taken_back; // the header record was met: the run appended, and takes it back
};

class ReadErrors : public testing::TestWithParam<read_error_case> {};

// A tape that cannot be read to its end stops the run with the reason and exit
// status 1, without the end-of-run report, and both files (here the in-process
// run's, held in memory) get nothing: the screen alone shows the audit of the
// numbers read. The run closes the tape all the same.
TEST_P(ReadErrors, StopTheRunWithoutItsReport)
{
    const read_error_case& c = GetParam();
    failing_tape tape{four_patents, c.good};
    harness::result r = convert_failing(tape);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, starting + "tape2fms: t.tape: Input/output error\n" +
                         (c.taken_back ? nothing_appended : ""));
    EXPECT_EQ(r.fms, "");
    EXPECT_EQ(r.rpt, "");
    EXPECT_EQ(r.out, c.out);
    EXPECT_TRUE(tape.closed);
}

INSTANTIATE_TEST_SUITE_P(
    Tapes, ReadErrors,
    testing::Values(
        read_error_case{"at_the_first_byte", 0, "", false},
        read_error_case{"inside_the_header_record", 40, "", false},
        // The record cut by the failure is no record: its nine bytes ("WKU  0400")
        // give no number.
        read_error_case{"inside_a_patent_number", 8 * 80 + 9,
                        "First    patent is 4000000\n"
                        " 2 patent is 4000002\r"
                        "Patent 4000001 is not in file t.tape.\n"
                        " 3 patent is 4000003\r",
                        true}),
    harness::case_name{});

// A failure far into the tape, many blocks of reading in: every record read whole
// before it is converted, the one it cuts is not, and the failure is told then; the
// run is taken back.
TEST(ReadErrors, RecordsBeforeTheFailureAreConverted)
{
    std::vector<std::string> records = harness::numbered_patents(3000, 4100000);
    // Record n (from 0, the header first) stands at 80 n; record 2 k + 2 holds the
    // number of patent k. The failure cuts record 2 * 2000 + 2 after 9 bytes.
    const std::size_t cut = (2 * 2000 + 2) * 80 + 9;
    failing_tape tape{harness::weekly(records), cut};
    harness::result r = convert_failing(tape);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, starting + "tape2fms: t.tape: Input/output error\n" + nothing_appended);
    const std::string last = " 2000 patent is 4101999\r";
    ASSERT_GE(r.out.size(), last.size());
    EXPECT_EQ(r.out.substr(r.out.size() - last.size()), last);
    EXPECT_EQ(r.fms, "");
    EXPECT_EQ(r.rpt, "");
}

// The FMS file of a long run is the in-process conversion's, byte for byte, and a
// write that fails far into it (the file may not grow beyond 700,000 bytes) stops
// the run soon after, with its reason: both files it created are empty again, the
// exit is 1.
TEST(FmsWrites, ManyBlocksInOrderAndAFailedWriteTakesTheRunBack)
{
    const std::string tape = harness::many_patents(16000);
    std::string fms, rpt;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    ASSERT_EQ(convert_in_memory(tape.data(), tape.size(), &fms, &rpt), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    ASSERT_GT(fms.size(), std::size_t{3} << 20);

    harness::result good = harness::run_tape(tape);
    EXPECT_EQ(good.status, 0);
    EXPECT_TRUE(harness::same_text(good.fms, fms));
    EXPECT_TRUE(harness::same_text(good.rpt, rpt));

    harness::invocation inv;
    inv.args = {"t.tape", "t.fms", "t.rpt"};
    inv.files = {{"t.tape", tape}};
    inv.file_limit = 700000;
    auto r = harness::run(inv);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, starting + "tape2fms: t.fms: File too large\n" + week_nothing_appended);
    EXPECT_EQ(r.fms, "");
    EXPECT_EQ(r.rpt, "");
    // The screen shows the audit up to where the run stopped, well before the end.
    EXPECT_LT(r.out.size(), out.size() / 2);
    EXPECT_TRUE(harness::same_text(r.out, out.substr(0, r.out.size())));
}

// A run that stops early, at an invalid patent number, on a tape of many blocks:
// the program gives what the in-process run gives.
TEST(EarlyStop, GivesWhatTheInProcessRunGives)
{
    std::string tape = harness::many_patents(16000);
    // Patent 100 of the 16,000 gets a number whose first character is refused.
    size_t at = tape.find("WKU  04100100");
    ASSERT_NE(at, std::string::npos);
    tape[at + 5] = 'X';
    std::string fms, rpt;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    int status = convert_in_memory(tape.data(), tape.size(), &fms, &rpt);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(status, 1);
    harness::result r = harness::run_tape(tape);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(harness::same_text(r.fms, fms));
    EXPECT_TRUE(harness::same_text(r.rpt, rpt));
    EXPECT_TRUE(harness::same_text(r.out, out));
    EXPECT_EQ(r.err, err);
}

// The fuzz target's in-process run on every seed gives what the program gives, run
// after run in one process: every global of a run is set afresh.
TEST(SeedCorpus, InProcessRunsMatchTheProgram)
{
    for (const auto& [name, bytes] : seed_tapes()) {
        SCOPED_TRACE(name);
        auto program = harness::run_tape(bytes);
        for (int pass = 0; pass < 2; ++pass) {
            SCOPED_TRACE(pass);
            harness::result r;
            testing::internal::CaptureStdout();
            testing::internal::CaptureStderr();
            r.status = convert_in_memory(bytes.data(), bytes.size(), &r.fms, &r.rpt);
            r.err = testing::internal::GetCapturedStderr();
            r.out = testing::internal::GetCapturedStdout();
            EXPECT_EQ(r.status, program.status);
            EXPECT_EQ(r.fms, program.fms);
            EXPECT_EQ(r.rpt, program.rpt);
            EXPECT_EQ(r.out, program.out);
            EXPECT_EQ(r.err, program.err);
        }
    }
}

} // namespace
