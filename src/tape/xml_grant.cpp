// One grant document: the parser's handlers gather the values of its head by their
// paths, and the values become the records of a record-tape patent.
//
// Each element the parser meets is given a kind by its name and the kind of its
// parent, so that a name is compared only with the few that may stand at that place;
// every element below one of no interest is of no interest either, without a
// comparison. The two versions of the files (v4 `us-patent-grant`, v2.5 `PATDOC`) give
// their elements the same kinds where they hold the same values.
#include "tape/xml_grant.h"

#include <cstring>
#include <string_view>
#include <vector>

#include "tape/xml_entities.h"

namespace {

enum kind : unsigned char {
    k_none, // of no interest, nor anything inside it
    k_root4, k_root25,
    k_biblio, k_abstract,
    // v4 bibliographic data
    k_pubref, k_pubref_id, k_parties, k_inventors, k_applicants, k_assignees, k_clas,
    // v2.5 bibliographic data
    k_b100, k_b110, k_b140, k_b500, k_b520, k_b700, k_b720, k_b721, k_b730, k_b731, k_btext,
    // a person or an organisation, and what holds its name and address
    k_inventor, k_applicant_inventor, k_assignee, k_addressbook, k_name, k_address,
    // the values
    k_docnum, k_date, k_title, k_main_class, k_further_class, k_para,
    k_last, k_first, k_suffix, k_org, k_street, k_city, k_state, k_postcode, k_country,
};

// Who a party is and where it lives, as its name and address parts give it.
struct party {
    std::string last, first, suffix, org, street, city, state, postcode, country;
};

// The values of the document being parsed. Reset field by field for each document,
// which keeps the memory of the strings from one document to the next.
struct grant_values {
    std::string root;
    bool v25 = false;
    bool has_docnum = false, has_date = false, has_title = false;
    std::string docnum, date, title;
    std::vector<party> inventors, applicant_inventors, assignees;
    size_t inventor_count = 0, applicant_count = 0, assignee_count = 0;
    bool inventors_element = false; // the document lists its inventors apart
    bool has_clas = false, has_main_class = false;
    std::string main_class;
    std::vector<std::string> further;
    size_t further_count = 0;
    bool has_abst = false;
    std::vector<std::string> paras;
    size_t para_count = 0;
};

// The parse: the kinds of the open elements, the value being gathered, the stage.
struct grant_parse {
    XML_Parser parser = nullptr;
    grant_stage stage = grant_stage::prolog;
    std::vector<kind> open; // the kinds of the open elements, the root first
    // The value that the text of the open element at capture_depth goes to; nullptr
    // while none is gathered.
    std::string* capture = nullptr;
    size_t capture_depth = 0;
    bool capture_as_is = false; // a class: its blanks are kept
    // Where the text of a value goes that the document has given already: only the
    // first counts.
    std::string spare;
    party* party_open = nullptr;
};

grant_values doc;
grant_parse parse;

bool is(const char* name, std::string_view want)
{
    return want == name;
}

// A party of `list`, the next after the `count` taken so far in this document.
party* next_party(std::vector<party>& list, size_t& count)
{
    if (list.size() <= count)
        list.emplace_back();
    party* p = &list[count++];
    *p = party{};
    return p;
}

std::string* next_text(std::vector<std::string>& list, size_t& count)
{
    if (list.size() <= count)
        list.emplace_back();
    std::string* s = &list[count++];
    s->clear();
    return s;
}

const char* attribute(const XML_Char** atts, const char* name)
{
    for (; atts[0] != nullptr; atts += 2)
        if (std::strcmp(atts[0], name) == 0)
            return atts[1];
    return nullptr;
}

// The kinds inside a party: v4 names, under its addressbook or (v4.0, v4.1) the party
// itself; v2.5 names, under its NAM and ADR.
kind party_child(kind parent, const char* name)
{
    if (!doc.v25) {
        if (parent == k_address) {
            if (is(name, "street")) return k_street;
            if (is(name, "city")) return k_city;
            if (is(name, "state")) return k_state;
            if (is(name, "postcode")) return k_postcode;
            if (is(name, "country")) return k_country;
            return k_none;
        }
        if (parent != k_addressbook && is(name, "addressbook")) return k_addressbook;
        if (is(name, "last-name")) return k_last;
        if (is(name, "first-name")) return k_first;
        if (is(name, "suffix")) return k_suffix;
        if (is(name, "orgname")) return k_org;
        if (is(name, "address")) return k_address;
        return k_none;
    }
    if (parent == k_name) {
        if (is(name, "SNM")) return k_last;
        if (is(name, "FNM")) return k_first;
        if (is(name, "SFX")) return k_suffix;
        if (is(name, "ONM")) return k_org;
        return k_none;
    }
    if (parent == k_address) {
        if (is(name, "STR")) return k_street;
        if (is(name, "CITY")) return k_city;
        if (is(name, "STATE")) return k_state;
        if (is(name, "PCODE")) return k_postcode;
        if (is(name, "CTRY")) return k_country;
        return k_none;
    }
    if (is(name, "NAM")) return k_name;
    if (is(name, "ADR")) return k_address;
    return k_none;
}

kind child_v4(kind parent, const char* name, const XML_Char** atts)
{
    switch (parent) {
    case k_root4:
        if (is(name, "us-bibliographic-data-grant")) return k_biblio;
        if (is(name, "abstract")) return k_abstract;
        parse.stage = grant_stage::bulk;
        return k_none;
    case k_biblio:
        if (is(name, "publication-reference")) return k_pubref;
        if (is(name, "invention-title")) return k_title;
        if (is(name, "us-parties") || is(name, "parties")) return k_parties;
        if (is(name, "assignees")) return k_assignees;
        if (is(name, "classification-national")) return k_clas;
        return k_none;
    case k_pubref:
        return is(name, "document-id") ? k_pubref_id : k_none;
    case k_pubref_id:
        if (is(name, "doc-number")) return k_docnum;
        if (is(name, "date")) return k_date;
        return k_none;
    case k_parties:
        if (is(name, "inventors")) return k_inventors;
        if (is(name, "applicants") || is(name, "us-applicants")) return k_applicants;
        return k_none;
    case k_inventors:
        return is(name, "inventor") ? k_inventor : k_none;
    case k_applicants:
        if (is(name, "applicant") || is(name, "us-applicant")) {
            const char* type = attribute(atts, "app-type");
            if (type != nullptr && std::strcmp(type, "applicant-inventor") == 0)
                return k_applicant_inventor;
        }
        return k_none;
    case k_assignees:
        return is(name, "assignee") ? k_assignee : k_none;
    case k_clas:
        if (is(name, "main-classification")) return k_main_class;
        if (is(name, "further-classification")) return k_further_class;
        return k_none;
    case k_abstract:
        return is(name, "p") ? k_para : k_none;
    default:
        return k_none;
    }
}

kind child_v25(kind parent, const char* name)
{
    switch (parent) {
    case k_root25:
        if (is(name, "SDOBI")) return k_biblio;
        if (is(name, "SDOAB")) return k_abstract;
        parse.stage = grant_stage::bulk;
        return k_none;
    case k_biblio:
        if (is(name, "B100")) return k_b100;
        if (is(name, "B500")) return k_b500;
        if (is(name, "B700")) return k_b700;
        return k_none;
    case k_b100:
        if (is(name, "B110")) return k_b110;
        if (is(name, "B140")) return k_b140;
        return k_none;
    case k_b110:
        return is(name, "DNUM") ? k_docnum : k_none;
    case k_b140:
        return is(name, "DATE") ? k_date : k_none;
    case k_b500:
        if (is(name, "B540")) return k_title;
        if (is(name, "B520")) return k_b520;
        return k_none;
    case k_b520:
        if (is(name, "B521")) return k_main_class;
        if (is(name, "B522")) return k_further_class;
        return k_none;
    case k_b700:
        if (is(name, "B720")) return k_b720;
        if (is(name, "B730")) return k_b730;
        return k_none;
    case k_b720:
        return is(name, "B721") ? k_b721 : k_none;
    case k_b721:
        return is(name, "PARTY-US") ? k_inventor : k_none;
    case k_b730:
        return is(name, "B731") ? k_b731 : k_none;
    case k_b731:
        return is(name, "PARTY-US") ? k_assignee : k_none;
    case k_abstract:
        return is(name, "BTEXT") ? k_btext : k_none;
    case k_btext:
        return is(name, "PARA") ? k_para : k_none;
    default:
        return k_none;
    }
}

bool in_party(kind k)
{
    return k == k_inventor || k == k_applicant_inventor || k == k_assignee || k == k_addressbook ||
           k == k_name || k == k_address;
}

// Where the text of a value of this kind goes; the first value of each kind counts.
std::string* value_of(kind k)
{
    auto first = [](bool& met, std::string& value) {
        if (met)
            return &parse.spare;
        met = true;
        return &value;
    };
    auto part = [](std::string& value) { return value.empty() ? &value : &parse.spare; };
    party* p = parse.party_open;
    switch (k) {
    case k_docnum: return first(doc.has_docnum, doc.docnum);
    case k_date: return first(doc.has_date, doc.date);
    case k_title: return first(doc.has_title, doc.title);
    case k_main_class: return first(doc.has_main_class, doc.main_class);
    case k_further_class: return next_text(doc.further, doc.further_count);
    case k_para: return next_text(doc.paras, doc.para_count);
    case k_last: return part(p->last);
    case k_first: return part(p->first);
    case k_suffix: return part(p->suffix);
    case k_org: return part(p->org);
    case k_street: return part(p->street);
    case k_city: return part(p->city);
    case k_state: return part(p->state);
    case k_postcode: return part(p->postcode);
    case k_country: return part(p->country);
    default: return nullptr;
    }
}

void XMLCALL on_start(void*, const XML_Char* name, const XML_Char** atts)
{
    if (parse.open.empty()) {
        doc.root = name;
        if (is(name, "us-patent-grant")) {
            parse.open.push_back(k_root4);
        } else if (is(name, "PATDOC")) {
            doc.v25 = true;
            parse.open.push_back(k_root25);
        } else {
            parse.stage = grant_stage::not_grant;
            XML_StopParser(parse.parser, XML_FALSE);
            return;
        }
        parse.stage = grant_stage::head;
        return;
    }
    kind parent = parse.open.back();
    kind k = k_none;
    if (parent != k_none && parse.capture == nullptr) {
        if (in_party(parent))
            k = party_child(parent, name);
        else
            k = doc.v25 ? child_v25(parent, name) : child_v4(parent, name, atts);
    }
    parse.open.push_back(k);
    if (parse.stage == grant_stage::bulk) {
        XML_StopParser(parse.parser, XML_TRUE);
        return;
    }
    switch (k) {
    case k_none:
        return;
    case k_inventors:
        doc.inventors_element = true;
        return;
    case k_inventor:
        parse.party_open = next_party(doc.inventors, doc.inventor_count);
        return;
    case k_applicant_inventor:
        parse.party_open = next_party(doc.applicant_inventors, doc.applicant_count);
        return;
    case k_assignee:
        parse.party_open = next_party(doc.assignees, doc.assignee_count);
        return;
    case k_clas:
        doc.has_clas = true;
        return;
    case k_main_class:
        // A v2.5 document has its class group where it has a main class.
        doc.has_clas = true;
        break;
    case k_abstract:
        doc.has_abst = true;
        return;
    default:
        break;
    }
    if (std::string* value = value_of(k)) {
        parse.capture = value;
        parse.capture->clear();
        parse.capture_depth = parse.open.size();
        parse.capture_as_is = k == k_main_class || k == k_further_class;
    }
}

void XMLCALL on_end(void*, const XML_Char*)
{
    if (parse.capture != nullptr && parse.open.size() == parse.capture_depth) {
        if (!parse.capture_as_is)
            collapse_blanks(*parse.capture);
        parse.capture = nullptr;
    }
    kind k = parse.open.back();
    parse.open.pop_back();
    if (k == k_inventor || k == k_applicant_inventor || k == k_assignee)
        parse.party_open = nullptr;
    if (parse.open.empty()) {
        parse.stage = grant_stage::ended;
        XML_StopParser(parse.parser, XML_TRUE);
    }
}

void XMLCALL on_text(void*, const XML_Char* text, int length)
{
    if (parse.capture != nullptr)
        parse.capture->append(text, static_cast<size_t>(length));
}

// A named entity that no declaration the parser has read defines: one of the ISO sets
// gives its character; one that none of them declares stays as it was written.
void XMLCALL on_skipped_entity(void*, const XML_Char* name, int is_parameter_entity)
{
    if (parse.capture == nullptr || is_parameter_entity)
        return;
    if (!append_iso_entity(*parse.capture, name)) {
        parse.capture->push_back('&');
        parse.capture->append(name);
        parse.capture->push_back(';');
    }
}

// The DTD that a document names is not read: its entities come from the ISO sets
// through on_skipped_entity. An empty external subset is parsed in its place, so that
// the parser treats every document, with a DOCTYPE or without, as one whose entities
// may be declared there.
int XMLCALL on_external_entity(XML_Parser parser, const XML_Char* context, const XML_Char*, const XML_Char*,
                               const XML_Char*)
{
    XML_Parser external = XML_ExternalEntityParserCreate(parser, context, nullptr);
    if (external == nullptr)
        return XML_STATUS_ERROR;
    XML_Status status = XML_Parse(external, "", 0, XML_TRUE);
    XML_ParserFree(external);
    return status == XML_STATUS_OK ? XML_STATUS_OK : XML_STATUS_ERROR;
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

void grant_begin(XML_Parser parser)
{
    parse.parser = parser;
    parse.stage = grant_stage::prolog;
    parse.open.clear();
    parse.capture = nullptr;
    parse.party_open = nullptr;
    doc.root.clear();
    doc.v25 = false;
    doc.has_docnum = doc.has_date = doc.has_title = false;
    doc.inventor_count = doc.applicant_count = doc.assignee_count = 0;
    doc.inventors_element = false;
    doc.has_clas = doc.has_main_class = false;
    doc.further_count = 0;
    doc.has_abst = false;
    doc.para_count = 0;
    XML_SetElementHandler(parser, on_start, on_end);
    XML_SetCharacterDataHandler(parser, on_text);
    XML_SetSkippedEntityHandler(parser, on_skipped_entity);
    XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_UNLESS_STANDALONE);
    XML_SetExternalEntityRefHandler(parser, on_external_entity);
    XML_UseForeignDTD(parser, XML_TRUE);
}

grant_stage grant_where()
{
    return parse.stage;
}

const std::string& grant_root()
{
    return doc.root;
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
    // Where the document lists no inventors apart (v4.0 to v4.2), its applicants that
    // are inventors are.
    bool apart = doc.inventors_element || doc.v25;
    const std::vector<party>& inventors = apart ? doc.inventors : doc.applicant_inventors;
    size_t inventor_count = apart ? doc.inventor_count : doc.applicant_count;
    for (size_t i = 0; i < inventor_count; ++i) {
        const party& p = inventors[i];
        group_record(records, "INVT");
        value_record(records, "NAM ", name_of(p));
        value_record(records, "STR ", p.street);
        value_record(records, "CTY ", p.city);
        value_record(records, "STA ", p.state);
        value_record(records, "ZIP ", p.postcode);
        country_record(records, p.country);
    }
    for (size_t i = 0; i < doc.assignee_count; ++i) {
        const party& p = doc.assignees[i];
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
        for (size_t i = 0; i < doc.further_count; ++i)
            value_record(records, "XCL ", doc.further[i]);
    }
    if (doc.has_abst) {
        group_record(records, "ABST");
        for (size_t i = 0; i < doc.para_count; ++i)
            value_record(records, "PAL ", doc.paras[i]);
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
