// The inventor, assignee, classification and abstract writers end to end: the lines
// each group leaves in the FMS file, byte for byte. Most tapes put the groups right
// behind the header, before any PATN group, so that the listing holds only their lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.h"
#include "sections/sections.h"

namespace {

using harness::PrintTo;
using namespace std::string_literals;

using harness::banner;

// The FMS file of a run whose groups wrote these lines.
std::string listing(const std::vector<std::string>& lines)
{
    std::string s = banner;
    for (const auto& l : lines)
        s += l + "\n";
    return s;
}

// The FMS file after a run over these records behind the header.
std::string fms_of(const std::vector<std::string>& records)
{
    return harness::run_tape(harness::weekly(records)).fms;
}

// A value of n characters that shows where it was cut: "1234567890" repeated.
std::string text(std::size_t n)
{
    std::string s;
    for (std::size_t i = 0; i < n; ++i)
        s += static_cast<char>('0' + (i + 1) % 10);
    return s;
}

// One cross-reference line: each class followed by three blanks.
std::string classes(const std::vector<std::string>& codes)
{
    std::string s;
    for (const auto& c : codes)
        s += c + "   ";
    return s;
}

// Codes "100/001" to "100/0nn" (fields "100001" ...) and their records.
std::string code7(int i)
{
    return "100/0" + std::string(i < 10 ? "0" : "") + std::to_string(i);
}
std::string xcl7(int i)
{
    return "XCL  1000" + std::string(i < 10 ? "0" : "") + std::to_string(i);
}
// Codes "100/001.ABC" ... (nine-character fields "100001ABC" ...).
std::string code11(int i)
{
    return code7(i) + ".ABC";
}
std::string xcl11(int i)
{
    return xcl7(i) + "ABC";
}
std::vector<std::string> codes(std::string (*code)(int), int first, int last)
{
    std::vector<std::string> v;
    for (int i = first; i <= last; ++i)
        v.push_back(code(i));
    return v;
}

struct section_case {
    const char* name;
    std::vector<std::string> records; // behind the header
    std::vector<std::string> lines;   // behind the banner
};

class Sections : public testing::TestWithParam<section_case> {};

TEST_P(Sections, WriteTheirLines)
{
    EXPECT_EQ(fms_of(GetParam().records), listing(GetParam().lines));
}

// Inventor groups: one labelled line per recognised record, in record order.
INSTANTIATE_TEST_SUITE_P(
    InventorSection, Sections,
    testing::Values(
        section_case{"SixLabelsInRecordOrder",
                     {"INVT", "CTY  Springfield", "NAM  Smith; John", "STR  12 Main St", "STA  IL",
                      "ZIP  62701", "CNT  US", "NAM  Doe; Jane"},
                     {"    CITY = Springfield", "INVENTOR = Smith; John", "  STREET = 12 Main St",
                      "   STATE = IL", "     ZIP = 62701", " COUNTRY = US", "INVENTOR = Doe; Jane"}},
        section_case{"UnknownSubtagsPassOverWithoutEndingTheGroup",
                     {"INVT", "NAM  Smith; John", "ITX  not a subtag", "XXXX placeholder tag",
                      "ABCD unknown four letters", "HHHHH second header", "CTY  Springfield"},
                     {"INVENTOR = Smith; John", "    CITY = Springfield"}},
        section_case{"LowerCaseSubtagGivesNoLine",
                     {"INVT", "nam  Smith; John", "Cty  Springfield", "STA  IL"},
                     {"   STATE = IL"}},
        section_case{"BlankAfterTagGivesNoLine",
                     {"INVT", "NAM", "STR ", "CTY" + std::string(77, ' '), "ZIP  62701"},
                     {"     ZIP = 62701"}},
        section_case{"OneCharInColumnFiveGivesTheLabelAlone",
                     {"INVT", "NAM X", "ZIP 9"},
                     {"INVENTOR = ", "     ZIP = "}},
        section_case{"ValueTakenAsItStands",
                     {"INVT", "NAM    Smith", "CTY  Spring\nfield", "STA  I\0L"s, "ZIP  \t123\r"},
                     {"INVENTOR =   Smith", "    CITY = Spring", "   STATE = I",
                      "     ZIP = \t123\r"}},
        section_case{"TwoGroupsInARow",
                     {"INVT", "NAM  Smith; John", "INVT", "INVT", "NAM  Doe; Jane", "CTY  Paris"},
                     {"INVENTOR = Smith; John", "INVENTOR = Doe; Jane", "    CITY = Paris"}},
        section_case{"LongValuesWrittenWhole",
                     {"INVT", "NAM  " + text(71), "STR  " + text(75)},
                     {"INVENTOR = " + text(71), "  STREET = " + text(75)}},
        section_case{"GroupEndingAtOnceWritesNothing", {"INVT", "ASSG", "INVT"}, {}}),
    harness::case_name{});

// Assignee groups: NAM, CTY and STA only; long values on a line of their own.
INSTANTIATE_TEST_SUITE_P(
    AssigneeSection, Sections,
    testing::Values(
        section_case{"ThreeLabelsInRecordOrder",
                     {"ASSG", "STA  NY", "NAM  Acme Corp.", "CTY  Albany"},
                     {"   STATE = NY", "ASSIGNEE = Acme Corp.", "    CITY = Albany"}},
        section_case{"InventorAddressSubtagsGiveNothing",
                     {"ASSG", "NAM  Acme Corp.", "STR  1 Road", "CNT  US", "ZIP  12345", "COD  02",
                      "nam  lower", "CTY  Albany"},
                     {"ASSIGNEE = Acme Corp.", "    CITY = Albany"}},
        section_case{"BlankAfterTagAndOneCharInColumnFive",
                     {"ASSG", "NAM", "CTY ", "STA X"},
                     {"   STATE = "}},
        section_case{"LongValueKeepsItsLeadingBlanks",
                     {"ASSG", "NAM     " + text(67), "CTY    " + text(67)},
                     {"ASSIGNEE = ", "   " + text(67), "    CITY =   " + text(67)}},
        section_case{"LongValueCutAtANewline",
                     {"ASSG", "NAM  " + text(70) + "\n" + "junk", "CTY  " + text(69) + "\nx"},
                     {"ASSIGNEE = ", text(70), "    CITY = " + text(69)}},
        section_case{"TwoGroupsInARow",
                     {"ASSG", "NAM  Acme Corp.", "ASSG", "NAM  Widget Inc."},
                     {"ASSIGNEE = Acme Corp.", "ASSIGNEE = Widget Inc."}}),
    harness::case_name{});

// The 69/70 threshold, the same for each of the three subtags.
TEST(AssigneeSection, SeventyCharactersOrMoreTakeTheTwoLineForm)
{
    const std::vector<std::pair<std::string, std::string>> subtags = {
        {"NAM ", "ASSIGNEE = "}, {"CTY ", "    CITY = "}, {"STA ", "   STATE = "}};
    for (const auto& [subtag, label] : subtags) {
        for (std::size_t n : {1u, 69u, 70u, 75u}) {
            SCOPED_TRACE(subtag + std::to_string(n));
            std::vector<std::string> lines;
            if (n <= 69)
                lines = {label + text(n)};
            else
                lines = {label, text(n)};
            EXPECT_EQ(fms_of({"ASSG", subtag + " " + text(n)}), listing(lines));
        }
    }
    // The one-line form at its longest is 80 characters.
    EXPECT_EQ(("ASSIGNEE = " + text(69)).size(), 80u);
}

// The class line shows the code made from the OCL field; an XCL field gives the
// same code on a cross-reference line.
TEST(ClassSection, FieldsFormatted)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"428402", "428/402"},
        {"  2  2", "002/002"},
        {"428402ABC", "428/402.ABC"},
        {"428", "428/"},
        {"4284", "428/4"},
        {"D12-ab", "D12/-ab"},
        {"12", "12"},
        {" 2", "02"},
        {"7", "7"},
        {"4284020001", "428/402.000.1"},
        {"42840200012", "428/402.000.12"},
        {"4284020001234", "428/402.000.1234"},
        {"1 3 5 7 9 1 3", "103/050.709.0103"},
        {"A B C D E F G H I JK", "A0B/0C0.D0E.0F0G0H0I0JK"},
        {text(75), text(3) + "/" + text(6).substr(3) + "." + text(9).substr(6) + "." +
                       text(75).substr(9)},
    };
    for (const auto& [field, code] : cases) {
        SCOPED_TRACE("field '" + field + "'");
        EXPECT_EQ(fms_of({"CLAS", "OCL  " + field, "CLAS", "XCL  " + field}),
                  listing({"CLASS=" + code + "     TYPE=  " + code.substr(0, 3),
                           "CROSS REFERENCE CLASS=" + code + "   "}));
    }
    // A field of 75 characters gives the longest code, 78 characters.
    EXPECT_EQ(cases.back().second.size(), 78u);
}

