// Micro-benchmarks of the record reader (record tapes and line files), the tag
// recognition, the FMS output and the audit, on tapes held in memory (fmemopen), so
// that they time the code and not the file system; and of two XML parsers, expat and
// pugixml, on the converted heads of synthetic grant documents.
//
//   build/bench/bench/tape2fms_micro [--benchmark_filter=REGEX]
#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <malloc.h>

#include <expat.h>
#include <pugixml.hpp>

#include "audit/audit.h"
#include "output/output.h"
#include "sections/sections.h"
#include "tape/tape.h"

#include "../tests/support/records.h"
#include "xml_week.h"

namespace {

using tape_records::rec;

// A full text record: tag, blank, and a line of words filled to column 78.
const std::string text_line =
    "PAR  The housing 12 has an opening 14 through which the shaft 16 extends in ";
// The field records of one patent: short texts, most of each record blanks.
const std::vector<std::string> field_records = {
    "PATN",           "WKU  049299975", "SRC  5",      "APN  3012345",  "APT  1",
    "ART  241",       "APD  19890315",  "TTL  Folding ladder with a locking hinge",
    "ISD  19900605",  "NCL  12",        "ECL  1",      "EXP  Moy; Joseph M.",
    "NDR  3",         "NFG  5",         "INVT",        "NAM  Halvorsen; Ingrid",
    "CTY  Duluth",    "STA  MN",        "ZIP  55802",  "CLAS",
    "OCL  220703",    "XCL  215395",    "XCL  220 4",  "UREF",
    "PNO  4123456",   "ISD  19781000",  "NAM  Smith",  "OCL  241 23",
};

// A tape of about `size` bytes: the header, then patents of field records, each
// followed by `text_per_patent` full text records in a DETD group.
std::string make_tape(size_t size, int text_per_patent)
{
    std::string tape = rec("HHHHHT0001 MICRO BENCHMARK");
    while (tape.size() < size) {
        for (const auto& r : field_records)
            tape += rec(r);
        tape += rec("DETD");
        for (int i = 0; i < text_per_patent; ++i)
            tape += rec(i % 3 == 0 ? text_line : "     " + text_line.substr(5));
    }
    return tape;
}

// The tapes are 1 MiB, small enough to stay in the cache: the benchmarks time the
// code, not the memory.

// Like a real weekly tape: text records make up most of the bytes.
std::string& text_tape()
{
    static std::string tape = make_tape(1 << 20, 300);
    return tape;
}

// Field records only: every record has a long blank tail to cut.
std::string& field_tape()
{
    static std::string tape = make_tape(1 << 20, 0);
    return tape;
}

// The same records as a line file: one a line, trailing blanks cut.
std::string as_lines(const std::string& tape)
{
    std::string lines;
    for (size_t at = 0; at + 80 <= tape.size(); at += 80) {
        std::string_view r(tape.data() + at, 80);
        lines.append(r.substr(0, r.find_last_not_of(' ') + 1));
        lines.push_back('\n');
    }
    return lines;
}

std::string& text_lines()
{
    static std::string lines = as_lines(text_tape());
    return lines;
}

// Opens the tape for the reader as the run driver does: pIn set, the reader's state
// fresh, the layout chosen by the tape's first bytes.
FILE* open_tape(std::string& tape)
{
    FILE* f = fmemopen(tape.data(), tape.size(), "rb");
    pIn = f;
    tape_start();
    choose_layout(layout_request::automatic);
    return f;
}

void read_whole_tape(benchmark::State& state, std::string& tape)
{
    for (auto _ : state) {
        FILE* f = open_tape(tape);
        long records = 0;
        while (read_rec() != -1)
            ++records;
        benchmark::DoNotOptimize(records);
        std::fclose(f);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(tape.size()));
    state.counters["records"] = benchmark::Counter(static_cast<double>(text_tape().size() / 80),
                                                   benchmark::Counter::kIsIterationInvariantRate);
}

void BM_read_rec_text(benchmark::State& state)
{
    read_whole_tape(state, text_tape());
}
BENCHMARK(BM_read_rec_text)->Unit(benchmark::kMicrosecond);

void BM_read_rec_fields(benchmark::State& state)
{
    read_whole_tape(state, field_tape());
}
BENCHMARK(BM_read_rec_fields)->Unit(benchmark::kMicrosecond);

// The text tape as a line file: each line found through the block's newline map and
// laid on blanks.
void BM_read_rec_lines(benchmark::State& state)
{
    read_whole_tape(state, text_lines());
}
BENCHMARK(BM_read_rec_lines)->Unit(benchmark::kMicrosecond);

// Times walking the whole text tape with `walk`, which reads the tape and returns a
// count to keep the work from being optimised away.
template <class Walk>
void time_tape_walk(benchmark::State& state, Walk walk, std::string& tape = text_tape())
{
    for (auto _ : state) {
        FILE* f = open_tape(tape);
        benchmark::DoNotOptimize(walk());
        std::fclose(f);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(tape.size()));
}

// The reader and the main tag table together: every record of a run after the header
// search goes through check_main_tags.
void BM_check_main_tags(benchmark::State& state)
{
    time_tape_walk(state, [] {
        long groups = 0;
        for (int tag; (tag = check_main_tags()) != -1;)
            groups += tag != 0;
        return groups;
    });
}
BENCHMARK(BM_check_main_tags)->Unit(benchmark::kMicrosecond);

// Walking the tape from group to group, as the run driver does for groups without a
// section writer: text records are passed over in the reader's block.
void BM_skip_group(benchmark::State& state)
{
    time_tape_walk(state, [] {
        long groups = 0;
        for (int tag = check_main_tags(); tag != -1; tag = skip_group())
            ++groups;
        return groups;
    });
}
BENCHMARK(BM_skip_group)->Unit(benchmark::kMicrosecond);

// The same walk over the line file: the lines of skipped groups are passed over from
// newline to newline.
void BM_skip_group_lines(benchmark::State& state)
{
    time_tape_walk(
        state,
        [] {
            long groups = 0;
            for (int tag = check_main_tags(); tag != -1; tag = skip_group())
                ++groups;
            return groups;
        },
        text_lines());
}
BENCHMARK(BM_skip_group_lines)->Unit(benchmark::kMicrosecond);

// Walks the tape as the run driver does: the groups that have a section writer are
// read record by record, and the groups between them (UREF, DETD) are passed over
// together up to the next of them. Returns the records read in the groups.
long walk_as_the_driver()
{
    const group_set written = group_set_of({"PATN", "INVT", "ASSG", "CLAS", "ABST"});
    long records = 0;
    int tag = check_main_tags();
    while (tag != -1) {
        if (tag > 0 && (written >> tag & 1) != 0) {
            while ((tag = check_main_tags()) == 0)
                ++records;
        } else {
            tag = skip_group(written);
        }
    }
    return records;
}

void BM_skip_to_written_groups(benchmark::State& state)
{
    time_tape_walk(state, [] { return walk_as_the_driver(); });
}
BENCHMARK(BM_skip_to_written_groups)->Unit(benchmark::kMicrosecond);

// FMS lines of an inventor section through the line buffer and the FMS file's block
// to /dev/null: the output layer, one write for every 128 KiB.
void BM_fms_lines(benchmark::State& state)
{
    const std::string_view label = "INVENTOR = ", value = "Halvorsen; Ingrid Marie";
    out_open(pFms, "/dev/null");
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i) {
            fms_reset();
            fms_append(label);
            fms_append(value);
            fms_write();
        }
    }
    out_close(pFms);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 1000 *
                            static_cast<int64_t>(label.size() + value.size() + 1));
}
BENCHMARK(BM_fms_lines);

