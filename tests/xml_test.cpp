// XML weekly files (the grant files since 2002) end to end: each grant document is
// converted as the record-tape patent that holds its values, so a week of documents
// gives byte for byte the FMS file, the report and the screen of the record tape that
// holds those records. Then the real published documents, plain and packed, the
// choice of the layout, the invalid numbers and the documents that stop the run.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/archives.h"
#include "harness.h"

namespace {

using harness::PrintTo;

using harness::starting;
using harness::banner;
using harness::nothing_appended;
// Earlier files of one line each, as the XML weeks' tests find them.
const std::string fms_line_before = "EARLIER LISTING\n";
// Both earlier files hold one complete line, so the checks can tell the outcomes apart: a
// converted week leaves this line followed by the new report, and a week that stops leaves exactly
// this line. A run that overwrote its output in place of appending to it would lose the line and
// fail either way.
const std::string rpt_line_before = "EARLIER REPORT\n";

// Joins lists of records, so that expected tapes read as a sum of groups. The left list is taken
// by value and returned, which lets sums be chained without touching shared constants such as
// head. A bare brace list cannot be an operand of +, so the cases spell out
// std::vector<std::string>{...} on at least the side that has no vector yet.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// ---- documents

const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// What stands behind the converted part of a document: not converted, only passed
// over up to the root's end tag.
const std::string v4_bulk = "<drawings id=\"DRAWINGS\">\n"
                            "<figure id=\"Fig-EMI-D00000\" num=\"00000\">\n"
                            "<img id=\"EMI-D00000\" he=\"244.35mm\" wi=\"150.20mm\" file=\"D00000.TIF\"/>\n"
                            "</figure>\n"
                            "</drawings>\n"
                            "<description id=\"description\">\n"
                            "<heading id=\"h-0001\" level=\"1\">FIELD</heading>\n"
                            "<p id=\"p-0002\" num=\"0001\">The hub turns on a shaft.</p>\n"
                            "</description>\n"
                            "<claims id=\"claims\">\n"
                            "<claim id=\"CLM-00001\" num=\"00001\">\n"
                            "<claim-text>1. A reel.</claim-text>\n"
                            "</claim>\n"
                            "</claims>\n";

// A v4 grant document: its bibliographic data, then `behind` (the abstract), then
// drawings, a description and claims.
std::string v4(const std::string& biblio, const std::string& behind = "")
{
    // The fragments are pasted together as they are, so `biblio` and `behind` must end their own
    // lines: the closing tag follows directly. Keeping one element to a line matters to the tests
    // that count lines. The result ends with exactly one newline behind the root's end tag, which
    // unended() relies on when it cuts one byte off.
    return declaration +
           "<!DOCTYPE us-patent-grant SYSTEM \"us-patent-grant-v45-2014-04-03.dtd\" [ ]>\n"
           "<us-patent-grant lang=\"EN\" dtd-version=\"v4.5 2014-04-03\" country=\"US\">\n"
           "<us-bibliographic-data-grant>\n" +
           biblio + "</us-bibliographic-data-grant>\n" + behind + v4_bulk + "</us-patent-grant>\n";
}

// The number goes in without escaping or checks, so a case can pass blanks, references such as
// "&#xA0;7997974" or nothing. The default date is the one behind "ISD  20110816" in head and
// titled(). An empty date still writes the date element, but an empty one, and then no ISD record
// is expected.
std::string pub(const std::string& number, const std::string& date = "20110816")
{
    return "<publication-reference>\n<document-id>\n<country>US</country>\n<doc-number>" + number +
           "</doc-number>\n<kind>B2</kind>\n<date>" + date + "</date>\n</document-id>\n</publication-reference>\n";
}

// The text is placed raw between the tags. Cases use this to put markup, entities, CDATA or a
// stray "<" into the value, so a plain ampersand meant as text has to be written as &amp; by the
// caller.
std::string title(const std::string& text)
{
    return "<invention-title id=\"d2e53\">" + text + "</invention-title>\n";
}

// The number and date that most documents here have, and their records. A record's
// "WKU " field is the number behind a 0 and before a check digit (here 0), so that
// 079979730 stands for the doc-number 07997973.
const std::string n4 = pub("07997973");
// The records of a document that has a number and a date but no title. Groups such as INVT, ASSG,
// CLAS and ABST are added behind it with +. A title cannot be added that way, because its record
// stands between WKU and ISD; titled() is there for that.
const std::vector<std::string> head = {"PATN", "WKU  079979730", "ISD  20110816"};
// Places the title records between the number and the date, where the record tape has them. It
// takes a list, not one string, because a wrapped title is several records: a title of 76 bytes
// comes as {"TTL  aaa...", "      bbbbb"}. Further groups are added behind the result with +.
std::vector<std::string> titled(const std::vector<std::string>& ttl)
{
    return std::vector<std::string>{"PATN", "WKU  079979730"} + ttl + std::vector<std::string>{"ISD  20110816"};
}

// Holds the name elements and the address of one party, side by side. Some v4 documents have no
// such element and keep names and address directly in the party; those cases write their parties
// out by hand instead of using this helper.
std::string addressbook(const std::string& inner)
{
    return "<addressbook>\n" + inner + "</addressbook>\n";
}
// Writes the last name first, which is also the order of the NAM record: person("Doe", "Jane")
// stands for "NAM  Doe; Jane". Empty arguments give empty elements, not missing ones; the two are
// separate cases, and both must count as a missing part of the name.
std::string person(const std::string& last, const std::string& first)
{
    return "<last-name>" + last + "</last-name>\n<first-name>" + first + "</first-name>\n";
}
// A newline is added behind `inner`, so callers leave it off their last element, unlike in
// addressbook() and the list helpers, whose arguments end their own lines. The order of the parts
// is the caller's, which lets one case give them backwards and still expect STR, CTY, STA, ZIP,
// CNT.
std::string address(const std::string& inner)
{
    return "<address>\n" + inner + "\n</address>\n";
}
// The sequence attribute is 001 for every inventor built here, however many stand in a list. The
// order that the expected INVT groups follow is therefore the order of the elements in the
// document, not the attribute.
std::string inventor(const std::string& book)
{
    return "<inventor sequence=\"001\" designation=\"us-only\">\n" + addressbook(book) + "</inventor>\n";
}
// Gives the list under us-parties, the name used in the newer v4 documents. The same list under
// plain parties is covered by a case that writes the wrapper itself, so a change here does not
// touch that path.
std::string us_inventors(const std::string& inventors)
{
    return "<us-parties>\n<inventors>\n" + inventors + "</inventors>\n</us-parties>\n";
}
// Takes any number of assignee() results, or parties written by hand. In v4 the assignees stand
// beside the parties and not inside them, and their groups come behind the inventors' in the
// records even where the document puts them first, as empty_assignee_gives_its_group does.
std::string assignees(const std::string& inner)
{
    return "<assignees>\n" + inner + "</assignees>\n";
}
// One assignee with its address book. Callers put a role element between the name and the address,
// as published documents do. No record is expected for it, so these cases also show that an
// unknown neighbour of the name is passed over.
std::string assignee(const std::string& book)
{
    return "<assignee>\n" + addressbook(book) + "</assignee>\n";
}
// Goes into the second argument of v4(), because the abstract stands behind the bibliographic data
// and not in it. With no paragraphs the element is still there, and the expected records then hold
// an ABST group without a PAL record; a document without the element has no group at all.
std::string abstract(const std::string& paragraphs)
{
    return "<abstract id=\"abstract\">\n" + paragraphs + "</abstract>\n";
}
// One paragraph, which stands for one PAL record and its continuations. Paragraphs made here share
// one id, and the abstract's paragraphs are expected in the document's order, each beginning a new
// PAL, so the text of two short paragraphs is not joined into one record.
std::string p(const std::string& text)
{
    return "<p id=\"p-0001\" num=\"0000\">" + text + "</p>\n";
}
// The citations, as many as asked for, each over a few lines.
std::string citations(int count)
{
    // Every citation carries its own country, doc-number, date and classification-national, the
    // same element names the converter reads for the patent itself. A value picked up from here
    // would show at once as a wrong number, date or CLAS group in the comparison with the record
    // tape.
    std::string text = "<us-references-cited>\n";
    // One citation is 13 lines and about 370 bytes. So 300 of them put 3900 lines before an error,
    // enough to expose a line count that forgets skipped text, and 5000 of them make about 1.8 MB.
    // The doc-numbers count up from 5000000, which keeps them apart from the numbers of the
    // patents under test.
    for (int i = 0; i < count; ++i)
        text += "<us-citation>\n<patcit num=\"" + std::to_string(i + 1) +
                "\">\n<document-id>\n<country>US</country>\n<doc-number>" + std::to_string(5000000 + i) +
                "</doc-number>\n<kind>A</kind>\n<name>Cosmadopoulos et al.</name>\n<date>19990100</date>\n"
                "</document-id>\n</patcit>\n<category>cited by examiner</category>\n"
                "<classification-national><country>US</country><main-classification>714  4"
                "</main-classification></classification-national>\n</us-citation>\n";
    // The end tag stands on a line of its own, so that the element which follows the citations
    // begins a new line, and the count is right even for zero citations, where the list is an
    // empty element of two lines.
    return text + "</us-references-cited>\n";
}

// The description and the claims use PARA, PTEXT and PDAT, the very elements of an abstract's
// paragraphs. They stand outside SDOAB, so no PAL record may come of them; the cases without an
// abstract would otherwise show an ABST group that their records do not have.
const std::string v25_bulk = "<SDODE>\n<DETDESC>\n<BTEXT>\n"
                             "<PARA ID=\"P-00002\" LVL=\"0\"><PTEXT><PDAT>The hub turns.</PDAT></PTEXT></PARA>\n"
                             "</BTEXT>\n</DETDESC>\n</SDODE>\n"
                             "<SDOCL>\n<H LVL=\"1\"><STEXT><PDAT>What is claimed is:</PDAT></STEXT></H>\n"
                             "<CL>\n<CLM ID=\"CLM-00001\">\n"
                             "<PARA ID=\"P-00003\" LVL=\"0\"><PTEXT><PDAT>1. A reel.</PDAT></PTEXT></PARA>\n"
                             "</CLM>\n</CL>\n</SDOCL>\n";

// A v2.5 grant document: its bibliographic data (SDOBI), then `behind` (the abstract,
// SDOAB), then a description and claims.
std::string v25(const std::string& sdobi, const std::string& behind = "")
{
    // The DOCTYPE has an internal subset with an entity declaration, spread over lines. Its first
    // ">" ends that declaration and not the DOCTYPE, so a reader that looked for the root behind
    // the first ">" would start inside the subset. The subset of the v4 documents is empty and
    // does not show this.
    return declaration + "<!DOCTYPE PATDOC SYSTEM \"ST32-US-Grant-025xml.dtd\" [\n"
                         "<!ENTITY US06500001-20020101-D00000.TIF SYSTEM \"D00000.TIF\" NDATA TIF>\n]>\n"
                         "<PATDOC DTD=\"2.5\" STATUS=\"Build 20020101\">\n<SDOBI>\n" +
           sdobi + "</SDOBI>\n" + behind + v25_bulk + "</PATDOC>\n";
}
// The v2.5 counterpart of pub(). The value sits in PDAT inside DNUM or DATE rather than directly
// in the element. The default date matches head25, and an empty date leaves the elements in place
// with an empty PDAT, for which no ISD record is expected.
std::string b100(const std::string& number, const std::string& date = "20020101")
{
    return "<B100>\n<B110><DNUM><PDAT>" + number + "</PDAT></DNUM></B110>\n<B130><PDAT>B1</PDAT></B130>\n"
           "<B140><DATE><PDAT>" + date + "</PDAT></DATE></B140>\n<B190><PDAT>US</PDAT></B190>\n</B100>\n";
}
// Opens and closes a B500 of its own. Documents that need classes or citations beside the title
// must write the B500 by hand, since B520, B540 and B560 are children of the same element there.
std::string b540(const std::string& text)
{
    return "<B500>\n<B540><STEXT><PDAT>" + text + "</PDAT></STEXT></B540>\n</B500>\n";
}
// Holds the inventors and opens its own B700. The assignees of b730() belong in a B700 too, but
// that helper does not write it, so a document with assignees puts the outer tags around them
// itself.
std::string b720(const std::string& parties)
{
    return "<B700>\n<B720>\n" + parties + "</B720>\n</B700>\n";
}
// One inventor. The name and address come in as NAM and ADR elements, with the first name before
// the surname, the reverse of the NAM record: FNM "Thanh Van" and SNM "Do" stand for "NAM  Do;
// Thanh Van".
std::string b721(const std::string& party)
{
    return "<B721>\n<PARTY-US>\n" + party + "</PARTY-US>\n</B721>\n";
}
// One assignee, in a whole B730 of its own. Several assignees are several B730 elements and not
// several B731 in one, so a converter that stopped at the first B730 would lose the second group
// of the assignees case. The B732US behind the party holds text in PDAT as well and gives no
// record.
std::string b730(const std::string& party)
{
    return "<B730>\n<B731>\n<PARTY-US>\n" + party + "</PARTY-US>\n</B731>\n<B732US><PDAT>02</PDAT></B732US>\n</B730>\n";
}
// No newline is added, so elements can be set side by side on one line or in the middle of running
// text. An empty text gives an element with an empty PDAT, which must count as a missing value,
// like an empty element in v4.
std::string pdat(const std::string& tag, const std::string& text)
{
    return "<" + tag + "><PDAT>" + text + "</PDAT></" + tag + ">";
}
// v2.5 surnames and organisation names stand in STEXT.
std::string stext(const std::string& tag, const std::string& text)
{
    // Adds a level of STEXT around the PDAT. The converter has to find the text at either depth:
    // here a surname is two levels down, while a first name written with pdat() is one level down
    // in the same NAM.
    return "<" + tag + "><STEXT><PDAT>" + text + "</PDAT></STEXT></" + tag + ">";
}
// The abstract of a v2.5 document, for the second argument of v25(). It stands behind SDOBI and
// before SDODE, whose paragraphs look the same from the inside.
std::string sdoab(const std::string& paras)
{
    return "<SDOAB>\n<BTEXT>\n" + paras + "</BTEXT>\n</SDOAB>\n";
}
// One paragraph of an abstract, one PAL record. Where the text is empty no PAL is expected, though
// the ABST group itself remains because SDOAB is there.
std::string para(const std::string& text)
{
    return "<PARA ID=\"P-00001\" LVL=\"0\"><PTEXT><PDAT>" + text + "</PDAT></PTEXT></PARA>\n";
}

// The number behind head25: 06500001 becomes 065000010 in the WKU record, the eight characters
// followed by the check digit 0.
const std::string n25 = b100("06500001");
const std::vector<std::string> head25 = {"PATN", "WKU  065000010", "ISD  20020101"};

// `n` copies of `word`, a blank between each two.
std::string words(const std::string& word, int n)
{
    // The loop starts at 1 because the first word is already there, which keeps a blank from
    // standing at either end; n has to be at least 1. words("reel", 15) is 15 * 4 + 14 = 74 bytes,
    // which fits both the first record's 75 and a continuation's 74, while a sixteenth word would
    // need 79.
    std::string text = word;
    for (int i = 1; i < n; ++i)
        text += " " + word;
    // With 31 words the wrapping cases expect 15, 15 and 1: the blank between two pieces belongs
    // to neither, so each piece is again a plain words() string without blanks at its ends.
    return text;
}
// n bytes of c.
std::string w(size_t n, char c)
{
    // One unbroken word of an exact length, for the edges of the wrapping. w(75, 'a') fills a
    // first record to its 80th column behind the five of "TTL  ", and w(74, 'b') fills a
    // continuation behind its six blanks.
    return std::string(n, c);
}

// The document without the newline behind its end tag.
std::string unended(const std::string& doc)
{
    // Removes exactly one byte, which is right only for text that ends in a single newline, as
    // v4() and v25() give it. The next document's declaration then follows the end tag with
    // nothing between them.
    return doc.substr(0, doc.size() - 1);
}

// ---- the conversion table

struct conversion_case {
    // The name labels the case in the test program; the test body does not read it. googletest
    // wants names of letters, digits and underscores that do not repeat within one instantiation,
    // yet number_title_and_date may stand in both V4 and V25, because the instantiation's own name
    // goes before it.
    const char* name;
    std::string week;                 // the XML weekly file
    std::vector<std::string> records; // the records it stands for, behind the tape header record
    std::vector<std::string> lines;   // lines the FMS file holds
};

// All conversion tables in this file, from V4 to Weeks, are instantiations of this one fixture and
// run the same body. It keeps no state. To cover another document shape it is enough to add a case
// with its week and records; `lines` may be empty when the comparison with the record tape says
// enough.
class XmlConversion : public testing::TestWithParam<conversion_case> {};

// The week gives what the record tape of its records gives: the same FMS file, report
// and screen, appended behind earlier files.
void expect_the_record_tapes_run(const std::string& week, const std::vector<std::string>& records,
                                 const std::vector<std::string>& lines)
{
    // Checks the expectation, not the program. A record is at most 80 bytes: five for the tag and
    // 75 of text, or six blanks and 74. A longer one in a table would be a slip in the case, and
    // this names the record instead of letting it show up later as an odd difference between two
    // runs.
    for (const std::string& record : records)
        ASSERT_LE(record.size(), 80u) << record;
    // The expected output is not written down but made by running the same program on the records,
    // with the header record put before them by harness::weekly. If this run fails there is
    // nothing to compare with, so the next line ends the check here.
    auto want = harness::run_tape(harness::weekly(records), fms_line_before, rpt_line_before);
    ASSERT_EQ(want.status, 0) << want.err;
    // The earlier files are the same as for the record tape, so both runs append behind equal text
    // and their outputs can be compared whole, byte for byte.
    auto got = harness::run_tape(week, fms_line_before, rpt_line_before);
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(got.err, starting);
    harness::expect_same_output(got, want);
    // The input must come out of the run unchanged. The comparison is wrapped in EXPECT_TRUE, so a
    // failure does not print both texts, which for the long documents are megabytes each.
    EXPECT_TRUE(got.tape == week);
    // Comparing two runs cannot show a mistake that both share, so some lines are also looked for
    // by their text. The newline on either side makes it a whole line: "TITLE = Reel" would not be
    // satisfied by "TITLE = Reel lid". The first line of the file has no newline before it, but
    // that is the earlier listing.
    for (const std::string& line : lines)
        EXPECT_NE(got.fms.find("\n" + line + "\n"), std::string::npos) << "no line '" << line << "'";
}

TEST_P(XmlConversion, GivesTheRecordTapesRun)
{
    const conversion_case& c = GetParam();
    expect_the_record_tapes_run(c.week, c.records, c.lines);
}

// Paths of v4 documents.
INSTANTIATE_TEST_SUITE_P(
    V4, XmlConversion,
    testing::Values(
        conversion_case{"number_title_and_date", v4(n4 + title("Folding ladder")),
                        titled({"TTL  Folding ladder"}),
                        {"PATENT NUMBER = 7997973", "TITLE = Folding ladder", "ISSUE DATE = 08-16-11"}},
        conversion_case{"us_parties_inventors",
                        v4(n4 + us_inventors(inventor(person("Doe", "Jane") +
                                                      address("<street>14 Birch Lane</street>\n<city>Duluth</city>\n"
                                                              "<state>MN</state>\n<postcode>55802</postcode>\n"
                                                              "<country>US</country>")) +
                                             inventor(person("Miyazaki", "Takeshi") +
                                                      address("<city>Kyoto</city>\n<country>JP</country>")))),
                        head + std::vector<std::string>{"INVT", "NAM  Doe; Jane", "STR  14 Birch Lane", "CTY  Duluth",
                                                        "STA  MN", "ZIP  55802", "INVT", "NAM  Miyazaki; Takeshi",
                                                        "CTY  Kyoto", "CNT  JPX"},
                        {"INVENTOR = Doe; Jane", "  STREET = 14 Birch Lane", "    CITY = Duluth", "   STATE = MN",
                         "     ZIP = 55802", "INVENTOR = Miyazaki; Takeshi", " COUNTRY = JPX"}},
        // The records of a group stand in their order, whatever the document's order.
        conversion_case{"address_parts_in_the_records_order",
                        v4(n4 + us_inventors(inventor("<first-name>Jane</first-name>\n<last-name>Doe</last-name>\n" +
                                                      address("<country>DE</country>\n<postcode>28195</postcode>\n"
                                                              "<state>HB</state>\n<city>Bremen</city>\n"
                                                              "<street>Am Markt 1</street>")))),
                        head + std::vector<std::string>{"INVT", "NAM  Doe; Jane", "STR  Am Markt 1", "CTY  Bremen",
                                                        "STA  HB", "ZIP  28195", "CNT  DEX"},
                        {}},
        conversion_case{"parties_inventors",
                        v4(n4 + "<parties>\n<inventors>\n" +
                           inventor(person("Brandt", "Otto") + address("<city>Bremen</city>\n<country>DE</country>")) +
                           "</inventors>\n</parties>\n"),
                        head + std::vector<std::string>{"INVT", "NAM  Brandt; Otto", "CTY  Bremen", "CNT  DEX"},
                        {"INVENTOR = Brandt; Otto"}},
        // Without an inventors element, the applicants that are inventors are the
        // inventors, in their order; an applicant that is not one is passed over.
        conversion_case{"applicant_inventors_where_no_inventors_element",
                        v4(n4 + "<parties>\n<applicants>\n"
                                "<applicant sequence=\"001\" app-type=\"applicant-inventor\" designation=\"us-only\">\n" +
                           addressbook(person("Brandt", "Otto") + address("<city>Bremen</city>\n<country>DE</country>")) +
                           "</applicant>\n"
                           "<applicant sequence=\"002\" app-type=\"applicant\" designation=\"us-only\">\n" +
                           addressbook("<orgname>Reel Works</orgname>\n" + address("<city>Duluth</city>")) +
                           "</applicant>\n"
                           "<applicant sequence=\"003\" app-type=\"applicant-inventor\" designation=\"us-only\">\n" +
                           addressbook(person("Doe", "Jane") + address("<city>Duluth</city>\n<country>US</country>")) +
                           "</applicant>\n</applicants>\n</parties>\n"),
                        head + std::vector<std::string>{"INVT", "NAM  Brandt; Otto", "CTY  Bremen", "CNT  DEX", "INVT",
                                                        "NAM  Doe; Jane", "CTY  Duluth"},
                        {"INVENTOR = Brandt; Otto", "INVENTOR = Doe; Jane"}},
        conversion_case{"us_applicant_inventors_where_no_inventors_element",
                        v4(n4 + "<us-parties>\n<us-applicants>\n"
                                "<us-applicant sequence=\"001\" app-type=\"applicant-inventor\" designation=\"us-only\">\n" +
                           addressbook(person("Doe", "Jane") + address("<city>Duluth</city>\n<state>MN</state>")) +
                           "<residence><country>US</country></residence>\n</us-applicant>\n"
                           "<us-applicant sequence=\"002\" app-type=\"applicant\" designation=\"us-only\">\n" +
                           addressbook("<orgname>Reel Works</orgname>\n") + "</us-applicant>\n"
                           "</us-applicants>\n</us-parties>\n"),
                        head + std::vector<std::string>{"INVT", "NAM  Doe; Jane", "CTY  Duluth", "STA  MN"},
                        {"INVENTOR = Doe; Jane"}},
        conversion_case{"applicants_passed_over_where_inventors_exist",
                        v4(n4 + "<us-parties>\n<us-applicants>\n"
                                "<us-applicant sequence=\"001\" app-type=\"applicant-inventor\" designation=\"us-only\">\n" +
                           addressbook(person("Roe", "Richard") + address("<city>Fargo</city>")) +
                           "</us-applicant>\n</us-applicants>\n<inventors>\n" +
                           inventor(person("Doe", "Jane") + address("<city>Duluth</city>")) +
                           "</inventors>\n</us-parties>\n"),
                        head + std::vector<std::string>{"INVT", "NAM  Doe; Jane", "CTY  Duluth"},
                        {"INVENTOR = Doe; Jane"}},
        // An inventors element, even empty, is the list of inventors.
        conversion_case{"empty_inventors_element_passes_applicants_over",
                        v4(n4 + "<us-parties>\n<us-applicants>\n"
                                "<us-applicant sequence=\"001\" app-type=\"applicant-inventor\" designation=\"us-only\">\n" +
                           addressbook(person("Roe", "Richard")) + "</us-applicant>\n</us-applicants>\n<inventors/>\n"
                           "</us-parties>\n"),
                        head, {}},
        // v4.0: the parties' names and addresses stand in the party itself; the
        // country of a residence or nationality is no address.
        conversion_case{"parties_without_addressbook",
                        v4(n4 + "<parties>\n<applicants>\n"
                                "<applicant sequence=\"001\" app-type=\"applicant-inventor\" designation=\"us-only\">\n"
                                "<last-name>Brandt</last-name>\n<first-name>Otto</first-name>\n"
                                "<address>\n<city>Bremen</city>\n<country>DE</country>\n</address>\n"
                                "<nationality><country>omitted</country></nationality>\n"
                                "<residence><country>FR</country></residence>\n"
                                "</applicant>\n</applicants>\n</parties>\n"
                                "<assignees>\n<assignee>\n<orgname>Bremer Leitern GmbH</orgname>\n<role>03</role>\n"
                                "<address>\n<city>Bremen</city>\n<country>DE</country>\n</address>\n"
                                "</assignee>\n</assignees>\n"),
                        head + std::vector<std::string>{"INVT", "NAM  Brandt; Otto", "CTY  Bremen", "CNT  DEX", "ASSG",
                                                        "NAM  Bremer Leitern GmbH", "CTY  Bremen", "CNT  DEX"},
                        {"INVENTOR = Brandt; Otto", "ASSIGNEE = Bremer Leitern GmbH"}},
        conversion_case{"name_with_suffix",
                        v4(n4 + us_inventors(inventor(person("Smith", "John Q.") + "<suffix>Jr.</suffix>\n"))),
                        head + std::vector<std::string>{"INVT", "NAM  Smith, Jr.; John Q."},
                        {"INVENTOR = Smith, Jr.; John Q."}},
        // The organisation's name where there is no last name; a person's name where
        // there is one.
        conversion_case{"name_orgname_where_no_last_name",
                        v4(n4 + us_inventors(inventor("<orgname>Reel Works</orgname>\n") +
                                             inventor("<orgname>Reel Works</orgname>\n" + person("Doe", "Jane")))),
                        head + std::vector<std::string>{"INVT", "NAM  Reel Works", "INVT", "NAM  Doe; Jane"},
                        {"INVENTOR = Reel Works", "INVENTOR = Doe; Jane"}},
        // An empty part of a name counts as missing: no "; " behind the last name.
        conversion_case{"name_without_first_name",
                        v4(n4 + us_inventors(inventor("<last-name>Cher</last-name>\n") +
                                             inventor("<last-name>Cher</last-name>\n<first-name></first-name>\n") +
                                             inventor("<last-name>Cher</last-name>\n<first-name> \n </first-name>\n") +
                                             inventor("<last-name>Cher</last-name>\n<first-name/>\n<suffix/>\n"))),
                        head + std::vector<std::string>{"INVT", "NAM  Cher", "INVT", "NAM  Cher", "INVT", "NAM  Cher",
                                                        "INVT", "NAM  Cher"},
                        {"INVENTOR = Cher"}},
        conversion_case{"assignee_orgname_and_address",
                        v4(n4 + assignees(assignee("<orgname>Reel Works</orgname>\n<role>02</role>\n" +
                                                   address("<city>Duluth</city>\n<state>MN</state>\n<country>US</country>")) +
                                          assignee("<orgname>Kyoto Reel Co., Ltd.</orgname>\n<role>03</role>\n" +
                                                   address("<city>Kyoto</city>\n<country>JP</country>")))),
                        head + std::vector<std::string>{"ASSG", "NAM  Reel Works", "CTY  Duluth", "STA  MN", "ASSG",
                                                        "NAM  Kyoto Reel Co., Ltd.", "CTY  Kyoto", "CNT  JPX"},
                        {"ASSIGNEE = Reel Works", "    CITY = Duluth", "   STATE = MN",
                         "ASSIGNEE = Kyoto Reel Co., Ltd.", "    CITY = Kyoto"}},
        conversion_case{"assignee_person",
                        v4(n4 + assignees(assignee(person("Rupp", "Ludwig") + "<role>04</role>\n" +
                                                   address("<city>Lochau</city>\n<country>AT</country>")))),
                        head + std::vector<std::string>{"ASSG", "NAM  Rupp; Ludwig", "CTY  Lochau", "CNT  ATX"},
                        {"ASSIGNEE = Rupp; Ludwig"}},
        // The assignee's two-line form, from 70 characters on.
        conversion_case{"assignee_of_71_characters",
                        v4(n4 + assignees(assignee(
                                    "<orgname>Northern Lakes Household Products and Industrial Containers Corporation"
                                    "</orgname>\n"))),
                        head + std::vector<std::string>{
                                   "ASSG", "NAM  Northern Lakes Household Products and Industrial Containers Corporation"},
                        {"ASSIGNEE = ", "Northern Lakes Household Products and Industrial Containers Corporation"}},
        // Classes as they stand: their blanks are the class and subclass columns.
        conversion_case{"classes_as_they_stand",
                        v4(n4 + "<classification-national>\n<country>US</country>\n"
                                "<main-classification>707  7</main-classification>\n"
                                "<further-classification> 15118</further-classification>\n"
                                "<further-classification>D 1101</further-classification>\n"
                                "<further-classification>463 16</further-classification>\n"
                                "</classification-national>\n" +
                           title("Reel")),
                        std::vector<std::string>{"PATN", "WKU  079979730", "TTL  Reel", "ISD  20110816", "CLAS",
                                                 "OCL  707  7", "XCL   15118", "XCL  D 1101", "XCL  463 16"},
                        {"CLASS=707/007     TYPE=  707", "CROSS REFERENCE CLASS=015/118   D01/101   463/016   "}},
        conversion_case{"many_further_classes_packed",
                        v4(n4 + "<classification-national>\n<country>US</country>\n"
                                "<main-classification>220703</main-classification>\n"
                                "<further-classification>182163</further-classification>\n"
                                "<further-classification>182165</further-classification>\n"
                                "<further-classification>182166</further-classification>\n"
                                "<further-classification>182167</further-classification>\n"
                                "<further-classification>182168</further-classification>\n"
                                "<further-classification>182169</further-classification>\n"
                                "<further-classification>182170</further-classification>\n"
                                "<further-classification>182171</further-classification>\n"
                                "<further-classification>182172</further-classification>\n"
                                "</classification-national>\n"),
                        head + std::vector<std::string>{"CLAS", "OCL  220703", "XCL  182163", "XCL  182165",
                                                        "XCL  182166", "XCL  182167", "XCL  182168", "XCL  182169",
                                                        "XCL  182170", "XCL  182171", "XCL  182172"},
                        {"182/169   182/170   182/171   182/172   "}},
        // Only the class directly under the bibliographic data makes the class group:
        // not those of the citations nor that of the field of search.
        conversion_case{"no_classification_national_no_class_group",
                        v4(n4 + title("Reel") + citations(2) +
                           "<us-field-of-classification-search>\n<classification-national>\n<country>US</country>\n"
                           "<main-classification>None</main-classification>\n</classification-national>\n"
                           "</us-field-of-classification-search>\n"),
                        titled({"TTL  Reel"}), {}},
        conversion_case{"classification_national_beside_nested_ones",
                        v4(n4 + citations(2) +
                           "<classification-national>\n<country>US</country>\n"
                           "<main-classification>709228</main-classification>\n</classification-national>\n"
                           "<us-field-of-classification-search>\n<classification-national>\n<country>US</country>\n"
                           "<main-classification>None</main-classification>\n</classification-national>\n"
                           "</us-field-of-classification-search>\n"),
                        head + std::vector<std::string>{"CLAS", "OCL  709228"}, {"CLASS=709/228     TYPE=  709"}},
        conversion_case{"abstract_behind_a_comment_and_a_processing_instruction",
                        v4(n4, "<!-- the abstract -->\n<?abstract description=\"Abstract\"?>\n" +
                                   abstract(p("A reel holds a length of tape."))),
                        head + std::vector<std::string>{"ABST", "PAL  A reel holds a length of tape."},
                        {"ABSTRACT :"}},
        conversion_case{"comments_and_processing_instructions_before_the_root",
                        declaration + "<!-- grant -->\n<?page 1?>\n"
                                      "<!DOCTYPE us-patent-grant SYSTEM \"us-patent-grant-v45-2014-04-03.dtd\" [ ]>\n"
                                      "<!-- <PATDOC> -->\n<us-patent-grant lang=\"EN\">\n<us-bibliographic-data-grant>\n" +
                            n4 + title("Reel") + "</us-bibliographic-data-grant>\n</us-patent-grant>\n",
                        titled({"TTL  Reel"}), {}},
        conversion_case{"abstract_paragraphs",
                        v4(n4, abstract(p("A reel holds a length of tape.") + p("The hub turns on a shaft."))),
                        head + std::vector<std::string>{"ABST", "PAL  A reel holds a length of tape.",
                                                        "PAL  The hub turns on a shaft."},
                        {"ABSTRACT :", "A reel holds a length of tape.", "The hub turns on a shaft."}},
        conversion_case{"empty_abstract_gives_its_group", v4(n4, abstract("")),
                        head + std::vector<std::string>{"ABST"}, {"ABSTRACT :"}},
        // A design patent has no abstract, and no abstract group.
        conversion_case{"design_without_abstract",
                        v4(pub("D0701016", "20140318") +
                           "<classification-locarno>\n<edition>10</edition>\n"
                           "<main-classification>0101</main-classification>\n</classification-locarno>\n"
                           "<classification-national>\n<country>US</country>\n"
                           "<main-classification>D 1101</main-classification>\n</classification-national>\n" +
                           title("Cheese in form of a triangular pyramid")),
                        {"PATN", "WKU  D07010160", "TTL  Cheese in form of a triangular pyramid", "ISD  20140318",
                         "CLAS", "OCL  D 1101"},
                        {"PATENT NUMBER = D701016", "CLASS=D01/101     TYPE=  D01"}},
        // v4.0: the citations are references-cited.
        conversion_case{"references_cited_passed_over",
                        v4(n4 + title("Reel") +
                           "<references-cited>\n<citation>\n<patcit num=\"00001\">\n<document-id>\n"
                           "<country>US</country>\n<doc-number>5000000</doc-number>\n</document-id>\n</patcit>\n"
                           "</citation>\n</references-cited>\n" +
                           us_inventors(inventor(person("Doe", "Jane")))),
                        titled({"TTL  Reel"}) + std::vector<std::string>{"INVT", "NAM  Doe; Jane"}, {}},
        conversion_case{"number_and_date_of_the_publication_only",
                        v4("<publication-reference>\n<document-id>\n<country>US</country>\n"
                           "<doc-number>07997973</doc-number>\n<kind>B2</kind>\n<date>20110816</date>\n"
                           "</document-id>\n</publication-reference>\n"
                           "<application-reference appl-type=\"utility\">\n<document-id>\n<country>US</country>\n"
                           "<doc-number>13648029</doc-number>\n<date>20121009</date>\n</document-id>\n"
                           "</application-reference>\n"),
                        head, {"ISSUE DATE = 08-16-11"}},
        conversion_case{"doc_number_trimmed", v4(pub("\n 07997973 \n")), head, {"PATENT NUMBER = 7997973"}}),
    harness::case_name{});

// Paths of v2.5 documents.
INSTANTIATE_TEST_SUITE_P(
    V25, XmlConversion,
    testing::Values(
        conversion_case{"number_title_and_date", v25(n25 + b540("Folding ladder")),
                        {"PATN", "WKU  065000010", "TTL  Folding ladder", "ISD  20020101"},
                        {"PATENT NUMBER = 6500001", "TITLE = Folding ladder", "ISSUE DATE = 01-01-02"}},
        conversion_case{"design_number", v25(b100("D0460001") + b540("Reel")),
                        {"PATN", "WKU  D04600010", "TTL  Reel", "ISD  20020101"}, {"PATENT NUMBER = D460001"}},
        conversion_case{
            "inventors",
            v25(n25 + b720(b721("<NAM>" + pdat("FNM", "John Q.") + stext("SNM", "Smith") + pdat("SFX", "Jr.") +
                                "</NAM>\n<ADR>" + pdat("STR", "14 Birch Lane") + pdat("CITY", "Duluth") +
                                pdat("STATE", "MN") + pdat("PCODE", "55802") + pdat("CTRY", "US") + "</ADR>\n") +
                           b721("<NAM>" + pdat("FNM", "Thanh Van") + stext("SNM", "Do") + "</NAM>\n<ADR>" +
                                pdat("CITY", "Oslo") + pdat("CTRY", "NO") + "</ADR>\n") +
                           b721("<NAM>" + stext("ONM", "Reel Works") + "</NAM>\n") +
                           b721("<NAM>" + stext("SNM", "Cher") + "</NAM>\n"))),
            head25 + std::vector<std::string>{"INVT", "NAM  Smith, Jr.; John Q.", "STR  14 Birch Lane", "CTY  Duluth",
                                              "STA  MN", "ZIP  55802", "INVT", "NAM  Do; Thanh Van", "CTY  Oslo",
                                              "CNT  NOX", "INVT", "NAM  Reel Works", "INVT", "NAM  Cher"},
            {"INVENTOR = Smith, Jr.; John Q.", "INVENTOR = Do; Thanh Van", " COUNTRY = NOX"}},
        // Every B730, one assignee each.
        conversion_case{
            "assignees",
            v25(n25 + "<B700>\n" +
                b730("<NAM>" + stext("ONM", "Telefonaktiebolaget LM Ericsson (publ)") + "</NAM>\n<ADR>" +
                     pdat("CITY", "Stockholm") + pdat("CTRY", "SE") + "</ADR>\n") +
                b730("<NAM>" + pdat("FNM", "Ludwig") + stext("SNM", "Rupp") + "</NAM>\n<ADR>" + pdat("CITY", "Lochau") +
                     pdat("STATE", "VO") + pdat("CTRY", "AT") + "</ADR>\n") +
                "</B700>\n"),
            head25 + std::vector<std::string>{"ASSG", "NAM  Telefonaktiebolaget LM Ericsson (publ)", "CTY  Stockholm",
                                              "CNT  SEX", "ASSG", "NAM  Rupp; Ludwig", "CTY  Lochau", "STA  VO",
                                              "CNT  ATX"},
            {"ASSIGNEE = Telefonaktiebolaget LM Ericsson (publ)", "ASSIGNEE = Rupp; Ludwig", "   STATE = VO"}},
        conversion_case{"classes",
                        v25(n25 + "<B500>\n<B520>\n" + pdat("B521", "707  7") + "\n" + pdat("B522", "709201") + "\n" +
                            pdat("B522", " 15118") + "\n</B520>\n" + "<B540><STEXT><PDAT>Reel</PDAT></STEXT></B540>\n" +
                            "<B560>\n<B561>\n<PCIT>\n<DOC><DNUM><PDAT>5825759</PDAT></DNUM></DOC>\n"
                            "<PNC><PDAT>370331</PDAT></PNC></PCIT><CITED-BY-EXAMINER/>\n</B561>\n</B560>\n"
                            "</B500>\n"),
                        {"PATN", "WKU  065000010", "TTL  Reel", "ISD  20020101", "CLAS", "OCL  707  7", "XCL  709201",
                         "XCL   15118"},
                        {"CLASS=707/007     TYPE=  707", "CROSS REFERENCE CLASS=709/201   015/118   "}},
        // The class group stands where there is a main class.
        conversion_case{"further_classes_without_main_class",
                        v25(n25 + "<B500>\n<B520>\n" + pdat("B522", "709201") + "\n</B520>\n</B500>\n"), head25, {}},
        conversion_case{"abstract_paragraphs",
                        v25(n25, sdoab(para("A reel holds a length of tape.") + para("The hub turns on a shaft."))),
                        head25 + std::vector<std::string>{"ABST", "PAL  A reel holds a length of tape.",
                                                          "PAL  The hub turns on a shaft."},
                        {"ABSTRACT :", "A reel holds a length of tape."}},
        conversion_case{"without_abstract", v25(n25 + b540("Reel")),
                        {"PATN", "WKU  065000010", "TTL  Reel", "ISD  20020101"}, {}}),
    harness::case_name{});

// The text of a value.
INSTANTIATE_TEST_SUITE_P(
    Text, XmlConversion,
    testing::Values(
        conversion_case{"markup_dropped",
                        v4(n4 + title("Removing H<sub>2</sub>O <i>in situ</i> with <b>bold</b> x<sup>2</sup> "
                                      "steps of <figref idref=\"DRAWINGS\">FIG. 1</figref>")),
                        titled({"TTL  Removing H2O in situ with bold x2 steps of FIG. 1"}), {}},
        conversion_case{"markup_dropped_v25",
                        v25(n25 + "<B500>\n<B540><STEXT><PDAT>Removing H</PDAT><HIL><SB><PDAT>2</PDAT></SB></HIL>"
                                  "<PDAT>O </PDAT><HIL><ITALIC><PDAT>in situ</PDAT></ITALIC></HIL></STEXT></B540>\n"
                                  "</B500>\n"),
                        {"PATN", "WKU  065000010", "TTL  Removing H2O in situ", "ISD  20020101"}, {}},
        conversion_case{"character_references", v4(n4 + title("A 5 &#x3bc;m film at 40&#176; and &#x201C;more&#x201d;")),
                        titled({"TTL  A 5 \u03bcm film at 40\u00b0 and \u201cmore\u201d"}),
                        {"TITLE = A 5 \u03bcm film at 40\u00b0 and \u201cmore\u201d"}},
        conversion_case{"predefined_entities", v4(n4 + title("Nixon &amp; Vanderhye &lt;x&gt; &quot;y&quot; &apos;z&apos;")),
                        titled({"TTL  Nixon & Vanderhye <x> \"y\" 'z'"}), {"TITLE = Nixon & Vanderhye <x> \"y\" 'z'"}},
        conversion_case{"iso_entities_v25",
                        v25(n25 + b540("&ldquo;Smart&rdquo; reel of 5 &mgr;m at 40&deg; C. &times; 2 &commat; "
                                       "Handeg&aring;rd &agr; &Agr; &b.alpha; &frac12;&plusmn;")),
                        {"PATN", "WKU  065000010",
                         "TTL  \u201cSmart\u201d reel of 5 \u03bcm at 40\u00b0 C. \u00d7 2 @ Handeg\u00e5rd \u03b1 "
                         "\u0391 \u03b1 \u00bd\u00b1",
                         "ISD  20020101"},
                        {"TITLE = \u201cSmart\u201d reel of 5 \u03bcm at 40\u00b0 C. \u00d7 2 @ Handeg\u00e5rd \u03b1 \u0391 "
                         "\u03b1 \u00bd\u00b1"}},
        conversion_case{"iso_entities_v4", v4(n4 + title("A 5 &mgr;m film at 40&deg;")),
                        titled({"TTL  A 5 \u03bcm film at 40\u00b0"}), {}},
        conversion_case{"iso_entities_without_doctype",
                        declaration + "<us-patent-grant lang=\"EN\" dtd-version=\"v4.5 2014-04-03\">\n"
                                      "<us-bibliographic-data-grant>\n" +
                            n4 + title("A 5 &mgr;m film") + "</us-bibliographic-data-grant>\n</us-patent-grant>\n",
                        titled({"TTL  A 5 \u03bcm film"}), {}},
        conversion_case{"undeclared_entity_kept_as_written", v25(n25 + b540("Reel &nosuch; lid")),
                        {"PATN", "WKU  065000010", "TTL  Reel &nosuch; lid", "ISD  20020101"},
                        {"TITLE = Reel &nosuch; lid"}},
        conversion_case{"undeclared_entity_kept_as_written_v4", v4(n4 + title("Reel &nosuch; lid")),
                        titled({"TTL  Reel &nosuch; lid"}), {}},
        conversion_case{"cdata_as_text", v4(n4 + title("Reel <![CDATA[<b> & </b> &amp;]]> lid")),
                        titled({"TTL  Reel <b> & </b> &amp; lid"}), {"TITLE = Reel <b> & </b> &amp; lid"}},
        conversion_case{"escaped_reference_is_text", v4(n4 + title("Reel &amp;lt; &amp;#x3bc; lid")),
                        titled({"TTL  Reel &lt; &#x3bc; lid"}), {}},
        conversion_case{"comments_and_processing_instructions_dropped",
                        v4(n4 + title("Folding<!-- a comment --> lad<?page 2?>der")), titled({"TTL  Folding ladder"}),
                        {}},
        conversion_case{"blank_runs_made_one_blank",
                        v4(n4 + title("\n  Folding\t\tladder\r\n   with <i> </i> rungs \n") +
                           us_inventors(inventor(person("  Doe ", "\tJane\n  Ann ") +
                                                 address("<city>\n New \n\n York\n</city>")))),
                        titled({"TTL  Folding ladder with rungs"}) +
                            std::vector<std::string>{"INVT", "NAM  Doe; Jane Ann", "CTY  New York"},
                        {"TITLE = Folding ladder with rungs", "INVENTOR = Doe; Jane Ann", "    CITY = New York"}},
        // Characters given by reference are blanks like any other.
        conversion_case{"blank_references_made_one_blank", v4(n4 + title("&#x20;Folding&#x9;&#xA;&#xD; ladder&#32;")),
                        titled({"TTL  Folding ladder"}), {}},
        // A no-break space is no blank.
        conversion_case{"no_break_space_kept", v4(n4 + title("Folding&#xA0;ladder")),
                        titled({"TTL  Folding\u00a0ladder"}), {}},
        // Nothing behind the converted part is checked but the end tag.
        conversion_case{"bulk_not_checked",
                        declaration + "<us-patent-grant lang=\"EN\">\n<us-bibliographic-data-grant>\n" + n4 +
                            "</us-bibliographic-data-grant>\n<description id=\"description\">\n"
                            "<p>1 < 2 && 3 &nosuch; <unclosed> </us-patent-granted> </us-patent\n"
                            "</claims></description>\n</us-patent-grant>\n",
                        head, {}},
        conversion_case{"end_tag_with_blanks",
                        [] {
                            // The 18 characters replaced are "</us-patent-grant>" itself, found
                            // from the back so that it is the root's own. XML allows white space
                            // between the name and the ">", even a line break. The second document
                            // behind it proves that the end was seen: if it were missed, number
                            // 7997974 would not be converted on its own.
                            std::string doc = v4(n4);
                            return doc.replace(doc.rfind("</us-patent-grant>"), 18, "</us-patent-grant \n\t>");
                        }() + v4(pub("07997974")),
                        head + std::vector<std::string>{"PATN", "WKU  079979740", "ISD  20110816"}, {}}),
    harness::case_name{});

// Wrapping: the first record holds 75 bytes of text, each further one six blanks and
// 74; a piece holds whole words, a word longer than the room is cut at the room but
// never inside a UTF-8 character, and the blank behind a piece is dropped.
INSTANTIATE_TEST_SUITE_P(
    Wrapping, XmlConversion,
    testing::Values(
        conversion_case{"title_of_75_bytes", v4(n4 + title(w(70, 'a') + " bbbb")), titled({"TTL  " + w(70, 'a') + " bbbb"}),
                        {"TITLE = " + w(70, 'a') + " bbbb"}},
        conversion_case{"title_of_76_bytes", v4(n4 + title(w(70, 'a') + " bbbbb")),
                        titled({"TTL  " + w(70, 'a'), "      bbbbb"}), {"TITLE = " + w(70, 'a'), " bbbbb"}},
        // A blank right behind a full room is dropped, not carried into the next piece.
        conversion_case{"continuation_of_74_bytes", v4(n4 + title(w(75, 'a') + " " + w(74, 'b'))),
                        titled({"TTL  " + w(75, 'a'), "      " + w(74, 'b')}), {"TITLE = " + w(75, 'a'), " " + w(74, 'b')}},
        conversion_case{"three_records", v4(n4 + title(w(75, 'a') + " " + w(74, 'b') + " c")),
                        titled({"TTL  " + w(75, 'a'), "      " + w(74, 'b'), "      c"}), {}},
        conversion_case{"continuation_of_75_bytes_goes_on", v4(n4 + title(words("reel", 15) + " " + w(75, 'b'))),
                        titled({"TTL  " + words("reel", 15), "      " + w(74, 'b'), "      b"}), {}},
        conversion_case{"words_of_the_room", v4(n4 + title(words("reel", 31))),
                        titled({"TTL  " + words("reel", 15), "      " + words("reel", 15), "      reel"}), {}},
        conversion_case{"word_longer_than_the_room", v4(n4 + title(w(160, 'a'))),
                        titled({"TTL  " + w(75, 'a'), "      " + w(74, 'a'), "      " + w(11, 'a')}), {}},
        conversion_case{"long_word_behind_a_short_one", v4(n4 + title("A " + w(80, 'a') + " b")),
                        titled({"TTL  A", "      " + w(74, 'a'), "      aaaaaa b"}), {}},
        // Bytes, not characters, fill the room.
        conversion_case{"room_counted_in_bytes", v4(n4 + title(w(70, 'a') + " \u00e9\u00e9\u00e9")),
                        titled({"TTL  " + w(70, 'a'), "      \u00e9\u00e9\u00e9"}), {}},
        conversion_case{"two_byte_character_across_75", v4(n4 + title(w(74, 'a') + "\u00e9bc")),
                        titled({"TTL  " + w(74, 'a'), "      \u00e9bc"}), {}},
        conversion_case{"two_byte_character_ending_at_75", v4(n4 + title(w(73, 'a') + "\u00e9bc")),
                        titled({"TTL  " + w(73, 'a') + "\u00e9", "      bc"}), {}},
        conversion_case{"four_byte_character_across_75", v4(n4 + title(w(72, 'a') + "\U0001F600z")),
                        titled({"TTL  " + w(72, 'a'), "      \U0001F600z"}), {}},
        conversion_case{"three_byte_character_across_74", v4(n4 + title(w(75, 'a') + " " + w(73, 'b') + "\u20acc")),
                        titled({"TTL  " + w(75, 'a'), "      " + w(73, 'b'), "      \u20acc"}), {}},
        conversion_case{"three_byte_character_ending_at_74",
                        v4(n4 + title(w(75, 'a') + " " + w(71, 'b') + "\u20acc")),
                        titled({"TTL  " + w(75, 'a'), "      " + w(71, 'b') + "\u20ac", "      c"}), {}},
        conversion_case{"abstract_paragraph_wrapped",
                        v4(n4, abstract(p(words("reel", 20)) + p(w(75, 'a') + " " + w(10, 'b')))),
                        head + std::vector<std::string>{"ABST", "PAL  " + words("reel", 15), "      " + words("reel", 5),
                                                        "PAL  " + w(75, 'a'), "      " + w(10, 'b')},
                        {words("reel", 15), " " + words("reel", 5), w(75, 'a'), " " + w(10, 'b')}},
        conversion_case{"abstract_paragraph_wrapped_v25", v25(n25, sdoab(para(words("reel", 20)))),
                        head25 + std::vector<std::string>{"ABST", "PAL  " + words("reel", 15), "      " + words("reel", 5)},
                        {}},
        // The inventor and assignee sections pass continuation records over: a name or
        // a place longer than 75 bytes shows its first piece.
        conversion_case{
            "inventor_name_and_city_longer_than_75",
            v4(n4 + us_inventors(inventor(
                        person("Featherstonehaugh-Cholmondeley", "Alexander Montgomery Bartholomew Fitzwilliam") +
                        address("<city>Llanfairpwllgwyngyllgogerychwyrndrobwllllantysiliogogogoch on the Isle of "
                                "Anglesey in Wales</city>\n<country>GB</country>")))),
            head + std::vector<std::string>{"INVT", "NAM  Featherstonehaugh-Cholmondeley; Alexander Montgomery Bartholomew",
                                            "      Fitzwilliam",
                                            "CTY  Llanfairpwllgwyngyllgogerychwyrndrobwllllantysiliogogogoch on the Isle of",
                                            "      Anglesey in Wales", "CNT  GBX"},
            {"INVENTOR = Featherstonehaugh-Cholmondeley; Alexander Montgomery Bartholomew",
             "    CITY = Llanfairpwllgwyngyllgogerychwyrndrobwllllantysiliogogogoch on the Isle of", " COUNTRY = GBX"}},
        conversion_case{
            "assignee_name_longer_than_75",
            v4(n4 + assignees(assignee("<orgname>The Board of Trustees of the Leland Stanford Junior University and its "
                                       "Affiliated Hospitals</orgname>\n" +
                                       address("<city>Stanford</city>\n<state>CA</state>")))),
            head + std::vector<std::string>{"ASSG",
                                            "NAM  The Board of Trustees of the Leland Stanford Junior University and its",
                                            "      Affiliated Hospitals", "CTY  Stanford", "STA  CA"},
            {"ASSIGNEE = ", "The Board of Trustees of the Leland Stanford Junior University and its",
             "    CITY = Stanford"}}),
    harness::case_name{});

// Empty and missing values give no record; a group with a source gives its group.
INSTANTIATE_TEST_SUITE_P(
    Empty, XmlConversion,
    testing::Values(
        conversion_case{"empty_title", v4(n4 + "<invention-title id=\"d2e53\"></invention-title>\n"), head, {}},
        conversion_case{"empty_element_title", v4(n4 + "<invention-title id=\"d2e53\"/>\n"), head, {}},
        conversion_case{"blank_title", v4(n4 + title(" \n\t ")), head, {}},
        conversion_case{"markup_only_title", v4(n4 + title("<i></i><b> </b>")), head, {}},
        conversion_case{"missing_title_and_date",
                        v4("<publication-reference>\n<document-id>\n<country>US</country>\n"
                           "<doc-number>07997973</doc-number>\n<kind>B2</kind>\n</document-id>\n"
                           "</publication-reference>\n"),
                        {"PATN", "WKU  079979730"}, {"PATENT NUMBER = 7997973"}},
        conversion_case{"empty_date", v4(pub("07997973", "")), {"PATN", "WKU  079979730"}, {}},
        conversion_case{"empty_address_parts",
                        v4(n4 + us_inventors(inventor(person("Doe", "Jane") +
                                                      address("<street></street>\n<city> </city>\n<state/>\n"
                                                              "<postcode></postcode>\n<country></country>")))),
                        head + std::vector<std::string>{"INVT", "NAM  Doe; Jane"}, {"INVENTOR = Doe; Jane"}},
        conversion_case{"empty_inventors_give_their_groups",
                        v4(n4 + us_inventors("<inventor sequence=\"001\" designation=\"us-only\">\n" +
                                             addressbook("") + "</inventor>\n" +
                                             "<inventor sequence=\"002\" designation=\"us-only\"/>\n" +
                                             inventor(person("", "") + address("")) +
                                             inventor(person("Doe", "Jane")))),
                        head + std::vector<std::string>{"INVT", "INVT", "INVT", "INVT", "NAM  Doe; Jane"},
                        {"INVENTOR = Doe; Jane"}},
        conversion_case{"empty_assignee_gives_its_group",
                        v4(n4 + assignees(assignee("<orgname></orgname>\n<role>02</role>\n")) +
                           us_inventors(inventor(person("Doe", "Jane")))),
                        head + std::vector<std::string>{"INVT", "NAM  Doe; Jane", "ASSG"}, {}},
        conversion_case{"empty_class_gives_no_record",
                        v4(n4 + "<classification-national>\n<country>US</country>\n"
                                "<main-classification></main-classification>\n"
                                "<further-classification>709201</further-classification>\n"
                                "<further-classification/>\n</classification-national>\n"),
                        head + std::vector<std::string>{"CLAS", "XCL  709201"}, {"CROSS REFERENCE CLASS=709/201   "}},
        conversion_case{"empty_paragraph_gives_no_record",
                        v4(n4, abstract(p("") + p(" ") + p("The hub turns."))),
                        head + std::vector<std::string>{"ABST", "PAL  The hub turns."}, {"The hub turns."}},
        conversion_case{"empty_v25_values",
                        v25(b100("06500001", "") + "<B500>\n<B540><STEXT><PDAT></PDAT></STEXT></B540>\n</B500>\n" +
                            b720(b721("<NAM>" + pdat("FNM", "") + stext("SNM", "Do") + "</NAM>\n<ADR>" +
                                      pdat("CITY", " ") + "</ADR>\n")),
                            sdoab(para(""))),
                        {"PATN", "WKU  065000010", "INVT", "NAM  Do", "ABST"}, {"INVENTOR = Do"}}),
    harness::case_name{});

// Weeks of more than one document, and their layout in the file.
INSTANTIATE_TEST_SUITE_P(
    Weeks, XmlConversion,
    testing::Values(
        conversion_case{"three_documents",
                        v4(n4 + title("Reel")) + v4(pub("07997974") + title("Hub")) +
                            v4(pub("07997976") + title("Flange")),
                        titled({"TTL  Reel"}) +
                            std::vector<std::string>{"PATN", "WKU  079979740", "TTL  Hub", "ISD  20110816", "PATN",
                                                     "WKU  079979760", "TTL  Flange", "ISD  20110816"},
                        {"PATENT NUMBER = 7997976"}},
        conversion_case{"documents_joined_without_blanks", unended(v4(n4)) + unended(v4(pub("07997974"))),
                        head + std::vector<std::string>{"PATN", "WKU  079979740", "ISD  20110816"}, {}},
        conversion_case{"documents_parted_by_blank_lines", v4(n4) + "\n\n \t\r\n" + v4(pub("07997974")) + "\n\n",
                        head + std::vector<std::string>{"PATN", "WKU  079979740", "ISD  20110816"}, {}},
        conversion_case{"design_behind_utility_types_change",
                        v4(n4) + v4(pub("D0701016", "20110816")) + v4(pub("D0701018", "20110816")),
                        head + std::vector<std::string>{"PATN", "WKU  D07010160", "ISD  20110816", "PATN",
                                                        "WKU  D07010180", "ISD  20110816"},
                        {"PATENT NUMBER = D701018"}},
        conversion_case{"v25_and_v4_documents", v25(n25) + v4(n4),
                        head25 + head, {"PATENT NUMBER = 6500001", "PATENT NUMBER = 7997973"}},
        conversion_case{"byte_order_mark_and_blank_lines_before_the_declaration",
                        "\xEF\xBB\xBF\n\n \t\r\n" + v4(n4 + title("Reel")), titled({"TTL  Reel"}), {}},
        conversion_case{"byte_order_mark_before_the_declaration", "\xEF\xBB\xBF" + v4(n4), head, {}},
        conversion_case{"crlf_line_ends",
                        [] {
                            // The title has a line break inside its text. With CR LF it becomes
                            // two white-space characters between the words, and the expected
                            // record still has a single blank, "Folding ladder".
                            std::string doc = v4(n4 + title("Folding\nladder") +
                                                 us_inventors(inventor(person("Doe", "Jane"))));
                            std::string crlf;
                            // A CR goes before each LF and nothing else changes. The replacement
                            // is done here on the finished document, so it reaches the
                            // declaration, the DOCTYPE and the bulk as well as the converted
                            // values.
                            for (char c : doc)
                                crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
                            return crlf;
                        }(),
                        titled({"TTL  Folding ladder"}) + std::vector<std::string>{"INVT", "NAM  Doe; Jane"}, {}}),
    harness::case_name{});

// ---- long documents: made when the case runs, not when each test program starts

struct long_case {
    // Week and records are plain function pointers, so the table holds no text and the megabytes
    // are built only when a case runs. A lambda converts to such a pointer only without captures;
    // sizes and counts therefore stand as constants inside each lambda.
    const char* name;
    std::string (*week)();
    std::vector<std::string> (*records)();
};

// Kept apart from XmlConversion because its parameter is a pair of functions. What is checked is
// the same, through expect_the_record_tapes_run.
class XmlLongDocuments : public testing::TestWithParam<long_case> {};

TEST_P(XmlLongDocuments, GiveTheRecordTapesRun)
{
    // Calling the two functions here creates the texts for the length of this one test. No single
    // lines are searched for: the values are simple ones that the short cases already look at, and
    // what matters here is that nothing is lost or doubled over the length.
    const long_case& c = GetParam();
    expect_the_record_tapes_run(c.week(), c.records(), {});
}

std::string many_inventors_xml(int n)
{
    // Each inventor has a number in the name and in the street, "Doe7; Jane" at "7 Birch Lane". A
    // group that was dropped, repeated or given its neighbour's address therefore differs from the
    // expected records, which equal inventors would hide.
    std::string list;
    for (int i = 0; i < n; ++i)
        list += inventor(person("Doe" + std::to_string(i), "Jane") +
                         address("<street>" + std::to_string(i) + " Birch Lane</street>\n<city>Duluth</city>\n"
                                 "<state>MN</state>\n<country>US</country>"));
    return us_inventors(list);
}
std::vector<std::string> many_inventors_records(int n)
{
    // Has to stay in step with many_inventors_xml: the same count from 0, the same name and
    // street. The country US in the document has no CNT record here, since only other countries
    // give one.
    std::vector<std::string> records;
    for (int i = 0; i < n; ++i)
        records.insert(records.end(), {"INVT", "NAM  Doe" + std::to_string(i) + "; Jane",
                                       "STR  " + std::to_string(i) + " Birch Lane", "CTY  Duluth", "STA  MN"});
    return records;
}
// A description of `bytes` bytes and more, over many lines.
std::string long_description(size_t bytes)
{
    // Whole paragraphs are added until the size is reached, so the result is longer than `bytes`
    // by up to one paragraph and the end tag. The loop counts the opening tag as well. The markup
    // and the reference in the text are there to be passed over; no record comes of them.
    std::string text = "<description id=\"description\">\n";
    while (text.size() < bytes)
        text += "<p id=\"p-0002\" num=\"0001\">The hub turns on a shaft between two flanges, "
                "H<sub>2</sub>O &#x3bc;m.</p>\n";
    return text + "</description>\n";
}
// Like v4(), but the description is the caller's and no drawings or claims follow it. The abstract
// "The hub turns." is always written, so the expected records of a document made here need an ABST
// group with that PAL.
std::string with_description(const std::string& biblio, const std::string& description)
{
    return declaration + "<!DOCTYPE us-patent-grant SYSTEM \"us-patent-grant-v45-2014-04-03.dtd\" [ ]>\n"
                         "<us-patent-grant lang=\"EN\" dtd-version=\"v4.5 2014-04-03\" country=\"US\">\n"
                         "<us-bibliographic-data-grant>\n" +
           biblio + "</us-bibliographic-data-grant>\n" + abstract(p("The hub turns.")) + description +
           "</us-patent-grant>\n";
}

// In the first four cases a short document stands behind the long text, so a reader that lost its
// place there would spoil the next number too. The sizes matter: a case whose text no longer
// exceeds the reader's window still passes, but it no longer tests the refilling, so raise them
// together with the window.
INSTANTIATE_TEST_SUITE_P(
    Long, XmlLongDocuments,
    testing::Values(
        // A head of some 80 KB.
        long_case{"head_of_many_inventors",
                  [] { return v4(n4 + title("Reel") + many_inventors_xml(500), abstract(p("The hub turns."))) + v4(pub("07997974")); },
                  [] {
                      // The order is that of the records and not of the document: title before
                      // date, then the 500 groups, then the abstract of the first patent, and only
                      // then the PATN of the second one.
                      return titled({"TTL  Reel"}) + many_inventors_records(500) +
                             std::vector<std::string>{"ABST", "PAL  The hub turns.", "PATN", "WKU  079979740",
                                                      "ISD  20110816"};
                  }},
        // Descriptions longer than the reader's window, one behind the other.
        long_case{"long_descriptions",
                  [] {
                      // 3 << 20 is 3 MiB and 1 << 20 is 1 MiB, so two long texts are passed over
                      // in a row before a short document ends the week. Titles stand in all three,
                      // which shows that the parts before each long text are read as well as those
                      // after it.
                      return with_description(n4 + title("Reel"), long_description(3 << 20)) +
                             with_description(pub("07997974") + title("Hub"), long_description(1 << 20)) +
                             v4(pub("07997975") + title("Flange"));
                  },
                  [] {
                      // The third patent has no ABST group: it is made with plain v4(), which has
                      // an abstract only when one is passed, while with_description() writes one
                      // itself.
                      return titled({"TTL  Reel"}) +
                             std::vector<std::string>{"ABST", "PAL  The hub turns.", "PATN", "WKU  079979740",
                                                      "TTL  Hub", "ISD  20110816", "ABST", "PAL  The hub turns.",
                                                      "PATN", "WKU  079979750", "TTL  Flange", "ISD  20110816"};
                  }},
        // A head longer than the reader's window, without citations.
        long_case{"head_longer_than_the_window",
                  [] { return v4(n4 + many_inventors_xml(9000), abstract(p("The hub turns."))) + v4(pub("07997974")); },
                  [] {
                      // 9000 inventors make more than 2 MB, and every byte of it is converted.
                      // Here nothing can be skipped to make room, so the head has to be collected
                      // over several fillings of the window.
                      return head + many_inventors_records(9000) +
                             std::vector<std::string>{"ABST", "PAL  The hub turns.", "PATN", "WKU  079979740",
                                                      "ISD  20110816"};
                  }},
        // Citations longer than the reader's window before the parties.
        long_case{"long_citations",
                  [] {
                      // The parties of the first document stand behind about 1.8 MB of citations,
                      // and the title of the second behind ten more. Both have to be found again
                      // after the skipped part. In the records the title still comes before the
                      // date, wherever it stood in the document.
                      return v4(n4 + title("Reel") + citations(5000) + many_inventors_xml(3)) +
                             v4(pub("07997974") + citations(10) + title("Hub"));
                  },
                  [] {
                      return titled({"TTL  Reel"}) + many_inventors_records(3) +
                             std::vector<std::string>{"PATN", "WKU  079979740", "TTL  Hub", "ISD  20110816"};
                  }},
        // Many short documents, over many windows.
        long_case{"many_documents",
                  [] {
                      std::string week;
                      // Numbers run 07000000, 07000002 and so on to 07005998. Documents of one
                      // shape and many of them put the window's edge at changing places, inside
                      // tags, values and the joints between two documents.
                      for (int i = 0; i < 3000; ++i)
                          week += v4(pub("0" + std::to_string(7000000 + 2 * i)) + title("Reel"),
                                     abstract(p("The hub turns.")));
                      return week;
                  },
                  [] {
                      // The count, the first number, the step and the leading '0' must repeat the
                      // loop of the week above; the list holds the records that are the same for
                      // each patent.
                      return harness::numbered_patents(3000, 7000000, 2, '0',
                                                       {"TTL  Reel", "ISD  20110816", "ABST", "PAL  The hub turns."});
                  }}),
    harness::case_name{});

// ---- the patent number

// A string right-aligned in `width` columns, as the summary table aligns its columns.
std::string right(const std::string& text, size_t width)
{
    // Text as wide as the column or wider comes back whole and is not cut. right("D", 5) is four
    // blanks and "D", and an eight-character number such as "10000005" fills its column of 8
    // exactly.
    return text.size() < width ? std::string(width - text.size(), ' ') + text : text;
}

// The expected texts of the test rest on fixed distances: the second number is the first plus 2,
// the third is the second plus 4. For 7997973 that gives 7997975 and 7997979, with 7997974 as the
// one missing between the first two. `type` is the letter prefix of the number, empty for utility
// patents.
struct number_case {
    const char* name;
    bool v25;                           // v2.5 documents, else v4
    std::vector<std::string> documents; // the doc-numbers of three documents
    std::vector<std::string> numbers;   // their numbers
    std::string type;                   // their type
    std::string missing;                // the number between the first two
};

// The other tables compare an XML week with a record tape. Here the listing, screen and report are
// written out, so that the numbers themselves are pinned, as shown to the reader of the files.
class XmlNumbers : public testing::TestWithParam<number_case> {};

// The numbers of a week: the second two and four behind the first ones of their
// type, so that the audit names the missing number and the gap, and the summary
// shows them whole.
TEST_P(XmlNumbers, AreShownAndAuditedWhole)
{
    const number_case& c = GetParam();
    std::string week;
    // The empty date leaves the number as the only value of each document. The listing then has
    // just one line for each patent, and the expected text below needs no other fields.
    for (const std::string& number : c.documents)
        week += c.v25 ? v25(b100(number, "")) : v4(pub(number, ""));
    auto r = harness::run_tape(week, fms_line_before, rpt_line_before);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, starting);
    // Zeros that only fill the doc-number are gone from the listing: 07997973 is shown as 7997973
    // and RE049123 as RE49123. The patents are parted by one empty line, and the banner stands
    // once, behind the earlier line.
    EXPECT_EQ(r.fms, fms_line_before + banner + "\nPATENT NUMBER = " + c.numbers[0] + "\n\nPATENT NUMBER = " + c.numbers[1] +
                         "\n\nPATENT NUMBER = " + c.numbers[2] + "\n");
    // The audit gives the type a column of two. An empty type becomes two blanks, "D" becomes "D "
    // and "RE" stays, so that the line reads "First    patent is", "First D  patent is" or "First
    // RE patent is".
    const std::string type2 = c.type.size() < 2 ? c.type + std::string(2 - c.type.size(), ' ') : c.type;
    // A single missing number is named, while a longer run is told as a gap. From 7997975 to
    // 7997979 the numbers 976, 977 and 978 are missing, hence "Gap of 3". In the summary row 3
    // patents are present, 1 + 3 = 4 are missing, and together they are the 7 numbers from first
    // to last. A line that ends in "\r" is overwritten on a screen by the next one.
    auto want = harness::audit_output_of(
        "First " + type2 + " patent is " + c.numbers[0] + "\n" + " 2 patent is " + c.numbers[1] + "\r" + "Patent " +
            c.missing + " is not in file t.tape.\n" + " 3 patent is " + c.numbers[2] + "\r" +
            "ERROR:  Gap of 3 patents from " + c.numbers[1] + " to " + c.numbers[2] + "\n" + "Last  " + type2 +
            " patent is " + c.numbers[2] + " (3 patents)\n",
        3, 3,
        right(c.type, 5) + " " + right(c.numbers[0], 8) + " " + right(c.numbers[2], 8) +
            "        3        4        7\n"
            "TOTAL                          3        4        7\n");
    EXPECT_EQ(r.out, want.screen);
    EXPECT_EQ(r.rpt, rpt_line_before + want.report);
}

