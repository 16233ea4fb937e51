// Timestamps of the start-up steps, logged once with the first frame so that a slow start
// shows where its time went. Main thread only; at most STARTUP_MARKS_MAX marks are kept.
#pragma once

#include <cstdint>
#include <string>

namespace tf {

inline constexpr int STARTUP_MARKS_MAX = 32;

// Notes that the step `step` (a literal: the text is not copied) ended now.
void startup_mark(const char* step);
// "step +1.2, step +0.3, ..." in ms, each from the mark before it (the first one from the
// first call), then "= <total> ms"; empty when nothing was marked.
std::string startup_marks_text();
// The minor page faults of the process before main and in each step, then their total
// ("main 2100, loggers 40, ... = 9800").
std::string startup_marks_faults_text();
// The steady clock (CLOCK_MONOTONIC) of the first mark in ns, or 0.
std::int64_t startup_marks_origin_ns();
// Forgets every mark (tests, and after the first frame has logged them).
void startup_marks_clear();

}  // namespace tf
