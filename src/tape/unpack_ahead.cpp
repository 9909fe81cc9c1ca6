// Unpacking ahead: a zip or gzip tape that is a regular file is unpacked by a thread
// of its own into a ring of blocks, while the reader converts the blocks unpacked
// before. Inflating then costs the run no time of its own on a machine with two
// processors: an XML week's scan and parse take about half the time its inflating
// takes. Only a regular file gets the thread: its reads never wait for a writer, so
// the thread always comes back within one block, and a stop of the run is taken at
// once, at the reader's next block.
#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "base/block.h"
#include "base/signals.h"
#include "tape/unpack.h"

namespace {

struct unpacker {
    // Four blocks of 256 KiB: the reader takes a block's bytes in its own pieces
    // (128 KiB for a record tape, up to 1 MiB for an XML week's window).
    static constexpr size_t blocks = 4;
    static constexpr size_t block = 256 * 1024;
    page_memory memory;
    size_t length[blocks] = {};
    size_t first = 0;    // the full block handed out first
    size_t full = 0;     // full blocks
    size_t taken = 0;    // the bytes of block `first` handed out
    bool done = false;   // the thread has unpacked the end of the text, or met a failure
    std::string failure; // that failure, once done
    std::atomic<bool> stopping{false};
    std::mutex lock;
    std::condition_variable filled, emptied;
    std::thread thread;

    char* at(size_t i) { return memory.get() + i * block; }

    void run()
    {
        std::unique_lock<std::mutex> hold(lock);
        for (;;) {
            emptied.wait(hold, [this] { return full < blocks || stopping; });
            if (stopping)
                return;
            size_t slot = (first + full) % blocks;
            hold.unlock();
            size_t n = 0;
            bool eof = false;
            std::string why;
            try {
                while (n < block && !eof && !stopping)
                    n += unpack(at(slot) + n, block - n, eof, why);
            } catch (const std::bad_alloc&) {
                eof = true;
                why = "out of memory";
            }
            hold.lock();
            length[slot] = n;
            ++full;
            if (eof) {
                done = true;
                failure = std::move(why);
            }
            filled.notify_one();
            if (eof)
                return;
        }
    }
};

std::unique_ptr<unpacker> ahead;

} // namespace

bool unpack_ahead_start()
{
    try {
        // In place before the thread starts: its reads ask it for the stop.
        ahead = std::make_unique<unpacker>();
        unpacker* u = ahead.get();
        u->memory = page_aligned(unpacker::blocks * unpacker::block);
        if (!u->memory) {
            ahead.reset();
            return false;
        }
        // The signals that stop the run are the run's to take, not the thread's; so
        // is the alarm that breaks a wait of the run once it is interrupted.
        sigset_t stops, old;
        sigemptyset(&stops);
        for (int sig : stop_signals_and_alarm)
            sigaddset(&stops, sig);
        pthread_sigmask(SIG_BLOCK, &stops, &old);
        try {
            u->thread = std::thread(&unpacker::run, u);
        } catch (...) {
            pthread_sigmask(SIG_SETMASK, &old, nullptr);
            throw;
        }
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
        return true;
    } catch (const std::system_error&) {
    } catch (const std::bad_alloc&) {
    }
    ahead.reset();
    return false;
}

bool unpack_ahead_running()
{
    return ahead != nullptr;
}

bool unpack_ahead_may_go_on()
{
    return !ahead->stopping.load(std::memory_order_relaxed);
}

size_t unpack_ahead(char* to, size_t room, bool& eof, std::string& failure)
{
    unpacker& u = *ahead;
    std::unique_lock<std::mutex> hold(u.lock);
    for (;;) {
        while (u.full > 0 && u.length[u.first] == u.taken) {
            u.first = (u.first + 1) % unpacker::blocks;
            --u.full;
            u.taken = 0;
            u.emptied.notify_one();
        }
        if (u.full > 0)
            break;
        if (u.done) {
            eof = true;
            if (!u.failure.empty())
                failure = u.failure;
            return 0;
        }
        u.filled.wait(hold);
    }
    size_t n = std::min(room, u.length[u.first] - u.taken);
    std::memcpy(to, u.at(u.first) + u.taken, n);
    u.taken += n;
    return n;
}

void unpack_ahead_stop()
{
    if (!ahead)
        return;
    {
        std::lock_guard<std::mutex> hold(ahead->lock);
        ahead->stopping = true;
    }
    ahead->emptied.notify_one();
    ahead->thread.join();
    ahead.reset();
}
