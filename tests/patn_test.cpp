// The patent section, the issue date and the sequence audit end to end: the FMS
// lines of a "PATN" group, the number's normalisation and split, the issue date
// built from a field that may end early, and the audit on screen and in the report.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.h"

namespace {

using harness::audit_output_of;
using harness::PrintTo;
using namespace std::string_literals;

using harness::starting;
using harness::banner;

// Runs tape2fms through the harness on made-up weekly tapes and compares the bytes of its FMS
// listing, run report, screen and standard error, and its exit status. Each test lays out records
// as tag and field, with the field starting in column 6, and "PATN" opening the groups under test.
// The parameterised suites keep the expected text in a struct beside its records, so a new case is
// a new table row. audit_output_of builds the audit's expected text for screen and report from one
// run of lines, while count_of counts a piece of text, overlapping matches included, in outputs
// too long to write out.
std::size_t count_of(const std::string& text, const std::string& piece)
{
    std::size_t n = 0;
    for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
        ++n;
    return n;
}

// A week with a missing number, a gap and a change of type, appended behind an
// earlier listing and report: the audit's lines reach the screen and the report,
// the progress lines the screen only.
TEST(Patn, AuditNamesAMissingNumberAGapAndATypeChange)
{
    // The ninth character of each number plays no part, so the sequence is 4929997, 4929998,
    // 4930000, 4930005, D294736, D294737. That leaves one hole of a single number (4929999), one
    // of four (4930001 to 4930004), and a change of type that is not a hole at all.
    auto t = harness::weekly({"PATN", "WKU  049299975", "PATN", "WKU  049299985", "PATN",
                              "WKU  049300005", "PATN", "WKU  049300055", "PATN", "WKU  D02947368",
                              "PATN", "WKU  D02947378"});
    auto r = harness::run_tape(t, "EARLIER LISTING\n", "EARLIER REPORT\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, starting);
    EXPECT_EQ(r.fms, "EARLIER LISTING\n" + banner +
                         "\nPATENT NUMBER = 4929997\n"
                         "\nPATENT NUMBER = 4929998\n"
                         "\nPATENT NUMBER = 4930000\n"
                         "\nPATENT NUMBER = 4930005\n"
                         "\nPATENT NUMBER = D294736\n"
                         "\nPATENT NUMBER = D294737\n");
    // A gap is the new number less the previous one less 1. 4930000 - 4929998 - 1 = 1 names the
    // missing patent, while 4930005 - 4930000 - 1 = 4 is told as a gap. In the summary the first
    // row holds 4 patents and 1 + 4 = 5 missing, together 9, which is also 4930005 - 4929997 + 1.
    // Lines ending in a carriage return are the progress lines; the first number audited has a
    // First line in place of one.
    auto want = audit_output_of("First    patent is 4929997\n"
                                " 2 patent is 4929998\r"
                                " 3 patent is 4930000\r"
                                "Patent 4929999 is not in file t.tape.\n"
                                " 4 patent is 4930005\r"
                                "ERROR:  Gap of 4 patents from 4930000 to 4930005\n"
                                " 5 patent is D294736\r"
                                "Last     patent is 4930005 (4 patents)\n"
                                "First D  patent is D294736\n"
                                " 6 patent is D294737\r"
                                "Last  D  patent is D294737 (2 patents)\n",
                                6, 6,
                                "       4929997  4930005        4        5        9\n"
                                "    D  D294736  D294737        2        0        2\n"
                                "TOTAL                          6        5       11\n");
    EXPECT_EQ(r.out, want.screen);
    EXPECT_EQ(r.rpt, "EARLIER REPORT\n" + want.report);
}

// One row of the number table. The probe must normalise to the type and nothing more, so that it
// stays in the same type run as the field; a probe of another type would close the run and no Gap
// line would appear.
struct number_case {
    const char* name;
    std::string field;  // the "WKU " field, column 6 on
    std::string number; // the normalised number
    std::string type;   // its type prefix
    long pat_num;       // its numeric part
    std::string probe;  // a field whose number is the type alone (numeric part 0)
};

class PatnNumbers : public testing::TestWithParam<number_case> {};

// The number is formed by its field's first character and split into type and
// numeric part. A second number of the same type with numeric part 0 shows both:
// its First line the type, the Gap line behind it 0 - pat_num - 1.
TEST_P(PatnNumbers, NormaliseAndSplit)
{
    const number_case& c = GetParam();
    // Two groups are enough to open a type run, measure the step and close it. For "049299975" the
    // probe "0" gives an empty number of numeric part 0, so the gap is 0 - 4929997 - 1 = -4929998.
    // A numeric part of 0 gives -1, and the signed "P-12345" gives 12345 - 1 = 12344. A numeric
    // part of -1 would give a gap of 0 and no line, and -2 would give the single-number message
    // instead, so neither can be tested this way.
    auto r = harness::run_tape(harness::weekly({"PATN", "WKU  " + c.field, "PATN", "WKU  " + c.probe}));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.fms, banner + "\nPATENT NUMBER = " + c.number + "\n\nPATENT NUMBER = " + c.type + "\n");
    // The audit pads a type to two columns and writes a longer one whole, so only types of no or
    // one character need blanks here.
    std::string type2 = c.type.size() < 2 ? c.type + std::string(2 - c.type.size(), ' ') : c.type;
    std::string lines = "First " + type2 + " patent is " + c.number + "\n" + "ERROR:  Gap of " +
                        std::to_string(-c.pat_num - 1) + " patents from " + c.number + " to " +
                        c.type + "\n" + "Last  " + type2 + " patent is " + c.type + " (2 patents)\n";
    // The summary follows these lines in the report, so only the front is compared; the tables of
    // the audit suite check the rest.
    EXPECT_EQ(r.rpt.substr(0, lines.size()), lines);
}

// Each expected number can be traced by position: "T01234567" keeps characters 1, 2 and 4 to 8,
// giving "T0" and "23456"; the type stops before the digit, so it is "T" with 23456. "RE034X891"
// becomes "RE34X89", whose numeric part ends at the X. Literals are split behind \x7f and \xc3
// because a hex escape swallows the hex digits that follow it. The s suffix keeps the bytes behind
// a NUL, which a plain literal would lose on its way into a std::string.
INSTANTIATE_TEST_SUITE_P(
    Fields, PatnNumbers,
    testing::Values(
        number_case{"zero_takes_2_to_8", "049299975", "4929997", "", 4929997, "0"},
        number_case{"ninth_character_plays_no_part", "049299979", "4929997", "", 4929997, "0"},
        number_case{"d_takes_1_then_3_to_8", "D02947368", "D294736", "D", 294736, "D"},
        number_case{"d_drops_its_second_character", "D12947368", "D294736", "D", 294736, "D"},
        number_case{"re_takes_1_2_then_4_to_8", "RE0347891", "RE34789", "RE", 34789, "RE"},
        number_case{"re_drops_its_third_character", "RE9347891", "RE34789", "RE", 34789, "RE"},
        number_case{"plant", "PP0089012", "PP08901", "PP", 8901, "PP"},
        number_case{"t_with_a_digit_second", "T01234567", "T023456", "T", 23456, "T"},
        number_case{"h_with_a_digit_second", "H00012345", "H001234", "H", 1234, "H"},
        number_case{"blank_ends_the_type_and_is_skipped", "P 0123456", "P 12345", "P", 12345, "P"},
        number_case{"sign_ends_the_type_and_is_read", "P-0123456", "P-12345", "P", -12345, "P"},
        number_case{"type_takes_codes_above_9", "T@0123456", "T@12345", "T@", 12345, "T@"},
        number_case{"type_takes_del", "H\x7f" "0123456", "H\x7f" "12345", "H\x7f", 12345, "H\x7f"},
        number_case{"byte_above_7f_ends_the_type", "P\xc3" "0123456", "P\xc3" "12345", "P", 0, "P"},
        number_case{"colon_after_zero_is_a_type", "0:1234567", ":123456", ":", 123456, "0:"},
        number_case{"digits_up_to_a_letter", "RE034X891", "RE34X89", "RE", 34, "RE"},
        number_case{"short_d", "D", "D", "D", 0, "D"},
        number_case{"short_re", "RE", "RE", "RE", 0, "RE"},
        number_case{"short_r", "R", "R", "R", 0, "R"},
        number_case{"short_zero_is_empty", "0", "", "", 0, "0"},
        number_case{"short_zero_field", "0123", "123", "", 123, "0"},
        number_case{"short_d_field", "D0123", "D123", "D", 123, "D"},
        number_case{"short_re_field", "RE012", "RE12", "RE", 12, "RE"},
        number_case{"nul_ends_the_field", "D02\0" "947368"s, "D2", "D", 2, "D"},
        number_case{"newline_ends_the_field", "049\n99975", "49", "", 49, "0"}),
    harness::case_name{});

// The whole record is given, not just its field, because some cases depend on what stands in
// column 5 or on a field that is not there. The message quotes the field only up to a NUL or
// newline, so those cases expect an empty pair of quotes.
struct invalid_case {
    const char* name;
    std::string record;
    std::string field; // as the message quotes it
};

class PatnInvalidNumbers : public testing::TestWithParam<invalid_case> {};

using harness::nothing_appended;

// An invalid number stops the run: the message on the screen, and on standard error
// with the field and the patent it stands in; no run report, and both files as they
// were before the run, exit status 1.
TEST_P(PatnInvalidNumbers, StopTheRun)
{
    // A complete, valid patent stands first, so that there is something to take back when the
    // second fails. The records behind the bad number, a title and a third patent, would show up
    // in the output if the run went on.
    auto t = harness::weekly({"PATN", "WKU  049299975", "TTL  WIDGET", "ISD  19950103", "PATN",
                              GetParam().record, "TTL  NEVER WRITTEN", "PATN", "WKU  049299985"});
    auto r = harness::run_tape(t, "EARLIER LISTING\n", "EARLIER REPORT\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, starting + "tape2fms: t.tape: invalid patent number '" + GetParam().field +
                         "' in patent 2\n" + nothing_appended);
    // The first patent was already audited, so its First line is on the screen. The rejected
    // number gets no progress line: it is refused before the audit counts it.
    EXPECT_EQ(r.out, "First    patent is 4929997\n\n\ninvalid patent number");
    EXPECT_EQ(r.rpt, "EARLIER REPORT\n");
    // Not even the valid first patent stays in the listing; a stopped run adds nothing, so the
    // tape can be run again without doubling entries.
    EXPECT_EQ(r.fms, "EARLIER LISTING\n");
}

// The bytes behind a NUL or newline in column 6 are not the field: it is empty.
INSTANTIATE_TEST_SUITE_P(
    Records, PatnInvalidNumbers,
    testing::Values(invalid_case{"blank_first", "WKU   49299975", " 49299975"},
                    invalid_case{"other_letter", "WKU  X0294736", "X0294736"},
                    invalid_case{"small_d", "WKU  d0294736", "d0294736"},
                    invalid_case{"digit_other_than_zero", "WKU  10294736", "10294736"},
                    invalid_case{"short_other_letter", "WKU  S", "S"},
                    invalid_case{"empty_field", "WKU X", ""},
                    invalid_case{"nul_in_column_6", "WKU  \0D02947368"s, ""},
                    invalid_case{"newline_in_column_6", "WKU  \nD02947368", ""}),
    harness::case_name{});

// A file that the run created is empty again.
TEST(Patn, InvalidNumberInTheFirstGroupLeavesBothFilesAsTheyWere)
{
    // The earlier listing is empty here while the report has text, so the two files are checked
    // from different starting states. With no valid number before it, the bad one leaves no First
    // line on the screen either.
    auto r = harness::run_tape(harness::weekly({"PATN", "WKU  X0294736"}), "", "EARLIER REPORT\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "\n\ninvalid patent number");
    EXPECT_EQ(r.err, starting + "tape2fms: t.tape: invalid patent number 'X0294736' in patent 1\n" +
                         nothing_appended);
    EXPECT_EQ(r.rpt, "EARLIER REPORT\n");
    EXPECT_EQ(r.fms, "");
}

// With standard error on the screen's file (>log 2>&1, or one console), the message
// does not run on from the screen's "invalid patent number", which ends no line.
TEST(Patn, InvalidNumberOnAScreenSharedWithStandardErrorIsToldOnALineOfItsOwn)
{
    // The invocation is filled in by hand because this test needs errors_on_screen, which sends
    // both streams to r.out. Neither output file is supplied, so the run has to create them.
    harness::invocation inv;
    inv.args = {"t.tape", "t.fms", "t.rpt"};
    inv.files = {{"t.tape", harness::weekly({"PATN", "WKU  049299975", "PATN", "WKU  X0294736"})}};
    inv.errors_on_screen = true;
    auto r = harness::run(inv);
    EXPECT_EQ(r.status, 1);
    // The newline behind "invalid patent number" appears only when the streams share a file. With
    // separate streams, as in StopTheRun, the screen ends without it and standard error has no
    // blank line in its place, so both forms have to be kept.
    EXPECT_EQ(r.out, starting + "First    patent is 4929997\n\n\ninvalid patent number\n"
                                "tape2fms: t.tape: invalid patent number 'X0294736' in patent 2\n" +
                         nothing_appended);
    EXPECT_EQ(r.fms, "");
}

// The records sit in a group that already has its number, so the expected lines begin with
// whatever the first of them writes. An empty line in the expected text is a record that was taken
// as title text but had no field.
struct title_case {
    const char* name;
    std::vector<std::string> records; // behind "PATN" and "WKU  049299975"
    std::string lines;                // the FMS lines behind the PATENT NUMBER line
};

class PatnTitles : public testing::TestWithParam<title_case> {};

TEST_P(PatnTitles, WriteTheirLines)
{
    std::vector<std::string> records{"PATN", "WKU  049299975"};
    records.insert(records.end(), GetParam().records.begin(), GetParam().records.end());
    auto r = harness::run_tape(harness::weekly(records));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.fms, banner + "\nPATENT NUMBER = 4929997\n" + GetParam().lines);
}

// 75 characters fill columns 6 to 80 of a record. The ends differ from the filling and from each
// other, so a character lost or added at either side changes the line.
const std::string text75a = "A" + std::string(73, 'b') + "Z";
const std::string text75b = "C" + std::string(73, 'd') + "Y";

// A tag is four columns wide, its blank included. "TTL X" therefore opens a title, with an empty
// field since X stands in column 5, but a bare "TTL" or "ISD" does not count as that tag: behind
// an open title it is one more empty line, and the title stays open. While the title is open, APN,
// SRC, APT, ART, APD, NCL and TRM write nothing, whereas "ABCD" and "XCL " have their text written
// like a continuation. In short_records_give_empty_lines eight such records stand between WIDGET
// and END, hence eight empty lines.
INSTANTIATE_TEST_SUITE_P(
    Groups, PatnTitles,
    testing::Values(
        title_case{"continuations",
                   {"TTL  WIDGET FOR", "     HOLDING SMALL", "     PARTS", "ISD  19950103"},
                   "TITLE = WIDGET FOR\nHOLDING SMALL\nPARTS\nISSUE DATE = 01-03-95\n"},
        title_case{"other_subtags_keep_the_title_open",
                   {"TTL  WIDGET", "APN  0812345", "     ONE", "SRC  5", "APT  1", "ART  354",
                    "     TWO", "ISD  19950103"},
                   "TITLE = WIDGET\nONE\nTWO\nISSUE DATE = 01-03-95\n"},
        title_case{"further_ttl_has_no_label_until_isd",
                   {"TTL  WIDGET", "TTL  AGAIN", "ISD  19950103", "TTL  NEW TITLE"},
                   "TITLE = WIDGET\nAGAIN\nISSUE DATE = 01-03-95\nTITLE = NEW TITLE\n"},
        title_case{"text_before_ttl_and_after_isd_writes_nothing",
                   {"     EARLY", "TTL  WIDGET", "ISD  19950103", "     LATE", "EXA  Smith; John"},
                   "TITLE = WIDGET\nISSUE DATE = 01-03-95\n"},
        title_case{"without_isd_later_records_are_title",
                   {"TTL  WIDGET", "APD  19930105", "     LATER", "NCL  12", "ABCD text",
                    "XCL  248/309.1", "TRM  5"},
                   "TITLE = WIDGET\nLATER\ntext\n248/309.1\n"},
        title_case{"wku_keeps_the_title_open",
                   {"TTL  WIDGET", "WKU  049299985", "     MORE"},
                   "TITLE = WIDGET\nPATENT NUMBER = 4929998\nMORE\n"},
        title_case{"short_records_give_empty_lines",
                   {"TTL  WIDGET", "ABCDE", "", "TTL", "ISD", "WKU", "ABCD", "AB", "AB\0"s,
                    "     END"},
                   "TITLE = WIDGET\n\n\n\n\n\n\n\n\nEND\n"},
        title_case{"tag_alone_before_ttl_then_empty_ttl",
                   {"TTL", "", "TTL X", "     CONT"},
                   "TITLE = \nCONT\n"},
        title_case{"full_width_lines", {"TTL  " + text75a, "     " + text75b},
                   "TITLE = " + text75a + "\n" + text75b + "\n"},
        title_case{"text_ends_at_nul_or_newline",
                   {"TTL  SHORT\0HIDDEN"s, "     CUT\nOFF"},
                   "TITLE = SHORT\nCUT\n"},
        // The text stops at the NUL in column 3, but the reader keeps the record up to
        // its last non-blank byte (column 11), so the field holds columns 6 to 11.
        title_case{"short_text_with_bytes_behind_its_nul", {"TTL  WIDGET", "AB\0CDEFGHIJ"s},
                   "TITLE = WIDGET\nEFGHIJ\n"}),
    harness::case_name{});

// A title belongs to its group: a continuation record in the next group, before
// its "TTL ", writes nothing.
TEST(Patn, TitleEndsWithItsGroup)
{
    // Two ways of leaking are covered: the text in the "UREF" group, which follows the open title
    // directly, and ORPHAN, which stands in a "PATN" group but before that group's own title. The
    // second title must get its label again, which shows that the open state was reset and not
    // merely paused.
    auto r = harness::run_tape(harness::weekly({"PATN", "WKU  049299975", "TTL  WIDGET", "UREF",
                                                "     SKIPPED GROUP", "PATN", "     ORPHAN",
                                                "WKU  049299985", "TTL  GADGET", "     TWO"}));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.fms, banner + "\nPATENT NUMBER = 4929997\nTITLE = WIDGET\n"
                              "\nPATENT NUMBER = 4929998\nTITLE = GADGET\nTWO\n");
}

