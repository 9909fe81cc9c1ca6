// The run driver: paths, opening, the group dispatch loop, closing, the run report.
#include "driver/driver.h"

#include <cerrno>
#include <cstring>

#include "audit/audit.h"
#include "sections/sections.h"
#include "tape/tape.h"

std::string dat_path;
std::string fms_path;
std::string rpt_path;
int rtncode;

// Output buffers of the FMS and report files: large, so that writing costs one
// system call per many lines.
static constexpr size_t out_block = 64 * 1024;

void start_run()
{
    dat_path.clear();
    fms_path.clear();
    rpt_path.clear();
    rtncode = 0;
    pIn = pFms = out = nullptr;
    tape_start();
    sections_start();
    audit_start();
}

void write_banner()
{
    std::fputs("                    WEEKLY PATENT ISSUES FILE \n", pFms);
}

// Text mode is the same as binary on this system, and appending keeps whatever the
// files already hold.
int openall()
{
    rtncode = 0;
    pIn = std::fopen(dat_path.c_str(), "rb");
    if (pIn == nullptr) {
        std::printf("\nCAN'T OPEN INPUT FILE #######  %s\n", dat_path.c_str());
        ++rtncode;
    }
    pFms = std::fopen(fms_path.c_str(), "a");
    if (pFms == nullptr) {
        std::printf("CAN'T OPEN OUTPUT FILE *******  %s\n", fms_path.c_str());
        ++rtncode;
    } else {
        std::setvbuf(pFms, nullptr, _IOFBF, out_block);
        write_banner();
    }
    out = std::fopen(rpt_path.c_str(), "a");
    if (out == nullptr) {
        std::fprintf(stderr, "CAN'T OPEN REPORT FILE *******  %s\n", rpt_path.c_str());
        ++rtncode;
    } else {
        std::setvbuf(out, nullptr, _IOFBF, out_block);
    }
    return rtncode;
}

// Closes an output stream and says so when any write to it failed: buffered writes
// can succeed and the final flush or the close fail. Returns false on failure.
static bool close_output(FILE*& f, const std::string& path)
{
    if (f == nullptr)
        return true;
    errno = 0;
    bool ok = std::fflush(f) == 0;
    int err = errno;
    ok = !std::ferror(f) && ok;
    if (std::fclose(f) != 0 && ok) {
        ok = false;
        err = errno;
    }
    f = nullptr;
    if (!ok)
        std::fprintf(stderr, "tape2fms: %s: %s\n", path.c_str(), std::strerror(err ? err : EIO));
    return ok;
}

static void close_input()
{
    if (pIn != nullptr)
        std::fclose(pIn);
    pIn = nullptr;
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

// Hands each group with a section writer to that writer; skips every other record up
// to the next record that opens a group. Every branch reads at least one record, so
// the loop always advances. An invalid patent number stops it at once.
static void dispatch_loop()
{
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
            skip_group();
    }
}

int transfer()
{
    std::fputs("\nStarting the DATA transfer NOW *****\n", stderr);
    get_header();
    dispatch_loop();

    int status = close_output(pFms, fms_path) ? 0 : 1;
    close_input();
    if (tape_errno != 0) {
        // A read error is not the end of the input: no run report for a tape
        // that was not read to its end.
        std::fprintf(stderr, "tape2fms: %s: %s\n", dat_path.c_str(), std::strerror(tape_errno));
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

int tape2fms_main(int argc, char** argv)
{
    start_run();
    if (argc == 4) {
        dat_path = argv[1];
        fms_path = argv[2];
        rpt_path = argv[3];
    } else {
        std::fprintf(stderr, "%s input fms rpt\n", argc > 0 && argv[0] ? argv[0] : "tape2fms");
        if (getpath() == 0) {
            std::fputs("\ntape2fms: standard input ended before the three paths were accepted\n",
                       stderr);
            return 1;
        }
    }

    int status;
    if (openall() != 0) {
        std::fprintf(stderr, "\nCould not open %d files as listed above", rtncode);
        close_input();
        close_output(pFms, fms_path);
        close_output(out, rpt_path);
        status = 1;
    } else {
        status = transfer();
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "tape2fms: standard output: %s\n", std::strerror(errno ? errno : EIO));
        status = 1;
    }
    return status;
}
