// XML weekly files: the documents of a week found one after another in a window of
// the text, each head parsed by expat and each bulk passed over by a plain scan.
//
// A document runs from its first byte (behind the blanks that part it from the one
// before) to the first end tag of its root. The parser is fed the head in pieces and
// stops itself at the first element behind the head, or at the root's end; the
// citations (`us-references-cited`, `references-cited`, v2.5 `B560`), a good part of
// the head of which nothing is converted, are passed over before the parser sees them,
// and in their place it is fed their newlines, so that its line numbers stay those of
// the file. From where the parser stopped, the root's end tag is looked for by the
// scan; a document's records are made only once its end tag has been found. So the
// memory a week takes does not grow with its documents, however long their bulk.
#include "tape/xml_week.h"

#include <expat.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define XML_SCAN_AVX2 1
#endif

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <string_view>

#include "tape/vectors.h"
#include "tape/xml_grant.h"

std::string xml_error;

namespace {

// The window: the text from win_abs on, win[wpos..wlen) not yet used. 1 MiB: the
// scan passes over a document's bulk a window at a time, and the bytes the parser
// has been fed stay behind wpos for a while (see lookback). Behind it slack, which
// the scans' loads may read and whose bytes they never take.
constexpr size_t window_block = 1024 * 1024;
constexpr size_t window_slack = 64;
alignas(64) char win[window_block + window_slack];
size_t wpos, wlen;
bool weof;
long long win_abs;
xml_source source;
// The newlines of the text before wpos, outside a head being parsed.
long long lines;
// The documents met so far, grants or not.
long long doc_no;
// The records of the document being handed out, and the next of them.
std::string records;
size_t record_at;
bool week_over;
XML_Parser parser;

// The head is fed to the parser in pieces of 16 KiB: a marker of the citations is
// looked for in each piece before it is fed, and the last piece reaches little
// beyond the head. The bytes fed stay in the window 64 KiB behind wpos, where the
// parser's stop, at the start of a tag that it held back from the piece before, may
// lie.
constexpr size_t piece = 16 * 1024;
constexpr size_t lookback = 64 * 1024;

bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

long long newlines_in(size_t from, size_t to)
{
    return std::count(win + from, win + to, '\n');
}

// Reads more of the text behind wlen, first moving the window's bytes from keep_from
// on to its front when little room is left. False when nothing more came.
bool more(size_t keep_from)
{
    if (weof)
        return false;
    if (window_block - wlen < window_block / 4 && keep_from > 0) {
        std::memmove(win, win + keep_from, wlen - keep_from);
        wlen -= keep_from;
        wpos -= keep_from;
        win_abs += static_cast<long long>(keep_from);
    }
    while (wlen < window_block) {
        size_t n = source(win + wlen, window_block - wlen, weof);
        wlen += n;
        if (n > 0 || weof)
            return n > 0;
    }
    return false;
}

// Reads on until at least `want` bytes stand behind wpos, or the text has ended.
bool have(size_t want)
{
    while (wlen - wpos < want)
        if (!more(wpos))
            return false;
    return true;
}

// Passes over blanks; false at the end of the text.
bool skip_blanks()
{
    for (;;) {
        while (wpos < wlen && is_blank(win[wpos])) {
            lines += win[wpos] == '\n';
            ++wpos;
        }
        if (wpos < wlen)
            return true;
        if (!more(wpos))
            return false;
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

// The start of a citations element in win[from..to), its marker wholly before `end`
// (at most 24 bytes behind `to`); sets its name. `end` when there is none.
size_t find_citations(size_t from, size_t to, size_t end, std::string_view& name)
{
    size_t best = end;
    for (std::string_view marker : {std::string_view("<us-references-cited"), std::string_view("<references-cited"),
                                    std::string_view("<B560")}) {
        size_t at = from;
        while (at < to) {
            size_t span = std::min(end, to + marker.size()) - at;
            auto* hit = static_cast<const char*>(memmem(win + at, span, marker.data(), marker.size()));
            if (hit == nullptr)
                break;
            size_t pos = static_cast<size_t>(hit - win);
            size_t behind = pos + marker.size();
            if (pos >= to || pos >= best)
                break;
            if (behind < end && (is_blank(win[behind]) || win[behind] == '>' || win[behind] == '/')) {
                best = pos;
                name = marker.substr(1);
                break;
            }
            at = pos + 1;
        }
    }
    return best;
}

// Passes over the element named `name` whose start tag begins at wpos, to the end of
// its end tag, and counts its newlines. False when the text ends first.
bool pass_element(std::string_view name, long long& newlines)
{
    for (;;) {
        auto* gt = static_cast<const char*>(std::memchr(win + wpos, '>', wlen - wpos));
        if (gt != nullptr) {
            size_t at = static_cast<size_t>(gt - win);
            newlines += newlines_in(wpos, at);
            bool empty = at > wpos && win[at - 1] == '/';
            wpos = at + 1;
            if (empty)
                return true;
            break;
        }
        newlines += newlines_in(wpos, wlen);
        wpos = wlen;
        if (!more(wpos))
            return false;
    }
    std::string close = "</" + std::string(name);
    for (;;) {
        auto* hit = static_cast<const char*>(memmem(win + wpos, wlen - wpos, close.data(), close.size()));
        if (hit == nullptr) {
            size_t safe = wlen - std::min(wlen - wpos, close.size() - 1);
            newlines += newlines_in(wpos, safe);
            wpos = safe;
            if (!more(wpos))
                return false;
            continue;
        }
        size_t at = static_cast<size_t>(hit - win);
        newlines += newlines_in(wpos, at);
        wpos = at + close.size();
        for (;;) {
            if (wpos == wlen && !more(wpos))
                return false;
            if (!is_blank(win[wpos]))
                break;
            newlines += win[wpos] == '\n';
            ++wpos;
        }
        if (win[wpos] == '>') {
            ++wpos;
            return true;
        }
    }
}

// The parser's own reason, with the line of the file.
bool not_well_formed(long long first_line)
{
    XML_Error code = XML_GetErrorCode(parser);
    if (code == XML_ERROR_NO_MEMORY)
        throw std::bad_alloc();
    long long line = first_line + static_cast<long long>(XML_GetCurrentLineNumber(parser)) - 1;
    return stop(document() + " is not well-formed: " + XML_ErrorString(code) + " at line " + std::to_string(line));
}

// Feeds the parser the document's head from wpos, in pieces, with the citations
// passed over, until it stops itself or fails. `first_line` is the document's first
// line in the file; on return wpos stands where the parser stopped, and lines counts
// the newlines before it.
bool parse_head(long long doc_abs, long long first_line)
{
    // The bytes of the text passed over (citations) less the newlines fed for them:
    // the parser's byte index plus this is the offset in the document.
    long long passed = 0;
    for (;;) {
        if (wlen - wpos < piece + 32 && !weof) {
            more(wpos > lookback ? wpos - lookback : 0);
            continue;
        }
        if (wpos == wlen)
            return grant_where() == grant_stage::prolog && doc_no == 1 ? stop("no patent grant document")
                                                                         : cut_short();
        size_t end = std::min(wlen, wpos + piece);
        std::string_view name;
        size_t cite = grant_where() == grant_stage::head ? find_citations(wpos, end, wlen, name) : wlen;
        size_t feed_to = cite < end ? cite : end;
        XML_Status status = XML_Parse(parser, win + wpos, static_cast<int>(feed_to - wpos), XML_FALSE);
        wpos = feed_to;
        if (status == XML_STATUS_ERROR) {
            if (grant_where() == grant_stage::not_grant)
                return stop(document() + " is '" + grant_root() + "', not a patent grant");
            return not_well_formed(first_line);
        }
        if (status == XML_STATUS_SUSPENDED)
            break;
        if (cite < end) {
            size_t from = wpos;
            long long newlines = 0;
            long long before = win_abs;
            if (!pass_element(name, newlines))
                return cut_short();
            long long skipped = win_abs + static_cast<long long>(wpos) - (before + static_cast<long long>(from));
            std::string fill(static_cast<size_t>(newlines), '\n');
            status = XML_Parse(parser, fill.data(), static_cast<int>(fill.size()), XML_FALSE);
            if (status == XML_STATUS_ERROR)
                return not_well_formed(first_line);
            passed += skipped - newlines;
        }
    }
    // Stopped at the first element behind the head, or at the root's end tag: its
    // start in the window (or, were it no longer there, the bytes fed last).
    long long at = doc_abs + static_cast<long long>(XML_GetCurrentByteIndex(parser)) + passed - win_abs;
    size_t stop_at = at < 0 ? 0 : std::min(static_cast<size_t>(at), wpos);
    lines = first_line + static_cast<long long>(XML_GetCurrentLineNumber(parser)) - 2;
    if (grant_where() == grant_stage::ended) {
        size_t tag_end = std::min(wpos, stop_at + static_cast<size_t>(XML_GetCurrentByteCount(parser)));
        lines += newlines_in(stop_at, tag_end);
        wpos = tag_end;
    } else {
        wpos = stop_at;
    }
    return true;
}

// Passes over the document's bulk, from wpos, to the end of the root's end tag.
bool pass_bulk()
{
    const std::string& root = grant_root();
    std::string close = "</" + root;
    for (;;) {
        // The last two bytes of the window wait for the bytes behind them, unless the
        // text ends there.
        size_t limit = weof ? wlen : wlen - std::min<size_t>(wlen - wpos, 2);
        size_t at = scan_bulk(win, wpos, limit, root[0], lines);
        if (at >= limit) {
            wpos = limit;
            if (!more(wpos) && wpos == wlen)
                return cut_short();
            continue;
        }
        wpos = at;
        have(std::max<size_t>(close.size() + 1, 6));
        std::string_view ahead(win + wpos, wlen - wpos);
        if (ahead.size() >= 6 && ahead.substr(0, 5) == "<?xml" && (is_blank(ahead[5]) || ahead[5] == '?'))
            return cut_short();
        if (ahead.substr(0, close.size()) == close) {
            size_t p = wpos + close.size();
            for (;;) {
                if (p == wlen) {
                    size_t offset = p - wpos;
                    if (!more(wpos))
                        return cut_short();
                    p = wpos + offset;
                }
                if (!is_blank(win[p]))
                    break;
                ++p;
            }
            if (win[p] == '>') {
                lines += newlines_in(wpos, p);
                wpos = p + 1;
                return true;
            }
        }
        ++wpos;
    }
}

// The next document, up to its end tag, with its checks; false at the end of the
// week (xml_error empty) or where it stops short.
bool next_document()
{
    if (!skip_blanks())
        return doc_no == 0 ? stop("no patent grant document") : false;
    ++doc_no;
    if (XML_ParserReset(parser, nullptr) != XML_TRUE)
        throw std::bad_alloc();
    grant_begin(parser);
    long long doc_abs = win_abs + static_cast<long long>(wpos);
    long long first_line = lines + 1;
    if (!parse_head(doc_abs, first_line))
        return false;
    return grant_where() == grant_stage::ended || pass_bulk();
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
    if (parser == nullptr) {
        parser = XML_ParserCreate(nullptr);
        if (parser == nullptr)
            throw std::bad_alloc();
    }
    source = from;
    size_t skip = n >= 3 && std::memcmp(first, "\xEF\xBB\xBF", 3) == 0 ? 3 : 0;
    n = std::min(n - skip, window_block);
    std::memcpy(win, first + skip, n);
    std::memset(win + n, 0, window_slack);
    wpos = 0;
    wlen = n;
    weof = ended;
    win_abs = 0;
    lines = 0;
    doc_no = 0;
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
        grant_records(records);
    }
    const char* rec = records.data() + record_at;
    record_at += 80;
    return rec;
}

// ---- the bulk scan

size_t scan_bulk_scalar(const char* text, size_t from, size_t to, char initial, long long& newlines)
{
    long long n = 0;
    size_t i = from;
    for (; i < to; ++i) {
        char c = text[i];
        if (c == '\n')
            ++n;
        else if (c == '<' && ((text[i + 1] == '/' && text[i + 2] == initial) || (text[i + 1] == '?' && text[i + 2] == 'x')))
            break;
    }
    newlines += n;
    return i;
}

#if defined(__SSE2__)
// Sixteen bytes a step; the newlines are counted a byte for each of the sixteen
// places and summed every 255 steps, before a place can count past 255.
size_t scan_bulk_sse2(const char* text, size_t from, size_t to, char initial, long long& newlines)
{
    const __m128i lt = _mm_set1_epi8('<'), slash = _mm_set1_epi8('/'), query = _mm_set1_epi8('?');
    const __m128i x = _mm_set1_epi8('x'), first = _mm_set1_epi8(initial), newline = _mm_set1_epi8('\n');
    size_t i = from;
    while (i + 16 <= to) {
        __m128i counts = _mm_setzero_si128();
        for (int steps = 0; steps < 255 && i + 16 <= to; ++steps, i += 16) {
            __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
            __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i + 1));
            __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i + 2));
            __m128i hit = _mm_and_si128(_mm_cmpeq_epi8(a, lt),
                                        _mm_or_si128(_mm_and_si128(_mm_cmpeq_epi8(b, slash), _mm_cmpeq_epi8(c, first)),
                                                     _mm_and_si128(_mm_cmpeq_epi8(b, query), _mm_cmpeq_epi8(c, x))));
            if (_mm_movemask_epi8(hit) != 0) [[unlikely]] {
                __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
                newlines += _mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4);
                return scan_bulk_scalar(text, i, to, initial, newlines);
            }
            counts = _mm_sub_epi8(counts, _mm_cmpeq_epi8(a, newline));
        }
        __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
        newlines += _mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4);
    }
    return scan_bulk_scalar(text, i, to, initial, newlines);
}
#else
size_t scan_bulk_sse2(const char* text, size_t from, size_t to, char initial, long long& newlines)
{
    return scan_bulk_scalar(text, from, to, initial, newlines);
}
#endif