// The year comes from characters 3 and 4 of the field, the month from 5 and 6, the day from 7 and
// 8. With "1994121" the day is "1" and a NUL, so the text stops after "12-1" and the year joins on
// as "12-194". With "1995\0ABCD" the month begins with the NUL and adds nothing, the day is "BC",
// and the result is "BC95". With "199\0ABCDE" month and day are "AB" and "CD", and the year ends
// after its "9".
struct date_case {
    const char* name;
    std::string record;
    std::string date;
};

class PatnDates : public testing::TestWithParam<date_case> {};

// The issue date field, year month day ("19950103"), is written as month, day and
// the year's last two digits ("01-03-95").
TEST_P(PatnDates, WriteMonthDayAndYear)
{
    // The group has no "WKU " record, so the listing shows that the blank line before a patent
    // belongs to the group and not to the PATENT NUMBER line.
    auto r = harness::run_tape(harness::weekly({"PATN", GetParam().record}));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.fms, banner + "\nISSUE DATE = " + GetParam().date + "\n");
}

// Fields that end early: each append starts at the first NUL of the date text and
// reads the record's bytes as the reader left them behind the field.
INSTANTIATE_TEST_SUITE_P(
    Fields, PatnDates,
    testing::Values(date_case{"full", "ISD  19950103", "01-03-95"},
                    date_case{"longer", "ISD  19950103 1200", "01-03-95"},
                    date_case{"seven", "ISD  1994121", "12-194"},
                    date_case{"six", "ISD  199501", "01-95"},
                    date_case{"five", "ISD  19950", "0  95"},
                    date_case{"four", "ISD  1995", "  95"},
                    date_case{"three", "ISD  199", "  -  -9"},
                    date_case{"two", "ISD  19", "  -  -"},
                    date_case{"empty", "ISD X", "  -  -  "},
                    date_case{"nul_then_bytes", "ISD  1995\0ABCD"s, "BC95"},
                    date_case{"newline_then_bytes", "ISD  19950\nXYZ", "0XY95"},
                    date_case{"nul_after_three", "ISD  199\0ABCDE"s, "AB-CD-9"}),
    harness::case_name{});

