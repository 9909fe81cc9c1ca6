// Faults and noise: output files that fail, a tape that cannot be read, paths that
// cannot be opened, tapes of random or NUL bytes. A failing run says why, exits with
// 1, and leaves every byte the files held before it where it was.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "../fuzz/memory_run.h"
#include "../fuzz/seeds.h"
#include "harness.h"

namespace {

const std::string starting = "\nStarting the DATA transfer NOW *****\n";
const std::string banner_line = "                    WEEKLY PATENT ISSUES FILE \n";
const std::string fms_before = "EARLIER LISTING\nPATENT NUMBER = 5000000\n";
const std::string rpt_before = "EARLIER REPORT\nTOTAL 1 patents in file old.tape.\n";

// One patent with every section, so that both files get lines of their own.
const std::string one_patent = harness::weekly({
    "PATN", "WKU  05376800", "TTL  Reel", "ISD  19950103", "INVT", "NAM  Doe; Jane",
    "ASSG", "NAM  Reel Works", "CLAS", "OCL  242532", "ABST", "PAL  A reel.",
});

// What a run appends behind the earlier text of a file.
enum class appended { nothing, banner, whole_run };

struct fault_case {
    const char* name;
    std::string tape, fms, rpt;     // the paths given; "tapes" is a folder, "missing/" does not exist
    appended fms_gets, rpt_gets;    // by t.fms and t.rpt, where they are the files used
    std::optional<std::string> out; // standard output; none: as in a good run
    std::string err;
};

void PrintTo(const fault_case& c, std::ostream* os)
{
    *os << c.name;
}

class Faults : public testing::TestWithParam<fault_case> {};

// Both files hold text before the run. Compared with a good run of the same tape,
// a failing run appends the same lines or fewer, never rewrites, and exits with 1.
TEST_P(Faults, SayWhyExitOneAndKeepEarlierBytes)
{
    const fault_case& c = GetParam();
    static const harness::result good = harness::run_tape(one_patent);
    ASSERT_EQ(good.status, 0);

    harness::invocation inv;
    inv.args = {c.tape, c.fms, c.rpt};
    inv.files = {{"t.tape", one_patent},
                 {"t.fms", fms_before},
                 {"t.rpt", rpt_before},
                 {"tapes/t.tape", one_patent}};
    auto r = harness::run(inv);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, c.out.value_or(good.out));
    EXPECT_EQ(r.err, c.err);
    auto expect_file = [](const std::string& after, const std::string& before, appended what,
                          const std::string& run) {
        switch (what) {
        case appended::nothing: EXPECT_EQ(after, before); break;
        case appended::banner: EXPECT_EQ(after, before + banner_line); break;
        case appended::whole_run: EXPECT_EQ(after, before + run); break;
        }
    };
    expect_file(r.fms, fms_before, c.fms_gets, good.fms);
    expect_file(r.rpt, rpt_before, c.rpt_gets, good.rpt);
}

const std::string could_not_open_1 = "\nCould not open 1 files as listed above";

INSTANTIATE_TEST_SUITE_P(
    Runs, Faults,
    testing::Values(
        fault_case{"fms_device_full", "t.tape", "/dev/full", "t.rpt", appended::nothing,
                   appended::whole_run, std::nullopt,
                   starting + "tape2fms: /dev/full: No space left on device\n"},
        fault_case{"report_device_full", "t.tape", "t.fms", "/dev/full", appended::whole_run,
                   appended::nothing, std::nullopt,
                   starting + "tape2fms: /dev/full: No space left on device\n"},
        fault_case{"both_devices_full", "t.tape", "/dev/full", "/dev/full", appended::nothing,
                   appended::nothing, std::nullopt,
                   starting + "tape2fms: /dev/full: No space left on device\n"
                              "tape2fms: /dev/full: No space left on device\n"},
        // A folder opens for reading but cannot be read: no run report.
        fault_case{"tape_is_a_folder", "tapes", "t.fms", "t.rpt", appended::banner,
                   appended::nothing, "", starting + "tape2fms: tapes: Is a directory\n"},
        fault_case{"fms_in_missing_folder", "t.tape", "missing/t.fms", "t.rpt", appended::nothing,
                   appended::nothing, "CAN'T OPEN OUTPUT FILE *******  missing/t.fms\n",
                   could_not_open_1},
        fault_case{"report_in_missing_folder", "t.tape", "t.fms", "missing/t.rpt",
                   appended::banner, appended::nothing, "",
                   "CAN'T OPEN REPORT FILE *******  missing/t.rpt\n" + could_not_open_1},
        fault_case{"tape_missing", "missing.tape", "t.fms", "t.rpt", appended::banner,
                   appended::nothing, "\nCAN'T OPEN INPUT FILE #######  missing.tape\n",
                   could_not_open_1}),
    [](const testing::TestParamInfo<fault_case>& i) { return std::string(i.param.name); });

// The run that stops at an invalid patent number keeps the earlier bytes too.
TEST(Faults, AnInvalidPatentNumberKeepsEarlierBytes)
{
    auto r = harness::run_tape(one_patent + harness::tape({"PATN", "WKU  X5376801"}), fms_before,
                               rpt_before);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.fms.substr(0, fms_before.size() + banner_line.size()), fms_before + banner_line);
    EXPECT_EQ(r.rpt.substr(0, rpt_before.size()), rpt_before);
    EXPECT_GT(r.rpt.size(), rpt_before.size()); // the first patent's First line
}

// Bytes that hold no header record: the reader must wade through all of them and the
// run must end exactly as for an empty tape file.
TEST(Faults, NoiseTapesEndLikeAnEmptyTape)
{
    auto empty = harness::run_tape("", fms_before, rpt_before);
    ASSERT_EQ(empty.status, 0);
    EXPECT_EQ(empty.fms, fms_before + banner_line);
    EXPECT_EQ(empty.err, starting);

    std::mt19937 gen(20240601); // fixed seed: the same bytes on every machine
    std::string random(100'003, '\0');
    for (char& c : random)
        c = static_cast<char>(gen() & 0xFF);
    ASSERT_EQ(random.find("HHHHH"), std::string::npos);

    const std::vector<std::pair<const char*, std::string>> tapes = {
        {"random_bytes", random},
        {"one_megabyte_of_nul", std::string(1 << 20, '\0')},
    };
    for (const auto& [name, bytes] : tapes) {
        SCOPED_TRACE(name);
        auto r = harness::run_tape(bytes, fms_before, rpt_before);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.fms, empty.fms);
        EXPECT_EQ(r.rpt, empty.rpt);
        EXPECT_EQ(r.out, empty.out);
    }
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
    EXPECT_EQ(r.fms.substr(0, fms_before.size() + banner_line.size()), fms_before + banner_line);
    EXPECT_EQ(r.rpt.substr(0, rpt_before.size()), rpt_before);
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
