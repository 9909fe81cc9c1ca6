// Sequence audit: checks that the patent numbers of each type run follow each other
// without holes, and writes the report file, its screen echo and the run summary.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "output/output.h"

// What the audit audits: the "PATN" groups entered in this run (counted by
// process_patn), and the current patent number (at most 8 characters), its type
// prefix and its numeric part, set by process_patn at every "WKU " record.
extern int32_t number_of_patents;
extern std::string patent;
extern std::string type;
extern int32_t pat_num;

// One entry of the per-type-run table. Patent numbers and their type prefixes are
// at most 7 characters on a record tape and 8 in an XML week (11540449, D1000000),
// so an entry takes 36 bytes; a longer number (no real one is) shows its first 8
// characters in the summary alone.
struct audit_entry {
    char pat_type[9] = "";  // type prefix of the run
    char pat_first[9] = ""; // first patent number of the run
    char pat_last[9] = "";  // last patent number, filled when the run ends
    int32_t pat_cnt = 0;    // patents audited in the run
    int32_t pat_mis = 0;    // numbers counted as missing in the run
};

// The table, one entry per type run; it grows as type runs begin, so any number of
// type runs fits, in blocks of entries that are never moved or copied as it grows.
// Written by audit_patent and audit_report; made by audit_start, not when the program
// starts, for a deque takes memory as soon as it is made, and memory that runs out
// before the run begins is told like memory that runs out in it.
extern std::optional<std::deque<audit_entry>> audit_table;
// Set once the run's first patent number has been audited: that number opens the
// first type run, in whichever "PATN" group it stands. Written by audit_patent.
extern bool audit_started;
// Index of the current type run's entry; audit_report moves it behind the last
// entry, where it is the number of type runs.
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

// Sets the audit's state afresh for a new run: one empty entry, all counts zero.
void audit_start();
// Audits the number in patent, type and pat_num; called at every "WKU " record.
void audit_patent();
// Closes the last type run and writes the totals and the summary table.
void audit_report();
