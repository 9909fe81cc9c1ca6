// Zip and gzip tapes: unpacked as they are read, they give byte for byte the files
// and the screen of the plain tape, the report naming the tape as given; archives
// that are refused or damaged stop the run with their reason.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/archives.h"
#include "harness.h"

namespace {

using archives::zip_entry;
using harness::PrintTo;

using harness::starting;
using harness::banner;

std::string sample_tape()
{
    return harness::read_file(TAPE2FMS_SAMPLE);
}

// A week of patents numbered from `first`, every section in each.
std::vector<std::string> week_records(int first, int count)
{
    std::vector<std::string> records;
    for (int i = 0; i < count; ++i) {
        std::string number = std::to_string(first + i);
        records.insert(records.end(),
                       {"PATN", "WKU  0" + number + "5", "TTL  Reel number " + number, "ISD  19950103",
                        "INVT", "NAM  Doe; Jane", "CTY  Duluth", "ASSG", "NAM  Reel Works", "CLAS",
                        "OCL  242532", "XCL  242533", "DETD", "PAR  The hub turns on a shaft.", "ABST",
                        "PAL  A reel that holds a length of tape wound on a hub."});
    }
    return records;
}
const std::string lines = harness::weekly_lines(week_records(5376800, 7));
// Many blocks of the reader and of the unpacker; made when a case needs it, not when
// each test program starts.
const std::string& long_lines()
{
    static const std::string text = harness::weekly_lines(week_records(5300000, 6000));
    return text;
}

// The week's lines with a zip data descriptor's signature in a text line, and one
// cut short by the end of the text.
const std::string& signature_in_text()
{
    static const std::string text = lines + "PAL  PK\7\b" + std::string(16, '\0') + "PK\1\2 more\nPAL  PK\7";
    return text;
}

zip_entry entry(const std::string& text)
{
    zip_entry e;
    e.text = text;
    return e;
}
zip_entry stored(const std::string& text)
{
    zip_entry e = entry(text);
    e.method = 0;
    return e;
}
zip_entry with_descriptor(const std::string& text, bool signature = true, bool zip64 = false)
{
    zip_entry e = entry(text);
    e.descriptor = true;
    e.descriptor_signature = signature;
    e.zip64 = zip64;
    return e;
}
// Stored, with no sizes in its header, as a zipper that streams its archive writes it.
zip_entry stored_with_descriptor(const std::string& text, bool signature = true, bool zip64 = false)
{
    zip_entry e = with_descriptor(text, signature, zip64);
    e.method = 0;
    return e;
}
zip_entry zip64(const std::string& text)
{
    zip_entry e = entry(text);
    e.zip64 = true;
    return e;
}
zip_entry directory(const std::string& name)
{
    zip_entry e = stored("");
    e.name = name;
    return e;
}

// The run of a tape given as 1995/week01.zip, or through a pipe as "-".
harness::result convert(const std::string& bytes, bool from_stdin)
{
    harness::invocation inv;
    inv.args = {from_stdin ? "-" : "1995/week01.zip", "t.fms", "t.rpt"};
    inv.files = {{"1995/week01.zip", bytes}};
    inv.tape_name = "1995/week01.zip";
    inv.stdin_text = bytes;
    inv.stdin_pipe = from_stdin;
    return harness::run(inv);
}

struct packed_case {
    const char* name;
    std::string (*plain)();  // the tape's text
    std::string (*packed)(); // the same text in a zip archive or a gzip file
};

class PackedTapes : public testing::TestWithParam<packed_case> {};

// From a path and from standard input: the packed tape gives what its text gives.
TEST_P(PackedTapes, GiveThePlainTapesRun)
{
    const packed_case& c = GetParam();
    const std::string plain = c.plain(), packed = c.packed();
    for (bool from_stdin : {false, true}) {
        SCOPED_TRACE(from_stdin ? "from standard input" : "from a path");
        auto want = convert(plain, from_stdin);
        ASSERT_EQ(want.status, 0);
        ASSERT_NE(want.fms.find("PATENT NUMBER"), std::string::npos);
        auto got = convert(packed, from_stdin);
        EXPECT_EQ(got.status, 0);
        EXPECT_EQ(got.err, starting);
        EXPECT_TRUE(got.fms == want.fms);
        EXPECT_TRUE(got.rpt == want.rpt);
        EXPECT_TRUE(got.out == want.out);
        EXPECT_EQ(got.tape, packed);
    }
}

std::string two_members(const std::string& text, size_t cut)
{
    return archives::gzip(text.substr(0, cut)) + archives::gzip(text.substr(cut), "");
}

// The gzip file with an extra field, a comment and a header CRC in its header, the
// CRC changed by `crc_by`.
std::string with_full_header(const std::string& gz, uint16_t crc_by = 0)
{
    std::string head = gz.substr(0, 10);
    head[3] = static_cast<char>(head[3] | 2 | 4 | 16);
    head += std::string("\x04\x00" "AB\x00\x00", 6) + "week 1 of 1995" + std::string(1, '\0');
    uint32_t crc = (archives::crc32(head) & 0xFFFF) ^ crc_by;
    head += static_cast<char>(crc & 0xFF);
    head += static_cast<char>(crc >> 8);
    return head + gz.substr(10);
}

// The archive with a comment of n bytes behind its end of central directory record.
std::string with_comment(std::string zip, size_t n)
{
    zip[zip.size() - 2] = static_cast<char>(n & 0xFF);
    zip[zip.size() - 1] = static_cast<char>(n >> 8);
    return zip + std::string(n, 'c');
}

// A ZIP64 entry whose local header marks only its compressed size as too large, its
// extra field holding both sizes, the size first.
std::string zip64_only_packed_size_marked(const std::string& text)
{
    std::string zip = archives::zip({zip64(text)});
    for (int i = 0; i < 4; ++i)
        zip[22 + static_cast<size_t>(i)] = static_cast<char>(text.size() >> (8 * i));
    return zip;
}

INSTANTIATE_TEST_SUITE_P(
    Archives, PackedTapes,
    testing::Values(
        packed_case{"zip_sample_stored",
                    [] { return sample_tape(); },
                    [] { return archives::zip({stored(sample_tape())}); }},
        packed_case{"zip_sample_deflated",
                    [] { return sample_tape(); },
                    [] { return archives::zip({entry(sample_tape())}); }},
        packed_case{"zip_lines_deflated",
                    [] { return lines; },
                    [] { return archives::zip({entry(lines)}); }},
        packed_case{"zip_data_descriptor",
                    [] { return lines; },
                    [] { return archives::zip({with_descriptor(lines)}); }},
        packed_case{"zip_data_descriptor_without_signature",
                    [] { return lines; },
                    [] { return archives::zip({with_descriptor(lines, false)}); }},
        packed_case{"zip64_extra_field",
                    [] { return lines; },
                    [] { return archives::zip({zip64(lines)}); }},
        packed_case{"zip64_only_the_compressed_size_marked",
                    [] { return lines; },
                    [] { return zip64_only_packed_size_marked(lines); }},
        packed_case{"zip64_data_descriptor",
                    [] { return lines; },
                    [] { return archives::zip({with_descriptor(lines, true, true)}); }},
        packed_case{"zip64_data_descriptor_without_signature",
                    [] { return lines; },
                    [] { return archives::zip({with_descriptor(lines, false, true)}); }},
        packed_case{"zip_stored_data_descriptor",
                    [] { return lines; },
                    [] { return archives::zip({stored_with_descriptor(lines)}); }},
        packed_case{"zip64_stored_data_descriptor",
                    [] { return lines; },
                    [] { return archives::zip({stored_with_descriptor(lines, true, true)}); }},
        packed_case{"zip_stored_data_descriptor_behind_an_empty_directory",
                    [] { return lines; },
                    [] {
                        zip_entry dir = stored_with_descriptor("");
                        dir.name = "1995/";
                        return archives::zip({dir, stored_with_descriptor(lines)});
                    }},
        // A descriptor's signature in the text itself is text: the CRC-32 and sizes
        // behind it are not those of the bytes before it.
        packed_case{"zip_stored_data_descriptor_signature_in_the_text",
                    [] { return signature_in_text(); },
                    [] { return archives::zip({stored_with_descriptor(signature_in_text())}); }},
        packed_case{"zip_long_stored_data_descriptor",
                    [] { return long_lines(); },
                    [] { return archives::zip({stored_with_descriptor(long_lines())}); }},
        packed_case{"zip_archive_comment",
                    [] { return lines; },
                    [] { return with_comment(archives::zip({entry(lines)}), 60000); }},
        packed_case{"zip_directories_passed_over",
                    [] { return lines; },
                    [] { return archives::zip({directory("1995/"), entry(lines), directory("1995/more/")}); }},
        packed_case{"zip_long_data_descriptor",
                    [] { return long_lines(); },
                    [] { return archives::zip({with_descriptor(long_lines())}); }},
        packed_case{"zip_long_stored",
                    [] { return long_lines(); },
                    [] { return archives::zip({stored(long_lines())}); }},
        packed_case{"gzip_sample",
                    [] { return sample_tape(); },
                    [] { return archives::gzip(sample_tape()); }},
        packed_case{"gzip_extra_field_comment_and_header_crc",
                    [] { return lines; },
                    [] { return with_full_header(archives::gzip(lines, "")); }},
        // A file padded with zeros to a whole block, over more than one read.
        packed_case{"gzip_zero_padding",
                    [] { return lines; },
                    [] { return archives::gzip(lines) + std::string(300000, '\0'); }},
        packed_case{"gzip_lines_without_name",
                    [] { return lines; },
                    [] { return archives::gzip(lines, ""); }},
        packed_case{"gzip_stored_blocks",
                    [] { return long_lines(); },
                    [] { return archives::gzip(long_lines(), "w", true); }},
        packed_case{"gzip_two_members_cut_inside_a_line",
                    [] { return lines; },
                    [] { return two_members(lines, 1001); }},
        packed_case{"gzip_long_two_members",
                    [] { return long_lines(); },
                    [] { return two_members(long_lines(), 300001); }}),
    harness::case_name{});

// The report names the tape as it was given.
TEST(PackedTapes, TheReportNamesTheArchive)
{
    auto r = convert(archives::zip({entry(lines)}), false);
    EXPECT_NE(r.rpt.find("TOTAL 7 patents in file 1995/week01.zip."), std::string::npos) << r.rpt;
}

// An archive without a file entry is a tape without a tape header record.
TEST(PackedTapes, AnArchiveWithoutAFileHasNoHeader)
{
    for (const std::string& bytes : {archives::zip({directory("1995/")}), archives::zip({directory("a/"), directory("b/")})}) {
        auto r = harness::run_tape(bytes, "earlier FMS\n", "earlier RPT\n");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, starting + "tape2fms: t.tape: no tape header record\n");
        EXPECT_EQ(r.fms, "earlier FMS\n");
        EXPECT_EQ(r.rpt, "earlier RPT\n");
    }
}

