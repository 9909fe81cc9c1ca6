// Reading a record tape ahead: a thread reads the tape file block by block and
// passes over the records that the run would pass over unread, so that the run
// itself only copies out and converts the records it reads.
//
// Which records those are follows from the main tags alone. The run reads the record
// behind the tape header; when it does not open a group with a section writer, the
// run skips, passing over every record that opens no such group. A group with a
// section writer is read record by record up to the next record that opens a group;
// when that group has no writer, the run skips again. The thread keeps the same
// state from the records as they stand in the file: a record that the reader cuts at
// a newline, or drops, within its first four bytes opens no group either way. What
// the run gets is the tape without the records passed over while skipping; reading
// it, the run passes over nothing more, and reads the same records with the same
// results. A piece of fewer than 80 bytes (the short last record, or one that a
// failed read cut) is always handed over, for the reader to judge.
//
// The thread reads into one block, as a plain copy of the file would, and copies
// the records the run gets into chunks that go round, with stores that pass the
// processor's caches by: the run takes them from memory, on a processor of its own,
// and the block stays where the system copies the file to. Neither side waits for
// the other but when the chunks are all full or all empty; a side that must wait
// looks again for a short while before it sleeps, so that the other seldom has to
// wake it.
#include "tape/read_ahead.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr size_t chunks = 8;
constexpr size_t chunk_size = 64 * 1024;
constexpr size_t block = 128 * 1024;
// The bytes read start on a page: the system copies a file into memory so aligned a
// good deal faster. In front of them, room for the piece of a record.
constexpr size_t headroom = 4096;

void pause_a_little()
{
#if defined(__SSE2__)
    _mm_pause();
#endif
}

// Copies n bytes to `to`, which is aligned on 16 bytes and gets whole 16-byte pieces
// (up to 15 bytes behind the n are read and written), passing the caches by.
void copy_streaming(char* to, const char* from, size_t n)
{
#if defined(__SSE2__)
    size_t i = 0;
    for (; i < n; i += 16)
        _mm_stream_si128(reinterpret_cast<__m128i*>(to + i),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i)));
#else
    std::memcpy(to, from, n);
#endif
}

struct reading_ahead {
    // The chunks, each with 16 bytes of slack behind for the last streaming store.
    std::unique_ptr<char[]> memory;
    char* chunk[chunks];
    size_t length[chunks];
    bool last[chunks];
    // Chunks handed over by the thread, and given back by the run, since the start.
    std::atomic<size_t> ready{0}, given_back{0};
    std::atomic<bool> stopping{false};
    std::atomic<bool> run_sleeps{false}, thread_sleeps{false};
    std::mutex lock;
    std::condition_variable wake_run, wake_thread;
    std::string failure; // why the input ended short; set before the last chunk
    std::thread thread;

    // The run's own: where it stands.
    size_t taking = 0, taken = 0;
    bool ended = false;

    // The thread's own.
    std::unique_ptr<char[]> in_memory;
    char* in = nullptr;  // headroom, then the block
    size_t in_len = 0;   // bytes from in + headroom - piece on, not yet judged
    size_t piece = 0;    // bytes in front of in + headroom carried over
    bool eof = false;
    std::string in_failure;
    long long read = 0, expected = -1;
    group_set written = 0;
    size_t filling = 0; // the chunk's number since the start
    size_t out_len = 0;
    enum class state { first_record, reading, skipping } now = state::first_record;

    void go();
    bool put(const char* bytes, size_t n);
    bool hand_over(bool is_last);
    size_t records(const char* bytes, size_t avail);
};

reading_ahead* ahead = nullptr;

// Hands the chunk being filled to the run and waits until the next one is free;
// false when the run wants no more.
bool reading_ahead::hand_over(bool is_last)
{
#if defined(__SSE2__)
    _mm_sfence(); // the streaming stores are seen before the count
#endif
    length[filling % chunks] = out_len;
    last[filling % chunks] = is_last;
    ++filling;
    out_len = 0;
    // Both sides store, then look at the other's flag: either the run sees the
    // chunk, or the thread sees that the run sleeps.
    ready.store(filling);
    if (run_sleeps.load()) {
        std::lock_guard<std::mutex> hold(lock);
        wake_run.notify_one();
    }
    if (is_last)
        return true;
    for (int i = 0; i < 20000; ++i) {
        if (stopping.load())
            return false;
        if (filling - given_back.load() < chunks)
            return true;
        pause_a_little();
    }
    std::unique_lock<std::mutex> hold(lock);
    thread_sleeps.store(true);
    wake_thread.wait(hold, [this] { return stopping.load() || filling - given_back.load() < chunks; });
    thread_sleeps.store(false);
    return !stopping.load();
}

bool reading_ahead::put(const char* bytes, size_t n)
{
    while (n > 0) {
        if (out_len == chunk_size && !hand_over(false))
            return false;
        size_t part = std::min(n, chunk_size - out_len);
        // Pieces of whole records: 16-byte aligned but for the last piece of the
        // tape, which ends the chunk anyway.
        copy_streaming(chunk[filling % chunks] + out_len, bytes, part);
        out_len += part;
        bytes += part;
        n -= part;
    }
    return true;
}

