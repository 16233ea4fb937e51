#include "app/actions/session_schedule.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <iterator>
#include <utility>

#include "app/actions/app_state.h"
#include "app/actions/content_saves.h"
#include "app/actions/session.h"
#include "app/actions/tab_body_texts.h"
#include "app/actions/tabs.h"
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

// Takes the modified checks under way `budget` bytes of body further each; those that end
// set their request's mark.
void advance_modified_checks(std::size_t budget) {
    auto& checks = state.session.modified_checks;
    std::erase_if(checks, [budget](SessionState::ModifiedCheck& c) {
        const std::int64_t i = find_tab_by_serial(c.serial);
        if (i < 0) return true;
        TabItem& tab = state.tabs[static_cast<std::size_t>(i)];
        if (tab.kind != TabKind::Request || !tab.request) return true;
        Request& r = *tab.request;
        if (!c.hash.advance(r, budget)) return false;
        r.is_modified = c.hash.value() != r.modification_hash || request_content_unsaved(r.id);
        return true;
    });
    if (!checks.empty()) clock_wake_at(clock_now());
}

void clear_schedule() {
    state.session.save_pending = false;
    state.session.soft_deadline = 0;
    state.session.hard_deadline = 0;
    state.session.save_now = false;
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
    auto& checks = state.session.modified_checks;
    const std::int64_t serial = tab_serial_of(request);
    auto check = std::find_if(checks.begin(), checks.end(),
                              [serial](const auto& c) { return c.serial == serial; });
    if (serial != 0 && request.body.text.size() >= MODIFIED_CHECK_IN_STEPS_FROM) {
        // Marked at once, as an edit almost always leaves it; cleared when its hash says so.
        request.is_modified = true;
        if (check == checks.end()) {
            checks.emplace_back();
            check = std::prev(checks.end());
            check->serial = serial;
        }
        check->hash.start(request);
        clock_wake_at(clock_now());
    } else {
        if (check != checks.end()) checks.erase(check);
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
    advance_modified_checks(SIZE_MAX);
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
    if (!state.session.modified_checks.empty()) advance_modified_checks(MODIFIED_CHECK_STEP_BYTES);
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
    persist_session_in_background();
    state.session.save_now = false;
}

}  // namespace tf
