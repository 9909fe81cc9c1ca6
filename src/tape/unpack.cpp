// Packed tapes: zip archives read by their local headers, as from a pipe, and gzip
// files of one or more members. The inflating is ISA-L's (isal_inflate, which keeps
// the CRC-32 of what it writes as it goes); the few zip and gzip headers are read
// here, every field bounds-checked against the bytes at hand.
#include "base/block.h"
#include "tape/unpack.h"

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

// The packed bytes not yet used: in_buf[in_pos..in_len). Room for a whole zip local
// header (30 bytes, a name and an extra field of up to 64 KiB each) behind a block
// of the file read at once.
static constexpr size_t in_block = io_block;
static char in_buf[2 * in_block + 64 + 8];
static size_t in_pos, in_len;
static bool in_ended;          // the file has no more bytes (or a read of it failed)
static packed_source in_source; // where the packed bytes come from
static tape_packing packing;

// Where the unpacking stands: at a header (of a zip entry or a gzip member), in an
// entry's or member's data, in a zip archive's directory behind its entries, or done
// (at the end of the text, or failed).
enum class stage { header, data, directory, done };
static stage where;

// The entry or member being unpacked: its method (0 stored, 8 deflated), whether its
// text is the tape's (false for a zip directory entry, passed over), the sizes and
// CRC-32 its header gives (zip; with `sizes_behind`, a data descriptor gives them
// behind the data), and what was met so far.
static struct {
    unsigned method;
    bool text;
    bool sizes_behind;
    bool zip64;
    // A stored entry with a data descriptor and no sizes in its header: its data
    // ends where the descriptor is found.
    bool size_unknown;
    uint32_t crc;
    uint64_t packed_size, size;
    uint64_t packed_read, written;
    uint32_t crc_written;
} entry;
static bool file_met; // a zip file entry has been met: a second one is refused
static inflate_state inflater;
// Where a directory entry's data goes, if it has any.
static char discard_buf[16 * 1024];

tape_packing packing_of(const char* bytes, size_t n)
{
    if (n >= 4 && std::memcmp(bytes, "PK\3\4", 4) == 0)
        return tape_packing::zip;
    if (n >= 2 && static_cast<unsigned char>(bytes[0]) == 0x1F && static_cast<unsigned char>(bytes[1]) == 0x8B)
        return tape_packing::gzip;
    return tape_packing::none;
}

void unpack_start(tape_packing kind, const char* first, size_t n, bool ended, packed_source source)
{
    packing = kind;
    in_source = source;
    n = std::min(n, sizeof in_buf);
    std::memcpy(in_buf, first, n);
    in_pos = 0;
    in_len = n;
    in_ended = ended;
    where = stage::header;
    entry = {};
    file_met = false;
}

static uint32_t le16(const char* p)
{
    auto b = reinterpret_cast<const unsigned char*>(p);
    return static_cast<uint32_t>(b[0] | b[1] << 8);
}
static uint32_t le32(const char* p)
{
    return le16(p) | le16(p + 2) << 16;
}
static uint64_t le64(const char* p)
{
    return le32(p) | static_cast<uint64_t>(le32(p + 4)) << 32;
}

// Makes at least n packed bytes stand at in_pos, reading the file as needed; false
// when it ends (or fails) first, with what it held at hand. n is at most 2 in_block.
static bool need(size_t n, std::string& failure)
{
    if (in_len - in_pos >= n)
        return true;
    // The last bytes used stay in front: the inflater may give some of them back.
    size_t keep = std::min<size_t>(in_pos, 8);
    std::memmove(in_buf, in_buf + in_pos - keep, in_len - in_pos + keep);
    in_len -= in_pos - keep;
    in_pos = keep;
    while (in_len - in_pos < n && !in_ended)
        in_len += in_source(in_buf + in_len, sizeof in_buf - 64 - in_len, in_ended, failure);
    return in_len - in_pos >= n;
}

