// One grant document of an XML weekly file: what its head (the bibliographic data and
// the abstract) holds, gathered by the XML parser's handlers, and the records of the
// record-tape patent that holds the same values.
#pragma once

#include <expat.h>

#include <string>

// Where the parse of the document stands. The handlers stop the parser at the first
// element behind the head (the description, the drawings, the claims) and at the end
// of the root, so that the bulk of the document is passed over without parsing.
enum class grant_stage {
    prolog,    // before the root element
    head,      // inside the root, in the bibliographic data or the abstract
    bulk,      // the parser stopped at the first element behind the head
    ended,     // the parser met the root's end tag
    not_grant, // the root is another element; the parser was stopped for good
};

// Sets the handlers of `parser`, freshly reset, and empties the values of the last
// document.
void grant_begin(XML_Parser parser);
grant_stage grant_where();
// The root element's name, once the parser has met it.
const std::string& grant_root();
// Appends the document's records, 80 bytes each, to `records`: PATN, WKU, TTL and ISD
// records, then an INVT group per inventor, an ASSG group per assignee, the CLAS group
// and the ABST group, each where the document has a source for it.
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
