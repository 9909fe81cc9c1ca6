// Writes a synthetic weekly tape file for the benchmarks: a header record, then patent
// after patent until the file holds at least SIZE bytes.
//
//   make_tape [--odd] SIZE PATH      SIZE in bytes, or with a suffix K, M or G (powers of 2)
//
// The tape looks like a real weekly file where it matters for speed: every patent has
// its PATN, INVT, ASSG, CLAS and ABST groups, and the groups without a section writer
// (UREF, BSUM, DRWD, DETD, CLMS) hold nearly full 80-column text records and make up
// most of the bytes. Each week holds a utility run, a reissue run, a plant run and a
// design run, with ascending numbers and rare gaps; a large tape is several weeks in a
// row. The output depends on SIZE and --odd alone (a fixed seed and our own random
// generator, not the standard distributions, whose results differ between libraries).
//
// --odd sprinkles the bytes a reader must cope with over the text groups: newline and
// NUL bytes inside records, records of blanks, records that begin with a newline or a
// NUL (dropped by the reader), and a short last record.
#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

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

// ---- the output: records of exactly 80 bytes, no separators

FILE* tape_out;
uint64_t bytes_written;
bool odd_bytes;

void put_bytes(const char* p, size_t n)
{
    std::fwrite(p, 1, n, tape_out);
    bytes_written += n;
}

// One record: the four tag characters ("PATN", "WKU ", or four blanks for a
// continuation), a blank in column 5 and the field from column 6, padded to 80.
void record(std::string_view tag, std::string_view field)
{
    char rec[80];
    std::memset(rec, ' ', sizeof rec);
    std::memcpy(rec, tag.data(), tag.size() < 4 ? tag.size() : 4);
    std::memcpy(rec + 5, field.data(), field.size() < 75 ? field.size() : 75);
    put_bytes(rec, sizeof rec);
}

// A record of a text group; with --odd, now and then one with odd bytes in it, or an
// odd record before it.
void text_record(std::string_view tag, std::string_view field)
{
    if (!odd_bytes || !one_in(40)) {
        record(tag, field);
        return;
    }
    char rec[80];
    std::memset(rec, ' ', sizeof rec);
    std::memcpy(rec, tag.data(), 4);
    std::memcpy(rec + 5, field.data(), field.size() < 75 ? field.size() : 75);
    switch (pick(0, 4)) {
    case 0: rec[pick(1, 79)] = '\n'; break;
    case 1: rec[pick(1, 79)] = '\0'; break;
    case 2: std::memset(rec, ' ', sizeof rec); break;        // blanks only
    case 3: put_bytes("\n", 1); put_bytes(rec, 79); return; // begins with a newline: dropped
    case 4: rec[0] = '\0'; rec[5] = '\n'; break;             // begins with a NUL: dropped
    }
    put_bytes(rec, sizeof rec);
}

