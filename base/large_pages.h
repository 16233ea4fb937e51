// Large buffers (response bodies of many megabytes, their copies and indexes) ask the system
// for large pages. Each fresh page of memory costs a fault, and on virtual machines a fault
// is dear: a body of a gigabyte takes a quarter of a million faults in 4 KiB pages, against
// a few hundred in 2 MiB ones. Only advice: where the system has no large pages nothing
// changes.
#pragma once

#include <cstddef>
#include <new>
#include <string>

namespace tf {

// Buffers below this size are left as they are.
inline constexpr std::size_t LARGE_PAGES_MIN_BYTES = std::size_t(4) << 20;

// Advises large pages for the whole pages inside [data, data + bytes), memory that is
// reserved but not yet written; does nothing for fewer than LARGE_PAGES_MIN_BYTES.
void advise_large_pages(void* data, std::size_t bytes);

// Makes `text` hold at least `capacity` bytes without a new allocation: a text that must grow
// moves, with what it holds, into a new buffer advised for large pages before it is written.
void reserve_in_large_pages(std::string& text, std::size_t capacity);

// Takes `bytes` (at least LARGE_PAGES_MIN_BYTES) in whole large pages, advised as such; throws
// std::bad_alloc as operator new does. Freed by free_large_block.
void* allocate_large_block(std::size_t bytes);
void free_large_block(void* block) noexcept;

// A standard allocator whose blocks of LARGE_PAGES_MIN_BYTES or more lie in large pages, for a
// container that grows under a lock: its large blocks (the block map of a long std::deque)
// then cost a few faults instead of thousands while the lock is held.
template <typename T>
struct LargePageAllocator {
    using value_type = T;
    LargePageAllocator() = default;
    template <typename U>
    LargePageAllocator(const LargePageAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) {
        if (n > std::size_t(-1) / sizeof(T)) throw std::bad_array_new_length();
        const std::size_t bytes = n * sizeof(T);
        if (bytes < LARGE_PAGES_MIN_BYTES) return static_cast<T*>(::operator new(bytes));
        return static_cast<T*>(allocate_large_block(bytes));
    }
    void deallocate(T* block, std::size_t n) noexcept {
        if (n * sizeof(T) < LARGE_PAGES_MIN_BYTES)
            ::operator delete(block);
        else
            free_large_block(block);
    }
    template <typename U>
    bool operator==(const LargePageAllocator<U>&) const noexcept {
        return true;
    }
};

// Start-up allocates tens of megabytes in small pieces (the GL driver, its shader compiler,
// fonts, the first frame), each fresh 4 KiB page of them a fault. Called first thing in
// `main`: small and medium requests (below HEAP_MMAP_THRESHOLD_BYTES) come from the main heap,
// which grows now by START_UP_HEAP_PAD_BYTES at once, advised for large pages, so that
// start-up takes a few dozen faults there instead of thousands. Only address space is taken
// until it is written. Does nothing where the C library or the system has no such means.
// Expects a heap that has served little yet: megabytes already free in it would serve the
// probing allocations, and the heap would not grow.
inline constexpr std::size_t START_UP_HEAP_PAD_BYTES = std::size_t(128) << 20;
inline constexpr std::size_t HEAP_MMAP_THRESHOLD_BYTES = std::size_t(32) << 20;
void heap_in_large_pages_for_start_up();
// After the first frame: the heap grows in small steps again (the pages advised stay as they
// are). A free gives the heap's top back to the system only once HEAP_TRIM_THRESHOLD_BYTES lie
// free there, as the C library's own adjustment would have it after a large block: giving
// back a few megabytes (a driver's buffer freed each frame at the top) took the frame's
// thread a flush of every processor's page tables, up to a tenth of a second on a loaded
// machine. The releasing thread trims the heap after large releases (background_release.h).
inline constexpr std::size_t HEAP_TRIM_THRESHOLD_BYTES = 2 * HEAP_MMAP_THRESHOLD_BYTES;
void heap_start_up_done();

}  // namespace tf
