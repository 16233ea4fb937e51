// Saves that failed are tried again until they succeed: the tree of workspaces, the settings
// file, the cookie jars and the session of open tabs. Each is written again on its next change and, while its last save
// failed, on a timer of its own (1 s after the failure, then twice as long after each further
// failure, at most 30 s), so that what a full disk kept out reaches the store or the file once
// there is room again, without waiting for the user to change something. Quitting tries the
// tree once more (app/shell's shutdown), and says what still could not be saved.
//
// The timer runs on the session schedule's clock (app/actions/session_schedule) and wakes the
// event pump at the next try; the frame loop runs the tries that are due after each frame.
// Main thread only.
#pragma once

#include <cstdint>
#include <string_view>

#include "app/store/save_health.h"

namespace tf {

inline constexpr std::int64_t SAVE_RETRY_FIRST_DELAY = 1'000'000'000;  // ns
inline constexpr std::int64_t SAVE_RETRY_MAX_DELAY = 30'000'000'000;   // ns

// The outcome of a save of `target` (Tree, Settings or Cookies): a failure schedules the next
// try and wakes the event pump then; a success ends the tries.
void save_retry_note(SaveTarget target, bool ok);
// The same, and reported to the save health (which tells the user), unless saving is known to
// be off for this run (save_retry_set_known_off).
void save_retry_report(SaveTarget target, bool ok, std::string_view reason);

// Whether the last save of `target` failed: changes wait for a later try.
bool save_retry_pending(SaveTarget target);
// Whether a failed save of `target` waits for its next try (its time has not come yet).
bool save_retry_waiting(SaveTarget target);

// Shutdown: the tree saved once more when its last save failed.
void save_retry_tree_at_exit();

// After each frame: tries again every failed save whose time has come, and wakes the event
// pump at the earliest next try of those that still fail.
void save_retry_run_due();

// The data folder cannot be written in this run, and the user was told so at start-up: the
// settings' failed saves are neither told nor tried again.
void save_retry_set_known_off(bool off);

// Forgets every failure and the known-off mark (a new run; tests).
void save_retry_reset();

}  // namespace tf