// Stops the unpacking with this reason, unless a failed read of the file has given
// one already: that is the reason then.
static size_t fail(std::string& failure, bool& eof, const char* reason)
{
    if (failure.empty())
        failure = reason;
    where = stage::done;
    eof = true;
    return 0;
}
static size_t damaged(std::string& failure, bool& eof, const char* why)
{
    return fail(failure, eof, (std::string("damaged compressed data (") + why + ")").c_str());
}

static void start_data()
{
    isal_inflate_reset(&inflater);
    inflater.crc_flag = ISAL_GZIP_NO_HDR;
    entry.packed_read = entry.written = 0;
    entry.crc_written = 0;
    where = stage::data;
}

// The signatures that may stand behind a zip entry: the next local header, and the
// records of the archive's end, which hold nothing of the text.
static constexpr uint32_t local_sig = 0x04034b50, descriptor_sig = 0x08074b50;
static bool ends_entries(uint32_t sig)
{
    return sig == 0x02014b50      // central directory header
           || sig == 0x06054b50   // end of central directory
           || sig == 0x06064b50   // ZIP64 end of central directory
           || sig == 0x07064b50   // ZIP64 end of central directory locator
           || sig == 0x05054b50   // digital signature
           || sig == 0x08064b50;  // archive extra data
}

// Why a zip entry of a method other than stored and deflated is refused: the method's
// number, with its name for the methods zippers offer besides deflate and for 99, the
// method an AES-encrypted entry gives, so that the user knows what to unpack it with.
static std::string method_not_supported(uint32_t method)
{
    const char* name = nullptr;
    switch (method) {
    case 12: name = "bzip2"; break;
    case 14: name = "LZMA"; break;
    case 93: name = "zstd"; break;
    case 95: name = "xz"; break;
    case 98: name = "PPMd"; break;
    case 99: name = "AES encryption"; break;
    default: break;
    }
    std::string reason = "compression method " + std::to_string(method);
    if (name != nullptr)
        reason += std::string(" (") + name + ")";
    return reason + " is not supported";
}

// A zip local header: the next entry, or the end of the entries. The first file
// entry is the tape; directory entries (names ending in "/") are passed over; a
// second file entry, an encrypted entry or a method other than stored and deflated
// is refused, encryption told first.
static size_t zip_header(bool& eof, std::string& failure)
{
    if (!need(4, failure))
        return damaged(failure, eof, "the archive is cut short");
    const char* p = in_buf + in_pos;
    uint32_t sig = le32(p);
    if (ends_entries(sig)) {
        where = stage::directory;
        return 0;
    }
    if (sig != local_sig)
        return damaged(failure, eof, "no zip header where one was expected");
    if (!need(30, failure))
        return damaged(failure, eof, "the archive is cut short");
    p = in_buf + in_pos;
    uint32_t flags = le16(p + 6), method = le16(p + 8);
    size_t name_len = le16(p + 26), extra_len = le16(p + 28);
    if (!need(30 + name_len + extra_len, failure))
        return damaged(failure, eof, "the archive is cut short");
    p = in_buf + in_pos;
    const char* name = p + 30;
    bool directory = name_len > 0 && name[name_len - 1] == '/';
    if (!directory && file_met)
        return fail(failure, eof, "the archive holds more than one file");
    if (flags & 1)
        return fail(failure, eof, "the entry is encrypted");
    if (method != 0 && method != 8)
        return fail(failure, eof, method_not_supported(method).c_str());
    entry.method = method;
    entry.text = !directory;
    entry.sizes_behind = (flags & 8) != 0;
    entry.crc = le32(p + 14);
    entry.packed_size = le32(p + 18);
    entry.size = le32(p + 22);
    entry.zip64 = false;
    // The ZIP64 extra field holds the sizes that did not fit the header's 32 bits, the
    // size first. In a local header it holds both whichever did not fit; a writer that
    // gives only the one that did not fit is read too. A data descriptor behind the
    // data then has 64-bit sizes as well.
    const char* extra = name + name_len;
    for (size_t at = 0; at + 4 <= extra_len;) {
        uint32_t id = le16(extra + at), len = le16(extra + at + 2);
        if (at + 4 + len > extra_len)
            return damaged(failure, eof, "bad zip header");
        if (id == 0x0001) {
            entry.zip64 = true;
            size_t off = at + 4, end = at + 4 + len;
            bool size_marked = entry.size == 0xFFFFFFFF;
            if (size_marked) {
                if (off + 8 > end)
                    return damaged(failure, eof, "bad zip header");
                entry.size = le64(extra + off);
            }
            if (size_marked || len >= 16)
                off += 8;
            if (entry.packed_size == 0xFFFFFFFF) {
                if (off + 8 > end)
                    return damaged(failure, eof, "bad zip header");
                entry.packed_size = le64(extra + off);
            }
        }
        at += 4 + len;
    }
    entry.size_unknown = method == 0 && entry.sizes_behind && entry.packed_size == 0;
    in_pos += 30 + name_len + extra_len;
    if (entry.text)
        file_met = true;
    start_data();
    return 0;
}

