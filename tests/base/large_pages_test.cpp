#include "base/large_pages.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace tf {
namespace {

std::uintptr_t program_break() {
    return reinterpret_cast<std::uintptr_t>(sbrk(0));
}

struct Mapping {
    std::string head;   // the mapping's first line: range, rights, offset, device, node, name
    std::string flags;  // its "VmFlags" line
};

// The mapping of this process that holds `address` (empty when none does).
Mapping mapping_of(std::uintptr_t address) {
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    Mapping found;
    bool inside = false;
    while (std::getline(smaps, line)) {
        std::uintptr_t start = 0, end = 0;
        char dash = 0;
        std::istringstream head(line);
        if (head >> std::hex >> start >> dash >> end && dash == '-') {
            inside = start <= address && address < end;
            if (inside) found.head = line;
        } else if (inside && line.rfind("VmFlags:", 0) == 0) {
            found.flags = line + " ";
            return found;
        }
    }
    return found;
}

bool in_heap(std::uintptr_t address) {
    const std::string head = mapping_of(address).head;
    return head.size() >= 6 && head.compare(head.size() - 6, 6, "[heap]") == 0;
}

bool system_gives_large_pages() {
    std::ifstream modes("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string text;
    std::getline(modes, text);
    return !text.empty() && text.find("[never]") == std::string::npos;
}

// Start-up's heap, in a process of its own: the program calls this first thing in `main`, on a
// heap that has served little yet. Earlier tests of this executable leave tens of megabytes free
// in the heap (after a large block was freed the C library serves blocks of that size from the
// heap and keeps them there when they are freed): the probing allocations are then served from
// that room, the heap need not grow, and nothing here would be checked. The process that checks
// is this executable started afresh with this test alone; it says what did not hold on its
// error output and ends with 1, else it ends with 0.
void check_start_up_heap() {
    std::string failed;
    const auto check = [&failed](bool held, const std::string& what) {
        if (!held) failed += what + "\n";
    };
    const std::uintptr_t before = program_break();
    heap_in_large_pages_for_start_up();
    const std::uintptr_t grown = program_break();
    // The whole pad at once (less the free room the heap had).
    check(grown - before >= START_UP_HEAP_PAD_BYTES - (std::size_t(1) << 20),
          "the heap grew by " + std::to_string(grown - before) + " bytes, not by the pad");
    check(in_heap(grown - 1), "the new room is not in the heap");
    if (system_gives_large_pages()) {
        const std::string flags = mapping_of(grown - 1).flags;
        check(flags.find(" hg ") != std::string::npos,
              "the heap's new room is not advised for large pages: " + flags);
    }

    std::vector<char*> pieces;
    for (int i = 0; i < 16; ++i) {
        char* p = static_cast<char*>(std::malloc(std::size_t(1) << 20));
        if (!p) std::abort();
        std::memset(p, i, std::size_t(1) << 20);
        pieces.push_back(p);
        check(in_heap(reinterpret_cast<std::uintptr_t>(p)),
              "piece " + std::to_string(i) + " has a mapping of its own");
    }
    check(program_break() == grown, "the pieces did not fit in the room taken at once");

    heap_start_up_done();
    for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) std::free(*it);
    check(program_break() < grown - START_UP_HEAP_PAD_BYTES / 2,
          "the room freed at the heap's top was not given back");

    // A few megabytes freed at the top (a driver's buffer each frame) stay for the next
    // request; a trim (the releasing thread's) gives them back.
    malloc_trim(0);
    const std::uintptr_t trimmed = program_break();
    char* block = static_cast<char*>(std::malloc(std::size_t(8) << 20));
    if (!block) std::abort();
    std::memset(block, 1, std::size_t(8) << 20);
    const std::uintptr_t high = program_break();
    check(high >= trimmed + (std::size_t(8) << 20), "the block did not grow the heap");
    std::free(block);
    check(program_break() == high, "a free of 8 MiB at the heap's top gave the heap back");
    malloc_trim(0);
    check(program_break() <= trimmed + (std::size_t(1) << 20),
          "a trim did not give the freed top back");
    std::fputs(failed.empty() ? "start-up heap checks held\n" : failed.c_str(), stderr);
    std::exit(failed.empty() ? 0 : 1);
}

bool advised_for_large_pages(const void* address) {
    const std::string flags = mapping_of(reinterpret_cast<std::uintptr_t>(address)).flags;
    return flags.find(" hg ") != std::string::npos;
}

// A large block of the allocator lies in whole large pages advised as such; a small one is an
// ordinary block. A text made to hold more moves into advised room with what it held.
TEST(LargePages, LargeBlocksAndGrownTextsLieInAdvisedRoom) {
    constexpr std::uintptr_t LARGE = std::uintptr_t(2) << 20;
    LargePageAllocator<std::uint64_t> allocator;
    for (const std::size_t bytes : {LARGE_PAGES_MIN_BYTES, 3 * LARGE_PAGES_MIN_BYTES + 8}) {
        SCOPED_TRACE(bytes);
        const std::size_t n = bytes / sizeof(std::uint64_t);
        std::uint64_t* block = allocator.allocate(n);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % LARGE, 0u);
        for (std::size_t i = 0; i < n; i += 512) block[i] = i;
        block[n - 1] = 7;
        EXPECT_EQ(block[n - 1], 7u);
        if (system_gives_large_pages()) {
            EXPECT_TRUE(advised_for_large_pages(block + n / 2));
        }
        allocator.deallocate(block, n);
    }
    std::uint64_t* small = allocator.allocate(16);
    small[15] = 1;
    allocator.deallocate(small, 16);

    std::string text = "kept";
    reserve_in_large_pages(text, 3 * LARGE_PAGES_MIN_BYTES);
    EXPECT_EQ(text, "kept");
    EXPECT_GE(text.capacity(), 3 * LARGE_PAGES_MIN_BYTES);
    if (system_gives_large_pages()) {
        EXPECT_TRUE(advised_for_large_pages(text.data() + LARGE_PAGES_MIN_BYTES));
    }
    const char* before = text.data();
    reserve_in_large_pages(text, 16);  // room enough: nothing moves
    EXPECT_EQ(text.data(), before);
}

// Start-up's heap: grown once by the whole pad, advised for large pages, serving requests of
// a few megabytes itself; after start-up the pad freed at its top goes back to the system,
// a few megabytes freed there stay until a trim.
TEST(LargePages, StartUpGrowsTheHeapOnceInAdvisedRoomAndGivesItBackAfter) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer's allocator does not grow the program break";
#endif
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process, not a fork of this one
    EXPECT_EXIT(check_start_up_heap(), testing::ExitedWithCode(0), "start-up heap checks held");
    GTEST_FLAG_SET(death_test_style, style);
}

}  // namespace
}  // namespace tf
