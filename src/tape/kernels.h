// The versions of the reader's kernels for each set of vector instructions, and the
// pointers that set_reader_vectors (vectors.cpp) points at the ones that run. The
// pointers start at the scalar versions, which every processor runs, and are set
// before main runs; the line map's are in line_map.h, the XML scan's in xml_week.h.
#pragma once

#include <cstddef>

#include "tape/tape.h"

// The plain record of a record tape handed out at once (read_rec, tape.h).
int read_rec_scalar();
int read_rec_sse2();

// A line of `length` bytes (at most 80) laid on blanks in tape_rec; returns the length
// of the record's text.
int lay_line_scalar(const char* line, size_t length);
int lay_line_sse2(const char* line, size_t length);
int lay_line_avx512(const char* line, size_t length);
extern int (*lay_line)(const char* line, size_t length);

// Passes over the whole records of buf from pos on (up to len) that open no group
// of `stops`; returns the position of the first other record, or of the first piece
// of fewer than 80 bytes.
size_t pass_records_scalar(const char* buf, size_t pos, size_t len, group_set stops);
size_t pass_records_sse2(const char* buf, size_t pos, size_t len, group_set stops);
extern size_t (*pass_records)(const char* buf, size_t pos, size_t len, group_set stops);

// The 80 bytes at `from` copied to `to` with every blank made "0" (the class codes'
// digits, clas.cpp).
void zeros_for_blanks_scalar(const char* from, char* to);
void zeros_for_blanks_sse2(const char* from, char* to);