// Zero bytes behind the last gzip member (a file padded to a whole block) end the
// text, as gzip reads such a file; any other byte among them is damage.
static size_t zero_padding(bool& eof, std::string& failure)
{
    while (need(1, failure)) {
        const char* p = in_buf + in_pos;
        size_t n = in_len - in_pos;
        if (std::find_if(p, p + n, [](char c) { return c != '\0'; }) != p + n)
            return damaged(failure, eof, "bytes behind the last member");
        in_pos = in_len;
    }
    if (!failure.empty())
        return fail(failure, eof, "");
    where = stage::done;
    eof = true;
    return 0;
}

// Moves in_pos over n header bytes at hand, taking them into the header's CRC-32.
static void pass_header_bytes(size_t n, uint32_t& crc)
{
    crc = crc32_gzip_refl(crc, reinterpret_cast<const unsigned char*>(in_buf + in_pos), n);
    in_pos += n;
}

// Passes over n bytes of the file; false when it ends first.
static bool pass_over(uint64_t n, std::string& failure)
{
    while (n > 0) {
        if (!need(1, failure))
            return false;
        size_t take = static_cast<size_t>(std::min<uint64_t>(n, in_len - in_pos));
        in_pos += take;
        n -= take;
    }
    return true;
}

// One record of a zip archive's end, behind its entries: the directory's headers and
// the records that close it, each passed over by the length it gives, up to the end
// of central directory record with its comment. The text is whole by then; an
// archive cut or damaged before that record's end is still refused, as a download
// cut short must be.
static size_t zip_directory(bool& eof, std::string& failure)
{
    if (!need(4, failure))
        return damaged(failure, eof, "the archive is cut short");
    uint32_t sig = le32(in_buf + in_pos);
    // The fixed part of each record, and where in it the lengths of what follows stand.
    size_t fixed;
    switch (sig) {
    case 0x02014b50: fixed = 46; break; // central directory header
    case 0x06054b50: fixed = 22; break; // end of central directory
    case 0x06064b50: fixed = 12; break; // ZIP64 end of central directory
    case 0x07064b50: fixed = 20; break; // ZIP64 end of central directory locator
    case 0x05054b50: fixed = 6; break;  // digital signature
    case 0x08064b50: fixed = 8; break;  // archive extra data
    default: return damaged(failure, eof, "bad zip directory");
    }
    if (!need(fixed, failure))
        return damaged(failure, eof, "the archive is cut short");
    const char* p = in_buf + in_pos;
    uint64_t behind = 0;
    switch (sig) {
    case 0x02014b50: behind = uint64_t{le16(p + 28)} + le16(p + 30) + le16(p + 32); break;
    case 0x06054b50: behind = le16(p + 20); break;
    case 0x06064b50: behind = le64(p + 4); break;
    case 0x05054b50: behind = le16(p + 4); break;
    case 0x08064b50: behind = le32(p + 4); break;
    default: break;
    }
    in_pos += fixed;
    if (!pass_over(behind, failure))
        return damaged(failure, eof, "the archive is cut short");
    if (sig == 0x06054b50) {
        where = stage::done;
        eof = true;
    }
    return 0;
}

