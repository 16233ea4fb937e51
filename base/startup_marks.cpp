/*
 * Records start-up marks in a fixed array and turns neighbouring entries into differences when
 * text is asked for. startup_mark fills g_marks and advances g_count; the text functions only read
 * the entries below that count, and clearing merely resets it. Nothing here locks, so the calls
 * must share one thread.
 */
#include "base/startup_marks.h"

#include <fmt/format.h>

#include <sys/resource.h>

#include <chrono>
#include <iterator>

namespace tf {

namespace {

struct Mark {
    const char* step;
    std::int64_t ns;
    long faults;
};
Mark g_marks[STARTUP_MARKS_MAX];
int g_count = 0;

std::int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

void startup_mark(const char* step) {
    if (g_count >= STARTUP_MARKS_MAX) return;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    g_marks[g_count++] = {step, now_ns(), usage.ru_minflt};
}

std::string startup_marks_text() {
    std::string out;
    // Starts at 1 because a difference needs a predecessor: marks a, b, c at 0, 1.2 and 1.5 ms
    // give "b +1.2, c +0.3 = 1.5 ms".
    for (int i = 1; i < g_count; ++i) {
        fmt::format_to(std::back_inserter(out), "{}{} +{:.1f}", i > 1 ? ", " : "", g_marks[i].step,
                       static_cast<double>(g_marks[i].ns - g_marks[i - 1].ns) / 1e6);
    }
    if (g_count > 1) {
        fmt::format_to(std::back_inserter(out), " = {:.1f} ms",
                       static_cast<double>(g_marks[g_count - 1].ns - g_marks[0].ns) / 1e6);
    }
    return out;
}

std::string startup_marks_faults_text() {
    std::string out;
    for (int i = 0; i < g_count; ++i) {
        // ru_minflt counts from process start, so the first entry stands as it is and the
        // differences add up to the last count.
        fmt::format_to(std::back_inserter(out), "{}{} {}", i > 0 ? ", " : "", g_marks[i].step,
                       i > 0 ? g_marks[i].faults - g_marks[i - 1].faults : g_marks[i].faults);
    }
    if (g_count > 0) fmt::format_to(std::back_inserter(out), " = {}", g_marks[g_count - 1].faults);
    return out;
}

std::int64_t startup_marks_origin_ns() {
    return g_count > 0 ? g_marks[0].ns : 0;
}

void startup_marks_clear() {
    g_count = 0;
}

}  // namespace tf
