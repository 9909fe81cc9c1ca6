// The sequence audit and the run report.
#include "audit/audit.h"

#include <charconv>
#include <cinttypes>

#include "tape/tape.h"

int32_t number_of_patents;
std::string patent;
std::string type;
int32_t pat_num;
std::optional<std::deque<audit_entry>> audit_table;
bool audit_started;
int32_t patent_types_encountered;
int32_t type_count;
int32_t total_count;
std::string patent_old;
std::string type_old;
int32_t pat_num_old;
int32_t diff;

void audit_start()
{
    number_of_patents = 0;
    patent.clear();
    type.clear();
    pat_num = 0;
    audit_table.emplace(1, audit_entry{});
    audit_started = false;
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

// Numbers and prefixes are at most 8 characters as the patent section forms them
// from real fields; the table keeps the first 8 of any longer one.
static void set8(char (&field)[9], const std::string& text)
{
    size_t n = text.copy(field, 8);
    field[n] = '\0';
}

// Writes one audit line to two streams, `first` before `second`: the screen first
// for the lines of the run, the report file first in the summary.
[[gnu::format(printf, 3, 4)]] static void audit_line(out_file& first, out_file& second,
                                                     const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    out_vprintf(first, format, args);
    out_vprintf(second, format, again);
    va_end(again);
    va_end(args);
}

// The entry of the current type run, made when the run begins.
static audit_entry& current_entry()
{
    if (audit_table->size() <= static_cast<size_t>(patent_types_encountered))
        audit_table->resize(static_cast<size_t>(patent_types_encountered) + 1);
    return (*audit_table)[static_cast<size_t>(patent_types_encountered)];
}

static void open_type_run()
{
    audit_entry& e = current_entry();
    set8(e.pat_type, type);
    set8(e.pat_first, patent);
    e.pat_last[0] = '\0';
    e.pat_cnt = 1;
    e.pat_mis = 0;
}

static void first_line()
{
    audit_line(screen, out, "First %-2s patent is %s\n", type.c_str(), patent.c_str());
}

static void last_line()
{
    audit_line(screen, out, "Last  %-2s patent is %s (%" PRId32 " patents)\n", type_old.c_str(),
               patent_old.c_str(), type_count);
}

// The running count, " %d patent is %s\r", written for every number but the first:
// put together by hand, as formatting it costs more than the rest of the audit.
static void progress_line()
{
    char count[16];
    auto [end, ec] = std::to_chars(count, count + sizeof count, total_count);
    out_putc(screen, ' ');
    out_put(screen, count, static_cast<size_t>(end - count));
    out_puts(screen, " patent is ");
    out_put(screen, patent);
    out_putc(screen, '\r');
}

void audit_patent()
{
    if (!audit_started) {
        // The run's first number opens the first type run.
        audit_started = true;
        first_line();
        open_type_run();
        type_count = 1;
        total_count = 1;
    } else {
        total_count = add32(total_count, 1);
        progress_line();
        if (type != type_old) {
            // No gap is looked for across a type change.
            last_line();
            set8(current_entry().pat_last, patent_old);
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
                audit_line(screen, out, "Patent %s%" PRId32 " is not in file %s.\n", type.c_str(),
                           add32(pat_num, -1), dat_path.c_str());
                e.pat_mis = add32(e.pat_mis, 1);
            } else if (diff != 1) {
                audit_line(screen, out, "ERROR:  Gap of %" PRId32 " patents from %s to %s\n",
                           add32(diff, -1), patent_old.c_str(), patent.c_str());
                e.pat_mis = add32(e.pat_mis, add32(diff, -1));
            }
        }
    }
    patent_old = patent;
    type_old = type;
    pat_num_old = pat_num;
}

static void summary_row(const audit_entry& e)
{
    audit_line(out, screen, "%5s %8s %8s %8" PRId32 " %8" PRId32 " %8" PRId32 "\n", e.pat_type,
               e.pat_first, e.pat_last, e.pat_cnt, e.pat_mis, add32(e.pat_cnt, e.pat_mis));
}

// The TOTAL row sums the rows in 64 bits: a gap within a type run may count up to
// 10^7 missing numbers, so a few hundred type runs with such gaps pass 2^31.
static void total_row(int64_t count, int64_t missing)
{
    audit_line(out, screen, "%5s %8s %8s %8" PRId64 " %8" PRId64 " %8" PRId64 "\n", "TOTAL", "", "",
               count, missing, count + missing);
}

// The totals differ between the two copies (the report's has an empty line more),
// and so do the summary titles; in the summary the report copy comes first.
void audit_report()
{
    last_line();
    set8(current_entry().pat_last, patent_old);
    ++patent_types_encountered;

    out_printf(screen, "TOTAL %" PRId32 " patents in file %s.\n", total_count, dat_path.c_str());
    out_printf(out, "TOTAL %" PRId32 " patents in file %s.\n\n", total_count, dat_path.c_str());
    out_printf(screen, "\n The total number of PATENT files written is : %" PRId32,
               number_of_patents);

    out_puts(out, "\n\nSUMMARY\n\n");
    out_puts(screen, "\n\nSUMMARY\n");
    audit_line(out, screen, "%5s %8s %8s %8s %8s %8s\n", "Type", "First", "Last", "Count",
               "Missing", "Total");

    int64_t count = 0, missing = 0;
    for (int32_t i = 0; i < patent_types_encountered; ++i) {
        const audit_entry& e = (*audit_table)[static_cast<size_t>(i)];
        summary_row(e);
        count += e.pat_cnt;
        missing += e.pat_mis;
    }
    total_row(count, missing);
}