// A gzip member header: the fixed ten bytes, then the optional extra field, name,
// comment and header CRC, which hold nothing of the text. The header CRC, when there
// is one, is the low 16 bits of the CRC-32 of the header's bytes before it.
static size_t gzip_header(bool& eof, std::string& failure)
{
    if (need(1, failure) && in_buf[in_pos] == '\0')
        return zero_padding(eof, failure);
    if (!need(2, failure))
        return damaged(failure, eof, in_buf[in_pos] == '\x1F' ? "cut short" : "bytes behind the last member");
    if (packing_of(in_buf + in_pos, 2) != tape_packing::gzip)
        return damaged(failure, eof, "bytes behind the last member");
    if (!need(10, failure))
        return damaged(failure, eof, "cut short");
    const char* p = in_buf + in_pos;
    auto method = static_cast<unsigned char>(p[2]), flags = static_cast<unsigned char>(p[3]);
    if (method != 8)
        return fail(failure, eof, ("compression method " + std::to_string(method) + " is not supported").c_str());
    if (flags & 0xE0)
        return damaged(failure, eof, "bad gzip header");
    uint32_t crc = 0;
    pass_header_bytes(10, crc);
    if (flags & 4) {
        if (!need(2, failure))
            return damaged(failure, eof, "cut short");
        size_t len = le16(in_buf + in_pos);
        if (!need(2 + len, failure))
            return damaged(failure, eof, "cut short");
        pass_header_bytes(2 + len, crc);
    }
    // The name and the comment end in a NUL, however far.
    for (unsigned bit : {8u, 16u}) {
        if ((flags & bit) == 0)
            continue;
        for (;;) {
            if (!need(1, failure))
                return damaged(failure, eof, "cut short");
            auto nul = static_cast<const char*>(std::memchr(in_buf + in_pos, '\0', in_len - in_pos));
            if (nul != nullptr) {
                pass_header_bytes(static_cast<size_t>(nul - (in_buf + in_pos)) + 1, crc);
                break;
            }
            pass_header_bytes(in_len - in_pos, crc);
        }
    }
    if (flags & 2) {
        if (!need(2, failure))
            return damaged(failure, eof, "cut short");
        if (le16(in_buf + in_pos) != (crc & 0xFFFF))
            return damaged(failure, eof, "header CRC mismatch");
        in_pos += 2;
    }
    entry = {};
    entry.method = 8;
    entry.text = true;
    start_data();
    return 0;
}

// The data descriptor behind a zip entry's data: its optional signature, the CRC-32
// and the two sizes, 32 or 64 bits each. The sizes are 64 bits when the entry has a
// ZIP64 extra field; as not every writer keeps to that, the other width is tried as
// well, and a form is taken when it matches what was unpacked and the next bytes
// begin a zip record (or the archive ends).
// Returns the descriptor's length at in_pos when it is one, 0 otherwise, with `why`
// the reason it is none; `crc_only` is set when a form would be one but for its CRC-32.
static size_t descriptor_length(std::string& failure, const char*& why, bool& crc_only)
{
    crc_only = false;
    need(4 + 20 + 4, failure);
    const char* p = in_buf + in_pos;
    size_t avail = in_len - in_pos;
    size_t off = 0;
    if (avail >= 8 && le32(p) == descriptor_sig && (entry.crc_written != descriptor_sig || le32(p + 4) == entry.crc_written))
        off = 4;
    why = "the archive is cut short";
    for (int wide : {entry.zip64 ? 1 : 0, entry.zip64 ? 0 : 1}) {
        size_t len = off + (wide ? 20 : 12);
        if (avail < len)
            continue;
        uint32_t crc = le32(p + off);
        uint64_t packed = wide ? le64(p + off + 4) : le32(p + off + 4);
        uint64_t size = wide ? le64(p + off + 12) : le32(p + off + 8);
        uint64_t mask = wide ? ~uint64_t{0} : 0xFFFFFFFF;
        bool sizes = packed == (entry.packed_read & mask) && size == (entry.written & mask);
        bool followed = avail == len || (avail >= len + 2 && p[len] == 'P' && p[len + 1] == 'K');
        if (crc != entry.crc_written) {
            why = "CRC-32 mismatch";
            crc_only = crc_only || (sizes && followed);
            continue;
        }
        if (!sizes) {
            why = "length mismatch";
            continue;
        }
        if (!followed)
            continue;
        return len;
    }
    return 0;
}
static bool take_descriptor(std::string& failure, const char*& why)
{
    bool crc_only = false;
    size_t len = descriptor_length(failure, why, crc_only);
    in_pos += len;
    return len != 0;
}