// The cases across ten million and across a million, 9999999 to 10000001 and D999999 to D1000001,
// change the length of the number in mid-week. The missing one between them can only be named
// rightly if the numbers are compared and counted as numbers and not as strings.
INSTANTIATE_TEST_SUITE_P(
    DocNumbers, XmlNumbers,
    testing::Values(
        number_case{"utility_of_7_digits", false, {"07997973", "07997975", "07997979"},
                    {"7997973", "7997975", "7997979"}, "", "7997974"},
        number_case{"utility_of_8_digits", false, {"11540449", "11540451", "11540455"},
                    {"11540449", "11540451", "11540455"}, "", "11540450"},
        number_case{"utility_across_ten_million", false, {"09999999", "10000001", "10000005"},
                    {"9999999", "10000001", "10000005"}, "", "10000000"},
        number_case{"design_of_6_digits", false, {"D0701016", "D0701018", "D0701022"},
                    {"D701016", "D701018", "D701022"}, "D", "D701017"},
        number_case{"design_of_7_digits", false, {"D1000000", "D1000002", "D1000006"},
                    {"D1000000", "D1000002", "D1000006"}, "D", "D1000001"},
        number_case{"design_across_a_million", false, {"D0999999", "D1000001", "D1000005"},
                    {"D999999", "D1000001", "D1000005"}, "D", "D1000000"},
        number_case{"re_prefix", false, {"RE049123", "RE049125", "RE049129"}, {"RE49123", "RE49125", "RE49129"}, "RE",
                    "RE49124"},
        number_case{"plant", false, {"PP034567", "PP034569", "PP034573"}, {"PP34567", "PP34569", "PP34573"}, "PP",
                    "PP34568"},
        number_case{"statutory_invention_registration", false, {"H0002001", "H0002003", "H0002007"},
                    {"H2001", "H2003", "H2007"}, "H", "H2002"},
        number_case{"v25_utility", true, {"06336130", "06336132", "06336136"}, {"6336130", "6336132", "6336136"}, "",
                    "6336131"},
        number_case{"v25_design", true, {"D0460001", "D0460003", "D0460007"}, {"D460001", "D460003", "D460007"}, "D",
                    "D460002"}),
    harness::case_name{});