// The same lines written straight to the file, as the section writers write a line
// that is complete when its record is read.
void BM_fms_line_direct(benchmark::State& state)
{
    const std::string_view label = "INVENTOR = ", value = "Halvorsen; Ingrid Marie";
    out_open(pFms, "/dev/null");
    for (auto _ : state)
        for (int i = 0; i < 1000; ++i)
            fms_line(label, value);
    out_close(pFms);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 1000 *
                            static_cast<int64_t>(label.size() + value.size() + 1));
}
BENCHMARK(BM_fms_line_direct);

// Class codes of the lengths a tape holds, formatted from the current record.
void BM_clas_prep(benchmark::State& state)
{
    const std::vector<std::string> fields = {"OCL  220703", "XCL  215395", "XCL  220 4", "OCL  D12 16",
                                             "XCL  428457000", "OCL  PLT 89"};
    std::vector<std::string> records;
    for (const auto& f : fields)
        records.push_back(tape_records::rec(f));
    for (auto _ : state) {
        for (const auto& r : records) {
            std::memcpy(tape_rec.fullrec, r.data(), 80);
            rec_length = static_cast<int>(r.find_last_not_of(' ') + 1);
            tape_rec.fullrec[rec_length] = '\0';
            clas_prep();
            benchmark::DoNotOptimize(clas.text);
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(records.size()));
}
BENCHMARK(BM_clas_prep);

// Record texts as the reader leaves them: 81 bytes, NUL behind the text.
std::vector<std::array<char, 81>> record_texts()
{
    std::vector<std::array<char, 81>> texts;
    for (const auto& r : field_records) {
        std::array<char, 81> t{};
        std::memcpy(t.data(), r.data(), r.size());
        texts.push_back(t);
    }
    return texts;
}

// subtag on each PATN-group record in turn; the last entries of the table cost the
// most, since the table is searched in order.
void BM_subtag(benchmark::State& state)
{
    const auto texts = record_texts();
    for (auto _ : state)
        for (const auto& t : texts) {
            std::memcpy(tape_rec.fullrec, t.data(), t.size());
            benchmark::DoNotOptimize(subtag());
        }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(texts.size()));
}
BENCHMARK(BM_subtag);

