// Interactive path entry, driven through the real binary's standard input.
#include <gtest/gtest.h>

#include <string>

#include "harness.h"

namespace {

using harness::fms_before;
using harness::PrintTo;

const std::string usage = std::string(TAPE2FMS_EXE) + " input fms rpt\n";
using harness::starting;
const std::string ended = "\ntape2fms: standard input ended before the three paths were accepted\n";

const std::string ask_tape = "\n\n Enter a path for the input file eg c:\\prep\\dat\\filename \nPath =";
const std::string ask_fms = "\n\n Enter a path for the output file eg c:\\prep\\filename\nPath =";
const std::string ask_rpt = "\n\n Enter a path for the report file eg c:\\prep\\filename\nPath =";

// The echo and the question that follow every path line.
std::string echo(const std::string& path)
{
    return "\nINPUT file name = " + path + "\n Is this correct ?? (enter Y=yes N=no) = ";
}

// The screen part of a run over a tape with one patent, 4929997.
std::string one_patent_screen(const std::string& tape_path = "t.tape")
{
    return harness::audit_output_of("First    patent is 4929997\n"
                                    "Last     patent is 4929997 (1 patents)\n",
                                    1, 1,
                                    "       4929997  4929997        1        0        1\n"
                                    "TOTAL                          1        0        1\n",
                                    tape_path)
        .screen;
}

const std::string one_patent = harness::weekly({"PATN", "WKU  049299975"});
const std::string one_patent_listing =
    "                    WEEKLY PATENT ISSUES FILE \n\nPATENT NUMBER = 4929997\n";

harness::result session(const std::string& input, std::vector<std::string> args = {})
{
    harness::invocation inv;
    inv.args = std::move(args);
    inv.stdin_text = input;
    inv.files = {{"t.tape", one_patent}};
    return harness::run(inv);
}

TEST(Getpath, AcceptsThreeConfirmedPathsAndRunsAsWithArguments)
{
    auto r = session("t.tape\ny\nt.fms\nyes\nt.rpt\nY\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, usage + starting);
    EXPECT_EQ(r.out, ask_tape + echo("t.tape") + ask_fms + echo("t.fms") + ask_rpt + echo("t.rpt") +
                         one_patent_screen());
    EXPECT_EQ(r.fms, one_patent_listing);
}

TEST(Getpath, AnyArgumentCountButThreeAsksAndIgnoresTheArguments)
{
    for (auto args : {std::vector<std::string>{"x.tape"}, {"a", "b"}, {"a", "b", "c", "d"}}) {
        auto r = session("t.tape\ny\nt.fms\ny\nt.rpt\ny\n", args);
        EXPECT_EQ(r.status, 0) << args.size();
        EXPECT_EQ(r.err, usage + starting) << args.size();
        EXPECT_EQ(r.fms.substr(0, 20), std::string(20, ' '));
    }
}

// Only an answer whose first character is Y or y accepts; the rest of the answer
// line is discarded; anything else asks for the same path again.
TEST(Getpath, AnswersOtherThanYesAskAgain)
{
    struct answer {
        std::string line;
        bool accepts;
    };
    const std::vector<answer> answers = {
        {"y", true},   {"Y", true}, {"yes please", true}, {"Yno", true}, {"n", false},
        {"no", false}, {"", false}, {" y", false},        {"N", false},  {"x", false},
    };
    for (const auto& a : answers) {
        auto r = session("wrong.tape\n" + a.line + "\nt.tape\ny\nt.fms\ny\nt.rpt\ny\n");
        std::string first = ask_tape + echo("wrong.tape");
        if (a.accepts) {
            // wrong.tape was taken: the next line is the FMS path, and so on
            EXPECT_EQ(r.out.substr(0, first.size() + ask_fms.size() + echo("t.tape").size()),
                      first + ask_fms + echo("t.tape"))
                << "answer '" << a.line << "'";
        } else {
            EXPECT_EQ(r.status, 0) << "answer '" << a.line << "'";
            EXPECT_EQ(r.out, first + ask_tape + echo("t.tape") + ask_fms + echo("t.fms") + ask_rpt +
                                 echo("t.rpt") + one_patent_screen())
                << "answer '" << a.line << "'";
        }
    }
}

TEST(Getpath, PathsKeepTheirBlanksAndAnyLength)
{
    std::string long_path = std::string(500, 'p');
    auto r = session(" my tape .tape\ny\n" + long_path + "\ny\nt.rpt\ny\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, ask_tape + echo(" my tape .tape") + ask_fms + echo(long_path) + ask_rpt +
                         echo("t.rpt") + "\nCAN'T OPEN INPUT FILE #######  " + " my tape .tape\n" +
                         "CAN'T OPEN OUTPUT FILE *******  " + long_path + "\n");
    EXPECT_EQ(r.err, usage + "tape2fms:  my tape .tape: No such file or directory\n" +
                         "tape2fms: " + long_path + ": File name too long\n" +
                         "\nCould not open 2 files as listed above");
}

// Standard input that ends before three paths are accepted ends the run: a message,
// status 1, no file opened. An answer not confirmed names no file of the run, also
// when it names the file a stream goes to: that stream is still told.
TEST(Getpath, EndOfInputInEachLoopStopsWithStatusOne)
{
    struct cut {
        std::string input;
        std::string out;
    };
    const std::vector<cut> cuts = {
        {"", ask_tape},
        {"t.tape", ask_tape + echo("t.tape")},
        {"t.tape\nn\n", ask_tape + echo("t.tape") + ask_tape},
        {"stderr", ask_tape + echo("stderr")},
        {"t.tape\ny\nstdout\n", ask_tape + echo("t.tape") + ask_fms + echo("stdout")},
        {"t.tape\ny\n", ask_tape + echo("t.tape") + ask_fms},
        {"t.tape\ny\nt.fms\ny\n", ask_tape + echo("t.tape") + ask_fms + echo("t.fms") + ask_rpt},
        {"t.tape\ny\nt.fms\ny\nt.rpt\n", ask_tape + echo("t.tape") + ask_fms + echo("t.fms") + ask_rpt +
                                             echo("t.rpt")},
    };
    for (const auto& c : cuts) {
        auto r = session(c.input);
        EXPECT_EQ(r.status, 1) << c.input;
        EXPECT_EQ(r.out, c.out) << c.input;
        EXPECT_EQ(r.err, usage + ended) << c.input;
        EXPECT_EQ(r.fms, "") << c.input;
    }
}

struct line_end_case {
    const char* name;
    std::string input;     // standard input
    std::string tape_name; // the file that holds the tape
    int status;
    std::string out, err;
    std::string fms_name; // the file the listing goes to
    std::string fms;      // what it holds afterwards
};

class GetpathLineEnds : public testing::TestWithParam<line_end_case> {};

// Answers and paths from a console or a file that ends its lines with CR LF: only
// the newline ends a line, so a path keeps its CR; an answer counts by its first
// character alone, so "y" followed by a CR accepts and a CR alone does not.
TEST_P(GetpathLineEnds, OnlyTheNewlineEndsALine)
{
    const line_end_case& c = GetParam();
    harness::invocation inv;
    inv.stdin_text = c.input;
    inv.files = {{c.tape_name, one_patent}};
    inv.tape_name = c.tape_name;
    inv.fms_name = c.fms_name;
    auto r = harness::run(inv);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.fms, c.fms);
}

const std::string all_three = ask_tape + echo("t.tape") + ask_fms + echo("t.fms") + ask_rpt +
                              echo("t.rpt");
const std::string all_three_cr = ask_tape + echo("t.tape\r") + ask_fms + echo("t.fms\r") +
                                 ask_rpt + echo("t.rpt\r");
const std::string cr_lf_input = "t.tape\r\ny\r\nt.fms\r\ny\r\nt.rpt\r\ny\r\n";

INSTANTIATE_TEST_SUITE_P(
    Answers, GetpathLineEnds,
    testing::Values(
        line_end_case{"answers_ending_in_cr_accept", "t.tape\ny\r\nt.fms\nY\r\nt.rpt\nyes\r\n",
                      "t.tape", 0, all_three + one_patent_screen(), usage + starting, "t.fms",
                      one_patent_listing},
        line_end_case{"cr_alone_asks_again", "t.tape\n\r\nt.tape\ny\nt.fms\ny\nt.rpt\ny\n",
                      "t.tape", 0, ask_tape + echo("t.tape") + all_three + one_patent_screen(),
                      usage + starting, "t.fms", one_patent_listing},
        // The paths with their CR name the files the run uses, and the report quotes
        // the tape's.
        line_end_case{"paths_keep_their_cr", cr_lf_input, "t.tape\r", 0,
                      all_three_cr + one_patent_screen("t.tape\r"), usage + starting, "t.fms\r",
                      one_patent_listing},
        // So a tape named without the CR is not found, and nothing is converted.
        line_end_case{"path_with_cr_is_not_the_file_without", cr_lf_input, "t.tape", 1,
                      all_three_cr + "\nCAN'T OPEN INPUT FILE #######  t.tape\r\n",
                      usage + "tape2fms: t.tape\r: No such file or directory\n" +
                          "\nCould not open 1 files as listed above",
                      "t.fms\r", ""}),
    harness::case_name{});

TEST(Getpath, ALastAnswerWithoutNewlineStillAccepts)
{
    auto r = session("t.tape\ny\nt.fms\ny\nt.rpt\ny");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, usage + starting);
}

