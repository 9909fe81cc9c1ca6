// XML weekly files: the documents of a week found one after another by plain scans
// of a window of the text, the head of each parsed by pugixml.
//
// A document runs from its first byte (behind the blanks that part it from the one
// before) to the first end tag of its root. Its head, from its first byte through the
// bibliographic data and the abstract, is gathered and parsed in place, closed by the
// root's end tag. The citations (`us-references-cited`, `references-cited`, v2.5
// `B560`), most of the head and nothing of it converted, are replaced by their
// newlines before, so that the parser's offsets still give the lines of the file. The
// bulk behind the head (the description, the claims) is passed over by the scan for
// the root's end tag, a window at a time. A document's records are made only once its
// end tag has been found. So the memory a week takes grows neither with the number
// of its documents nor with their bulk.
#include "tape/xml_week.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define XML_SCAN_AVX2 1
#endif

#include <algorithm>
#include <cstring>
#include <new>
#include <span>
#include <string_view>

#include "base/block.h"
#include "tape/xml_grant.h"

std::string xml_error;

// The newlines among n bytes at p.
static long long newlines_in(const char* p, size_t n);

namespace {

// The window: win[wpos..wlen) is the text not yet used. 1 MiB, so that the scan
// passes over a bulk in few steps. Behind it slack, which the scans' loads may read
// and whose bytes they never take. Taken when the first XML week is read, so that
// the memory of a record tape's run does not grow by it.
constexpr size_t window_block = 1024 * 1024;
constexpr size_t window_slack = 64;
page_memory window;
char* win;
size_t wpos, wlen;
bool weof;
xml_source source;
// The newlines of the text before wpos.
long long lines;
// The documents met so far, grants or not.
long long doc_no;
// The head of the document being read: what has left the window, while `gathering`,
// and win[head_from..wpos) behind it.
std::string head;
std::string head_as_read; // the head before it was parsed
bool gathering;
size_t head_from;
// The records of the document being handed out, and the next of them.
std::string records;
size_t record_at;
bool week_over;

bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Moves wpos on to `to`, counting the newlines passed.
void advance(size_t to)
{
    lines += newlines_in(win + wpos, to - wpos);
    wpos = to;
}

// Reads more of the text behind wlen, first moving the bytes not yet used to the
// window's front when little room is left. False when nothing more came.
bool more()
{
    if (weof)
        return false;
    if (gathering)
        head.append(win + head_from, wpos - head_from);
    if (window_block - wlen < window_block / 4) {
        std::memmove(win, win + wpos, wlen - wpos);
        wlen -= wpos;
        wpos = 0;
    }
    head_from = wpos;
    while (wlen < window_block) {
        size_t n = source(win + wlen, window_block - wlen, weof);
        wlen += n;
        if (n > 0 || weof)
            return n > 0;
    }
    return false;
}

// Reads on until at least `want` bytes stand at wpos, or the text has ended.
void have(size_t want)
{
    while (wlen - wpos < want && more()) {
    }
}

bool starts_here(std::string_view text)
{
    have(text.size());
    return std::string_view(win + wpos, std::min(wlen - wpos, text.size())) == text;
}

// True when an end tag "</name" stands at wpos, blanks and ">" behind the name; sets
// `behind` to the position behind it.
bool end_tag_here(std::string_view name, size_t& behind)
{
    have(name.size() + 3);
    std::string_view ahead(win + wpos, wlen - wpos);
    if (ahead.size() < name.size() + 3 || ahead.substr(0, 2) != "</" || ahead.substr(2, name.size()) != name)
        return false;
    size_t offset = name.size() + 2;
    for (;;) {
        if (wpos + offset == wlen && !more())
            return false;
        if (!is_blank(win[wpos + offset]))
            break;
        ++offset;
    }
    behind = wpos + offset + 1;
    return win[wpos + offset] == '>';
}

// What a scan for an end tag meets first.
enum class met { end_tag, root_end, next_document, text_end };

// Scans from wpos for the end tag of `name`, the root's end tag, or the next
// document's "<?xml"; leaves wpos behind the end tag met, or at the "<?xml".
met scan_to_end_tag(std::string_view name, std::string_view root)
{
    for (;;) {
        // The last two bytes of the window wait for the bytes behind them, unless the
        // text ends there.
        size_t limit = weof ? wlen : wlen - std::min<size_t>(wlen - wpos, 2);
        size_t at = scan_bulk(win, wpos, limit, name[0], root[0], lines);
        if (at >= limit) {
            wpos = limit;
            if (!more() && wpos == wlen)
                return met::text_end;
            continue;
        }
        wpos = at;
        size_t behind;
        if (starts_here("<?xml") && wlen - wpos > 5 && (is_blank(win[wpos + 5]) || win[wpos + 5] == '?'))
            return met::next_document;
        if (end_tag_here(name, behind)) {
            advance(behind);
            return met::end_tag;
        }
        if (end_tag_here(root, behind)) {
            advance(behind);
            return met::root_end;
        }
        ++wpos;
    }
}

bool name_start(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' ||
           static_cast<unsigned char>(c) >= 0x80;
}

// Finds the root's start tag from wpos: the first "<" and a name that stands in no
// comment, passing over the declaration, the DOCTYPE and processing instructions.
// Leaves wpos at it; false when the text ends first.
bool find_root(std::string& root)
{
    for (;;) {
        auto* lt = static_cast<const char*>(std::memchr(win + wpos, '<', wlen - wpos));
        if (lt == nullptr) {
            advance(wlen);
            if (!more())
                return false;
            continue;
        }
        advance(static_cast<size_t>(lt - win));
        if (starts_here("<!--")) {
            for (;;) {
                auto* end = static_cast<const char*>(memmem(win + wpos, wlen - wpos, "-->", 3));
                if (end != nullptr) {
                    advance(static_cast<size_t>(end - win) + 3);
                    break;
                }
                advance(wlen - std::min<size_t>(wlen - wpos, 2));
                if (!more())
                    return false;
            }
            continue;
        }
        have(2);
        if (wlen - wpos >= 2 && name_start(win[wpos + 1])) {
            have(256);
            size_t end = wpos + 1;
            while (end < wlen && end - wpos < 256 && !is_blank(win[end]) && win[end] != '>' && win[end] != '/')
                ++end;
            root.assign(win + wpos + 1, end - wpos - 1);
            return true;
        }
        if (wpos + 1 >= wlen)
            return false;
        ++wpos;
    }
}

bool stop(std::string why)
{
    xml_error = std::move(why);
    return false;
}

std::string document()
{
    return "document " + std::to_string(doc_no);
}

bool cut_short()
{
    return stop(document() + " is cut short");
}

// The first `text` in the head from `from` on; npos where there is none.
size_t head_find(std::string_view text, size_t from)
{
    if (from >= head.size())
        return std::string::npos;
    auto* hit = static_cast<const char*>(memmem(head.data() + from, head.size() - from, text.data(), text.size()));
    return hit == nullptr ? std::string::npos : static_cast<size_t>(hit - head.data());
}

// The citations in the head, from `from` on, replaced by their newlines.
void drop_citations(size_t from, bool v25)
{
    struct element {
        std::string_view open, close;
    };
    static constexpr element v4_names[] = {{"<us-references-cited", "</us-references-cited"},
                                           {"<references-cited", "</references-cited"}};
    static constexpr element v25_names[] = {{"<B560", "</B560"}};
    for (const element& e : v25 ? std::span<const element>(v25_names) : std::span<const element>(v4_names)) {
        for (size_t at = head_find(e.open, from); at != std::string::npos; at = head_find(e.open, at + 1)) {
            size_t behind = at + e.open.size();
            if (behind >= head.size() || !(is_blank(head[behind]) || head[behind] == '>'))
                continue;
            size_t end = head_find(e.close, behind);
            if (end == std::string::npos)
                break;
            size_t gt = head.find('>', end);
            if (gt == std::string::npos)
                break;
            auto newlines = newlines_in(head.data() + at, gt + 1 - at);
            head.replace(at, gt + 1 - at, static_cast<size_t>(newlines), '\n');
        }
    }
}

// Passes over what may stand between two elements without being one: blanks,
// comments and processing instructions. False when the text ends inside one of them.
bool pass_blanks_and_notes()
{
    for (;;) {
        have(1);
        if (wpos == wlen)
            return true;
        if (is_blank(win[wpos])) {
            advance(wpos + 1);
            continue;
        }
        std::string_view end;
        if (starts_here("<!--"))
            end = "-->";
        else if (starts_here("<?"))
            end = "?>";
        else
            return true;
        for (;;) {
            auto* hit = static_cast<const char*>(memmem(win + wpos, wlen - wpos, end.data(), end.size()));
            if (hit != nullptr) {
                advance(static_cast<size_t>(hit - win) + end.size());
                break;
            }
            advance(wlen - std::min<size_t>(wlen - wpos, end.size() - 1));
            if (!more())
                return false;
        }
    }
}

// Gathers the head from wpos: the document up to the end of its bibliographic data
// and of the abstracts right behind it (or up to the root's end tag, where that
// comes first). Sets `ended` when the root's end tag was met.
bool gather_head(std::string& root, bool& ended)
{
    gathering = true;
    head.clear();
    head_from = wpos;
    if (!find_root(root))
        return doc_no == 1 ? stop("no patent grant document") : cut_short();
    bool v25 = root == "PATDOC";
    if (root != "us-patent-grant" && !v25)
        return stop(document() + " is '" + root + "', not a patent grant");
    size_t root_at = head.size() + (wpos - head_from);
    std::string_view part = v25 ? "SDOBI" : "us-bibliographic-data-grant";
    std::string_view abstract = v25 ? "SDOAB" : "abstract";
    ended = false;
    for (;;) {
        met m = scan_to_end_tag(part, root);
        if (m == met::next_document || m == met::text_end)
            return cut_short();
        if (m == met::root_end) {
            ended = true;
            break;
        }
        // Abstracts right behind: blanks, comments and processing instructions, then
        // "<abstract".
        if (!pass_blanks_and_notes())
            return cut_short();
        have(abstract.size() + 2);
        std::string_view ahead(win + wpos, wlen - wpos);
        if (ahead.size() < abstract.size() + 2 || ahead[0] != '<' || ahead.substr(1, abstract.size()) != abstract)
            break;
        char behind = ahead[abstract.size() + 1];
        if (!(is_blank(behind) || behind == '>'))
            break;
        part = abstract;
    }
    head.append(win + head_from, wpos - head_from);
    gathering = false;
    drop_citations(root_at, v25);
    if (!ended)
        head.append("</").append(root).append(">");
    return true;
}

// The next document, up to its end tag, with its checks, and its records; false at
// the end of the week (xml_error empty) or where it stops short.
bool next_document()
{
    for (;;) {
        while (wpos < wlen && is_blank(win[wpos]))
            advance(wpos + 1);
        if (wpos < wlen)
            break;
        if (!more())
            return doc_no == 0 ? stop("no patent grant document") : false;
    }
    ++doc_no;
    long long first_line = lines + 1;
    std::string root;
    bool ended;
    if (!gather_head(root, ended))
        return false;
    std::string reason;
    size_t offset;
    // The parser changes the head in place (line ends, the ends of names and
    // values): the lines of a fault are counted in the head as it was.
    head_as_read.assign(head);
    if (!grant_parse(head.data(), head.size(), reason, offset)) {
        long long line = first_line + newlines_in(head_as_read.data(), std::min(offset, head_as_read.size()));
        return stop(document() + " is not well-formed: " + reason + " at line " + std::to_string(line));
    }
    if (!ended && scan_to_end_tag(root, root) != met::end_tag)
        return cut_short();
    grant_records(records);
    return true;
}

} // namespace

