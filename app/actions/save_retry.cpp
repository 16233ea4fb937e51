#include "app/actions/save_retry.h"

#include <algorithm>

#include "app/actions/app_state.h"
#include "app/actions/cookie_jars.h"
#include "app/actions/session_schedule.h"

namespace tf {

namespace {

SaveRetryState::Target& slot(SaveTarget target) {
    return state.save_retry.targets[static_cast<std::size_t>(target)];
}

void retry(SaveTarget target) {
    switch (target) {
        case SaveTarget::Tree:
            save_workspaces();
            break;
        case SaveTarget::Settings:
            save_config();
            break;
        case SaveTarget::Cookies:
            cookie_jars_persist_dirty_now();
            break;
        case SaveTarget::Session:
            save_session_now();
            break;
    }
}

constexpr SaveTarget RETRIED[] = {SaveTarget::Tree, SaveTarget::Settings, SaveTarget::Cookies,
                                  SaveTarget::Session};

// The session is written by a thread of its own, which reports only to the save health: its
// slot follows what the health last heard. A failure newly heard schedules the first try; a
// success ends the tries.
void follow_session() {
    SaveRetryState::Target& t = slot(SaveTarget::Session);
    const bool failing =
        !state.save_retry.known_off && save_health_failure(SaveTarget::Session).has_value();
    if (!failing) {
        t = SaveRetryState::Target{};
    } else if (!t.failed) {
        save_retry_note(SaveTarget::Session, false);
    }
}

}  // namespace

void save_retry_note(SaveTarget target, bool ok) {
    SaveRetryState::Target& t = slot(target);
    if (ok) {
        t = SaveRetryState::Target{};
        return;
    }
    t.delay = t.failed ? std::min(t.delay * 2, SAVE_RETRY_MAX_DELAY) : SAVE_RETRY_FIRST_DELAY;
    t.failed = true;
    t.next_try = session_clock_now() + t.delay;
    session_clock_wake_at(t.next_try);
}

void save_retry_report(SaveTarget target, bool ok, std::string_view reason) {
    if (state.save_retry.known_off) return;
    save_health_report(target, ok, reason);
    save_retry_note(target, ok);
}

bool save_retry_pending(SaveTarget target) {
    return slot(target).failed;
}

bool save_retry_waiting(SaveTarget target) {
    const SaveRetryState::Target& t = slot(target);
    return t.failed && session_clock_now() < t.next_try;
}

void save_retry_tree_at_exit() {
    if (slot(SaveTarget::Tree).failed) save_workspaces();
}

void save_retry_run_due() {
    follow_session();
    std::int64_t next = 0;
    for (const SaveTarget target : RETRIED) {
        SaveRetryState::Target& t = slot(target);
        if (!t.failed) continue;
        if (session_clock_now() >= t.next_try) {
            // Pushed on before the try, so that a try that reports nothing does not come due
            // again at once. The session's outcome comes later, from its own thread: its wait
            // doubles here.
            if (target == SaveTarget::Session)
                t.delay = std::min(t.delay * 2, SAVE_RETRY_MAX_DELAY);
            t.next_try = session_clock_now() + t.delay;
            retry(target);
            if (target == SaveTarget::Session) follow_session();
        }
        if (t.failed) next = next == 0 ? t.next_try : std::min(next, t.next_try);
    }
    if (next != 0) session_clock_wake_at(next);
}

void save_retry_set_known_off(bool off) {
    state.save_retry.known_off = off;
}

void save_retry_reset() {
    state.save_retry = SaveRetryState{};
}

}  // namespace tf
