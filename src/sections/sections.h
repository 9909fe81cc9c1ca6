// Section writers: turn the groups of one patent into labelled lines of the FMS file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "driver/output.h"

// The output line being assembled for the FMS file. Lines are short (an inventor
// line reaches 86 characters, a class line joined to pending cross-reference text a
// few hundred), so the text is held in a fixed array, with room for the newline
// behind it; a line that outgrows the array moves on into `spill`, so that no line
// is ever cut.
struct fms_rec_type {
    static constexpr size_t room = 512;
    char full[room + 1];
    size_t length = 0;   // of the text, wherever it is held
    bool spilled = false; // the text is in spill
    std::string spill;
};
// The line buffer; every section writer but the abstract uses it.
extern fms_rec_type fms;

// Empties the line buffer.
inline void fms_reset()
{
    fms.length = 0;
    fms.spilled = false;
}
// Appends a text to the line buffer.
void fms_append_spilled(std::string_view text);
inline void fms_append(std::string_view text)
{
    if (!fms.spilled && text.size() <= fms_rec_type::room - fms.length) {
        std::memcpy(fms.full + fms.length, text.data(), text.size());
        fms.length += text.size();
    } else {
        fms_append_spilled(text);
    }
}
// Writes the line buffer and a newline to the FMS file.
inline void fms_write()
{
    if (!fms.spilled) {
        fms.full[fms.length] = '\n';
        out_put(pFms, fms.full, fms.length + 1);
    } else {
        out_put(pFms, fms.spill);
        out_putc(pFms, '\n');
    }
}

// "PATN" groups entered in this run; counted by process_patn, read by the audit.
extern int32_t number_of_patents;
// The current patent number (at most 7 characters), its type prefix and its
// numeric part; set by process_patn at every "WKU " record, read by the audit.
extern std::string patent;
extern std::string type;
extern int32_t pat_num;
// Set by process_patn when a patent number is refused; the run driver then stops.
extern bool invalid_patent;
// The issue date text built by day_date: month-day-yy, at most 8 characters.
extern char dates[9];
// The formatted class code of the last "OCL " or "XCL " record; set by clas_prep.
extern std::string clas;

// Sets the section writers' state afresh for a new run.
void sections_start();

int process_patn();
void day_date();
int process_invt();
int process_assg();
int process_clas();
void clas_prep();
int process_abst();