// The checks behind an entry's or member's data: its CRC-32 and its lengths.
static size_t data_ended(bool& eof, std::string& failure)
{
    if (packing == tape_packing::gzip) {
        if (!need(8, failure))
            return damaged(failure, eof, "cut short");
        const char* p = in_buf + in_pos;
        if (le32(p) != entry.crc_written)
            return damaged(failure, eof, "CRC-32 mismatch");
        if (le32(p + 4) != static_cast<uint32_t>(entry.written))
            return damaged(failure, eof, "length mismatch");
        in_pos += 8;
        // Members one after another are one text; the file may end behind any of them.
        if (!need(1, failure)) {
            if (!failure.empty())
                return fail(failure, eof, "");
            where = stage::done;
            eof = true;
            return 0;
        }
        where = stage::header;
        return 0;
    }
    if (entry.sizes_behind) {
        const char* why = nullptr;
        if (!take_descriptor(failure, why))
            return damaged(failure, eof, why);
    } else if (entry.crc != entry.crc_written) {
        return damaged(failure, eof, "CRC-32 mismatch");
    } else if (entry.packed_size != entry.packed_read || entry.size != entry.written) {
        return damaged(failure, eof, "length mismatch");
    }
    where = stage::header;
    return 0;
}

// A stored entry: its bytes as they stand, as many as its header gives.
static size_t copy_stored(char* to, size_t room, bool& eof, std::string& failure, bool& ended)
{
    uint64_t left = entry.packed_size - entry.packed_read;
    if (left == 0) {
        ended = true;
        return 0;
    }
    if (!need(1, failure))
        return damaged(failure, eof, "cut short");
    size_t n = static_cast<size_t>(std::min<uint64_t>({left, room, in_len - in_pos}));
    std::memcpy(to, in_buf + in_pos, n);
    in_pos += n;
    entry.packed_read += n;
    return n;
}

// A stored entry whose sizes stand only behind its data, as a zipper that streams
// its archive writes one: its data ends at the data descriptor, which such zippers
// begin with its signature. A signature is the end only where the CRC-32 and the
// sizes behind it are those of the bytes before it and a zip record follows, so that
// the same four bytes in the text itself stay text. A signature whose sizes and
// following record fit but whose CRC-32 does not is the descriptor of damaged data.
// Up to three bytes at the end of what is at hand wait for the next read: they may
// begin a signature.
static size_t copy_stored_to_descriptor(char* to, size_t room, bool& eof, std::string& failure, bool& ended)
{
    if (!need(4, failure))
        return damaged(failure, eof, "the archive is cut short");
    if (le32(in_buf + in_pos) == descriptor_sig) {
        const char* why = nullptr;
        bool crc_only = false;
        if (descriptor_length(failure, why, crc_only) != 0) {
            ended = true;
            return 0;
        }
        if (crc_only)
            return damaged(failure, eof, "CRC-32 mismatch");
    }
    const char* p = in_buf + in_pos;
    size_t avail = in_len - in_pos;
    size_t n = in_ended ? avail : avail - 3;
    for (size_t at = 1; at + 2 < avail; ++at) {
        auto seven = static_cast<const char*>(std::memchr(p + at + 2, '\7', avail - at - 2));
        if (seven == nullptr)
            break;
        at = static_cast<size_t>(seven - p) - 2;
        if (p[at] == 'P' && p[at + 1] == 'K' && (at + 3 == avail || p[at + 3] == '\b')) {
            n = at;
            break;
        }
    }
    n = std::min(n, room);
    std::memcpy(to, p, n);
    in_pos += n;
    entry.packed_read += n;
    return n;
}

