// Sequence audit: checks that the patent numbers of each type run follow each other
// without holes, and writes the report file, its screen echo and the run summary.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// One entry of the per-type-run table; the entry behind the last type run becomes
// the TOTAL entry at the end of the run.
struct audit_entry {
    std::string pat_type;  // type prefix of the run; "TOTAL" in the TOTAL entry
    std::string pat_first; // first patent number of the run
    std::string pat_last;  // last patent number, filled when the run ends
    int32_t pat_cnt = 0;   // patents audited in the run
    int32_t pat_mis = 0;   // numbers counted as missing in the run
};

// The table, one entry per type run; it grows as type runs begin, so any number of
// type runs fits. Written by audit_patent and audit_report.
extern std::vector<audit_entry> audit_table;
// Index of the current type run's entry; audit_report moves it to the TOTAL entry.
extern int32_t patent_types_encountered;
// Patents in the current type run (the count of its Last line).
extern int32_t type_count;
// Patents audited in the whole run.
extern int32_t total_count;
// The previous audited number, its type prefix and its numeric part.
extern std::string patent_old;
extern std::string type_old;
extern int32_t pat_num_old;
// pat_num minus pat_num_old for a number that stays in its type run.
extern int32_t diff;
// The report file, opened for appending by openall.
extern FILE* out;

// Sets the audit's state afresh for a new run: one empty entry, all counts zero.
void audit_start();
// Audits the number in patent, type and pat_num; called at every "WKU " record.
void audit_patent();
// Closes the last type run and writes the totals and the summary table.
void audit_report();
