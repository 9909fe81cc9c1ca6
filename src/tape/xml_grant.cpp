// One grant document: its head parsed in place by pugixml, its values taken by their
// paths, and the records of the record-tape patent that holds the same values.
#include "tape/xml_grant.h"

#include <pugixml.hpp>

#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <new>
#include <string_view>
#include <vector>

#include "tape/xml_entities.h"

namespace {

// Who a party is and where it lives, as its name and address parts give it.
struct party {
    std::string last, first, suffix, org, street, city, state, postcode, country;
};

// The values of one document. Made afresh for each document.
struct grant_values {
    bool v25 = false;
    std::string docnum, date, title;
    std::vector<party> inventors, assignees;
    bool has_clas = false, has_main_class = false;
    std::string main_class;
    std::vector<std::string> further;
    bool has_abst = false;
    std::vector<std::string> paras;
};

grant_values doc;
pugi::xml_document tree;

using pugi::xml_node;

// A reference in parsed character data, `&...;` at text[0..length): a character
// reference, one of XML's five entities or an ISO entity, appended as its character;
// any other is kept as it was written. The parser leaves references to us, as the ISO
// entities, which a v2.5 file's DTD declares, are not its own.
void append_reference(std::string& out, std::string_view ref)
{
    std::string_view name = ref.substr(1, ref.size() - 2);
    if (name.size() >= 2 && name[0] == '#') {
        bool hex = name[1] == 'x';
        std::string_view digits = name.substr(hex ? 2 : 1);
        uint32_t code = 0;
        bool valid = !digits.empty() && digits.size() <= 8;
        for (char c : digits) {
            int d = c >= '0' && c <= '9' ? c - '0'
                    : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : hex && c >= 'A' && c <= 'F' ? c - 'A' + 10
                    : -1;
            valid = valid && d >= 0;
            code = code * (hex ? 16 : 10) + static_cast<uint32_t>(d < 0 ? 0 : d);
        }
        if (valid && code > 0 && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF)) {
            append_utf8(out, code);
            return;
        }
    } else {
        static constexpr std::pair<std::string_view, char> xml_entities[] = {
            {"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}};
        for (auto [entity, c] : xml_entities)
            if (name == entity) {
                out.push_back(c);
                return;
            }
        if (append_iso_entity(out, std::string(name).c_str()))
            return;
    }
    out.append(ref);
}

void append_pcdata(std::string& out, std::string_view text)
{
    for (;;) {
        size_t amp = text.find('&');
        if (amp == std::string_view::npos)
            break;
        size_t semi = text.find(';', amp + 1);
        if (semi == std::string_view::npos)
            break;
        out.append(text.substr(0, amp));
        append_reference(out, text.substr(amp, semi - amp + 1));
        text.remove_prefix(semi + 1);
    }
    out.append(text);
}

// The text content of an element and of everything inside it, in document order:
// markup dropped, references replaced, CDATA as it stands (comments and processing
// instructions are not parsed).
void append_text(std::string& out, xml_node node)
{
    for (xml_node child = node.first_child(); child; child = child.next_sibling()) {
        switch (child.type()) {
        case pugi::node_pcdata: append_pcdata(out, child.value()); break;
        case pugi::node_cdata: out.append(child.value()); break;
        case pugi::node_element: append_text(out, child); break;
        default: break;
        }
    }
}

// The text of a value: its text content with its blanks made one and trimmed.
std::string text_of(xml_node node)
{
    std::string text;
    append_text(text, node);
    collapse_blanks(text);
    return text;
}

// The element at a path of child names below `node`; an empty node where there is
// none.
xml_node at(xml_node node, std::initializer_list<const char*> path)
{
    for (const char* name : path)
        node = node.child(name);
    return node;
}

// The element names of a party's parts in one version of the files: the name's
// parts under one element, the address's under another.
struct party_names {
    const char *last, *first, *suffix, *org, *street, *city, *state, *postcode, *country;
};
constexpr party_names v4_names{"last-name", "first-name", "suffix", "orgname", "street",
                               "city", "state", "postcode", "country"};
constexpr party_names v25_names{"SNM", "FNM", "SFX", "ONM", "STR", "CITY", "STATE", "PCODE", "CTRY"};

party party_of(xml_node name, xml_node address, const party_names& n)
{
    party p;
    p.last = text_of(name.child(n.last));
    p.first = text_of(name.child(n.first));
    p.suffix = text_of(name.child(n.suffix));
    p.org = text_of(name.child(n.org));
    p.street = text_of(address.child(n.street));
    p.city = text_of(address.child(n.city));
    p.state = text_of(address.child(n.state));
    p.postcode = text_of(address.child(n.postcode));
    p.country = text_of(address.child(n.country));
    return p;
}

// A v4 party: its name and address under its addressbook or, where it has none
// (v4.0, v4.1), under the party itself.
party party_v4(xml_node element)
{
    xml_node book = element.child("addressbook");
    if (!book)
        book = element;
    return party_of(book, book.child("address"), v4_names);
}

// A v2.5 party: its name under NAM, its address under ADR.
party party_v25(xml_node element)
{
    return party_of(element.child("NAM"), element.child("ADR"), v25_names);
}

void take_v4(xml_node root)
{
    xml_node biblio = root.child("us-bibliographic-data-grant");
    xml_node id = at(biblio, {"publication-reference", "document-id"});
    doc.docnum = text_of(id.child("doc-number"));
    doc.date = text_of(id.child("date"));
    doc.title = text_of(biblio.child("invention-title"));
    bool listed = false;
    for (const char* parties : {"us-parties", "parties"})
        if (xml_node inventors = at(biblio, {parties, "inventors"})) {
            listed = true;
            for (xml_node inventor : inventors.children("inventor"))
                doc.inventors.push_back(party_v4(inventor));
        }
    // Where the document lists no inventors apart (v4.0 to v4.2), its applicants that
    // are inventors are.
    if (!listed) {
        for (auto [parties, applicants, applicant] :
             {std::array<const char*, 3>{"parties", "applicants", "applicant"},
              std::array<const char*, 3>{"us-parties", "us-applicants", "us-applicant"}})
            for (xml_node a : at(biblio, {parties, applicants}).children(applicant))
                if (std::strcmp(a.attribute("app-type").value(), "applicant-inventor") == 0)
                    doc.inventors.push_back(party_v4(a));
    }
    for (xml_node assignee : biblio.child("assignees").children("assignee"))
        doc.assignees.push_back(party_v4(assignee));
    if (xml_node clas = biblio.child("classification-national")) {
        doc.has_clas = true;
        if (xml_node main = clas.child("main-classification")) {
            doc.has_main_class = true;
            append_text(doc.main_class, main);
        }
        for (xml_node further : clas.children("further-classification"))
            append_text(doc.further.emplace_back(), further);
    }
    for (xml_node abstract : root.children("abstract")) {
        doc.has_abst = true;
        for (xml_node p : abstract.children("p"))
            doc.paras.push_back(text_of(p));
    }
}

void take_v25(xml_node root)
{
    xml_node biblio = root.child("SDOBI");
    doc.docnum = text_of(at(biblio, {"B100", "B110", "DNUM"}));
    doc.date = text_of(at(biblio, {"B100", "B140", "DATE"}));
    doc.title = text_of(at(biblio, {"B500", "B540"}));
    for (xml_node b721 : at(biblio, {"B700", "B720"}).children("B721"))
        for (xml_node p : b721.children("PARTY-US"))
            doc.inventors.push_back(party_v25(p));
    for (xml_node b730 : biblio.child("B700").children("B730"))
        for (xml_node b731 : b730.children("B731"))
            for (xml_node p : b731.children("PARTY-US"))
                doc.assignees.push_back(party_v25(p));
    xml_node b520 = at(biblio, {"B500", "B520"});
    if (xml_node main = b520.child("B521")) {
        doc.has_clas = doc.has_main_class = true;
        append_text(doc.main_class, main);
        for (xml_node further : b520.children("B522"))
            append_text(doc.further.emplace_back(), further);
    }
    for (xml_node abstract : root.children("SDOAB")) {
        doc.has_abst = true;
        for (xml_node btext : abstract.children("BTEXT"))
            for (xml_node para : btext.children("PARA"))
                doc.paras.push_back(text_of(para));
    }
}

// A party's name: the last name, then ", " and the suffix, then "; " and the first
// name, each where there is one (an empty part counts as missing); the organisation's
// name where there is no last name.
std::string name_of(const party& p)
{
    if (p.last.empty() && !p.org.empty())
        return p.org;
    std::string name = p.last;
    if (!p.suffix.empty())
        name += (name.empty() ? "" : ", ") + p.suffix;
    if (!p.first.empty())
        name += (name.empty() ? "" : "; ") + p.first;
    return name;
}

void value_record(std::string& records, const char* tag, const std::string& value)
{
    if (!value.empty())
        wrap_value(records, tag, value);
}

// The country with an X behind it, as the record tapes write it; none for the US.
void country_record(std::string& records, const std::string& country)
{
    if (!country.empty() && country != "US")
        wrap_value(records, "CNT ", country + "X");
}

void group_record(std::string& records, const char* tag)
{
    records.append(tag);
    records.append(76, ' ');
}

} // namespace

bool grant_parse(char* text, size_t length, std::string& reason, size_t& offset)
{
    doc = grant_values{};
    // Whitespace between elements is kept (`<b>x</b> <i>y</i>` is "x y"); references
    // are replaced by append_pcdata.
    constexpr unsigned options = pugi::parse_cdata | pugi::parse_ws_pcdata | pugi::parse_eol;
    pugi::xml_parse_result result = tree.load_buffer_inplace(text, length, options, pugi::encoding_utf8);
    if (result.status == pugi::status_out_of_memory)
        throw std::bad_alloc();
    if (!result) {
        reason = result.description();
        offset = static_cast<size_t>(result.offset);
        return false;
    }
    xml_node root = tree.document_element();
    doc.v25 = std::strcmp(root.name(), "PATDOC") == 0;
    if (doc.v25)
        take_v25(root);
    else
        take_v4(root);
    tree.reset();
    return true;
}

void grant_records(std::string& records)
{
    group_record(records, "PATN");
    // The patent number's record stands even where the document has no number, so
    // that the patent section refuses it as an invalid number.
    if (doc.docnum.empty()) {
        records.append("WKU ");
        records.append(76, ' ');
    } else {
        wrap_value(records, "WKU ", doc.docnum);
    }
    value_record(records, "TTL ", doc.title);
    value_record(records, "ISD ", doc.date);
    for (const party& p : doc.inventors) {
        group_record(records, "INVT");
        value_record(records, "NAM ", name_of(p));
        value_record(records, "STR ", p.street);
        value_record(records, "CTY ", p.city);
        value_record(records, "STA ", p.state);
        value_record(records, "ZIP ", p.postcode);
        country_record(records, p.country);
    }
    for (const party& p : doc.assignees) {
        group_record(records, "ASSG");
        value_record(records, "NAM ", name_of(p));
        value_record(records, "CTY ", p.city);
        value_record(records, "STA ", p.state);
        country_record(records, p.country);
    }
    if (doc.has_clas) {
        group_record(records, "CLAS");
        if (doc.has_main_class)
            value_record(records, "OCL ", doc.main_class);
        for (const std::string& further : doc.further)
            value_record(records, "XCL ", further);
    }
    if (doc.has_abst) {
        group_record(records, "ABST");
        for (const std::string& para : doc.paras)
            value_record(records, "PAL ", para);
    }
}

static bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

void collapse_blanks(std::string& text)
{
    size_t to = 0;
    bool blank = false;
    for (char c : text) {
        if (is_blank(c)) {
            blank = to > 0;
            continue;
        }
        if (blank)
            text[to++] = ' ';
        blank = false;
        text[to++] = c;
    }
    text.resize(to);
}

// The longest piece of `text` from `at` that fits `room` bytes, and where the next
// piece starts.
static void next_piece(const std::string& text, size_t at, size_t room, size_t& length, size_t& next)
{
    size_t left = text.size() - at;
    if (left <= room) {
        length = left;
        next = text.size();
        return;
    }
    if (text[at + room] == ' ') {
        length = room;
        next = at + room + 1;
        return;
    }
    size_t blank = text.rfind(' ', at + room - 1);
    if (blank != std::string::npos && blank > at) {
        length = blank - at;
        next = blank + 1;
        return;
    }
    // A word longer than the room: cut at the room, before the UTF-8 character that
    // the room would split.
    size_t cut = room;
    while (cut > 0 && (static_cast<unsigned char>(text[at + cut]) & 0xC0) == 0x80)
        --cut;
    if (cut == 0)
        cut = room;
    length = cut;
    next = at + cut;
}

void wrap_value(std::string& records, const char* tag, const std::string& value)
{
    size_t at = 0;
    bool first = true;
    while (first || at < value.size()) {
        size_t room = first ? 75 : 74;
        size_t length, next;
        next_piece(value, at, room, length, next);
        size_t start = records.size();
        if (first)
            records.append(tag).push_back(' ');
        else
            records.append(6, ' ');
        records.append(value, at, length);
        records.resize(start + 80, ' ');
        at = next;
        first = false;
    }
}