// `field` is the doc-number as it stands after blanks are trimmed, not as it was written. A
// doc-number of blanks and newlines is therefore quoted as '', the same as a missing one.
struct invalid_case {
    const char* name;
    std::string document;
    std::string field; // as the message quotes it
};

// Each case brings one document, which the test sets between two valid ones. The case itself must
// not contain a second fault, since the message checked is that of the number.
class XmlInvalidNumbers : public testing::TestWithParam<invalid_case> {};

// An invalid number stops the run inside the patent's group, as on a record tape: the
// screen's message behind the audit of the patents before it, the message with the
// field on standard error, and both files as they were.
TEST_P(XmlInvalidNumbers, StopTheRun)
{
    const invalid_case& c = GetParam();
    // The valid patent before makes the faulty one patent 2 and gives the run something to take
    // back. The one behind, 7997975, must leave no trace on the screen: the run stops at the
    // number and does not go on with the next document.
    auto r = harness::run_tape(v4(n4 + title("Reel")) + c.document + v4(pub("07997975")), fms_line_before, rpt_line_before);
    EXPECT_EQ(r.status, 1);
    // The first patent's audit line is on the screen because it was converted before the fault was
    // met. The message ends the output without a newline.
    EXPECT_EQ(r.out, "First    patent is 7997973\n\n\ninvalid patent number");
    EXPECT_EQ(r.err, starting + "tape2fms: t.tape: invalid patent number '" + c.field + "' in patent 2\n" +
                         nothing_appended);
    // Although the first patent was valid and had been converted, both files hold just their
    // earlier line again. A week is appended as a whole or not at all.
    EXPECT_EQ(r.fms, fms_line_before);
    EXPECT_EQ(r.rpt, rpt_line_before);
}

