// A gate a worker thread stops at (from a test hook) until the test lets it go: the test
// waits until the thread is held, acts meanwhile, then opens it.
#pragma once

#include <condition_variable>
#include <mutex>

namespace tf::testing {

class Gate {
public:
    // The worker's side: waits at the gate until it is open.
    void hold() {
        std::unique_lock lock(mutex_);
        ++held_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return open_; });
    }
    // Waits until the worker reached the gate `times` times in all.
    void wait_until_held(int times = 1) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return held_ >= times; });
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int held_ = 0;
    bool open_ = false;
};

}  // namespace tf::testing