// What a stopped run writes to standard error behind its start line.
std::string stop_message(const std::string& reason)
{
    return starting + "tape2fms: t.tape: " + reason + "\n";
}

struct stop_case {
    const char* name;
    std::string bytes;
    std::string reason;
    bool before_header; // met before the tape header record: nothing is appended
};

class PackedStops : public testing::TestWithParam<stop_case> {};

// Refused and damaged archives stop the run with their reason, exit 1, and leave the
// files as they were; those met behind the tape header record take back what the
// run appended, and say so.
TEST_P(PackedStops, StopTheRunWithTheirReason)
{
    const stop_case& c = GetParam();
    auto r = harness::run_tape(c.bytes, "earlier FMS\n", "earlier RPT\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, stop_message(c.reason) +
                         (c.before_header ? "" : "tape2fms: nothing appended to t.fms and t.rpt\n"));
    EXPECT_EQ(r.fms, "earlier FMS\n");
    EXPECT_EQ(r.rpt, "earlier RPT\n");
    if (c.before_header) {
        EXPECT_EQ(r.out, "");
    }
}

// The bytes with the one at `at` (from the end when negative) changed.
std::string flipped(std::string bytes, long at, char by = 0x55)
{
    size_t i = at < 0 ? bytes.size() - static_cast<size_t>(-at) : static_cast<size_t>(at);
    bytes[i] = static_cast<char>(bytes[i] ^ by);
    return bytes;
}
// The deflated data with its first block's type made 3, which no block has.
std::string invalid_block(std::string zip, size_t data_at)
{
    zip[data_at] = static_cast<char>(zip[data_at] | 6);
    return zip;
}
// The archive's entries without the central directory behind them.
std::string without_directory(const std::string& zip)
{
    return zip.substr(0, zip.find("PK\1\2"));
}
zip_entry with(zip_entry e, uint16_t method, uint16_t flags)
{
    e.method = method;
    e.flags = flags;
    return e;
}

