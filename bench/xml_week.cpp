// The synthetic weekly XML grant file: see xml_week.h.
//
// One generator writes both versions: the document outline of each version is written
// by its own functions (v4.7 element names in lower case, v2.5 ones in capitals), and the
// running text goes through one set of inline helpers that write the version's markup
// (<figref>, <b>, <sub> in v4; FGREF, HIL/BOLD, HIL/SB around PDAT runs in v2.5) and its
// character references (&#x3bc; in v4, &mgr; in v2.5).
//
// Every random choice takes a statement of its own: the order in which the operands of
// an expression or the arguments of a call are evaluated is up to the compiler, and the
// week must be the same bytes whichever compiler built the generator.
#include "xml_week.h"

#include <cstdarg>
#include <cstdio>
#include <stdexcept>
#include <string_view>

namespace {

// A text as each version writes it: `v4` with numeric character references, `v25` with
// the ISO named entities (nullptr where the bytes are the same).
struct dual {
    // The form the choosing overloads of put() and text() fall back to in v2.5 when v25 is
    // nullptr. An entry with a numeric reference here therefore needs its v25 given as well, or
    // the v4 reference lands in the v2.5 file.
    const char* v4;
    const char* v25 = nullptr;
};

// ---- word lists

constexpr const char* words[] = {
    "apparatus", "assembly", "member", "housing", "surface", "portion", "first", "second",
    "plurality", "adjacent", "wherein", "having", "connected", "disposed", "between",
    "thereof", "device", "method", "system", "signal", "circuit", "output", "input", "layer",
    "substrate", "composition", "weight", "percent", "temperature", "pressure", "valve",
    "shaft", "rotation", "axis", "support", "frame", "spring", "lever", "opening", "chamber",
    "fluid", "flow", "conduit", "electrode", "voltage", "current", "resistor", "transistor",
    "memory", "data", "address", "control", "unit", "processor", "display", "image", "light",
    "optical", "lens", "beam", "polymer", "resin", "solution", "compound", "acid", "group",
    "alkyl", "reaction", "mixture", "catalyst", "is", "are", "the", "a", "an", "of", "to",
    "in", "and", "or", "by", "with", "for", "on", "which", "said", "each", "one", "such",
    "as", "from", "at", "that", "may", "be", "can", "also", "preferably", "shown",
    "embodiment", "embodiments", "invention", "present", "described", "above", "below",
    "respectively", "predetermined", "position", "end", "side", "upper", "lower", "inner",
    "outer", "wall", "plate", "sheet", "film", "roller", "gear", "motor", "drive", "vehicle",
    "wheel", "network", "node", "packet", "wireless", "terminal", "base", "station",
    "channel", "antenna", "frequency", "module", "battery", "cell", "sensor", "controller",
    "configured", "based", "least", "some", "example", "examples", "implementation",
    "accordance", "disclosure", "include", "includes", "including", "comprising", "coupled",
    "receive", "transmit", "determine", "generate", "information", "request", "response",
    "user", "application", "server", "client", "instruction", "instructions", "storage",
    "medium", "computer", "readable", "program", "software", "hardware", "operation",
    "region", "pattern", "dielectric", "gate", "source", "drain", "conductive", "insulating",
    "protein", "antibody", "sequence", "peptide", "nucleic", "administering", "patient",
    "dose", "treatment", "formulation", "carrier", "particle", "coating", "thickness",
};

// Words of the running text that are UTF-8 as they stand, in both versions.
constexpr const char* utf8_words[] = {
    "Möbius", "Schrödinger", "Ångström", "naïve", "Poincaré", "Kähler", "Fabry–Pérot",
};

// A unit behind a number.
constexpr dual units[] = {
    {"&#x3bc;m", "&mgr;m"}, {"&#xb0; C.", "&deg; C."}, {"nm"}, {"mm"}, {"wt. %"},
    {"&#x3a9;", "&OHgr;"}, {"mg/kg"}, {"&#x3bc;L", "&mgr;L"}, {"GHz"}, {"&#xb0;", "&deg;"},
};

// Symbols and phrases standing for a word.
constexpr dual symbols[] = {
    {"&#x3b1;-olefin", "&agr;-olefin"},
    {"&#x3b2;-lactam", "&bgr;-lactam"},
    {"&#xb1;5%", "&plusmn;5%"},
    {"x &#x2264; 5", "x &le; 5"},
    {"y &#x2265; 0.1", "y &ge; 0.1"},
    {"2&#xd7;2", "2&times;2"},
    {"&#x394;T", "&Dgr;T"},
    {"&#x3bb;/4", "&lgr;/4"},
    {"Smith &#x26; Wesson", "Smith &amp; Wesson"},
    {"signal&#x2014;noise", "signal&mdash;noise"},
    {"the user&#x2019;s", "the user&rsquo;s"},
};

// Chemical formulas: base, subscript, base, subscript (nullptr ends it).
struct formula {
    // Read in pairs by piece(): even places are written as running text, odd places as subscripts,
    // and a nullptr in an even place ends the formula. H, 2, O, nullptr comes out as H, subscript
    // 2, O.
    const char* part[4];
};
constexpr formula formulas[] = {
    {{"CO", "2", nullptr, nullptr}}, {{"H", "2", "O", nullptr}}, {{"SiO", "2", nullptr, nullptr}},
    {{"Al", "2", "O", "3"}},         {{"Si", "3", "N", "4"}},    {{"V", "th", nullptr, nullptr}},
    {{"R", "1", nullptr, nullptr}},  {{"C", "1-6", nullptr, nullptr}},
};

constexpr const char* italics[] = {
    "in vitro", "in vivo", "in situ", "E. coli", "et al.", "a priori", "per se", "inter alia",
};

constexpr const char* title_heads[] = {
    "Semiconductor device", "Display panel", "Method for producing", "System and method for",
    "Apparatus and method for", "Vehicle seat assembly", "Battery module", "Image processing apparatus",
    "Wireless communication device", "Pharmaceutical composition comprising", "Valve assembly",
    "Techniques for", "Managing", "Light emitting element", "Medical device", "Power converter",
};

// These names are written with put() straight into the markup, without any escaping, so each entry
// must already be valid content for its version. The two forms need not be the same name letter
// for letter: one entry has plain letters for v2.5 instead of an entity.
constexpr dual surnames[] = {
    {"Smith"}, {"Johnson"}, {"Tanaka"}, {"Müller", "M&uuml;ller"}, {"Rossi"},
    {"García", "Garc&iacute;a"}, {"Nakamura"}, {"Schmidt"}, {"Williams"}, {"Brown"}, {"Dupont"},
    {"Kowalski"}, {"Andersson"}, {"O'Brien"}, {"Van der Berg"}, {"Yamamoto"}, {"Fischer"},
    {"Lindqvist"}, {"Okafor"}, {"Halvorsen"}, {"Martínez", "Mart&iacute;nez"}, {"Lee"}, {"Chen"},
    {"Kim"}, {"Suzuki"}, {"Weber"}, {"Moreau"}, {"Novák", "Nov&aacute;k"}, {"Petrov"},
    {"MacDonald"}, {"Østergaard", "&Oslash;stergaard"}, {"Nguyễn", "Nguyen"}, {"Zhang"},
    {"Wang"}, {"Li"}, {"Liu"}, {"Park"}, {"Patel"}, {"Gupta"}, {"Şahin", "&Scedil;ahin"},
    {"Cosmadopoulos"}, {"Haserodt"}, {"Brunson"},
};
constexpr dual given_names[] = {
    {"John A."}, {"Mary"}, {"Hiroshi"}, {"Klaus"}, {"Paolo"}, {"Luis"}, {"Yumi"}, {"Ingrid"},
    {"Robert J."}, {"Susan M."}, {"Pierre"}, {"Jan"}, {"Per"}, {"Chidi"}, {"Michael"},
    {"David L."}, {"Takashi"}, {"Hans-Peter"}, {"Maria"}, {"James E."}, {"Wei"}, {"Soo-Jin"},
    {"Jürgen", "J&uuml;rgen"}, {"José", "Jos&eacute;"}, {"Søren", "S&oslash;ren"},
    {"François", "Fran&ccedil;ois"}, {"Zoë", "Zo&euml;"}, {"Nitzan"}, {"Brian"}, {"Asaf"},
};
constexpr const char* suffixes[] = {"Jr.", "Sr.", "III"};

struct place {
    dual city;
    // Besides the state, this decides the street: address47() and address25() draw for a street
    // line only where a state is given, so a place without one takes no random number there.
    const char* state; // nullptr where the documents give none
    const char* country;
};
constexpr place places[] = {
    {{"San Jose"}, "CA", "US"},   {{"Austin"}, "TX", "US"},       {{"Armonk"}, "NY", "US"},
    {{"Rochester"}, "NY", "US"},  {{"Boston"}, "MA", "US"},       {{"Seattle"}, "WA", "US"},
    {{"Redmond"}, "WA", "US"},    {{"Lexington"}, "KY", "US"},    {{"Duluth"}, "MN", "US"},
    {{"Midland"}, "MI", "US"},    {{"Tokyo"}, nullptr, "JP"},     {{"Osaka"}, nullptr, "JP"},
    {{"Kawasaki"}, nullptr, "JP"}, {{"München", "M&uuml;nchen"}, nullptr, "DE"},
    {{"Stuttgart"}, nullptr, "DE"}, {{"Zürich", "Z&uuml;rich"}, nullptr, "CH"},
    {{"Malmö", "Malm&ouml;"}, nullptr, "SE"}, {{"Lyon"}, nullptr, "FR"}, {{"Milan"}, nullptr, "IT"},
    {{"Toronto"}, nullptr, "CA"}, {{"Seoul"}, nullptr, "KR"},     {{"Suwon-si"}, nullptr, "KR"},
    {{"Hsinchu"}, nullptr, "TW"}, {{"Shenzhen"}, nullptr, "CN"},
    {{"São Paulo", "S&atilde;o Paulo"}, nullptr, "BR"}, {{"Kraków", "Krak&oacute;w"}, nullptr, "PL"},
    {{"Rehovot"}, nullptr, "IL"}, {{"Eindhoven"}, nullptr, "NL"}, {{"Espoo"}, nullptr, "FI"},
};

constexpr dual firms[] = {
    {"International Business Machines Corporation"}, {"Northern Lakes Products"},
    {"Desert Tools"}, {"General Signal"}, {"Consolidated Polymer"}, {"Kabushiki Kaisha Toshiba"},
    {"Siemens Aktiengesellschaft"}, {"Acme Fastener"}, {"Hughes Optics"}, {"Eastman Imaging"},
    {"Minnesota Coating"}, {"Pacific Semiconductor"}, {"Atlantic Valve"},
    {"Johnson &#x26; Johnson", "Johnson &amp; Johnson"},
    {"Société Générale des Eaux", "Soci&eacute;t&eacute; G&eacute;n&eacute;rale des Eaux"},
    {"Telefonaktiebolaget LM Ericsson (publ)"}, {"Samsung Electronics Co."},
    {"Robert Bosch"}, {"Björn Borg Sportswear", "Bj&ouml;rn Borg Sportswear"},
};
// Each ending brings its own leading comma or space, because firm_name() puts it directly behind
// the name. The empty entry leaves the name bare.
constexpr const char* firm_ends[] = {", Inc.", " Corporation", " Company", ", Ltd.", " GmbH", " N.V.", " LLC", ""};
// Plain strings with v4 references and no second form, so only document47() draws from this list.
constexpr const char* law_firms[] = {
    "Fish &#x26; Richardson P.C.", "Cuenot, Forsythe &#x26; Kim, LLC", "Workman Nydegger",
    "Harness, Dickey &#x26; Pierce, P.L.C.", "Sughrue Mion, PLLC", "Oblon, McClelland, Maier &#x26; Neustadt, L.L.P.",
};
constexpr const char* journals[] = {
    "Bell Labs Technical Journal", "IEEE Transactions on Communications", "Journal of Applied Physics",
    "Nature Biotechnology", "Proceedings of the SPIE", "Journal of Organic Chemistry",
    "Internet Engineering Task Force, Internet Draft",
};
constexpr const char* months[] = {"Jan.", "Feb.", "Mar.", "Apr.", "May", "Jun.",
                                  "Jul.", "Aug.", "Sep.", "Oct.", "Nov.", "Dec."};
// Indexed with pick(0, 7) in several places, so the string must keep at least eight letters, and a
// ninth would not be drawn until those ranges are widened.
constexpr const char* cpc_sections = "ABCDEFGH";
// citation47() looks at the first letter to choose the kind code: those starting with E, W or D
// get A1, the rest get A. A new office needs that test checked too.
constexpr const char* foreign_offices[] = {"JP", "EP", "WO", "DE", "CN", "KR"};
// What an independent claim claims; its dependent claims name it again.
constexpr const char* claim_subjects[] = {
    "method", "system", "apparatus", "device", "semiconductor device", "composition",
    "non-transitory computer-readable medium", "vehicle seat assembly", "battery module",
    "display panel", "valve assembly", "compound", "wireless communication device",
};
// Each entry must start with a lower-case ASCII letter, since design_title() capitalises it by
// arithmetic without a test: s - a + A gives S. The first letter also decides between "a" and "an"
// in the claim.
constexpr const char* design_things[] = {
    "vehicle wheel", "shoe", "bottle", "lamp", "chair", "display screen with graphical user interface",
    "electronic device", "watch case", "container lid", "earphone", "cheese in form of a triangular pyramid",
};

// Chooses the number series and the form of the class, and which parts a document has: a design
// gets no abstract, a description of its figures only, and a single claim.
enum class grant { utility, design };

// The inline elements of the running text.
enum class inline_kind { figref, bold, italic, sub, sup };

// Writes one week and is used once: run() sets the first numbers and calls document() until the
// size is reached. The document functions draw their choices from one random stream and write
// through put(), which gathers the bytes in buf_ and hands them to the sink in blocks. Running
// text takes the way through text(), which keeps the v2.5 PDAT runs balanced.
class week_writer {
public:
    // The options and the sink are kept by reference and must outlive the writer. The seed is
    // changed in the body, after the member initialisers have given rng_state_ its starting value.
    week_writer(const xml_week_options& options, const std::function<bool(const char*, size_t)>& sink)
        : options_(options), v25_(options.version == 25), sink_(sink)
    {
        // A seed of each version's own, so that the two versions do not tell the same
        // text in step.
        if (v25_)
            rng_state_ ^= 0x25;
        // put() flushes as soon as the buffer reaches flush_at, so it runs over by less than the
        // length of the last string. The extra 4096 bytes take that overrun without a new
        // allocation for strings up to that length.
        buf_.reserve(flush_at + 4096);
    }

