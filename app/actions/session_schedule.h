// Edit tracking and the session-save schedule.
//
// After every edit of a tab's request, `request_mark_edited` recomputes whether the request
// differs from its baseline and schedules a save of the open tabs: 0.9 s after the last
// edit, never later than 8 s after the first edit of a burst, and at the end of any frame
// in which the active tab changed. Structural operations (tabs opened, closed, renamed,
// records saved or moved) save at once through `save_session_now`.
//
// The frame loop runs `session_save_check` after drawing and before the frame ends, and
// `session_save_after_frame` after it has ended. Nothing is scheduled or written until the
// schedule is armed at start-up, after the saved session has been restored.
//
// The schedule runs on the engine's clock and wakes the event pump through the
// `SessionClock` the shell installs (the same shape as app/http's HttpMediator); without one
// it reads std::chrono::steady_clock and wakes nothing (tools, tests that do not care about
// time).
#pragma once

#include <cstddef>
#include <cstdint>

#include "app/model/records.h"

namespace tf {

inline constexpr std::int64_t SESSION_SAVE_SOFT_DELAY = 900'000'000;    // ns after the last edit
inline constexpr std::int64_t SESSION_SAVE_HARD_DELAY = 8'000'000'000;  // ns after the first edit

class SessionClock {
public:
    virtual ~SessionClock() = default;
    // Nanoseconds on the engine clock.
    virtual std::int64_t now_ns() = 0;
    // Build a frame no later than `t`.
    virtual void wake_at(std::int64_t t) = 0;
};
// Installs the clock (kept until replaced); nullptr falls back to the default above. Main
// thread.
void session_schedule_set_clock(SessionClock* clock);

// The schedule's clock and wake-up, which the other timers of the actions share
// (app/actions/save_retry).
std::int64_t session_clock_now();
void session_clock_wake_at(std::int64_t t);

// Bodies from this length on are hashed over frames after an edit, this many bytes a frame.
inline constexpr std::size_t MODIFIED_CHECK_IN_STEPS_FROM = 1u << 20;
inline constexpr std::size_t MODIFIED_CHECK_STEP_BYTES = 8u << 20;
// A save that is due waits at most this long (ns) for those steps, then ends them at once.
inline constexpr std::int64_t SESSION_SAVE_STEPS_WAIT = 2'000'000'000;

// Recomputes `is_modified` against the baseline hash and, when armed and no server
// instance is active, schedules a session save. The request of an open tab whose body is
// large is marked modified at once and its hash is made over the next frames
// (`session_save_check`), which clear the mark again if it equals its baseline, so that a
// keystroke does not hash the whole body.
void request_mark_edited(Request& request);
// Ends every check still under way at once (before the session's tabs are written).
void request_modified_checks_finish();

// Writes the session at once and clears the schedule; nothing until armed.
void save_session_now();
// The same right after a save of tab `serial` that computed its request's hash: the session's
// save takes that hash instead of hashing a large body again.
void save_session_now_knowing(std::int64_t serial, u128 hash);
// The shell's name for the same save.
inline void persist_session_now() {
    save_session_now();
}

// The whole session group (state.session) back to its start: disarmed, nothing pending,
// nothing kept from a restore.
void session_schedule_reset();

// Arms the schedule (start-up, after the restore attempt); the restored active tab does not
// count as a change.
void session_save_arm();

// The per-frame check: takes the next step of the modified checks under way, sets
// `state.session.save_now` when the active tab changed or a deadline passed, else asks the event
// pump to wake at the next deadline.
void session_save_check();
// After the frame has ended: writes the session when the check asked for it, once the steps
// of the large bodies have ended (app/actions/tab_body_texts), or they have been waited for
// SESSION_SAVE_STEPS_WAIT.
void session_save_after_frame();

}  // namespace tf