// A number of nothing but zeros is invalid with or without a prefix, a small "d" is not the design
// prefix, and other letters are refused. In blank_first the no-break space is no blank to be
// trimmed, so it stays in front of the digits, makes the number invalid and appears in the quoted
// field.
INSTANTIATE_TEST_SUITE_P(
    DocNumbers, XmlInvalidNumbers,
    testing::Values(
        invalid_case{"missing_doc_number",
                     v4("<publication-reference>\n<document-id>\n<country>US</country>\n<kind>B2</kind>\n"
                        "<date>20110816</date>\n</document-id>\n</publication-reference>\n" +
                        title("Hub")),
                     ""},
        invalid_case{"missing_publication_reference", v4(title("Hub")), ""},
        invalid_case{"empty_doc_number", v4(pub("") + title("Hub")), ""},
        invalid_case{"blank_doc_number", v4(pub(" \n ")), ""},
        invalid_case{"zeros", v4(pub("00000000")), "00000000"},
        invalid_case{"design_zeros", v4(pub("D0000000")), "D0000000"},
        invalid_case{"re_prefix_zeros", v4(pub("RE000000")), "RE000000"},
        invalid_case{"other_letter", v4(pub("X1234567")), "X1234567"},
        invalid_case{"small_letter", v4(pub("d0701016")), "d0701016"},
        invalid_case{"blank_first", v4(pub("&#xA0;7997974")), "\u00a07997974"},
        invalid_case{"v25_missing_number",
                     v25("<B100>\n<B140><DATE><PDAT>20020101</PDAT></DATE></B140>\n</B100>\n" + b540("Hub")), ""},
        invalid_case{"v25_other_letter", v25(b100("S0001234")), "S0001234"}),
    harness::case_name{});

