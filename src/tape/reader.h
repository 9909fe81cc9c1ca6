// The record reader's own state, shared by the files it is made of: the block fill
// and the layout (fill.cpp, layout.cpp), the line map (line_map.cpp and its kernels,
// line_map_*.cpp), the record and line readers (read_rec.cpp, read_line.cpp, and
// record_end.cpp, which both use) and the skip (skip.cpp). Not for the rest of the program, which sees tape.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/block.h"
#include "tape/tape.h"
#include "tape/unpack.h"

// The characters a record holds, and a line of a line file at most.
inline constexpr size_t record_width = 80;
// The bytes a line may take, its line end included: 80 characters and CR LF. A
// newline in the first line_window bytes of a tape makes it a line file.
inline constexpr size_t line_window = record_width + 2;
// The bytes that tell whether a line is longer than 80 characters: a line window
// and one byte more, where the newline of a line of 81 characters ended by CR LF
// stands.
inline constexpr size_t wide_line_probe = line_window + 1;

// The bytes of the tape's text read and not yet handed out. Records are copied out
// of one large block instead of one fread per record, so that the reader runs at the
// speed of the page cache; the block's size is said where io_block is.
inline constexpr size_t tape_block = io_block;
// The block, behind room for the piece of a record or line that the last fill left
// over; tape_pos..tape_len is not yet handed out. Behind it 128 bytes of slack, never
// filled, so that a line file's block can be mapped 64 bytes at a time with the
// column 4 of each byte's line beside it.
// The block starts on a page: the system copies a file into memory so aligned a
// good deal faster than into memory aligned on 32 bytes only.
inline constexpr size_t tape_headroom = page_size;
// The big buffers stand apart from reader_state and are not reset by tape_start:
// nothing in them is read before the reader has written it in the same run (the
// block up to tape_len, the map's words from map_from on, the lists up to their
// counts), and clearing them would cost a run more than it reads of a small tape.
alignas(page_size) extern char tape_buf[tape_headroom + tape_block + 128];

// The map of a line file's block, made once when the block is filled, from map_from
// (tape_pos then) on. The reader takes each line's end from it, and passes over the
// lines of groups it skips by it without looking at each line.
//
// The newlines: bit i of word w stands for byte 64 w + i of tape_buf. The bytes
// behind tape_len (the slack, or what an earlier fill left there) may set bits that
// are never taken.
extern uint64_t newline_map[sizeof tape_buf / 64 + 16];
// The lines of the block that may open a group, in order: those behind map_from with
// a capital letter in column 4, which every main tag has there. Text and field lines
// have a blank there, so there are a few a patent; the reader passes over the lines
// in between without looking at them.
extern uint32_t group_lines[sizeof tape_buf / 2 + 64];
// The lines that came to 81 characters or more by the map, by their starts, in
// order, to be decided by check_wide_line once the block is mapped (a call from
// the map's loop would cost it its vector registers). At most one a word.
extern uint32_t wide_lines[sizeof tape_buf / 64 + 3];

// Everything else the reader keeps from call to call, set afresh as a whole by
// tape_start (rd = {}), so that a new run inherits nothing. The values given here
// are those of a reader that has read nothing.
struct reader_state {
    // The block: tape_pos..tape_len is read and not yet handed out, and
    // tape_headroom <= tape_len once a fill ran; tape_pos <= tape_len always.
    size_t tape_pos = 0, tape_len = 0;
    // Where the plain records that read_rec hands out at once end: tape_len while a
    // record tape is read and has not ended, 0 otherwise. Set again by set_plain_end
    // whenever one of the three changes, so that read_rec tests one thing.
    size_t plain_end = 0;
    // The last fill met the end of the file, or a failed read: no fill reads more.
    bool tape_eof = false;
    // Why the last fill stopped short of the end of the file; told as tape_error once
    // the records before it have been handed out. Empty while every read succeeded.
    std::string tape_failure;
    // For a regular file: the bytes it held behind the reading position when the run
    // began (-1 for a pipe or a device), and the bytes read since.
    long long tape_expected = -1, tape_read = 0;
    // How the tape file holds its text; set by choose_layout from its first bytes.
    tape_packing packing = tape_packing::none;
    // A thread unpacks the tape ahead (set by choose_layout, cleared by
    // tape_stop_reading): the reads ask its stop flag instead of the run's.
    bool ahead = false;

    // The line map (see newline_map), valid from map_from to tape_len once mapped.
    // group_lines[0..group_lines_count) are the lines that may open a group, in order;
    // those before group_lines_next have been passed. wide_lines[0..wide_lines_count)
    // are the lines to be decided by check_wide_line.
    size_t group_lines_count = 0, group_lines_next = 0, wide_lines_count = 0;
    size_t map_from = 0;
    // Where the last whole line of the block ends: behind the last newline before
    // tape_len, or map_from when the block holds no newline.
    size_t lines_end = 0;
    // The start of the first line of more than 80 characters in the block, SIZE_MAX
    // when there is none; a line that the block does not hold to its end is not looked
    // at here.
    size_t long_line_at = SIZE_MAX;
    // The lines from map_from up to here are whole in the block and no longer than 80
    // characters: the lesser of lines_end and long_line_at.
    size_t lines_ready = 0;
    // The lines before map_from, and the newlines from map_from to tape_len, counted
    // when the block was mapped: the number of a line is told only when it is too long.
    // The lines before map_from in 64 bits, as a line file may hold more than 2^31 lines.
    long long lines_before_map = 0;
    long newlines_mapped = 0;
    // The block has been mapped once: the counts above stand for it.
    bool mapped = false;
};
extern reader_state rd;

inline void set_plain_end()
{
    rd.plain_end = layout == tape_layout::records && finish != -1 ? rd.tape_len : 0;
}

// The block fill (fill.cpp). Refills the block until it holds at least `want` bytes
// not yet handed out, or the file ends; a line file's block is mapped afresh.
void fill(size_t want);
// The file's bytes as they stand, where a packed tape's come from; and the text of an
// XML weekly file, for the XML reader, which keeps a window of its own.
size_t read_file_bytes(char* to, size_t room, bool& eof, std::string& failure);
size_t read_xml_text(char* to, size_t room, bool& eof);
// Which of the run's stop tests the reads ask from here on: the thread's that
// unpacks ahead, or the run's own.
void read_ahead(bool on);

// Maps the block from tape_pos on (fill.cpp), by the line map's kernel.
void map_lines();
// The line map (line_map.cpp).
// The number of the line that starts at `at`, counting from 1.
long long line_number_at(size_t at);
// The newlines among bytes from..to of the block, as the map has them.
long newlines_between(size_t from, size_t to);

// The ends of records and of the input (record_end.cpp). The end of the input, or a read error: -1 from
// now on, and an empty text.
int input_ended();
// The reader has come to the end of the bytes read: the end of the input, or the
// failure that ended the reading.
int end_or_failure();
// The record laid on blanks in tape_rec made a record's text: every newline becomes
// NUL and the NUL goes right behind the last character that is not a blank. Returns
// the length of the text.
int finish_record();
// A line file's next record (read_line.cpp).
int read_line_record();
