/*
 * Destroys queued objects one at a time on a single detached thread and trims the heap after large
 * runs. Callers append under the mutex, and release_loop takes from the front. One condition
 * variable serves both directions: new work for the thread, finished work for a waiting flush.
 */
#include "base/background_release.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "base/worker_thread.h"

#if defined(__linux__) && defined(__GLIBC__)
#include <malloc.h>
#endif

namespace tf {

namespace {

struct Pending {
    std::unique_ptr<BackgroundRelease> item;
    std::uint64_t bytes = 0;
};

struct Releaser {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Pending> queue;
    // True from taking an item until its destruction and a due trim are over; without it a flush
    // could return on an empty queue while the last object is still being destroyed.
    bool busy = false;
    bool started = false;
    std::uint64_t untrimmed = 0;  // bytes told released since the last trim
    ReleaseCounts counts;
};

// Never destroyed: its thread runs until the process ends.
Releaser& releaser() {
    static Releaser& r = *new Releaser;
    return r;
}

void trim_heap() {
#if defined(__linux__) && defined(__GLIBC__)
    malloc_trim(0);
#endif
}

void release_loop() {
    // Freeing may end a little later; a frame should not.
    thread_give_way("releaser", 10);
    Releaser& r = releaser();
    std::unique_lock lock(r.mutex);
    for (;;) {
        r.changed.wait(lock, [&] { return !r.queue.empty(); });
        Pending p = std::move(r.queue.front());
        r.queue.pop_front();
        r.busy = true;
        // Destruction runs unlocked, so callers can queue meanwhile and a destructor may itself
        // hand over another object without deadlock.
        lock.unlock();
        p.item.reset();
        lock.lock();
        ++r.counts.released;
        // Summed over runs until a trim: three waiting items of 6 MiB make 18 MiB, past the 16 MiB
        // limit, and cause one trim after the last.
        r.untrimmed += p.bytes;
        // Once nothing more waits: a run of releases is trimmed once.
        if (r.queue.empty() && r.untrimmed >= RELEASE_TRIM_BYTES) {
            r.untrimmed = 0;
            lock.unlock();
            trim_heap();
            lock.lock();
            ++r.counts.trims;
        }
        r.busy = false;
        r.changed.notify_all();
    }
}

}  // namespace

void release_in_background(std::unique_ptr<BackgroundRelease> item, std::uint64_t bytes) {
    if (!item) return;
    Releaser& r = releaser();
    {
        std::lock_guard lock(r.mutex);
        r.queue.push_back({std::move(item), bytes});
        // Tested under the mutex, so two simultaneous first callers start one thread.
        if (!r.started) {
            r.started = true;
            std::thread(release_loop).detach();
        }
    }
    r.changed.notify_all();
}

void background_release_flush() {
    Releaser& r = releaser();
    std::unique_lock lock(r.mutex);
    r.changed.wait(lock, [&] { return r.queue.empty() && !r.busy; });
}

ReleaseCounts release_counts() {
    Releaser& r = releaser();
    std::lock_guard lock(r.mutex);
    return r.counts;
}

}  // namespace tf
