// The sequence audit and the run report.
#include "audit/audit.h"

#include <cinttypes>

#include "driver/driver.h"
#include "sections/sections.h"

std::vector<audit_entry> audit_table;
int32_t patent_types_encountered;
int32_t type_count;
int32_t total_count;
std::string patent_old;
std::string type_old;
int32_t pat_num_old;
int32_t diff;
FILE* out;

void audit_start()
{
    audit_table.assign(1, audit_entry{});
    patent_types_encountered = 0;
    type_count = 0;
    total_count = 0;
    patent_old.clear();
    type_old.clear();
    pat_num_old = 0;
    diff = 0;
}

// Counts and sums are 32-bit and wrap as 32-bit values do, never overflow into
// undefined behaviour, however many patents and gaps a tape holds.
static int32_t add32(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// The entry of the current type run, made when the run begins.
static audit_entry& current_entry()
{
    if (audit_table.size() <= static_cast<size_t>(patent_types_encountered))
        audit_table.resize(static_cast<size_t>(patent_types_encountered) + 1);
    return audit_table[static_cast<size_t>(patent_types_encountered)];
}

static void open_type_run()
{
    audit_entry& e = current_entry();
    e.pat_type = type;
    e.pat_first = patent;
    e.pat_last.clear();
    e.pat_cnt = 1;
    e.pat_mis = 0;
}

// Screen copy first, report copy second.
static void first_line()
{
    std::printf("First %-2s patent is %s\n", type.c_str(), patent.c_str());
    std::fprintf(out, "First %-2s patent is %s\n", type.c_str(), patent.c_str());
}

static void last_line()
{
    std::printf("Last  %-2s patent is %s (%" PRId32 " patents)\n", type_old.c_str(),
                patent_old.c_str(), type_count);
    std::fprintf(out, "Last  %-2s patent is %s (%" PRId32 " patents)\n", type_old.c_str(),
                 patent_old.c_str(), type_count);
}

void audit_patent()
{
    if (number_of_patents == 1) {
        // The run's first "PATN" group opens the first type run (a second "WKU "
        // record in that group opens it afresh).
        first_line();
        open_type_run();
        type_count = 1;
        total_count = 1;
    } else {
        total_count = add32(total_count, 1);
        std::printf(" %" PRId32 " patent is %s\r", total_count, patent.c_str());
        if (type != type_old) {
            // No gap is looked for across a type change.
            last_line();
            current_entry().pat_last = patent_old;
            ++patent_types_encountered;
            open_type_run();
            first_line();
            type_count = 1;
        } else {
            audit_entry& e = current_entry();
            type_count = add32(type_count, 1);
            e.pat_cnt = add32(e.pat_cnt, 1);
            diff = static_cast<int32_t>(static_cast<int64_t>(pat_num) - pat_num_old);
            if (diff == 2) {
                std::printf("Patent %s%" PRId32 " is not in file %s.\n", type.c_str(), pat_num - 1,
                            dat_path.c_str());
                std::fprintf(out, "Patent %s%" PRId32 " is not in file %s.\n", type.c_str(),
                             pat_num - 1, dat_path.c_str());
                e.pat_mis = add32(e.pat_mis, 1);
            } else if (diff != 1) {
                std::printf("ERROR:  Gap of %" PRId32 " patents from %s to %s\n", diff - 1,
                            patent_old.c_str(), patent.c_str());
                std::fprintf(out, "ERROR:  Gap of %" PRId32 " patents from %s to %s\n", diff - 1,
                             patent_old.c_str(), patent.c_str());
                e.pat_mis = add32(e.pat_mis, diff - 1);
            }
        }
    }
    patent_old = patent;
    type_old = type;
    pat_num_old = pat_num;
}

static void summary_row(FILE* f, const audit_entry& e)
{
    std::fprintf(f, "%5s %8s %8s %8" PRId32 " %8" PRId32 " %8" PRId32 "\n", e.pat_type.c_str(),
                 e.pat_first.c_str(), e.pat_last.c_str(), e.pat_cnt, e.pat_mis,
                 add32(e.pat_cnt, e.pat_mis));
}

// In the summary (title, heading and rows) the report copy comes first.
void audit_report()
{
    last_line();
    current_entry().pat_last = patent_old;
    ++patent_types_encountered;

    std::printf("TOTAL %" PRId32 " patents in file %s.\n", total_count, dat_path.c_str());
    std::fprintf(out, "TOTAL %" PRId32 " patents in file %s.\n\n", total_count, dat_path.c_str());
    std::printf("\n The total number of PATENT files written is : %" PRId32, number_of_patents);

    std::fputs("\n\nSUMMARY\n\n", out);
    std::fprintf(out, "%5s %8s %8s %8s %8s %8s\n", "Type", "First", "Last", "Count", "Missing",
                 "Total");
    std::fputs("\n\nSUMMARY\n", stdout);
    std::printf("%5s %8s %8s %8s %8s %8s\n", "Type", "First", "Last", "Count", "Missing", "Total");

    audit_entry& total = current_entry();
    total = audit_entry{"TOTAL", "", "", 0, 0};
    for (int32_t i = 0; i < patent_types_encountered; ++i) {
        const audit_entry& e = audit_table[static_cast<size_t>(i)];
        summary_row(out, e);
        summary_row(stdout, e);
        total.pat_cnt = add32(total.pat_cnt, e.pat_cnt);
        total.pat_mis = add32(total.pat_mis, e.pat_mis);
    }
    summary_row(out, total);
    summary_row(stdout, total);
}
