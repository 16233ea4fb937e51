// Counts the large allocations the calling thread makes while a piece of code runs: the tests
// that show a text of many megabytes is not copied on the frame's thread.
//
// It replaces the global operator new and delete, which must be defined once per program:
// include this header in exactly one source of a test executable.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <functional>
#include <new>

namespace tf::testing::large_allocations_detail {

inline thread_local std::size_t t_threshold = 0;  // 0: not counting
inline thread_local int t_count = 0;

inline void* allocate(std::size_t size) {
    if (t_threshold != 0 && size >= t_threshold) ++t_count;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}

}  // namespace tf::testing::large_allocations_detail

// The compiler cannot tell that these deletes free what these news took from malloc.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void* operator new(std::size_t size) {
    return tf::testing::large_allocations_detail::allocate(size);
}
void* operator new[](std::size_t size) {
    return tf::testing::large_allocations_detail::allocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return tf::testing::large_allocations_detail::allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return tf::testing::large_allocations_detail::allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

namespace tf::testing {

// The allocations of at least `threshold` bytes that `act` made on the calling thread.
inline int large_allocations_during(std::size_t threshold, const std::function<void()>& act) {
    namespace d = large_allocations_detail;
    d::t_count = 0;
    d::t_threshold = threshold;
    act();
    d::t_threshold = 0;
    return d::t_count;
}

}  // namespace tf::testing
