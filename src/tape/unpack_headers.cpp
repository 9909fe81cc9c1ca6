// The headers of packed tapes: a zip archive's local headers and its directory
// behind the entries, and gzip members' headers, every field bounds-checked against
// the bytes at hand.
#include <isa-l/crc.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "tape/unpack_state.h"


// The signatures that may stand behind a zip entry: the next local header, and the
// records of the archive's end, which hold nothing of the text.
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

// The ZIP64 extra field holds the sizes that did not fit the header's 32 bits, the
// size first. In a local header it holds both whichever did not fit; a writer that
// gives only the one that did not fit is read too. A data descriptor behind the
// data then has 64-bit sizes as well. False for an extra field that is damaged.
static bool read_zip64_extra(const char* extra, size_t extra_len)
{
    for (size_t at = 0; at + 4 <= extra_len;) {
        uint32_t id = le16(extra + at), len = le16(extra + at + 2);
        if (at + 4 + len > extra_len)
            return false;
        if (id == 0x0001) {
            up.entry.zip64 = true;
            size_t off = at + 4, end = at + 4 + len;
            bool size_marked = up.entry.size == 0xFFFFFFFF;
            if (size_marked) {
                if (off + 8 > end)
                    return false;
                up.entry.size = le64(extra + off);
            }
            if (size_marked || len >= 16)
                off += 8;
            if (up.entry.packed_size == 0xFFFFFFFF) {
                if (off + 8 > end)
                    return false;
                up.entry.packed_size = le64(extra + off);
            }
        }
        at += 4 + len;
    }
    return true;
}

// A zip local header: the next entry, or the end of the entries. The first file
// entry is the tape; directory entries (names ending in "/") are passed over; a
// second file entry, an encrypted entry or a method other than stored and deflated
// is refused, encryption told first.
size_t zip_header(bool& eof, std::string& failure)
{
    if (!need(4, failure))
        return damaged(failure, eof, "the archive is cut short");
    const char* p = in_buf + up.in_pos;
    uint32_t sig = le32(p);
    if (ends_entries(sig)) {
        up.where = stage::directory;
        return 0;
    }
    if (sig != local_sig)
        return damaged(failure, eof, "no zip header where one was expected");
    if (!need(30, failure))
        return damaged(failure, eof, "the archive is cut short");
    p = in_buf + up.in_pos;
    uint32_t flags = le16(p + 6), method = le16(p + 8);
    size_t name_len = le16(p + 26), extra_len = le16(p + 28);
    if (!need(30 + name_len + extra_len, failure))
        return damaged(failure, eof, "the archive is cut short");
    p = in_buf + up.in_pos;
    const char* name = p + 30;
    bool directory = name_len > 0 && name[name_len - 1] == '/';
    if (!directory && up.file_met)
        return fail(failure, eof, "the archive holds more than one file");
    if (flags & 1)
        return fail(failure, eof, "the entry is encrypted");
    if (method != 0 && method != 8)
        return fail(failure, eof, method_not_supported(method).c_str());
    up.entry.method = method;
    up.entry.text = !directory;
    up.entry.sizes_behind = (flags & 8) != 0;
    up.entry.crc = le32(p + 14);
    up.entry.packed_size = le32(p + 18);
    up.entry.size = le32(p + 22);
    up.entry.zip64 = false;
    if (!read_zip64_extra(name + name_len, extra_len))
        return damaged(failure, eof, "bad zip header");
    up.entry.size_unknown = method == 0 && up.entry.sizes_behind && up.entry.packed_size == 0;
    up.in_pos += 30 + name_len + extra_len;
    if (up.entry.text)
        up.file_met = true;
    start_data();
    return 0;
}

