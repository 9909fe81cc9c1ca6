// Zip and gzip bytes built field by field.
#include "archives.h"

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>

#include <algorithm>

namespace archives {

namespace {

// Low byte first, the byte order of zip and gzip and of the stored block lengths. Bits above 16
// are dropped: 0x12345 goes out as 45 23.
void put16(std::string& s, uint32_t v)
{
    s.push_back(static_cast<char>(v & 0xFF));
    s.push_back(static_cast<char>(v >> 8 & 0xFF));
}
void put32(std::string& s, uint32_t v)
{
    put16(s, v & 0xFFFF);
    put16(s, v >> 16);
}
void put64(std::string& s, uint64_t v)
{
    put32(s, static_cast<uint32_t>(v));
    put32(s, static_cast<uint32_t>(v >> 32));
}

} // namespace

uint32_t crc32(const std::string& bytes)
{
    // This CRC routine inverts its start and end values itself, so the seed is a plain 0 and the
    // result is not inverted again.
    return crc32_gzip_refl(0, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

std::string deflate(const std::string& bytes)
{
    isal_zstream stream;
    isal_deflate_stateless_init(&stream);
    // The stateless call must finish the stream in one go, so the buffer has to hold all of it.
    // The 1024 bytes leave room for block headers when the input is tiny or empty.
    std::string out(bytes.size() + bytes.size() / 8 + 1024, '\0');
    stream.next_in = reinterpret_cast<uint8_t*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uint32_t>(bytes.size());
    stream.next_out = reinterpret_cast<uint8_t*>(out.data());
    stream.avail_out = static_cast<uint32_t>(out.size());
    stream.end_of_stream = 1;
    // Stored blocks are a raw deflate stream too, so after a failure the caller still gets data
    // that matches method 8.
    if (isal_deflate_stateless(&stream) != COMP_OK)
        return deflate_stored(bytes);
    out.resize(stream.total_out);
    return out;
}

std::string deflate_stored(const std::string& bytes)
{
    std::string out;
    size_t at = 0;
    // The body runs once even for empty input, which gives one final block of length 0: 01 00 00
    // FF FF.
    do {
        // A block's length field has 16 bits. 70000 bytes become blocks of 65535 and 4465, and
        // only the second is marked last.
        size_t n = std::min<size_t>(bytes.size() - at, 65535);
        bool last = at + n == bytes.size();
        out.push_back(last ? 1 : 0);
        put16(out, static_cast<uint32_t>(n));
        put16(out, static_cast<uint32_t>(~n & 0xFFFF));
        out.append(bytes, at, n);
        at += n;
    } while (at < bytes.size());
    return out;
}

std::string zip(const std::vector<zip_entry>& entries)
{
    std::string out, central;
    for (const auto& e : entries) {
        std::string data = e.method == 8 ? deflate(e.text) : e.text;
        uint32_t crc = crc32(e.text);
        // Bit 3 tells a reader that the sizes and CRC follow the data.
        uint16_t flags = static_cast<uint16_t>(e.flags | (e.descriptor ? 8 : 0));
        std::string sizes;
        if (e.zip64) {
            // All ones in both 32-bit sizes send the reader to the ZIP64 extra field.
            put32(sizes, 0xFFFFFFFF);
            put32(sizes, 0xFFFFFFFF);
        } else {
            put32(sizes, e.descriptor ? 0 : static_cast<uint32_t>(data.size()));
            put32(sizes, e.descriptor ? 0 : static_cast<uint32_t>(e.text.size()));
        }
        std::string extra;
        if (e.zip64) {
            put16(extra, 0x0001);
            put16(extra, 16);
            // The uncompressed size comes first here, the reverse of the order in the local header
            // and the descriptor.
            put64(extra, e.descriptor ? 0 : e.text.size());
            put64(extra, e.descriptor ? 0 : data.size());
        }
        // Taken before the local header is appended, because the central directory must point at
        // its first byte.
        uint32_t offset = static_cast<uint32_t>(out.size());
        put32(out, 0x04034b50);
        put16(out, e.zip64 ? 45 : 20);
        put16(out, flags);
        put16(out, e.method);
        put32(out, 0); // time and date
        put32(out, e.descriptor ? 0 : crc);
        out += sizes;
        put16(out, static_cast<uint32_t>(e.name.size()));
        put16(out, static_cast<uint32_t>(extra.size()));
        out += e.name + extra + data;
        if (e.descriptor) {
            if (e.descriptor_signature)
                put32(out, 0x08074b50);
            put32(out, crc);
            if (e.zip64) {
                put64(out, data.size());
                put64(out, e.text.size());
            } else {
                put32(out, static_cast<uint32_t>(data.size()));
                put32(out, static_cast<uint32_t>(e.text.size()));
            }
        }
        // The central record carries the real CRC and sizes even where the local header holds
        // zeros or all ones.
        put32(central, 0x02014b50);
        put16(central, 20);
        put16(central, 20);
        put16(central, flags);
        put16(central, e.method);
        put32(central, 0);
        put32(central, crc);
        put32(central, static_cast<uint32_t>(data.size()));
        put32(central, static_cast<uint32_t>(e.text.size()));
        put16(central, static_cast<uint32_t>(e.name.size()));
        put32(central, 0); // extra and comment lengths
        put32(central, 0); // disk, internal attributes
        put32(central, 0); // external attributes
        put32(central, offset);
        central += e.name;
    }
    // Must be read before the directory is appended, since the end record gives its start.
    uint32_t central_at = static_cast<uint32_t>(out.size());
    out += central;
    put32(out, 0x06054b50);
    put32(out, 0);
    // The count appears twice: entries on this disk, then entries in total.
    put16(out, static_cast<uint32_t>(entries.size()));
    put16(out, static_cast<uint32_t>(entries.size()));
    put32(out, static_cast<uint32_t>(central.size()));
    put32(out, central_at);
    put16(out, 0);
    return out;
}

std::string gzip(const std::string& bytes, const std::string& name, bool stored)
{
    std::string out = "\x1f\x8b\x08";
    // Flag 8 announces a file name ended by a NUL, so it must be set exactly when the name is
    // written below.
    out.push_back(name.empty() ? 0 : 8);
    put32(out, 0); // time
    out.push_back(0);
    out.push_back(3); // made on Unix
    if (!name.empty())
        out += name + std::string(1, '\0');
    out += stored ? deflate_stored(bytes) : deflate(bytes);
    put32(out, crc32(bytes));
    // The trailer keeps the uncompressed length modulo 2^32.
    put32(out, static_cast<uint32_t>(bytes.size()));
    return out;
}

} // namespace archives