// Patents and groups are kept apart because they can differ: a group without a number raises only
// the second, and a group with two numbers raises the first by two.
struct audit_case {
    const char* name;
    std::vector<std::string> records;
    std::string run;  // the audit's lines as on the screen, up to the closing Last line
    int patents;      // numbers audited: the count of the TOTAL line
    int groups;       // "PATN" groups: the count of PATENT files written
    std::string rows; // the summary's rows, its TOTAL row included
};

class PatnAudits : public testing::TestWithParam<audit_case> {};

TEST_P(PatnAudits, ScreenAndReport)
{
    const audit_case& c = GetParam();
    auto r = harness::run_tape(harness::weekly(c.records));
    // Screen and report are both derived from the same run text, so a case is written once,
    // progress lines included, and the report's copy comes without them.
    auto want = audit_output_of(c.run, c.patents, c.groups, c.rows);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, starting);
    EXPECT_EQ(r.out, want.screen);
    EXPECT_EQ(r.rpt, want.report);
}

// The last column is patents plus missing, which equals last - first + 1 and may go negative:
// 4929990 after 4929997 is a gap of -8, and 2 - 8 = -6. A repeated number gives -1. A number of a
// new type gets its progress line before the old run's Last line, because the change is noticed
// only once that number is read. Missing patents are named by type and numeric part, so PP8902 has
// no leading zero. Rows follow the order of the runs, and a returning type gets a second row.
INSTANTIATE_TEST_SUITE_P(
    Sequences, PatnAudits,
    testing::Values(
        audit_case{.name = "no_number_at_all",
                   .records = {"PATN", "TTL  NO NUMBER", "PATN", "ISD  19950103"},
                   .run = "Last     patent is  (0 patents)\n",
                   .patents = 0,
                   .groups = 2,
                   .rows = "                               0        0        0\n"
                           "TOTAL                          0        0        0\n"},
        audit_case{.name = "repeated_number",
                   .records = {"PATN", "WKU  049299975", "PATN", "WKU  049299975", "PATN",
                               "WKU  049299985"},
                   .run = "First    patent is 4929997\n"
                          " 2 patent is 4929997\r"
                          "ERROR:  Gap of -1 patents from 4929997 to 4929997\n"
                          " 3 patent is 4929998\r"
                          "Last     patent is 4929998 (3 patents)\n",
                   .patents = 3,
                   .groups = 3,
                   .rows = "       4929997  4929998        3       -1        2\n"
                           "TOTAL                          3       -1        2\n"},
        audit_case{.name = "decreasing_number",
                   .records = {"PATN", "WKU  049299975", "PATN", "WKU  049299905"},
                   .run = "First    patent is 4929997\n"
                          " 2 patent is 4929990\r"
                          "ERROR:  Gap of -8 patents from 4929997 to 4929990\n"
                          "Last     patent is 4929990 (2 patents)\n",
                   .patents = 2,
                   .groups = 2,
                   .rows = "       4929997  4929990        2       -8       -6\n"
                           "TOTAL                          2       -8       -6\n"},
        audit_case{.name = "missing_plant_number_without_leading_zeros",
                   .records = {"PATN", "WKU  PP0089010", "PATN", "WKU  PP0089030"},
                   .run = "First PP patent is PP08901\n"
                          " 2 patent is PP08903\r"
                          "Patent PP8902 is not in file t.tape.\n"
                          "Last  PP patent is PP08903 (2 patents)\n",
                   .patents = 2,
                   .groups = 2,
                   .rows = "   PP  PP08901  PP08903        2        1        3\n"
                           "TOTAL                          2        1        3\n"},
        audit_case{.name = "type_that_comes_back_opens_a_new_run",
                   .records = {"PATN", "WKU  049299975", "PATN", "WKU  D02947368", "PATN",
                               "WKU  049299985"},
                   .run = "First    patent is 4929997\n"
                          " 2 patent is D294736\r"
                          "Last     patent is 4929997 (1 patents)\n"
                          "First D  patent is D294736\n"
                          " 3 patent is 4929998\r"
                          "Last  D  patent is D294736 (1 patents)\n"
                          "First    patent is 4929998\n"
                          "Last     patent is 4929998 (1 patents)\n",
                   .patents = 3,
                   .groups = 3,
                   .rows = "       4929997  4929997        1        0        1\n"
                           "    D  D294736  D294736        1        0        1\n"
                           "       4929998  4929998        1        0        1\n"
                           "TOTAL                          3        0        3\n"},
        // The first number audited opens the first type run, also when the run's
        // first "PATN" group holds none, and every later number follows it.
        audit_case{.name = "first_group_without_number_then_digits",
                   .records = {"PATN", "TTL  NO NUMBER", "PATN", "WKU  049299975", "PATN",
                               "WKU  049299985"},
                   .run = "First    patent is 4929997\n"
                          " 2 patent is 4929998\r"
                          "Last     patent is 4929998 (2 patents)\n",
                   .patents = 2,
                   .groups = 3,
                   .rows = "       4929997  4929998        2        0        2\n"
                           "TOTAL                          2        0        2\n"},
        audit_case{.name = "first_group_without_number_then_a_type",
                   .records = {"PATN", "PATN", "WKU  D02947368"},
                   .run = "First D  patent is D294736\n"
                          "Last  D  patent is D294736 (1 patents)\n",
                   .patents = 1,
                   .groups = 2,
                   .rows = "    D  D294736  D294736        1        0        1\n"
                           "TOTAL                          1        0        1\n"},
        audit_case{.name = "two_numbers_in_the_first_group_one_run",
                   .records = {"PATN", "WKU  049299975", "WKU  049299985", "PATN",
                               "WKU  049299995"},
                   .run = "First    patent is 4929997\n"
                          " 2 patent is 4929998\r"
                          " 3 patent is 4929999\r"
                          "Last     patent is 4929999 (3 patents)\n",
                   .patents = 3,
                   .groups = 2,
                   .rows = "       4929997  4929999        3        0        3\n"
                           "TOTAL                          3        0        3\n"},
        audit_case{.name = "seven_type_runs_each_get_a_row",
                   .records = {"PATN", "WKU  049299975", "PATN", "WKU  D02947368", "PATN",
                               "WKU  PP0089010", "PATN", "WKU  RE0347891", "PATN",
                               "WKU  T01234567", "PATN", "WKU  H00012345", "PATN",
                               "WKU  H00012365", "PATN", "WKU  049300005"},
                   .run = "First    patent is 4929997\n"
                          " 2 patent is D294736\r"
                          "Last     patent is 4929997 (1 patents)\n"
                          "First D  patent is D294736\n"
                          " 3 patent is PP08901\r"
                          "Last  D  patent is D294736 (1 patents)\n"
                          "First PP patent is PP08901\n"
                          " 4 patent is RE34789\r"
                          "Last  PP patent is PP08901 (1 patents)\n"
                          "First RE patent is RE34789\n"
                          " 5 patent is T023456\r"
                          "Last  RE patent is RE34789 (1 patents)\n"
                          "First T  patent is T023456\n"
                          " 6 patent is H001234\r"
                          "Last  T  patent is T023456 (1 patents)\n"
                          "First H  patent is H001234\n"
                          " 7 patent is H001236\r"
                          "Patent H1235 is not in file t.tape.\n"
                          " 8 patent is 4930000\r"
                          "Last  H  patent is H001236 (2 patents)\n"
                          "First    patent is 4930000\n"
                          "Last     patent is 4930000 (1 patents)\n",
                   .patents = 8,
                   .groups = 8,
                   .rows = "       4929997  4929997        1        0        1\n"
                           "    D  D294736  D294736        1        0        1\n"
                           "   PP  PP08901  PP08901        1        0        1\n"
                           "   RE  RE34789  RE34789        1        0        1\n"
                           "    T  T023456  T023456        1        0        1\n"
                           "    H  H001234  H001236        2        1        3\n"
                           "       4930000  4930000        1        0        1\n"
                           "TOTAL                          8        1        9\n"},
        audit_case{.name = "values_wider_than_their_columns_are_written_whole",
                   .records = {"PATN", "WKU  PXYZABCD9", "PATN", "WKU  099999995", "PATN",
                               "WKU  000000015", "PATN", "WKU  D99999990", "PATN",
                               "WKU  D00000010"},
                   .run = "First PXZABCD patent is PXZABCD\n"
                          " 2 patent is 9999999\r"
                          "Last  PXZABCD patent is PXZABCD (1 patents)\n"
                          "First    patent is 9999999\n"
                          " 3 patent is 0000001\r"
                          "ERROR:  Gap of -9999999 patents from 9999999 to 0000001\n"
                          " 4 patent is D999999\r"
                          "Last     patent is 0000001 (2 patents)\n"
                          "First D  patent is D999999\n"
                          " 5 patent is D000001\r"
                          "ERROR:  Gap of -999999 patents from D999999 to D000001\n"
                          "Last  D  patent is D000001 (2 patents)\n",
                   .patents = 5,
                   .groups = 5,
                   .rows = "PXZABCD  PXZABCD  PXZABCD        1        0        1\n"
                           "       9999999  0000001        2 -9999999 -9999997\n"
                           "    D  D999999  D000001        2  -999999  -999997\n"
                           "TOTAL                          5 -10999998 -10999993\n"}),
    harness::case_name{});

