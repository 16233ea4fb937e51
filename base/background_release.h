// Letting large objects go without holding the frame: freeing a tree of 200,000 requests, a
// name of hundreds of megabytes, an environment of a million variables or a response of
// millions of events takes the allocator a long while. Such objects are handed to a thread of
// their own, which destroys them in the order they came; nothing may point into them once
// they are handed over. After large releases whose size was told, the thread gives the freed
// memory back to the system (malloc_trim), which the allocator otherwise keeps for later use,
// scattered between the blocks still in use.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

namespace tf {

// Something to destroy off the calling thread.
class BackgroundRelease {
public:
    virtual ~BackgroundRelease() = default;
};

// Objects told smaller than this are destroyed where they are let go: the hand-over would
// cost more than it saves.
inline constexpr std::uint64_t RELEASE_OFF_THREAD_BYTES = std::uint64_t(1) << 20;
// Once releases told to hold this many bytes in all are done and nothing more waits, the heap
// is trimmed.
inline constexpr std::uint64_t RELEASE_TRIM_BYTES = std::uint64_t(16) << 20;

// Hands `item` to the releasing thread (started on first use, never ended: a process that
// exits with items still waiting lets the system take them back). `bytes`: about what it
// holds on the heap, counted toward the next trim (0: not told).
void release_in_background(std::unique_ptr<BackgroundRelease> item, std::uint64_t bytes = 0);

namespace release_detail {
template <typename T>
std::unique_ptr<BackgroundRelease> held(T value) {
    struct Held final : BackgroundRelease {
        explicit Held(T v) : value(std::move(v)) {}
        T value;
    };
    return std::make_unique<Held>(std::move(value));
}
}  // namespace release_detail

// Hands `value` over, moved: `value` is destroyed on the releasing thread.
template <typename T>
void release_in_background_value(T value) {
    release_in_background(release_detail::held(std::move(value)));
}

// The same for a value told to hold about `bytes` on the heap: under
// RELEASE_OFF_THREAD_BYTES it is destroyed here at once.
template <typename T>
void release_in_background_value(T value, std::uint64_t bytes) {
    if (bytes < RELEASE_OFF_THREAD_BYTES) return;  // `value` goes with this call
    release_in_background(release_detail::held(std::move(value)), bytes);
}

// Waits until everything handed over so far has been destroyed, and the heap trimmed when
// that was due (tests; a benchmark's end).
void background_release_flush();

// What the releasing thread has done since the program started.
struct ReleaseCounts {
    std::uint64_t released = 0;  // objects destroyed there
    std::uint64_t trims = 0;     // heap trims after large releases
};
ReleaseCounts release_counts();

}  // namespace tf
