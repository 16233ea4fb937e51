#include "app/actions/session_schedule.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <utility>

#include "app/actions/app_state.h"
#include "app/actions/content_saves.h"
#include "app/actions/session_save.h"
#include "app/actions/tab_body_texts.h"
#include "app/model/hash.h"

namespace tf {

namespace {

SessionClock* g_clock = nullptr;

std::int64_t clock_now() {
    if (g_clock) return g_clock->now_ns();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void clock_wake_at(std::int64_t deadline) {
    if (g_clock) g_clock->wake_at(deadline);
}

void clear_schedule() {
    state.session.save_pending = false;
    state.session.soft_deadline = 0;
    state.session.hard_deadline = 0;
    state.session.save_now = false;
    state.session.steps_wait_since = 0;
}

}  // namespace

void session_schedule_set_clock(SessionClock* clock) {
    g_clock = clock;
}

std::int64_t session_clock_now() {
    return clock_now();
}

void session_clock_wake_at(std::int64_t t) {
    clock_wake_at(t);
}

void request_mark_edited(Request& request) {
    const std::int64_t serial = tab_serial_of(request);
    // A large body's hash (and the copy of it the saves share) is made over the next frames.
    tab_body_edited(serial, request);
    if (serial != 0 && request.body.text.size() >= MODIFIED_CHECK_IN_STEPS_FROM) {
        // Marked at once, as an edit almost always leaves it; cleared when its hash says so.
        request.is_modified = true;
        clock_wake_at(clock_now());
    } else {
        request.is_modified = request_unsaved(request);
    }
    if (!state.session.save_enabled || state.config.active_instance) return;
    const std::int64_t now = clock_now();
    if (!state.session.save_pending) {
        state.session.save_pending = true;
        state.session.hard_deadline = now + SESSION_SAVE_HARD_DELAY;
    }
    state.session.soft_deadline = now + SESSION_SAVE_SOFT_DELAY;
    clock_wake_at(std::min(state.session.soft_deadline, state.session.hard_deadline));
}

void request_modified_checks_finish() {
    tab_body_steps_finish();
}

void save_session_now() {
    if (!state.session.save_enabled) return;
    persist_session_in_background();
    clear_schedule();
    state.session.last_active_tab = state.active_tab_index;
}

void save_session_now_knowing(std::int64_t serial, u128 hash) {
    state.session.known_hashes.emplace_back(serial, hash);
    save_session_now();
    state.session.known_hashes.clear();
}

void session_schedule_reset() {
    state.session = SessionState{};
}

void session_save_arm() {
    state.session.save_enabled = true;
    state.session.last_active_tab = state.active_tab_index;
}

void session_save_check() {
    if (tab_body_steps_under_way()) tab_body_steps_advance(MODIFIED_CHECK_STEP_BYTES);
    if (!state.session.save_enabled) return;
    if (state.active_tab_index != state.session.last_active_tab) {
        // Switching tabs saves at once; a pending edit is looked at in a later turn.
        state.session.last_active_tab = state.active_tab_index;
        state.session.save_now = true;
        return;
    }
    if (!state.session.save_pending) return;
    const std::int64_t now = clock_now();
    if (now >= state.session.soft_deadline || now >= state.session.hard_deadline) {
        state.session.save_now = true;
        state.session.save_pending = false;
        state.session.soft_deadline = 0;
        state.session.hard_deadline = 0;
        return;
    }
    clock_wake_at(std::min(state.session.soft_deadline, state.session.hard_deadline));
}

void session_save_after_frame() {
    if (!state.session.save_enabled || !state.session.save_now) return;
    // The hash and the copy of a large body are made over frames: the save waits for them,
    // though not for long, since typing on restarts them; then it ends them at once.
    if (!tab_bodies_ready()) {
        const std::int64_t now = clock_now();
        if (state.session.steps_wait_since == 0) state.session.steps_wait_since = now;
        if (now - state.session.steps_wait_since < SESSION_SAVE_STEPS_WAIT) return;
    }
    state.session.steps_wait_since = 0;
    persist_session_in_background();
    state.session.save_now = false;
}

}  // namespace tf
