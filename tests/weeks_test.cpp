// Runs of many weeks (--fms FMS --rpt RPT TAPE...) against the loop of one-week runs
// that a script would run for the same weeks, one after the other in one folder:
// byte for byte the same files, the same screen and the same messages. A week that
// fails, an interrupt, the folder of the parts, the command line; and the faults of
// locking and of bringing the files onto the disk, in a run of one week and of many.
// No run leaves a folder of parts behind.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/archives.h"
#include "harness.h"

namespace {

using harness::PrintTo;
using harness::grows_beyond;

using harness::starting;
using harness::fms_before;
using harness::rpt_before;

// ---- weeks

// A week's file: its name and its bytes; a week without bytes is missing.
struct week {
    std::string name;
    std::optional<std::string> bytes;
};

// `count` patents with every section, numbered from `first`, `step` apart.
std::vector<std::string> patents(int first, int count, int step = 1)
{
    std::vector<std::string> records;
    for (int i = 0; i < count; ++i) {
        const std::string number = std::to_string(first + i * step);
        records.insert(records.end(), {"PATN", "WKU  0" + number + "5", "TTL  Reel number " + number,
                                       "ISD  19950103", "INVT", "NAM  Doe; Jane", "ASSG", "NAM  Reel Works",
                                       "CLAS", "OCL  242532", "ABST", "PAL  A reel that holds a length of tape."});
    }
    return records;
}

// An XML week: `count` short grant documents numbered from `first`.
std::string grants(int first, int count)
{
    std::string week;
    for (int i = 0; i < count; ++i)
        week += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<us-patent-grant>\n<us-bibliographic-data-grant>\n"
                "<publication-reference><document-id><doc-number>" +
                std::to_string(first + i) +
                "</doc-number><date>20230103</date></document-id></publication-reference>\n"
                "<invention-title>Reel for winding tape</invention-title>\n</us-bibliographic-data-grant>\n"
                "<abstract><p>A tape is wound onto a reel at constant tension.</p></abstract>\n"
                "<description><p>The hub turns.</p></description>\n</us-patent-grant>\n";
    return week;
}

std::string zipped(const std::string& text)
{
    archives::zip_entry entry;
    entry.text = text;
    return archives::zip({entry});
}

// Weeks of every kind: a record tape whose last record is short (told on standard
// error), a line file with every other number missing, a zipped record tape, a
// gzipped line file, an XML week and a zipped one.
const std::vector<week>& mixed_weeks()
{
    static const std::vector<week> weeks = {
        {"19950103.tape", harness::weekly(patents(5376800, 3)) + "PAL  short"},
        {"19950110.txt", harness::weekly_lines(patents(5376803, 4, 2))},
        {"19950117.zip", zipped(harness::weekly(patents(5376811, 2)))},
        {"19950124.gz", archives::gzip(harness::weekly_lines(patents(5376813, 3)))},
        {"20230103.xml", grants(11540000, 3)},
        {"20230110.zip", zipped(grants(11540003, 2))},
    };
    return weeks;
}

// ---- runs

// What a run left: the harness's result, and whether the FMS file and the report
// file are there.
struct outcome : harness::result {
    bool fms_exists = false;
    bool rpt_exists = false;
};

// The folders of parts (".tape2fms-*") in `folder`.
std::vector<std::string> parts_left(const std::string& folder)
{
    std::vector<std::string> left;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        if (entry.path().filename().string().starts_with(".tape2fms-"))
            left.push_back(entry.path().filename().string());
    return left;
}

// Waits for the end of a run that harness::start started and looks at its folder
// before harness::finish removes it: no folder of parts is left in the run's folder
// (where the FMS file is) nor in `temp` (a folder below it, or a path of its own).
outcome end_of(harness::started& s, const std::string& temp = "")
{
    siginfo_t info{};
    while (waitid(P_PID, static_cast<id_t>(s.pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
    for (const std::string& folder : {s.dir, temp.empty() ? s.dir : temp[0] == '/' ? temp : s.dir + "/" + temp})
        EXPECT_EQ(parts_left(folder), std::vector<std::string>{}) << "in " << folder;
    outcome o;
    o.fms_exists = std::filesystem::exists(s.dir + "/" + s.inv.fms_name);
    o.rpt_exists = std::filesystem::exists(s.dir + "/" + s.inv.rpt_name);
    static_cast<harness::result&>(o) = harness::finish(s);
    return o;
}

outcome run_checked(const harness::invocation& inv, const std::string& temp = "")
{
    harness::started s = harness::start(inv);
    return end_of(s, temp);
}

// The FMS file and the report file, t.fms and t.rpt, holding fms and rpt (none when
// empty).
void put_files(harness::invocation& inv, const std::string& fms, const std::string& rpt)
{
    if (!fms.empty())
        inv.files.push_back({"t.fms", fms});
    if (!rpt.empty())
        inv.files.push_back({"t.rpt", rpt});
}

// How the one-week runs of a loop are run.
struct loop_options {
    bool quiet = false;
    bool errors_on_screen = false;
    std::vector<std::string> env; // faults injected into each run
};

// The loop of one-week runs, `tape2fms [-q] TAPE t.fms t.rpt` for each week, one
// after the other, the files of each run those the run before left; it stops at the
// first run that fails, as a script's `|| break` does. after[0] holds the files
// before the loop; after[i] the files once i runs have ended, and all that those
// runs showed on standard output and standard error; its status is run i's.
std::vector<outcome> one_by_one(const std::vector<week>& weeks, const std::string& fms, const std::string& rpt,
                                const loop_options& o = {})
{
    std::vector<outcome> after(1);
    after[0].status = 0;
    after[0].fms = fms;
    after[0].rpt = rpt;
    for (const week& w : weeks) {
        harness::invocation inv;
        inv.args = {w.name, "t.fms", "t.rpt"};
        if (o.quiet)
            inv.args.insert(inv.args.begin(), "-q");
        if (w.bytes)
            inv.files.push_back({w.name, *w.bytes});
        put_files(inv, after.back().fms, after.back().rpt);
        inv.tape_name = w.name;
        inv.errors_on_screen = o.errors_on_screen;
        inv.env = o.env;
        inv.fault_shim = !o.env.empty();
        outcome r = run_checked(inv);
        r.out = after.back().out + r.out;
        r.err = after.back().err + r.err;
        after.push_back(r);
        if (r.status != 0)
            break;
    }
    return after;
}

// The run of many weeks: `tape2fms OPTIONS --fms t.fms --rpt t.rpt TAPE...`, the
// files holding fms and rpt.
harness::invocation many(const std::vector<std::string>& options, const std::vector<week>& weeks,
                         const std::string& fms, const std::string& rpt)
{
    harness::invocation inv;
    inv.args = options;
    inv.args.insert(inv.args.end(), {"--fms", "t.fms", "--rpt", "t.rpt"});
    for (const week& w : weeks) {
        inv.args.push_back(w.name);
        if (w.bytes)
            inv.files.push_back({w.name, *w.bytes});
    }
    put_files(inv, fms, rpt);
    return inv;
}

std::vector<week> from(const std::vector<week>& weeks, size_t first)
{
    return {weeks.begin() + static_cast<std::ptrdiff_t>(first), weeks.end()};
}

// The line that ends a run of many weeks stopped at `tape`.
std::string stopped(size_t appended, size_t weeks, const std::string& tape, bool interrupted = false)
{
    return std::string("tape2fms: ") + (interrupted ? "interrupted; " : "") + std::to_string(appended) + " of " +
           std::to_string(weeks) + " weeks appended; stopped at " + tape + "\n";
}

// `told`, a line of the run's own, behind the text: on a line of its own (a carriage
// return, behind the length of a short last record, ends a line as well).
std::string behind(const std::string& text, const std::string& told)
{
    const bool line_open = !text.empty() && text.back() != '\n' && text.back() != '\r';
    return text + (!told.empty() && line_open ? "\n" : "") + told;
}

// What the run showed is what `want` holds, the line `told` behind its messages;
// where standard error is the screen's file, both are in one, in their order.
void expect_shown(const harness::result& r, const harness::result& want, const std::string& told,
                  bool errors_on_screen)
{
    if (errors_on_screen) {
        EXPECT_TRUE(harness::same_text(r.out, behind(want.out, told)));
        EXPECT_EQ(r.err, "");
    } else {
        EXPECT_TRUE(harness::same_text(r.out, want.out));
        EXPECT_EQ(r.err, behind(want.err, told));
    }
}

// The files a run left are those of `want`.
void expect_files(const harness::result& r, const harness::result& want)
{
    EXPECT_TRUE(harness::same_text(r.fms, want.fms));
    EXPECT_TRUE(harness::same_text(r.rpt, want.rpt));
}

bool has(const std::vector<std::string>& options, const char* option)
{
    return std::find(options.begin(), options.end(), option) != options.end();
}

// ---- many weeks as one run per week

struct loop_case {
    const char* name;
    std::vector<std::string> options; // -q goes to each one-week run as well
    bool errors_on_screen;
    bool earlier_text; // the files hold text before the run
    std::string temp;  // a folder of the run's folder given to --temp-dir
};

class WeeksAsOneRunEach : public testing::TestWithParam<loop_case> {};

TEST_P(WeeksAsOneRunEach, GiveTheFilesAndTheScreenOfTheLoop)
{
    const loop_case& c = GetParam();
    const std::vector<week>& weeks = mixed_weeks();
    const std::string fms = c.earlier_text ? fms_before : "", rpt = c.earlier_text ? rpt_before : "";
    const auto loop = one_by_one(weeks, fms, rpt, {has(c.options, "-q"), c.errors_on_screen, {}});
    ASSERT_EQ(loop.size(), weeks.size() + 1);
    ASSERT_EQ(loop.back().status, 0) << loop.back().err;

    harness::invocation inv = many(c.options, weeks, fms, rpt);
    inv.errors_on_screen = c.errors_on_screen;
    if (!c.temp.empty()) {
        inv.args.insert(inv.args.begin(), {"--temp-dir", c.temp});
        inv.files.push_back({c.temp + "/.keep", ""});
    }
    auto r = run_checked(inv, c.temp);
    EXPECT_EQ(r.status, 0);
    expect_shown(r, loop.back(), "", c.errors_on_screen);
    expect_files(r, loop.back());
}

INSTANTIATE_TEST_SUITE_P(
    Runs, WeeksAsOneRunEach,
    testing::Values(loop_case{"default_jobs", {}, false, false, ""},
                    loop_case{"one_job", {"-j", "1"}, false, false, ""},
                    loop_case{"two_jobs", {"-j", "2"}, false, false, ""},
                    loop_case{"eight_jobs", {"--jobs", "8"}, false, false, ""},
                    loop_case{"quiet", {"-q", "-j", "8"}, false, false, ""},
                    loop_case{"errors_on_screen", {}, true, false, ""},
                    loop_case{"errors_on_screen_one_job", {"-j", "1"}, true, false, ""},
                    loop_case{"quiet_errors_on_screen", {"-q"}, true, false, ""},
                    loop_case{"earlier_text", {}, false, true, ""},
                    loop_case{"earlier_text_errors_on_screen", {"-j", "8"}, true, true, ""},
                    loop_case{"temp_folder_of_its_own", {}, false, true, "parts"}),
    harness::case_name{});

// ---- a week that fails

struct failure_case {
    const char* name;
    week failing, mended; // the week that stops the run, and the same week mended
    std::vector<std::string> options;
    bool errors_on_screen;
};

class FailedWeeks : public testing::TestWithParam<failure_case> {};

// The third of four weeks fails: its own messages, then the count; the files hold
// the two weeks before it. The run from that week on, once it is mended, completes
// the files as the loop over the four weeks does.
TEST_P(FailedWeeks, StopTheRunBehindTheWeeksBefore)
{
    const failure_case& c = GetParam();
    const std::vector<week>& mixed = mixed_weeks();
    const std::vector<week> weeks = {mixed[0], mixed[1], c.failing, mixed[4]};
    const std::vector<week> mended = {mixed[0], mixed[1], c.mended, mixed[4]};
    const loop_options o{has(c.options, "-q"), c.errors_on_screen, {}};
    const auto loop = one_by_one(weeks, fms_before, rpt_before, o);
    ASSERT_EQ(loop.size(), 4u);
    ASSERT_EQ(loop.back().status, 1);
    ASSERT_EQ(loop.back().fms, loop[2].fms);

    harness::invocation inv = many(c.options, weeks, fms_before, rpt_before);
    inv.errors_on_screen = c.errors_on_screen;
    auto r = run_checked(inv);
    EXPECT_EQ(r.status, 1);
    expect_shown(r, loop.back(), stopped(2, 4, c.failing.name), c.errors_on_screen);
    expect_files(r, loop[2]);

    const auto good = one_by_one(mended, fms_before, rpt_before, o);
    ASSERT_EQ(good.size(), 5u);
    ASSERT_EQ(good.back().status, 0);
    harness::invocation again = many(c.options, from(mended, 2), r.fms, r.rpt);
    again.errors_on_screen = c.errors_on_screen;
    auto a = run_checked(again);
    EXPECT_EQ(a.status, 0);
    harness::result rest = good.back();
    rest.out = rest.out.substr(good[2].out.size());
    rest.err = rest.err.substr(good[2].err.size());
    expect_shown(a, rest, "", c.errors_on_screen);
    expect_files(a, good.back());
}

const std::string third_week = harness::weekly(patents(5376811, 2));
const std::string xml_week = grants(11540010, 3);

INSTANTIATE_TEST_SUITE_P(
    Runs, FailedWeeks,
    testing::Values(
        failure_case{"tape_without_header_record", {"w3.tape", harness::tape(patents(5376811, 2))},
                     {"w3.tape", third_week}, {}, false},
        failure_case{"tape_without_header_record_one_job", {"w3.tape", harness::tape(patents(5376811, 2))},
                     {"w3.tape", third_week}, {"-j", "1"}, true},
        // The run reads the week far enough to append, then takes it back.
        failure_case{"invalid_patent_number",
                     {"w3.tape", harness::weekly(patents(5376811, 2)) + harness::tape({"PATN", "WKU  X5376813"})},
                     {"w3.tape", third_week}, {"-j", "8"}, false},
        failure_case{"cut_xml_week", {"w3.xml", xml_week.substr(0, xml_week.rfind("<invention-title"))},
                     {"w3.xml", xml_week}, {}, false},
        failure_case{"cut_xml_week_quiet", {"w3.xml", xml_week.substr(0, xml_week.rfind("<invention-title"))},
                     {"w3.xml", xml_week}, {"-q"}, true},
        failure_case{"zip_cut_short", {"w3.zip", zipped(third_week).substr(0, 200)}, {"w3.zip", zipped(third_week)},
                     {}, false},
        failure_case{"missing_tape", {"w3.tape", std::nullopt}, {"w3.tape", third_week}, {}, false},
        failure_case{"missing_tape_errors_on_screen", {"w3.tape", std::nullopt}, {"w3.tape", third_week}, {}, true},
        failure_case{"missing_tape_quiet", {"w3.tape", std::nullopt}, {"w3.tape", third_week}, {"-q"}, false}),
    harness::case_name{});

// A run that appends nothing, of one week or of many whose first week fails, leaves
// no output file that it made itself.
struct refusal_case {
    const char* name;
    week failing;
};

class RefusedRuns : public testing::TestWithParam<refusal_case> {};

TEST_P(RefusedRuns, LeaveNoFileTheyMade)
{
    const refusal_case& c = GetParam();
    const auto one = one_by_one({c.failing}, "", "");
    ASSERT_EQ(one.size(), 2u);
    EXPECT_EQ(one[1].status, 1);
    EXPECT_FALSE(one[1].fms_exists);
    EXPECT_FALSE(one[1].rpt_exists);

    auto r = run_checked(many({}, {c.failing, mixed_weeks()[0]}, "", ""));
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(r.fms_exists);
    EXPECT_FALSE(r.rpt_exists);
    expect_shown(r, one[1], stopped(0, 2, c.failing.name), false);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, RefusedRuns,
    testing::Values(refusal_case{"no_header_record", {"w1.tape", harness::tape(patents(5376811, 2))}},
                    refusal_case{"invalid_patent_number", {"w1.tape", harness::weekly({"PATN", "WKU  X5376813"})}},
                    refusal_case{"cut_xml_week", {"w1.xml", xml_week.substr(0, 300)}},
                    refusal_case{"missing_tape", {"w1.tape", std::nullopt}}),
    harness::case_name{});

// ---- interrupts

// Waits until the first week is being converted: its FMS part, in the folder of
// parts in `dir`, has grown; false after ten seconds.
bool converts_first_week(const std::string& dir)
{
    for (int i = 0; i < 10'000; ++i) {
        for (const std::string& folder : parts_left(dir)) {
            struct stat st;
            if (stat((dir + "/" + folder + "/1.fms").c_str(), &st) == 0 && st.st_size > 0)
                return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// Three long weeks, each converted in about a quarter of a second: zipped XML weeks of
// 40,000 documents, each numbered on from the week before.
const std::vector<week>& long_weeks()
{
    static const std::vector<week> weeks = [] {
        std::vector<week> w;
        for (int i = 0; i < 3; ++i)
            w.push_back({"2023-w" + std::to_string(i + 1) + ".zip", zipped(grants(11540000 + 40000 * i, 40000))});
        return w;
    }();
    return weeks;
}

const std::vector<outcome>& long_loop()
{
    static const auto loop = one_by_one(long_weeks(), fms_before, rpt_before);
    return loop;
}

struct signal_case {
    const char* name;
    int sig;
    std::vector<std::string> options;
    // Sent once the FMS file has grown beyond this many whole weeks; -1: once the
    // first week is being converted.
    int weeks_grown;
};

class InterruptedWeeks : public testing::TestWithParam<signal_case> {};

// The run ends by the signal with K whole weeks appended, K told; the run from the
// week it stopped at completes the year, each week once.
TEST_P(InterruptedWeeks, KeepWholeWeeksAndEndByTheSignal)
{
    const signal_case& c = GetParam();
    const std::vector<week>& weeks = long_weeks();
    const auto& loop = long_loop();
    ASSERT_EQ(loop.size(), weeks.size() + 1);
    ASSERT_EQ(loop.back().status, 0);

    harness::started s = harness::start(many(c.options, weeks, fms_before, rpt_before));
    if (c.weeks_grown >= 0) {
        ASSERT_TRUE(grows_beyond(s.dir + "/t.fms", loop[static_cast<size_t>(c.weeks_grown)].fms.size()));
    } else {
        ASSERT_TRUE(converts_first_week(s.dir));
    }
    kill(s.pid, c.sig);
    auto r = end_of(s);
    ASSERT_EQ(r.status, 128 + c.sig) << "the run ended before the signal";
    size_t k = 0;
    while (k < weeks.size() && !r.err.ends_with(stopped(k, weeks.size(), weeks[k].name, true)))
        ++k;
    ASSERT_LT(k, weeks.size()) << r.err;
    EXPECT_EQ(r.err, loop[k].err + stopped(k, weeks.size(), weeks[k].name, true));
    // The screen of the last week appended may be cut short by the signal.
    EXPECT_TRUE(loop[k].out.starts_with(r.out));
    EXPECT_TRUE(r.out.starts_with(loop[k == 0 ? 0 : k - 1].out));
    expect_files(r, loop[k]);

    auto again = run_checked(many({}, from(weeks, k), r.fms, r.rpt));
    EXPECT_EQ(again.status, 0);
    EXPECT_TRUE(harness::same_text(again.out, loop.back().out.substr(loop[k].out.size())));
    EXPECT_EQ(again.err, loop.back().err.substr(loop[k].err.size()));
    expect_files(again, loop.back());
}

INSTANTIATE_TEST_SUITE_P(
    Runs, InterruptedWeeks,
    testing::Values(signal_case{"sigint_while_converting_the_first_week", SIGINT, {"-j", "1"}, -1},
                    signal_case{"sigterm_while_appending_the_first_week", SIGTERM, {"-j", "2"}, 0},
                    signal_case{"sigint_behind_the_first_week", SIGINT, {"-j", "2"}, 1},
                    signal_case{"sigterm_behind_the_first_week", SIGTERM, {"-j", "1"}, 1}),
    harness::case_name{});

// ---- the folder of the parts

// The random part of the name of a folder of parts, made plain.
std::string masked(std::string text)
{
    for (size_t at = 0; (at = text.find(".tape2fms-", at)) != std::string::npos; at += 16)
        text.replace(at + 10, std::min<size_t>(6, text.size() - at - 10), "XXXXXX");
    return text;
}

// A folder that is not there: nothing appended, and no output file made.
TEST(TempFolder, ThatIsMissingRefusesTheRun)
{
    for (bool earlier : {false, true}) {
        SCOPED_TRACE(earlier ? "files with earlier text" : "no files before");
        const std::string fms = earlier ? fms_before : "", rpt = earlier ? rpt_before : "";
        harness::invocation inv = many({"--temp-dir", "no/such"}, {mixed_weeks()[0], mixed_weeks()[1]}, fms, rpt);
        auto r = run_checked(inv);
        harness::expect_refused(r,
                                "tape2fms: no/such: No such file or directory\n" +
                                    stopped(0, 2, mixed_weeks()[0].name),
                                fms, rpt);
        EXPECT_EQ(r.fms_exists, earlier);
        EXPECT_EQ(r.rpt_exists, earlier);
    }
}

// A folder too small for the second week's parts: the week stops the run, the first
// stays; the message names the part that did not fit.
TEST(TempFolder, ThatIsFullStopsTheRunAtTheWeekThatDoesNotFit)
{
    const std::string small = harness::fresh_dir();
    if (mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "a small tmpfs cannot be mounted here: " << std::strerror(errno);
    const std::vector<week> weeks = {mixed_weeks()[0], {"big.tape", harness::many_patents(2000)}, mixed_weeks()[1]};
    const auto loop = one_by_one(weeks, fms_before, rpt_before);
    harness::invocation inv = many({"-j", "1", "--temp-dir", small}, weeks, fms_before, rpt_before);
    auto r = run_checked(inv, small);
    umount2(small.c_str(), MNT_DETACH);
    std::filesystem::remove_all(small);
    ASSERT_EQ(loop.size(), 4u);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(masked(r.err), loop[1].err + starting + "tape2fms: " + small +
                                 "/.tape2fms-XXXXXX/2.fms: No space left on device\n"
                                 "tape2fms: big.tape: nothing appended to t.fms and t.rpt\n" +
                                 stopped(1, 3, "big.tape"));
    // The screen of the week that stopped the run, as far as it went.
    ASSERT_TRUE(r.out.starts_with(loop[1].out));
    EXPECT_TRUE(loop[2].out.substr(loop[1].out.size()).starts_with(r.out.substr(loop[1].out.size())));
    expect_files(r, loop[1]);
}

// ---- the command line

struct usage_case {
    const char* name;
    std::vector<std::string> args;
    std::string err; // behind "tape2fms: "
};

class WeeksUsage : public testing::TestWithParam<usage_case> {};

TEST_P(WeeksUsage, IsRefusedWithExitTwo)
{
    const usage_case& c = GetParam();
    harness::invocation inv;
    inv.args = c.args;
    inv.files = {{"t.tape", third_week}};
    auto r = run_checked(inv);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "tape2fms: " + c.err + "\nTry 'tape2fms --help' for more information.\n");
    EXPECT_FALSE(r.fms_exists);
    EXPECT_FALSE(r.rpt_exists);
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, WeeksUsage,
    testing::Values(
        usage_case{"fms_without_rpt", {"--fms", "t.fms", "t.tape"}, "--fms and --rpt go together, each with its path"},
        usage_case{"rpt_without_fms", {"--rpt", "t.rpt", "t.tape"}, "--fms and --rpt go together, each with its path"},
        usage_case{"fms_without_tape", {"--fms", "t.fms", "--rpt", "t.rpt"}, "--fms and --rpt need at least one TAPE"},
        usage_case{"jobs_zero", {"-j", "0", "--fms", "t.fms", "--rpt", "t.rpt", "t.tape"},
                   "-j takes a number of weeks from 1 to 4096, not '0'"},
        usage_case{"jobs_not_a_number", {"-j", "x", "--fms", "t.fms", "--rpt", "t.rpt", "t.tape"},
                   "-j takes a number of weeks from 1 to 4096, not 'x'"},
        usage_case{"jobs_without_value", {"--fms", "t.fms", "--rpt", "t.rpt", "t.tape", "-j"},
                   "option '-j' needs a value"},
        usage_case{"jobs_without_fms", {"-j", "2", "t.tape", "t.fms", "t.rpt"},
                   "-j and --temp-dir go with --fms and --rpt"},
        usage_case{"temp_dir_without_fms", {"--temp-dir", ".", "t.tape", "t.fms", "t.rpt"},
                   "-j and --temp-dir go with --fms and --rpt"}),
    harness::case_name{});

// ---- locks and the disk

struct lock_case {
    const char* name;
    const char* fails_with;
    std::string reason; // why the run is refused; empty: the run goes on unlocked
};

class FailedLocks : public testing::TestWithParam<lock_case> {};

// A lock that fails for want of locks on the file system lets the run go on; any
// other failure refuses it, in a run of one week and of many, before anything is
// written or made.
TEST_P(FailedLocks, RefuseTheRunUnlessTheFileSystemHasNoLocks)
{
    const lock_case& c = GetParam();
    const std::vector<week> weeks = {mixed_weeks()[0], mixed_weeks()[4]};
    const std::vector<std::string> env = {std::string("TAPE2FMS_FAIL_FLOCK=") + c.fails_with};
    for (bool earlier : {false, true}) {
        SCOPED_TRACE(earlier ? "files with earlier text" : "no files before");
        const std::string fms = earlier ? fms_before : "", rpt = earlier ? rpt_before : "";
        const auto loop = one_by_one(weeks, fms, rpt);
        const auto injected = one_by_one(weeks, fms, rpt, {false, false, env});
        harness::invocation inv = many({}, weeks, fms, rpt);
        inv.env = env;
        inv.fault_shim = true;
        auto r = run_checked(inv);
        if (c.reason.empty()) {
            ASSERT_EQ(injected.size(), 3u);
            expect_shown(injected.back(), loop.back(), "", false);
            expect_files(injected.back(), loop.back());
            EXPECT_EQ(r.status, 0);
            expect_shown(r, loop.back(), "", false);
            expect_files(r, loop.back());
            continue;
        }
        const std::string refused = "tape2fms: t.fms: cannot lock: " + c.reason + "\n";
        ASSERT_EQ(injected.size(), 2u);
        harness::expect_refused(injected[1], refused, fms, rpt);
        harness::expect_refused(r, refused + stopped(0, 2, weeks[0].name), fms, rpt);
        EXPECT_EQ(r.fms_exists, earlier);
        EXPECT_EQ(r.rpt_exists, earlier);
    }
}

INSTANTIATE_TEST_SUITE_P(Injected, FailedLocks,
                         testing::Values(lock_case{"io_error", "EIO", "Input/output error"},
                                         lock_case{"out_of_memory", "ENOMEM", "Cannot allocate memory"},
                                         lock_case{"bad_descriptor", "EBADF", "Bad file descriptor"},
                                         lock_case{"no_locks", "ENOLCK", ""},
                                         lock_case{"locks_not_supported", "EINVAL", ""}),
                         harness::case_name{});

// A file that cannot be brought onto the disk has failed as a write fails: the week
// is taken back. A run of one week tells it as any failed write; a run of many, as a
// write that fails while the week is appended (here the first: every sync fails).
TEST(FailedSync, TakesTheWeekBack)
{
    const std::vector<std::string> env = {"TAPE2FMS_FAIL_FDATASYNC=1"};
    const std::vector<week> weeks = {{"t.tape", third_week}, mixed_weeks()[1]};
    for (bool earlier : {false, true}) {
        SCOPED_TRACE(earlier ? "files with earlier text" : "no files before");
        const std::string fms = earlier ? fms_before : "", rpt = earlier ? rpt_before : "";
        const auto good = one_by_one(weeks, fms, rpt);
        const auto loop = one_by_one(weeks, fms, rpt, {false, false, env});
        ASSERT_EQ(loop.size(), 2u);
        EXPECT_EQ(loop[1].status, 1);
        EXPECT_EQ(loop[1].out, good[1].out);
        EXPECT_EQ(loop[1].err, starting + "tape2fms: t.fms: Input/output error\n"
                                          "tape2fms: t.tape: nothing appended to t.fms and t.rpt\n");
        expect_files(loop[1], good[0]);
        EXPECT_EQ(loop[1].fms_exists, earlier);
        EXPECT_EQ(loop[1].rpt_exists, earlier);

        harness::invocation inv = many({}, weeks, fms, rpt);
        inv.env = env;
        inv.fault_shim = true;
        auto r = run_checked(inv);
        harness::expect_refused(r, "tape2fms: t.fms: Input/output error\n" + stopped(0, 2, "t.tape"), fms, rpt);
        EXPECT_EQ(r.fms_exists, earlier);
        EXPECT_EQ(r.rpt_exists, earlier);
    }
}

// A write that fails as the second week is appended (the FMS file may not grow
// beyond the first week and part of the second): the second week is taken back, the
// first stays.
TEST(FailedAppend, TakesTheWeekBackAndKeepsTheWeeksBefore)
{
    const std::vector<week> weeks = {mixed_weeks()[0], {"big.tape", harness::many_patents(2000)},
                                     mixed_weeks()[1]};
    const auto loop = one_by_one(weeks, fms_before, rpt_before);
    ASSERT_EQ(loop.size(), 4u);
    // Each week's own part fits; the first week and the second together do not.
    const size_t second = loop[2].fms.size() - loop[1].fms.size();
    harness::invocation inv = many({"-j", "1"}, weeks, fms_before, rpt_before);
    inv.file_limit = static_cast<long>(second + loop[1].fms.size() / 2);
    auto r = run_checked(inv);
    EXPECT_EQ(r.status, 1);
    expect_shown(r, loop[1], "tape2fms: t.fms: File too large\n" + stopped(1, 3, "big.tape"), false);
    expect_files(r, loop[1]);
}

// Every week appended, the screen lost: exit 3, the screen's failure told once.
TEST(LostScreen, ExitsThreeWithEveryWeekAppended)
{
    const std::vector<week> weeks = {mixed_weeks()[0], mixed_weeks()[4]};
    const auto loop = one_by_one(weeks, fms_before, rpt_before);
    harness::invocation inv = many({}, weeks, fms_before, rpt_before);
    inv.screen = harness::screen_to::device_full;
    auto r = run_checked(inv);
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, loop.back().err + "tape2fms: standard output: No space left on device\n");
    expect_files(r, loop.back());
}

} // namespace
