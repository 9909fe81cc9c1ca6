// Zip archives and gzip files built in memory, for the tests and the fuzz seeds: the
// headers written here field by field, the deflated data by ISA-L, so that a reader
// sees what each archive holds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace archives {

// The CRC-32 of the bytes, as zip and gzip keep it.
uint32_t crc32(const std::string& bytes);
// The bytes as a raw deflate stream (compressed blocks).
std::string deflate(const std::string& bytes);
// The bytes as a raw deflate stream of stored blocks (no compression, bytes in the
// clear between 5-byte block headers).
std::string deflate_stored(const std::string& bytes);

// One entry of a zip archive, and how it is written.
struct zip_entry {
    std::string name = "week.txt"; // a name ending in "/" makes a directory entry
    std::string text;
    uint16_t method = 8;      // 0 stored, 8 deflated; any other is written stored
    uint16_t flags = 0;       // bit 0: encrypted (the data is written as it stands)
    bool descriptor = false;  // sizes and CRC-32 in a data descriptor behind the data
    bool descriptor_signature = true;
    bool zip64 = false;       // sizes in a ZIP64 extra field (and 64-bit descriptor sizes)
};
// The entries with their local headers, then the central directory and its end
// record.
std::string zip(const std::vector<zip_entry>& entries);

// One gzip member of the bytes, with a file name in its header when `name` is given.
std::string gzip(const std::string& bytes, const std::string& name = "week.txt",
                 bool stored = false);

} // namespace archives