// Counts past the 16-bit range: one type run of 70,000 numbers without a hole.
TEST(Patn, SeventyThousandPatentsCountCorrectly)
{
    // The numbers run from 1000000 to 1069999, one per group, so the count and the number stay in
    // step: patent n is 1000000 + n - 1.
    auto r = harness::run_tape(harness::weekly(harness::numbered_patents(70000, 1000000)));
    EXPECT_EQ(r.status, 0);
    // The run text leaves out the 69,999 progress lines, so only the report half of the result is
    // usable; the screen is sampled below instead.
    EXPECT_EQ(r.rpt, audit_output_of("First    patent is 1000000\n"
                                     "Last     patent is 1069999 (70000 patents)\n",
                                     70000, 70000,
                                     "       1000000  1069999    70000        0    70000\n"
                                     "TOTAL                      70000        0    70000\n")
                         .report);
    EXPECT_EQ(count_of(r.out, "First    patent is"), 1u);
    EXPECT_EQ(count_of(r.out, "ERROR"), 0u);
    // A signed 16-bit count would turn negative at 32768 and an unsigned one would restart at 0
    // after 65535, so the samples lie just past both limits. The carriage returns on both sides
    // pin each line whole.
    EXPECT_NE(r.out.find("\r 32768 patent is 1032767\r 32769 patent is 1032768\r"), std::string::npos);
    EXPECT_NE(r.out.find("\r 65537 patent is 1065536\r"), std::string::npos);
    EXPECT_NE(r.out.find(" 70000 patent is 1069999\r"
                         "Last     patent is 1069999 (70000 patents)\n"
                         "TOTAL 70000 patents in file t.tape.\n"
                         "\n The total number of PATENT files written is : 70000\n\nSUMMARY\n"),
              std::string::npos);
    EXPECT_EQ(count_of(r.fms, "\nPATENT NUMBER = "), 70000u);
    EXPECT_NE(r.fms.find("\n\nPATENT NUMBER = 1065536\n\nPATENT NUMBER = 1065537\n"),
              std::string::npos);
    // The last line is 25 characters long, both newlines included, so this also shows that nothing
    // follows the final patent.
    EXPECT_EQ(r.fms.substr(r.fms.size() - 25), "\nPATENT NUMBER = 1069999\n");
}