bool xml_text(const char* bytes, size_t n)
{
    size_t i = 0;
    if (n >= 3 && std::memcmp(bytes, "\xEF\xBB\xBF", 3) == 0)
        i = 3;
    while (i < n && is_blank(bytes[i]))
        ++i;
    return n - i >= 5 && std::memcmp(bytes + i, "<?xml", 5) == 0;
}

void xml_start(const char* first, size_t n, bool ended, xml_source from)
{
    if (!window) {
        window = page_aligned(window_block + window_slack);
        if (!window)
            throw std::bad_alloc();
        win = window.get();
    }
    source = from;
    size_t skip = n >= 3 && std::memcmp(first, "\xEF\xBB\xBF", 3) == 0 ? 3 : 0;
    n = std::min(n - skip, window_block);
    std::memcpy(win, first + skip, n);
    std::memset(win + n, 0, window_slack);
    wpos = 0;
    wlen = n;
    weof = ended;
    lines = 0;
    doc_no = 0;
    head.clear();
    gathering = false;
    head_from = 0;
    records.clear();
    record_at = 0;
    week_over = false;
    xml_error.clear();
}

const char* xml_next_record()
{
    while (record_at >= records.size()) {
        if (week_over)
            return nullptr;
        records.clear();
        record_at = 0;
        if (!next_document()) {
            week_over = true;
            return nullptr;
        }
    }
    const char* rec = records.data() + record_at;
    record_at += 80;
    return rec;
}