// The comparison every section writer makes for every record it meets.
void BM_tag_matches(benchmark::State& state)
{
    const auto texts = record_texts();
    for (auto _ : state)
        for (const auto& t : texts)
            benchmark::DoNotOptimize(tag_matches(t.data(), "NAM "));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(texts.size()));
}
BENCHMARK(BM_tag_matches);

// The audit on a tape whose type changes on every patent: one type run, and so one
// table entry, per patent. Reports the bytes the table takes per type run, counted
// by the allocator (mallinfo2), to show that the table stays small however many
// type runs a tape holds.
void BM_audit_type_runs(benchmark::State& state)
{
    const auto runs = static_cast<int>(state.range(0));
    double bytes_per_run = 0;
    for (auto _ : state) {
        audit_start();
        std::string sink;
        out_to_memory(out, &sink);
        out_to_memory(screen, &sink);
        size_t before = mallinfo2().uordblks;
        for (int i = 0; i < runs; ++i) {
            char number[16];
            if (i % 2 == 0)
                std::snprintf(number, sizeof number, "D%d", 100000 + i % 900000);
            else
                std::snprintf(number, sizeof number, "PP%d", 10000 + i % 90000);
            patent = number;
            type = i % 2 == 0 ? "D" : "PP";
            pat_num = 100000 + i;
            audit_patent();
            sink.clear();
        }
        size_t after = mallinfo2().uordblks;
        bytes_per_run = static_cast<double>(after - before - sink.capacity()) / runs;
    }
    state.counters["bytes_per_run"] = bytes_per_run;
    state.SetItemsProcessed(state.iterations() * runs);
}
BENCHMARK(BM_audit_type_runs)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

// ---- XML parsers on the heads of grant documents

// The part of each document of a synthetic v4.7 week that a conversion reads: from the
// start of the document through </abstract> (through </us-bibliographic-data-grant>
// where there is no abstract, as in a design document), without the citations
// (<us-references-cited>, most of the bibliographic bytes, which no record takes),
// closed by the root's end tag. The heads stand one after another in `text`.
struct grant_heads {
    std::string text;
    std::vector<std::string_view> heads;
    size_t document_bytes = 0; // of the whole documents the heads are taken from
};

