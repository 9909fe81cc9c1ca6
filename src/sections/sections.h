// Section writers: turn the groups of one patent into labelled lines of the FMS file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "output/output.h"

// The output line being assembled for the FMS file. An inventor line reaches 86
// characters and a class line joined to pending cross-reference text a few hundred,
// so the text lives in a string that grows: no line is ever cut.
struct fms_rec_type {
    std::string full;
};
// The line buffer; every section writer but the abstract uses it.
extern fms_rec_type fms;

// Empties the line buffer.
inline void fms_reset()
{
    fms.full.clear();
}
// Appends a text to the line buffer.
inline void fms_append(std::string_view text)
{
    fms.full.append(text);
}
// Writes the line buffer and a newline to the FMS file.
inline void fms_write()
{
    out_put_line(pFms, fms.full.data(), fms.full.size());
}
// Writes a line of a label and a value, and its newline, to the FMS file at once:
// the bytes that the line buffer holding the two would write, without passing
// through it. For the lines that are complete as soon as their record is read.
inline void fms_line(std::string_view label, std::string_view value)
{
    out_put(pFms, label.data(), label.size());
    out_put_line(pFms, value.data(), value.size());
}

// Set by process_patn when a patent number is refused; the run driver then stops.
extern bool invalid_patent;
// The issue date text built by day_date: month-day-yy, at most 8 characters.
extern char dates[9];
// The formatted class code of the last "OCL " or "XCL " record; set by clas_prep.
// At most 78 characters: kept in place, for a code is made for nearly every record
// of a class group.
struct class_code {
    char text[80];
    size_t length = 0;
    std::string_view view() const { return {text, length}; }
};
extern class_code clas;

// Sets the section writers' state afresh for a new run.
void sections_start();

int process_patn();
void day_date();
int process_invt();
int process_assg();
int process_clas();
void clas_prep();
int process_abst();
