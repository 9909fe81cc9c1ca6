// The run driver end to end: banner, appending, skipping, open failures, odd tapes.
#include <gtest/gtest.h>

#include <string>

#include "harness.h"

namespace {

using harness::PrintTo;
using harness::rec;

using harness::starting;
using harness::banner;

// Screen and report text of a run that audited no patent number.
harness::audit_output no_numbers(const std::string& tape_path)
{
    return harness::audit_output_of("Last     patent is  (0 patents)\n", 0, 0,
                                    "                               0        0        0\n"
                                    "TOTAL                          0        0        0\n",
                                    tape_path);
}
std::string empty_screen(const std::string& tape_path)
{
    return no_numbers(tape_path).screen;
}
std::string empty_report(const std::string& tape_path)
{
    return no_numbers(tape_path).report;
}

TEST(Run, SkippedGroupsAndNoiseAppendOnlyTheBannerAndAnEmptyReport)
{
    auto t = harness::weekly({"XXXX noise before any group", "UREF", "UREF 1234567", "CLMS",
                              "PAL  1. A claim.", "BSUM", "PAR  summary", "", "DRWD", "GOVT"});
    auto r = harness::run_tape(t, "EARLIER LISTING\n", "EARLIER REPORT\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.fms, "EARLIER LISTING\n" + banner);
    EXPECT_EQ(r.rpt, "EARLIER REPORT\n" + empty_report("t.tape"));
    EXPECT_EQ(r.out, empty_screen("t.tape"));
    EXPECT_EQ(r.err, starting);
}

TEST(Run, TwoRunsGatherInTheSameFiles)
{
    auto t = harness::weekly({"UREF"});
    auto first = harness::run_tape(t);
    auto second = harness::run_tape(t, first.fms, first.rpt);
    EXPECT_EQ(second.fms, banner + banner);
    EXPECT_EQ(second.rpt, empty_report("t.tape") + empty_report("t.tape"));
}

struct odd_tape {
    const char* name;
    std::string tape;
    std::string err; // standard error behind the start line
};

class OddTapes : public testing::TestWithParam<odd_tape> {};

// Tapes with a header record but no data records, or with byte-level oddities,
// end normally with an empty listing.
TEST_P(OddTapes, EndNormally)
{
    auto r = harness::run_tape(GetParam().tape);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, starting + GetParam().err);
    EXPECT_EQ(r.fms, banner);
    EXPECT_EQ(r.out, empty_screen("t.tape"));
    EXPECT_EQ(r.rpt, empty_report("t.tape"));
}

INSTANTIATE_TEST_SUITE_P(
    Tapes, OddTapes,
    testing::Values(
        odd_tape{"header_is_last", harness::tape({"UREF", "HHHHH"}), ""},
        odd_tape{"short_last_record", harness::weekly({"UREF"}) + std::string(30, 'x'), "30 bytes\r"},
        odd_tape{"trailing_newline", harness::weekly({"UREF"}) + "\n", "1 bytes\r"},
        odd_tape{"header_in_short_record", "HHHHH header only", "17 bytes\r"},
        odd_tape{"newline_and_nul_records", harness::weekly({"UREF", "\nPATN", std::string(1, '\0') + "PATN",
                                                             "CLMS\n", "PAT", "patn"}),
                 ""}),
    harness::case_name{});

// With both streams on one file (>log 2>&1), the short last record is told where
// it was met: behind the screen's running count of the patent before it, not ahead
// of all the screen still held.
TEST(Run, AShortLastRecordIsToldInTurnOnAScreenSharedWithStandardError)
{
    harness::invocation inv;
    inv.args = {"t.tape", "t.fms", "t.rpt"};
    inv.files = {{"t.tape", harness::weekly({"PATN", "WKU  049299975", "PATN", "WKU  049299985"}) +
                                std::string(30, 'x')}};
    auto apart = harness::run(inv);
    ASSERT_EQ(apart.err, starting + "30 bytes\r");
    size_t last = apart.out.find("Last ");
    ASSERT_NE(last, std::string::npos);
    ASSERT_NE(apart.out.rfind(" 2 patent is 4929998\r", last), std::string::npos);

    inv.errors_on_screen = true;
    auto together = harness::run(inv);
    EXPECT_EQ(together.status, 0);
    EXPECT_EQ(together.out, starting + apart.out.substr(0, last) + "30 bytes\r" + apart.out.substr(last));
    EXPECT_EQ(together.fms, apart.fms);
}

TEST(Run, APatnGroupAfterSkippedGroupsIsHandled)
{
    auto r = harness::run_tape(harness::weekly({"CLMS", "PAL  claim", "PATN", "WKU  049299975"}));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.fms, banner + "\nPATENT NUMBER = 4929997\n");
}

// Paths are held whole, however long: a 300-character tape path opens and is quoted
// whole in the report; a 300-character path that cannot be opened is named whole.
TEST(Run, LongPathsAreHeldWhole)
{
    std::string dir = std::string(120, 'd') + "/" + std::string(120, 'e') + "/";
    std::string tape_path = dir + std::string(300 - dir.size() - 5, 't') + ".tape";
    ASSERT_EQ(tape_path.size(), 300u);
    std::string fms_path = dir + std::string(290 - dir.size(), 'f');
    std::string rpt_path = dir + std::string(290 - dir.size(), 'r');

    harness::invocation inv;
    inv.args = {tape_path, fms_path, rpt_path};
    inv.files = {{tape_path, harness::weekly({"UREF"})}};
    inv.fms_name = fms_path;
    inv.rpt_name = rpt_path;
    auto r = harness::run(inv);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, empty_screen(tape_path));
    EXPECT_EQ(r.rpt, empty_report(tape_path));
    EXPECT_EQ(r.fms, banner);

    inv.args[0] = tape_path + ".missing";
    r = harness::run(inv);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "\nCAN'T OPEN INPUT FILE #######  " + tape_path + ".missing\n");
}

} // namespace
