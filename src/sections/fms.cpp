// The FMS line buffer and the state the section writers share over a run.
#include "sections/sections.h"

#include <cstring>

fms_rec_type fms;
int32_t number_of_patents;
std::string patent;
std::string type;
int32_t pat_num;
bool invalid_patent;
char dates[9];
std::string clas;

void sections_start()
{
    fms_reset();
    fms.spill.clear();
    number_of_patents = 0;
    patent.clear();
    type.clear();
    pat_num = 0;
    invalid_patent = false;
    std::memset(dates, 0, sizeof dates);
    clas.clear();
}

void fms_append_spilled(std::string_view text)
{
    if (!fms.spilled) {
        fms.spill.clear();
        fms.spill.append(fms.full, fms.length);
        fms.spilled = true;
    }
    fms.spill.append(text);
    fms.length = fms.spill.size();
}