// A record with one character in column 5 has an empty field, and so an empty code.
TEST(ClassSection, EmptyFieldGivesAnEmptyCode)
{
    EXPECT_EQ(fms_of({"CLAS", "OCL X", "XCL X", "XCL  428402"}),
              listing({"CLASS=     TYPE=  ", "CROSS REFERENCE CLASS=   428/402   "}));
}

// Cross-reference classes gather as many to a line as fit: five 7-character codes
// on the first line, eight on each continuation; four 11-character codes, then five.
TEST(ClassSection, CrossReferenceLinesFilled)
{
    std::vector<std::string> seven{"CLAS"};
    for (int i = 1; i <= 22; ++i)
        seven.push_back(xcl7(i));
    std::vector<std::string> lines7 = {"CROSS REFERENCE CLASS=" + classes(codes(code7, 1, 5)),
                                       classes(codes(code7, 6, 13)), classes(codes(code7, 14, 21)),
                                       classes(codes(code7, 22, 22))};
    EXPECT_EQ(lines7[0].size(), 72u);
    EXPECT_EQ(lines7[1].size(), 80u);
    EXPECT_EQ(fms_of(seven), listing(lines7));

    std::vector<std::string> eleven{"CLAS"};
    for (int i = 1; i <= 15; ++i)
        eleven.push_back(xcl11(i));
    std::vector<std::string> lines11 = {"CROSS REFERENCE CLASS=" + classes(codes(code11, 1, 4)),
                                        classes(codes(code11, 5, 9)),
                                        classes(codes(code11, 10, 14)),
                                        classes(codes(code11, 15, 15))};
    EXPECT_EQ(lines11[0].size(), 78u);
    EXPECT_EQ(lines11[1].size(), 70u);
    EXPECT_EQ(fms_of(eleven), listing(lines11));
}

