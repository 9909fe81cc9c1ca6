// The layout of the tape, chosen on its first bytes before the first read, and the
// files that come in a week's place, told by theirs.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "base/regular_file.h"
#include "tape/reader.h"
#include "tape/unpack.h"
#include "tape/xml_week.h"

// The first bytes of the text the layout is chosen on, and that tell a file that is
// no week: a line window, a line file's first line.
static constexpr size_t first_bytes = line_window;

static bool begins_with(const char* text, size_t n, std::string_view prefix)
{
    return n >= prefix.size() && std::memcmp(text, prefix.data(), prefix.size()) == 0;
}

// An HTML page: behind an optional UTF-8 byte-order mark and blanks, tabs, carriage
// returns and newlines, the doctype or the start tag of html, head or body, in any
// case, its name ended there (by ">", a blank or "/").
static bool html_page(const char* text, size_t n)
{
    size_t at = begins_with(text, n, "\xEF\xBB\xBF") ? 3 : 0;
    while (at < n && (text[at] == ' ' || text[at] == '\t' || text[at] == '\r' || text[at] == '\n'))
        ++at;
    for (std::string_view open : {"<!doctype html", "<html", "<head", "<body"}) {
        if (n - at <= open.size())
            continue;
        bool same = std::equal(open.begin(), open.end(), text + at, [](char a, char b) {
            return a == (b >= 'A' && b <= 'Z' ? static_cast<char>(b - 'A' + 'a') : b);
        });
        char behind = text[at + open.size()];
        if (same && (behind == '>' || behind == '/' || behind == ' ' || behind == '\t' || behind == '\r' ||
                     behind == '\n'))
            return true;
    }
    return false;
}

// The first line of a run report: "First " (or, for a run without patents, "Last  "),
// the type of the first number padded with blanks to two characters (a type is the
// number's leading run of characters coded 0x3A to 0x7F), then " patent is ".
static bool report_text(const char* text, size_t n)
{
    if (!begins_with(text, n, "First ") && !begins_with(text, n, "Last  "))
        return false;
    size_t at = 6, type = 0;
    for (; at < n && static_cast<unsigned char>(text[at]) >= 0x3A && static_cast<unsigned char>(text[at]) <= 0x7F;
         ++at)
        ++type;
    for (; type < 2; ++type, ++at)
        if (at >= n || text[at] != ' ')
            return false;
    return begins_with(text + at, n - at, " patent is ");
}

// What a file given as the tape is when its text (unpacked) is no week but one of the
// files that come in its place: a page saved by a failed download, a document, a file
// packed in a way the reader does not unpack, or this program's own listing or report
// (the paths given in the wrong order). nullptr for any other text. Only the text's
// very first bytes (n of them) are looked at: a weekly record tape begins with its
// tape header record or other 80-byte records, a line file with their lines, and none
// is known to begin with any of these; farther on they are records like any other. A
// tape whose very first record began with one would be refused all the same: a risk
// taken for a clear word on the files that do.
static const char* not_week(const char* text, size_t n)
{
    const std::string_view banner = "                    WEEKLY PATENT ISSUES FILE ";
    if (html_page(text, n))
        return "an HTML page";
    if (begins_with(text, n, "%PDF-"))
        return "a PDF document";
    if (begins_with(text, n, "BZh") && n >= 4 && text[3] >= '1' && text[3] <= '9')
        return "bzip2 data";
    if (begins_with(text, n, std::string_view("\xFD" "7zXZ\0", 6)))
        return "xz data";
    if (begins_with(text, n, "\x28\xB5\x2F\xFD"))
        return "zstd data";
    if (begins_with(text, n, "7z\xBC\xAF\x27\x1C"))
        return "7z data";
    if (begins_with(text, n, banner) &&
        (begins_with(text + banner.size(), n - banner.size(), "\n") ||
         begins_with(text + banner.size(), n - banner.size(), "\r\n")))
        return "a tape2fms listing";
    if (report_text(text, n))
        return "a tape2fms report";
    return nullptr;
}

// A tape whose first 82 bytes hold a newline is a line file: no record tape has one
// there, and 82 bytes take in a line of 80 characters ended by CR LF. Before that, in
// every layout, a text that is no week by its first bytes (not_week) ends the input
// before a record is read, tape_error saying what the file is; an XML week is never
// taken for one.
void choose_layout(layout_request request)
{
    struct stat st;
    int fd = pIn == nullptr ? -1 : fileno(pIn);
    off_t at = fd < 0 ? -1 : ftello(pIn);
    if (fd >= 0 && at >= 0 && regular_file(fd, &st)) {
        rd.tape_expected = static_cast<long long>(st.st_size) - at;
        // Read from start to end once: the system may read ahead the farther.
        posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    }
    // A zip archive or a gzip file is told by its first bytes and unpacked from here
    // on; the layout is then chosen on its text. The file's size is still the one the
    // reading is checked against.
    if (rd.tape_len - rd.tape_pos < 4 && !rd.tape_eof)
        fill(4);
    rd.packing = packing_of(tape_buf + rd.tape_pos, rd.tape_len - rd.tape_pos);
    if (rd.packing != tape_packing::none) {
        // A regular file is unpacked ahead by a thread, which asks its own stop flag
        // before each read.
        bool regular = rd.tape_expected >= 0;
        read_ahead(regular);
        unpack_start(rd.packing, tape_buf + rd.tape_pos, rd.tape_len - rd.tape_pos, rd.tape_eof, read_file_bytes);
        if (regular && !unpack_ahead_start())
            read_ahead(false);
        rd.tape_pos = rd.tape_len = tape_headroom;
        rd.tape_eof = false;
    }
    // fill keeps fewer than a line in front of the block: only when that is so.
    if (rd.tape_len - rd.tape_pos < first_bytes && !rd.tape_eof)
        fill(first_bytes);
    bool xml = xml_text(tape_buf + rd.tape_pos, rd.tape_len - rd.tape_pos);
    if (!xml) {
        const char* what = not_week(tape_buf + rd.tape_pos, std::min(rd.tape_len - rd.tape_pos, first_bytes));
        if (what != nullptr) {
            tape_error = std::string("not a weekly file (it is ") + what + ")";
            input_ended();
            return;
        }
    }
    if (request == layout_request::lines) {
        layout = tape_layout::lines;
    } else if (request == layout_request::records) {
        layout = tape_layout::records;
    } else {
        if (xml) {
            layout = tape_layout::xml;
            xml_start(tape_buf + rd.tape_pos, rd.tape_len - rd.tape_pos, rd.tape_eof, read_xml_text);
            rd.tape_pos = rd.tape_len;
            set_plain_end();
            return;
        }
        bool newline =
            std::memchr(tape_buf + rd.tape_pos, '\n', std::min(rd.tape_len - rd.tape_pos, first_bytes)) != nullptr;
        layout = newline ? tape_layout::lines : tape_layout::records;
    }
    set_plain_end();
    if (layout == tape_layout::lines)
        map_lines();
}
