// The skip: the groups that no section writer reads are passed over where their
// records stand in the reader's block, the few that may open a group looked at.
#include <bit>
#include <cstdint>
#include <cstring>

#include "tape/capitals.h"
#include "tape/kernels.h"
#include "tape/reader.h"

// True when the record or line at text may open a group of `stops`: column 4 first,
// which settles nearly every one without a call.
static inline bool opens_group_of(const char* text, group_set stops)
{
    return may_open_group(text[3]) && (stops >> group_tag(text) & 1) != 0;
}

// Passes over the whole records of buf from pos on (up to len) that open no group
// of `stops`; returns the position of the first other record, or of the first piece
// of fewer than 80 bytes.
// One version with SSE2, one without; set_reader_vectors points pass_records at one
// of them.
size_t pass_records_scalar(const char* buf, size_t pos, size_t len, group_set stops)
{
    while (len - pos >= 80 && !opens_group_of(buf + pos, stops))
        pos += 80;
    return pos;
}

#if defined(__SSE2__)
size_t pass_records_sse2(const char* buf, size_t pos, size_t len, group_set stops)
{
    // Eight records a step: columns 3 and 4 of each in one vector, the column 4 bytes
    // tested for a capital letter all at once; each record of the eight whose column
    // 4 holds one is then looked at in turn.
    while (len - pos >= 640) {
        const char* rec = buf + pos;
        auto cols_3_4 = [rec](int i) {
            int16_t two;
            std::memcpy(&two, rec + 80 * i + 2, 2);
            return two;
        };
        __m128i v = _mm_cvtsi32_si128(cols_3_4(0));
        v = _mm_insert_epi16(v, cols_3_4(1), 1);
        v = _mm_insert_epi16(v, cols_3_4(2), 2);
        v = _mm_insert_epi16(v, cols_3_4(3), 3);
        v = _mm_insert_epi16(v, cols_3_4(4), 4);
        v = _mm_insert_epi16(v, cols_3_4(5), 5);
        v = _mm_insert_epi16(v, cols_3_4(6), 6);
        v = _mm_insert_epi16(v, cols_3_4(7), 7);
        // Bit 2 i + 1 of the mask is column 4 of record i.
        auto capitals = static_cast<unsigned>(
                            _mm_movemask_epi8(capital_lanes_sse2(v))) & 0xAAAA;
        for (; capitals != 0; capitals &= capitals - 1) {
            size_t at = 80 * static_cast<size_t>(std::countr_zero(capitals) / 2);
            if ((stops >> group_tag(rec + at) & 1) != 0)
                return pos + at;
        }
        pos += 640;
    }
    return pass_records_scalar(buf, pos, len, stops);
}
#else
size_t pass_records_sse2(const char* buf, size_t pos, size_t len, group_set stops)
{
    return pass_records_scalar(buf, pos, len, stops);
}
#endif

size_t (*pass_records)(const char* buf, size_t pos, size_t len, group_set stops) = pass_records_scalar;

// Passes over the records ahead that open no group of `stops`, where they stand in
// the block, without copying them into tape_rec: read one by one through
// check_main_tags they would only stand in tape_rec in turn, each to be replaced by
// the next. A record opens a group by its first four bytes as they stand: a record
// that the reader would cut at a newline or drop there has a newline or NUL among
// them, and then opens none either way. Nearly every record is settled by its
// column 4 alone, which holds a capital letter only where a main tag may stand. The
// first other record, and anything the reader must look at itself (a short last
// record, a line end not yet in the block, a line too long), is left for the next
// read_rec.
static void pass_over_text_records(group_set stops)
{
    if (finish == -1)
        return;
    if (layout == tape_layout::records) {
        rd.tape_pos = pass_records(tape_buf, rd.tape_pos, rd.tape_len, stops);
        return;
    }
    // An XML week's records are few and made one document at a time: each is read.
    if (layout == tape_layout::xml)
        return;
    // The line at tape_pos by its first four bytes; every other by group_lines, up to
    // the last whole line of the block or a line too long.
    size_t pos = rd.tape_pos;
    size_t end = rd.lines_ready;
    if (pos >= end || opens_group_of(tape_buf + pos, stops))
        return;
    size_t i = rd.group_lines_next;
    while (i < rd.group_lines_count && group_lines[i] <= pos)
        ++i;
    for (; i < rd.group_lines_count && group_lines[i] < end; ++i)
        if ((stops >> group_tag(tape_buf + group_lines[i]) & 1) != 0)
            break;
    rd.group_lines_next = i;
    rd.tape_pos = i < rd.group_lines_count && group_lines[i] < end ? group_lines[i] : end;
}

// Skipping groups without section writer: the records that cannot open a group of
// `reads` are passed over in the reader's block, and check_main_tags reads every
// other one, so that the result and tape_rec are what calling check_main_tags until
// it gives -1 or a number in `reads` would leave. Nothing but those numbers tells
// where a group begins, and the records of the groups in between stand in tape_rec
// only to be replaced by the next.
int skip_group(group_set reads)
{
    int i;
    do
        pass_over_text_records(reads);
    while ((i = check_main_tags()) == 0 || (i > 0 && (reads >> i & 1) == 0));
    return i;
}