// With the fault in the very first document the screen has no audit line, only the two empty lines
// and the message. This plain TEST can share the fixture's name, because googletest runs the
// parameterised cases under "DocNumbers/XmlInvalidNumbers".
TEST(XmlInvalidNumbers, InTheFirstDocumentStopTheRun)
{
    auto r = harness::run_tape(v4(pub("X1234567") + title("Hub")) + v4(n4), fms_line_before, rpt_line_before);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "\n\ninvalid patent number");
    EXPECT_EQ(r.err, starting + "tape2fms: t.tape: invalid patent number 'X1234567' in patent 1\n" + nothing_appended);
    EXPECT_EQ(r.fms, fms_line_before);
    EXPECT_EQ(r.rpt, rpt_line_before);
}

// An invalid number ends the run at once, whatever the week holds behind it: here a
// document of 4 MiB without its end, in a pipe that is never closed. The run gives
// what the same week, with a short document behind and closed, gives.
TEST(XmlInvalidNumbers, EndTheRunAtOnceWhateverFollows)
{
    // A valid patent, then the faulty number. This part is common to both runs; they differ in
    // what follows it and in whether the input ever ends.
    const std::string week = v4(n4 + title("Reel")) + v4(pub("X1234567") + title("Hub"));
    // The reference run: the week arrives on standard input, named "-", and the pipe is closed
    // behind a short document. The output files are given as names of their own, as the second and
    // third argument.
    harness::invocation closed;
    closed.args = {"-", "t.fms", "t.rpt"};
    closed.stdin_pipe = true;
    closed.stdin_text = week + v4(pub("07997975"));
    auto want = harness::run(closed);
    // The reference must itself have stopped at the invalid number. Without these two checks, two
    // runs that failed alike for another reason would compare as equal and the test would pass.
    ASSERT_EQ(want.status, 1);
    ASSERT_NE(want.err.find("invalid patent number 'X1234567' in patent 2"), std::string::npos) << want.err;

    // A copy, so arguments and pipe stay as in the reference and only the two lines below change
    // the input.
    harness::invocation open = closed;
    // The description alone is at least 4 MiB, so cutting the document to 4 MiB removes the rest
    // of the description and the end tag. A reader that first looked for the document's end would
    // not find it.
    open.stdin_text = week + with_description(pub("07997975"), long_description(4 << 20)).substr(0, 4 << 20);
    // The pipe stays open behind the text, so a program that waits for more input or for its end
    // would hang here instead of stopping at the number.
    open.stdin_open = true;
    auto got = harness::run(open);
    EXPECT_EQ(got.status, want.status);
    harness::expect_same_output(got, want);
    EXPECT_EQ(got.err, want.err);
}

