// Line files: the records one a line, with their trailing blanks cut. A line file
// converts byte for byte as the record tape of the same records does, from a file
// or from standard input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.h"

namespace {

using harness::PrintTo;

using harness::starting;
using harness::banner;

// Two patents with every section, a skipped group, a gap in the numbers, a title
// record with NUL bytes behind its text, a record of blanks and an 80-column record.
const std::vector<std::string> week = {
    "PATN", "WKU  05376800", "SRC  5", "TTL  Reel with a brake", "     and a crank",
    "ISD  19950103", "INVT", "NAM  Doe; Jane", "CTY  Duluth", "STA  MN", "ASSG",
    "NAM  Reel Works", "CLAS", "OCL  242532", "XCL  242533", "XCL  242534", "UREF",
    "PNO  4123456", std::string(80, ' '), "ABST", "PAL  A reel." + std::string(60, ' ') + "12345678",
    "PATN", "WKU  05376802", "TTL  Crank", "ISD  1995\0ABCD", "DETD",
    "PAR  " + std::string(75, 'x'), "ABST", "PAL  A crank.",
};

struct layout_case {
    const char* name;
    std::string tape;
    bool from_pipe = false;
};

class Layouts : public testing::TestWithParam<layout_case> {};

// The same records as a record tape, as LF lines and as CR LF lines, with or without
// empty lines, from a file or through a pipe as "-", give identical files and
// screens; only the tape path quoted in the report differs for "-".
TEST_P(Layouts, GiveTheRecordTapesOutput)
{
    const layout_case& c = GetParam();
    harness::invocation records;
    records.args = {c.from_pipe ? "-" : "t.tape", "t.fms", "t.rpt"};
    records.files = {{"r.tape", harness::weekly(week)}};
    records.stdin_file = "r.tape";
    if (!c.from_pipe)
        records.args[0] = "r.tape";
    auto want = harness::run(records);
    ASSERT_EQ(want.status, 0);
    ASSERT_NE(want.fms.find("PATENT NUMBER = 5376802"), std::string::npos);

    harness::invocation inv;
    inv.args = {c.from_pipe ? "-" : "r.tape", "t.fms", "t.rpt"};
    inv.files = {{"r.tape", c.tape}};
    inv.stdin_text = c.tape;
    inv.stdin_pipe = c.from_pipe;
    auto r = harness::run(inv);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.fms, want.fms);
    EXPECT_EQ(r.rpt, want.rpt);
    EXPECT_EQ(r.out, want.out);
    EXPECT_EQ(r.err, starting);
}

// Empty lines (also CR LF alone) between any two records are dropped.
std::string with_empty_lines(const std::string& line_end)
{
    std::string t = line_end + "HHHHHT0001 WEEKLY TEST TAPE" + line_end;
    for (const auto& r : week)
        t += harness::lines({r}, line_end) + line_end;
    return t;
}

INSTANTIATE_TEST_SUITE_P(
    Files, Layouts,
    testing::Values(layout_case{"lf_lines", harness::weekly_lines(week)},
                    layout_case{"crlf_lines", harness::weekly_lines(week, "\r\n")},
                    layout_case{"lf_with_empty_lines", with_empty_lines("\n")},
                    layout_case{"crlf_with_empty_lines", with_empty_lines("\r\n")},
                    layout_case{"last_line_without_newline",
                                harness::weekly_lines(week).substr(
                                    0, harness::weekly_lines(week).size() - 1)},
                    layout_case{"records_from_a_pipe", harness::weekly(week), true},
                    layout_case{"lf_lines_from_a_pipe", harness::weekly_lines(week), true},
                    layout_case{"crlf_lines_from_a_pipe", harness::weekly_lines(week, "\r\n"), true}),
    harness::case_name{});

// A carriage return belongs to the line end only right before the newline: CR CR LF
// keeps one CR as content, and so does a last line that ends in CR.
TEST(Lines, OnlyTheCarriageReturnBeforeTheNewlineIsALineEnd)
{
    auto records = harness::run_tape(harness::weekly({"PATN", "TTL  Reel\r", "PATN", "TTL  Crank\r"}));
    auto lines = harness::run_tape(harness::weekly_lines({"PATN", "TTL  Reel\r\r"}, "\n") +
                                   "PATN\nTTL  Crank\r");
    EXPECT_EQ(lines.status, 0);
    EXPECT_EQ(lines.fms, records.fms);
    EXPECT_EQ(lines.fms, banner + "\nTITLE = Reel\r\n\nTITLE = Crank\r\n");
}

struct long_line_case {
    const char* name;
    std::string tape;
    std::string err; // standard error behind the start line
};

class LongLines : public testing::TestWithParam<long_line_case> {};

