// Issue date formatting: "19950103" becomes "01-03-95".
#include <cstring>

#include "sections/sections.h"
#include "tape/tape.h"

// Appends at most two characters of src at the first NUL of dates, stopping at a NUL
// in src, and ends the text with a NUL. The first NUL can stand anywhere from
// position 0 to 6, so the NUL written last lands at position 8 at the latest.
static void append2(const char* src)
{
    size_t end = std::strlen(dates);
    size_t k = 0;
    while (k < 2 && src[k] != '\0')
        dates[end++] = src[k++];
    dates[end] = '\0';
}

// Month (field characters 5 and 6), a hyphen, day (7 and 8), a hyphen, year (3 and
// 4), each piece appended where the text built so far ends. A field cut short by the
// reader still gives a date: the pieces then read the bytes the reader left behind
// the text (still inside the record), and a hyphen set beyond the text's end is
// overwritten by the next append ("1994121" gives "12-194").
void day_date()
{
    const char* info = tape_rec.subrec.info;
    std::memset(dates, 0, sizeof dates);
    append2(info + 4);
    dates[2] = '-';
    append2(info + 6);
    dates[5] = '-';
    append2(info + 2);
    dates[8] = '\0';
}
