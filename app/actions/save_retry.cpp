#include "app/actions/save_retry.h"

#include <sqlite3.h>

#include <algorithm>
#include <string_view>
#include <vector>

#include "app/actions/app_state.h"
#include "app/actions/content_saves.h"
#include "app/actions/cookie_jars.h"
#include "app/actions/save_gate.h"
#include "app/actions/session_save.h"
#include "app/actions/session_schedule.h"
#include "app/actions/store_repair.h"
#include "app/actions/store_writer.h"
#include "app/actions/tree_saves.h"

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
// up to the limit); a success ends the tries. Only a failed try of the timer pushes the next
// one further off: the changes made meanwhile (each key of a burst typed on a full disk is a
// try of its own, made together with what failed before) fail as the same failure, and are
// tried again with it one wait after the last of them.
void schedule(SaveTarget target, bool ok) {
    SaveRetryState::Target& t = slot(target);
    if (ok) {
        t = SaveRetryState::Target{};
        return;
    }
    if (!t.failed) {
        t.delay = SAVE_RETRY_FIRST_DELAY;
    } else if (t.timed_try) {
        t.delay = std::min(t.delay * 2, SAVE_RETRY_MAX_DELAY);
    }
    t.timed_try = false;
    t.failed = true;
    t.next_try = session_clock_now() + t.delay;
    session_clock_wake_at(t.next_try);
}

// What a failed write of the store says in its failure notice.
std::string_view write_failure_reason(Result_Code rc) {
    return rc == Result_Code::Ok ? std::string_view() : sqlite3_errstr(static_cast<int>(rc));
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

void store_writer_report() {
    const std::vector<StoreWriteOutcome> outcomes = store_writer_take_outcomes();
    // A write that met damage has the store rebuilt, once per store (a write made in a store
    // replaced since meets nothing in the new one): from the records for the tree (so the
    // tree's writes are served by it), while the jars write their cookies whole again.
    bool damage_met = false;
    auto met_damage = [&](const StoreWriteOutcome& o) {
        if (!result_is_damage(o.rc)) return false;
        damage_met = true;
        if (o.store_serial == state.records.store_serial) {
            // In a run that saves nothing already, there is nothing left to rebuild.
            if (store_save_gate() == StoreGate::Damaged) {
                store_writer_drop_tree_writes(o.store_serial);
            } else {
                store_damage_found(DamageFoundBy::LaterUse);
            }
        }
        return true;
    };
    // The store that a write was made in was replaced by a new one, written from the records
    // after the write was handed over.
    auto replaced = [](const StoreWriteOutcome& o) {
        return o.store_serial != state.records.store_serial && !state.records.store_damaged &&
               store_save_gate() == StoreGate::Open;
    };
    // The jars' writes that ended together are told as one: a failure of each would push the
    // next try further off.
    bool cookies = false;
    bool cookies_again = false;
    Result_Code cookie_failure = Result_Code::Ok;
    for (const StoreWriteOutcome& o : outcomes) {
        if (o.target == SaveTarget::Cookies) {
            if (met_damage(o)) {
                cookie_jar_write_ended(o.workspace, false);  // kept dirty: written again
                cookies_again = true;
                continue;
            }
            cookie_jar_write_ended(o.workspace, o.rc == Result_Code::Ok);
            cookies = true;
            if (o.rc != Result_Code::Ok) cookie_failure = o.rc;
        } else if (o.target == SaveTarget::Tree && o.rc != Result_Code::Ok && replaced(o)) {
            // Failed in a store replaced since by one written from the records: saved there,
            // and its documents were handed over again.
            damage_met = damage_met || result_is_damage(o.rc);
            if (!o.joined) save_outcome(SaveTarget::Tree, true);
        } else if (o.target == SaveTarget::Tree && met_damage(o)) {
            if (o.joined) continue;  // told with the write it was made with
            if (replaced(o)) {
                save_outcome(SaveTarget::Tree, true);
            } else {
                store_tell_not_saved(SaveTarget::Tree);
            }
        } else {
            // Writes made together are one try: told once (a failure of each would push the
            // next try further off).
            if (!o.joined)
                save_outcome(o.target, o.rc == Result_Code::Ok, write_failure_reason(o.rc));
            // The request documents the tree's write carried.
            if (o.target == SaveTarget::Tree) request_contents_written(o.serial, o.rc);
            // The run's work reached the store opened late.
            if (o.target == SaveTarget::Tree && o.rc == Result_Code::Ok &&
                o.serial == state.records.store_opened_late_write) {
                state.records.store_opened_late_write = 0;
                state.records.store_opened_late_notice = true;
            }
        }
    }
    if (cookies)
        cookie_jar_writes_ended(cookie_failure != Result_Code::Ok,
                                write_failure_reason(cookie_failure));
    // To the new store, or told as not saved where none could be made.
    if (cookies_again) cookie_jars_persist_dirty_now();
    // The documents of the tree's writes that met damage (or were dropped for it) likewise.
    if (damage_met && request_contents_unsent()) save_tree_changes();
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
    // What the session's saving thread, the settings writer and the store's writer finished
    // is reported first (save_outcome).
    session_take_save_outcomes();
    settings_take_save_outcomes();
    store_writer_report();
    std::int64_t next = 0;
    for (const SaveTarget target : RETRIED) {
        SaveRetryState::Target& t = slot(target);
        if (!t.failed) continue;
        if (session_clock_now() >= t.next_try) {
            // Pushed on before the try, so that a try whose outcome comes later (the
            // session's, from its own thread) or never does not come due again at once.
            t.next_try = session_clock_now() + t.delay;
            t.timed_try = true;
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
