// Writes a synthetic weekly tape file for the benchmarks: a header record, then patent
// after patent until the tape holds at least SIZE bytes of records; or, with --xml or
// --xml25, a weekly XML grant file of at least SIZE bytes (xml_week.h).
//
//   make_tape [--dense] [--lines | --crlf] [--seed N] SIZE PATH
//   make_tape --xml | --xml25 [--big-description BYTES] SIZE PATH
//
//   SIZE      in bytes, or with a suffix K, M or G (powers of 2); it counts 80 bytes for
//             every record, whatever the layout, so that the same SIZE and profile give
//             the same patents in either layout
//   --dense   front pages only: PATN, INVT, ASSG, CLAS and ABST groups, abstracts of 5 to
//             30 lines
//   --lines   the line layout: one record a line, trailing blanks cut, ended by LF
//   --crlf    the line layout with lines ended by CR LF
//   --seed N  the records drawn from a stretch of the random sequence of N's own:
//             tapes of the same SIZE and profile that differ (N = 0, the default,
//             gives the tapes as they have always been)
//   --xml     a week of v4.7 us-patent-grant documents (2022 onwards), SIZE bytes at least
//   --xml25   a week of v2.5 PATDOC documents (2002 to 2004), SIZE bytes at least
//   --big-description BYTES
//             with --xml or --xml25: the second document's description takes BYTES
//             (K, M or G as for SIZE) at least
//
// The realistic tape (no --dense) looks like a real weekly file where it matters for
// speed: every patent has its PATN, INVT, ASSG, CLAS and ABST groups, and the groups
// without a section writer (UREF, BSUM, DRWD, DETD, CLMS) hold nearly full 80-column
// text records and make up most of the bytes. The dense tape is what a file of front
// pages looks like: every group is one the program writes. Each week holds a utility
// run, a reissue run, a plant run and a design run, with ascending numbers and rare
// gaps; a large tape is several weeks in a row.
//
// The records are the same in both layouts: the record layout writes each as its 80
// bytes without separators, the line layout writes it with its trailing blanks cut and
// a line end behind it, so padding every line back to 80 blanks gives the record tape.
// The records depend on SIZE, --dense and --seed alone (a fixed seed and our own random
// generator, not the standard distributions, whose results differ between libraries).
#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "xml_week.h"

