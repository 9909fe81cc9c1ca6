// End-to-end harness: builds tapes from short record lists and runs the real binary
// in a fresh folder, capturing the FMS file, the report file, stdout, stderr and the
// exit status.
#pragma once

#include <gtest/gtest.h>

#include <concepts>
#include <ostream>
#include <string>
#include <vector>

#include "support/records.h"

namespace harness {

// The sanitized builds. AddressSanitizer and ThreadSanitizer reserve memory of their
// own: a limit on the program's memory (invocation::data_limit, address_limit) does
// not hold for a build with either. ThreadSanitizer also answers some calls itself,
// which the fault shim then cannot inject faults into.
#if defined(__has_feature)
#define TAPE2FMS_HAS_FEATURE(x) __has_feature(x)
#else
#define TAPE2FMS_HAS_FEATURE(x) 0
#endif
#if defined(__SANITIZE_ADDRESS__) || TAPE2FMS_HAS_FEATURE(address_sanitizer)
inline constexpr bool address_sanitized = true;
#else
inline constexpr bool address_sanitized = false;
#endif
#if defined(__SANITIZE_THREAD__) || TAPE2FMS_HAS_FEATURE(thread_sanitizer)
inline constexpr bool thread_sanitized = true;
#else
inline constexpr bool thread_sanitized = false;
#endif
#undef TAPE2FMS_HAS_FEATURE

// A case of a parameterised table: a struct whose member `name` is the case's part
// of the test name, e.g. struct date_case { const char* name; ... }.
template <class Case>
concept named_case = requires(const Case& c) {
    { c.name } -> std::convertible_to<const char*>;
};

// The test name of a table case, for INSTANTIATE_TEST_SUITE_P(..., harness::case_name{}).
struct case_name {
    template <named_case Case>
    std::string operator()(const testing::TestParamInfo<Case>& info) const
    {
        return info.param.name;
    }
};

// Shows a table case by its name where a failing test names its parameter, instead
// of a dump of the case's bytes. A test file brings it beside its case structs with
// `using harness::PrintTo;` in its own namespace, where the printer looks for it;
// it is preferred to the printer's byte dump, which takes any type.
template <named_case Case>
void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

// What the runs show and leave, as the tests compare them.
// The screen's line as a run starts to convert.
inline const std::string starting = "\nStarting the DATA transfer NOW *****\n";
// The first line of each run's part of the FMS file.
inline const std::string banner = "                    WEEKLY PATENT ISSUES FILE \n";
// An FMS file and a report file as an earlier week left them.
inline const std::string fms_before = "EARLIER LISTING\nPATENT NUMBER = 5000000\n";
inline const std::string rpt_before = "EARLIER REPORT\nTOTAL 1 patents in file old.tape.\n";
// The last line of a failed run of t.tape on t.fms and t.rpt that took its lines back.
inline const std::string nothing_appended = "tape2fms: nothing appended to t.fms and t.rpt\n";
// The same, behind a line that does not name the tape.
inline const std::string week_nothing_appended = "tape2fms: t.tape: nothing appended to t.fms and t.rpt\n";

// The records of `count` "PATN" groups that hold nothing but their numbers: group i
// the "WKU " field of the number first + step * i (seven digits) and the check digit
// `check`, then the records `more`.
std::vector<std::string> numbered_patents(int count, int first, int step = 1, char check = '5',
                                          const std::vector<std::string>& more = {});
// The "WKU " record of a seven-digit number and its check digit.
std::string wku(int number, char check = '5');

// A line file: each record's text with its trailing blanks cut, ended by line_end.
std::string lines(const std::vector<std::string>& records, const std::string& line_end = "\n");
// A line file with the header record first.
std::string weekly_lines(const std::vector<std::string>& records,
                         const std::string& line_end = "\n");

// One 80-byte record: the text padded with blanks (a longer text is kept as it is,
// for tests that build odd byte streams).
using tape_records::rec;
// A tape: the records in order, each padded to 80 bytes.
std::string tape(const std::vector<std::string>& records);
// A tape with the header record first.
std::string weekly(const std::vector<std::string>& records);

// A week of `count` patents with every section, whose FMS text takes many of the
// program's output blocks; patent i has the number 4100000 + i.
std::string many_patents(int count);
// A week of `count` patents as a line file.
std::string many_patent_lines(int count);

// Long texts compared, told by the first byte where they differ rather than in full.
testing::AssertionResult same_text(const std::string& got, const std::string& want);

// What a run that ends normally leaves on the screen and in the report file.
struct audit_output {
    std::string screen;
    std::string report;
};

// The screen and the report of a run of the tape tape_path whose audit wrote the
// lines `run`, as the screen shows them, up to and with the closing Last line; that
// audited `patents` numbers in `groups` "PATN" groups; and whose summary has the
// rows `rows`, its TOTAL row included. The report holds the same lines but for the
// progress lines (" 2 patent is 4929998\r"), which are the screen's alone, and
// leaves out the count of groups; its TOTAL line and its SUMMARY title each end in
// one empty line more than the screen's.
audit_output audit_output_of(const std::string& run, int patents, int groups,
                             const std::string& rows, const std::string& tape_path = "t.tape");

struct result {
    int status = -1;
    std::string out; // standard output
    std::string err; // standard error
    std::string fms;  // FMS file after the run
    std::string rpt;  // report file after the run
    std::string tape; // tape file after the run: it must never change
};

// A run that left the FMS file, the report file and the screen of `want`, byte for
// byte.
void expect_same_output(const result& got, const result& want);

// Waits until the file has grown beyond `size` bytes; false after ten seconds.
bool grows_beyond(const std::string& path, size_t size);

// A run that ended with status 1, nothing on standard output and err on standard
// error, and left the FMS file and the report file holding fms and rpt as before.
void expect_refused(const result& r, const std::string& err, const std::string& fms, const std::string& rpt);

// The run of tape2fms on a tape, "t.tape", with FMS and report files that already
// hold fms_text and rpt_text (none when empty), as run_tape starts it.
struct invocation;
invocation on_files(const std::string& tape_bytes, const std::string& fms_text = "",
                    const std::string& rpt_text = "");

// Runs tape2fms on a tape held in memory, with FMS and report files that already
// hold fms_text and rpt_text; the tape path given to the program is "t.tape".
result run_tape(const std::string& tape_bytes, const std::string& fms_text = "",
                const std::string& rpt_text = "");

// Where the program's standard output goes: a file read back into result::out, a
// full device, a pipe whose reading end is already closed, nowhere (closed), or a
// pipe that does not block (as a program that shares the screen may leave it) and
// that the test reads only after the program has had time to fill it, or a pipe
// that the test reads only once the program has ended (a reader that reads no more).
enum class screen_to { file, device_full, broken_pipe, closed, slow_pipe, unread_pipe };

// Runs tape2fms with these arguments and this standard input in a fresh folder
// (the working directory of the run); files named in `files` are created first with
// the given contents, and the FMS, report and tape files are read back from
// fms_name, rpt_name and tape_name after the run.
struct invocation {
    std::vector<std::string> args;
    std::string stdin_text;
    std::vector<std::pair<std::string, std::string>> files;
    std::string fms_name = "t.fms";
    std::string rpt_name = "t.rpt";
    std::string tape_name = "t.tape";
    screen_to screen = screen_to::file;
    bool close_stdin = false;  // start the program with descriptor 0 closed
    bool close_stderr = false; // start the program with descriptor 2 closed
    long data_limit = 0;       // bytes of data memory the program may take; 0: no limit
    long file_limit = 0;       // bytes a file may grow to (writes beyond fail); 0: no limit
    // Standard input: stdin_text in a file, or one of the run's files by name, or
    // stdin_text through a pipe, written a few bytes at a time at first, so that
    // the program meets it in pieces.
    std::string stdin_file;
    bool stdin_pipe = false;
    // With stdin_pipe: the program's end of the pipe does not block (as a program
    // that shares it may leave it), so that a read finds it empty at times.
    bool stdin_nonblocking = false;
    // Standard input a pipe that the test writes itself, through started::feed.
    bool stdin_feed = false;
    // Files of the folder (created first when missing) that the test holds locked,
    // as another run would, while the program runs.
    std::vector<std::string> locked;
    long address_limit = 0; // bytes of address space the program may take; 0: no limit
    // Further environment of the program, NAME=value; with fault_shim the program
    // runs with the library that injects the faults these name.
    std::vector<std::string> env;
    bool fault_shim = false;
    // With stdin_pipe: the pipe is not closed behind stdin_text while the program
    // runs, so that a program that reads on waits for bytes that never come (and is
    // ended after a minute, which fails the test by its status).
    bool stdin_open = false;
    // Files of the folder made FIFOs (in place of any file of that name) whose
    // reading ends the test holds open, reading nothing until the program has ended;
    // what they then hold is read back in place of the file ("stdout" and "stderr"
    // too: that stream then goes into the FIFO).
    std::vector<std::string> fifos;
    // Files of the folder made links to a terminal (a pseudo-terminal) whose
    // other side the test holds, reading nothing until the program has ended; what
    // it then holds is read back in place of the file.
    std::vector<std::string> terminals;
    // Signals the program is started with ignored, as nohup or a shell's background
    // job starts it.
    std::vector<int> ignored_signals;
    // Standard output and standard error opened on the files "stdout" and "stderr"
    // as they stand (`files` may fill them), at their first byte, as 1<> and 2<> open
    // them: not emptied first.
    bool streams_kept = false;
    // Standard error the same open file as standard output (2>&1): what the program
    // writes to either is read back in result::out, in the order it was written.
    bool errors_on_screen = false;
};
result run(const invocation& inv);

// A run under way, between start and finish.
struct started {
    invocation inv;
    std::string dir;
    int pid = -1;
    int feed = -1;               // writing end of standard input, with stdin_feed
    int open_feed = -1;          // the pipe kept open behind stdin_text, with stdin_open
    int screen = -1;             // reading end of the slow or the unread screen pipe
    std::vector<int> lock_fds;   // the locks the test holds
    std::vector<int> fifo_fds;   // reading ends of the FIFOs, in the order of inv.fifos
    std::vector<int> terminal_fds; // the test's sides of the terminals, in the order of inv.terminals
};
// Waits until the pipe or FIFO whose reading end is fd holds all it can, so that a
// program writing it waits for its reader; false after ten seconds.
bool fills(int fd);
// Starts the program as run does, and returns at once.
started start(const invocation& inv);
// Ends the feed, waits for the program and reads back what run reads back.
result finish(started& s);

// A fresh, empty folder for one run.
std::string fresh_dir();
std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);

} // namespace harness
