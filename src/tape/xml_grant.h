// One grant document of an XML weekly file: its head (the bibliographic data and the
// abstract), parsed, and the records of the record-tape patent that holds the same
// values.
#pragma once

#include <cstddef>
#include <string>

// Parses in place the `length` bytes at `text` (a NUL behind them), a document from
// its first byte through its head, closed by the root's end tag, and takes the values
// of a v4 `us-patent-grant` or a v2.5 `PATDOC`. False when they are not well-formed:
// `reason` is the parser's, `offset` where in `text` it met the fault.
bool grant_parse(char* text, size_t length, std::string& reason, size_t& offset);
// Appends the records of the document parsed last, 80 bytes each, to `records`: PATN,
// WKU, TTL and ISD records, then an INVT group per inventor, an ASSG group per
// assignee, the CLAS group and the ABST group, each where the document has a source
// for it.
void grant_records(std::string& records);

// A value of `length` bytes cut into records behind `tag`: the first record holds
// the tag, a blank and up to 75 bytes, each further record six blanks and up to 74
// bytes; each piece takes as many whole words as fit, and the blank behind it is
// dropped. A word longer than the room is cut at the room, never inside a UTF-8
// character.
void wrap_value(std::string& records, const char* tag, const std::string& value);
// The text rule: every run of blanks, tabs, carriage returns and newlines made one
// blank, and blanks at both ends removed.
void collapse_blanks(std::string& text);