// Where OCL and XCL records meet in one group.
INSTANTIATE_TEST_SUITE_P(
    ClassSection, Sections,
    testing::Values(
        section_case{"ClassLineAlone",
                     {"CLAS", "OCL  428402"},
                     {"CLASS=428/402     TYPE=  428"}},
        section_case{"ClassLineThenCrossReferences",
                     {"CLAS", "OCL  428402", "XCL  428403", "FSC  428", "XCL   12 34"},
                     {"CLASS=428/402     TYPE=  428", "CROSS REFERENCE CLASS=428/403   012/034   "}},
        section_case{"CrossReferencesOnly",
                     {"CLAS", "XCL  428403", "XCL  156060"},
                     {"CROSS REFERENCE CLASS=428/403   156/060   "}},
        // The pending cross-reference line takes the class line; with nothing
        // behind, the emptied line is written at the end of the group.
        section_case{"ClassLineJoinsThePendingLine",
                     {"CLAS", "XCL  428403", "OCL  428402"},
                     {"CROSS REFERENCE CLASS=428/403   CLASS=428/402     TYPE=  428", ""}},
        section_case{"CrossReferencesAfterTheJoinedLineHaveNoLabel",
                     {"CLAS", "XCL  428403", "OCL  428402", "XCL  156060", "XCL  156061"},
                     {"CROSS REFERENCE CLASS=428/403   CLASS=428/402     TYPE=  428",
                      "156/060   156/061   "}},
        section_case{"SecondClassLineAfterTheJoinedLine",
                     {"CLAS", "XCL  428403", "OCL  428402", "OCL  156060"},
                     {"CROSS REFERENCE CLASS=428/403   CLASS=428/402     TYPE=  428",
                      "CLASS=156/060     TYPE=  156", ""}},
        section_case{"NoClassRecordsWriteNothing",
                     {"CLAS", "FSC  428", "FSS  402", "OCL", "XCL ", "ocl  428402", "UCL  428402"},
                     {}},
        section_case{"EachGroupStartsAfresh",
                     {"CLAS", "XCL  428403", "CLAS", "XCL  156060", "CLAS", "OCL  428402"},
                     {"CROSS REFERENCE CLASS=428/403   ", "CROSS REFERENCE CLASS=156/060   ",
                      "CLASS=428/402     TYPE=  428"}},
        section_case{"EndOfInputWritesThePendingLine",
                     {"CLAS", "OCL  428402", "XCL  428403", "XCL  156060"},
                     {"CLASS=428/402     TYPE=  428", "CROSS REFERENCE CLASS=428/403   156/060   "}}),
    harness::case_name{});

