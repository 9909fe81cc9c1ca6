// What the files of the run driver share among themselves, beside what driver.h
// declares for the program, the tests and the fuzz target:
//   driver.cpp    the run's state, its messages, tape2fms_main
//   options.cpp   the command line and the help text
//   paths.cpp     opening the three files, the checks that no file is used twice,
//                 the locks and the sizes the outputs start from
//   one_week.cpp  the run of one week: the transfer and its dispatch loop
//   stop.cpp      the stop signals, and whether a run keeps its week or takes it back
//   weeks.cpp     many weeks in one run
//   getpath.cpp   the paths asked for on the console
#pragma once

#include <sys/stat.h>

#include <string>
#include <vector>

#include "driver/driver.h"
#include "driver/weeks.h"

// driver.cpp

// Writes to standard error, unless it is one of the run's files.
[[gnu::format(printf, 1, 2)]] void tell(const char* format, ...);
// The last line told on standard error named the tape: a "nothing appended" line
// behind it need not name it again.
extern bool told_tape;
// The files the run opens as its FMS file and its report file: the parts of a week
// of a many-week run, or the files themselves. Opening and writing fail on these, and
// are told by their names.
const std::string& fms_file();
const std::string& rpt_file();
// Takes what a quiet run does not show off the screen and the tape reader's messages.
void quiet_screen();

// options.cpp

// What the command line asks for.
struct command_line {
    std::vector<std::string> paths; // the paths of a run of one week, as given
    bool many = false;              // --fms and --rpt: a run of many weeks
    weeks_request weeks;            // the options of a run of many weeks
};
// Takes the options from the command line, left to right, and gathers the paths.
// Returns -1 to go on, or the exit status of an option that ends the program at once
// (--help, --version, a wrong command line, told).
int take_options(int argc, char** argv, command_line& line);

// paths.cpp

// Before anything is said of the three files: a standard stream that is one of
// them takes nothing from this run (see paths.cpp).
void keep_streams_off_run_files();
// True when no file of the run is used twice; else tells the first such file.
bool files_distinct();
// True when both stand for the same regular file. Devices such as /dev/null may well
// be given twice.
bool same_regular_file(const struct stat& a, const struct stat& b);
// Locks both outputs (not the parts of a week) and notes the sizes they start from;
// false, told, when either fails.
bool lock_and_measure();

// one_week.cpp

// Opening, the check that no file is used twice, the transfer; returns the exit
// status.
int run_files();

// stop.cpp

// Set once the run's week is in both files for good (in a run of many weeks: once
// every week is).
extern bool week_appended;
// Forgets the stop of an earlier run: no signal, nothing appended, nothing armed.
void stop_start();
// The run goes on while nothing has interrupted it and every write has succeeded.
bool run_may_go_on();
// From here on the run appends: a run that stops takes back what it appended.
void start_appending();
// The end of a run whose tape header record was found: keeps the week in both files,
// or takes it back from both; closes the files and returns the exit status.
int keep_or_take_back();
// The end of a run that found no tape header record: tells why; closes the files and
// returns the exit status, 1.
int stop_before_header();
// The end of a run that memory ran out for: tells it, takes back what the run
// appended; closes the files and returns the exit status, 1.
int stop_out_of_memory();
// Closes the tape and both output files; an output that this run created and that is
// still empty is removed, unless the run appended its week.
void close_files();