const std::string zipped = archives::zip({entry(lines)});
const std::string gzipped = archives::gzip(lines, "");
// The first local header is 30 bytes and the name "week.txt"; its CRC-32 stands at 14.
constexpr long zip_data = 30 + 8;

INSTANTIATE_TEST_SUITE_P(
    Archives, PackedStops,
    testing::Values(
        stop_case{"encrypted_entry", archives::zip({with(entry(lines), 8, 1)}), "the entry is encrypted", true},
        stop_case{"encryption_told_before_the_method", archives::zip({with(entry(lines), 12, 1)}),
                  "the entry is encrypted", true},
        stop_case{"method_12", archives::zip({with(entry(lines), 12, 0)}),
                  "compression method 12 (bzip2) is not supported", true},
        stop_case{"second_file_first_empty", archives::zip({entry(""), entry(lines)}),
                  "the archive holds more than one file", true},
        stop_case{"second_file_behind_the_text", archives::zip({entry(lines), entry(lines)}),
                  "the archive holds more than one file", false},
        stop_case{"flipped_byte_in_stored_data", flipped(archives::zip({stored(lines)}), zip_data + 500),
                  "damaged compressed data (CRC-32 mismatch)", false},
        stop_case{"flipped_byte_in_deflated_data", invalid_block(zipped, zip_data),
                  "damaged compressed data (invalid deflate data)", true},
        stop_case{"wrong_crc_in_header", flipped(zipped, 14), "damaged compressed data (CRC-32 mismatch)",
                  false},
        stop_case{"wrong_length_in_header", flipped(zipped, 22, 1), "damaged compressed data (length mismatch)",
                  false},
        stop_case{"wrong_crc_in_descriptor",
                  flipped(without_directory(archives::zip({with_descriptor(lines)})), -12),
                  "damaged compressed data (CRC-32 mismatch)", false},
        stop_case{"wrong_length_in_descriptor",
                  flipped(without_directory(archives::zip({with_descriptor(lines)})), -1, 1),
                  "damaged compressed data (length mismatch)", false},
        stop_case{"stored_data_descriptor_without_signature",
                  without_directory(archives::zip({stored_with_descriptor(lines, false)})),
                  "damaged compressed data (the archive is cut short)", false},
        stop_case{"stored_data_descriptor_wrong_crc",
                  flipped(without_directory(archives::zip({stored_with_descriptor(lines)})), -12),
                  "damaged compressed data (CRC-32 mismatch)", false},
        // As a zipper that streams writes it, the directory behind: the descriptor's
        // CRC-32 is not that of the damaged text, and the directory is no text.
        stop_case{"flipped_byte_in_stored_data_with_descriptor",
                  flipped(archives::zip({stored_with_descriptor(lines)}), zip_data + 500),
                  "damaged compressed data (CRC-32 mismatch)", false},
        stop_case{"zip_cut_in_its_data", zipped.substr(0, zipped.size() / 2), "damaged compressed data (cut short)",
                  false},
        stop_case{"zip_cut_before_its_directory", without_directory(zipped),
                  "damaged compressed data (the archive is cut short)", false},
        // The text is whole, but a download cut short is refused wherever it was cut.
        stop_case{"zip_cut_inside_its_directory", zipped.substr(0, zipped.find("PK\1\2") + 30),
                  "damaged compressed data (the archive is cut short)", false},
        stop_case{"zip_cut_inside_its_comment", with_comment(zipped, 100).substr(0, zipped.size() + 50),
                  "damaged compressed data (the archive is cut short)", false},
        stop_case{"zip_bad_directory", flipped(zipped, -22, 1), "damaged compressed data (bad zip directory)",
                  false},
        stop_case{"zip_bad_zip64_field", flipped(archives::zip({zip64(lines)}), 30 + 8 + 2, 0x10),
                  "damaged compressed data (bad zip header)", true},
        stop_case{"gzip_cut_in_its_trailer", gzipped.substr(0, gzipped.size() - 3),
                  "damaged compressed data (cut short)", false},
        stop_case{"gzip_wrong_crc", flipped(gzipped, -8), "damaged compressed data (CRC-32 mismatch)", false},
        stop_case{"gzip_wrong_length", flipped(gzipped, -4, 1), "damaged compressed data (length mismatch)", false},
        stop_case{"gzip_bytes_behind_the_last_member", gzipped + "junk and more",
                  "damaged compressed data (bytes behind the last member)", false},
        stop_case{"gzip_few_bytes_behind_the_last_member", gzipped + "ab",
                  "damaged compressed data (bytes behind the last member)", false},
        stop_case{"gzip_bytes_behind_zero_padding", gzipped + std::string(1000, '\0') + "x",
                  "damaged compressed data (bytes behind the last member)", false},
        stop_case{"gzip_wrong_header_crc", with_full_header(gzipped, 1),
                  "damaged compressed data (header CRC mismatch)", true},
        stop_case{"gzip_method_7", flipped(gzipped, 2, 0x0F), "compression method 7 is not supported", true},
        stop_case{"gzip_header_only", gzipped.substr(0, 6), "damaged compressed data (cut short)", true}),
    harness::case_name{});

