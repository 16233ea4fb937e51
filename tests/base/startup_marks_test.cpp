#include "base/startup_marks.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstddef>
#include <regex>
#include <string>

namespace tf {
namespace {

// The fault count a step gets, from "name N" in the faults text.
long faults_of(const std::string& text, const std::string& step) {
    std::smatch m;
    if (!std::regex_search(text, m, std::regex("(^|, )" + step + " (\\d+)"))) return -1;
    return std::stol(m[2]);
}

TEST(StartupMarks, EachStepCountsThePageFaultsItMadeAndTheTotalAddsUp) {
    startup_marks_clear();
    EXPECT_EQ(startup_marks_faults_text(), "");
    startup_mark("main");
    startup_mark("quiet");
    // 256 fresh pages, each touched once: at least that many faults in this step.
    constexpr std::size_t pages = 256, page = 4096;
    void* p =
        mmap(nullptr, pages * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(p, MAP_FAILED);
    // No huge page may stand in for the small ones.
    madvise(p, pages * page, MADV_NOHUGEPAGE);
    for (std::size_t i = 0; i < pages; ++i) static_cast<volatile char*>(p)[i * page] = 1;
    startup_mark("touch");
    munmap(p, pages * page);

    const std::string text = startup_marks_faults_text();
    const long before_main = faults_of(text, "main");
    const long quiet = faults_of(text, "quiet");
    const long touch = faults_of(text, "touch");
    EXPECT_GT(before_main, 0) << text;  // the process faulted before its first mark
    EXPECT_GE(quiet, 0) << text;
    EXPECT_LT(quiet, 64) << text;
    EXPECT_GE(touch, static_cast<long>(pages)) << text;
    std::smatch total;
    ASSERT_TRUE(std::regex_search(text, total, std::regex(" = (\\d+)$"))) << text;
    EXPECT_EQ(std::stol(total[1]), before_main + quiet + touch) << text;
    // The times of the same marks are still told apart.
    EXPECT_NE(startup_marks_text().find("touch +"), std::string::npos);
    startup_marks_clear();
    EXPECT_EQ(startup_marks_faults_text(), "");
}

}  // namespace
}  // namespace tf
