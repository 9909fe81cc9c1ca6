// The classification section: the class line of the "OCL " record and the
// cross-reference lines that gather the "XCL " classes, as many to a line as fit.
#include <cstring>

#include "sections/sections.h"
#include "tape/tape.h"

// The class part is always taken from the field's characters 1 to 3, also when the
// field is shorter: its terminating NUL is then copied and ends the code there, with
// no slash. From the 4th character on, a full stop goes before the 7th and the 10th;
// every copied blank shows as "0". Longer fields are formatted whole.
void clas_prep()
{
    const char* info = tape_rec.subrec.info;
    int fin = static_cast<int>(info_length());
    // At most 75 characters of field, a slash and two full stops, built here and
    // then put into clas, which so only grows by the few characters a longer code
    // has over the last.
    char code[80];
    int n = 0;
    for (int k = 1; k <= 3; ++k) {
        char c = info[k - 1];
        if (c == '\0')
            break;
        code[n++] = c == ' ' ? '0' : c;
    }
    if (n == 3) {
        code[n++] = '/';
        for (int k = 4; k <= fin; ++k) {
            if (k == 7 || k == 10)
                code[n++] = '.';
            char c = info[k - 1];
            code[n++] = c == ' ' ? '0' : c;
        }
    }
    clas.resize(static_cast<size_t>(n));
    std::memcpy(clas.data(), code, static_cast<size_t>(n));
}

// A cross-reference line is pending in fms from the group's first "XCL " record until
// the next class does not fit, an "OCL " record joins its class line to it, or the
// group ends. The fit test subtracts, so it is done in signed arithmetic: a code of
// more than 79 characters never fits.
int process_clas()
{
    std::string strr = "     TYPE=   ";
    std::string stra = "CLASS=";
    int xcl = 0;
    bool not_first = false;
    fms_reset();
    while (check_main_tags() == 0) {
        const char* rec = tape_rec.fullrec;
        if (tag_matches(rec, "OCL ")) {
            clas_prep();
            strr.resize(12);
            strr.append(clas, 0, 3);
            stra.resize(6);
            stra.append(clas);
            fms_append(stra);
            fms_append(strr);
            fms_write();
            fms_reset();
        } else if (tag_matches(rec, "XCL ")) {
            ++xcl;
            clas_prep();
            if (!not_first) {
                not_first = true;
                fms_append("CROSS REFERENCE CLASS=");
                fms_append(clas);
            } else if (static_cast<long>(fms.full.size()) < 79 - static_cast<long>(clas.size())) {
                fms_append(clas);
            } else {
                fms_write();
                fms_reset();
                fms_append(clas);
            }
            fms_append("   ");
        }
    }
    if (xcl != 0)
        fms_write();
    return 0;
}
