// The FMS line buffer and the state the section writers share over a run.
#include "sections/sections.h"

#include <cstring>

fms_rec_type fms;
bool invalid_patent;
char dates[9];
class_code clas;

void sections_start()
{
    fms.full.clear();
    fms.full.reserve(256);
    invalid_patent = false;
    std::memset(dates, 0, sizeof dates);
    clas.length = 0;
}