// A standard input that does not block (as a program that shares it may leave it)
// and is met empty while its writer is slow has not ended: the answers are waited
// for, and so is a tape that follows them there. The harness writes the first 100
// bytes in pieces, so the refused answers in front make sure the run meets the pipe
// empty.
TEST(Getpath, AStandardInputThatDoesNotBlockIsWaitedFor)
{
    std::string refused, asked;
    for (int i = 0; i < 25; ++i) {
        refused += "x\nn\n";
        asked += ask_tape + echo("x");
    }
    for (const std::string tape_path : {"t.tape", "-"}) {
        SCOPED_TRACE(tape_path);
        harness::invocation inv;
        inv.stdin_text = refused + tape_path + "\ny\nt.fms\ny\nt.rpt\ny\n" + (tape_path == "-" ? one_patent : "");
        inv.files = {{"t.tape", one_patent}};
        inv.stdin_pipe = true;
        inv.stdin_nonblocking = true;
        auto r = harness::run(inv);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, usage + starting);
        EXPECT_TRUE(harness::same_text(r.out, asked + ask_tape + echo(tape_path) + ask_fms + echo("t.fms") +
                                                  ask_rpt + echo("t.rpt") + one_patent_screen(tape_path)));
        EXPECT_EQ(r.fms, one_patent_listing);
    }
}