// ---- documents that stop the run

struct stop_case {
    // A case holds the whole week, since what comes before and behind the faulty document matters.
    // Besides the message, the test checks that the files and the input are left as they were.
    const char* name;
    std::string week;
    // Either the exact words or, where the parser words the fault, a text with "REASON" in that
    // place, which with_reason() lets any one-line wording fill. The document's number and the
    // line stay exact in both forms.
    std::string reason; // behind "tape2fms: t.tape: "
    // The screen: the audit of the documents before the one that stops the run. A run
    // that stops before its first document is converted has written nothing and tells
    // only its reason; a later one takes back what it appended, and says so.
    std::string screen;
};

// Covers weeks that are refused as XML: no grant document, another kind of root, markup that is
// not well-formed, and text that ends too soon. Invalid patent numbers have a fixture of their own
// because they also write to the screen.
class XmlStops : public testing::TestWithParam<stop_case> {};

// `want` where `message` is `want` with a reason of one line, the parser's own, in
// place of its "REASON"; else `message`.
std::string with_reason(const std::string& message, const std::string& want)
{
    const std::string gap = "REASON";
    size_t at = want.find(gap);
    // Messages without the placeholder are returned untouched and are thus compared word for word
    // by the caller.
    if (at == std::string::npos)
        return message;
    std::string prefix = want.substr(0, at), suffix = want.substr(at + gap.size());
    // The length test comes first and uses <=, so the reason must have at least one byte and the
    // prefix and suffix cannot overlap in a short message. Returning the message rather than
    // failing here lets the caller's comparison print the real text beside the expected one.
    if (message.size() <= prefix.size() + suffix.size() || !message.starts_with(prefix) || !message.ends_with(suffix))
        return message;
    std::string reason = message.substr(prefix.size(), message.size() - prefix.size() - suffix.size());
    // A reason over several lines is refused, because otherwise extra lines of output between the
    // two fixed parts would pass as part of the parser's wording.
    return reason.find('\n') == std::string::npos ? want : message;
}