// A line of more than 80 characters is no record: the run stops as at a read error,
// with the line's number, and there is no end-of-run report; a run that had met the
// tape header record takes back what it appended.
TEST_P(LongLines, StopTheRun)
{
    const long_line_case& c = GetParam();
    auto r = harness::run_tape(c.tape, "EARLIER\n", "EARLIER\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.fms, "EARLIER\n");
    EXPECT_EQ(r.rpt, "EARLIER\n");
    EXPECT_EQ(r.err, starting + c.err);
}

const std::string x81(81, 'x');
const std::string long_at(int n)
{
    return "tape2fms: t.tape: line " + std::to_string(n) + " is longer than 80 characters\n" +
           "tape2fms: nothing appended to t.fms and t.rpt\n";
}

// A line too long behind 5000 lines of a group passed over, some blocks into the
// file: line 5005.
std::string deep_long_line()
{
    std::vector<std::string> records = {"PATN", "WKU  05376800", "DETD"};
    for (int i = 0; i < 5000; ++i)
        records.push_back("PAR  " + std::string(static_cast<size_t>(35 + i % 41), 'p'));
    return harness::weekly_lines(records) + x81 + "\nPAR  w\n";
}

INSTANTIATE_TEST_SUITE_P(
    Lines, LongLines,
    testing::Values(
        long_line_case{"before_the_header", "UREF\n" + x81 + "\nHHHHH\n",
                       "tape2fms: t.tape: line 2 is longer than 80 characters\n"},
        long_line_case{"right_behind_the_header", "HHHHH\n" + x81 + "\n", long_at(2)},
        long_line_case{"first_byte_nul", "HHHHH\n" + std::string(1, '\0') + x81 + "\n", long_at(2)},
        long_line_case{"empty_lines_count", "HHHHH\n\n\r\n\nPATN\n" + x81 + "\r\n", long_at(6)},
        long_line_case{"in_a_skipped_group",
                       harness::weekly_lines({"PATN", "WKU  05376800", "DETD", "PAR  x", "PAR  y"}) +
                           "PAR  " + std::string(76, 'z') + "\nPAR  w\n",
                       long_at(7)},
        long_line_case{"deep_in_a_skipped_group", deep_long_line(), long_at(5005)},
        long_line_case{"in_a_class_group", "HHHHH\nCLAS\nXCL  428\n" + x81 + "\n", long_at(4)},
        long_line_case{"eighty_one_before_cr_lf", "HHHHH\r\n" + x81 + "\r\n", long_at(2)},
        long_line_case{"last_line_ending_in_cr", "HHHHH\n" + std::string(80, 'x') + "\r", long_at(2)}),
    harness::case_name{});

// 80 characters and a CR LF make a whole record.
TEST(Lines, EightyCharactersWithCrLfAreOneRecord)
{
    std::string title = "TTL  " + std::string(75, 't');
    auto r = harness::run_tape("HHHHH\r\nPATN\r\n" + title + "\r\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.fms, banner + "\nTITLE = " + std::string(75, 't') + "\n");
}

// --lines reads a file without a newline as one line; --records reads a line file
// as 80-byte records, short last record and all.
TEST(Lines, TheLayoutCanBeForced)
{
    harness::invocation inv;
    inv.files = {{"t.tape", "HHHHH x\nPATN\nWKU  049299975\n"}};
    inv.args = {"--records", "t.tape", "t.fms", "t.rpt"};
    auto r = harness::run(inv);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, starting + "28 bytes\r");
    EXPECT_EQ(r.fms, banner);

    inv.args = {"t.tape", "t.fms", "t.rpt", "--records", "--lines"};
    r = harness::run(inv);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.fms, banner + "\nPATENT NUMBER = 4929997\n");

    inv.files = {{"t.tape", "HHHHH one line, no newline"}};
    inv.args = {"--lines", "t.tape", "t.fms", "t.rpt"};
    r = harness::run(inv);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, starting);
    EXPECT_EQ(r.fms, banner);
}

// Standard input as the tape: refused when it is an output file; after interactive
// path entry the tape follows right behind the last accepted answer.
TEST(StandardInput, IsCheckedAgainstTheOutputs)
{
    harness::invocation inv;
    inv.args = {"-", "t.fms", "t.rpt"};
    inv.files = {{"t.fms", "EARLIER\n"}};
    inv.stdin_file = "t.fms";
    auto r = harness::run(inv);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "tape2fms: -: input file is output file\n");
    EXPECT_EQ(r.fms, "EARLIER\n");
}

TEST(StandardInput, FollowsTheAnswersOfPathEntry)
{
    auto good = harness::run_tape(harness::weekly(week));
    for (const std::string& tape : {harness::weekly(week), harness::weekly_lines(week)}) {
        harness::invocation inv;
        inv.stdin_text = "-\ny\nt.fms\nyes\nt.rpt\nY\n" + tape;
        auto r = harness::run(inv);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.fms, good.fms);
        EXPECT_EQ(r.rpt.substr(r.rpt.size() - 60), good.rpt.substr(good.rpt.size() - 60));
    }
}

// "-" is a path like any other for the FMS and report files.
TEST(StandardInput, DashIsAnOrdinaryOutputName)
{
    harness::invocation inv;
    inv.args = {"t.tape", "-", "--", "-"};
    inv.files = {{"t.tape", harness::weekly({"PATN", "WKU  049299975"})}};
    inv.fms_name = "-";
    auto r = harness::run(inv);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "tape2fms: -: FMS file and report file are the same file\n");

    inv.args = {"t.tape", "-", "r.rpt"};
    r = harness::run(inv);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.fms, banner + "\nPATENT NUMBER = 4929997\n");
}

} // namespace
