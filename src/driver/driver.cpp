// The run driver: paths, opening, the group dispatch loop, closing, the run report.
#include "driver/driver.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <new>
#include <string_view>
#include <vector>

#include "audit/audit.h"
#include "driver/output.h"
#include "sections/sections.h"
#include "tape/tape.h"

std::string dat_path;
std::string fms_path;
std::string rpt_path;
int rtncode;
layout_request layout_option;

void start_run()
{
    dat_path.clear();
    fms_path.clear();
    rpt_path.clear();
    rtncode = 0;
    layout_option = layout_request::automatic;
    pIn = nullptr;
    out_reset(pFms);
    out_reset(out);
    out_attach(screen, STDOUT_FILENO);
    tape_start();
    sections_start();
    audit_start();
}

void warn(const std::string& what, const char* reason)
{
    out_flush(screen);
    std::fprintf(stderr, "tape2fms: %s: %s\n", what.c_str(), reason);
}

void write_banner()
{
    out_puts(pFms, "                    WEEKLY PATENT ISSUES FILE \n");
}

// Every open is tried, whatever the earlier ones gave, so that each file that cannot
// be opened is named. Nothing is written to the files here: a run that stops before
// its tape header record has been found leaves them as they were.
int openall()
{
    rtncode = 0;
    pIn = dat_path == "-" ? stdin : std::fopen(dat_path.c_str(), "rb");
    if (pIn == nullptr) {
        int err = errno;
        out_printf(screen, "\nCAN'T OPEN INPUT FILE #######  %s\n", dat_path.c_str());
        warn(dat_path, std::strerror(err));
        ++rtncode;
    }
    if (!out_open(pFms, fms_path.c_str())) {
        int err = errno;
        out_printf(screen, "CAN'T OPEN OUTPUT FILE *******  %s\n", fms_path.c_str());
        warn(fms_path, std::strerror(err));
        ++rtncode;
    }
    if (!out_open(out, rpt_path.c_str())) {
        int err = errno;
        out_flush(screen);
        std::fprintf(stderr, "CAN'T OPEN REPORT FILE *******  %s\n", rpt_path.c_str());
        warn(rpt_path, std::strerror(err));
        ++rtncode;
    }
    return rtncode;
}

// Closes an output file and says so when any write to it failed, with the reason of
// the first write that failed. Returns false on failure.
static bool close_output(out_file& f, const std::string& path)
{
    if (out_close(f))
        return true;
    warn(path, std::strerror(f.err));
    return false;
}

static void close_input()
{
    if (pIn != nullptr)
        std::fclose(pIn);
    pIn = nullptr;
}

// Closes the tape and both output files of a run that stops before its end; the
// stop has been told already, so nothing more is said.
static void close_files()
{
    close_input();
    out_close(pFms);
    out_close(out);
}

// True when both descriptors stand for the same regular file. Devices such as
// /dev/null may well be given twice.
static bool same_regular_file(int a, int b)
{
    struct stat sa, sb;
    return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && S_ISREG(sa.st_mode) &&
           S_ISREG(sb.st_mode) && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// A tape that is also an output would read back what the run appends, and two
// outputs in one file would interleave block by block. Returns the message for the
// first such clash, or nullptr.
static const char* files_clash(std::string& who)
{
    int tape = fileno(pIn);
    if (same_regular_file(tape, pFms.fd) || same_regular_file(tape, out.fd)) {
        who = dat_path;
        return "input file is output file";
    }
    if (same_regular_file(pFms.fd, out.fd)) {
        who = rpt_path;
        return "FMS file and report file are the same file";
    }
    return nullptr;
}

// The main tags that have a section writer, in the order they are tried.
struct dispatch_entry {
    const char* tag;
    int (*writer)();
};
static constexpr dispatch_entry dispatch_table[] = {
    {"PATN", process_patn}, {"INVT", process_invt}, {"ASSG", process_assg},
    {"CLAS", process_clas}, {"ABST", process_abst},
};

// The main tags of the groups that have a section writer, as a set.
static group_set groups_written()
{
    group_set set = 0;
    for (const auto& entry : dispatch_table)
        set |= group_set_of({entry.tag});
    return set;
}

// Hands each group with a section writer to that writer; skips every other record up
// to the next record that opens a group with a writer, passing over the groups
// without one in between. Every branch reads at least one record, so the loop always
// advances. An invalid patent number stops it at once.
static void dispatch_loop()
{
    static const group_set written = groups_written();
    while (finish != -1 && !invalid_patent) {
        const dispatch_entry* hit = nullptr;
        for (const auto& entry : dispatch_table)
            if (tag_matches(tape_rec.fullrec, entry.tag)) {
                hit = &entry;
                break;
            }
        if (hit != nullptr)
            hit->writer();
        else
            skip_group(written);
    }
}

// The header search decides whether the run goes on: a tape without a tape header
// record (an empty file, a text or compressed file, an FMS file given as the tape)
// is no week of patents, and a tape that cannot be read is no tape; neither appends
// anything. Once the header is met, the banner opens this run's part of the FMS file.
int transfer()
{
    std::fputs("\nStarting the DATA transfer NOW *****\n", stderr);
    int status = 0;
    choose_layout(layout_option);
    if (!skip_header()) {
        if (!tape_error.empty()) {
            warn(dat_path, tape_error.c_str());
        } else {
            out_puts(screen, "\n\n BAD REPORT FROM GET HEADER REC ******$$$$$ ");
            warn(dat_path, "no tape header record");
        }
        close_files();
        return 1;
    }
    // The FMS file is written by a thread of its own from here on, so that its
    // writing does not wait for the reading or the reading for it.
    out_write_behind(pFms);
    write_banner();
    sucess = read_rec();
    dispatch_loop();

    if (!close_output(pFms, fms_path))
        status = 1;
    close_input();
    if (!tape_error.empty()) {
        // A read error is not the end of the input: no run report for a tape
        // that was not read to its end.
        warn(dat_path, tape_error.c_str());
        status = 1;
    } else if (invalid_patent) {
        status = 1;
    } else {
        audit_report();
    }
    if (!close_output(out, rpt_path))
        status = 1;
    return status;
}

// A descriptor 0, 1 or 2 that is closed would be taken by the next file opened: the
// FMS file could become standard error. Each is opened on /dev/null instead.
static void open_standard_descriptors()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        int null_fd = open("/dev/null", O_RDWR);
        if (null_fd >= 0 && null_fd != fd) {
            dup2(null_fd, fd);
            close(null_fd);
        }
    }
}