TEST_P(XmlStops, StopTheRunWithTheirReason)
{
    const stop_case& c = GetParam();
    auto r = harness::run_tape(c.week, fms_line_before, rpt_line_before);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, c.screen);
    // The screen tells which of two endings applies. If it is empty, no document was converted,
    // nothing was appended, and only the reason is told. If it holds audit lines, the run had
    // begun to append and must also say that nothing remains of it.
    const std::string err = starting + "tape2fms: t.tape: " + c.reason + "\n" + (c.screen.empty() ? "" : nothing_appended);
    // with_reason() gives back `err` itself when the real message fits, so equality here means
    // that it matched in all parts but the parser's wording.
    EXPECT_EQ(with_reason(r.err, err), err);
    EXPECT_EQ(r.fms, fms_line_before);
    EXPECT_EQ(r.rpt, rpt_line_before);
    EXPECT_EQ(r.tape, c.week);
}

// These constants are built before the tests run, from `declaration`, v4_bulk and n4. Within one
// source file such objects are initialised in the order they are defined, so they have to stay
// below the constants that v4() reads.
const std::string good1 = v4(n4 + title("Reel"));
const std::string good2 = v4(pub("07997974") + title("Hub"));
const std::string good3 = v4(pub("07997975") + title("Flange"));
// The audit's screen after one and after two good documents. The numbers 7997973 and 7997974 are
// consecutive, so no line about a missing patent comes between them. The second line ends in "\r"
// and not in a newline, as the audit's running count does.
const std::string after1 = "First    patent is 7997973\n";
const std::string after2 = after1 + " 2 patent is 7997974\r";

// A complete and well-formed document with a publication number in the same elements as a grant's.
// It differs in its root, and that name alone must have it refused before its number is looked at.
const std::string application = declaration +
                                "<!DOCTYPE us-patent-application SYSTEM \"us-patent-application-v44.dtd\" [ ]>\n"
                                "<us-patent-application lang=\"EN\">\n<us-bibliographic-data-application>\n" +
                                pub("20140101323") +
                                "</us-bibliographic-data-application>\n</us-patent-application>\n";

// The line of the file where `marker` first stands.
std::string line_of(const std::string& week, const std::string& marker)
{
    // Takes the first place where `marker` occurs, so the marker must be in the week and must not
    // occur before the fault. "</cty>" serves because the correct tag is "</city>", however many
    // documents stand in front.
    size_t at = week.find(marker);
    EXPECT_NE(at, std::string::npos) << marker;
    return std::to_string(1 + std::count(week.begin(), week.begin() + static_cast<long>(at), '\n'));
}

// The case of a week whose document n is not well-formed at `marker`, for a reason
// that the parser words.
stop_case not_well_formed(const char* name, const std::string& week, int n, const std::string& marker,
                          const std::string& screen)
{
    // The expected line comes from the text itself, so cases stay right when a helper gains or
    // loses a line. It holds for faults that the parser notices on the line of the marker, which
    // is why the faulty tags are written together with their content on one line.
    return {name, week, "document " + std::to_string(n) + " is not well-formed: REASON at line " + line_of(week, marker),
            screen};
}

// The text with CR LF line ends.
std::string crlf(const std::string& text)
{
    // Adds a byte to each line but no line. A case turned into CR LF with this expects the same
    // line number as before, though each line begins at a later byte.
    std::string lines;
    for (char c : text)
        lines += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return lines;
}

// The document cut short at the first `marker` (and `more` bytes behind it).
std::string cut_at(const std::string& doc, const std::string& marker, size_t more = 0)
{
    // With `more` the cut falls inside the marker itself. cut_at(good1, "<invention-title", 8)
    // ends in "<inventi", and cut_at(good2, "</us-patent-grant>", 10) ends in "</us-paten", an end
    // tag that has begun and is not finished.
    size_t at = doc.find(marker);
    EXPECT_NE(at, std::string::npos) << marker;
    return doc.substr(0, at + more);
}

// The address is written out and not made with address(), so that the start tag and the wrong end
// tag share a line. Number and title before it are good, which shows that a document is refused
// even when its first values could be read.
const std::string bad_city = v4(pub("07997974") + title("Hub") + us_inventors(inventor(person("Doe", "Jane") +
                                                                                    "<address><city>Duluth</cty></address>\n")));
// The same fault behind 300 citations, which are 3900 lines. The citations are passed over before
// the parser sees them, so their line breaks have to be added to its count, or the message would
// name a line thousands too low.
const std::string bad_after_citations =
    v4(pub("07997974") + title("Hub") + citations(300) +
       us_inventors(inventor(person("Doe", "Jane") + "<address><city>Duluth</cty></address>\n")));
// The v2.5 form of the same test. Its citations are B561 elements inside B500, before the B700
// with the fault, so title, citations and parties come in the order the other layout has them.
const std::string bad_after_v25_citations =
    v25(b100("06500002") + "<B500>\n<B540><STEXT><PDAT>Hub</PDAT></STEXT></B540>\n<B560>\n" +
        [] {
            // Each citation is 10 lines, 3000 in all. They hold a PARTY-US with a NAM like that of
            // an inventor, so text wrongly kept from them would also reach the parser as a party.
            std::string cites;
            for (int i = 0; i < 300; ++i)
                cites += "<B561>\n<PCIT>\n<DOC><DNUM><PDAT>" + std::to_string(5000000 + i) +
                         "</PDAT></DNUM>\n<DATE><PDAT>19981000</PDAT></DATE>\n</DOC>\n"
                         "<PARTY-US>\n<NAM><SNM><STEXT><PDAT>Liu</PDAT></STEXT></SNM></NAM>\n</PARTY-US>\n"
                         "</PCIT><CITED-BY-EXAMINER/>\n</B561>\n";
            return cites;
        }() +
        "</B560>\n</B500>\n" +
        b720(b721("<NAM>" + stext("SNM", "Do") + "</NAM>\n<ADR><CITY><PDAT>Oslo</PDAT></CTY></ADR>\n")));

// A text that ends before a root depends on where it stands: in the first document there is "no
// patent grant document", while behind a good one the declaration has already begun document 2,
// which is then "cut short". A document without its end tag is also cut short when another
// declaration follows; the next document is not taken as its continuation.
INSTANTIATE_TEST_SUITE_P(
    Documents, XmlStops,
    testing::Values(
        stop_case{"only_a_declaration", "<?xml version=\"1.0\"?>", "no patent grant document", ""},
        stop_case{"declaration_and_doctype",
                  declaration + "<!DOCTYPE us-patent-grant SYSTEM \"us-patent-grant-v45-2014-04-03.dtd\" [ ]>\n",
                  "no patent grant document", ""},
        stop_case{"declaration_and_a_comment", "\xEF\xBB\xBF \n<?xml version=\"1.0\"?>\n<!-- no document -->\n\n",
                  "no patent grant document", ""},
        stop_case{"first_document_not_a_grant", application + good1,
                  "document 1 is 'us-patent-application', not a patent grant", ""},
        stop_case{"second_document_not_a_grant", good1 + application + good3,
                  "document 2 is 'us-patent-application', not a patent grant", after1},
        stop_case{"third_document_not_a_grant", good1 + good2 + "<?xml version=\"1.0\"?>\n<sequence-cwu/>\n",
                  "document 3 is 'sequence-cwu', not a patent grant", after2},
        not_well_formed("first_document_mismatched_tag",
                        v4(n4 + "<invention-title id=\"d2e53\">Reel</invention-titel>\n") + good2, 1,
                        "</invention-titel>", ""),
        not_well_formed("second_document_mismatched_tag", good1 + bad_city + good3, 2, "</cty>",
                        after1),
        not_well_formed("second_document_invalid_token", good1 + v4(pub("07997974") + title("1 < 2")), 2, "1 < 2", after1),
        not_well_formed("error_in_the_abstract", good1 + good2 + v4(pub("07997975"), abstract(p("The <b>hub</i> turns."))),
                        3, "</i>", after2),
        // The citations, passed over before the parser sees them, keep their lines.
        not_well_formed("error_behind_many_lines_of_citations", good1 + bad_after_citations, 2, "</cty>", after1),
        not_well_formed("error_behind_many_lines_of_v25_citations", good1 + bad_after_v25_citations, 2, "</CTY>",
                        after1),
        not_well_formed("error_behind_leading_blank_lines", "\n\n \n" + bad_city, 1, "</cty>", ""),
        not_well_formed("error_behind_documents_on_one_line", unended(good1) + unended(good2) + bad_city, 3,
                        "</cty>", after2),
        not_well_formed("error_in_a_file_of_crlf_line_ends", crlf(good1 + bad_after_citations), 2, "</cty>",
                        after1),
        stop_case{"first_document_cut_in_its_head", cut_at(good1, "<invention-title"), "document 1 is cut short", ""},
        stop_case{"first_document_cut_inside_a_tag", cut_at(good1, "<invention-title", 8), "document 1 is cut short",
                  ""},
        stop_case{"first_document_cut_before_its_root", cut_at(good1, "<us-patent-grant"), "no patent grant document",
                  ""},
        stop_case{"second_document_cut_before_its_root", good1 + cut_at(good2, "<us-patent-grant"),
                  "document 2 is cut short", after1},
        stop_case{"second_document_cut_in_its_head", good1 + cut_at(good2, "</publication-reference>"),
                  "document 2 is cut short", after1},
        stop_case{"second_document_cut_in_its_citations", good1 + cut_at(bad_after_citations, "<us-citation>", 3),
                  "document 2 is cut short", after1},
        stop_case{"second_document_cut_in_its_description", good1 + cut_at(good2, "The hub turns"),
                  "document 2 is cut short", after1},
        stop_case{"second_document_cut_before_its_end_tag", good1 + cut_at(good2, "</us-patent-grant>"),
                  "document 2 is cut short", after1},
        stop_case{"second_document_cut_inside_its_end_tag", good1 + cut_at(good2, "</us-patent-grant>", 10),
                  "document 2 is cut short", after1},
        stop_case{"end_tag_missing_before_the_next_document", good1 + cut_at(good2, "</us-patent-grant>") + good3,
                  "document 2 is cut short", after1},
        stop_case{"head_cut_before_the_next_document", good1 + cut_at(good2, "<invention-title") + good3,
                  "document 2 is cut short", after1},
        stop_case{"first_document_without_end_tag_before_the_next", cut_at(good1, "</us-patent-grant>") + good2,
                  "document 1 is cut short", ""},
        stop_case{"v25_document_cut_before_its_end_tag", good1 + cut_at(v25(n25), "</PATDOC>"),
                  "document 2 is cut short", after1}),
    harness::case_name{});

// The parser does not check every rule of well-formed XML: a repeated attribute and a
// bare ampersand pass, and the text is taken as it was written.
TEST(XmlStops, WhatTheParserLetsPassIsConvertedAsWritten)
{
    // The id stands twice and the ampersand in AT&T begins no reference. A strict parser would
    // refuse both. The good document before it shows that the week goes on as usual.
    const std::string week = good1 + v4(pub("07997974") + "<invention-title id=\"a\" id=\"b\">AT&T reel</invention-title>\n");
    auto r = harness::run_tape(week);
    EXPECT_EQ(r.status, 0) << r.err;
    // The title must follow its number directly, and the ampersand is kept as a plain character,
    // neither dropped nor doubled.
    EXPECT_NE(r.fms.find("\nPATENT NUMBER = 7997974\nTITLE = AT&T reel\n"), std::string::npos) << r.fms;
}

// A quiet run tells only its reason.
TEST(XmlStops, QuietRunTellsOnlyItsReason)
{
    // The wrong document is the second, so one patent had already been converted when the run was
    // refused. The line that nothing was appended is therefore told even in a quiet run; what -q
    // takes away is the starting text and the screen.
    harness::invocation inv = harness::on_files(good1 + application + good3, fms_line_before, rpt_line_before);
    // Options go before the file names, so "-q" is put at the front of the arguments that on_files
    // has set up.
    inv.args.insert(inv.args.begin(), "-q");
    harness::expect_refused(harness::run(inv),
                            "tape2fms: t.tape: document 2 is 'us-patent-application', not a patent grant\n" +
                                nothing_appended,
                            fms_line_before, rpt_line_before);
}

// The line of an error behind a document longer than the reader's window, and behind
// citations longer than it in the document itself.
TEST(XmlStops, LineOfAnErrorBehindLongText)
{
    // Two long stretches precede the fault: a description of 3 MiB in a finished document, and
    // 5000 citations, some 65000 lines, in the faulty one. Each is dropped from memory in another
    // way, and the line count has to survive both.
    const std::string first = with_description(n4 + title("Reel"), long_description(3 << 20));
    const std::string bad = v4(pub("07997974") + title("Hub") + citations(5000) +
                               us_inventors(inventor(person("Doe", "Jane") + "<address><city>Duluth</cty></address>\n")));
    const std::string week = first + bad;
    auto r = harness::run_tape(week, fms_line_before, rpt_line_before);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, after1);
    // line_of() counts over the joined week, so the number expected is a line of the file and
    // includes all of the first document.
    const std::string err = starting + "tape2fms: t.tape: document 2 is not well-formed: REASON at line " +
                            line_of(week, "</cty>") + "\n" + nothing_appended;
    EXPECT_EQ(with_reason(r.err, err), err);
    EXPECT_EQ(r.fms, fms_line_before);
    EXPECT_EQ(r.rpt, rpt_line_before);
}

// ---- real published documents

std::string sample(const std::string& name)
{
    // TAPE2FMS_XML_SAMPLES must expand to a string with the directory of the samples when this is
    // compiled. The bytes are used as read, since line ends and a missing last newline are part of
    // what the samples test.
    return harness::read_file(std::string(TAPE2FMS_XML_SAMPLES) + "/" + name);
}
// A small real week: a v4.5 utility grant, then a v4.4 design grant, which ends the
// file without a newline behind its end tag.
std::string utility_and_design()
{
    return sample("ppd_US08930553.xml") + sample("docling_ipgD0701016.xml");
}