// Long lines are written whole: a full continuation line joined to the class
// line, and the longest codes on every kind of line.
TEST(ClassSection, LongLinesWrittenWhole)
{
    std::vector<std::string> joined{"CLAS"};
    for (int i = 1; i <= 13; ++i)
        joined.push_back(xcl7(i));
    joined.push_back("OCL  428402");
    std::string tail = classes(codes(code7, 6, 13)) + "CLASS=428/402     TYPE=  428";
    EXPECT_EQ(tail.size(), 108u);
    EXPECT_EQ(fms_of(joined),
              listing({"CROSS REFERENCE CLASS=" + classes(codes(code7, 1, 5)), tail, ""}));

    // The 78-character code of a 75-character field.
    std::string field = text(75);
    std::string code = text(3) + "/" + text(6).substr(3) + "." + text(9).substr(6) + "." +
                       text(75).substr(9);
    EXPECT_EQ(fms_of({"CLAS", "OCL  " + field}),
              listing({"CLASS=" + code + "     TYPE=  123"}));
    EXPECT_EQ(fms_of({"CLAS", "XCL  " + field, "XCL  428403"}),
              listing({"CROSS REFERENCE CLASS=" + code + "   ", "428/403   "}));
    // It never fits behind text on the line, and fits an empty line (the one an
    // OCL record left) by one character.
    EXPECT_EQ(fms_of({"CLAS", "XCL  428403", "XCL  " + field, "XCL  428404"}),
              listing({"CROSS REFERENCE CLASS=428/403   ", code + "   ", "428/404   "}));
    EXPECT_EQ(fms_of({"CLAS", "XCL  428403", "OCL  428402", "XCL  " + field, "XCL  428404"}),
              listing({"CROSS REFERENCE CLASS=428/403   CLASS=428/402     TYPE=  428",
                       code + "   ", "428/404   "}));
}

// Abstract groups: the heading, then the text of every record that holds any.
INSTANTIATE_TEST_SUITE_P(
    AbstractSection, Sections,
    testing::Values(
        section_case{"HeadingAlwaysWritten", {"ABST", "ABST", "PAL", "ABST"},
                     {"ABSTRACT :", "ABSTRACT :", "ABSTRACT :"}},
        section_case{"BlankRecordsGiveNothing",
                     {"ABST", "PAL  First line.", "PAL", "", "PAL X", "PAL  Second line."},
                     {"ABSTRACT :", "First line.", "Second line."}},
        section_case{"SubtagNotLookedAt",
                     {"ABST", "     blank tag", "XYZ  other tag", "PAL     indented", "PAR  par"},
                     {"ABSTRACT :", "blank tag", "other tag", "   indented", "par"}},
        section_case{"FullRecordWrittenWhole",
                     {"ABST", "PAL  " + text(75)},
                     {"ABSTRACT :", text(75)}},
        section_case{"NewlineInColumnSix",
                     {"ABST", "PAL  \ntext behind", "PAL  \n"},
                     {"ABSTRACT :", ""}},
        section_case{"NewlineInColumnTwenty",
                     {"ABST", "PAL  fourteen chars\nbehind"},
                     {"ABSTRACT :", "fourteen chars"}},
        section_case{"NulBytes",
                     {"ABST", "PAL  abc\0def"s, "PAL  \0def"s, "PAL  \0"s, "\0PAL  empty record"s},
                     {"ABSTRACT :", "abc", ""}},
        section_case{"ControlCharactersAreText",
                     {"ABST", "PAL  \x01\x02", "PAL " + std::string(75, ' ') + "\t",
                      "PAL  \r", "PAL  \0\x07"s},
                     {"ABSTRACT :", "\x01\x02", std::string(74, ' ') + "\t", "\r", ""}},
        section_case{"EndOfInputInsideTheGroup",
                     {"ABST", "PAL  Last words."},
                     {"ABSTRACT :", "Last words."}}),
    harness::case_name{});