namespace {

// ---- random numbers: splitmix64, the same sequence on every platform

uint64_t rng_state = 0x5eed'7a9e'2f35'0001;

uint64_t next_u64()
{
    uint64_t z = (rng_state += 0x9e37'79b9'7f4a'7c15);
    z = (z ^ (z >> 30)) * 0xbf58'476d'1ce4'e5b9;
    z = (z ^ (z >> 27)) * 0x94d0'49bb'1331'11eb;
    return z ^ (z >> 31);
}

// Starts the sequence at a stretch of its own for `seed` (0: where it always started).
// The state only ever moves on by a fixed step, so every start lies on one cycle of
// 2^64 states; a start far off along it, hashed from the seed, shares no draws with
// the tapes of other seeds in practice (a tape of 1 GiB takes well under 10^10).
void seed_random(uint64_t seed)
{
    if (seed == 0)
        return;
    uint64_t z = seed * 0xd1b5'4a32'd192'ed03;
    z = (z ^ (z >> 32)) * 0x9e37'79b9'7f4a'7c15;
    rng_state ^= z ^ (z >> 29);
}

// A number from lo to hi, both included.
int pick(int lo, int hi)
{
    return lo + static_cast<int>(next_u64() % static_cast<uint64_t>(hi - lo + 1));
}

// True once in `n` calls, on average.
bool one_in(int n)
{
    return next_u64() % static_cast<uint64_t>(n) == 0;
}

template <size_t n>
const char* any(const char* const (&list)[n])
{
    return list[next_u64() % n];
}

// The order of the arguments of a call, or of the operands of +, is up to the compiler:
// where one value takes several draws, each draw has a statement of its own, so that
// every compiler draws them in the same order (the last part first, as the tapes have
// always been drawn).

// ---- word lists

constexpr const char* words[] = {
    "apparatus", "assembly", "member", "housing", "surface", "portion", "means", "first",
    "second", "plurality", "adjacent", "wherein", "having", "connected", "disposed", "between",
    "thereof", "device", "method", "system", "signal", "circuit", "output", "input", "layer",
    "substrate", "composition", "weight", "percent", "temperature", "pressure", "valve",
    "shaft", "rotation", "axis", "support", "frame", "spring", "lever", "opening", "chamber",
    "fluid", "flow", "conduit", "electrode", "voltage", "current", "resistor", "transistor",
    "memory", "data", "address", "control", "unit", "processor", "display", "image", "light",
    "optical", "lens", "beam", "polymer", "resin", "solution", "compound", "acid", "group",
    "alkyl", "reaction", "mixture", "catalyst", "is", "are", "the", "a", "an", "of", "to",
    "in", "and", "or", "by", "with", "for", "on", "which", "said", "each", "one", "such",
    "as", "from", "at", "that", "may", "be", "can", "also", "preferably", "shown", "FIG.",
    "embodiment", "invention", "present", "described", "above", "below", "respectively",
    "predetermined", "position", "end", "side", "upper", "lower", "inner", "outer", "wall",
    "plate", "sheet", "film", "roller", "gear", "motor", "drive", "engine", "vehicle", "wheel",
};

constexpr const char* surnames[] = {
    "Smith", "Johnson", "Tanaka", "Mueller", "Rossi", "Garcia", "Nakamura", "Schmidt",
    "Williams", "Brown", "Dupont", "Kowalski", "Andersson", "O'Brien", "Van der Berg",
    "Yamamoto", "Fischer", "Lindqvist", "Okafor", "Halvorsen", "Martinez", "Lee", "Chen",
    "Kim", "Suzuki", "Weber", "Moreau", "Novak", "Petrov", "MacDonald",
};
constexpr const char* given[] = {
    "John A.", "Mary", "Hiroshi", "Klaus", "Paolo", "Luis", "Yumi", "Ingrid", "Robert J.",
    "Susan M.", "Pierre", "Jan", "Per", "Chidi", "Michael", "David L.", "Takashi", "Hans-Peter",
    "Maria", "James E.", "Wei", "Soo-Jin",
};
constexpr const char* streets[] = {
    "14 Birch Lane", "1200 Industrial Pkwy.", "77 Oak St.", "3 Harbor View Rd.",
    "450 West Main Street", "9 Elm Ct.", "2201 Lakeshore Dr., Apt. 12",
};
struct place {
    const char* city;
    const char* state; // nullptr for a foreign place
    const char* country;
};
constexpr place places[] = {
    {"Duluth", "MN", nullptr},      {"Tucson", "AZ", nullptr},     {"Rochester", "NY", nullptr},
    {"San Jose", "CA", nullptr},    {"Austin", "TX", nullptr},     {"Midland", "MI", nullptr},
    {"Wilmington", "DE", nullptr},  {"Armonk", "NY", nullptr},     {"Boston", "MA", nullptr},
    {"Tokyo", nullptr, "JPX"},      {"Osaka", nullptr, "JPX"},     {"Munich", nullptr, "DEX"},
    {"Stuttgart", nullptr, "DEX"},  {"Lyon", nullptr, "FRX"},      {"Milan", nullptr, "ITX"},
    {"Umea", nullptr, "SEX"},       {"Toronto", nullptr, "CAX"},   {"Seoul", nullptr, "KRX"},
};
constexpr const char* firms[] = {
    "Northern Lakes Products", "Desert Tools", "General Signal", "Consolidated Polymer",
    "Kabushiki Kaisha Toshiba", "Siemens Aktiengesellschaft", "Acme Fastener", "Hughes Optics",
    "Eastman Imaging", "Minnesota Coating", "Pacific Semiconductor", "Atlantic Valve",
};
constexpr const char* firm_ends[] = {"Inc.", "Corporation", "Company", "Ltd.", "GmbH", "N.V."};

// ---- the output: records of exactly 80 bytes, written without separators or as lines

FILE* tape_out;
bool line_layout;
std::string_view line_end = "\n";
uint64_t record_bytes; // 80 for every record, in either layout: what SIZE counts
uint64_t bytes_written;
uint64_t records;

void put_bytes(const char* p, size_t n)
{
    std::fwrite(p, 1, n, tape_out);
    bytes_written += n;
}

void put_record(const char (&rec)[80])
{
    record_bytes += sizeof rec;
    ++records;
    if (!line_layout) {
        put_bytes(rec, sizeof rec);
        return;
    }
    size_t n = sizeof rec;
    while (n > 0 && rec[n - 1] == ' ')
        --n;
    put_bytes(rec, n);
    put_bytes(line_end.data(), line_end.size());
}

// One record: the four tag characters ("PATN", "WKU ", or four blanks for a
// continuation), a blank in column 5 and the field from column 6, padded to 80.
void record(std::string_view tag, std::string_view field)
{
    char rec[80];
    std::memset(rec, ' ', sizeof rec);
    std::memcpy(rec, tag.data(), tag.size() < 4 ? tag.size() : 4);
    std::memcpy(rec + 5, field.data(), field.size() < 75 ? field.size() : 75);
    put_record(rec);
}

// The next word of a text, capitalised after a full stop; `last` ends the sentence.
std::string next_word(bool& sentence_start, bool last)
{
    std::string word = any(words);
    if (one_in(12))
        word = std::to_string(pick(10, 98));
    if (sentence_start && word[0] >= 'a' && word[0] <= 'z')
        word[0] = static_cast<char>(word[0] - 'a' + 'A');
    sentence_start = one_in(14) || last;
    if (sentence_start)
        word += '.';
    else if (one_in(16))
        word += ',';
    return word;
}

// Fills records with words: the first record carries `tag`, the others continue the
// text behind five blanks, each filled to at most 75 characters, as tapes wrap text.
void text(std::string_view tag, int word_count)
{
    std::string line;
    bool first = true;
    bool sentence_start = true;
    for (int i = 0; i < word_count; ++i) {
        std::string word = next_word(sentence_start, i + 1 == word_count);
        if (!line.empty() && line.size() + 1 + word.size() > 75) {
            record(first ? tag : "    ", line);
            first = false;
            line.clear();
        }
        if (!line.empty())
            line += ' ';
        line += word;
    }
    record(first ? tag : "    ", line);
}

// A text of exactly `lines` records, wrapped as text() wraps; the last line is shorter
// and ends the sentence.
void text_lines(std::string_view tag, int lines)
{
    bool sentence_start = true;
    std::string word = next_word(sentence_start, false);
    for (int n = 1; n <= lines; ++n) {
        size_t room = n < lines ? 75 : static_cast<size_t>(pick(20, 74));
        std::string line = word;
        for (;;) {
            word = next_word(sentence_start, false);
            if (line.size() + 1 + word.size() > room)
                break;
            line += ' ';
            line += word;
        }
        if (n == lines) {
            if (line.back() == ',' || line.back() == '.')
                line.pop_back();
            line += '.';
        }
        record(n == 1 ? tag : "    ", line);
    }
}

// ---- patent numbers: ascending per type, with a missing number now and then and a
// longer gap rarely

enum kind { utility, reissue, plant, design };

struct number_run {
    int32_t next;
};
number_run runs[4] = {{4929997}, {34789}, {8901}, {294736}};

int32_t take_number(kind k)
{
    int32_t n = runs[k].next;
    if (one_in(1500))
        ++n; // one number missing
    else if (one_in(20000))
        n += pick(2, 40); // a gap
    runs[k].next = n + 1;
    return n;
}

// The WKU field: nine characters, the last one a check digit.
std::string wku_field(kind k, int32_t n)
{
    char buf[16];
    switch (k) {
    case utility: std::snprintf(buf, sizeof buf, "0%07" PRId32, n); break;
    case reissue: std::snprintf(buf, sizeof buf, "RE0%05" PRId32, n); break;
    case plant: std::snprintf(buf, sizeof buf, "PP0%05" PRId32, n); break;
    case design: std::snprintf(buf, sizeof buf, "D0%06" PRId32, n); break;
    }
    int sum = 0;
    for (const char* p = buf; *p; ++p)
        sum += *p * static_cast<int>(p - buf + 1);
    std::string field = buf;
    field += static_cast<char>('0' + sum % 10);
    return field;
}

// ---- dates: the issue date moves on by a week for every week of the tape

int year = 1990, month = 1, day = 2;

void next_week()
{
    static constexpr int month_days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    day += 7;
    int len = month_days[month - 1] + (month == 2 && year % 4 == 0 ? 1 : 0);
    if (day > len) {
        day -= len;
        if (++month > 12) {
            month = 1;
            ++year;
        }
    }
}

std::string date_text(int y, int m, int d)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d%02d%02d", y, m, d);
    return buf;
}

// A date in the year `latest` or up to `years_back` years before, any month, day 1 to 28.
std::string random_date(int latest, int years_back)
{
    int d = pick(1, 28);
    int m = pick(1, 12);
    return date_text(years_back > 0 ? latest - pick(0, years_back) : latest, m, d);
}

// ---- one patent

// An inventor's or examiner's name: "surname; given names".
std::string person()
{
    std::string given_names = any(given);
    return std::string(any(surnames)) + "; " + given_names;
}

void patn_group(kind k, int32_t number)
{
    record("PATN", "");
    record("WKU ", wku_field(k, number));
    record("SRC ", std::to_string(pick(1, 8)));
    record("APN ", std::to_string(pick(100000, 999999)));
    record("APT ", std::to_string(k == design ? 4 : k == plant ? 6 : k == reissue ? 2 : 1));
    record("ART ", std::to_string(pick(110, 350)));
    record("APD ", random_date(year - 1, 2));
    text("TTL ", pick(3, one_in(10) ? 30 : 12));
    record("ISD ", date_text(year, month, day));
    record("NCL ", std::to_string(k == design ? 1 : pick(1, 40)));
    record("ECL ", std::to_string(pick(1, 5)));
    if (one_in(2))
        record("EXA ", person());
    record("EXP ", person());
    record("NDR ", std::to_string(pick(1, 20)));
    record("NFG ", std::to_string(pick(1, 40)));
    if (k != design)
        record("NPS ", std::to_string(pick(3, 60)));
}

void invt_group()
{
    const place& at = places[next_u64() % (sizeof places / sizeof places[0])];
    record("INVT", "");
    record("NAM ", person());
    if (at.state != nullptr && one_in(2))
        record("STR ", any(streets));
    record("CTY ", at.city);
    if (at.state != nullptr) {
        record("STA ", at.state);
        if (one_in(3))
            record("ZIP ", std::to_string(pick(10000, 99999)));
    } else {
        record("CNT ", at.country);
    }
}

// Every eighth assignee or so has a name of 70 characters or more, which the FMS file
// shows on a line of its own.
void assg_group()
{
    const place& at = places[next_u64() % (sizeof places / sizeof places[0])];
    std::string name = any(firms);
    if (one_in(8))
        name += " Research and Development Laboratories of " + std::string(at.city);
    name += ' ';
    name += any(firm_ends);
    record("ASSG", "");
    record("NAM ", name.substr(0, 75));
    record("COD ", std::to_string(pick(1, 3) * 10 + 1));
    record("CTY ", at.city);
    if (at.state != nullptr)
        record("STA ", at.state);
    else
        record("CNT ", at.country);
}

// A class field: the class right-aligned in three characters, the subclass in three,
// sometimes a decimal part.
std::string class_field(kind k)
{
    char buf[16];
    if (k == design) {
        int subclass = pick(1, 999);
        std::snprintf(buf, sizeof buf, "D%2d%3d", pick(1, 99), subclass);
    } else if (one_in(4)) {
        int decimal = pick(1, 999);
        int subclass = pick(1, 999);
        std::snprintf(buf, sizeof buf, "%3d%3d%03d", pick(2, 990), subclass, decimal);
    } else {
        int subclass = pick(1, 999);
        std::snprintf(buf, sizeof buf, "%3d%3d", pick(2, 990), subclass);
    }
    return buf;
}

void clas_group(kind k)
{
    record("CLAS", "");
    record("OCL ", class_field(k));
    int xcl = k == design ? pick(0, 2) : pick(0, 10);
    for (int i = 0; i < xcl; ++i)
        record("XCL ", class_field(k));
    if (k != design) {
        record("EDF ", std::to_string(pick(4, 6)));
        record("ICL ", "B65D 8500");
    }
    record("FSC ", std::to_string(pick(2, 990)));
    record("FSS ", "23;24;25;26.1;27");
}

void uref_group()
{
    record("UREF", "");
    record("PNO ", std::to_string(pick(1000000, 4900000)));
    int month_cited = pick(1, 12);
    record("ISD ", date_text(pick(1960, 1989), month_cited, 0));
    record("NAM ", any(surnames));
    record("OCL ", class_field(utility));
    if (one_in(3))
        record("XCL ", class_field(utility));
}

// A group of text paragraphs: `paragraphs` of them, each led by the paragraph tag.
void text_group(const char* tag, int paragraphs, int min_words, int max_words)
{
    record(tag, "");
    for (int i = 0; i < paragraphs; ++i) {
        if (one_in(6))
            text("PAC ", pick(2, 6));
        text("PAR ", pick(min_words, max_words));
    }
}

// Claims: a statement, then numbered claims, each a paragraph with indented parts.
void clms_group(int claims)
{
    record("CLMS", "");
    record("STM ", "What is claimed is:");
    for (int i = 1; i <= claims; ++i) {
        record("NUM ", std::to_string(i) + ".");
        text("PAR ", pick(25, 70));
        for (int parts = pick(0, 3); parts > 0; --parts)
            text("PA1 ", pick(10, 40));
    }
}

void patent(kind k)
{
    patn_group(k, take_number(k));
    for (int n = one_in(3) ? pick(2, 5) : 1; n > 0; --n)
        invt_group();
    if (!one_in(4))
        assg_group();
    if (k == reissue) {
        record("REIS", "");
        record("COD ", "10");
        record("APN ", std::to_string(pick(100000, 999999)));
    }
    if (one_in(5)) {
        record("PRIR", "");
        record("CNT ", "JPX");
        record("APD ", random_date(year - 2, 0));
        record("APN ", std::to_string(pick(10000, 99999)) + "-1990");
    }
    clas_group(k);
    for (int n = k == design ? pick(0, 4) : pick(2, 15); n > 0; --n)
        uref_group();
    if (one_in(3)) {
        record("LREP", "");
        record("FRM ", "Fish & Richardson");
    }
    if (k == design) {
        // A design patent is a claim and a few figures: no abstract, no description.
        text_group("DRWD", 1, 20, 60);
        record("DCLM", "");
        text("PAR ", pick(10, 20));
        return;
    }
    record("ABST", "");
    text("PAL ", pick(60, 160));
    if (one_in(8))
        text("PAL ", pick(20, 60));
    text_group("BSUM", pick(3, 10), 40, 120);
    text_group("DRWD", pick(2, 8), 10, 40);
    text_group("DETD", pick(10, 40), 40, 160);
    clms_group(pick(3, 20));
}

// A patent as a file of front pages carries it: only the groups the program writes.
// A design patent has no abstract.
void front_page(kind k)
{
    patn_group(k, take_number(k));
    for (int n = one_in(3) ? pick(2, 5) : 1; n > 0; --n)
        invt_group();
    if (!one_in(4))
        assg_group();
    clas_group(k);
    if (k == design)
        return;
    record("ABST", "");
    int lines = pick(5, 30);
    if (lines >= 8 && one_in(8)) {
        int first = pick(3, lines - 4);
        text_lines("PAL ", first);
        lines -= first;
    }
    text_lines("PAL ", lines);
}

// Patents in one week: the utility run, then reissues, plants and designs.
struct week_plan {
    int counts[4];
};

week_plan plan_week(int patents)
{
    week_plan w{};
    w.counts[reissue] = patents / 100 + 1;
    w.counts[plant] = patents / 150 + 1;
    w.counts[design] = patents / 10 + 1;
    w.counts[utility] = patents - w.counts[reissue] - w.counts[plant] - w.counts[design];
    if (w.counts[utility] < 1)
        w.counts[utility] = 1;
    return w;
}

bool parse_size(const char* text, uint64_t& size)
{
    char* end = nullptr;
    errno = 0;
    unsigned long long n = std::strtoull(text, &end, 10);
    if (errno != 0 || end == text)
        return false;
    uint64_t scale = 1;
    if (*end == 'K' || *end == 'k')
        scale = 1ULL << 10;
    else if (*end == 'M' || *end == 'm')
        scale = 1ULL << 20;
    else if (*end == 'G' || *end == 'g')
        scale = 1ULL << 30;
    else if (*end != '\0')
        return false;
    if (scale != 1 && end[1] != '\0')
        return false;
    size = n * scale;
    return size > 0;
}

const char usage[] =
    "usage: make_tape [--dense] [--lines | --crlf] [--seed N] SIZE PATH\n"
    "       make_tape --xml | --xml25 [--big-description BYTES] SIZE PATH\n"
    "  SIZE     bytes of 80-byte records, or with K, M or G; the same in either layout\n"
    "  --dense  front pages only: PATN, INVT, ASSG, CLAS and ABST groups\n"
    "  --lines  one record a line, trailing blanks cut, ended by LF\n"
    "  --crlf   one record a line, ended by CR LF\n"
    "  --seed N other records of the same SIZE and profile (0: the usual ones)\n"
    "  --xml    a weekly XML grant file of v4.7 documents, SIZE bytes at least\n"
    "  --xml25  a weekly XML grant file of v2.5 documents, SIZE bytes at least\n"
    "  --big-description BYTES\n"
    "           the second XML document's description takes BYTES at least\n";

// The XML week into `path`; returns the exit status.
int write_xml(const xml_week_options& options, const char* path)
{
    FILE* out = std::fopen(path, "wb");
    if (out == nullptr) {
        std::fprintf(stderr, "make_tape: %s: %s\n", path, std::strerror(errno));
        return 1;
    }
    xml_week_counts counts = write_xml_week(options, [out](const char* p, size_t n) {
        return std::fwrite(p, 1, n, out) == n;
    });
    if (counts.stopped || std::fflush(out) != 0 || std::ferror(out)) {
        std::fprintf(stderr, "make_tape: %s: %s\n", path, std::strerror(errno ? errno : EIO));
        std::fclose(out);
        return 1;
    }
    if (std::fclose(out) != 0) {
        std::fprintf(stderr, "make_tape: %s: %s\n", path, std::strerror(errno ? errno : EIO));
        return 1;
    }
    std::printf("%s: %" PRIu64 " bytes, %" PRIu64 " documents (%" PRIu64 " design)\n", path, counts.bytes,
                counts.documents, counts.designs);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    bool dense = false;
    int xml_version = 0; // 0: a record tape
    uint64_t big_description = 0;
    uint64_t seed = 0;
    bool seeded = false;
    int arg = 1;
    for (; arg < argc && argv[arg][0] == '-' && argv[arg][1] == '-'; ++arg) {
        std::string_view opt = argv[arg];
        if (opt == "--dense") {
            dense = true;
        } else if (opt == "--xml") {
            xml_version = 47;
        } else if (opt == "--xml25") {
            xml_version = 25;
        } else if (opt == "--big-description") {
            if (arg + 1 == argc || !parse_size(argv[arg + 1], big_description)) {
                std::fprintf(stderr, "make_tape: --big-description needs a size\n%s", usage);
                return 2;
            }
            ++arg;
        } else if (opt == "--seed") {
            char* end = nullptr;
            errno = 0;
            if (arg + 1 < argc && argv[arg + 1][0] >= '0' && argv[arg + 1][0] <= '9')
                seed = std::strtoull(argv[arg + 1], &end, 10);
            if (end == nullptr || *end != '\0' || errno != 0) {
                std::fprintf(stderr, "make_tape: --seed needs a number\n%s", usage);
                return 2;
            }
            seeded = true;
            ++arg;
        } else if (opt == "--lines") {
            line_layout = true;
        } else if (opt == "--crlf") {
            line_layout = true;
            line_end = "\r\n";
        } else {
            std::fprintf(stderr, "make_tape: unknown option %s\n%s", argv[arg], usage);
            return 2;
        }
    }
    uint64_t size = 0;
    if (argc - arg != 2 || !parse_size(argv[arg], size)) {
        std::fputs(usage, stderr);
        return 2;
    }
    const char* path = argv[arg + 1];
    if (xml_version != 0 && (dense || line_layout)) {
        std::fprintf(stderr, "make_tape: --xml and --xml25 take no record layout or profile\n%s", usage);
        return 2;
    }
    if (xml_version != 0 && seeded) {
        std::fprintf(stderr, "make_tape: --seed is for record tapes and line files\n%s", usage);
        return 2;
    }
    if (xml_version == 0 && big_description > 0) {
        std::fprintf(stderr, "make_tape: --big-description needs --xml or --xml25\n%s", usage);
        return 2;
    }
    if (xml_version != 0) {
        xml_week_options options;
        options.version = xml_version;
        options.size = size;
        options.big_description = static_cast<size_t>(big_description);
        return write_xml(options, path);
    }
    seed_random(seed);
    tape_out = std::fopen(path, "wb");
    if (tape_out == nullptr) {
        std::fprintf(stderr, "make_tape: %s: %s\n", path, std::strerror(errno));
        return 1;
    }
    static char buffer[1 << 20];
    std::setvbuf(tape_out, buffer, _IOFBF, sizeof buffer);

    const std::string header = "HHHHHT0001 SYNTHETIC WEEKLY FILE " + date_text(year, month, day);
    char header_record[80];
    std::memset(header_record, ' ', sizeof header_record);
    std::memcpy(header_record, header.data(), header.size());
    put_record(header_record);
    // A real week holds about 4000 patents, of about 28 KiB on average (about 4 KiB as
    // front pages); a small tape gets shorter weeks, so that it still shows every type
    // run.
    uint64_t week_size = size / ((dense ? 4 : 28) * 1024) / 2;
    int per_week = week_size > 4000 ? 4000 : week_size < 40 ? 40 : static_cast<int>(week_size);
    uint64_t patents = 0;
    while (record_bytes < size) {
        week_plan w = plan_week(per_week);
        for (kind k : {utility, reissue, plant, design})
            for (int i = 0; i < w.counts[k] && record_bytes < size; ++i) {
                if (dense)
                    front_page(k);
                else
                    patent(k);
                ++patents;
            }
        next_week();
    }

    if (std::fflush(tape_out) != 0 || std::ferror(tape_out) || std::fclose(tape_out) != 0) {
        std::fprintf(stderr, "make_tape: %s: %s\n", path, std::strerror(errno ? errno : EIO));
        return 1;
    }
    std::printf("%s: %" PRIu64 " bytes, %" PRIu64 " records, %" PRIu64 " patents\n", path,
                bytes_written, records, patents);
    return 0;
}
