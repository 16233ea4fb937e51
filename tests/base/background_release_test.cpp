// What is handed to the releasing thread is destroyed there, in the order it came, and a
// flush waits for it; what is told small is destroyed at once, and the memory of a large
// release goes back to the system.
#include "base/background_release.h"

#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <string>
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

// Whether the process's memory shows what the program holds: a sanitizer's allocator keeps
// freed memory in quarantine, and its shadow memory grows with the heap.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool MEMORY_MEASURABLE = false;
#else
constexpr bool MEMORY_MEASURABLE = true;
#endif

constexpr std::uint64_t MiB = std::uint64_t(1) << 20;

// Tells on which thread it was destroyed, and may hold its destruction until told to go on.
struct Watched {
    std::promise<std::thread::id>* destroyed_on = nullptr;
    std::shared_future<void> go_on;
    Watched(std::promise<std::thread::id>* d, std::shared_future<void> g)
        : destroyed_on(d), go_on(std::move(g)) {}
    Watched(Watched&& o) noexcept
        : destroyed_on(std::exchange(o.destroyed_on, nullptr)), go_on(std::move(o.go_on)) {}
    ~Watched() {
        if (!destroyed_on) return;
        if (go_on.valid()) go_on.wait();
        destroyed_on->set_value(std::this_thread::get_id());
    }
};

TEST(BackgroundRelease, SmallObjectsGoAtOnceLargeOnesOnTheReleasingThread) {
    struct Case {
        const char* name;
        std::uint64_t bytes;
        bool here;
    } cases[] = {
        {"well under the hand-over size", 4096, true},
        {"just under it", RELEASE_OFF_THREAD_BYTES - 1, true},
        {"at it", RELEASE_OFF_THREAD_BYTES, false},
        {"a gigabyte", std::uint64_t(1) << 30, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::promise<std::thread::id> destroyed_on;
        std::future<std::thread::id> where = destroyed_on.get_future();
        std::promise<void> go;
        std::shared_future<void> go_on;
        // A large object's destruction is held until the call has returned: the caller never
        // waits for it.
        if (!c.here) go_on = go.get_future().share();
        release_in_background_value(Watched(&destroyed_on, go_on), c.bytes);
        if (c.here) {
            ASSERT_EQ(where.wait_for(std::chrono::seconds(0)), std::future_status::ready);
            EXPECT_EQ(where.get(), std::this_thread::get_id());
            continue;
        }
        EXPECT_EQ(where.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
        go.set_value();
        EXPECT_NE(where.get(), std::this_thread::get_id());
        background_release_flush();
    }
}

std::uint64_t resident_anonymous_bytes() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "RssAnon:") {
            std::uint64_t kib = 0;
            status >> kib;
            return kib * 1024;
        }
    }
    return 0;
}

// The freed memory of a list of millions of small texts (an event stream's events) lies
// between blocks still in use, where the allocator keeps it resident; after the release the
// releasing thread gives it back to the system.
TEST(BackgroundRelease, MemoryOfALargeReleaseGoesBackToTheSystem) {
    if (!MEMORY_MEASURABLE) GTEST_SKIP() << "a sanitizer keeps freed memory";
    constexpr std::size_t COUNT = std::size_t(3) << 20;
    const std::uint64_t before = resident_anonymous_bytes();
    auto texts = std::make_unique<std::deque<std::string>>();
    // Blocks that stay, one among every few thousand texts, so that the heap cannot shrink
    // from its end alone.
    std::vector<std::unique_ptr<char[]>> staying;
    for (std::size_t i = 0; i < COUNT; ++i) {
        texts->emplace_back(48, 'e');
        if (i % 4096 == 0) staying.push_back(std::make_unique<char[]>(40));
    }
    const std::uint64_t held = resident_anonymous_bytes();
    ASSERT_GT(held, before + 150 * MiB) << "the texts were not resident";
    const ReleaseCounts counts = release_counts();
    release_in_background_value(std::move(texts), held - before);
    background_release_flush();
    const std::uint64_t after = resident_anonymous_bytes();
    EXPECT_GT(release_counts().trims, counts.trims);
    EXPECT_LT(after, before + (held - before) / 4)
        << "resident before " << before / MiB << " MiB, with the texts " << held / MiB
        << " MiB, after their release " << after / MiB << " MiB";
}

}  // namespace
}  // namespace tf