const grant_heads& bench_heads()
{
    static const grant_heads heads = [] {
        xml_week_options options;
        options.version = 47;
        options.size = 24 << 20; // about 300 documents
        const std::string week = xml_week(options);
        grant_heads h;
        std::vector<size_t> lengths;
        for (size_t at = week.find("<?xml"); at != std::string::npos;) {
            size_t next = week.find("<?xml", at + 1);
            std::string_view doc(week.data() + at, (next == std::string::npos ? week.size() : next) - at);
            h.document_bytes += doc.size();
            std::string_view end_tag = "</abstract>";
            size_t end = doc.find(end_tag);
            if (end == std::string_view::npos) {
                end_tag = "</us-bibliographic-data-grant>";
                end = doc.find(end_tag);
            }
            end += end_tag.size();
            size_t cut = doc.find("<us-references-cited>");
            const std::string_view cut_end = "</us-references-cited>";
            size_t cut_to = doc.find(cut_end) + cut_end.size();
            size_t before = h.text.size();
            h.text.append(doc.substr(0, cut));
            h.text.append(doc.substr(cut_to, end - cut_to));
            h.text.append("\n</us-patent-grant>\n");
            lengths.push_back(h.text.size() - before);
            at = next;
        }
        size_t at = 0;
        for (size_t n : lengths) {
            h.heads.emplace_back(h.text.data() + at, n);
            at += n;
        }
        return h;
    }();
    return heads;
}

void report_heads(benchmark::State& state, const grant_heads& h)
{
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(h.text.size()));
    const auto docs = static_cast<double>(h.heads.size());
    state.counters["documents"] = docs;
    state.counters["head_bytes"] = static_cast<double>(h.text.size()) / docs;
    state.counters["document_bytes"] = static_cast<double>(h.document_bytes) / docs;
}

// What the expat handlers count: trivial work, so that the parse itself is timed.
struct expat_counts {
    long elements = 0;
    long text_bytes = 0;
};

void XMLCALL expat_start(void* data, const XML_Char*, const XML_Char**)
{
    ++static_cast<expat_counts*>(data)->elements;
}

void XMLCALL expat_end(void* data, const XML_Char*)
{
    ++static_cast<expat_counts*>(data)->elements;
}

void XMLCALL expat_text(void* data, const XML_Char*, int len)
{
    static_cast<expat_counts*>(data)->text_bytes += len;
}

// Parses one head with a parser fresh from XML_ParserCreate or XML_ParserReset, which
// also drops the handlers; true when the head is well-formed.
bool expat_parse(XML_Parser parser, expat_counts& counts, std::string_view head)
{
    XML_SetUserData(parser, &counts);
    XML_SetElementHandler(parser, expat_start, expat_end);
    XML_SetCharacterDataHandler(parser, expat_text);
    bool ok = XML_Parse(parser, head.data(), static_cast<int>(head.size()), XML_TRUE) == XML_STATUS_OK;
    XML_ParserReset(parser, nullptr);
    return ok;
}

void BM_xml_heads_expat(benchmark::State& state)
{
    const grant_heads& h = bench_heads();
    XML_Parser parser = XML_ParserCreate(nullptr);
    expat_counts counts;
    for (std::string_view head : h.heads)
        if (!expat_parse(parser, counts, head)) {
            state.SkipWithError("expat: a head is not well-formed");
            XML_ParserFree(parser);
            return;
        }
    for (auto _ : state) {
        for (std::string_view head : h.heads)
            benchmark::DoNotOptimize(expat_parse(parser, counts, head));
        benchmark::DoNotOptimize(counts);
    }
    XML_ParserFree(parser);
    report_heads(state, h);
}
BENCHMARK(BM_xml_heads_expat)->Unit(benchmark::kMillisecond);

// pugixml parses in place and writes into the text: the heads are copied afresh into
// a scratch buffer before each round, outside the timing.
void BM_xml_heads_pugixml(benchmark::State& state)
{
    const grant_heads& h = bench_heads();
    std::string scratch = h.text;
    pugi::xml_document doc;
    for (std::string_view head : h.heads) {
        char* at = scratch.data() + (head.data() - h.text.data());
        if (!doc.load_buffer_inplace(at, head.size(), pugi::parse_default)) {
            state.SkipWithError("pugixml: a head is not well-formed");
            return;
        }
    }
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(scratch.data(), h.text.data(), h.text.size());
        state.ResumeTiming();
        for (std::string_view head : h.heads) {
            char* at = scratch.data() + (head.data() - h.text.data());
            benchmark::DoNotOptimize(doc.load_buffer_inplace(at, head.size(), pugi::parse_default).status);
        }
    }
    report_heads(state, h);
}
BENCHMARK(BM_xml_heads_pugixml)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