// Hands over, or passes over, the whole records among the `avail` bytes, following
// the run's state; returns the bytes used, or SIZE_MAX when the run wants no more.
size_t reading_ahead::records(const char* bytes, size_t avail)
{
    size_t pos = 0;
    while (avail - pos >= 80) {
        if (now == state::skipping) {
            pos = pass_records(bytes, pos, avail, written);
            if (avail - pos < 80)
                break;
            // A record that opens a group with a writer: read from here on.
            now = state::reading;
        }
        // The records up to the one that ends the reading, that one included.
        size_t end = pos;
        while (avail - end >= 80) {
            const char* rec = bytes + end;
            end += 80;
            if (now == state::first_record) {
                if (rec[0] == '\0' || rec[0] == '\n')
                    continue; // dropped by the reader: not the record behind the header
                now = (written >> group_tag(rec) & 1) != 0 ? state::reading : state::skipping;
                if (now == state::skipping)
                    break;
                continue;
            }
            if (may_open_group(rec[3])) {
                int tag = group_tag(rec);
                if (tag != 0 && (written >> tag & 1) == 0) {
                    now = state::skipping;
                    break;
                }
            }
        }
        if (!put(bytes + pos, end - pos))
            return SIZE_MAX;
        pos = end;
    }
    return pos;
}

void reading_ahead::go()
{
    bool going = true;
    for (;;) {
        const char* start = in + headroom - piece;
        if (!eof && in_len < 80)
            in_len += read_tape_bytes(in + headroom + in_len - piece, block, read, expected, eof, in_failure);
        size_t used = records(start, in_len);
        if (used == SIZE_MAX) {
            going = false;
            break;
        }
        in_len -= used;
        if (eof) {
            // The piece of fewer than 80 bytes at the end, for the reader to judge.
            going = put(start + used, in_len);
            break;
        }
        // The piece goes in front of the next block.
        std::memmove(in + headroom - in_len, start + used, in_len);
        piece = in_len;
    }
    {
        std::lock_guard<std::mutex> hold(lock);
        failure = in_failure;
    }
    if (going)
        hand_over(true);
}

// True when the program may run on two processors or more. On one, the two sides
// would only take turns, each waiting out the other's looking again.
bool two_processors()
{
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return CPU_COUNT(&set) >= 2;
    return std::thread::hardware_concurrency() >= 2;
}

} // namespace

bool ahead_active()
{
    return ahead != nullptr;
}

bool ahead_start(const char* left, size_t n, bool eof, const std::string& failure, long long read,
                 long long expected, group_set written)
{
    if (ahead != nullptr || !two_processors())
        return false;
    try {
        auto a = std::make_unique<reading_ahead>();
        a->memory.reset(new char[chunks * (chunk_size + 16) + 16]);
        auto base = reinterpret_cast<uintptr_t>(a->memory.get());
        char* start = a->memory.get() + (16 - base % 16) % 16;
        for (size_t i = 0; i < chunks; ++i)
            a->chunk[i] = start + i * (chunk_size + 16);
        // What the reader had read goes first, in front of the first block's bytes.
        size_t front = std::max(headroom, (n + 4095) / 4096 * 4096);
        // Room to align on a page, and 16 bytes behind for the last streaming load.
        a->in_memory.reset(new char[front + block + 4096 + 16]);
        base = reinterpret_cast<uintptr_t>(a->in_memory.get());
        a->in = a->in_memory.get() + (4096 - base % 4096) % 4096 + (front - headroom);
        std::memcpy(a->in + headroom - n, left, n);
        a->piece = n;
        a->in_len = n;
        // The thread allocates nothing: the texts it may set have their room now.
        a->failure.reserve(128);
        a->in_failure.reserve(128);
        a->in_failure = failure;
        a->eof = eof;
        a->read = read;
        a->expected = expected;
        a->written = written;
        a->thread = std::thread(&reading_ahead::go, a.get());
        ahead = a.release();
        return true;
    } catch (const std::system_error&) {
    } catch (const std::bad_alloc&) {
    }
    return false;
}

size_t ahead_take(char* to, size_t room, std::string& failure)
{
    reading_ahead& a = *ahead;
    for (;;) {
        if (a.ended) {
            std::lock_guard<std::mutex> hold(a.lock);
            failure = a.failure;
            return 0;
        }
        // Wait for the chunk, looking again for a short while before sleeping.
        if (a.ready.load() <= a.taking) {
            for (int i = 0; i < 20000 && a.ready.load() <= a.taking; ++i)
                pause_a_little();
            if (a.ready.load() <= a.taking) {
                std::unique_lock<std::mutex> hold(a.lock);
                a.run_sleeps.store(true);
                a.wake_run.wait(hold, [&a] { return a.ready.load() > a.taking; });
                a.run_sleeps.store(false);
            }
        }
        size_t k = a.taking % chunks;
        size_t n = std::min(room, a.length[k] - a.taken);
        std::memcpy(to, a.chunk[k] + a.taken, n);
        a.taken += n;
        if (a.taken < a.length[k])
            return n;
        // The chunk is used up: the end, or given back.
        a.taken = 0;
        if (a.last[k]) {
            a.ended = true;
        } else {
            ++a.taking;
            a.given_back.store(a.taking);
            if (a.thread_sleeps.load()) {
                std::lock_guard<std::mutex> hold(a.lock);
                a.wake_thread.notify_one();
            }
        }
        if (n > 0)
            return n;
    }
}

void ahead_stop()
{
    if (ahead == nullptr)
        return;
    std::unique_ptr<reading_ahead> a(ahead);
    ahead = nullptr;
    {
        std::lock_guard<std::mutex> hold(a->lock);
        a->stopping.store(true);
    }
    a->wake_thread.notify_one();
    a->thread.join();
}
