// Tape input: the record reader and the tag tables.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>

// One tape record as four views of the same 81 bytes. Columns 1 to 80 stand at
// positions 0 to 79; position 80 is always NUL, so every view ends in a NUL.
struct main_tag_rec {
    char tag[5];     // the four tag characters and column 5 (not NUL-terminated)
    char filler[76]; // columns 6 to 80 and the closing NUL
};
struct sub_tag_rec {
    char tag[5];   // the subtag ("WKU ") and column 5
    char info[76]; // field data from column 6: a text of at most 75 characters
};
struct header_rec {
    char headertag[6]; // columns 1 to 6 of a tape header record
    char info[75];     // columns 7 to 80
};
union tape_data {
    char fullrec[81]; // the record text without its trailing blanks
    main_tag_rec tagrec;
    sub_tag_rec subrec;
    header_rec header;
};
static_assert(sizeof(tape_data) == 81);

// The current record; written by read_rec, read by every section writer.
extern tape_data tape_rec;
// The length of the current record's text, as read_rec returned it; -1 at the end of
// the input. Set by read_rec.
extern int rec_length;
// -1 once the tape file is exhausted (or could not be read), else 0; set by read_rec.
extern int finish;
// The last result of read_rec in the header search; set by get_header.
extern int sucess;
// Why the tape file could not be read to its end (the reason of a failed read), or
// what it is when its first bytes show a file that is no week ("not a weekly file (it
// is an HTML page)"); empty while every read succeeded. Set by read_rec and
// choose_layout.
extern std::string tape_error;
// The tape file's path as given: held whole, set from the command line or by
// getpath, named in messages and in the report's lines.
extern std::string dat_path;
// The tape file, opened for binary reading by openall (standard input for "-").
extern FILE* pIn;
// Asked before each read of the tape file, and when a read is interrupted: when
// it gives false the run is to stop (an interrupt, a failed write), and the reader
// reads nothing more and ends the input as at a failed read, with tape_error
// tape_stopped. nullptr, as the run driver leaves it: always go on.
extern bool (*tape_may_go_on)();
extern const char* const tape_stopped;
// Whether a short last record is told on standard error ("%d bytes\r"); off in a
// quiet run. Set by the run driver.
extern bool tell_short_record;
// Called before the reader tells something on standard error, so that the screen's
// text written before it comes first where both streams go to one file (>log 2>&1).
// nullptr, as tape_start leaves it: nothing to do first.
extern void (*tape_before_message)();

// How the tape file holds its records: 80 bytes each without separators (a record
// tape), one record a line with its trailing blanks cut (a line file), or as XML grant
// documents, each of which the reader turns into the records of its patent (an XML
// weekly file, 2002 on).
enum class tape_layout { records, lines, xml };
// The layout of the tape being read; set by choose_layout.
extern tape_layout layout;
// The layout the user asked for: decided by the first bytes, or forced.
enum class layout_request { automatic, records, lines };
// Decides the layout before the first read: a text that begins with "<?xml" (behind
// a byte-order mark and blanks) makes an XML weekly file, else a newline in the first
// 82 bytes a line file, unless the request forces records or lines. In every layout, a
// text whose first bytes show a file that is no week (an HTML page, a PDF document,
// bzip2, xz, zstd or 7z data, a listing or a report of this program) ends the input
// at once, with tape_error saying what it is.
void choose_layout(layout_request request);

// Sets the reader's state afresh for a new run (empty record, not finished).
void tape_start();
// Stops whatever reads the tape file behind the reader (the thread that unpacks a
// zip or gzip tape ahead) and waits for it; called before the tape file is closed.
void tape_stop_reading();
// Reads the next non-empty record into tape_rec; returns its text length (1..80) or -1.
// A pointer to the version for the processor's vector instructions, set once by
// set_reader_vectors (vectors.h); called as a function.
extern int (*read_rec)();
// A set of main tags by their numbers, as check_main_tags gives them: bit i stands
// for main tag i (1..20).
using group_set = uint32_t;
inline constexpr group_set all_groups = 0x1FFFFE;
// The set of the main tags named (four characters each).
group_set group_set_of(std::initializer_list<const char*> names);
// The header search: skips up to and including the tape header record, the first
// record beginning "HHHHH", then reads the record behind it into tape_rec. Returns
// 0 when the input ended or failed before a header record, else what read_rec gave
// for the record behind it (-1 when there is none).
int get_header();
// The number (1..20) of the main tag that the four bytes at text make, 0 for none.
int group_tag(const char* text);

// Every main tag has a capital letter in column 4 (tags.cpp checks this when it is
// compiled), so a record without one there opens no group. The one test of it for a
// byte; capitals.h has it for the vectors of each width.
inline bool may_open_group(char col4)
{
    return static_cast<unsigned char>(col4 - 'A') < 26;
}
// True when the record text begins with the four characters of tag. The four are
// compared as one word: no tag holds a NUL, so a text shorter than four characters
// (its NUL among them) matches nothing. text is a record (81 bytes) or as long.
inline bool tag_matches(const char* text, const char* tag)
{
    uint32_t a, b;
    std::memcpy(&a, text, 4);
    std::memcpy(&b, tag, 4);
    return a == b;
}
// The length of info, the field data of the current record: the text from column 6
// on, known from the record's length when the text reaches that far; otherwise info
// holds what the reader left behind the text, up to its first NUL.
inline size_t info_length()
{
    return rec_length > 5 ? static_cast<size_t>(rec_length - 5) : strnlen(tape_rec.subrec.info, 75);
}
// Reads the next record; -1 at the end of input, 1..20 for a main tag, 0 otherwise.
int check_main_tags();
// Reads records until one opens a group of `reads` or the input ends, as calling
// check_main_tags until it gives -1 or a number in `reads` does, and returns that
// result; the groups in between, and their records, are passed over (skip.cpp).
int skip_group(group_set reads = all_groups);
// Index 0..17 of the PATN subtag the current record begins with, 0 when none.
int subtag();
