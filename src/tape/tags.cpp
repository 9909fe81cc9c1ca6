// Main tag and subtag recognition: where groups begin, and which PATN subtag a record carries.
#include "tape/tape.h"

// Entry 0 is a placeholder, so that 0 always means "opens no group".
static constexpr char group_tags[21][5] = {
    "XXXX", "PATN", "INVT", "ASSG", "PRIR", "REIS", "RLAP", "CLAS", "UREF", "FREF", "OREF",
    "LREP", "PCTA", "ABST", "GOVT", "PARN", "BSUM", "DRWD", "DETD", "CLMS", "DCLM",
};

// Entry 0 is a real subtag: a result of 0 stands for "WKU " and for no subtag alike.
static constexpr char tags[18][5] = {
    "WKU ", "SRC ", "APN ", "APT ", "PBL ", "ART ", "APD ", "TTL ", "ISD ",
    "NCL ", "ECL ", "EXA ", "EXP ", "NDR ", "NFG ", "DCD ", "NPS ", "TRM ",
};

// No entry holds a NUL in its first four characters, so the text's NUL ends a match.
bool tag_matches(const char* text, const char* tag)
{
    for (int i = 0; i < 4; ++i)
        if (text[i] != tag[i])
            return false;
    return true;
}

// Returns the index of the first table entry the current record begins with, or n.
template <int n>
static int find_tag(const char (&table)[n][5])
{
    for (int i = 0; i < n; ++i)
        if (tag_matches(tape_rec.fullrec, table[i]))
            return i;
    return n;
}

int check_main_tags()
{
    if (read_rec() == -1)
        return -1;
    int i = find_tag(group_tags);
    return i < 21 ? i : 0;
}

int subtag()
{
    int i = find_tag(tags);
    return i < 18 ? i : 0;
}
