// The block: how many bytes the program reads from the tape file, or hands to the
// system for an output file, at a time; and the page-aligned memory it keeps blocks
// in. Under the tape reader and the output layer both.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>

// 128 KiB. A block of a tape stays in the processor's cache while its records are
// used, and costs one system call per 1,600 records. Tried against 64 KiB, 256 KiB,
// 512 KiB and 1 MiB on the bench tapes (bench/run's 1 GiB record tape and line file
// and its dense tape, page cache warm, on this project's shared AMD EPYC virtual
// machine): 64 KiB was 8 to 15 per cent slower on every tape; from 256 KiB up no
// size stood out of the noise between rounds (15 per cent), and a larger block
// costs memory seven times over (the screen, the report, the FMS file's four).
inline constexpr size_t io_block = 128 * 1024;

// The system copies a file into memory, and out of it, a good deal faster when the
// memory starts on a page than when it is aligned on 32 bytes only.
inline constexpr size_t page_size = 4096;

struct page_memory_free {
    void operator()(char* p) const { std::free(p); }
};
using page_memory = std::unique_ptr<char[], page_memory_free>;

// n bytes (rounded up to whole pages) that start on a page; empty when memory ran out.
inline page_memory page_aligned(size_t n)
{
    size_t pages = (n + page_size - 1) / page_size;
    return page_memory(static_cast<char*>(std::aligned_alloc(page_size, pages * page_size)));
}
