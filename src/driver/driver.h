// Run control: the run driver and interactive path entry, as the program, the tests
// and the fuzz target use them.
#pragma once

#include <cstdio>
#include <string>

#include "output/output.h"
#include "tape/tape.h"

// The paths of the FMS file and the report file (the tape's is dat_path). Held
// whole, whatever their length; set from the command line or by getpath.
extern std::string fms_path;
extern std::string rpt_path;
// A week converted into parts for a run of many weeks (weeks.cpp): the files the run
// appends to in place of fms_path and rpt_path, which its messages still name but
// for the opening and writing of the parts; and the descriptors of the FMS file and
// the report file themselves, which the tape must be neither of. Empty and -1 in a
// run of one week.
extern std::string fms_part;
extern std::string rpt_part;
extern int fms_fd_real;
extern int rpt_fd_real;
// Files openall could not open in this run.
extern int rtncode;
// The tape layout asked for by --lines or --records; automatic without them.
extern layout_request layout_option;
// A quiet run (-q): nothing on the screen, and on standard error only the messages
// that begin with "tape2fms: ".
extern bool quiet;

// Sets every global of a run afresh, in every subsystem.
void start_run();
// Asks on the console for the three paths, each confirmed; returns 1 when all three
// were accepted, 0 when standard input ended first.
int getpath();
// Opens the three files, naming each that cannot be opened on the console with the
// reason; returns the number of files that could not be opened.
int openall();
// Standard error is one of the run's files: nothing more is said there. Set by the
// run of many weeks, as the run of one week sets it for itself.
void mute_errors();
bool errors_are_muted();
// Flushes the screen, then writes "tape2fms: WHAT: REASON" to standard error.
void warn(const std::string& what, const char* reason);
// Writes the banner line that opens this run's part of the FMS file.
void write_banner();
// The run on open files: header search, banner, dispatch loop, closing, run report.
// Closes the tape file, the FMS file and the report file; returns the exit status.
int transfer();
// Takes the lock of an output file for the run, or tells why it cannot: in use by
// another run, or the lock's own failure.
bool lock_output(out_file& f, const std::string& path);
// From here on an interrupt (stop_signals: SIGINT, SIGTERM, SIGHUP) stops the run
// where it stands, so that it can be taken back (stop.cpp).
void arm_stop_signals();
// A whole run from the command line; returns the exit status. Never exits.
int tape2fms_main(int argc, char** argv);
// The signal that interrupted the run (SIGINT, SIGTERM or SIGHUP), 0 when none did:
// the program then ends by it, as the signal's default action would have ended it.
int run_signal();
// Ends the program by the signal that interrupted the run, when one did, as its
// default action would have ended it; returns when none did.
void end_by_run_signal();
