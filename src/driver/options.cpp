// The command line: the options, the paths, the help text.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "driver/run.h"
#include "output/output.h"

// Turns the command line into a command_line and a few globals, and decides whether the run goes
// on. take_options walks the arguments once from left to right; take_value and take_jobs move its
// index past the value they consume. A result of -1 means carry on, while 0 or more is an exit
// status to end with, which the callers tell apart by "status >= 0". Rules that tie options to one
// another are checked only after the walk, so that options and paths may come in any order.
static const char help_text[] =
    "Usage: tape2fms [-q] [--lines | --records] TAPE FMS RPT\n"
    "       tape2fms [-q] [-j N] [--temp-dir DIR] [--lines | --records] --fms FMS --rpt RPT TAPE...\n"
    "Converts a weekly patent full-text file into a labelled listing (the FMS file)\n"
    "and an audit of its patent numbers (the report file), both appended to, and shows\n"
    "the audit on the screen. Without the three paths they are asked for.\n"
    "\n"
    "  TAPE        the weekly file: 80-byte records or one record a line (1976 to\n"
    "              2001), or XML grant documents (2002 on), each also as a zip\n"
    "              archive or a gzip file, as the weekly files are published;\n"
    "              - reads standard input\n"
    "  FMS         the listing file, created when missing, appended to\n"
    "  RPT         the report file, created when missing, appended to\n"
    "\n"
    "  --fms FMS --rpt RPT  every TAPE in turn, into these two files, as one run\n"
    "              for each would; a week that fails stops the run, the weeks\n"
    "              before it appended\n"
    "  -j N, --jobs N  weeks converted at once (default: every processor)\n"
    "  --temp-dir DIR  where the weeks wait to be appended (default: FMS's folder)\n"
    "  --lines     read TAPE as one record a line, whatever its first bytes\n"
    "  --records   read TAPE as 80-byte records, whatever its first bytes\n"
    "  -q, --quiet nothing on the screen, and on standard error only the messages\n"
    "              that begin with \"tape2fms: \"; needs the paths\n"
    "  -h, --help  show this help and exit\n"
    "  --version   show the version and exit\n"
    "  --          every argument behind it is a path\n"
    "\n"
    "Exit status: 0 every week appended and on the disk; 1 nothing appended of the\n"
    "week that stopped the run (nor of those behind it); 2 a wrong command line;\n"
    "3 the weeks appended, standard output failed. An interrupted run (SIGINT,\n"
    "SIGTERM, SIGHUP) keeps only whole weeks and ends by its signal.\n"
    "Full documentation, each exit status in full: man tape2fms\n";

// Tells a wrong command line; returns its exit status.
static int usage_error(const char* what)
{
    std::fprintf(stderr,
                 "tape2fms: %s\n"
                 "Try 'tape2fms --help' for more information.\n",
                 what);
    return 2;
}

// An option that takes the next argument as its value.
static int take_value(int argc, char** argv, int& i, std::string& value)
{
    // The option is the last argument: with argc 2 and i 1 nothing follows it. Whatever does
    // follow is taken as it stands, even when it begins with "-".
    if (i + 1 >= argc)
        return usage_error((std::string("option '") + argv[i] + "' needs a value").c_str());
    // i is the caller's loop index, so moving it here keeps the value from being read again as a
    // path or an option.
    value = argv[++i];
    return -1;
}

// -j N: the number of weeks converted at once, from 1 to 4096.
static int take_jobs(int argc, char** argv, int& i, size_t& jobs)
{
    std::string value;
    if (int status = take_value(argc, argv, i, value); status >= 0)
        return status;
    char* end = nullptr;
    // strtoul sets errno on overflow but never clears it; an error left from an earlier call would
    // refuse a good number.
    errno = 0;
    unsigned long n = std::strtoul(value.c_str(), &end, 10);
    // *end refuses trailing characters, as in "4x". strtoul accepts a minus sign and wraps the
    // result round: with a 64-bit unsigned long, "-18446744073709551615" would give 1, hence the
    // look at the first character.
    if (value.empty() || *end != '\0' || errno != 0 || n == 0 || n > 4096 || value[0] == '-')
        return usage_error(("-j takes a number of weeks from 1 to 4096, not '" + value + "'").c_str());
    jobs = n;
    return -1;
}

// An argument that begins with "-" and is not "-" itself is an option, up to "--".
int take_options(int argc, char** argv, command_line& line)
{
    bool options_end = false, jobs_given = false, temp_dir_given = false;
    // Only the command_line starts afresh; quiet and layout_option are globals that keep their
    // values until an option sets them.
    line = command_line{};
    std::vector<std::string>& paths = line.paths;
    weeks_request& many_weeks = line.weeks;
    bool& many = line.many;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        // The size test comes before arg[0], so an empty argument is never indexed; it counts as a
        // path, as "-" does.
        if (options_end || arg.size() < 2 || arg[0] != '-') {
            paths.emplace_back(arg);
        } else if (arg == "--fms" || arg == "--rpt") {
            if (int status = take_value(argc, argv, i, arg == "--fms" ? many_weeks.fms : many_weeks.rpt); status >= 0)
                return status;
            // Either option alone selects the run of many weeks; that both are there is checked
            // after the loop.
            many = true;
        } else if (arg == "-j" || arg == "--jobs") {
            if (int status = take_jobs(argc, argv, i, many_weeks.jobs); status >= 0)
                return status;
            jobs_given = true;
        } else if (arg == "--temp-dir") {
            if (int status = take_value(argc, argv, i, many_weeks.temp_dir); status >= 0)
                return status;
            temp_dir_given = true;
        } else if (arg == "--") {
            options_end = true;
        } else if (arg == "--help" || arg == "-h") {
            // Takes effect at once: arguments behind it are not looked at, but a mistake in front
            // of it has already returned 2.
            out_puts(screen, help_text);
            return 0;
        } else if (arg == "--version") {
            out_puts(screen, "tape2fms " TAPE2FMS_VERSION "\n");
            return 0;
        } else if (arg == "--lines") {
            // Given together with --records, the later one wins, as each overwrites the same
            // global.
            layout_option = layout_request::lines;
        } else if (arg == "--records") {
            layout_option = layout_request::records;
        } else if (arg == "--quiet" || arg == "-q") {
            quiet = true;
        } else {
            // Options are compared whole, so "-j4" and "--jobs=4" end here; a value has to be an
            // argument of its own.
            return usage_error((std::string("unknown option '") + argv[i] + "'").c_str());
        }
    }
    // Catches a missing option as well as one given with an empty value, since both leave the
    // string empty.
    if (many && (many_weeks.fms.empty() || many_weeks.rpt.empty()))
        return usage_error("--fms and --rpt go together, each with its path");
    if (many && paths.empty())
        return usage_error("--fms and --rpt need at least one TAPE");
    if (!many && (jobs_given || temp_dir_given))
        return usage_error("-j and --temp-dir go with --fms and --rpt");
    // Done without --fms and --rpt too. The number of paths of a single run is not checked here:
    // two paths also return -1.
    many_weeks.tapes = paths;
    return -1;
}
