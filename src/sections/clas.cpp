// The classification section: the class line of the "OCL " record and the
// cross-reference lines that gather the "XCL " classes, as many to a line as fit.
#include <algorithm>
#include <cstring>

#include "sections/sections.h"
#include "tape/tape.h"
#include "tape/vectors.h"

// The class part is always taken from the field's characters 1 to 3, also when the
// field is shorter: its terminating NUL is then copied and ends the code there, with
// no slash. From the 4th character on, a full stop goes before the 7th and the 10th;
// every copied blank shows as "0". Longer fields are formatted whole.
//
// The field has no NUL before its end, so the code is the field's characters with
// the slash and the full stops put in where the field reaches them: the record's 80
// columns have their blanks made "0" sixteen at a time, the pieces are moved in at
// their places whole, and the length of the code cuts what lies behind the field.
void clas_prep()
{
    int fin = static_cast<int>(info_length());
    char zeroed[80];
    zeros_for_blanks(tape_rec.fullrec, zeroed);
    const char* field = zeroed + 5;
    // Characters 1 to 3, "/", 4 to 6, ".", 7 to 9, ".", 10 on: at most 78.
    char* code = clas.text;
    std::memcpy(code, field, 3);
    code[3] = '/';
    std::memcpy(code + 4, field + 3, 3);
    code[7] = '.';
    std::memcpy(code + 8, field + 6, 3);
    code[11] = '.';
    std::memcpy(code + 12, field + 9, 66);
    int n = fin < 3 ? fin : fin + 1 + (fin > 6) + (fin > 9);
    clas.length = static_cast<size_t>(n);
}

// A cross-reference line is pending in fms from the group's first "XCL " record until
// the next class does not fit, an "OCL " record joins its class line to it, or the
// group ends. The fit test subtracts, so it is done in signed arithmetic: a code of
// more than 79 characters never fits.
int process_clas()
{
    int xcl = 0;
    bool not_first = false;
    fms_reset();
    while (check_main_tags() == 0) {
        const char* rec = tape_rec.fullrec;
        if (tag_matches(rec, "OCL ")) {
            clas_prep();
            // The class line goes behind the cross-reference text pending, if any.
            std::string_view code = clas.view();
            out_put(pFms, fms.full);
            out_puts(pFms, "CLASS=");
            out_put(pFms, code.data(), code.size());
            out_puts(pFms, "     TYPE=  ");
            out_put_line(pFms, code.data(), std::min<size_t>(code.size(), 3));
            fms_reset();
        } else if (tag_matches(rec, "XCL ")) {
            ++xcl;
            clas_prep();
            if (!not_first) {
                not_first = true;
                fms_append("CROSS REFERENCE CLASS=");
                fms_append(clas.view());
            } else if (static_cast<long>(fms.full.size()) < 79 - static_cast<long>(clas.length)) {
                fms_append(clas.view());
            } else {
                fms_write();
                fms_reset();
                fms_append(clas.view());
            }
            fms_append("   ");
        }
    }
    if (xcl != 0)
        fms_write();
    return 0;
}
