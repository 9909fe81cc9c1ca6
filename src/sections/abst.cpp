// The abstract section: the heading, then the text of every record of the "ABST"
// group that holds any, one line each, written straight from the record.
#include <cstring>

#include "sections/sections.h"
#include "tape/tape.h"

// The test looks at all 75 positions of info, also those behind the end of the
// text, so a record the reader cut short at a newline in column 6 still counts when
// text stands behind it (and then writes an empty line). A text that ends in column
// 6 or later on a character other than a blank settles it at once.
static bool holds_text(const char* info)
{
    if (rec_length > 5 && tape_rec.fullrec[rec_length - 1] != ' ')
        return true;
    for (int i = 0; i < 75; ++i)
        if (info[i] != ' ' && info[i] != '\0' && info[i] != '\n')
            return true;
    return false;
}

int process_abst()
{
    out_puts(pFms, "ABSTRACT :\n");
    while (check_main_tags() == 0) {
        const char* info = tape_rec.subrec.info;
        if (holds_text(info))
            out_put_line(pFms, info, info_length());
    }
    return 0;
}