// A deflated entry or member: inflated into `to` until its last block ends.
static size_t inflate_some(char* to, size_t room, bool& eof, std::string& failure, bool& ended)
{
    for (;;) {
        if (inflater.block_state == ISAL_BLOCK_FINISH) {
            ended = true;
            return 0;
        }
        if (in_pos == in_len && !need(1, failure))
            return damaged(failure, eof, "cut short");
        size_t in_avail = std::min<size_t>(in_len - in_pos, UINT32_MAX);
        inflater.next_in = reinterpret_cast<uint8_t*>(in_buf + in_pos);
        inflater.avail_in = static_cast<uint32_t>(in_avail);
        inflater.next_out = reinterpret_cast<uint8_t*>(to);
        inflater.avail_out = static_cast<uint32_t>(std::min<size_t>(room, UINT32_MAX));
        int status = isal_inflate(&inflater);
        // On some damaged streams the inflater gives back more input than it was
        // given: nothing of it is to be trusted then.
        if (inflater.avail_in > in_avail)
            return damaged(failure, eof, "invalid deflate data");
        size_t used = in_avail - inflater.avail_in;
        in_pos += used;
        entry.packed_read += used;
        size_t n = room - inflater.avail_out;
        // What came out before the damage is the text's: it goes first.
        if (status < 0 && n == 0)
            return damaged(failure, eof, "invalid deflate data");
        if (status < 0)
            return n;
        if (inflater.block_state == ISAL_BLOCK_FINISH) {
            // The inflater reads its input up to 8 bytes at a time: the whole bytes it
            // holds behind the last block are the trailer's or the next header's.
            auto behind = static_cast<size_t>(std::max(inflater.read_in_length, 0) / 8);
            if (behind > in_pos || behind > entry.packed_read)
                return damaged(failure, eof, "invalid deflate data");
            in_pos -= behind;
            entry.packed_read -= behind;
            inflater.read_in = 0;
            inflater.read_in_length = 0;
            ended = n == 0;
        }
        if (n > 0)
            return n;
    }
}

size_t unpack(char* to, size_t room, bool& eof, std::string& failure)
{
    while (where != stage::done) {
        if (where == stage::header) {
            if (packing == tape_packing::zip)
                zip_header(eof, failure);
            else
                gzip_header(eof, failure);
            continue;
        }
        if (where == stage::directory) {
            zip_directory(eof, failure);
            continue;
        }
        bool ended = false;
        char* into = entry.text ? to : discard_buf;
        size_t space = entry.text ? room : sizeof discard_buf;
        size_t n;
        if (entry.method == 8)
            n = inflate_some(into, space, eof, failure, ended);
        else if (entry.size_unknown)
            n = copy_stored_to_descriptor(into, space, eof, failure, ended);
        else
            n = copy_stored(into, space, eof, failure, ended);
        if (n > 0) {
            entry.written += n;
            // Stored bytes have their CRC-32 taken here; the inflater keeps its own.
            entry.crc_written = entry.method == 0 ? crc32_gzip_refl(entry.crc_written,
                                                                    reinterpret_cast<const unsigned char*>(into), n)
                                                  : inflater.crc;
            if (entry.text)
                return n;
            continue;
        }
        if (ended)
            data_ended(eof, failure);
    }
    eof = true;
    return 0;
}
