// The record reader and the tag tables, in process on tapes held in memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "harness.h"
#include "tape/tape.h"
#include "tape/vectors.h"
#include "support/memory_run.h"
#include "support/seeds.h"

namespace {

using harness::PrintTo;
using harness::rec;

// Opens a tape held in memory as the reader's input for the duration of a test.
class memory_tape {
  public:
    explicit memory_tape(std::string bytes) : bytes_(std::move(bytes))
    {
        tape_start();
        pIn = fmemopen(bytes_.data(), bytes_.size(), "rb");
    }
    ~memory_tape()
    {
        std::fclose(pIn);
        pIn = nullptr;
    }
    memory_tape(const memory_tape&) = delete;
    memory_tape& operator=(const memory_tape&) = delete;

  private:
    std::string bytes_;
};

std::string text()
{
    return tape_rec.fullrec;
}
std::string info()
{
    return tape_rec.subrec.info;
}
// Positions 0 to 80 of the record buffer, as bytes.
std::string raw()
{
    return std::string(tape_rec.fullrec, 81);
}

struct reader_case {
    const char* name;
    std::string tape;
    std::vector<int> lengths;         // results of successive read_rec calls, ending in -1
    std::vector<std::string> texts;   // the record text after each successful read
};

class ReaderTable : public testing::TestWithParam<reader_case> {};

TEST_P(ReaderTable, LengthsAndTexts)
{
    const reader_case& c = GetParam();
    memory_tape t(c.tape);
    size_t ti = 0;
    for (int want : c.lengths) {
        ASSERT_EQ(read_rec(), want);
        if (want > 0) {
            ASSERT_LT(ti, c.texts.size());
            EXPECT_EQ(text(), c.texts[ti++]);
        } else {
            EXPECT_EQ(text(), "");
            EXPECT_EQ(finish, -1);
        }
    }
    EXPECT_EQ(read_rec(), -1) << "every call after the end returns -1";
}

const std::string full80(80, 'x');

INSTANTIATE_TEST_SUITE_P(
    Records, ReaderTable,
    testing::Values(
        reader_case{"tag_alone", rec("PATN"), {4, -1}, {"PATN"}},
        reader_case{"short_title", rec("TTL  Widgets"), {12, -1}, {"TTL  Widgets"}},
        reader_case{"column_80_used", full80, {80, -1}, {full80}},
        reader_case{"all_blanks_keeps_one", rec(""), {1, -1}, {" "}},
        reader_case{"newline_in_column_41", std::string(40, 'A') + "\n" + std::string(39, 'B'),
                    {40, -1}, {std::string(40, 'A')}},
        reader_case{"nul_in_column_10", rec(std::string("WKU  0492") + '\0' + "99975"), {9, -1},
                    {"WKU  0492"}},
        reader_case{"carriage_return_is_ordinary", rec("ABC\r"), {4, -1}, {"ABC\r"}},
        reader_case{"newline_in_column_1_dropped", rec("\nDROPPED") + rec("PATN"), {4, -1}, {"PATN"}},
        reader_case{"nul_in_column_1_dropped", rec(std::string(1, '\0') + "DROPPED") + rec("INVT"),
                    {4, -1}, {"INVT"}},
        reader_case{"dropped_then_blank_record", rec("\n") + rec(""), {1, -1}, {" "}},
        reader_case{"dropped_then_short_last", rec("\n") + "ABST  short", {11, -1}, {"ABST  short"}},
        reader_case{"short_last_record_padded", rec("PATN") + "WKU  049299975" + std::string(16, ' '),
                    {4, 14, -1}, {"PATN", "WKU  049299975"}},
        reader_case{"trailing_newline_dropped", rec("PATN") + "\n", {4, -1}, {"PATN"}},
        reader_case{"empty_tape", "", {-1}, {}}),
    harness::case_name{});

TEST(Reader, InfoOfATagAloneHoldsTheBlanksBehindTheText)
{
    memory_tape t(rec("PATN"));
    ASSERT_EQ(read_rec(), 4);
    EXPECT_EQ(info(), std::string(75, ' '));
}

TEST(Reader, InfoOfAFiveCharacterRecordIsEmpty)
{
    memory_tape t(rec("WKU X"));
    ASSERT_EQ(read_rec(), 5);
    EXPECT_EQ(info(), "");
}

TEST(Reader, BytesBehindTheTextStayAsRead)
{
    // Newlines become NUL; the NUL goes behind the last non-blank (a NUL counts as
    // not blank); what stands behind it is left as read; position 80 is NUL.
    std::string r = rec("TTL  ab\ncd  \n");
    memory_tape t(r);
    ASSERT_EQ(read_rec(), 7);
    std::string want = r;
    want[7] = '\0';
    want[12] = '\0';
    want[13] = '\0'; // behind the last non-blank, which is the NUL at 12
    want += '\0';
    EXPECT_EQ(raw(), want);
}

TEST(Reader, ATapeLongerThanOneReadBlockKeepsEveryRecord)
{
    std::string tape;
    const int n = 10000; // 800,000 bytes: several refills of the read-ahead block
    for (int i = 0; i < n; ++i)
        tape += rec("REC " + std::to_string(i));
    tape += "END";
    memory_tape t(tape);
    for (int i = 0; i < n; ++i) {
        ASSERT_GT(read_rec(), 0);
        ASSERT_EQ(text(), "REC " + std::to_string(i));
    }
    ASSERT_EQ(read_rec(), 3);
    EXPECT_EQ(text(), "END");
    EXPECT_EQ(read_rec(), -1);
}

// What the reader makes of each record, worked out a byte at a time: the model that
// the block reader must match.
struct model_record {
    int length;
    std::string raw; // positions 0 to 80
};
std::vector<model_record> model_read(const std::string& tape)
{
    std::vector<model_record> out;
    for (size_t pos = 0; pos < tape.size(); pos += 80) {
        std::string r(80, ' ');
        size_t n = std::min<size_t>(80, tape.size() - pos);
        r.replace(0, n, tape, pos, n);
        size_t last = 0;
        for (size_t i = 0; i < 80; ++i) {
            if (r[i] == '\n')
                r[i] = '\0';
            if (r[i] != ' ')
                last = i;
        }
        if (r[0] == '\0')
            continue;
        r += '\0';
        r[last + 1] = '\0';
        out.push_back({static_cast<int>(std::strlen(r.c_str())), r});
    }
    return out;
}

// Newline, NUL and blank bytes at every column, in records on both sides of each
// refill of the read-ahead block, and a short last record.
TEST(Reader, OddBytesAcrossBlockRefillsMatchTheModel)
{
    std::string tape;
    for (int i = 0; i < 12000; ++i) {
        std::string r = rec("REC" + std::to_string(i) + std::string(static_cast<size_t>(i % 70), 'z'));
        int col = (i * 7) % 80;
        switch (i % 5) {
        case 0: r[static_cast<size_t>(col)] = '\n'; break;
        case 1: r[static_cast<size_t>(col)] = '\0'; break;
        case 2: r[static_cast<size_t>(col)] = ' '; break;
        default: break; // a plain record
        }
        tape += r;
    }
    tape += "SHORT\nLAST";
    auto want = model_read(tape);
    memory_tape t(tape);
    for (size_t i = 0; i < want.size(); ++i) {
        ASSERT_EQ(read_rec(), want[i].length) << "record " << i;
        ASSERT_EQ(raw(), want[i].raw) << "record " << i;
    }
    EXPECT_EQ(read_rec(), -1);
}

// Where reading the tape stops for the groups of `reads`, and what stands in the
// record buffer then: by skip_group, or by calling check_main_tags until it gives -1
// or a number in `reads`. With error, the reader's error at the end.
struct group_stop {
    int result;
    std::string raw;
};
std::vector<group_stop> group_stops(const std::string& tape, layout_request layout, group_set reads, bool skip,
                                    std::string* error = nullptr)
{
    std::vector<group_stop> out;
    memory_tape t(tape);
    choose_layout(layout);
    for (int i = check_main_tags(); i != -1;) {
        if (skip) {
            i = skip_group(reads);
        } else {
            while ((i = check_main_tags()) == 0 || (i > 0 && (reads >> i & 1) == 0)) {
            }
        }
        out.push_back({i, raw()});
    }
    if (error != nullptr)
        *error = tape_error;
    return out;
}

// Skipping groups passes over records in the block unread; it must stop where
// calling check_main_tags until it gives -1 or a main tag of the groups read stops,
// with the same record in tape_rec: at those main tags, not at other capitals in
// column 4 ("PARN" is a main tag, "PAR " and "PARA" are not) nor at the main tags of
// groups passed over, and across newline, NUL and short records on both sides of
// block refills, with every byte value in column 4 of some records. The same for
// the records as a line file.
struct skip_case {
    const char* name;
    std::vector<const char*> reads; // the main tags of the groups read; none: all
    bool lines = false;
};

class Skipping : public testing::TestWithParam<skip_case> {};

TEST_P(Skipping, StopsWhereCheckMainTagsStops)
{
    const skip_case& c = GetParam();
    group_set reads = all_groups;
    if (!c.reads.empty()) {
        reads = 0;
        for (const char* tag : c.reads)
            reads |= group_set_of({tag});
    }
    const std::vector<std::string> kinds = {
        "PAR  The housing has an opening through which the shaft extends.",
        "     continues the text of the paragraph before it, to column 79 or so.",
        "PARA capital in column 4 but no main tag", "PARN", "DETD", "CLMS", "detd", "XXXX", "PAT",
    };
    std::vector<std::string> records;
    for (int i = 0; i < 15000; ++i) {
        std::string r = rec(kinds[static_cast<size_t>((i * 7 + i / 13) % 9)]);
        if (i % 97 == 0 && !c.lines)
            r[static_cast<size_t>(i % 80)] = i % 2 ? '\n' : '\0';
        if (i % 11 == 5 && (!c.lines || i / 11 % 256 != '\n'))
            r[3] = static_cast<char>(i / 11 % 256);
        records.push_back(r);
    }
    std::string tape = c.lines ? harness::lines(records) + "PAR  short last"
                               : harness::tape(records) + "PAR  short last";

    const layout_request layout = c.lines ? layout_request::lines : layout_request::records;
    auto want = group_stops(tape, layout, reads, false);
    auto got = group_stops(tape, layout, reads, true);
    ASSERT_GT(want.size(), c.reads.size() == 1 ? 500U : 1000U);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        ASSERT_EQ(got[i].result, want[i].result) << "stop " << i;
        ASSERT_EQ(got[i].raw, want[i].raw) << "stop " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Tags, Skipping,
    testing::Values(skip_case{"every_group", {}}, skip_case{"one_group", {"PARN"}},
                    skip_case{"two_groups", {"DETD", "CLMS"}},
                    skip_case{"lines_every_group", {}, true},
                    skip_case{"lines_two_groups", {"DETD", "PARN"}, true}),
    harness::case_name{});

// A line file's lines of every length from 0 to 80, with and without a CR before
// the newline (80 characters and a CR LF make a whole line), empty lines, lines
// beginning with a NUL, capitals in column 4 that open no group, and groups read
// and passed over: line j of a text long enough for several blocks.
std::string mixed_line(size_t j)
{
    switch (j % 211) {
    case 0: return "PATN";
    case 1: return "DETD";
    case 100: return "CLMS";
    default: break;
    }
    if (j % 89 == 7)
        return "";
    if (j % 97 == 50)
        return std::string(1, '\0') + "NUL first";
    std::string line = j % 13 == 4 ? "PARA" : j % 3 != 0 ? "PAR  " : "     ";
    line += std::string(80, static_cast<char>('a' + j % 26));
    line.resize((j * 37) % 81);
    if (j % 5 == 2)
        line += '\r';
    return line;
}

// A line too long stops the reading where reading every line stops, and is told by
// its number counted from the first line, wherever it stands: in groups passed over
// or read, at every place in a block and across its refills, behind lines of every
// length.
TEST(LongLinesInSkippedText, StopWhereReadingEveryLineStops)
{
    const std::vector<std::string> too_long = {
        std::string(81, 'x'), std::string(81, 'x') + "\r", std::string(82, 'y'), std::string(300, 'z'),
        std::string(80, 'w') + "\r\r",
    };
    const group_set reads = group_set_of({"PATN"});
    for (size_t k = 0; k < 120; ++k) {
        size_t at = 5 + 83 * k; // the index of the line too long, from 0
        std::string tape = "HHHHH\n";
        for (size_t j = 1; j < at + 50; ++j)
            tape += (j == at ? too_long[k % too_long.size()] : mixed_line(j)) + "\n";
        std::string want_error, got_error;
        auto want = group_stops(tape, layout_request::automatic, reads, false, &want_error);
        auto got = group_stops(tape, layout_request::automatic, reads, true, &got_error);
        ASSERT_EQ(want_error, "line " + std::to_string(at + 1) + " is longer than 80 characters") << "line " << at;
        ASSERT_EQ(got_error, want_error) << "line " << at;
        ASSERT_EQ(got.size(), want.size()) << "line " << at;
        for (size_t i = 0; i < want.size(); ++i) {
            ASSERT_EQ(got[i].result, want[i].result) << "line " << at << ", stop " << i;
            // At the end only the empty text counts: the lines passed over were never
            // in the record buffer.
            if (got[i].result != -1)
                ASSERT_EQ(got[i].raw, want[i].raw) << "line " << at << ", stop " << i;
            else
                ASSERT_EQ(got[i].raw[0], '\0') << "line " << at;
        }
    }
}

// Without a line too long, the same text is read to its end, every group read met.
TEST(LongLinesInSkippedText, NoneInTextOfEveryLengthReadsToTheEnd)
{
    std::string tape = "HHHHH\n";
    for (size_t j = 1; j < 12000; ++j)
        tape += mixed_line(j) + "\n";
    memory_tape t(tape);
    choose_layout(layout_request::automatic);
    const int patn = group_tag("PATN");
    int patents = 0;
    for (int i = check_main_tags(); i != -1; i = skip_group(group_set_of({"PATN"})))
        patents += i == patn;
    EXPECT_EQ(patents, 56);
    EXPECT_EQ(tape_error, "");
}

struct header_case {
    const char* name;
    std::string tape;
    int result;
    std::string text; // current record afterwards
};

class HeaderTable : public testing::TestWithParam<header_case> {};

TEST_P(HeaderTable, SkipsUpToAndIncludingTheHeader)
{
    const header_case& c = GetParam();
    memory_tape t(c.tape);
    EXPECT_EQ(get_header(), c.result);
    EXPECT_EQ(text(), c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Tapes, HeaderTable,
    testing::Values(
        header_case{"header_first", harness::tape({"HHHHHT0001", "PATN"}), 4, "PATN"},
        header_case{"noise_before_header", harness::tape({"PATN", "WKU  049299975", "HHHHH", "INVT"}),
                    4, "INVT"},
        header_case{"second_header_is_a_record", harness::tape({"HHHHH1", "HHHHH2"}), 6, "HHHHH2"},
        header_case{"no_header", harness::tape({"PATN", "WKU  049299975"}), 0, ""},
        header_case{"header_as_last_record", harness::tape({"PATN", "HHHHH"}), -1, ""},
        header_case{"four_h_is_no_header", harness::tape({"HHHH", "PATN"}), 0, ""}),
    harness::case_name{});

struct tag_case {
    std::string record;
    int main_tag; // check_main_tags
    int sub_tag;  // subtag
};

TEST(Tags, MainTagsAndPatnSubtags)
{
    const std::vector<tag_case> cases = {
        {"PATN", 1, 0},          {"INVT", 2, 0},          {"ASSG", 3, 0},
        {"PRIR", 4, 0},          {"REIS", 5, 0},          {"RLAP", 6, 0},
        {"CLAS more text", 7, 0}, {"UREF", 8, 0},         {"FREF", 9, 0},
        {"OREF", 10, 0},         {"LREP", 11, 0},         {"PCTA", 12, 0},
        {"ABSTRACT", 13, 0},     {"GOVT", 14, 0},         {"PARN", 15, 0},
        {"BSUM", 16, 0},         {"DRWD", 17, 0},         {"DETD", 18, 0},
        {"CLMS", 19, 0},         {"DCLM", 20, 0},         {"XXXX", 0, 0},
        {"PAT", 0, 0},           {"patn", 0, 0},          {"WKU  049299975", 0, 0},
        {"SRC  5", 0, 1},        {"APN  1234567", 0, 2},  {"APT  1", 0, 3},
        {"PBL  A", 0, 4},        {"ART  171", 0, 5},      {"APD  19930601", 0, 6},
        {"TTL  A title", 0, 7},  {"ISD  19950103", 0, 8}, {"NCL  2", 0, 9},
        {"ECL  1", 0, 10},       {"EXA  Smith", 0, 11},   {"EXP  Jones", 0, 12},
        {"NDR  3", 0, 13},       {"NFG  4", 0, 14},       {"DCD  20120101", 0, 15},
        {"NPS  5", 0, 16},       {"TRM  14", 0, 17},      {"TTL", 0, 0},
        {"NAM  Smith", 0, 0},    {"ttl  lower", 0, 0},
    };
    for (const auto& c : cases) {
        memory_tape t(rec(c.record));
        EXPECT_EQ(check_main_tags(), c.main_tag) << c.record;
        EXPECT_EQ(subtag(), c.sub_tag) << c.record;
    }
}

TEST(Tags, EndOfInputIsMinusOneEveryTime)
{
    memory_tape t(rec("PATN"));
    EXPECT_EQ(check_main_tags(), 1);
    EXPECT_EQ(check_main_tags(), -1);
    EXPECT_EQ(check_main_tags(), -1);
    EXPECT_EQ(finish, -1);
}

// A tape file cut while it is read is no tape read to its end: the reader hands out
// the records it still had, then says so instead of ending the tape early. The file
// here is cut after its first block has been read.
TEST(Reader, AFileCutWhileItIsReadIsAReadError)
{
    std::string path = harness::fresh_dir() + "/cut.tape";
    harness::write_file(path, harness::weekly(std::vector<std::string>(20000, "PAR  text")));
    tape_start();
    pIn = std::fopen(path.c_str(), "rb");
    ASSERT_NE(pIn, nullptr);
    choose_layout(layout_request::automatic);
    ASSERT_EQ(truncate(path.c_str(), 700'000), 0);
    int records = 0;
    while (read_rec() != -1)
        ++records;
    EXPECT_EQ(tape_error, "the file became shorter while it was read");
    EXPECT_EQ(records, 700'000 / 80);
    std::fclose(pIn);
    pIn = nullptr;
}

} // namespace

namespace {

constexpr vector_level every_level[] = {vector_level::scalar, vector_level::sse2, vector_level::avx2,
                                        vector_level::avx512};

// The level the test binary's command line asks the reader's kernels to run at
// (--reader-vectors=LEVEL, as the ctest entries Reader.on_LEVEL give it); empty for
// none, which runs the processor's own.
std::string asked_vectors()
{
    const std::string flag = "--reader-vectors=";
    for (const std::string& arg : testing::internal::GetArgvs())
        if (arg.compare(0, flag.size(), flag) == 0)
            return arg.substr(flag.size());
    return "";
}

// Points the kernels at the level asked for before the first test runs.
class ReaderVectors : public testing::Environment {
public:
    void SetUp() override
    {
        std::string asked = asked_vectors();
        for (vector_level level : every_level)
            if (asked == vector_level_name(level))
                set_reader_vectors(level);
    }
};
[[maybe_unused]] testing::Environment* const reader_vectors_environment =
    testing::AddGlobalTestEnvironment(new ReaderVectors);

// The levels this processor runs, from scalar up, by its own features.
std::vector<std::string> processor_levels()
{
    std::vector<std::string> levels = {"scalar"};
#if defined(__x86_64__)
    __builtin_cpu_init();
    levels.push_back("sse2");
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi")) {
        levels.push_back("avx2");
        if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
            __builtin_cpu_supports("avx512cd") && __builtin_cpu_supports("avx512vl") &&
            __builtin_cpu_supports("bmi2"))
            levels.push_back("avx512");
    }
#endif
    return levels;
}

// Sets each level in turn and gives it back as it was at the end.
class EveryLevel {
public:
    EveryLevel() : before_(reader_vectors()) {}
    ~EveryLevel() { set_reader_vectors(before_); }
    EveryLevel(const EveryLevel&) = delete;
    EveryLevel& operator=(const EveryLevel&) = delete;

private:
    vector_level before_;
};

} // namespace

// The reader runs the version of its kernels that the command line asks for, so
// that the ctest entries Reader.on_scalar, on_sse2 and on_avx2 test each version;
// with none asked for, or one the processor lacks, the processor's own.
TEST(VectorPaths, TheVersionAskedForRuns)
{
    std::string want = asked_vectors();
    std::vector<std::string> levels = processor_levels();
    if (std::find(levels.begin(), levels.end(), want) == levels.end())
        want = levels.back();
    EXPECT_EQ(vector_level_name(reader_vectors()), want);
}

// set_reader_vectors takes every level the processor has, and never more.
TEST(VectorPaths, EveryLevelCanBeSetAndNoneAboveTheProcessors)
{
    EveryLevel restore;
    std::vector<std::string> levels = processor_levels();
    EXPECT_EQ(vector_level_name(processor_vectors()), levels.back());
    for (vector_level level : every_level) {
        set_reader_vectors(level);
        bool has = std::find(levels.begin(), levels.end(), vector_level_name(level)) != levels.end();
        EXPECT_EQ(vector_level_name(reader_vectors()), has ? vector_level_name(level) : levels.back());
    }
}

// The seed corpus's tapes (record tapes, line files, XML weeks, packed ones) give the
// same files on every level the processor has, in the same run of the test binary,
// whatever level the binary was started on.
TEST(VectorPaths, EveryLevelConvertsTheSeedsAlike)
{
    EveryLevel restore;
    std::vector<std::pair<std::string, std::string>> seeds = seed_tapes();
    ASSERT_FALSE(seeds.empty());
    set_reader_vectors(vector_level::scalar);
    std::vector<std::string> want;
    for (const auto& seed : seeds) {
        std::string fms, rpt;
        int status = convert_in_memory(seed.second.data(), seed.second.size(), &fms, &rpt);
        want.push_back(std::to_string(status) + "\n" + fms + "\n" + rpt);
    }
    for (vector_level level : every_level) {
        set_reader_vectors(level);
        for (size_t i = 0; i < seeds.size(); ++i) {
            std::string fms, rpt;
            int status = convert_in_memory(seeds[i].second.data(), seeds[i].second.size(), &fms, &rpt);
            EXPECT_EQ(std::to_string(status) + "\n" + fms + "\n" + rpt, want[i])
                << seeds[i].first << " on " << vector_level_name(reader_vectors());
        }
    }
}
