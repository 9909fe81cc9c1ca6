// Seed tapes, built from short record lists like the tests' fixtures.
#include "seeds.h"

#include "archives.h"
#include "records.h"

namespace {

using tape_records::rec;

// The header record, then the records, each padded to 80 bytes.
std::string weekly(const std::vector<std::string>& records)
{
    std::string t = rec("HHHHHT0001 WEEKLY SEED TAPE");
    for (const auto& r : records)
        t += rec(r);
    return t;
}

// A well-formed patent: every group with a section writer and one without.
std::vector<std::string> patent(const std::string& wku)
{
    return {
        "PATN",
        "WKU  " + wku,
        "SRC  5",
        "APN  1234567",
        "TTL  Apparatus for winding tape",
        "     onto reels",
        "ISD  19950103",
        "INVT",
        "NAM  Doe; Jane",
        "STR  12 Main St.",
        "CTY  Springfield",
        "STA  IL",
        "CNT  US",
        "ZIP  62701",
        "ASSG",
        "NAM  Reel Works, Inc.",
        "CTY  Chicago",
        "STA  IL",
        "CLAS",
        "OCL  242532",
        "XCL  242533",
        "XCL  24253331",
        "ABST",
        "PAL  A tape is wound onto a reel",
        "PAL  at constant tension.",
        "CLMS",
        "NUM  1",
        "PAR  A reel.",
    };
}

std::vector<std::string> concat(std::vector<std::vector<std::string>> parts)
{
    std::vector<std::string> all;
    for (auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// The same records as a line file: one a line, trailing blanks cut, each line
// ended by line_end.
std::string weekly_lines(const std::vector<std::string>& records, const std::string& line_end)
{
    std::string t = "HHHHHT0001 WEEKLY SEED TAPE" + line_end;
    for (const auto& r : records) {
        size_t end = r.find_last_not_of(' ');
        t += r.substr(0, end == std::string::npos ? 0 : end + 1) + line_end;
    }
    return t;
}

std::string all_bytes()
{
    std::string s;
    for (int i = 0; i < 256; ++i)
        s.push_back(static_cast<char>(i));
    return s;
}

// The gzip file with an extra field, a comment and the header CRC in its header.
std::string gzip_full_header(const std::string& gz)
{
    std::string head = gz.substr(0, 10);
    head[3] = static_cast<char>(head[3] | 2 | 4 | 16);
    head += std::string("\x04\x00" "AB\x00\x00", 6) + "week" + std::string(1, '\0');
    uint32_t crc = archives::crc32(head);
    head += static_cast<char>(crc & 0xFF);
    head += static_cast<char>((crc >> 8) & 0xFF);
    return head + gz.substr(10);
}

// A v4 grant document with every path the converter takes, and the parts it passes
// over: citations and a description.
std::string v4_grant(const std::string& number)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE us-patent-grant SYSTEM \"us-patent-grant-v47-2022-02-17.dtd\" [ ]>\n"
           "<us-patent-grant lang=\"EN\" dtd-version=\"v4.7 2022-02-17\">\n"
           "<us-bibliographic-data-grant>\n"
           "<publication-reference><document-id><country>US</country><doc-number>" + number +
           "</doc-number><kind>B2</kind><date>20230103</date></document-id></publication-reference>\n"
           "<classification-national><country>US</country><main-classification>707  7</main-classification>"
           "<further-classification>707  8</further-classification></classification-national>\n"
           "<invention-title id=\"d2e43\">Reel for <i>winding</i> tape &#x2014; with a hub of 5&#x3bc;m "
           "<![CDATA[<sic>]]> and more words than one record holds, so that it wraps</invention-title>\n"
           "<us-references-cited><us-citation><patcit num=\"00001\"><document-id><doc-number>7844851"
           "</doc-number></document-id></patcit></us-citation></us-references-cited>\n"
           "<us-parties><us-applicants><us-applicant sequence=\"001\" app-type=\"applicant\">"
           "<addressbook><orgname>Reel Works</orgname></addressbook></us-applicant></us-applicants>\n"
           "<inventors><inventor sequence=\"001\"><addressbook><last-name>Doe</last-name>"
           "<first-name>Jane Q.</first-name><address><street>1 Main St.</street><city>Duluth</city>"
           "<state>MN</state><postcode>55802</postcode><country>US</country></address></addressbook>"
           "</inventor><inventor sequence=\"002\"><addressbook><last-name>Rupp</last-name>"
           "<suffix>Jr.</suffix><address><city>Lochau</city><country>AT</country></address>"
           "</addressbook></inventor></inventors></us-parties>\n"
           "<assignees><assignee><addressbook><orgname>Reel Works, Inc.</orgname><address>"
           "<city>Chicago</city><state>IL</state><country>US</country></address></addressbook>"
           "</assignee></assignees>\n"
           "</us-bibliographic-data-grant>\n"
           "<abstract id=\"abstract\"><p id=\"p-0001\" num=\"0000\">A tape is wound onto a reel "
           "at constant tension, H<sub>2</sub>O &amp; all.</p></abstract>\n"
           "<description id=\"description\"><p id=\"p-0002\">The hub <figref>FIG. 1</figref> "
           "turns.</p></description>\n"
           "<claims id=\"claims\"><claim id=\"CLM-00001\" num=\"00001\"><claim-text>A reel."
           "</claim-text></claim></claims>\n"
           "</us-patent-grant>\n";
}

// A v2.5 grant document, with ISO named entities.
std::string v25_grant(const std::string& number)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE PATDOC SYSTEM \"ST32-US-Grant-025xml.dtd\" [\n"
           "<!ENTITY US06336130-20020101-D00000.TIF SYSTEM \"US06336130-20020101-D00000.TIF\" NDATA TIF>\n"
           "]>\n<PATDOC DTD=\"2.5\" STATUS=\"Build 20020101\">\n<SDOBI>\n"
           "<B100><B110><DNUM><PDAT>" + number + "</PDAT></DNUM></B110>"
           "<B140><DATE><PDAT>20020101</PDAT></DATE></B140></B100>\n"
           "<B500><B520><B521><PDAT>709202</PDAT></B521><B522><PDAT>709201</PDAT></B522></B520>"
           "<B540><STEXT><PDAT>&ldquo;Arrangement&rdquo; at 5 &deg;C in &mgr;m</PDAT></STEXT></B540>"
           "<B560><B561><PCIT><DOC><DNUM><PDAT>5825759</PDAT></DNUM></DOC></PCIT></B561></B560></B500>\n"
           "<B700><B720><B721><PARTY-US><NAM><FNM><PDAT>Thanh Van</PDAT></FNM><SNM><STEXT><PDAT>Do"
           "</PDAT></STEXT></SNM></NAM><ADR><CITY><PDAT>Oslo</PDAT></CITY><CTRY><PDAT>NO</PDAT>"
           "</CTRY></ADR></PARTY-US></B721></B720>\n"
           "<B730><B731><PARTY-US><NAM><ONM><STEXT><PDAT>Telefonaktiebolaget LM Ericsson</PDAT>"
           "</STEXT></ONM></NAM><ADR><CITY><PDAT>Stockholm</PDAT></CITY></ADR></PARTY-US></B731>"
           "</B730></B700>\n</SDOBI>\n"
           "<SDOAB><BTEXT><PARA ID=\"P-00001\" LVL=\"0\"><PTEXT><PDAT>A system &amp; method "
           "&nosuch; with <HIL><ITALIC>agents</ITALIC></HIL>.</PDAT></PTEXT></PARA></BTEXT></SDOAB>\n"
           "<SDODE><BRFSUM><PARA><PTEXT><PDAT>More.</PDAT></PTEXT></PARA></BRFSUM></SDODE>\n"
           "</PATDOC>\n";
}

} // namespace