// ---- the scan for end tags

size_t scan_bulk_scalar(const char* text, size_t from, size_t to, char first, char second, long long& newlines)
{
    long long n = 0;
    size_t i = from;
    for (; i < to; ++i) {
        char c = text[i];
        if (c == '\n')
            ++n;
        else if (c == '<' && ((text[i + 1] == '/' && (text[i + 2] == first || text[i + 2] == second)) ||
                              (text[i + 1] == '?' && text[i + 2] == 'x')))
            break;
    }
    newlines += n;
    return i;
}

#if defined(__SSE2__)
// Sixteen bytes a step; the newlines are counted a byte for each of the sixteen
// places and summed every 255 steps, before a place can count past 255.
size_t scan_bulk_sse2(const char* text, size_t from, size_t to, char first, char second, long long& newlines)
{
    const __m128i lt = _mm_set1_epi8('<'), slash = _mm_set1_epi8('/'), query = _mm_set1_epi8('?');
    const __m128i x = _mm_set1_epi8('x'), one = _mm_set1_epi8(first), other = _mm_set1_epi8(second);
    const __m128i newline = _mm_set1_epi8('\n');
    size_t i = from;
    while (i + 16 <= to) {
        __m128i counts = _mm_setzero_si128();
        for (int steps = 0; steps < 255 && i + 16 <= to; ++steps, i += 16) {
            __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
            __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i + 1));
            __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i + 2));
            __m128i hit = _mm_and_si128(_mm_cmpeq_epi8(a, lt),
                                        _mm_or_si128(_mm_and_si128(_mm_cmpeq_epi8(b, slash),
                                                                   _mm_or_si128(_mm_cmpeq_epi8(c, one), _mm_cmpeq_epi8(c, other))),
                                                     _mm_and_si128(_mm_cmpeq_epi8(b, query), _mm_cmpeq_epi8(c, x))));
            if (_mm_movemask_epi8(hit) != 0) [[unlikely]] {
                __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
                newlines += _mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4);
                return scan_bulk_scalar(text, i, to, first, second, newlines);
            }
            counts = _mm_sub_epi8(counts, _mm_cmpeq_epi8(a, newline));
        }
        __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
        newlines += _mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4);
    }
    return scan_bulk_scalar(text, i, to, first, second, newlines);
}
#else
size_t scan_bulk_sse2(const char* text, size_t from, size_t to, char first, char second, long long& newlines)
{
    return scan_bulk_scalar(text, from, to, first, second, newlines);
}
#endif

