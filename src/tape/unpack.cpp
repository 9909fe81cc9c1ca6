// Packed tapes: zip archives read by their local headers, as from a pipe, and gzip
// files of one or more members. The inflating is ISA-L's (isal_inflate, which keeps
// the CRC-32 of what it writes as it goes); the few zip and gzip headers are read
// here, every field bounds-checked against the bytes at hand.
#include "base/block.h"
#include "tape/unpack_state.h"

#include <isa-l/crc.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>


char in_buf[2 * in_block + 64 + 8];
inflate_state inflater;
unpack_state up;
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
    up = {};
    up.packing = kind;
    up.in_source = source;
    n = std::min(n, sizeof in_buf);
    std::memcpy(in_buf, first, n);
    up.in_len = n;
    up.in_ended = ended;
}


bool need(size_t n, std::string& failure)
{
    if (up.in_len - up.in_pos >= n)
        return true;
    // The last bytes used stay in front: the inflater may give some of them back.
    size_t keep = std::min<size_t>(up.in_pos, 8);
    std::memmove(in_buf, in_buf + up.in_pos - keep, up.in_len - up.in_pos + keep);
    up.in_len -= up.in_pos - keep;
    up.in_pos = keep;
    while (up.in_len - up.in_pos < n && !up.in_ended)
        up.in_len += up.in_source(in_buf + up.in_len, sizeof in_buf - 64 - up.in_len, up.in_ended, failure);
    return up.in_len - up.in_pos >= n;
}

size_t fail(std::string& failure, bool& eof, const char* reason)
{
    if (failure.empty())
        failure = reason;
    up.where = stage::done;
    eof = true;
    return 0;
}
size_t damaged(std::string& failure, bool& eof, const char* why)
{
    return fail(failure, eof, (std::string("damaged compressed data (") + why + ")").c_str());
}