struct early_stop_case {
    const char* name;
    // The tape: a good patent and an invalid number, then the bytes of a long
    // skipped group, as many as asked for.
    std::string (*tape)(const std::string& head, size_t tail);
};

class EarlyStop : public testing::TestWithParam<early_stop_case> {};

const std::vector<std::string> stop_records = {"PATN", "WKU  053768005", "TTL  Reel", "PATN", "WKU  X123",
                                               "DETD"};
std::string detd_records(size_t bytes)
{
    std::string tail;
    while (tail.size() < bytes)
        tail += harness::rec("PAR  The hub turns on a shaft between two flanges.");
    return tail;
}

std::string detd_lines(size_t bytes)
{
    std::string tail;
    while (tail.size() < bytes)
        tail += "PAR  The hub turns on a shaft between two flanges.\n\n";
    return tail;
}

// An invalid patent number ends the run at once, whatever the tape holds behind it:
// here a skipped group of 4 MiB, in a pipe that is never closed. A run that read on
// would wait for its end for ever (and be ended by the harness, which shows in the
// status). The run gives what the same tape, with a short tail and closed, gives.
TEST_P(EarlyStop, EndsAtOnceWhateverFollows)
{
    const early_stop_case& c = GetParam();
    harness::invocation closed;
    closed.args = {"-", "t.fms", "t.rpt"};
    closed.stdin_pipe = true;
    closed.stdin_text = c.tape(harness::weekly(stop_records), 800);
    auto want = harness::run(closed);
    ASSERT_EQ(want.status, 1);
    ASSERT_NE(want.out.find("invalid patent number"), std::string::npos);

    harness::invocation open = closed;
    open.stdin_text = c.tape(harness::weekly(stop_records), 4 << 20);
    open.stdin_open = true;
    auto got = harness::run(open);
    EXPECT_EQ(got.status, want.status);
    harness::expect_same_output(got, want);
    EXPECT_EQ(got.err, want.err);
}

