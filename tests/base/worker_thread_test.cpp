// Threads that give way to the frame loop, and the quit taking their priority back: every
// thread that gave way and still runs is back at the niceness it had before (the threads the
// quit waits for get their share of a loaded machine), and one that gives way afterwards keeps
// its priority.
#include "base/worker_thread.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace tf {
namespace {

int niceness_of(pid_t tid) {
    errno = 0;
    const int n = getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
    EXPECT_EQ(errno, 0);
    return n;
}

// A thread that gives way by `step` and waits until it is let go; its id is known once it
// gave way.
class GivingWay {
public:
    explicit GivingWay(int step)
        : thread_([this, step] {
              thread_give_way("giving way", step);
              std::unique_lock lock(mutex_);
              tid_ = gettid();
              changed_.notify_all();
              changed_.wait(lock, [&] { return done_; });
          }) {}
    ~GivingWay() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    pid_t tid() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return tid_ != 0; });
        return tid_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    pid_t tid_ = 0;
    bool done_ = false;
    std::thread thread_;
};

TEST(WorkerThread, TheQuitTakesBackThePriorityOfEveryThreadThatGaveWay) {
    const int caller = niceness_of(gettid());
    if (caller > 9) GTEST_SKIP() << "the test runs too nice already to give way by 10";
    {
        GivingWay five(5);
        GivingWay ten(10);
        EXPECT_EQ(niceness_of(five.tid()), caller + 5);
        EXPECT_EQ(niceness_of(ten.tid()), caller + 10);
        const bool taken_back = threads_take_back_priority();
        if (!taken_back) {
            threads_give_way_again();
            GTEST_SKIP() << "this user may not raise a thread's priority again";
        }
        EXPECT_EQ(niceness_of(five.tid()), caller);
        EXPECT_EQ(niceness_of(ten.tid()), caller);
        // Started during the quit: it keeps its priority.
        GivingWay later(10);
        EXPECT_EQ(niceness_of(later.tid()), caller);
        EXPECT_EQ(niceness_of(gettid()), caller) << "the caller keeps its own";
    }
    threads_give_way_again();
    // The threads that ended left the list; a new one gives way again.
    GivingWay again(3);
    EXPECT_EQ(niceness_of(again.tid()), caller + 3);
    EXPECT_TRUE(threads_take_back_priority());
    EXPECT_EQ(niceness_of(again.tid()), caller);
    threads_give_way_again();
}

}  // namespace
}  // namespace tf
