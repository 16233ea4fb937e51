// Saving the session: the save of the open tabs made now on this thread, or handed to the
// saving thread (app/actions/session_save_thread), and what became of each.
#include "app/actions/session_save.h"

#include <sqlite3.h>

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/actions/app_state.h"
#include "app/actions/save_gate.h"
#include "app/actions/save_retry.h"
#include "app/actions/session_document.h"
#include "app/actions/session_save_thread.h"
#include "app/actions/sidebar_open.h"
#include "app/actions/store_repair.h"
#include "app/actions/tab_body_texts.h"
#include "app/model/hash.h"
#include "app/store/save_health.h"
#include "app/store/session.h"
#include "app/store/store.h"
#include "base/background_release.h"
#include "base/log.h"

namespace tf {

namespace {

// Applies what became of a save: a failed one leaves the store as it was, so the next save
// writes the whole document again; a kept unreadable document is not kept twice.
void apply_outcome(const SessionSaveOutcome& outcome) {
    SessionWriteMemo& memo = state.session.written;
    if (outcome.rc != Result_Code::Ok && memo.store_serial == outcome.store_serial) {
        memo.store_serial = 0;
        memo.generation.clear();
    }
    // Superseded by a later save (the quit's last one) and given up: neither a failure nor a
    // success to tell.
    if (outcome.rc == Result_Code::Interrupt) return;
    // Damage met by the save of the store it was made for: a new store takes the damaged
    // one's place, and the tabs are written to it whole (store_damage_found).
    if (result_is_damage(outcome.rc) && outcome.store_serial == state.records.store_serial) {
        if (!store_failure_was_damage(outcome.rc, outcome.store_serial))
            store_tell_not_saved(SaveTarget::Session);
        return;
    }
    save_outcome(SaveTarget::Session, outcome.rc == Result_Code::Ok,
                 outcome.rc == Result_Code::Ok ? std::string_view()
                                               : sqlite3_errstr(static_cast<int>(outcome.rc)));
    if (outcome.rc != Result_Code::Ok) return;
    if (!outcome.unreadable_key.empty() && outcome.unreadable_key == state.session.unreadable_key) {
        state.session.unreadable_document.reset();
        state.session.unreadable_key.clear();
    }
}

void take_saver_outcomes() {
    for (const SessionSaveOutcome& o : session_saver_take_outcomes()) apply_outcome(o);
}

// The store connection a save may go to; null when there is none (only a missing connection
// is logged).
sqlite3* session_store() {
    const StoreGate gate = store_save_gate();
    if (gate == StoreGate::NotStored) return nullptr;
    if (gate != StoreGate::Open) {
        // A damaged store takes no write (a new one takes its place, or nothing is saved):
        // without a tab there is nothing to lose. A run that works on what it could load, or
        // on a stand-in, must not replace what the store holds: changed tabs are lost at exit.
        const bool damaged = gate == StoreGate::Damaged || gate == StoreGate::RebuildWaits;
        if (damaged ? !state.tabs.empty() : session_tabs_changed())
            save_refused(SaveTarget::Session, gate);
        return nullptr;
    }
    sqlite3* db = state.records.store.get();
    if (!db) log(LogLevel::Error, "Failed to persist session");
    return db;
}

// A copy of what the request document of `r`, the request of tab `serial`, holds, to be
// written out by the thread that writes the save: nothing in it points at the main thread's
// records, and its body text is the one the tab's saves share (a body that did not change
// since the tab's last save is not copied again).
std::shared_ptr<SessionContent> session_content_of(std::int64_t serial, const Request& r) {
    auto content = std::make_shared<SessionContent>();
    content->copy = tab_request_copy(serial, r);
    return content;
}

// The save of the open tabs as they are now, sharing nothing the main thread changes later.
// What the memo says is stored is updated as if the save succeeded (apply_outcome undoes it).
SessionSaveJob prepare_save(SessionWrite how) {
    SessionWriteMemo& memo = state.session.written;
    if (memo.store_serial != state.records.store_serial) {
        memo.store_serial = 0;
        memo.generation.clear();
    }
    SessionSkeleton k = session_skeleton();
    std::vector<u128> hashes;
    std::vector<std::string> extras;
    std::string signature = session_signature(k, hashes, extras);
    const std::string generation = generation_of(signature);
    Session& s = k.session;
    SessionSaveJob job;
    job.store_serial = state.records.store_serial;
    job.order_json = session_order_to_json(SessionOrder{generation, s.active_tab_index, s.mru});

    const bool tabs_stored = memo.store_serial != 0 && memo.generation == generation &&
                             memo.tabs_signature == signature && !state.session.unreadable_document;
    const bool order_stored =
        memo.document_active_tab_index == s.active_tab_index && memo.document_mru == s.mru;
    if (tabs_stored && (how == SessionWrite::Changes || order_stored)) {
        // Only the active tab or the order moved: the small row, not every body again.
        job.order_only = true;
        return job;
    }

    // Contents unchanged since the last save are not written out again; the others are, and
    // kept for the next save. Closed tabs' contents go.
    std::unordered_map<std::int64_t, SessionContentCache> contents;
    job.contents.assign(s.tabs.size(), nullptr);
    for (std::size_t i = 0; i < s.tabs.size(); ++i) {
        const Request* r = k.requests[i];
        if (!r) continue;
        SessionContentCache entry;
        auto it = memo.contents.find(k.serials[i]);
        if (it != memo.contents.end() && it->second.hash == hashes[i] &&
            it->second.extras == extras[i]) {
            entry = std::move(it->second);
        } else {
            entry.hash = hashes[i];
            entry.extras = std::move(extras[i]);
            entry.content = session_content_of(k.serials[i], *r);
        }
        auto [slot, _] = contents.insert_or_assign(k.serials[i], std::move(entry));
        job.contents[i] = slot->second.content;
    }
    // The contents no longer kept may be the last holders of a body copy of many megabytes,
    // which the releasing thread frees instead of the frame's.
    if (!memo.contents.empty()) release_in_background_value(std::move(memo.contents));
    memo.contents = std::move(contents);
    job.active_tab_index = s.active_tab_index;
    job.mru = s.mru;
    job.generation = generation;
    job.tabs = std::move(s.tabs);
    if (state.session.unreadable_document) {
        if (state.session.unreadable_key.empty()) {
            state.session.unreadable_key =
                std::string(SESSION_UNREADABLE_KEY_PREFIX) + ulid_encode(ulid_generate());
        }
        job.unreadable_document = state.session.unreadable_document;
        job.unreadable_key = state.session.unreadable_key;
    }
    memo.store_serial = state.records.store_serial;
    memo.generation = generation;
    memo.tabs_signature = std::move(signature);
    memo.document_active_tab_index = job.active_tab_index;
    memo.document_mru = job.mru;
    return job;
}

}  // namespace

void persist_session(SessionWrite how) {
    // A tab whose content is still being read has nothing to write yet: the save is written
    // once it is filled, never a stand-in over what the store holds.
    if (request_opens_pending()) {
        request_opens_save_session_after();
        return;
    }
    // Whatever the saving thread still holds is written first, so that this save is the last.
    session_saver_flush();
    take_saver_outcomes();
    sqlite3* db = session_store();
    if (!db) return;
    SessionSaveJob job = prepare_save(how);
    const Result_Code rc = session_write_job(db, job);
    apply_outcome({state.records.store_serial, rc, job.unreadable_key});
}

void persist_session_in_background() {
    if (request_opens_pending()) {
        request_opens_save_session_after();
        return;
    }
    if (!session_saver_running()) {
        persist_session();
        return;
    }
    take_saver_outcomes();
    sqlite3* db = session_store();
    if (!db) return;
    std::string path = store_file_of(db);
    if (path.empty()) {  // a store in memory has no second connection
        persist_session();
        return;
    }
    session_saver_post(prepare_save(SessionWrite::Changes), std::move(path),
                       state.records.store_serial);
}

void session_take_save_outcomes() {
    take_saver_outcomes();
}

}  // namespace tf
