// The inventor section: one labelled line per name, street, city, state, country
// or ZIP record of an "INVT" group, in record order.
#include "sections/sections.h"
#include "tape/tape.h"

// Every label is 11 characters, right-aligned on the equals sign of "INVENTOR = ".
struct invt_entry {
    const char* tag;
    std::string_view label;
};
static constexpr invt_entry invt_tags[6] = {
    {"NAM ", "INVENTOR = "}, {"STR ", "  STREET = "}, {"CTY ", "    CITY = "},
    {"STA ", "   STATE = "}, {"CNT ", " COUNTRY = "}, {"ZIP ", "     ZIP = "},
};

// The value is info as the reader left it, whole: a 75-character value gives an
// 86-character line.
int process_invt()
{
    while (check_main_tags() == 0) {
        for (const auto& entry : invt_tags) {
            if (tag_matches(tape_rec.fullrec, entry.tag)) {
                fms_line(entry.label, std::string_view(tape_rec.subrec.info, info_length()));
                break;
            }
        }
    }
    return 0;
}