void start_data()
{
    isal_inflate_reset(&inflater);
    inflater.crc_flag = ISAL_GZIP_NO_HDR;
    up.entry.packed_read = up.entry.written = 0;
    up.entry.crc_written = 0;
    up.where = stage::data;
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
    const char* p = in_buf + up.in_pos;
    size_t avail = up.in_len - up.in_pos;
    size_t off = 0;
    if (avail >= 8 && le32(p) == descriptor_sig && (up.entry.crc_written != descriptor_sig || le32(p + 4) == up.entry.crc_written))
        off = 4;
    why = "the archive is cut short";
    for (int wide : {up.entry.zip64 ? 1 : 0, up.entry.zip64 ? 0 : 1}) {
        size_t len = off + (wide ? 20 : 12);
        if (avail < len)
            continue;
        uint32_t crc = le32(p + off);
        uint64_t packed = wide ? le64(p + off + 4) : le32(p + off + 4);
        uint64_t size = wide ? le64(p + off + 12) : le32(p + off + 8);
        uint64_t mask = wide ? ~uint64_t{0} : 0xFFFFFFFF;
        bool sizes = packed == (up.entry.packed_read & mask) && size == (up.entry.written & mask);
        bool followed = avail == len || (avail >= len + 2 && p[len] == 'P' && p[len + 1] == 'K');
        if (crc != up.entry.crc_written) {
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
    up.in_pos += len;
    return len != 0;
}

// The checks behind an entry's or member's data: its CRC-32 and its lengths.
static size_t data_ended(bool& eof, std::string& failure)
{
    if (up.packing == tape_packing::gzip) {
        if (!need(8, failure))
            return damaged(failure, eof, "cut short");
        const char* p = in_buf + up.in_pos;
        if (le32(p) != up.entry.crc_written)
            return damaged(failure, eof, "CRC-32 mismatch");
        if (le32(p + 4) != static_cast<uint32_t>(up.entry.written))
            return damaged(failure, eof, "length mismatch");
        up.in_pos += 8;
        // Members one after another are one text; the file may end behind any of them.
        if (!need(1, failure)) {
            if (!failure.empty())
                return fail(failure, eof, "");
            up.where = stage::done;
            eof = true;
            return 0;
        }
        up.where = stage::header;
        return 0;
    }
    if (up.entry.sizes_behind) {
        const char* why = nullptr;
        if (!take_descriptor(failure, why))
            return damaged(failure, eof, why);
    } else if (up.entry.crc != up.entry.crc_written) {
        return damaged(failure, eof, "CRC-32 mismatch");
    } else if (up.entry.packed_size != up.entry.packed_read || up.entry.size != up.entry.written) {
        return damaged(failure, eof, "length mismatch");
    }
    up.where = stage::header;
    return 0;
}

// A stored entry: its bytes as they stand, as many as its header gives.
static size_t copy_stored(char* to, size_t room, bool& eof, std::string& failure, bool& ended)
{
    uint64_t left = up.entry.packed_size - up.entry.packed_read;
    if (left == 0) {
        ended = true;
        return 0;
    }
    if (!need(1, failure))
        return damaged(failure, eof, "cut short");
    size_t n = static_cast<size_t>(std::min<uint64_t>({left, room, up.in_len - up.in_pos}));
    std::memcpy(to, in_buf + up.in_pos, n);
    up.in_pos += n;
    up.entry.packed_read += n;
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
    if (le32(in_buf + up.in_pos) == descriptor_sig) {
        const char* why = nullptr;
        bool crc_only = false;
        if (descriptor_length(failure, why, crc_only) != 0) {
            ended = true;
            return 0;
        }
        if (crc_only)
            return damaged(failure, eof, "CRC-32 mismatch");
    }
    const char* p = in_buf + up.in_pos;
    size_t avail = up.in_len - up.in_pos;
    size_t n = up.in_ended ? avail : avail - 3;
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
    up.in_pos += n;
    up.entry.packed_read += n;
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
        if (up.in_pos == up.in_len && !need(1, failure))
            return damaged(failure, eof, "cut short");
        size_t in_avail = std::min<size_t>(up.in_len - up.in_pos, UINT32_MAX);
        inflater.next_in = reinterpret_cast<uint8_t*>(in_buf + up.in_pos);
        inflater.avail_in = static_cast<uint32_t>(in_avail);
        inflater.next_out = reinterpret_cast<uint8_t*>(to);
        inflater.avail_out = static_cast<uint32_t>(std::min<size_t>(room, UINT32_MAX));
        int status = isal_inflate(&inflater);
        // On some damaged streams the inflater gives back more input than it was
        // given: nothing of it is to be trusted then.
        if (inflater.avail_in > in_avail)
            return damaged(failure, eof, "invalid deflate data");
        size_t used = in_avail - inflater.avail_in;
        up.in_pos += used;
        up.entry.packed_read += used;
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
            if (behind > up.in_pos || behind > up.entry.packed_read)
                return damaged(failure, eof, "invalid deflate data");
            up.in_pos -= behind;
            up.entry.packed_read -= behind;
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
    while (up.where != stage::done) {
        if (up.where == stage::header) {
            if (up.packing == tape_packing::zip)
                zip_header(eof, failure);
            else
                gzip_header(eof, failure);
            continue;
        }
        if (up.where == stage::directory) {
            zip_directory(eof, failure);
            continue;
        }
        bool ended = false;
        char* into = up.entry.text ? to : discard_buf;
        size_t space = up.entry.text ? room : sizeof discard_buf;
        size_t n;
        if (up.entry.method == 8)
            n = inflate_some(into, space, eof, failure, ended);
        else if (up.entry.size_unknown)
            n = copy_stored_to_descriptor(into, space, eof, failure, ended);
        else
            n = copy_stored(into, space, eof, failure, ended);
        if (n > 0) {
            up.entry.written += n;
            // Stored bytes have their CRC-32 taken here; the inflater keeps its own.
            up.entry.crc_written = up.entry.method == 0 ? crc32_gzip_refl(up.entry.crc_written,
                                                                    reinterpret_cast<const unsigned char*>(into), n)
                                                  : inflater.crc;
            if (up.entry.text)
                return n;
            continue;
        }
        if (ended)
            data_ended(eof, failure);
    }
    eof = true;
    return 0;
}

