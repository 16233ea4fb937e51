#include "base/large_pages.h"

#include <cstdint>
#include <cstdlib>

#ifdef __linux__
#include <sys/mman.h>
#include <unistd.h>
#endif
#if defined(__linux__) && defined(__GLIBC__)
#include <malloc.h>
#endif

namespace tf {

void advise_large_pages(void* data, std::size_t bytes) {
#ifdef __linux__
    if (!data || bytes < LARGE_PAGES_MIN_BYTES) return;
    static const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto at = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (at + page - 1) & ~(page - 1);
    const std::uintptr_t last = (at + bytes) & ~(page - 1);
    // Refused advice (no large pages here) changes nothing.
    if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

void reserve_in_large_pages(std::string& text, std::size_t capacity) {
    if (capacity <= text.capacity()) return;
    std::string grown;
    grown.reserve(capacity);
    advise_large_pages(grown.data(), grown.capacity());
    grown.append(text);
    text.swap(grown);
}

void* allocate_large_block(std::size_t bytes) {
    constexpr std::size_t LARGE = std::size_t(2) << 20;
    const std::size_t whole = (bytes + LARGE - 1) / LARGE * LARGE;
    void* block = std::aligned_alloc(LARGE, whole);
    if (!block) throw std::bad_alloc();
    advise_large_pages(block, whole);
    return block;
}

void free_large_block(void* block) noexcept {
    std::free(block);
}

void heap_in_large_pages_for_start_up() {
#if defined(__linux__) && defined(__GLIBC__)
    // The largest threshold the C library's own adjustment would reach.
    mallopt(M_MMAP_THRESHOLD, static_cast<int>(HEAP_MMAP_THRESHOLD_BYTES));
    mallopt(M_TOP_PAD, static_cast<int>(START_UP_HEAP_PAD_BYTES));
    // Requests the heap cannot serve from its free room make it grow, by the pad at once.
    const auto start = reinterpret_cast<std::uintptr_t>(sbrk(0));
    constexpr int MAX_BLOCKS = 64;
    void* blocks[MAX_BLOCKS];
    int taken = 0;
    while (taken < MAX_BLOCKS && reinterpret_cast<std::uintptr_t>(sbrk(0)) == start) {
        blocks[taken] = std::malloc(std::size_t(64) << 10);
        if (!blocks[taken]) break;
        ++taken;
    }
    for (int i = 0; i < taken; ++i) std::free(blocks[i]);
    const auto end = reinterpret_cast<std::uintptr_t>(sbrk(0));
    // Large pages are 2 MiB on x86-64; only whole ones inside the new room can be given.
    constexpr std::uintptr_t LARGE = std::uintptr_t(2) << 20;
    const std::uintptr_t first = (start + LARGE - 1) & ~(LARGE - 1);
    if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
#endif
}

void heap_start_up_done() {
#if defined(__linux__) && defined(__GLIBC__)
    // The C library's default pad.
    mallopt(M_TOP_PAD, 128 << 10);
    mallopt(M_TRIM_THRESHOLD, static_cast<int>(HEAP_TRIM_THRESHOLD_BYTES));
#endif
}

}  // namespace tf