#if XML_SCAN_AVX2
[[gnu::target("avx2")]] size_t scan_bulk_avx2(const char* text, size_t from, size_t to, char initial,
                                              long long& newlines)
{
    const __m256i lt = _mm256_set1_epi8('<'), slash = _mm256_set1_epi8('/'), query = _mm256_set1_epi8('?');
    const __m256i x = _mm256_set1_epi8('x'), first = _mm256_set1_epi8(initial), newline = _mm256_set1_epi8('\n');
    size_t i = from;
    while (i + 32 <= to) {
        __m256i counts = _mm256_setzero_si256();
        for (int steps = 0; steps < 255 && i + 32 <= to; ++steps, i += 32) {
            __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + i));
            __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + i + 1));
            __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + i + 2));
            __m256i hit = _mm256_and_si256(
                _mm256_cmpeq_epi8(a, lt),
                _mm256_or_si256(_mm256_and_si256(_mm256_cmpeq_epi8(b, slash), _mm256_cmpeq_epi8(c, first)),
                                _mm256_and_si256(_mm256_cmpeq_epi8(b, query), _mm256_cmpeq_epi8(c, x))));
            if (!_mm256_testz_si256(hit, hit)) [[unlikely]] {
                __m256i sums = _mm256_sad_epu8(counts, _mm256_setzero_si256());
                newlines += _mm256_extract_epi64(sums, 0) + _mm256_extract_epi64(sums, 1) +
                            _mm256_extract_epi64(sums, 2) + _mm256_extract_epi64(sums, 3);
                return scan_bulk_scalar(text, i, to, initial, newlines);
            }
            counts = _mm256_sub_epi8(counts, _mm256_cmpeq_epi8(a, newline));
        }
        __m256i sums = _mm256_sad_epu8(counts, _mm256_setzero_si256());
        newlines += _mm256_extract_epi64(sums, 0) + _mm256_extract_epi64(sums, 1) + _mm256_extract_epi64(sums, 2) +
                    _mm256_extract_epi64(sums, 3);
    }
    return scan_bulk_sse2(text, i, to, initial, newlines);
}
#else
size_t scan_bulk_avx2(const char* text, size_t from, size_t to, char initial, long long& newlines)
{
    return scan_bulk_sse2(text, from, to, initial, newlines);
}
#endif

static bulk_scan chosen_scan()
{
    vector_level level = reader_vectors();
    if (level >= vector_level::avx2)
        return scan_bulk_avx2;
    if (level >= vector_level::sse2)
        return scan_bulk_sse2;
    return scan_bulk_scalar;
}

const bulk_scan scan_bulk = chosen_scan();