TEST(XmlSamples, UtilityAndDesignWeek)
{
    const std::string week = utility_and_design();
    // A sample that was cut or replaced by something short would fail below in confusing ways.
    // This stops the test first, with the size as the reason.
    ASSERT_GT(week.size(), 70000u);
    auto r = harness::run_tape(week, fms_line_before, rpt_line_before);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, starting);
    // The listing is written out here, not taken from a record tape, so it also pins the layout.
    // An inventor in the US has a state and no country line, while IL is shown as ILX. Lines of
    // the abstract that continue a paragraph begin with one blank: of a continuation record's six
    // blanks, five stand in the tag's columns and the sixth is text.
    EXPECT_EQ(r.fms, fms_line_before + banner +
                         "\n"
                         "PATENT NUMBER = 8930553\n"
                         "TITLE = Managing mid-dialog session initiation protocol (SIP) messages\n"
                         "ISSUE DATE = 01-06-15\n"
                         "INVENTOR = Nissim; Nitzan\n"
                         "    CITY = Rehovot\n"
                         " COUNTRY = ILX\n"
                         "INVENTOR = Pulito; Brian\n"
                         "    CITY = Lexington\n"
                         "   STATE = KY\n"
                         "INVENTOR = Zinger; Asaf\n"
                         "    CITY = Rehovot\n"
                         " COUNTRY = ILX\n"
                         "ASSIGNEE = International Business Machines Corporation\n"
                         "    CITY = Armonk\n"
                         "   STATE = NY\n"
                         "CLASS=709/228     TYPE=  709\n"
                         "ABSTRACT :\n"
                         "Processing mid-dialog SIP messages by receiving a mid-dialog SIP message\n"
                         " from a SIP user agent client, creating a new SIP session, associating the\n"
                         " new SIP session with the mid-dialog SIP message, identifying an\n"
                         " application that is associated with the mid-dialog SIP message, providing\n"
                         " to the application the mid-dialog SIP message in the context of the new\n"
                         " SIP session, receiving an acknowledgement from the application that the\n"
                         " application will accept the mid-dialog SIP message, and responsive to\n"
                         " receiving the acknowledgement, providing to the application the mid-dialog\n"
                         " SIP message in the context of the new SIP session.\n"
                         "\n"
                         "PATENT NUMBER = D701016\n"
                         "TITLE = Cheese in form of a triangular pyramid\n"
                         "ISSUE DATE = 03-18-14\n"
                         "INVENTOR = Rupp; Ludwig\n"
                         "    CITY = Lochau\n"
                         " COUNTRY = ATX\n"
                         "ASSIGNEE = Rupp AG\n"
                         "CLASS=D01/101     TYPE=  D01\n");
    // The running count goes over both types, so the design patent is number 2, while first, last
    // and totals are kept for each type. The change from utility to design is no gap: each row has
    // one patent, none missing, and the total has 2.
    auto want = harness::audit_output_of("First    patent is 8930553\n"
                                         " 2 patent is D701016\r"
                                         "Last     patent is 8930553 (1 patents)\n"
                                         "First D  patent is D701016\n"
                                         "Last  D  patent is D701016 (1 patents)\n",
                                         2, 2,
                                         "       8930553  8930553        1        0        1\n"
                                         "    D  D701016  D701016        1        0        1\n"
                                         "TOTAL                          2        0        2\n");
    EXPECT_EQ(r.out, want.screen);
    EXPECT_EQ(r.rpt, rpt_line_before + want.report);
}

// The v2.5 grant, with its citations, ISO named entities and long paragraphs of
// description behind the converted part.
const std::vector<std::string> v25_sample_records = {
    "PATN",
    "WKU  063361300",
    "TTL  Arrangement for improving availability of services in a communication",
    "      system",
    "ISD  20020101",
    "INVT",
    "NAM  Do; Thanh Van",
    "CTY  Oslo",
    "CNT  NOX",
    "ASSG",
    "NAM  Telefonaktiebolaget LM Ericsson (publ)",
    "CTY  Stockholm",
    "CNT  SEX",
    "CLAS",
    "OCL  709202",
    "XCL  709201",
    "ABST",
    "PAL  A communications systems, e.g., a telecommunications system, includes",
    "      distributed hardware and software components which interact to provide",
    "      services to one or more users. Mobile terminal communications with the",
    "      distributed components are supported (1) by dividing a kernel transport",
    "      network (kTN) into a fixed part and a mobile part, and (2) by using two",
    "      agents. One terminal agent on the fixed part represents the mobile",
    "      terminal, and another agent on each mobile terminal represents the fixed",
    "      part of the kernel transport network.",
};

TEST(XmlSamples, V25GrantGivesItsRecords)
{
    // The title is 76 bytes with its last word, one more than the first record holds, so "system"
    // goes to a continuation record and shows as a line of its own that begins with a blank.
    expect_the_record_tapes_run(sample("ppd_US06336130.xml"), v25_sample_records,
                                {"PATENT NUMBER = 6336130", "TITLE = Arrangement for improving availability of services in a communication",
                                 " system", "INVENTOR = Do; Thanh Van", "CROSS REFERENCE CLASS=709/201   "});
}

// The run of a week given as a path or, as "-", through a pipe.
harness::result convert(const std::string& bytes, bool from_stdin)
{
    // The output files and their earlier lines are the same for both ways of input. For the pipe
    // only the first argument, the tape's path, is replaced by "-" and the bytes are given as
    // standard input.
    harness::invocation inv = harness::on_files(bytes, fms_line_before, rpt_line_before);
    if (from_stdin) {
        inv.args[0] = "-";
        inv.stdin_text = bytes;
        inv.stdin_pipe = true;
    }
    return harness::run(inv);
}

// Zipped and gzipped, as the weekly files are published, from a path and from
// standard input: the week gives what its text gives. The real weeks, and one of
// many blocks of the unpacked text.
TEST(XmlSamples, PackedAndPipedWeeksGiveThePlainWeeksRun)
{
    // The name is there for the trace: when a comparison fails, it tells which week it was without
    // printing the text.
    struct named_week {
        const char* name;
        std::string text;
    };
    for (const named_week& named : {named_week{"utility and design", utility_and_design()},
                                    named_week{"v2.5", sample("ppd_US06336130.xml")},
                                    named_week{"long", with_description(n4 + title("Reel"), long_description(3 << 20)) +
                                                           utility_and_design()}}) {
        // The long week begins with a description of 3 MiB, so the unpacked text comes in many
        // blocks and the borders between blocks fall inside a document. The real documents behind
        // it are converted only if no block was lost or repeated.
        const std::string& week = named.text;
        archives::zip_entry deflated;
        deflated.name = "ipg150106.xml";
        deflated.text = week;
        // The second form of archive: method 0 stores the bytes as they are, and with a data
        // descriptor the ZIP format puts the sizes and the checksum behind the data. Name and text
        // are the same as in the deflated one, so any difference in output comes from the
        // unpacking.
        archives::zip_entry streamed = deflated;
        streamed.method = 0;
        streamed.descriptor = true;
        for (bool from_stdin : {false, true}) {
            SCOPED_TRACE(std::string(named.name) + (from_stdin ? " from standard input" : " from a path"));
            // The plain run uses the same kind of input as the packed runs compared with it, so a
            // difference between a path and a pipe cannot be mistaken for one made by the packing.
            auto want = convert(week, from_stdin);
            ASSERT_EQ(want.status, 0);
            // A plain run that converted nothing would make the comparisons below agree for no
            // reason. This makes sure that there is at least one patent in the listing before the
            // packed forms are held against it.
            ASSERT_NE(want.fms.find("PATENT NUMBER"), std::string::npos);
            for (const std::string& packed : {archives::zip({deflated}), archives::zip({streamed}),
                                              archives::gzip(week, "ipg150106.xml")}) {
                auto got = convert(packed, from_stdin);
                EXPECT_EQ(got.status, 0);
                EXPECT_EQ(got.err, starting);
                EXPECT_TRUE(harness::same_text(got.fms, want.fms));
                EXPECT_TRUE(harness::same_text(got.rpt, want.rpt));
                EXPECT_TRUE(harness::same_text(got.out, want.out));
            }
        }
    }
}

// A run stopped in a zipped week stops as in its text.
TEST(XmlSamples, ZippedWeekCutShortStopsAsItsText)
{
    const std::string week = utility_and_design();
    // The last 100 bytes hold the end tag of the design patent. The archive is made from the text
    // already cut and is whole in itself, so the unpacking finds nothing wrong and the reason must
    // come from the reading of document 2.
    const std::string cut = week.substr(0, week.size() - 100);
    archives::zip_entry entry;
    entry.text = cut;
    auto r = harness::run_tape(archives::zip({entry}), fms_line_before, rpt_line_before);
    EXPECT_EQ(r.status, 1);
    // The utility patent had been converted when the end of the text was reached, so its audit
    // line is on the screen, and the files are put back afterwards.
    EXPECT_EQ(r.out, "First    patent is 8930553\n");
    EXPECT_EQ(r.err, starting + "tape2fms: t.tape: document 2 is cut short\n" + nothing_appended);
    EXPECT_EQ(r.fms, fms_line_before);
    EXPECT_EQ(r.rpt, rpt_line_before);
}

// ---- the layout

// Blank lines before the declaration, more than the first bytes the layout is chosen
// on, through a pipe that gives the text a few bytes at a time.
TEST(XmlLayout, ManyBlankLinesBeforeTheDeclarationThroughAPipe)
{
    // The run to compare with is the record tape of the same patent, also through a pipe, so both
    // runs are told the same arguments and differ only in the bytes they read.
    harness::invocation records;
    records.args = {"-", "t.fms", "t.rpt"};
    records.stdin_pipe = true;
    records.stdin_text = harness::weekly(titled({"TTL  Reel"}));
    auto want = harness::run(records);
    ASSERT_EQ(want.status, 0);

    harness::invocation xml = records;
    // A byte-order mark, 200 empty lines and a line of mixed blanks stand before the declaration.
    // The kind of file cannot be told from the first bytes alone; the reader has to go on past the
    // blanks without losing any text it has already taken from the pipe.
    xml.stdin_text = "\xEF\xBB\xBF" + std::string(200, '\n') + " \t\r\n" + v4(n4 + title("Reel"));
    auto got = harness::run(xml);
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(got.err, starting);
    harness::expect_same_output(got, want);
}

TEST(XmlLayout, ManyBlankLinesBeforeTheDeclaration)
{
    // The same from a path, with 5000 empty lines. The blanks may not count as a record or a
    // document, so the outcome is that of the bare document.
    expect_the_record_tapes_run(std::string(5000, '\n') + v4(n4 + title("Reel")), titled({"TTL  Reel"}), {});
}

// A text that is not read as an XML week: refused as a tape without its header
// record, whatever its lines or records give on the way.
void expect_no_tape_header(const harness::result& r)
{
    // What stands between the starting text and the refusal is left open, because the text read as
    // records can give messages of its own on the way. That no line says "patent is" shows that no
    // patent was taken from it.
    EXPECT_EQ(r.status, 1);
    const std::string refusal = "tape2fms: t.tape: no tape header record\n";
    EXPECT_TRUE(r.err.starts_with(starting) && r.err.ends_with(refusal)) << r.err;
    EXPECT_EQ(r.out.find("patent is"), std::string::npos) << r.out;
    EXPECT_EQ(r.fms, fms_line_before);
    EXPECT_EQ(r.rpt, rpt_line_before);
}

// --records and --lines read any text as records: an XML text of short lines holds no
// tape header record.
TEST(XmlLayout, RecordsAndLinesOptionsReadTheTextAsRecords)
{
    const std::string week = v4(n4 + title("Reel"));
    // Both options override the choice by content. Without them this same week would be converted,
    // so the refusal shows that the option, and not the text, decides.
    for (const char* option : {"--records", "--lines"}) {
        SCOPED_TRACE(option);
        harness::invocation inv = harness::on_files(week, fms_line_before, rpt_line_before);
        inv.args.insert(inv.args.begin(), option);
        expect_no_tape_header(harness::run(inv));
    }
}

// The real week read as lines: not converted, whatever its lines give.
TEST(XmlLayout, LinesOptionDoesNotConvertARealWeek)
{
    harness::invocation inv = harness::on_files(utility_and_design(), fms_line_before, rpt_line_before);
    inv.args.insert(inv.args.begin(), "--lines");
    auto r = harness::run(inv);
    EXPECT_EQ(r.status, 1);
    // Messages about an XML week name a document by its number, so the absence of that word shows
    // that the text did not go through the XML reader. The refusal itself is not fixed here,
    // unlike in expect_no_tape_header: the long lines of a real week may stop the run for another
    // reason.
    EXPECT_EQ(r.err.find("document"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("patent is"), std::string::npos) << r.out;
    EXPECT_EQ(r.fms, fms_line_before);
    EXPECT_EQ(r.rpt, rpt_line_before);
}

// Only blanks, after a byte-order mark, may stand before the declaration.
TEST(XmlLayout, TextBeforeTheDeclarationIsNoXml)
{
    // A letter, with or without a byte-order mark before it, is the plain case. A vertical tab is
    // white space to C's isspace but not to XML, and of two byte-order marks only the first is
    // passed over, so the second counts as text.
    for (const std::string& before : {std::string("x"), std::string("\xEF\xBB\xBFx\n"), std::string("\v"),
                                      std::string("\xEF\xBB\xBF\xEF\xBB\xBF")}) {
        SCOPED_TRACE(before);
        // The document behind the stray bytes is a good one, so it is what stands before the
        // declaration that has the file read as a record tape and refused for its missing header.
        expect_no_tape_header(harness::run_tape(before + v4(n4 + title("Reel")), fms_line_before, rpt_line_before));
    }
}

}  // namespace
