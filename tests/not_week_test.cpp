// Files given in place of a week: a page saved by a failed download, a document, a file
// packed in a way the reader does not unpack, this program's own listing or report.
// Told by the first bytes of their text, plain or unpacked, in every layout: the run
// says what the file is, exits with 1 and appends nothing. A week whose records
// resemble such a file behind its first bytes is converted as any other.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/archives.h"
#include "harness.h"

namespace {

using archives::zip_entry;
using harness::PrintTo;

using harness::starting;
// The banner without its line end, for files that end it otherwise or not at all.
const std::string banner_text = "                    WEEKLY PATENT ISSUES FILE ";
using harness::fms_before;
using harness::rpt_before;

const std::string html = "<!DOCTYPE html>\n<html lang=\"en\">\n<head><title>404 Not Found</title></head>\n"
                         "<body><h1>Not Found</h1></body>\n</html>\n";
const std::string pdf = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n";
const std::string bzip2 = std::string("BZh91AY&SY\x9C\x1E\x5A\x37\0\0\x01\x41\x80\0\x10\x02", 21);
const std::string listing = banner_text + "\n\nPATENT NUMBER = 4929997\nTITLE = Reel\n";
const std::string report = "First    patent is 4929997\nLast     patent is 4929997 (1 patents)\n"
                           "TOTAL 1 patents in file t.tape.\n\n";

zip_entry entry(const std::string& text, uint16_t method = 8)
{
    zip_entry e;
    e.text = text;
    e.method = method;
    return e;
}

struct not_week_case {
    const char* name;
    std::string tape;
    std::string reason; // what the run says of the tape
    std::vector<std::string> options = {};
};

class NotWeeks : public testing::TestWithParam<not_week_case> {};

// From a path and through a pipe that brings the first bytes in pieces: the run says
// why on standard error behind its start line, writes no screen, and leaves the tape
// and both files as they were.
TEST_P(NotWeeks, AreToldBeforeAnythingIsAppended)
{
    const not_week_case& c = GetParam();
    for (bool from_stdin : {false, true}) {
        SCOPED_TRACE(from_stdin ? "through a pipe" : "from a path");
        harness::invocation inv = harness::on_files(c.tape, fms_before, rpt_before);
        if (from_stdin) {
            inv.args[0] = "-";
            inv.stdin_text = c.tape;
            inv.stdin_pipe = true;
        }
        inv.args.insert(inv.args.begin(), c.options.begin(), c.options.end());
        auto r = harness::run(inv);
        harness::expect_refused(r, starting + "tape2fms: " + inv.args[c.options.size()] + ": " + c.reason + "\n",
                                fms_before, rpt_before);
        EXPECT_EQ(r.tape, c.tape);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, NotWeeks,
    testing::Values(
        not_week_case{"html_page", html, "not a weekly file (it is an HTML page)"},
        not_week_case{"html_behind_a_byte_order_mark_and_blank_lines",
                      "\xEF\xBB\xBF\r\n\r\n \t<HTML>\r\n<HEAD><TITLE>Error</TITLE></HEAD>\r\n</HTML>\r\n",
                      "not a weekly file (it is an HTML page)"},
        not_week_case{"html_head_first", "<head><title>403 Forbidden</title></head>\n<body>No.</body>\n",
                      "not a weekly file (it is an HTML page)"},
        not_week_case{"html_body_first", "<Body bgcolor=\"white\">\n<center>502 Bad Gateway</center>\n",
                      "not a weekly file (it is an HTML page)"},
        not_week_case{"html_zipped", archives::zip({entry(html)}), "not a weekly file (it is an HTML page)"},
        not_week_case{"html_gzipped", archives::gzip(html), "not a weekly file (it is an HTML page)"},
        not_week_case{"html_read_as_records", html, "not a weekly file (it is an HTML page)", {"--records"}},
        not_week_case{"pdf_document", pdf, "not a weekly file (it is a PDF document)"},
        not_week_case{"pdf_zipped", archives::zip({entry(pdf)}), "not a weekly file (it is a PDF document)"},
        not_week_case{"bzip2_data", bzip2, "not a weekly file (it is bzip2 data)"},
        not_week_case{"bzip2_data_stored_in_a_zip", archives::zip({entry(bzip2, 0)}),
                      "not a weekly file (it is bzip2 data)"},
        not_week_case{"xz_data", std::string("\xFD" "7zXZ\0\0\x04\xE6\xD6\xB4\x46\x02\0\x21\x01", 16),
                      "not a weekly file (it is xz data)"},
        not_week_case{"zstd_data", std::string("\x28\xB5\x2F\xFD\x24\x05\x29\0\0hello", 14),
                      "not a weekly file (it is zstd data)"},
        not_week_case{"7z_data", std::string("7z\xBC\xAF\x27\x1C\0\x04\x8D\x9B\xD5\x0F", 12),
                      "not a weekly file (it is 7z data)"},
        not_week_case{"listing", listing, "not a weekly file (it is a tape2fms listing)"},
        not_week_case{"listing_with_crlf", banner_text + "\r\n\r\nPATENT NUMBER = 4929997\r\n",
                      "not a weekly file (it is a tape2fms listing)"},
        not_week_case{"listing_gzipped", archives::gzip(listing), "not a weekly file (it is a tape2fms listing)"},
        not_week_case{"listing_read_as_lines", listing, "not a weekly file (it is a tape2fms listing)", {"--lines"}},
        not_week_case{"report", report, "not a weekly file (it is a tape2fms report)"},
        not_week_case{"report_of_design_patents", "First D  patent is D100000\n",
                      "not a weekly file (it is a tape2fms report)"},
        not_week_case{"report_of_reissues", "First RE patent is RE35000\n",
                      "not a weekly file (it is a tape2fms report)"},
        not_week_case{"report_of_a_run_without_patents",
                      "Last     patent is  (0 patents)\nTOTAL 0 patents in file t.tape.\n\n",
                      "not a weekly file (it is a tape2fms report)"},
        not_week_case{"report_read_as_records", report, "not a weekly file (it is a tape2fms report)",
                      {"--records"}},
        // A zip entry of a method other than stored and deflated: the method named,
        // where it has a name.
        not_week_case{"zip_method_12", archives::zip({entry(html, 12)}),
                      "compression method 12 (bzip2) is not supported"},
        not_week_case{"zip_method_14", archives::zip({entry(html, 14)}),
                      "compression method 14 (LZMA) is not supported"},
        not_week_case{"zip_method_93", archives::zip({entry(html, 93)}),
                      "compression method 93 (zstd) is not supported"},
        not_week_case{"zip_method_95", archives::zip({entry(html, 95)}), "compression method 95 (xz) is not supported"},
        not_week_case{"zip_method_98", archives::zip({entry(html, 98)}),
                      "compression method 98 (PPMd) is not supported"},
        not_week_case{"zip_method_99", archives::zip({entry(html, 99)}),
                      "compression method 99 (AES encryption) is not supported"},
        not_week_case{"zip_method_9", archives::zip({entry(html, 9)}), "compression method 9 is not supported"}),
    harness::case_name{});

// The paths given in the wrong order: the listing and the report of a week, given as
// the tape, are told for what they are.
TEST(NotWeeks, TheRunsOwnFilesAreToldAsTheTape)
{
    auto week = harness::run_tape(harness::weekly({"PATN", "WKU  049299975", "TTL  Reel"}));
    ASSERT_EQ(week.status, 0);
    for (const auto& [file, what] : {std::pair{week.fms, "a tape2fms listing"}, std::pair{week.rpt, "a tape2fms report"}}) {
        SCOPED_TRACE(what);
        harness::expect_refused(harness::run_tape(file, fms_before, rpt_before),
                                starting + "tape2fms: t.tape: not a weekly file (it is " + what + ")\n", fms_before,
                                rpt_before);
    }
}

// Texts that begin almost as such a file are none: tapes without a header record.
TEST(NotWeeks, NearMissesAreTapesWithoutHeader)
{
    for (const std::string text : {"BZh0 is no block size\n", "<htmlish>\n", "<header>Weekly</header>\n",
                                   "%PDF 1.7\n", "First    patents are listed\n", "Last patent is 4929997\n",
                                   "                    WEEKLY PATENT ISSUES FILE\n", "x<html>\n"}) {
        SCOPED_TRACE(text);
        auto r = harness::run_tape(text, fms_before, rpt_before);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "\n\n BAD REPORT FROM GET HEADER REC ******$$$$$ ");
        EXPECT_EQ(r.err, starting + "tape2fms: t.tape: no tape header record\n");
        EXPECT_EQ(r.fms, fms_before);
        EXPECT_EQ(r.rpt, rpt_before);
    }
}

// Only the text's first bytes are looked at: records that begin as such files, behind
// the tape header record or before it, are records like any other, passed over
// outside a group.
TEST(NotWeeks, RecordsThatResembleSuchFilesAreConverted)
{
    const std::vector<std::string> resembling = {"BZh91AY&SY", "%PDF-1.4", "<html>", "<!DOCTYPE html>",
                                                 "First    patent is 4929997", banner_text};
    const std::vector<std::string> patent = {"PATN", "WKU  049299975", "TTL  Reel", "ISD  19900605"};
    std::vector<std::string> week = resembling;
    week.insert(week.end(), patent.begin(), patent.end());
    const std::string header = "HHHHHT0001 WEEKLY TEST TAPE";
    std::vector<std::string> before_header = {"UREF"};
    before_header.insert(before_header.end(), resembling.begin(), resembling.end());
    before_header.push_back(header);
    before_header.insert(before_header.end(), patent.begin(), patent.end());

    auto want = harness::run_tape(harness::weekly(patent));
    ASSERT_EQ(want.status, 0);
    ASSERT_NE(want.fms.find("PATENT NUMBER = 4929997"), std::string::npos) << want.fms;
    for (const auto& [name, tape] : {std::pair{"record_tape", harness::weekly(week)},
                                     std::pair{"line_file", harness::weekly_lines(week)},
                                     std::pair{"zipped_record_tape", archives::zip({entry(harness::weekly(week))})},
                                     std::pair{"before_the_header", harness::tape(before_header)}}) {
        SCOPED_TRACE(name);
        auto got = harness::run_tape(tape);
        EXPECT_EQ(got.status, 0);
        EXPECT_EQ(got.err, starting);
        harness::expect_same_output(got, want);
    }
}

} // namespace
