// The named character entities of the ISO 8879 sets, as XML gives them (Unicode code
// points): the v2.5 grant files use them without declaring them.
#pragma once

#include <cstdint>
#include <string>

// Appends the character of the ISO entity `name` in UTF-8 to `text`; false when no set
// declares it.
bool append_iso_entity(std::string& text, const char* name);
// Appends the character of the code point `code` in UTF-8 to `text`.
void append_utf8(std::string& text, uint32_t code);
