// Main tag and subtag recognition: where groups begin, and which PATN subtag a record carries.
#include <array>
#include <cstdint>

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

// The first four characters of a table entry, or of the current record, as one word.
// No entry holds a NUL there, so a record whose text is shorter than four characters
// (its NUL among them) matches no entry.
static constexpr uint32_t tag_word(const char* tag)
{
    return static_cast<uint32_t>(static_cast<unsigned char>(tag[0])) |
           static_cast<uint32_t>(static_cast<unsigned char>(tag[1])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(tag[2])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(tag[3])) << 24;
}

template <int n>
static constexpr std::array<uint32_t, n> tag_words(const char (&table)[n][5])
{
    std::array<uint32_t, n> words{};
    for (int i = 0; i < n; ++i)
        words[static_cast<size_t>(i)] = tag_word(table[i]);
    return words;
}
static constexpr auto group_words = tag_words(group_tags);
static constexpr auto subtag_words = tag_words(tags);

// Returns the index of the first table entry the current record begins with, or n.
template <size_t n>
static int find_tag(const std::array<uint32_t, n>& words)
{
    const uint32_t word = tag_word(tape_rec.fullrec);
    for (size_t i = 0; i < n; ++i)
        if (words[i] == word)
            return static_cast<int>(i);
    return static_cast<int>(n);
}

// may_open_group relies on it: every entry has a capital letter in column 4.
static constexpr bool capital_in_column_4()
{
    for (const auto& tag : group_tags)
        if (tag[3] < 'A' || tag[3] > 'Z')
            return false;
    return true;
}
static_assert(capital_in_column_4());

// Every main tag is four capital letters, while nearly every record of a tape carries
// a subtag ("PAR ") or continues a text (four blanks): a character in column 4 that
// is not a capital letter settles the record without the table.
int check_main_tags()
{
    if (read_rec() == -1)
        return -1;
    if (!may_open_group(tape_rec.fullrec[3]))
        return 0;
    int i = find_tag(group_words);
    return i < 21 ? i : 0;
}

// Skipping a group without section writer: the records that cannot open a group are
// passed over in the reader's block, and check_main_tags reads every other one, so
// that the result and tape_rec are what calling check_main_tags until it gives a
// result other than 0 would leave.
int skip_group()
{
    int i;
    do
        pass_over_text_records();
    while ((i = check_main_tags()) == 0);
    return i;
}

int subtag()
{
    int i = find_tag(subtag_words);
    return i < 18 ? i : 0;
}
