// XML weekly files (the grant files since 2002): a sequence of XML documents, one per
// patent, each converted into the records of the record-tape patent that holds the
// same values, which the reader then hands out as it hands out a tape's records.
#pragma once

#include <cstddef>
#include <string>

// True when the text whose first n bytes are at `bytes` begins, behind an optional
// UTF-8 byte-order mark and blanks, tabs, carriage returns and newlines, with "<?xml".
bool xml_text(const char* bytes, size_t n);

// Reads up to `room` bytes of the week's text to `to`; sets eof at its end or at a
// failed read (which the caller tells).
using xml_source = size_t (*)(char* to, size_t room, bool& eof);

// Starts reading a week whose first n bytes, at `first`, have been read already
// (`ended` when they are all the text holds); the rest comes from `source`.
void xml_start(const char* first, size_t n, bool ended, xml_source source);
// The next record of the week, 80 bytes; nullptr at the end of the week or where it
// stops short: at a failed read of the source, or with xml_error telling why.
const char* xml_next_record();
// Why the week stopped short: no grant document in it, or document N not a grant,
// not well-formed or cut short. Empty while the week goes on. Set by xml_next_record.
extern std::string xml_error;

// The scan that finds end tags without parsing (the end of a document's bibliographic
// data, its abstract, its root). Returns the first position from `from` up to `to`
// where "</" and the letter `first` or `second`, or "<?x" (the next document's
// declaration), begin in `text`, or `to` where none does, and adds the newlines before
// it to `newlines`. Reads up to 2 bytes behind `to`.
using bulk_scan = size_t (*)(const char* text, size_t from, size_t to, char first, char second, long long& newlines);
// The scan for the processor, chosen by set_reader_vectors (vectors.h); and each
// version, for the tests.
extern bulk_scan scan_bulk;
size_t scan_bulk_scalar(const char* text, size_t from, size_t to, char first, char second, long long& newlines);
size_t scan_bulk_sse2(const char* text, size_t from, size_t to, char first, char second, long long& newlines);
size_t scan_bulk_avx2(const char* text, size_t from, size_t to, char first, char second, long long& newlines);