// Zero bytes behind the last gzip member (a file padded to a whole block) end the
// text, as gzip reads such a file; any other byte among them is damage.
static size_t zero_padding(bool& eof, std::string& failure)
{
    while (need(1, failure)) {
        const char* p = in_buf + up.in_pos;
        size_t n = up.in_len - up.in_pos;
        if (std::find_if(p, p + n, [](char c) { return c != '\0'; }) != p + n)
            return damaged(failure, eof, "bytes behind the last member");
        up.in_pos = up.in_len;
    }
    if (!failure.empty())
        return fail(failure, eof, "");
    up.where = stage::done;
    eof = true;
    return 0;
}

// Moves in_pos over n header bytes at hand, taking them into the header's CRC-32.
static void pass_header_bytes(size_t n, uint32_t& crc)
{
    crc = crc32_gzip_refl(crc, reinterpret_cast<const unsigned char*>(in_buf + up.in_pos), n);
    up.in_pos += n;
}

// Passes over n bytes of the file; false when it ends first.
static bool pass_over(uint64_t n, std::string& failure)
{
    while (n > 0) {
        if (!need(1, failure))
            return false;
        size_t take = static_cast<size_t>(std::min<uint64_t>(n, up.in_len - up.in_pos));
        up.in_pos += take;
        n -= take;
    }
    return true;
}

// One record of a zip archive's end, behind its entries: the directory's headers and
// the records that close it, each passed over by the length it gives, up to the end
// of central directory record with its comment. The text is whole by then; an
// archive cut or damaged before that record's end is still refused, as a download
// cut short must be.
size_t zip_directory(bool& eof, std::string& failure)
{
    if (!need(4, failure))
        return damaged(failure, eof, "the archive is cut short");
    uint32_t sig = le32(in_buf + up.in_pos);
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
    const char* p = in_buf + up.in_pos;
    uint64_t behind = 0;
    switch (sig) {
    case 0x02014b50: behind = uint64_t{le16(p + 28)} + le16(p + 30) + le16(p + 32); break;
    case 0x06054b50: behind = le16(p + 20); break;
    case 0x06064b50: behind = le64(p + 4); break;
    case 0x05054b50: behind = le16(p + 4); break;
    case 0x08064b50: behind = le32(p + 4); break;
    default: break;
    }
    up.in_pos += fixed;
    if (!pass_over(behind, failure))
        return damaged(failure, eof, "the archive is cut short");
    if (sig == 0x06054b50) {
        up.where = stage::done;
        eof = true;
    }
    return 0;
}

// A gzip member header: the fixed ten bytes, then the optional extra field, name,
// comment and header CRC, which hold nothing of the text. The header CRC, when there
// is one, is the low 16 bits of the CRC-32 of the header's bytes before it.
size_t gzip_header(bool& eof, std::string& failure)
{
    if (need(1, failure) && in_buf[up.in_pos] == '\0')
        return zero_padding(eof, failure);
    if (!need(2, failure))
        return damaged(failure, eof, in_buf[up.in_pos] == '\x1F' ? "cut short" : "bytes behind the last member");
    if (packing_of(in_buf + up.in_pos, 2) != tape_packing::gzip)
        return damaged(failure, eof, "bytes behind the last member");
    if (!need(10, failure))
        return damaged(failure, eof, "cut short");
    const char* p = in_buf + up.in_pos;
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
        size_t len = le16(in_buf + up.in_pos);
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
            auto nul = static_cast<const char*>(std::memchr(in_buf + up.in_pos, '\0', up.in_len - up.in_pos));
            if (nul != nullptr) {
                pass_header_bytes(static_cast<size_t>(nul - (in_buf + up.in_pos)) + 1, crc);
                break;
            }
            pass_header_bytes(up.in_len - up.in_pos, crc);
        }
    }
    if (flags & 2) {
        if (!need(2, failure))
            return damaged(failure, eof, "cut short");
        if (le16(in_buf + up.in_pos) != (crc & 0xFFFF))
            return damaged(failure, eof, "header CRC mismatch");
        up.in_pos += 2;
    }
    up.entry = {};
    up.entry.method = 8;
    up.entry.text = true;
    start_data();
    return 0;
}
