// What is handed to the releasing thread is destroyed there, in the order it came, and a
// flush waits for it.
#include "base/background_release.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

namespace tf {
namespace {

struct Seen {
    std::mutex mutex;
    std::vector<int> order;
    std::vector<std::thread::id> threads;
};

struct Marker {
    Seen* seen = nullptr;
    int n = 0;
    Marker(Seen* s, int k) : seen(s), n(k) {}
    Marker(Marker&& o) noexcept : seen(std::exchange(o.seen, nullptr)), n(o.n) {}
    Marker& operator=(Marker&&) = delete;
    ~Marker() {
        if (!seen) return;  // moved from
        std::lock_guard lock(seen->mutex);
        seen->order.push_back(n);
        seen->threads.push_back(std::this_thread::get_id());
    }
};

TEST(BackgroundRelease, ObjectsAreDestroyedOffTheCallingThreadInOrder) {
    Seen seen;
    for (int i = 0; i < 5; ++i) release_in_background_value(Marker(&seen, i));
    background_release_flush();
    std::lock_guard lock(seen.mutex);
    EXPECT_EQ(seen.order, (std::vector<int>{0, 1, 2, 3, 4}));
    for (const std::thread::id id : seen.threads) EXPECT_NE(id, std::this_thread::get_id());
}

}  // namespace
}  // namespace tf
