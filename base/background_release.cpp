#include "base/background_release.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "base/worker_thread.h"

namespace tf {

namespace {

struct Releaser {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::unique_ptr<BackgroundRelease>> queue;
    bool busy = false;
    bool started = false;
};

// Never destroyed: its thread runs until the process ends.
Releaser& releaser() {
    static Releaser& r = *new Releaser;
    return r;
}

void release_loop() {
    // Freeing may end a little later; a frame should not.
    thread_give_way("releaser", 10);
    Releaser& r = releaser();
    std::unique_lock lock(r.mutex);
    for (;;) {
        r.changed.wait(lock, [&] { return !r.queue.empty(); });
        std::unique_ptr<BackgroundRelease> item = std::move(r.queue.front());
        r.queue.pop_front();
        r.busy = true;
        lock.unlock();
        item.reset();
        lock.lock();
        r.busy = false;
        r.changed.notify_all();
    }
}

}  // namespace

void release_in_background(std::unique_ptr<BackgroundRelease> item) {
    if (!item) return;
    Releaser& r = releaser();
    {
        std::lock_guard lock(r.mutex);
        r.queue.push_back(std::move(item));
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

}  // namespace tf
