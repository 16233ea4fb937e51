#include "app/actions/save_retry.h"

#include <algorithm>

#include "app/actions/app_state.h"
#include "app/actions/content_saves.h"
#include "app/actions/cookie_jars.h"
#include "app/actions/session.h"
#include "app/actions/session_schedule.h"
#include "app/actions/store_writer.h"

namespace tf {

namespace {

SaveRetryState::Target& slot(SaveTarget target) {
    return state.save_retry.targets[static_cast<std::size_t>(target)];
}

void retry(SaveTarget target) {
    switch (target) {
        case SaveTarget::Tree:
            // The write that failed waits first in line, with every later one behind it.
            store_writer_retry();
            save_tree_changes();
            break;
        case SaveTarget::Settings:
            save_config();
            break;
        case SaveTarget::Cookies:
            store_writer_retry();
            cookie_jars_persist_dirty_now();
            break;
        case SaveTarget::Session:
            save_session_now();
            break;
        case SaveTarget::Contents:
            retry_request_contents();
            break;
    }
}

// The tree before the contents: a request's row before its document.
constexpr SaveTarget RETRIED[] = {SaveTarget::Tree, SaveTarget::Contents, SaveTarget::Settings,
                                  SaveTarget::Cookies, SaveTarget::Session};

// A failure schedules the next try (the first one second off, each further one twice as far,
// up to the limit); a success ends the tries.
void schedule(SaveTarget target, bool ok) {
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

}  // namespace

void save_outcome(SaveTarget target, bool ok, std::string_view reason) {
    // Saving is off and the user knows: no failure to tell, but the changes are lost at exit.
    if (save_health_data_folder_saves_nothing()) {
        if (!ok) save_health_note_refused(target);
        return;
    }
    save_health_report(target, ok, reason);
    schedule(target, ok);
}

void save_retry_later(SaveTarget target) {
    schedule(target, false);
}

bool save_retry_pending(SaveTarget target) {
    return slot(target).failed;
}

bool save_retry_waiting(SaveTarget target) {
    const SaveRetryState::Target& t = slot(target);
    return t.failed && session_clock_now() < t.next_try;
}

void save_retry_at_exit() {
    if (slot(SaveTarget::Tree).failed) {
        store_writer_retry();
        save_tree_changes();
    }
    request_contents_at_exit();
}

void save_retry_run_due() {
    // What the session's saving thread and the store's writer finished is reported first
    // (save_outcome).
    session_take_save_outcomes();
    store_writer_report();
    std::int64_t next = 0;
    for (const SaveTarget target : RETRIED) {
        SaveRetryState::Target& t = slot(target);
        if (!t.failed) continue;
        if (session_clock_now() >= t.next_try) {
            // Pushed on before the try, so that a try whose outcome comes later (the
            // session's, from its own thread) or never does not come due again at once.
            t.next_try = session_clock_now() + t.delay;
            retry(target);
        }
        if (t.failed) next = next == 0 ? t.next_try : std::min(next, t.next_try);
    }
    if (next != 0) session_clock_wake_at(next);
}

void save_retry_reset() {
    state.save_retry = SaveRetryState{};
}

}  // namespace tf