    xml_week_counts run();

private:
    // 65536 bytes. It sets the size of the blocks the sink sees and not the bytes of the week,
    // because lengths are measured with position(), which counts buffered bytes too.
    static constexpr size_t flush_at = 64 * 1024;

    const xml_week_options& options_;
    const bool v25_;
    const std::function<bool(const char*, size_t)>& sink_;
    // Bytes written but not yet handed to the sink. They belong to the length of the week already,
    // which is why position() adds them to counts_.bytes.
    std::string buf_;
    // The bytes here are those the sink has accepted, so the figure is complete only after the
    // last flush() in run(). The stopped flag also ends the loops that write documents and fill
    // descriptions.
    xml_week_counts counts_;
    // True while a PDAT start tag written for running text waits for its end tag. It stays false
    // in v4: text() sets it for v2.5 alone, and the two places that set it by hand are in v2.5
    // functions.
    bool pdat_open_ = false;

    // ---- random numbers: splitmix64, the same sequence on every platform
    uint64_t rng_state_ = 0x5eed'0c31'7a9e'4a01;

    // The single source of every random choice. One draw more or less anywhere shifts all later
    // ones, so adding, removing or reordering a draw changes the rest of the week.
    uint64_t next_u64()
    {
        // The state itself only moves on by a fixed odd step, wrapping at 64 bits; the mixing
        // below works on a copy. Storing the mixed value back would give a different sequence.
        uint64_t z = (rng_state_ += 0x9e37'79b9'7f4a'7c15);
        z = (z ^ (z >> 30)) * 0xbf58'476d'1ce4'e5b9;
        z = (z ^ (z >> 27)) * 0x94d0'49bb'1331'11eb;
        return z ^ (z >> 31);
    }
    // A number from lo to hi, both included.
    int pick(int lo, int hi)
    {
        // The range must not be empty: with hi one below lo the divisor would be zero. For pick(1,
        // 6) a raw value of 20 gives 20 % 6 = 2, hence 3. A range of one value, as in
        // cited_date(year, year), still uses up a draw.
        return lo + static_cast<int>(next_u64() % static_cast<uint64_t>(hi - lo + 1));
    }
    // True once in `n` calls, on average.
    bool one_in(int n) { return next_u64() % static_cast<uint64_t>(n) == 0; }
    // The length is deduced from the array, so a list can grow without a constant to keep in step,
    // though a new length changes which entries the same draws select. The result refers into the
    // list itself; person and firm keep pointers to such entries, which works because the lists
    // have static storage.
    template <class T, size_t n>
    const T& any(const T (&list)[n])
    {
        return list[next_u64() % n];
    }

    // ---- output
    uint64_t position() const { return counts_.bytes + buf_.size(); }
    // Hands the whole buffer to the sink in one call. After the sink has returned false it does
    // nothing, so the sink is not called again.
    void flush()
    {
        if (buf_.empty() || counts_.stopped)
            return;
        // A refused block is not counted, although the sink may have used part of it:
        // counts_.bytes grows only by blocks answered with true. The buffer is emptied in both
        // cases.
        if (!sink_(buf_.data(), buf_.size()))
            counts_.stopped = true;
        else
            counts_.bytes += buf_.size();
        buf_.clear();
    }
    // The string is appended whole before the size is tested, so a block ends where some put()
    // string ends and no string is split between two blocks. Every block but the last is at least
    // flush_at bytes.
    void put(std::string_view s)
    {
        buf_.append(s);
        if (buf_.size() >= flush_at)
            flush();
    }
    void put(const dual& d) { put(std::string_view(v25_ && d.v25 != nullptr ? d.v25 : d.v4)); }
    // The attribute lets the compiler check the arguments against the format. The positions are 2
    // and 3 because the implicit object argument counts as the first.
    [[gnu::format(printf, 2, 3)]] void putf(const char* format, ...)
    {
        // One call writes at most 511 bytes and anything longer is cut off, so text of unbounded
        // length belongs in put().
        char text[512];
        va_list args;
        va_start(args, format);
        int n = std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
        // vsnprintf returns the length the full text would have had, which can exceed the array;
        // the smaller of that and 511 is what the array holds. A negative result, an encoding
        // error, writes nothing.
        if (n > 0)
            put(std::string_view(text, static_cast<size_t>(n) < sizeof text ? static_cast<size_t>(n)
                                                                             : sizeof text - 1));
    }
    // `<name>value</name>` and a newline.
    void element(const char* name, std::string_view value)
    {
        // The value goes out as it stands, with no escaping, so it must already be valid as
        // element content.
        putf("<%s>", name);
        put(value);
        putf("</%s>\n", name);
    }
    // v2.5: `<NAME><PDAT>value</PDAT></NAME>`.
    void pdat(const char* name, std::string_view value)
    {
        // This PDAT pair is written whole and leaves pdat_open_ alone. It is meant for the fields
        // outside running text: called while a run is open, it would nest one PDAT in another.
        putf("<%s><PDAT>", name);
        put(value);
        putf("</PDAT></%s>", name);
    }
    void pdat(const char* name, const dual& value)
    {
        putf("<%s><PDAT>", name);
        put(value);
        putf("</PDAT></%s>", name);
    }

    // ---- running text. In v2.5 the characters stand in PDAT runs, opened by the first
    // character and closed by the next inline element or the end of the paragraph.
    void text(std::string_view s)
    {
        // The run opens only when there is something to write, so two inline elements side by side
        // leave no empty PDAT between them. Further calls continue the same run: "a", " " and "b"
        // end up in one PDAT.
        if (v25_ && !pdat_open_) {
            put("<PDAT>");
            pdat_open_ = true;
        }
        put(s);
    }
    void text(const dual& d) { text(std::string_view(v25_ && d.v25 != nullptr ? d.v25 : d.v4)); }
    // Does nothing when no run is open, which includes every call in v4, so the shared code can
    // call it before an end tag without asking for the version.
    void text_end()
    {
        if (pdat_open_) {
            put("</PDAT>");
            pdat_open_ = false;
        }
    }
    void inline_open(inline_kind k)
    {
        // The v2.5 inline start tags carry a PDAT of their own, so the surrounding run must end
        // first. Until inline_close(), content has to go through put() or putf(): text() would
        // find no open run and start a second PDAT inside the first.
        text_end();
        // Indexed by the value of inline_kind, figref 0 to sup 4. A change to the enum needs the
        // same change in these two arrays and in the two of inline_close(), in the same order.
        static constexpr const char* v4[] = {"<figref idref=\"DRAWINGS\">", "<b>", "<i>", "<sub>", "<sup>"};
        static constexpr const char* v25[] = {"<FGREF ID=\"DRAWINGS\"><PDAT>", "<HIL><BOLD><PDAT>",
                                              "<HIL><ITALIC><PDAT>", "<HIL><SB><PDAT>", "<HIL><SP><PDAT>"};
        put((v25_ ? v25 : v4)[static_cast<int>(k)]);
    }
    void inline_close(inline_kind k)
    {
        // The end tags close the nesting of inline_open() from the inside out. pdat_open_ is still
        // false afterwards, so the next text() starts a fresh run behind the element.
        static constexpr const char* v4[] = {"</figref>", "</b>", "</i>", "</sub>", "</sup>"};
        static constexpr const char* v25[] = {"</PDAT></FGREF>", "</PDAT></BOLD></HIL>", "</PDAT></ITALIC></HIL>",
                                              "</PDAT></SB></HIL>", "</PDAT></SP></HIL>"};
        put((v25_ ? v25 : v4)[static_cast<int>(k)]);
    }
    void inline_text(inline_kind k, std::string_view s)
    {
        inline_open(k);
        put(s);
        inline_close(k);
    }
    // The caller gives the number, from 1 up to the document's count of figures. One reference in
    // five gets a letter from A to C, as in FIG. 3B, and the letter is drawn only in that case.
    void figref(int figure)
    {
        inline_open(inline_kind::figref);
        putf("FIG. %d", figure);
        if (one_in(5)) {
            char letter[2] = {static_cast<char>('A' + pick(0, 2)), '\0'};
            put(letter);
        }
        inline_close(inline_kind::figref);
    }
    // Ends the open run first for the same reason as inline_open(): CLREF brings its own PDAT. The
    // number is padded to five digits to match the ID that claims() gives the claim, so claim 7 is
    // CLM-00007.
    void claim_ref(int claim)
    {
        text_end();
        if (v25_)
            putf("<CLREF ID=\"CLM-%05d\"><PDAT>claim %d</PDAT></CLREF>", claim, claim);
        else
            putf("<claim-ref idref=\"CLM-%05d\">claim %d</claim-ref>", claim, claim);
    }
    // With `capital` set, a first byte from a to z is raised and the rest follows in a second
    // text() call, within the same run. For the one-letter word "a" that rest is empty.
    void word(bool capital)
    {
        std::string_view w = any(words);
        if (capital) {
            char first[2] = {static_cast<char>(w[0] >= 'a' && w[0] <= 'z' ? w[0] - 'a' + 'A' : w[0]), '\0'};
            text(first);
            text(w.substr(1));
        } else {
            text(w);
        }
    }
    // Goes by the first letter alone and not by the sound: "an apparatus", "a method". The noun
    // must not be empty and must start in lower case for a vowel to be found.
    static const char* article(std::string_view noun)
    {
        return std::string_view("aeiou").find(noun[0]) != std::string_view::npos ? "an " : "a ";
    }
    // Formats into a local array and goes through text(), not putf(), so that in v2.5 a number
    // opens a PDAT run like any other characters.
    void number(int lo, int hi)
    {
        char n[16];
        std::snprintf(n, sizeof n, "%d", pick(lo, hi));
        text(n);
    }

    // One piece of running text: a word, or now and then a number, a figure reference,
    // a reference numeral, a formula, a measure or a symbol. `level` 0 is a title, 1 an
    // abstract, 2 a description or a claim.
    void piece(int level, int figures)
    {
        // The thresholds below are parts in a thousand, and each branch covers the span from the
        // previous limit to its own. In a description, r below 30 makes 3 % figure references, and
        // 200 to 999 leaves 80 % plain words. Moving one limit changes the share of the next
        // branch as well.
        int r = pick(0, 999);
        // A title is made of words, symbols and UTF-8 words only, with no inline element, so in
        // v2.5 it stays within one PDAT run from start to end.
        if (level == 0) {
            if (r < 15)
                text(any(symbols));
            else if (r < 30)
                text(any(utf8_words));
            else
                word(false);
            return;
        }
        if (level == 1)
            r = r < 120 ? r + 100 : r; // no figure references or numerals in an abstract
        // The reference is drawn from 1 to `figures`, so callers at this level must pass at least
        // 1.
        if (r < 30) {
            figref(pick(1, figures));
        } else if (r < 110) {
            // A word followed by its reference numeral in bold. The numeral is an even number from
            // 20 to 120, and it goes out with putf() because the bold element already holds the
            // PDAT.
            word(false);
            text(" ");
            inline_open(inline_kind::bold);
            putf("%d", pick(10, 60) * 2);
            inline_close(inline_kind::bold);
        } else if (r < 120) {
            // Steps through base and subscript pairs. SiO, 2, nullptr, nullptr writes one pair and
            // stops at i = 2; H, 2, O, nullptr writes the O in the second pass and leaves out its
            // subscript.
            const formula& f = any(formulas);
            for (int i = 0; i < 4 && f.part[i] != nullptr; i += 2) {
                text(f.part[i]);
                if (f.part[i + 1] != nullptr)
                    inline_text(inline_kind::sub, f.part[i + 1]);
            }
        } else if (r < 130) {
            inline_text(inline_kind::italic, any(italics));
        } else if (r < 145) {
            number(1, 500);
            text(" ");
            text(any(units));
        } else if (r < 150) {
            // The quotation marks are references, which differ by version, so they are chosen here
            // and not taken from a list. The word between them joins the same run.
            text(v25_ ? "&ldquo;" : "&#x201c;");
            word(false);
            text(v25_ ? "&rdquo;" : "&#x201d;");
        } else if (r < 154) {
            text(any(symbols));
        } else if (r < 157) {
            text(any(utf8_words));
        } else if (r < 160) {
            // A power of ten: 10 with a superscript from -1 to -9. The 10 is running text and the
            // exponent an inline element, so in v2.5 they stand in two PDAT runs.
            text("10");
            inline_open(inline_kind::sup);
            putf("%d", -pick(1, 9));
            inline_close(inline_kind::sup);
        } else if (r < 200) {
            number(2, 99);
        } else {
            word(false);
        }
    }

    // Sentences of `count` pieces in all, the first word capitalised unless `capital`
    // is false, the last piece followed by a full stop unless `stop` is false.
    void sentences(int count, int level, int figures, bool capital = true, bool stop = true)
    {
        // With `capital` true the first piece is a word and never a number or formula, since
        // word(true) takes the place of piece(). Callers that have already begun the sentence,
        // such as drawing_paragraphs(), pass false.
        bool start = capital;
        for (int i = 0; i < count; ++i) {
            if (i > 0)
                text(" ");
            if (start)
                word(true);
            else
                piece(level, figures);
            // The last piece takes no draw for punctuation. With `stop` false nothing follows it,
            // so the caller can add its own ending, as claims() does with a semicolon. A count of
            // zero writes nothing.
            if (i + 1 == count) {
                if (stop)
                    text(".");
            } else if (one_in(14)) {
                // A full stop inside the text makes the next piece a capitalised word. The
                // `continue` is needed to skip the reset of `start` at the foot of the loop.
                text(".");
                start = true;
                continue;
            } else if (one_in(16)) {
                text(",");
            }
            start = false;
        }
    }

    // ---- numbers, dates, classes

    int32_t utility_next_ = 0;
    // Like utility_next_, the next number to give out. run() sets both for the version before the
    // first document, and take_number() moves them on.
    int32_t design_next_ = 0;
    int paragraph_ = 0; // the last paragraph number of the document
    // Counted in both versions, though only the v4 heading prints it, as its id. The document
    // functions set it to 0 for each document.
    int heading_ = 0;

    // Gives out the numbers of a series in rising order without repeats. From 11723501 an ordinary
    // call returns 11723501 and leaves 11723502 as the next; a call that leaves one out returns
    // 11723502 and leaves 11723503.
    int32_t take_number(grant g)
    {
        int32_t& next = g == grant::utility ? utility_next_ : design_next_;
        int32_t n = next;
        if (one_in(1500))
            ++n; // one number missing
        else if (one_in(20000))
            n += pick(2, 40); // a gap
        next = n + 1;
        return n;
    }
    // Eight characters in either series: a design 452701 becomes D0452701 and a utility 6335801
    // becomes 06335801. The file names of the images are built from this string, so it must stay
    // the same throughout a document.
    std::string doc_number(grant g, int32_t n) const
    {
        char buf[16];
        if (g == grant::design)
            std::snprintf(buf, sizeof buf, "D%07d", static_cast<int>(n));
        else
            std::snprintf(buf, sizeof buf, "%08d", static_cast<int>(n));
        return buf;
    }
    const char* issue_date() const { return v25_ ? "20020101" : "20230815"; }

    // A month of a year from `first` to `last`, as citations give it: YYYYMM00.
    void cited_date(int first, int last)
    {
        // Month and year are drawn in statements of their own, and month first. The day is the
        // fixed 00 in the format. With first equal to last the year is settled, but its draw is
        // still taken.
        int m = pick(1, 12);
        int y = pick(first, last);
        putf("%04d%02d00", y, m);
    }
    // About the year a utility number was issued in.
    static int utility_year(int n)
    {
        // Two straight lines that meet at 3000000: 2000000 gives 1935, 2999999 gives 1935 + 26 =
        // 1961, and 3000000 gives 1961 again. At the upper end 11500000 gives 1961 + 61 = 2022.
        // Integer division drops the fraction.
        if (n < 3000000)
            return 1935 + (n - 2000000) / 38000;
        return 1961 + (n - 3000000) / 139000;
    }
    void full_date(int first, int last)
    {
        // Days stop at 28, so every month and year drawn makes a real date without a calendar
        // check.
        int d = pick(1, 28);
        int m = pick(1, 12);
        int y = pick(first, last);
        putf("%04d%02d%02d", y, m, d);
    }
    // A class as the documents give it: class right-aligned in three characters, the
    // subclass in three, sometimes a decimal part (`709228`, `714  4`, `D 1101`).
    void class_text(grant g)
    {
        // The subclass is drawn first and the class last, inside the call. One draw among the
        // arguments is harmless to the fixed order, because the other values are already settled;
        // a second one there would not be.
        if (g == grant::design) {
            int subclass = pick(1, 199);
            putf("D%2d%3d", pick(1, 34), subclass);
        } else if (one_in(5)) {
            // Class, subclass and a two-digit decimal part run together without a separator: 714,
            // 4 and 5 give "714  405". The widths keep the parts in fixed columns, so they must
            // not be changed to plain %d.
            int decimal = pick(1, 99);
            int subclass = pick(1, 999);
            putf("%3d%3d%02d", pick(2, 990), subclass, decimal);
        } else {
            int subclass = pick(1, 999);
            putf("%3d%3d", pick(2, 990), subclass);
        }
    }
    // The parts are drawn in the reverse of the order they are printed in, and that order is part
    // of the fixed sequence. The class is padded to two digits and the groups are not: H, 1, L, 21
    // and 304 give H01L 21/304.
    void cpc_text()
    {
        int sub = pick(1, 9999);
        int main = pick(1, 99);
        int cls = pick(1, 99);
        char section = cpc_sections[pick(0, 7)];
        char subclass = static_cast<char>('A' + pick(0, 25));
        putf("%c%02d%c %d/%d", section, cls, subclass, main, sub);
    }

    // ---- people and firms

    struct person {
        // The pointers lead into the static word lists, so a person can be copied freely and owns
        // nothing. Both forms of the name travel along, and put() chooses between them when
        // writing.
        const dual* last;
        const dual* first;
        const char* suffix; // nullptr for none
        const place* at;
    };
    person any_person()
    {
        person p{};
        p.last = &any(surnames);
        p.first = &any(given_names);
        // The list is drawn from only when the one in forty comes up, so most persons take one
        // draw less than those with a suffix.
        p.suffix = one_in(40) ? any(suffixes) : nullptr;
        p.at = &any(places);
        return p;
    }
    // One assignee, a company or a person. The company fields are filled in either case, while
    // `who` holds usable pointers only when `individual` is true, so test that before writing the
    // name or the address.
    struct firm {
        const dual* name;
        const char* end;
        bool long_name; // names of 70 characters or more take a line of their own
        const place* at;
        bool individual; // an assignee who is a person
        person who;
    };
    firm any_firm()
    {
        // Starts with all fields zero, which leaves the pointers in `who` null for a company. Its
        // draws are taken only for an individual.
        firm f{};
        f.name = &any(firms);
        f.end = any(firm_ends);
        f.long_name = one_in(8);
        f.at = &any(places);
        f.individual = one_in(15);
        if (f.individual)
            f.who = any_person();
        return f;
    }
    // The long form borrows the city of the firm's own address and puts it between name and
    // ending, as in "Desert Tools Research and Development Laboratories of Osaka, Ltd."
    void firm_name(const firm& f)
    {
        put(*f.name);
        if (f.long_name) {
            put(" Research and Development Laboratories of ");
            put(f.at->city);
        }
        put(f.end);
    }

    // ---- v4.7

    void address47(const place& at)
    {
        put("<address>\n");
        // The test for a state comes first, so one_in() is not called for a place without one.
        // Swapping the two operands would add a draw for those places and change everything after
        // it.
        if (at.state != nullptr && one_in(6))
            putf("<street>%d Main Street</street>\n", pick(1, 9999));
        put("<city>");
        put(at.city);
        put("</city>\n");
        if (at.state != nullptr)
            putf("<state>%s</state>\n", at.state);
        putf("<country>%s</country>\n", at.country);
        put("</address>\n");
    }
    void name47(const person& p)
    {
        put("<last-name>");
        put(*p.last);
        put("</last-name>\n<first-name>");
        put(*p.first);
        put("</first-name>\n");
        if (p.suffix != nullptr)
            putf("<suffix>%s</suffix>\n", p.suffix);
    }
    void classification_block47(const char* outer, bool cpc)
    {
        // Always even, from 0 to 198, and printed with at least two digits: 0 becomes 00, 4
        // becomes 04, 120 stays 120.
        int sub = pick(0, 99) * 2;
        int main = pick(1, 99);
        int cls = pick(1, 99);
        char section = cpc_sections[pick(0, 7)];
        char subclass = static_cast<char>('A' + pick(0, 25));
        // `outer` names the enclosing element, and `cpc` chooses what differs within: the name and
        // date of the version indicator, the classification level for IPC only, and the scheme
        // origination code for CPC only. The caller must pass a name that fits the flag.
        putf("<%s>\n", outer);
        putf("<%s-version-indicator><date>%s</date></%s-version-indicator>\n", cpc ? "cpc" : "ipc",
             cpc ? "20130101" : "20060101", cpc ? "cpc" : "ipc");
        if (!cpc)
            put("<classification-level>A</classification-level>\n");
        putf("<section>%c</section>\n<class>%02d</class>\n<subclass>%c</subclass>\n", section, cls, subclass);
        putf("<main-group>%d</main-group>\n<subgroup>%02d</subgroup>\n", main, sub);
        put("<symbol-position>F</symbol-position>\n<classification-value>I</classification-value>\n");
        putf("<action-date><date>%s</date></action-date>\n", issue_date());
        put("<generating-office><country>US</country></generating-office>\n");
        put("<classification-status>B</classification-status>\n"
            "<classification-data-source>H</classification-data-source>\n");
        if (cpc)
            put("<scheme-origination-code>C</scheme-origination-code>\n");
        putf("</%s>\n", outer);
    }
    void citation47(int num, grant g)
    {
        // Of a hundred citations about 62 are US patents, 18 US applications, 8 foreign documents
        // and 12 other literature. The nested tests below depend on the limits rising in that
        // order: 62, 80, 88.
        int r = pick(0, 99);
        bool examiner = pick(0, 9) < 3;
        put("<us-citation>\n");
        // Cleared for foreign documents and literature. Only a US document gets a name, and only a
        // US document cited by the examiner gets a national class.
        bool us = true;
        int year = 0; // the year the number belongs to, where it is known
        if (r < 88) {
            putf("<patcit num=\"%05d\">\n<document-id>\n", num);
            if (r < 62) {
                put("<country>US</country>\n");
                // Only a design document cites designs, in half of its US patent citations. Such a
                // number leaves `year` at 0, so its date is drawn from the whole span further
                // down.
                if (g == grant::design && one_in(2)) {
                    putf("<doc-number>D%d</doc-number>\n<kind>S</kind>\n", pick(14000, 990000));
                } else {
                    // Numbers below 6200000 get kind A without a draw; from there on one in three
                    // is B1 and the others B2. The year is derived from the number, so that the
                    // cited date agrees with it.
                    int n = pick(3000000, 11500000);
                    putf("<doc-number>%d</doc-number>\n<kind>%s</kind>\n", n,
                         n < 6200000 ? "A" : one_in(3) ? "B1" : "B2");
                    year = utility_year(n);
                }
            } else if (r < 80) {
                // The year is part of the number and is used again for the date: 2015 and 42 give
                // 2015/0000042 with a date in 2015.
                int n = pick(1, 399999);
                year = pick(2001, 2022);
                putf("<country>US</country>\n<doc-number>%d/%07d</doc-number>\n<kind>A1</kind>\n", year, n);
            } else {
                us = false;
                const char* office = any(foreign_offices);
                // Year and serial run together as one number, so 2004 and 123456 give 2004123456.
                // The serial has six digits by its range, and %06d keeps that width should the
                // range be lowered.
                int n = pick(100000, 999999);
                year = pick(1990, 2021);
                putf("<country>%s</country>\n<doc-number>%d%06d</doc-number>\n<kind>A%s</kind>\n", office, year, n,
                     office[0] == 'E' || office[0] == 'W' || office[0] == 'D' ? "1" : "");
            }
            if (us) {
                put("<name>");
                put(any(surnames));
                if (!one_in(3))
                    put(" et al.");
                put("</name>\n");
            }
            put("<date>");
            // A known year is passed as both ends of the range, leaving only the month open.
            if (year > 0)
                cited_date(year, year);
            else
                cited_date(1975, 2022);
            put("</date>\n</document-id>\n</patcit>\n");
        } else {
            us = false;
            putf("<nplcit num=\"%05d\">\n<othercit>", num);
            if (one_in(3)) {
                int serial = pick(1, 999);
                int series = pick(13, 17);
                int thousands = pick(0, 999);
                int pages = pick(5, 40);
                // The serial is split at the thousands: series 16, thousands 12 and serial 7 give
                // 16/012,007. The choice between the two actions is the only draw among these
                // arguments.
                putf("U.S. Appl. No. %d/%03d,%03d, %s Office Action, ", series, thousands, serial,
                     one_in(2) ? "Non-Final" : "Final");
                put(any(months));
                int day = pick(1, 28);
                putf(" %d, %d, %d pg.", day, pick(2012, 2022), pages);
            } else {
                put(any(surnames));
                put(", ");
                char initial[2] = {static_cast<char>('A' + pick(0, 25)), '\0'};
                put(initial);
                put(". et al., &#x201c;");
                // Level 0 keeps inline elements out of the cited title, and `stop` false leaves
                // the end to the closing quotation mark. This is v4 only, so text() writes
                // straight through and no run has to be closed.
                sentences(pick(4, 12), 0, 1, true, false);
                put("&#x201d;, ");
                put(any(journals));
                int first_page = pick(1, 900);
                // Derived from the first page, so the range always rises by 3 to 20 pages.
                int last_page = first_page + pick(3, 20);
                int volume = pick(1, 90);
                int issue = pick(1, 12);
                putf(", vol. %d, No. %d, pp. %d-%d, %d.", volume, issue, first_page, last_page, pick(1985, 2022));
            }
            put("</othercit>\n</nplcit>\n");
        }
        putf("<category>cited by %s</category>\n", examiner ? "examiner" : "applicant");
        // The class follows the kind of the citing document, so a design gets a class with a D
        // whatever the citation itself is.
        if (examiner && us) {
            put("<classification-national><country>US</country><main-classification>");
            class_text(g);
            put("</main-classification></classification-national>\n");
        }
        put("</us-citation>\n");
    }
    void title47()
    {
        putf("<invention-title id=\"d2e%d\">", pick(43, 80));
        title_text();
        put("</invention-title>\n");
    }
    // Shared by both versions. One title in four is long, 8 to 22 pieces behind the head, and the
    // others have 1 to 7. It ends the run itself, so the caller can write the closing tag at once;
    // in v2.5 that caller has opened the PDAT already.
    void title_text()
    {
        text(any(title_heads));
        int n = one_in(4) ? pick(8, 22) : pick(1, 7);
        for (int i = 0; i < n; ++i) {
            text(" ");
            piece(0, 1);
        }
        text_end();
    }
    void design_title()
    {
        std::string_view thing = any(design_things);
        char first[2] = {static_cast<char>(thing[0] - 'a' + 'A'), '\0'};
        text(first);
        text(thing.substr(1));
        text_end();
    }

    // Paragraph with running text; v4 `<p id="p-0002" num="0001">`, v2.5
    // `<PARA ID="P-00002" LVL="0"><PTEXT>`.
    void paragraph_open()
    {
        // The count covers the whole document, starting with the abstract where there is one. In
        // v4 the id is the count and num is one less, so the first paragraph is p-0001 with num
        // 0000.
        ++paragraph_;
        if (v25_)
            putf("<PARA ID=\"P-%05d\" LVL=\"0\"><PTEXT>", paragraph_);
        else
            putf("<p id=\"p-%04d\" num=\"%04d\">", paragraph_, paragraph_ - 1);
    }
    void paragraph_close()
    {
        // The run must end before the paragraph does, or in v2.5 the PDAT end tag would come after
        // the PTEXT it belongs in.
        text_end();
        put(v25_ ? "</PTEXT></PARA>\n" : "</p>\n");
    }
    void paragraph(int pieces, int level, int figures)
    {
        paragraph_open();
        sentences(pieces, level, figures);
        paragraph_close();
    }
    void heading(const char* title, int level = 1)
    {
        ++heading_;
        if (v25_)
            putf("<H LVL=\"%d\"><STEXT><PDAT>%s</PDAT></STEXT></H>\n", level, title);
        else
            putf("<heading id=\"h-%04d\" level=\"%d\">%s</heading>\n", heading_, level, title);
    }
    void processing_instruction(const char* name, const char* what, const char* end)
    {
        // Written in v4 only, as part_open() and part_close() write in v2.5 only. The description
        // functions call both around each part, and each version keeps the one that applies. The
        // name must be the same in the "lead" and "tail" calls.
        if (!v25_)
            putf("<?%s description=\"%s\" end=\"%s\"?>\n", name, what, end);
    }
    // A v2.5 part of the description: <NAME><BTEXT> ... </BTEXT></NAME>.
    void part_open(const char* name)
    {
        if (v25_)
            putf("<%s>\n<BTEXT>\n", name);
    }
    void part_close(const char* name)
    {
        if (v25_)
            putf("</BTEXT>\n</%s>\n", name);
    }

    // The brief description of the drawings: a paragraph a figure.
    void drawing_paragraphs(int figures)
    {
        // The paragraph opens with the reference, so the sentence goes on in lower case after " is
        // a ". That is why `capital` is false here.
        for (int f = 1; f <= figures; ++f) {
            paragraph_open();
            figref(f);
            text(" is a ");
            sentences(pick(6, 24), 2, figures, false);
            paragraph_close();
        }
    }

    // The description of a utility document: at least `target` bytes from its start tag
    // through its end tag.
    void description(uint64_t target, int figures)
    {
        // position() includes what is still in the buffer, so the difference is the length written
        // so far wherever the blocks happen to be cut.
        uint64_t start = position();
        put(v25_ ? "<SDODE>\n" : "<description id=\"description\">\n");
        // The related applications appear in one description in three. Their heading is left out
        // in v2.5, where the part's own element stands alone.
        if (one_in(3)) {
            processing_instruction("RELAPP", "Other Patent Relations", "lead");
            part_open("RELAPP");
            if (!v25_)
                heading("CROSS-REFERENCE TO RELATED APPLICATIONS");
            paragraph(pick(25, 60), 2, figures);
            part_close("RELAPP");
            processing_instruction("RELAPP", "Other Patent Relations", "tail");
        }
        processing_instruction("BRFSUM", "Brief Summary", "lead");
        part_open("BRFSUM");
        heading("FIELD OF THE INVENTION");
        // The start value is drawn once, on entering the loop, so counting down gives a fixed
        // number of paragraphs. The loops below work the same way.
        for (int n = pick(1, 2); n > 0; --n)
            paragraph(pick(20, 60), 2, figures);
        heading("BACKGROUND");
        for (int n = pick(2, 5); n > 0; --n)
            paragraph(pick(60, 180), 2, figures);
        heading("SUMMARY");
        for (int n = pick(3, 8); n > 0; --n)
            paragraph(pick(60, 200), 2, figures);
        part_close("BRFSUM");
        processing_instruction("BRFSUM", "Brief Summary", "tail");
        processing_instruction("brief-description-of-drawings", "Brief Description of Drawings", "lead");
        part_open("DRWDESC");
        if (!v25_)
            put("<description-of-drawings>\n");
        heading("BRIEF DESCRIPTION OF THE DRAWINGS");
        drawing_paragraphs(figures);
        if (!v25_)
            put("</description-of-drawings>\n");
        part_close("DRWDESC");
        processing_instruction("brief-description-of-drawings", "Brief Description of Drawings", "tail");
        processing_instruction("DETDESC", "Detailed Description", "lead");
        part_open("DETDESC");
        heading("DETAILED DESCRIPTION");
        // The earlier parts count towards the target, and if they reach it no paragraph follows
        // the heading. The test comes between whole paragraphs, so the result runs over a little.
        // A refused block can take position() below `start`; the unsigned difference is then very
        // large, and the loop ends by that test too.
        while (position() - start < target && !counts_.stopped) {
            if (one_in(14))
                heading("EXAMPLE EMBODIMENTS", 2);
            paragraph(pick(50, 220), 2, figures);
        }
        part_close("DETDESC");
        processing_instruction("DETDESC", "Detailed Description", "tail");
        put(v25_ ? "</SDODE>\n" : "</description>\n");
    }
    // The description of a design document: the figures only.
    void design_description(int figures)
    {
        put(v25_ ? "<SDODE>\n" : "<description id=\"description\">\n");
        processing_instruction("brief-description-of-drawings", "Brief Description of Drawings", "lead");
        part_open("DRWDESC");
        if (!v25_)
            put("<description-of-drawings>\n");
        else
            heading("BRIEF DESCRIPTION OF THE DRAWINGS");
        // Each figure gets one short line, and only the first is called a perspective view. The
        // paragraph after the loop adds 15 to 30 pieces of ordinary running text.
        for (int f = 1; f <= figures; ++f) {
            paragraph_open();
            figref(f);
            text(f == 1 ? " is a perspective view showing the new design;" : " is another view thereof;");
            paragraph_close();
        }
        paragraph(pick(15, 30), 2, figures);
        if (!v25_)
            put("</description-of-drawings>\n");
        part_close("DRWDESC");
        processing_instruction("brief-description-of-drawings", "Brief Description of Drawings", "tail");
        put(v25_ ? "</SDODE>\n" : "</description>\n");
    }

    // Claims of a utility document, about 10 KB for 20 claims.
    void claims(int count, int figures)
    {
        if (v25_)
            put("<SDOCL>\n<H LVL=\"1\"><STEXT><PDAT>What is claimed is: </PDAT></STEXT></H>\n<CL>\n");
        else
            put("<us-claim-statement>What is claimed is:</us-claim-statement>\n<claims id=\"claims\">\n");
        // The number of the claim that leads the current group. The dependent claims after it
        // refer back to it and repeat its subject, so both are replaced together when a group
        // starts.
        int independent = 1;
        const char* subject = claim_subjects[0];
        for (int c = 1; c <= count; ++c) {
            // The first claim always starts a group, and the short circuit spares it the draw. A
            // dependent claim therefore never comes without a claim to depend on.
            bool starts_group = c == 1 || one_in(7);
            if (starts_group) {
                independent = c;
                subject = any(claim_subjects);
            }
            if (v25_) {
                putf("<CLM ID=\"CLM-%05d\">\n", c);
                // In v2.5 a claim's text is a numbered paragraph and continues the count of the
                // description. The v4 branch writes a claim-text without a number.
                paragraph_open();
            } else {
                putf("<claim id=\"CLM-%05d\" num=\"%05d\">\n<claim-text>", c, c);
            }
            char lead[16];
            std::snprintf(lead, sizeof lead, "%d. ", c);
            text(lead);
            if (starts_group) {
                // An independent claim: its preamble, then its steps, each a claim text
                // of its own (CLMSTEP in v2.5).
                text(article(subject));
                text(subject);
                text(", comprising:");
                // In v2.5 the preamble's paragraph ends here and the steps follow beside it. In v4
                // the outer claim-text stays open, so that the steps nest inside it, and is closed
                // after the loop.
                if (v25_)
                    paragraph_close();
                else
                    put("\n");
                int steps = pick(2, 5);
                for (int s = 1; s <= steps; ++s) {
                    put(v25_ ? "<CLMSTEP LVL=\"2\"><PTEXT>" : "<claim-text>");
                    sentences(pick(10, 40), 2, figures, false, false);
                    // Ends each step by its place. With three steps the first gets ";", the second
                    // "; and" and the third "."; with two the first already gets "; and".
                    // sentences() was told to add no stop, so the marks do not double.
                    text(s + 1 < steps ? ";" : s + 1 == steps ? "; and" : ".");
                    text_end();
                    put(v25_ ? "</PTEXT></CLMSTEP>\n" : "</claim-text>\n");
                }
                if (!v25_)
                    put("</claim-text>\n");
            } else {
                // A dependent claim, on its independent claim or on the claim before.
                text("The ");
                text(subject);
                text(" of ");
                // With a group starting at claim 5, claim 6 can refer only to 5; from claim 7 on,
                // one in three refers to 6 and the others to 5. The number is always lower than c,
                // and the draw is skipped for the first dependent claim.
                claim_ref(independent + (c - independent > 1 && one_in(3) ? 1 : 0));
                text(", wherein ");
                sentences(pick(15, 50), 2, figures, false);
                if (v25_) {
                    paragraph_close();
                } else {
                    // v4 has no paragraph to close here, so the claim-text ends directly.
                    // text_end() is kept for symmetry with the other ends and writes nothing in
                    // v4.
                    text_end();
                    put("</claim-text>\n");
                }
            }
            put(v25_ ? "</CLM>\n" : "</claim>\n");
        }
        put(v25_ ? "</CL>\n</SDOCL>\n" : "</claims>\n");
    }
    void design_claim()
    {
        if (v25_) {
            put("<SDOCL>\n<H LVL=\"1\"><STEXT><PDAT>CLAIM</PDAT></STEXT></H>\n<CL>\n<CLM ID=\"CLM-00001\">\n");
            paragraph_open();
        } else {
            put("<us-claim-statement>CLAIM</us-claim-statement>\n<claims id=\"claims\">\n"
                "<claim id=\"CLM-00001\" num=\"00001\">\n<claim-text>");
        }
        const char* thing = any(design_things);
        text("The ornamental design for ");
        text(article(thing));
        text(thing);
        text(", as shown and described.");
        if (v25_) {
            paragraph_close();
            put("</CLM>\n</CL>\n</SDOCL>\n");
        } else {
            put("</claim-text>\n</claim>\n</claims>\n");
        }
    }

    void document47(grant g, size_t big_description)
    {
        const bool design = g == grant::design;
        // Takes the document's number from its series for good. The later parts use this string,
        // never a second take_number(), which would give the next number.
        const std::string number = doc_number(g, take_number(g));
        const int claim_count = design ? 1 : pick(8, 30);
        // The counts are settled before any output, because the front part states them and the
        // drawings, description and claims further down must agree. There are at least as many
        // figures as sheets, so `figures` is never below 2.
        const int sheets = design ? pick(3, 8) : pick(2, 14);
        const int figures = sheets + pick(0, 4);
        // Ids of paragraphs and headings are counted within a document, so both counters start
        // again here.
        paragraph_ = 0;
        heading_ = 0;

        put("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<!DOCTYPE us-patent-grant SYSTEM \"us-patent-grant-v47-2022-02-17.dtd\" [ ]>\n");
        putf("<us-patent-grant lang=\"EN\" dtd-version=\"v4.7 2022-02-17\" file=\"US%s-%s.XML\" "
             "status=\"PRODUCTION\" id=\"us-patent-grant\" country=\"US\" date-produced=\"20230731\" "
             "date-publ=\"%s\">\n",
             number.c_str(), issue_date(), issue_date());
        put("<us-bibliographic-data-grant>\n<publication-reference>\n<document-id>\n<country>US</country>\n");
        element("doc-number", number);
        element("kind", design ? "S1" : one_in(4) ? "B1" : "B2");
        element("date", issue_date());
        put("</document-id>\n</publication-reference>\n");
        putf("<application-reference appl-type=\"%s\">\n<document-id>\n<country>US</country>\n",
             design ? "design" : "utility");
        putf("<doc-number>%s%06d</doc-number>\n<date>", design ? "29" : "17", pick(0, 999999));
        full_date(2020, 2022);
        put("</date>\n</document-id>\n</application-reference>\n");
        element("us-application-series-code", design ? "29" : "17");
        if (design)
            put("<us-term-of-grant>\n<length-of-grant>15</length-of-grant>\n</us-term-of-grant>\n");
        else if (one_in(2))
            putf("<us-term-of-grant>\n<us-term-extension>%d</us-term-extension>\n</us-term-of-grant>\n",
                 pick(1, 900));
        if (design) {
            int subclass = pick(1, 9);
            putf("<classification-locarno>\n<edition>14</edition>\n"
                 "<main-classification>%02d%02d</main-classification>\n</classification-locarno>\n",
                 pick(1, 32), subclass);
        } else {
            put("<classifications-ipcr>\n");
            classification_block47("classification-ipcr", false);
            put("</classifications-ipcr>\n<classifications-cpc>\n<main-cpc>\n");
            classification_block47("classification-cpc", true);
            put("</main-cpc>\n");
            // The enclosing element is written only if it will hold something: with 0 drawn,
            // further-cpc is left out altogether.
            int further = pick(0, 2);
            if (further > 0) {
                put("<further-cpc>\n");
                for (; further > 0; --further)
                    classification_block47("classification-cpc", true);
                put("</further-cpc>\n");
            }
            put("</classifications-cpc>\n");
        }
        // Every design has a national class and four in five utility documents do. For a design
        // the draw is not taken.
        if (design || !one_in(5)) {
            put("<classification-national>\n<country>US</country>\n<main-classification>");
            class_text(g);
            put("</main-classification>\n");
            for (int n = pick(0, 6); n > 0; --n) {
                put("<further-classification>");
                class_text(g);
                put("</further-classification>\n");
            }
            put("</classification-national>\n");
        }
        if (design) {
            putf("<invention-title id=\"d2e%d\">", pick(43, 80));
            design_title();
            put("</invention-title>\n");
        } else {
            title47();
        }
        put("<us-references-cited>\n");
        int citations = design ? pick(5, 30) : pick(30, 60);
        for (int c = 1; c <= citations; ++c)
            citation47(c, g);
        put("</us-references-cited>\n");
        putf("<number-of-claims>%d</number-of-claims>\n<us-exemplary-claim>1</us-exemplary-claim>\n", claim_count);
        put("<us-field-of-classification-search>\n");
        for (int n = pick(1, 6); n > 0; --n) {
            put("<classification-cpc-text>");
            cpc_text();
            put("</classification-cpc-text>\n");
        }
        put("</us-field-of-classification-search>\n");
        putf("<figures>\n<number-of-drawing-sheets>%d</number-of-drawing-sheets>\n"
             "<number-of-figures>%d</number-of-figures>\n</figures>\n",
             sheets, figures);
        if (one_in(3)) {
            put("<us-related-documents>\n<related-publication>\n<document-id>\n<country>US</country>\n");
            putf("<doc-number>2022%07d</doc-number>\n<kind>A1</kind>\n<date>", pick(1, 399999));
            full_date(2021, 2022);
            put("</date>\n</document-id>\n</related-publication>\n</us-related-documents>\n");
        }

        // One document in three has 2 to 4 inventors and the others have one. The array has room
        // for exactly four, so a higher limit needs a larger array.
        const int inventor_count = pick(0, 2) == 0 ? pick(2, 4) : 1;
        // Drawn in full before anything is written, because the same people may appear twice: as
        // applicants and again as inventors.
        person inventors[4]{};
        for (int i = 0; i < inventor_count; ++i)
            inventors[i] = any_person();
        // Two documents in ten have no assignee; of the rest, one in eight has two. The second
        // draw is taken only when the first leaves room for an assignee, and the array below holds
        // at most two.
        const int assignee_count = pick(0, 9) < 2 ? 0 : one_in(8) ? 2 : 1;
        firm assignees[2]{};
        for (int i = 0; i < assignee_count; ++i)
            assignees[i] = any_firm();

        put("<us-parties>\n<us-applicants>\n");
        // The first assignee is the applicant if it is a company. With no assignee, or with a
        // person in first place, each inventor is listed as an applicant instead. The count is
        // tested first, since an unfilled entry has no address.
        if (assignee_count > 0 && !assignees[0].individual) {
            put("<us-applicant sequence=\"00\" app-type=\"applicant\" designation=\"us-only\" "
                "applicant-authority-category=\"assignee\">\n<addressbook>\n<orgname>");
            firm_name(assignees[0]);
            put("</orgname>\n");
            address47(*assignees[0].at);
            putf("</addressbook>\n<residence>\n<country>%s</country>\n</residence>\n</us-applicant>\n",
                 assignees[0].at->country);
        } else {
            for (int i = 0; i < inventor_count; ++i) {
                putf("<us-applicant sequence=\"%02d\" app-type=\"applicant\" designation=\"us-only\" "
                     "applicant-authority-category=\"inventor\">\n<addressbook>\n",
                     i);
                name47(inventors[i]);
                address47(*inventors[i].at);
                putf("</addressbook>\n<residence>\n<country>%s</country>\n</residence>\n</us-applicant>\n",
                     inventors[i].at->country);
            }
        }
        put("</us-applicants>\n<inventors>\n");
        for (int i = 0; i < inventor_count; ++i) {
            putf("<inventor sequence=\"%02d\" designation=\"us-only\">\n<addressbook>\n", i);
            name47(inventors[i]);
            address47(*inventors[i].at);
            put("</addressbook>\n</inventor>\n");
        }
        put("</inventors>\n<agents>\n<agent sequence=\"00\" rep-type=\"attorney\">\n<addressbook>\n<orgname>");
        put(any(law_firms));
        put("</orgname>\n<address>\n<country>unknown</country>\n</address>\n</addressbook>\n</agent>\n</agents>\n"
            "</us-parties>\n");
        if (assignee_count > 0) {
            put("<assignees>\n");
            for (int i = 0; i < assignee_count; ++i) {
                const firm& f = assignees[i];
                put("<assignee>\n<addressbook>\n");
                // A person's name and address come from `who`; the firm's own name and `at` were
                // drawn but are not used. The role is 04 for a person, and for a company 02 in the
                // US and 03 elsewhere.
                if (f.individual) {
                    name47(f.who);
                    put("<role>04</role>\n");
                    address47(*f.who.at);
                } else {
                    put("<orgname>");
                    firm_name(f);
                    putf("</orgname>\n<role>%s</role>\n", std::string_view(f.at->country) == "US" ? "02" : "03");
                    address47(*f.at);
                }
                put("</addressbook>\n</assignee>\n");
            }
            put("</assignees>\n");
        }
        put("<examiners>\n<primary-examiner>\n");
        person examiner = any_person();
        name47(examiner);
        putf("<department>%d</department>\n</primary-examiner>\n", pick(1610, 3690));
        if (one_in(2)) {
            person assistant = any_person();
            put("<assistant-examiner>\n");
            name47(assistant);
            put("</assistant-examiner>\n");
        }
        put("</examiners>\n</us-bibliographic-data-grant>\n");

        if (!design) {
            put("<abstract id=\"abstract\">\n");
            for (int n = one_in(10) ? 2 : 1; n > 0; --n)
                paragraph(pick(110, 190), 1, figures);
            put("</abstract>\n");
        }
        put("<drawings id=\"DRAWINGS\">\n");
        // Runs from 0 through `sheets`, one image more than the stated number of sheets: 3 sheets
        // give D00000 to D00003.
        for (int s = 0; s <= sheets; ++s) {
            int wi_frac = pick(0, 99);
            int wi = pick(90, 180);
            int he_frac = pick(0, 99);
            int he = pick(120, 250);
            bool landscape = one_in(6);
            putf("<figure id=\"Fig-EMI-D%05d\" num=\"%05d\">\n"
                 "<img id=\"EMI-D%05d\" he=\"%d.%02dmm\" wi=\"%d.%02dmm\"%s "
                 "file=\"US%s-%s-D%05d.TIF\" alt=\"embedded image\" img-content=\"drawing\" img-format=\"tif\"/>\n"
                 "</figure>\n",
                 s, s, s, he, he_frac, wi, wi_frac, landscape ? " orientation=\"landscape\"" : "", number.c_str(),
                 issue_date(), s);
        }
        put("</drawings>\n");
        if (design) {
            design_description(figures);
            design_claim();
        } else {
            // A size given by the caller replaces the usual 40 to 80 KiB, and then no draw is
            // taken. The multiplication is done in 64 bits.
            uint64_t target = big_description > 0 ? big_description : static_cast<uint64_t>(pick(40, 80)) * 1024;
            description(target, figures);
            claims(claim_count, figures);
        }
        put("</us-patent-grant>\n");
    }

    // ---- v2.5

    void name25(const person& p)
    {
        put("<NAM>");
        pdat("FNM", *p.first);
        // The last name sits in STEXT as well as PDAT, so it is written out here and not with
        // pdat(), which wraps one element only.
        put("<SNM><STEXT><PDAT>");
        put(*p.last);
        put("</PDAT></STEXT></SNM>");
        if (p.suffix != nullptr)
            pdat("SFX", p.suffix);
        put("</NAM>\n");
    }
    void address25(const place& at)
    {
        put("<ADR>");
        if (at.state != nullptr && one_in(6)) {
            put("<STR><PDAT>");
            putf("%d Main Street", pick(1, 9999));
            put("</PDAT></STR>");
        }
        pdat("CITY", at.city);
        if (at.state != nullptr)
            pdat("STATE", at.state);
        // The country is written only for an address outside the US, unlike v4, where it is always
        // given.
        if (std::string_view(at.country) != "US")
            pdat("CTRY", at.country);
        put("</ADR>\n");
    }
    void citation25(grant g)
    {
        // About 85 in a hundred are US documents, the rest foreign. Other literature is not
        // handled here: npl25() writes it, and document25() settles how many there are.
        int r = pick(0, 99);
        // Drawn for every citation, but used only in the US branch; a foreign one is marked
        // CITED-BY-OTHER whatever comes up.
        bool examiner = pick(0, 9) < 6;
        put("<B561>\n<PCIT>\n<DOC>");
        if (r < 85) {
            if (g == grant::design && one_in(2)) {
                putf("<DNUM><PDAT>D%d</PDAT></DNUM>\n", pick(14000, 450000));
                put("<DATE><PDAT>");
                cited_date(1960, 2001);
            } else {
                int n = pick(2000000, 6300000);
                putf("<DNUM><PDAT>%d</PDAT></DNUM>\n", n);
                put("<DATE><PDAT>");
                int year = utility_year(n);
                cited_date(year, year);
            }
            put("</PDAT></DATE>\n");
            putf("<KIND><PDAT>%s</PDAT></KIND>\n</DOC>\n<PARTY-US>\n<NAM><SNM><STEXT><PDAT>", one_in(5) ? "B1" : "A");
            put(any(surnames));
            if (one_in(2))
                put(" et al.");
            put("</PDAT></STEXT></SNM></NAM>\n</PARTY-US>\n<PNC><PDAT>");
            class_text(g);
            put("</PDAT></PNC></PCIT>");
            put(examiner ? "<CITED-BY-EXAMINER/>\n" : "<CITED-BY-OTHER/>\n");
        } else {
            const char* office = any(foreign_offices);
            int n = pick(10000, 99999);
            int y = pick(85, 99);
            putf("<DNUM><PDAT>%d/%05d</PDAT></DNUM>\n<DATE><PDAT>", y, n);
            cited_date(1985, 1999);
            putf("</PDAT></DATE>\n<CTRY><PDAT>%s</PDAT></CTRY>\n</DOC>\n</PCIT>\n<CITED-BY-OTHER/>\n", office);
        }
        put("</B561>\n");
    }
    void npl25()
    {
        // The PDAT start tag is part of this literal, and text() knows nothing of it until the
        // flag is set below. Without the flag the first word of the title would open a second PDAT
        // inside this one.
        put("<B562><NCIT><STEXT><PDAT>");
        put(any(surnames));
        put(" et al.; &ldquo;");
        pdat_open_ = true; // the PDAT run stands open: text_end() closes it
        sentences(pick(4, 12), 0, 1, true, false);
        // Through text(), like the pieces around it, so the whole citation stays in the run opened
        // above until text_end() closes it.
        text("&rdquo;; ");
        text(any(journals));
        int first_page = pick(1, 900);
        int last_page = first_page + pick(3, 20);
        int volume = pick(1, 90);
        const char* month = any(months);
        char tail[96];
        std::snprintf(tail, sizeof tail, ", vol. %d, pp. %d-%d, %s %d.", volume, first_page, last_page, month,
                      pick(1985, 2001));
        text(tail);
        text_end();
        put("</STEXT></NCIT><CITED-BY-OTHER/></B562>\n");
    }

    void document25(grant g, size_t big_description)
    {
        const bool design = g == grant::design;
        const std::string number = doc_number(g, take_number(g));
        const int claim_count = design ? 1 : pick(8, 30);
        const int sheets = design ? pick(3, 8) : pick(2, 14);
        const int figures = sheets + pick(0, 4);
        paragraph_ = 0;
        heading_ = 0;

        put("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE PATDOC SYSTEM \"ST32-US-Grant-025xml.dtd\" [\n");
        // One entity for each image, numbered 0 through `sheets` like the EMI elements at the end
        // of the document. The two loops must keep the same bounds and file names to stay in step.
        for (int s = 0; s <= sheets; ++s)
            putf("<!ENTITY US%s-%s-D%05d.TIF SYSTEM \"US%s-%s-D%05d.TIF\" NDATA TIF>\n", number.c_str(),
                 issue_date(), s, number.c_str(), issue_date(), s);
        putf("]>\n<PATDOC DTD=\"2.5\" STATUS=\"Build %s\">\n<SDOBI>\n<B100>\n", issue_date());
        put("<B110><DNUM><PDAT>");
        put(number);
        put("</PDAT></DNUM></B110>\n");
        putf("<B130><PDAT>%s</PDAT></B130>\n", design ? "S" : one_in(4) ? "B1" : "B2");
        putf("<B140><DATE><PDAT>%s</PDAT></DATE></B140>\n<B190><PDAT>US</PDAT></B190>\n</B100>\n", issue_date());
        putf("<B200>\n<B210><DNUM><PDAT>%s%06d</PDAT></DNUM></B210>\n", design ? "29" : "09", pick(0, 999999));
        putf("<B211US><PDAT>%s</PDAT></B211US>\n<B220><DATE><PDAT>", design ? "29" : "09");
        full_date(1998, 2000);
        put("</PDAT></DATE></B220>\n</B200>\n<B500>\n");
        if (!design) {
            int sub = pick(0, 99) * 2;
            int main = pick(1, 99);
            char section = cpc_sections[pick(0, 7)];
            char subclass = static_cast<char>('A' + pick(0, 25));
            // Main group in two places and subgroup in two or more digits, without a slash: 7 and
            // 4 give " 704", 21 and 120 give "21120". The class is the one value still drawn
            // inside the call.
            putf("<B510>\n<B511><PDAT>%c%02d%c %2d%02d</PDAT></B511>\n", section, pick(1, 99), subclass, main, sub);
            for (int n = pick(0, 3); n > 0; --n) {
                int sub2 = pick(0, 99);
                int main2 = pick(1, 99);
                char subclass2 = static_cast<char>('A' + pick(0, 25));
                putf("<B512><PDAT>%c%02d%c %2d%02d</PDAT></B512>\n", section, pick(1, 99), subclass2, main2, sub2);
            }
            put("<B516><PDAT>7</PDAT></B516>\n</B510>\n");
        }
        if (design || !one_in(5)) {
            put("<B520>\n<B521><PDAT>");
            class_text(g);
            put("</PDAT></B521>\n");
            for (int n = pick(0, 6); n > 0; --n) {
                put("<B522><PDAT>");
                class_text(g);
                put("</PDAT></B522>\n");
            }
            put("</B520>\n");
        }
        put("<B540><STEXT><PDAT>");
        // The literal above has opened the PDAT, so the flag is set by hand. Both title functions
        // end with text_end(), which writes the end tag; that is why the next literal starts with
        // the end of STEXT.
        pdat_open_ = true;
        if (design)
            design_title();
        else
            title_text();
        put("</STEXT></B540>\n<B560>\n");
        int citations = design ? pick(5, 30) : pick(30, 60);
        // Literature takes at most a sixth of the list, 0 to 10 of 60 citations. The loop for
        // patents starts at this number and not at 0, so the two loops together write exactly
        // `citations` entries.
        int npl = design ? 0 : pick(0, citations / 6);
        for (int c = npl; c < citations; ++c)
            citation25(g);
        for (int c = 0; c < npl; ++c)
            npl25();
        putf("</B560>\n<B570>\n<B577><PDAT>%d</PDAT></B577>\n<B578US><PDAT>1</PDAT></B578US>\n</B570>\n<B580>\n",
             claim_count);
        for (int n = pick(1, 6); n > 0; --n) {
            put("<B582><PDAT>");
            class_text(g);
            put("</PDAT></B582>\n");
        }
        putf("</B580>\n<B590><B595><PDAT>%d</PDAT></B595><B596><PDAT>%d</PDAT></B596><B597US/>\n</B590>\n</B500>\n",
             sheets, figures);
        if (one_in(3)) {
            int serial = pick(100000, 999999);
            const char* office = any(foreign_offices);
            putf("<B600>\n<B630><B631><PARENT-US><CDOC><DOC><DNUM><PDAT>09/%06d</PDAT></DNUM></DOC></CDOC>"
                 "<PDOC><DOC><DNUM><PDAT>PCT/%s98/%05d</PDAT></DNUM><DATE><PDAT>",
                 serial, office, pick(1, 99999));
            full_date(1997, 1998);
            put("</PDAT></DATE><CTRY><PDAT>US</PDAT></CTRY><KIND><PDAT>00</PDAT></KIND></DOC></PDOC>"
                "<PSTA><PDAT>00</PDAT></PSTA></PARENT-US></B631></B630>\n</B600>\n");
        }

        put("<B700>\n<B720>\n");
        // Names appear once in this version, so each person is drawn and written in the same pass
        // and nothing is kept. The odds are those of document47().
        for (int n = pick(0, 2) == 0 ? pick(2, 4) : 1; n > 0; --n) {
            person p = any_person();
            put("<B721>\n<PARTY-US>\n");
            name25(p);
            address25(*p.at);
            put("</PARTY-US>\n</B721>\n");
        }
        put("</B720>\n");
        // The same odds as in document47(): none in two of ten, otherwise one, or two in one case
        // of eight.
        for (int n = pick(0, 9) < 2 ? 0 : one_in(8) ? 2 : 1; n > 0; --n) {
            firm f = any_firm();
            put("<B730>\n<B731>\n<PARTY-US>\n");
            if (f.individual) {
                name25(f.who);
                address25(*f.who.at);
            } else {
                put("<NAM><ONM><STEXT><PDAT>");
                firm_name(f);
                put("</PDAT></STEXT></ONM></NAM>\n");
                address25(*f.at);
            }
            putf("</PARTY-US>\n</B731>\n<B732US>\n<PDAT>%s</PDAT>\n</B732US>\n</B730>\n",
                 f.individual ? "04" : std::string_view(f.at->country) == "US" ? "02" : "03");
        }
        put("<B740>\n<B741>\n<PARTY-US>\n<NAM><ONM><STEXT><PDAT>");
        // The law firms are written with v4 references: one of them is enough here.
        put("Nixon &amp; Vanderhye P.C.");
        put("</PDAT></STEXT></ONM></NAM>\n</PARTY-US>\n</B741>\n</B740>\n<B745>\n<B746>\n<PARTY-US>\n");
        person examiner = any_person();
        name25(examiner);
        putf("</PARTY-US>\n</B746>\n<B748US><PDAT>%d</PDAT></B748US>\n</B745>\n</B700>\n</SDOBI>\n",
             pick(1610, 3690));

        if (!design) {
            put("<SDOAB>\n<BTEXT>\n");
            for (int n = one_in(10) ? 2 : 1; n > 0; --n)
                paragraph(pick(110, 190), 1, figures);
            put("</BTEXT>\n</SDOAB>\n");
            uint64_t target = big_description > 0 ? big_description : static_cast<uint64_t>(pick(40, 80)) * 1024;
            description(target, figures);
            claims(claim_count, figures);
        } else {
            design_description(figures);
            design_claim();
        }
        // The drawings close a v2.5 document, behind the claims; in v4 they stand before the
        // description.
        put("<SDODR ID=\"DRAWINGS\">\n");
        for (int s = 0; s <= sheets; ++s)
            putf("<EMI ID=\"EMI-D%05d\" ALT=\"embedded image\" FILE=\"US%s-%s-D%05d.TIF\"/>\n", s, number.c_str(),
                 issue_date(), s);
        put("</SDODR>\n</PATDOC>\n");
    }

    void document(grant g, size_t big_description)
    {
        // Counted before the document is written, so one that a refusing sink cuts short is
        // included in the totals.
        ++counts_.documents;
        if (g == grant::design)
            ++counts_.designs;
        if (v25_)
            document25(g, big_description);
        else
            document47(g, big_description);
    }
};

xml_week_counts week_writer::run()
{
    // The first number of each series for the version; take_number() counts up from here. Both
    // must be set before the first document.
    utility_next_ = v25_ ? 6335801 : 11723501;
    design_next_ = v25_ ? 452701 : 1000000;
    // The design run takes about a fiftieth of a week's bytes: about one document in eight,
    // and short ones.
    const uint64_t utility_until = options_.size - options_.size / 50;
    // The second utility document carries the big description, so when one is asked for there must
    // be at least two, even if the first already fills the size.
    const uint64_t min_utility = options_.big_description > 0 ? 2 : 1;
    uint64_t utility = 0;
    do {
        // The index is 1 for the second document. All others get 0, which makes the document
        // function choose a size itself.
        document(grant::utility, utility == 1 ? options_.big_description : 0);
        ++utility;
    } while (!counts_.stopped && (position() < utility_until || utility < min_utility));
    // Unless the sink stops, at least one design is written even when the utility run has passed
    // the full size. The size is tested after a whole document, so the week ends with a complete
    // one and may run over the size asked for.
    while (!counts_.stopped) {
        document(grant::design, 0);
        if (position() >= options_.size)
            break;
    }
    // Sends what is left below the block size; without it the end of the last document would be
    // lost. The sink can still refuse here, so counts_ is read only afterwards.
    flush();
    return counts_;
}

} // namespace

xml_week_counts write_xml_week(const xml_week_options& options, const std::function<bool(const char*, size_t)>& sink)
{
    // Checked before the writer exists, so a wrong version throws before the sink is called. The
    // writer compares with 25 alone and would treat any other number as v4.
    if (options.version != 47 && options.version != 25)
        throw std::invalid_argument("xml_week: version " + std::to_string(options.version) +
                                    " is neither 47 nor 25");
    week_writer w(options, sink);
    return w.run();
}

std::string xml_week(const xml_week_options& options)
{
    // Collects every block in memory, so the string grows to the whole size of the week. The sink
    // here always answers true, so the week is never cut short.
    std::string week;
    write_xml_week(options, [&week](const char* p, size_t n) {
        week.append(p, n);
        return true;
    });
    return week;
}
