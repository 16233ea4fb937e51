#include "base/large_pages.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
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

// Start-up's heap: grown once by the whole pad, advised for large pages, serving requests of
// a few megabytes itself; after start-up the room freed at its top goes back to the system.
TEST(LargePages, StartUpGrowsTheHeapOnceInAdvisedRoomAndGivesItBackAfter) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer's allocator does not grow the program break";
#endif
    const std::uintptr_t before = program_break();
    heap_in_large_pages_for_start_up();
    const std::uintptr_t grown = program_break();
    // The whole pad at once (less the free room the heap had).
    EXPECT_GE(grown - before, START_UP_HEAP_PAD_BYTES - (std::size_t(1) << 20));
    EXPECT_TRUE(in_heap(grown - 1));
    if (system_gives_large_pages()) {
        EXPECT_NE(mapping_of(grown - 1).flags.find(" hg "), std::string::npos)
            << "the heap's new room: " << mapping_of(grown - 1).flags;
    }

    std::vector<char*> pieces;
    for (int i = 0; i < 16; ++i) {
        char* p = static_cast<char*>(std::malloc(std::size_t(1) << 20));
        ASSERT_NE(p, nullptr);
        std::memset(p, i, std::size_t(1) << 20);
        pieces.push_back(p);
        EXPECT_TRUE(in_heap(reinterpret_cast<std::uintptr_t>(p)))
            << "piece " << i << " has a mapping of its own";
    }
    EXPECT_EQ(program_break(), grown) << "the pieces fit in the room taken at once";

    heap_start_up_done();
    for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) std::free(*it);
    EXPECT_LT(program_break(), grown - START_UP_HEAP_PAD_BYTES / 2);
}

}  // namespace
}  // namespace tf
