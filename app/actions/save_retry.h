// Saves that failed are tried again until they succeed: the tree of workspaces, the contents
// of saved requests, the settings file, the cookie jars and the session of open tabs. Each is
// written again on its next change and, while its last save failed, on a timer of its own
// (1 s after the failure, then twice as long after each further failure of the timer's try,
// at most 30 s; a change that fails meanwhile is the same failure, and the timer's next try
// comes one such wait after it), so that what a full disk kept out reaches the store or the
// file once there is room again, without waiting for the user to change something. Quitting tries
// the tree and the contents once more (app/shell's shutdown), and says what still could not be
// saved.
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

// The outcome of one save of `target`, whatever wrote it: the one way every kind of save
// (the tree, request contents, the settings, the cookies, the session) reports. A failure is
// told to the save health (which tells the user) and schedules the next try, waking the event
// pump then; a success ends the tries and, after failures, is told too. Nothing is told or
// tried in a run that writes nothing into the data folder, as the user was told
// (save_health_data_folder_saves_nothing). Main thread: the session's saving thread hands its
// outcomes over and the next frame reports them.
void save_outcome(SaveTarget target, bool ok, std::string_view reason = {});

// Tells the outcomes of the store writer's ended writes (app/actions/store_writer) as every
// save's: save_outcome per kind, the writes made together as one try; a cookie jar whose write
// failed is kept dirty; a write that met damage has the store rebuilt once, from the records
// for the tree, while the jars write their cookies whole again. Main thread, once per frame,
// and by the writer after the writes it made on the calling thread.
void store_writer_report();

// Changes of `target` that the store lacks though no save of them failed (their caller told
// the user why): tried on the timer as after a failed save.
void save_retry_later(SaveTarget target);

// Whether the last save of `target` failed: changes wait for a later try.
bool save_retry_pending(SaveTarget target);
// Whether a failed save of `target` waits for its next try (its time has not come yet).
bool save_retry_waiting(SaveTarget target);

// Shutdown: the tree saved once more when its last save failed, and the request contents
// that wait.
void save_retry_at_exit();

// After each frame: tries again every failed save whose time has come, and wakes the event
// pump at the earliest next try of those that still fail.
void save_retry_run_due();

// Forgets every failure (a new run; tests).
void save_retry_reset();

}  // namespace tf