std::vector<std::pair<std::string, std::string>> seed_tapes()
{
    const std::string x75(75, 'X');
    const std::string week = weekly(concat({patent("05376800"), patent("05376801")}));
    archives::zip_entry deflated, stored, behind, stored_behind, directory;
    deflated.text = stored.text = behind.text = stored_behind.text = week;
    stored.method = stored_behind.method = directory.method = 0;
    behind.descriptor = behind.zip64 = stored_behind.descriptor = true;
    directory.name = "1995/";
    std::vector<std::pair<std::string, std::string>> packed = {
        // Zip and gzip tapes: the unpacker's headers, data descriptors, members.
        {"zip_deflated", archives::zip({deflated})},
        {"zip_stored_behind_a_directory", archives::zip({directory, stored})},
        {"zip64_descriptor", archives::zip({behind})},
        {"zip_stored_descriptor", archives::zip({stored_behind})},
        {"zip_two_files", archives::zip({deflated, stored})},
        {"gzip_two_members", archives::gzip(week.substr(0, 500)) + archives::gzip(week.substr(500), "", true)},
        {"gzip_header_crc_and_zero_padding", gzip_full_header(archives::gzip(week, "")) + std::string(64, '\0')},
    };
    std::vector<std::pair<std::string, std::string>> plain = {
        {"one_patent", weekly(patent("05376800"))},
        // In sequence, one missing, a gap, then type runs D, RE, PP, T, H and back.
        {"audit_runs",
         weekly(concat({patent("05376800"), patent("05376801"), patent("05376803"),
                        patent("05376900"), patent("D0355000"), patent("D0355001"),
                        patent("RE034000"), patent("PP009000"), patent("T0999000"),
                        patent("H0001400"), patent("05377000"), patent("05376999")}))},
        {"invalid_patent", weekly(concat({patent("05376800"), {"PATN", "WKU  X5376801"}}))},
        {"empty_patent_number", weekly({"PATN", "WKU"})},
        // Long fields: an 83-character title line, an 86-character inventor line, a
        // two-line assignee, class codes that never fit a cross-reference line.
        {"long_fields",
         weekly({"PATN", "WKU  05376800", "TTL  " + x75, x75, "APN  1", "no subtag", "ISD  1995",
                 "INVT", "NAM  " + x75, "ASSG", "NAM  " + x75, "CTY  " + std::string(70, 'C'),
                 "CLAS", "XCL  1", "XCL  12", "XCL  " + x75, "XCL  123", "OCL  " + x75,
                 "OCL  1", "OCL", "XCL  2 3 4 5 6", "ABST", "PAL", "PAL  " + x75})},
        // Dates cut short, cut by a newline, or holding NULs.
        {"dates",
         weekly({"PATN", "WKU  05376800", "ISD  1994121", "ISD  19", "ISD", "ISD  1995\n0103",
                 std::string("ISD  1995\0" "0103", 14), "ISD  abcdefghij"})},
        // Newlines, NULs and blank records where the reader must cut or drop them.
        {"reader_bytes",
         rec("junk before the header") + rec("\nHHHHH dropped: a newline in column 1") +
             rec("HHHHH") + rec("PATN") + rec("WKU  05376800") + rec("TTL  cut\nhere") +
             std::string(80, ' ') + rec(std::string("\0", 1) + "dropped") + rec("ABST") +
             rec("PAL  \ntext behind a newline in column 6") + rec("PAL  text") + "PAL  short"},
        {"no_header", rec("PATN") + rec("WKU  05376800") + rec("TTL  no header")},
        {"header_last", rec("junk") + rec("HHHHH")},
        {"odd_bytes", weekly({"PATN", "WKU  0" + all_bytes(), "TTL  " + all_bytes()}) + "\n"},
        {"short_tail", weekly({"PATN", "WKU  05376800"}) + "ISD  1995"},
        // Line files: skipped text lines of 63 to 80 characters around the 64-byte words
        // the reader maps, empty lines, a capital in column 4 that opens no group, and
        // with CR LF an 80-character line that is whole; then a line too long.
        {"lines",
         weekly_lines(concat({patent("05376800"),
                              {"DETD", "PAR  " + std::string(58, 'p'), "PAR  " + std::string(59, 'q'),
                               "", "PARA " + x75, "     " + x75, "PAR  y", "", "BSUM", "PAR  z"},
                              patent("05376801")}),
                      "\n")},
        {"crlf_lines_too_long",
         weekly_lines(concat({patent("05376800"), {"DETD", "PAR  " + x75, "PAR  " + x75 + "x"}}), "\r\n")},
    };
    // XML weekly files: a week of v4 grants, a design patent and a gap among them;
    // a v2.5 week; the v4 week zipped; a document cut short; one not a grant.
    const std::string xml_week = v4_grant("11540449") + v4_grant("11540451") + v4_grant("D1000000");
    archives::zip_entry xml_entry;
    xml_entry.text = xml_week;
    std::vector<std::pair<std::string, std::string>> xml = {
        {"xml_v4_week", "\xEF\xBB\xBF\n" + xml_week},
        {"xml_v25_week", v25_grant("06336130") + v25_grant("06336131")},
        {"xml_v4_zipped", archives::zip({xml_entry})},
        {"xml_cut_short", xml_week.substr(0, xml_week.size() - 40)},
        {"xml_not_a_grant", v4_grant("11540449") + "<?xml version=\"1.0\"?>\n<us-patent-application/>\n"},
    };
    plain.insert(plain.end(), packed.begin(), packed.end());
    plain.insert(plain.end(), xml.begin(), xml.end());
    return plain;
}