// A screen or a standard error on a regular file shows nobody a prompt as it comes:
// the prompts and the usage line wait for the paths, so that a stream that then
// turns out to be the FMS file (opened at its first byte, as 1<> and 2<> open it)
// keeps its earlier bytes: also when standard input ends after that path, and
// however many answers are refused first, up to 1 MiB of prompts.
TEST(Getpath, AStreamThatTurnsOutARunFileGetsNoPrompt)
{
    std::string refused;
    for (int i = 0; i < 1100; ++i)
        refused += "x\nn\n";
    struct kept {
        const char* name;
        std::string fms_answer, input;
        std::string out, err;
    };
    for (const kept& c : {
             kept{"fms_on_stderr", "stderr", "t.tape\ny\nstderr\ny\nt.rpt\ny\n",
                  ask_tape + echo("t.tape") + ask_fms + echo("stderr") + ask_rpt + echo("t.rpt"), fms_before},
             kept{"fms_on_stdout", "stdout", "t.tape\ny\nstdout\ny\nt.rpt\ny\n", fms_before,
                  usage + "tape2fms: stdout: FMS file and standard output are the same file\n"},
             kept{"fms_on_stdout_after_refused_answers", "stdout", refused + "t.tape\ny\nstdout\ny\nt.rpt\ny\n",
                  fms_before, usage + "tape2fms: stdout: FMS file and standard output are the same file\n"},
             kept{"fms_on_stderr_input_ends", "stderr", "t.tape\ny\nstderr\ny\n",
                  ask_tape + echo("t.tape") + ask_fms + echo("stderr") + ask_rpt, fms_before},
             kept{"fms_on_stdout_input_ends", "stdout", "t.tape\ny\nstdout\ny\n", fms_before, usage + ended},
         }) {
        SCOPED_TRACE(c.name);
        harness::invocation inv;
        inv.stdin_text = c.input;
        inv.files = {{"t.tape", one_patent}, {c.fms_answer, fms_before}};
        inv.fms_name = c.fms_answer;
        inv.streams_kept = true;
        auto r = harness::run(inv);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.fms, fms_before);
        EXPECT_EQ(r.rpt, "");
    }
}

// Standard error on the screen's file (>log 2>&1): the usage line, the prompts and
// the start line come in the order they are told, also when the prompts that waited
// fill more than one of the screen's blocks.
TEST(Getpath, OneFileForBothStreamsKeepsTheOrder)
{
    std::string refused, asked;
    for (int i = 0; i < 1100; ++i) {
        refused += "x\nn\n";
        asked += ask_tape + echo("x");
    }
    for (bool many : {false, true}) {
        SCOPED_TRACE(many);
        harness::invocation inv;
        inv.stdin_text = (many ? refused : "") + "t.tape\ny\nt.fms\ny\nt.rpt\ny\n";
        inv.files = {{"t.tape", one_patent}};
        inv.errors_on_screen = true;
        auto r = harness::run(inv);
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(harness::same_text(r.out, usage + (many ? asked : "") + all_three + starting +
                                                  one_patent_screen()));
        EXPECT_EQ(r.fms, one_patent_listing);
    }
}

// Prompts that wait on a screen that is a regular file wait for a while only:
// answers refused without end (yes n | tape2fms > log) fill the screen as they come,
// not the memory. 200,000 refused answers make 30 MB of prompts, past the memory the
// run is given here.
TEST(Getpath, AnswersRefusedWithoutEndTakeNoMoreMemory)
{
    if (harness::address_sanitized || harness::thread_sanitized)
        GTEST_SKIP() << "memory limits do not apply under the sanitizers";
    std::string input, screen;
    for (int i = 0; i < 200000; ++i) {
        input += "x\nn\n";
        screen += ask_tape + echo("x");
    }
    harness::invocation inv;
    inv.stdin_text = input;
    inv.data_limit = 16L << 20;
    auto r = harness::run(inv);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, usage + ended);
    EXPECT_TRUE(harness::same_text(r.out, screen + ask_tape));
}

} // namespace