// Missing numbers past 2^31 in the summary's TOTAL row: 215 type runs of utility
// numbers, each from 0000001 to 9999999 (9999997 missing), a design run between.
TEST(Patn, TotalRowCountsMissingNumbersPast32Bits)
{
    std::vector<std::string> records;
    // 215 is the smallest count that does it: 214 * 9999997 = 2139999358 is still below 2^31 =
    // 2147483648, while 215 * 9999997 = 2149999355 is above. The design number ends each utility
    // run; without it, the step from 9999999 back to 0000001 would count as a gap of -9999999 and
    // cancel the total.
    for (int i = 0; i < 215; ++i)
        for (const char* wku : {"WKU  000000015", "WKU  099999995", "WKU  D00000015"}) {
            records.push_back("PATN");
            records.push_back(wku);
        }
    auto r = harness::run_tape(harness::weekly(records));
    EXPECT_EQ(r.status, 0);
    // The total counts 3 * 215 = 645 patents, and 645 + 2149999355 = 2150000000. Both large values
    // are wider than their columns and are written whole, which pushes the row out to the right.
    const std::string rows = "       0000001  9999999        2  9999997  9999999\n"
                             "    D  D000001  D000001        1        0        1\n"
                             "TOTAL                        645 2149999355 2150000000\n";
    // A row is 51 characters with its newline, so 102 takes the utility and design rows as a pair,
    // and 215 matches show that they alternate throughout.
    EXPECT_EQ(count_of(r.rpt, rows.substr(0, 102)), 215u);
    EXPECT_EQ(r.rpt.substr(r.rpt.size() - rows.size()), rows);
    EXPECT_EQ(r.out.substr(r.out.size() - rows.size()), rows);
}

} // namespace