INSTANTIATE_TEST_SUITE_P(
    Tapes, EarlyStop,
    testing::Values(
        early_stop_case{"record_tape", [](const std::string& head, size_t tail) { return head + detd_records(tail); }},
        early_stop_case{"line_file",
                        [](const std::string& head, size_t tail) {
                            return harness::lines({head.substr(0, 80)}) +
                                   harness::lines(std::vector<std::string>(stop_records)) +
                                   detd_lines(tail);
                        }},
        // Stored, so that the packed tail is as long as the text: the unpacker has to
        // read it to go on.
        early_stop_case{"gzip_stored",
                        [](const std::string& head, size_t tail) {
                            return archives::gzip(head + detd_records(tail), "w", true);
                        }},
        early_stop_case{"zip_stored",
                        [](const std::string& head, size_t tail) { return archives::zip({stored(head + detd_records(tail))}); }}),
    harness::case_name{});

// A year of zipped weeks converted on every core: each week into its own pair of
// files, in parallel, then the pairs joined in week order give byte for byte the
// files of the loop that converts the weeks one by one into one pair.
TEST(ArchiveOfWeeks, WeeksConvertedApartAndJoinedGiveTheLoopsFiles)
{
    const int weeks = 4;
    auto week_zip = [](int w) { return archives::zip({entry(harness::weekly_lines(week_records(5376800 + 50 * w, 5 + w)))}); };
    auto week_path = [](int w) { return "1995/week0" + std::to_string(w + 1) + ".zip"; };
    std::string fms, rpt, joined_fms, joined_rpt;
    for (int w = 0; w < weeks; ++w) {
        harness::invocation inv;
        inv.args = {week_path(w), "t.fms", "t.rpt"};
        inv.files = {{week_path(w), week_zip(w)}, {"t.fms", fms}, {"t.rpt", rpt}};
        auto loop = harness::run(inv);
        ASSERT_EQ(loop.status, 0);
        fms = loop.fms;
        rpt = loop.rpt;
        inv.files = {{week_path(w), week_zip(w)}};
        auto apart = harness::run(inv);
        ASSERT_EQ(apart.status, 0);
        joined_fms += apart.fms;
        joined_rpt += apart.rpt;
    }
    ASSERT_NE(rpt.find("in file 1995/week04.zip."), std::string::npos);
    EXPECT_TRUE(joined_fms == fms);
    EXPECT_TRUE(joined_rpt == rpt);
}

} // namespace
