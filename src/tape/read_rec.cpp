// The tape record reader: turns the tape file into 80-byte records in tape_rec. A
// record tape's records are handed out here; a line file's lines by read_line.cpp
// and an XML week's documents by xml_week.cpp, from the block that fill.cpp fills.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "tape/kernels.h"
#include "tape/plain.h"
#include "tape/reader.h"
#include "tape/xml_week.h"

tape_data tape_rec;
int rec_length;
int finish;
int sucess;
std::string tape_error;
std::string dat_path;
FILE* pIn;
bool (*tape_may_go_on)();
const char* const tape_stopped = "the run was stopped";
bool tell_short_record;
void (*tape_before_message)();
tape_layout layout;

reader_state rd;

void tape_start()
{
    tape_stop_reading();
    std::memset(&tape_rec, 0, sizeof tape_rec);
    dat_path.clear();
    tape_may_go_on = nullptr;
    tell_short_record = true;
    tape_before_message = nullptr;
    rec_length = 0;
    finish = 0;
    sucess = 0;
    tape_error.clear();
    layout = tape_layout::records;
    rd = {};
}

// A record tape: 80 bytes a record, without separators; the last record may be
// shorter and is laid on blanks. A record whose first byte is a newline or a NUL is
// dropped. Plain records are handed out by read_rec itself; this reads every other.
[[gnu::noinline]] static int read_tape_record()
{
    char* rec = tape_rec.fullrec;
    for (;;) {
        if (finish == -1)
            return -1;
        if (rd.tape_len - rd.tape_pos < 80 && !rd.tape_eof)
            fill(80);
        size_t n = std::min<size_t>(rd.tape_len - rd.tape_pos, 80);
        const char* bytes = tape_buf + rd.tape_pos;
        rd.tape_pos += n;
        // A piece cut short by a failed read is no short last record.
        if (n == 0 || (n < 80 && !rd.tape_failure.empty()))
            return end_or_failure();
        std::memset(rec, ' ', 80);
        std::memcpy(rec, bytes, n);
        if (n < 80 && tell_short_record) {
            if (tape_before_message != nullptr)
                tape_before_message();
            std::fprintf(stderr, "%d bytes\r", static_cast<int>(n));
        }
        if (rec[0] == '\0' || rec[0] == '\n')
            continue;
        return finish_record();
    }
}

// The records of an XML weekly file, as its documents give them, laid on blanks as a
// tape's. A patent number's record that the document leaves empty keeps its subtag,
// "WKU " with an empty field, so that the patent section refuses it. A failed read of
// the text is told before what the reader made of the text cut short.
[[gnu::noinline]] static int read_xml_record()
{
    if (finish == -1)
        return -1;
    const char* rec = xml_next_record();
    if (rec == nullptr) {
        if (!rd.tape_failure.empty())
            tape_error = rd.tape_failure;
        else
            tape_error = xml_error;
        return input_ended();
    }
    std::memcpy(tape_rec.fullrec, rec, 80);
    int length = finish_record();
    if (length == 3 && std::memcmp(rec, "WKU ", 4) == 0) {
        tape_rec.fullrec[3] = ' ';
        tape_rec.fullrec[4] = '\0';
        tape_rec.fullrec[5] = '\0';
        length = 4;
    }
    return length;
}

[[gnu::noinline]] static int read_rec_slow()
{
    switch (layout) {
    case tape_layout::records: rec_length = read_tape_record(); break;
    case tape_layout::lines: rec_length = read_line_record(); break;
    case tape_layout::xml: rec_length = read_xml_record(); break;
    }
    return rec_length;
}

// The plain record of a record tape, the common case, is handed out here: copied
// into tape_rec as it is tested, its length the position behind its last character
// that is not a blank. Everything else (the end of the block, a short last record,
// newline and NUL bytes, a line file) takes the longer way. One version with SSE2,
// one without; set_reader_vectors points read_rec at one of them.
template <bool sse2>
[[gnu::always_inline]] static inline int read_rec_with()
{
    if (rd.tape_pos + 80 <= rd.plain_end) [[likely]] {
        const char* bytes = tape_buf + rd.tape_pos;
        int last;
#if defined(__SSE2__)
        if constexpr (sse2) {
            last = copy_plain(tape_rec.fullrec, bytes);
        } else
#endif
        {
            last = plain_record(bytes) ? last_not_blank(bytes) : -1;
            if (last >= 0)
                std::memcpy(tape_rec.fullrec, bytes, 80);
        }
        if (last >= 0) [[likely]] {
            rd.tape_pos += 80;
            tape_rec.fullrec[last + 1] = '\0';
            return rec_length = last + 1;
        }
    }
    return read_rec_slow();
}

int read_rec_scalar()
{
    return read_rec_with<false>();
}

int read_rec_sse2()
{
    return read_rec_with<true>();
}

int (*read_rec)() = read_rec_scalar;

// The test comes before each read; at the start the record buffer is empty, so at
// least one record is read.
int get_header()
{
    // An XML week has no header record: its first grant document stands in its place.
    // A week that stops before that document is converted has no header either.
    if (layout == tape_layout::xml) {
        sucess = read_rec();
        return sucess == -1 ? 0 : sucess;
    }
    while (std::strncmp(tape_rec.fullrec, "HHHHH", 5) != 0 && sucess != -1)
        sucess = read_rec();
    if (std::strncmp(tape_rec.fullrec, "HHHHH", 5) != 0)
        return 0;
    sucess = read_rec();
    return sucess;
}
