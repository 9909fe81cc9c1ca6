// The command line: options in the usual form, taken left to right.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.h"

namespace {

using harness::PrintTo;

using harness::starting;

// Ends up compared with the whole of standard error, so a refused option must print these two
// lines and nothing else, not even the start line of a run.
std::string unknown(const std::string& arg)
{
    return "tape2fms: unknown option '" + arg + "'\nTry 'tape2fms --help' for more information.\n";
}

// One command line and what it must give; the arguments are passed in the order they stand, since
// that order decides several cases.
struct option_case {
    const char* name;
    std::vector<std::string> args;
    int status;
    // Only a prefix is compared: an empty string matches whatever was printed, so the refused
    // cases check nothing of standard output.
    std::string out_begins; // the first bytes of standard output
    std::string err;
    bool converts = false;  // a tape converted into t.fms
};

class Options : public testing::TestWithParam<option_case> {};

// Each case runs with the same two tapes at hand, whether or not its arguments name them. The
// tape's number 049299975 is listed as 4929997, without the leading 0 and the last digit, and that
// line in t.fms is the sign of a conversion.
TEST_P(Options, ActAsTheyStand)
{
    const option_case& c = GetParam();
    harness::invocation inv;
    inv.args = c.args;
    inv.files = {{"t.tape", harness::weekly({"PATN", "WKU  049299975"})},
                 {"-x.tape", harness::weekly({"PATN", "WKU  049299975"})}};
    auto r = harness::run(inv);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out.substr(0, c.out_begins.size()), c.out_begins);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.fms.find("PATENT NUMBER = 4929997") != std::string::npos, c.converts);
    if (!c.converts) {
        EXPECT_EQ(r.fms, "");
    }
}

const std::string help = "Usage: tape2fms ";

INSTANTIATE_TEST_SUITE_P(
    CommandLines, Options,
    testing::Values(
        option_case{"help", {"--help"}, 0, help, ""},
        option_case{"h", {"-h"}, 0, help, ""},
        option_case{"help_beside_paths", {"t.tape", "t.fms", "--help", "t.rpt"}, 0, help, ""},
        option_case{"help_before_unknown", {"--help", "--bogus"}, 0, help, ""},
        option_case{"unknown_before_help", {"--bogus", "--help"}, 2, "", unknown("--bogus")},
        option_case{"version", {"--version"}, 0, "tape2fms " TAPE2FMS_VERSION "\n", ""},
        option_case{"prefix_of_an_option", {"--line", "t.tape", "t.fms", "t.rpt"}, 2, "",
                    unknown("--line")},
        option_case{"joined_short_options", {"-hv"}, 2, "", unknown("-hv")},
        option_case{"option_with_a_value", {"--help=x"}, 2, "", unknown("--help=x")},
        option_case{"options_between_paths", {"--lines", "t.tape", "--records", "t.fms", "t.rpt"},
                    0, "First", starting, true},
        option_case{"double_dash_ends_options", {"t.tape", "--", "--help", "t.rpt"}, 0, "First",
                    starting},
        option_case{"paths_behind_double_dash", {"--", "-x.tape", "t.fms", "t.rpt"}, 0, "First",
                    starting, true}),
    harness::case_name{});

// The help names the options, the three files, the exit statuses and the manual.
TEST(Options, HelpTellsWhatAUserNeeds)
{
    harness::invocation inv;
    inv.args = {"--help"};
    auto r = harness::run(inv);
    for (const char* word : {"--lines", "--records", "--version", "TAPE", "FMS", "RPT",
                             "Exit status", "man tape2fms"})
        EXPECT_NE(r.out.find(word), std::string::npos) << word;
}

// With options but not three paths the usage line comes and the paths are asked
// for; the options still apply.
TEST(Options, StillApplyWhenThePathsAreAskedFor)
{
    harness::invocation inv;
    inv.args = {"--records", "t.tape"};
    inv.files = {{"t.tape", "HHHHH x\nPATN\nWKU  049299975\n"}};
    // A path and a "y" for each of the three files, the tape included although the command line
    // names it.
    inv.stdin_text = "t.tape\ny\nt.fms\ny\nt.rpt\ny\n";
    auto r = harness::run(inv);
    EXPECT_EQ(r.status, 0);
    // The 28 bytes are the whole tape, line ends counted: 8 + 5 + 15.
    EXPECT_EQ(r.err, std::string(TAPE2FMS_EXE) + " input fms rpt\n" + starting + "28 bytes\r");
}

} // namespace
