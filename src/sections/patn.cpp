// The patent section: the PATENT NUMBER, TITLE and ISSUE DATE lines of each patent,
// and the hand-over of every patent number to the sequence audit.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "audit/audit.h"
#include "sections/sections.h"
#include "tape/tape.h"

// Forms the normalised number from a "WKU " field by its first character; returns
// false when that character is not accepted (an empty field included). Only the
// characters the field has are taken: nothing behind its end enters the number.
static bool form_number(const char* field, size_t length, std::string& number)
{
    static constexpr int zero_rule[] = {2, 3, 4, 5, 6, 7, 8};
    static constexpr int design_rule[] = {1, 3, 4, 5, 6, 7, 8};
    static constexpr int letters_rule[] = {1, 2, 4, 5, 6, 7, 8};
    const int* rule;
    switch (field[0]) {
    case '0': rule = zero_rule; break;
    case 'D': rule = design_rule; break;
    case 'P': case 'T': case 'R': case 'H': rule = letters_rule; break;
    default: return false;
    }
    number.clear();
    for (int i = 0; i < 7 && static_cast<size_t>(rule[i]) <= length; ++i)
        number.push_back(field[rule[i] - 1]);
    return true;
}

// An XML document's number is its doc-number (8 characters, no check digit) with the
// zeros between its leading letters and its first other digit removed: D0701016 gives
// D701016, 11540449 stays whole. A number that is empty, made of zeros behind its
// letters, or whose first character is none of the digits and D, P, T, R, H is
// refused.
static bool form_doc_number(const char* field, size_t length, std::string& number)
{
    if (length == 0)
        return false;
    char first = field[0];
    if (!(first >= '0' && first <= '9') && (first == '\0' || std::strchr("DPTRH", first) == nullptr))
        return false;
    size_t letters = 0;
    while (letters < length && ((field[letters] >= 'A' && field[letters] <= 'Z') ||
                                (field[letters] >= 'a' && field[letters] <= 'z')))
        ++letters;
    size_t digits = letters;
    while (digits < length && field[digits] == '0')
        ++digits;
    if (digits == length)
        return false;
    number.assign(field, letters);
    number.append(field + digits, length - digits);
    return true;
}

// What strtol(text, nullptr, 10) gives, without the call: white space, a sign, then
// the digits. A record's number has at most 7 characters; an XML document's may have
// more, and its value is then held at the bounds of 32 bits, as strtol holds a value
// at the bounds of a long.
static int32_t leading_number(const char* text)
{
    while (*text == ' ' || (*text >= '\t' && *text <= '\r'))
        ++text;
    bool negative = *text == '-';
    if (*text == '+' || *text == '-')
        ++text;
    int64_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text)
        value = std::min<int64_t>(value * 10 + (*text - '0'), int64_t{INT32_MAX} + 1);
    if (negative)
        return static_cast<int32_t>(-value);
    return static_cast<int32_t>(std::min<int64_t>(value, INT32_MAX));
}

// Splits `patent`: the type is the leading run of characters coded 0x3A to 0x7F
// (the letters among them), the numeric part the text-to-long value of the rest.
static void split_patent()
{
    size_t n = 0;
    while (n < patent.size() && static_cast<unsigned char>(patent[n]) >= 0x3A &&
           static_cast<unsigned char>(patent[n]) <= 0x7F)
        ++n;
    type.assign(patent, 0, n);
    pat_num = leading_number(patent.c_str() + n);
}

// The PATENT NUMBER line and the hand-over to the audit. A number whose first
// character is not accepted stops the run: no line, no audit.
static bool patent_number()
{
    std::string number;
    bool formed = layout == tape_layout::xml ? form_doc_number(tape_rec.subrec.info, info_length(), number)
                                              : form_number(tape_rec.subrec.info, info_length(), number);
    if (!formed) {
        out_puts(screen, "\n\ninvalid patent number");
        invalid_patent = true;
        return false;
    }
    fms_line("PATENT NUMBER = ", number);
    patent = number;
    split_patent();
    audit_patent();
    return true;
}

// Title text. A record whose last non-blank character stands in column 4 or earlier
// (a blank record, a tag alone) ends before column 6, and its info holds the 75
// blanks behind the text: such a record gives an empty line, as one that ends in
// column 5 (empty info) does. Every other title record writes its info as it stands.
static bool holds_blank_fill(const char* info)
{
    if (rec_length > 5)
        return false; // info is the text from column 6 on, ended by its NUL
    for (int i = 0; i < 75; ++i)
        if (info[i] != ' ')
            return false;
    return true;
}

static void title_line(bool ttl)
{
    std::string_view text;
    if (!holds_blank_fill(tape_rec.subrec.info))
        text = std::string_view(tape_rec.subrec.info, info_length());
    fms_line(ttl ? "" : "TITLE = ", text);
}

// The ISSUE DATE line, in the numeric form month-day-year.
static void issue_date()
{
    day_date();
    fms_line("ISSUE DATE = ", std::string_view(dates, strnlen(dates, 9)));
}

// Each record is judged by the first of these that applies: "WKU ", then title text
// ("TTL ", or any record without PATN subtag while a title is open), then "ISD ".
// `ttl` lives for one group: only "ISD " or the end of the group closes a title.
int process_patn()
{
    // Counted as the audit counts: past 2^31 groups the count wraps, never overflows.
    number_of_patents = static_cast<int32_t>(static_cast<uint32_t>(number_of_patents) + 1u);
    bool ttl = false;
    out_putc(pFms, '\n');
    while (check_main_tags() == 0) {
        const char* rec = tape_rec.fullrec;
        if (tag_matches(rec, "WKU ")) {
            if (!patent_number())
                return 0;
        } else if (tag_matches(rec, "TTL ") || (ttl && subtag() == 0)) {
            title_line(ttl);
            ttl = true;
        } else if (tag_matches(rec, "ISD ")) {
            ttl = false;
            issue_date();
        }
    }
    return 0;
}
