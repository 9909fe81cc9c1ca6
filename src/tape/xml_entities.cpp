// The ISO entity table, made when building from the packaged entity sets.
#include "tape/xml_entities.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string_view>

namespace {

// Names are looked up by binary search in a table fixed at compile time, and the code point found
// is appended as UTF-8.
struct iso_entity {
    std::string_view name;
    uint32_t code;
};

constexpr iso_entity iso_entities[] = {
#include "iso_entities.inc"
};

constexpr bool by_name(const iso_entity& a, const iso_entity& b)
{
    return a.name < b.name;
}
// The search in append_iso_entity relies on this order, so a table out of order stops the build.
static_assert(std::is_sorted(std::begin(iso_entities), std::end(iso_entities), by_name));

} // namespace

bool append_iso_entity(std::string& text, const char* name)
{
    iso_entity key{name, 0};
    const iso_entity* end = std::end(iso_entities);
    const iso_entity* hit = std::lower_bound(std::begin(iso_entities), end, key, by_name);
    // lower_bound gives the first name not less than the key, which may be a different one.
    if (hit == end || hit->name != key.name)
        return false;
    append_utf8(text, hit->code);
    return true;
}

// The code's range is not checked here; append_reference rules out surrogates and values above
// 0x10FFFF first.
void append_utf8(std::string& text, uint32_t code)
{
    auto byte = [&](uint32_t b) { text.push_back(static_cast<char>(b)); };
    if (code < 0x80) {
        byte(code);
    } else if (code < 0x800) {
        byte(0xC0 | code >> 6);
        byte(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        // For example, 0x2014 becomes E2 80 94.
        byte(0xE0 | code >> 12);
        byte(0x80 | (code >> 6 & 0x3F));
        byte(0x80 | (code & 0x3F));
    } else {
        byte(0xF0 | code >> 18);
        byte(0x80 | (code >> 12 & 0x3F));
        byte(0x80 | (code >> 6 & 0x3F));
        byte(0x80 | (code & 0x3F));
    }
}
