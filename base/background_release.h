// Letting large objects go without holding the frame: freeing a tree of 200,000 requests, a
// name of hundreds of megabytes or an environment of a million variables takes the allocator
// a long while. Such objects are handed to a thread of their own, which destroys them in the
// order they came; nothing may point into them once they are handed over.
#pragma once

#include <memory>
#include <utility>

namespace tf {

// Something to destroy off the calling thread.
class BackgroundRelease {
public:
    virtual ~BackgroundRelease() = default;
};

// Hands `item` to the releasing thread (started on first use, never ended: a process that
// exits with items still waiting lets the system take them back).
void release_in_background(std::unique_ptr<BackgroundRelease> item);

// Hands `value` over, moved: `value` is destroyed on the releasing thread.
template <typename T>
void release_in_background_value(T value) {
    struct Held final : BackgroundRelease {
        explicit Held(T v) : value(std::move(v)) {}
        T value;
    };
    release_in_background(std::make_unique<Held>(std::move(value)));
}

// Waits until everything handed over so far has been destroyed (tests; a benchmark's end).
void background_release_flush();

}  // namespace tf