#if XML_SCAN_AVX2
[[gnu::target("avx2")]] size_t scan_bulk_avx2(const char* text, size_t from, size_t to, char first, char second,
                                              long long& newlines)
{
    const __m256i lt = _mm256_set1_epi8('<'), slash = _mm256_set1_epi8('/'), query = _mm256_set1_epi8('?');
    const __m256i x = _mm256_set1_epi8('x'), one = _mm256_set1_epi8(first), other = _mm256_set1_epi8(second);
    const __m256i newline = _mm256_set1_epi8('\n');
    size_t i = from;
    while (i + 32 <= to) {
        __m256i counts = _mm256_setzero_si256();
        for (int steps = 0; steps < 255 && i + 32 <= to; ++steps, i += 32) {
            __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + i));
            __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + i + 1));
            __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + i + 2));
            __m256i hit = _mm256_and_si256(
                _mm256_cmpeq_epi8(a, lt),
                _mm256_or_si256(_mm256_and_si256(_mm256_cmpeq_epi8(b, slash),
                                                 _mm256_or_si256(_mm256_cmpeq_epi8(c, one), _mm256_cmpeq_epi8(c, other))),
                                _mm256_and_si256(_mm256_cmpeq_epi8(b, query), _mm256_cmpeq_epi8(c, x))));
            if (!_mm256_testz_si256(hit, hit)) [[unlikely]] {
                __m256i sums = _mm256_sad_epu8(counts, _mm256_setzero_si256());
                newlines += _mm256_extract_epi64(sums, 0) + _mm256_extract_epi64(sums, 1) +
                            _mm256_extract_epi64(sums, 2) + _mm256_extract_epi64(sums, 3);
                return scan_bulk_scalar(text, i, to, first, second, newlines);
            }
            counts = _mm256_sub_epi8(counts, _mm256_cmpeq_epi8(a, newline));
        }
        __m256i sums = _mm256_sad_epu8(counts, _mm256_setzero_si256());
        newlines += _mm256_extract_epi64(sums, 0) + _mm256_extract_epi64(sums, 1) + _mm256_extract_epi64(sums, 2) +
                    _mm256_extract_epi64(sums, 3);
    }
    return scan_bulk_sse2(text, i, to, first, second, newlines);
}
#else
size_t scan_bulk_avx2(const char* text, size_t from, size_t to, char first, char second, long long& newlines)
{
    return scan_bulk_sse2(text, from, to, first, second, newlines);
}
#endif

// Sixteen bytes a step, counted a byte for each place and summed every 255 steps.
static long long newlines_in(const char* p, size_t n)
{
    long long count = 0;
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i newline = _mm_set1_epi8('\n');
    while (i + 16 <= n) {
        __m128i counts = _mm_setzero_si128();
        for (int steps = 0; steps < 255 && i + 16 <= n; ++steps, i += 16)
            counts = _mm_sub_epi8(counts, _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)), newline));
        __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
        count += _mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4);
    }
#endif
    for (; i < n; ++i)
        count += p[i] == '\n';
    return count;
}