// Paths, opening, the check that no file is used twice, the transfer.
static int run_files()
{
    if (openall() != 0) {
        out_flush(screen);
        std::fprintf(stderr, "\nCould not open %d files as listed above", rtncode);
        close_files();
        return 1;
    }
    std::string who;
    if (const char* clash = files_clash(who)) {
        warn(who, clash);
        close_files();
        return 1;
    }
    return transfer();
}

static const char help_text[] =
    "Usage: tape2fms [--lines | --records] TAPE FMS RPT\n"
    "Converts a weekly patent full-text tape file into a labelled listing (the FMS file)\n"
    "and an audit of its patent numbers (the report file), both appended to, and shows\n"
    "the audit on the screen. Without the three paths they are asked for.\n"
    "\n"
    "  TAPE        the weekly tape file: 80-byte records, or one record a line;\n"
    "              - reads standard input\n"
    "  FMS         the listing file, created when missing, appended to\n"
    "  RPT         the report file, created when missing, appended to\n"
    "\n"
    "  --lines     read TAPE as one record a line, whatever its first bytes\n"
    "  --records   read TAPE as 80-byte records, whatever its first bytes\n"
    "  -h, --help  show this help and exit\n"
    "  --version   show the version and exit\n"
    "  --          every argument behind it is a path\n"
    "\n"
    "Exit status: 0 when the whole tape was converted and every file written; 1 when\n"
    "a file could not be opened, read or written, the tape holds no tape header record,\n"
    "or a patent number is invalid; 2 for an unknown option.\n"
    "\n"
    "Full documentation: man tape2fms\n";

// Takes the options from the command line, left to right, and gathers the paths.
// An argument that begins with "-" and is not "-" itself is an option, up to "--".
// Returns -1 to go on, or the exit status of an option that ends the program at once.
static int take_options(int argc, char** argv, std::vector<std::string>& paths)
{
    bool options_end = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (options_end || arg.size() < 2 || arg[0] != '-') {
            paths.emplace_back(arg);
        } else if (arg == "--") {
            options_end = true;
        } else if (arg == "--help" || arg == "-h") {
            out_puts(screen, help_text);
            return 0;
        } else if (arg == "--version") {
            out_puts(screen, "tape2fms " TAPE2FMS_VERSION "\n");
            return 0;
        } else if (arg == "--lines") {
            layout_option = layout_request::lines;
        } else if (arg == "--records") {
            layout_option = layout_request::records;
        } else {
            std::fprintf(stderr,
                         "tape2fms: unknown option '%s'\n"
                         "Try 'tape2fms --help' for more information.\n",
                         argv[i]);
            return 2;
        }
    }
    return -1;
}

int tape2fms_main(int argc, char** argv)
{
    open_standard_descriptors();
    // A screen pipe that closes early must not end the run: the write fails with
    // EPIPE instead, and the files are still completed.
    std::signal(SIGPIPE, SIG_IGN);
    start_run();
    int status;
    try {
        std::vector<std::string> paths;
        status = take_options(argc, argv, paths);
        if (status >= 0) {
            // --help or --version, or an unknown option.
        } else if (paths.size() == 3) {
            dat_path = paths[0];
            fms_path = paths[1];
            rpt_path = paths[2];
            status = run_files();
        } else {
            out_flush(screen);
            std::fprintf(stderr, "%s input fms rpt\n", argc > 0 && argv[0] ? argv[0] : "tape2fms");
            if (getpath() == 0) {
                out_flush(screen);
                std::fputs("\ntape2fms: standard input ended before the three paths were accepted\n",
                           stderr);
                status = 1;
            } else {
                status = run_files();
            }
        }
    } catch (const std::bad_alloc&) {
        // What was written so far stays: the files are closed with their blocks.
        out_flush(screen);
        std::fputs("tape2fms: out of memory\n", stderr);
        close_files();
        status = 1;
    }
    if (!out_flush(screen)) {
        std::fprintf(stderr, "tape2fms: standard output: %s\n", std::strerror(screen.err));
        status = 1;
    }
    return status;
}