// Whole patents: every handled group in its place, the groups without a writer
// (and the records inside them that look like handled ones) leaving nothing.
TEST(SectionListing, WholePatents)
{
    auto r = harness::run_tape(harness::weekly({
        "PATN", "WKU  049299975", "TTL  Laminated sheet", "ISD  19950103",
        "INVT", "NAM  Smith; John", "CTY  Springfield", "STA  IL",
        "INVT", "NAM  Doe; Jane", "CNT  FR",
        "ASSG", "NAM  " + text(72), "CTY  Albany", "STA  NY",
        "PRIR", "CNT  JP", "APD  19930101",
        "CLAS", "OCL  428402", "XCL  428403", "XCL  156060",
        "UREF", "PNO  4000000", "NAM  Ghost", "OCL  111111",
        "ABST", "PAL  A laminated sheet is made.", "PAL", "PAL  It is strong.",
        "BSUM", "PAR  summary text", "NAM  Ghost",
        "CLMS", "NUM  1", "PAL  1. A sheet.",
        "PATN", "WKU  049299986", "TTL  Second",
        "CLAS", "XCL  428404",
        "DCLM", "PAL  design claim",
        "ABST", "PAL  Short.",
        "GOVT", "PAL  government interest"}));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.fms, listing({"",
                              "PATENT NUMBER = 4929997",
                              "TITLE = Laminated sheet",
                              "ISSUE DATE = 01-03-95",
                              "INVENTOR = Smith; John",
                              "    CITY = Springfield",
                              "   STATE = IL",
                              "INVENTOR = Doe; Jane",
                              " COUNTRY = FR",
                              "ASSIGNEE = ",
                              text(72),
                              "    CITY = Albany",
                              "   STATE = NY",
                              "CLASS=428/402     TYPE=  428",
                              "CROSS REFERENCE CLASS=428/403   156/060   ",
                              "ABSTRACT :",
                              "A laminated sheet is made.",
                              "It is strong.",
                              "",
                              "PATENT NUMBER = 4929998",
                              "TITLE = Second",
                              "CROSS REFERENCE CLASS=428/404   ",
                              "ABSTRACT :",
                              "Short."}));
}

// Groups without a writer between handled groups, before any patent.
TEST(SectionListing, UnhandledGroupsLeaveNothing)
{
    EXPECT_EQ(fms_of({"INVT", "NAM  Smith; John", "UREF", "NAM  Ghost", "CTY  Ghost town",
                      "CLMS", "OCL  111111", "ABST", "PAL  text", "FREF", "PAL  ghost text",
                      "ASSG", "NAM  Acme", "BSUM", "STA  XX", "INVT", "STA  IL"}),
              listing({"INVENTOR = Smith; John", "ABSTRACT :", "text", "ASSIGNEE = Acme",
                       "   STATE = IL"}));
}

// A line of any length is written whole.
TEST(LineBuffer, ALineOfAnyLengthIsWrittenWhole)
{
    std::string written;
    out_to_memory(pFms, &written);
    for (size_t first : {10u, 500u, 512u, 513u, 2000u}) {
        SCOPED_TRACE(first);
        written.clear();
        fms_reset();
        fms_append(std::string(first, 'a'));
        fms_append(std::string(300, 'b'));
        EXPECT_EQ(fms.full.size(), first + 300);
        fms_write();
        fms_reset();
        fms_append("next");
        fms_write();
        out_flush(pFms);
        EXPECT_EQ(written, std::string(first, 'a') + std::string(300, 'b') + "\nnext\n");
    }
    out_reset(pFms);
}

// An empty line written when the block is full, as an empty title line may be (its
// text a view of nothing), is a newline and nothing else.
TEST(LineBuffer, AnEmptyLineIntoAFullBlockIsANewline)
{
    std::string written;
    out_to_memory(pFms, &written);
    std::string most(out_file::block - 1, 'f');
    out_put(pFms, most.data(), most.size());
    out_put(pFms, "x", 1);
    fms_line("", std::string_view{});
    out_flush(pFms);
    EXPECT_EQ(written, most + "x\n");
    out_reset(pFms);
}

} // namespace