// Fills records with words: the first record carries `tag`, the others continue the
// text behind five blanks, each filled to at most 75 characters, as tapes wrap text.
void text(std::string_view tag, int word_count, bool odd_ok = true)
{
    std::string line;
    bool first = true;
    bool sentence_start = true;
    for (int i = 0; i < word_count; ++i) {
        std::string word = any(words);
        if (one_in(12))
            word = std::to_string(pick(10, 98));
        if (sentence_start && word[0] >= 'a' && word[0] <= 'z')
            word[0] = static_cast<char>(word[0] - 'a' + 'A');
        sentence_start = one_in(14) || i + 1 == word_count;
        if (sentence_start)
            word += '.';
        else if (one_in(16))
            word += ',';
        if (!line.empty() && line.size() + 1 + word.size() > 75) {
            if (odd_ok)
                text_record(first ? tag : "    ", line);
            else
                record(first ? tag : "    ", line);
            first = false;
            line.clear();
        }
        if (!line.empty())
            line += ' ';
        line += word;
    }
    if (odd_ok)
        text_record(first ? tag : "    ", line);
    else
        record(first ? tag : "    ", line);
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

// ---- one patent

void patn_group(kind k, int32_t number)
{
    record("PATN", "");
    record("WKU ", wku_field(k, number));
    record("SRC ", std::to_string(pick(1, 8)));
    record("APN ", std::to_string(pick(100000, 999999)));
    record("APT ", std::to_string(k == design ? 4 : k == plant ? 6 : k == reissue ? 2 : 1));
    record("ART ", std::to_string(pick(110, 350)));
    record("APD ", date_text(year - pick(1, 3), pick(1, 12), pick(1, 28)));
    text("TTL ", pick(3, one_in(10) ? 30 : 12), false);
    record("ISD ", date_text(year, month, day));
    record("NCL ", std::to_string(k == design ? 1 : pick(1, 40)));
    record("ECL ", std::to_string(pick(1, 5)));
    if (one_in(2))
        record("EXA ", std::string(any(surnames)) + "; " + any(given));
    record("EXP ", std::string(any(surnames)) + "; " + any(given));
    record("NDR ", std::to_string(pick(1, 20)));
    record("NFG ", std::to_string(pick(1, 40)));
    if (k != design)
        record("NPS ", std::to_string(pick(3, 60)));
}

void invt_group()
{
    const place& at = places[next_u64() % (sizeof places / sizeof places[0])];
    record("INVT", "");
    record("NAM ", std::string(any(surnames)) + "; " + any(given));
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
    if (k == design)
        std::snprintf(buf, sizeof buf, "D%2d%3d", pick(1, 99), pick(1, 999));
    else if (one_in(4))
        std::snprintf(buf, sizeof buf, "%3d%3d%03d", pick(2, 990), pick(1, 999), pick(1, 999));
    else
        std::snprintf(buf, sizeof buf, "%3d%3d", pick(2, 990), pick(1, 999));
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
    record("ISD ", date_text(pick(1960, 1989), pick(1, 12), 0));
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
        record("APD ", date_text(year - 2, pick(1, 12), pick(1, 28)));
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

} // namespace

int main(int argc, char** argv)
{
    int arg = 1;
    if (arg < argc && std::strcmp(argv[arg], "--odd") == 0) {
        odd_bytes = true;
        ++arg;
    }
    uint64_t size = 0;
    if (argc - arg != 2 || !parse_size(argv[arg], size)) {
        std::fprintf(stderr, "usage: %s [--odd] SIZE PATH   (SIZE in bytes, or with K, M or G)\n",
                     argv[0]);
        return 2;
    }
    const char* path = argv[arg + 1];
    tape_out = std::fopen(path, "wb");
    if (tape_out == nullptr) {
        std::fprintf(stderr, "make_tape: %s: %s\n", path, std::strerror(errno));
        return 1;
    }
    static char buffer[1 << 20];
    std::setvbuf(tape_out, buffer, _IOFBF, sizeof buffer);

    std::string header = "HHHHHT0001 SYNTHETIC WEEKLY FILE " + date_text(year, month, day);
    header.resize(80, ' ');
    put_bytes(header.data(), header.size());
    // A real week holds about 4000 patents, of about 28 KiB on average; a small tape
    // gets shorter weeks, so that it still shows every type run.
    uint64_t week_size = size / (28 * 1024) / 2;
    int per_week = week_size > 4000 ? 4000 : week_size < 40 ? 40 : static_cast<int>(week_size);
    uint64_t patents = 0;
    while (bytes_written < size) {
        week_plan w = plan_week(per_week);
        for (kind k : {utility, reissue, plant, design})
            for (int i = 0; i < w.counts[k] && bytes_written < size; ++i) {
                patent(k);
                ++patents;
            }
        next_week();
    }
    if (odd_bytes)
        put_bytes("PAR  a short last record", 24);

    if (std::fflush(tape_out) != 0 || std::ferror(tape_out) || std::fclose(tape_out) != 0) {
        std::fprintf(stderr, "make_tape: %s: %s\n", path, std::strerror(errno ? errno : EIO));
        return 1;
    }
    std::printf("%s: %" PRIu64 " bytes, %" PRIu64 " patents\n", path, bytes_written, patents);
    return 0;
}
