// The state of the unpacking that the files of packed tapes share: unpack.cpp (the
// entries' data, inflated or stored) and unpack_headers.cpp (the zip and gzip headers
// and the zip directory). Not for the rest of the program, which sees unpack.h.
#pragma once

#include <isa-l/igzip_lib.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/block.h"
#include "tape/unpack.h"

// The packed bytes not yet used: in_buf[in_pos..in_len). Room for a whole zip local
// header (30 bytes, a name and an extra field of up to 64 KiB each) behind a block
// of the file read at once. Not reset: nothing in it is read before it is written.
inline constexpr size_t in_block = io_block;
extern char in_buf[2 * in_block + 64 + 8];
// The inflater, set afresh by start_data for each entry or member.
extern inflate_state inflater;

// Where the unpacking stands: at a header (of a zip entry or a gzip member), in an
// entry's or member's data, in a zip archive's directory behind its entries, or done
// (at the end of the text, or failed).
enum class stage { header, data, directory, done };

// The entry or member being unpacked: its method (0 stored, 8 deflated), whether its
// text is the tape's (false for a zip directory entry, passed over), the sizes and
// CRC-32 its header gives (zip; with `sizes_behind`, a data descriptor gives them
// behind the data), and what was met so far.
struct packed_entry {
    unsigned method = 0;
    bool text = false;
    bool sizes_behind = false;
    bool zip64 = false;
    // A stored entry with a data descriptor and no sizes in its header: its data
    // ends where the descriptor is found.
    bool size_unknown = false;
    uint32_t crc = 0;
    uint64_t packed_size = 0, size = 0;
    uint64_t packed_read = 0, written = 0;
    uint32_t crc_written = 0;
};

// Everything else the unpacking keeps, set afresh as a whole by unpack_start.
struct unpack_state {
    // in_buf[in_pos..in_len) is not yet used; in_pos <= in_len.
    size_t in_pos = 0, in_len = 0;
    bool in_ended = false;              // the file has no more bytes (or a read of it failed)
    packed_source in_source = nullptr; // where the packed bytes come from
    tape_packing packing = tape_packing::none;
    stage where = stage::header;
    packed_entry entry;
    bool file_met = false; // a zip file entry has been met: a second one is refused
};
extern unpack_state up;

// The signatures of a zip local header and of a data descriptor.
inline constexpr uint32_t local_sig = 0x04034b50, descriptor_sig = 0x08074b50;

// Little-endian fields.
inline uint32_t le16(const char* p)
{
    auto b = reinterpret_cast<const unsigned char*>(p);
    return static_cast<uint32_t>(b[0] | b[1] << 8);
}
inline uint32_t le32(const char* p)
{
    return le16(p) | le16(p + 2) << 16;
}
inline uint64_t le64(const char* p)
{
    return le32(p) | static_cast<uint64_t>(le32(p + 4)) << 32;
}

// Makes at least n packed bytes stand at in_pos, reading the file as needed; false
// when it ends (or fails) first, with what it held at hand. n is at most 2 in_block.
bool need(size_t n, std::string& failure);
// Stops the unpacking with this reason, unless a failed read of the file has given
// one already: that is the reason then. Returns 0, the bytes it gives.
size_t fail(std::string& failure, bool& eof, const char* reason);
// fail with "damaged compressed data (why)".
size_t damaged(std::string& failure, bool& eof, const char* why);
// The data of the entry or member whose header was read comes next.
void start_data();
// The headers (unpack_headers.cpp): a zip local header, or the end of the entries;
// a gzip member's header, or the zero bytes behind the last member; a zip archive's
// directory behind its entries. Each returns 0.
size_t zip_header(bool& eof, std::string& failure);
size_t gzip_header(bool& eof, std::string& failure);
size_t zip_directory(bool& eof, std::string& failure);
