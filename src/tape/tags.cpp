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

// A table of words looked up in one step: each word has a slot of its own among
// 128, found from the word by a multiplication, so that a record is compared with
// one entry instead of each in turn. The multiplier is the first that gives every
// word of the table a slot of its own; it is found when the program is compiled.
template <size_t n>
struct word_lookup {
    static constexpr int empty = -1;
    uint32_t multiplier = 0;
    std::array<uint32_t, 128> words{};
    std::array<int8_t, 128> index{};

    static constexpr size_t slot(uint32_t word, uint32_t multiplier)
    {
        return static_cast<size_t>((word * multiplier) >> 25);
    }

    constexpr explicit word_lookup(const std::array<uint32_t, n>& table)
    {
        for (uint32_t m = 0x9E3779B1;; m += 2) {
            index.fill(empty);
            bool apart = true;
            for (size_t i = 0; i < n && apart; ++i) {
                size_t k = slot(table[i], m);
                if (index[k] != empty)
                    apart = false;
                words[k] = table[i];
                index[k] = static_cast<int8_t>(i);
            }
            if (apart) {
                multiplier = m;
                return;
            }
        }
    }

    // The index of the entry the four bytes at text make, or n.
    int find(const char* text) const
    {
        const uint32_t word = tag_word(text);
        size_t k = slot(word, multiplier);
        return index[k] != empty && words[k] == word ? index[k] : static_cast<int>(n);
    }
};
static constexpr word_lookup<21> group_lookup(group_words);
static constexpr word_lookup<18> subtag_lookup(subtag_words);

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
[[gnu::always_inline]] static inline int group_of(const char* text)
{
    if (!may_open_group(text[3]))
        return 0;
    int i = group_lookup.find(text);
    return i < 21 ? i : 0;
}

int group_tag(const char* text)
{
    return group_of(text);
}

group_set group_set_of(std::initializer_list<const char*> names)
{
    group_set set = 0;
    for (const char* tag : names)
        set |= group_set{1} << group_of(tag);
    return set;
}

int check_main_tags()
{
    if (read_rec() == -1)
        return -1;
    return group_of(tape_rec.fullrec);
}

int subtag()
{
    int i = subtag_lookup.find(tape_rec.fullrec);
    return i < 18 ? i : 0;
}
