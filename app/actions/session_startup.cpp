// The session at start-up: the stored rows read (through the store's connection or one of
// their own), the document and the request tabs' contents read on any thread, and the tabs
// opened on the main thread; and a store that opened only later, whose tabs follow the open
// ones.
#include "app/actions/session_startup.h"

#include <sqlite3.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/actions/app_state.h"
#include "app/actions/save_gate.h"
#include "app/actions/session_document.h"
#include "app/actions/session_reopen.h"
#include "app/actions/session_schedule.h"
#include "app/actions/sidebar_open.h"
#include "app/actions/store_repair.h"
#include "app/actions/tabs.h"
#include "app/store/repository.h"
#include "app/store/session.h"
#include "app/store/store.h"
#include "base/log.h"

namespace tf {

namespace {

// When the reopened tabs are exactly what the stored document holds, the next save that
// only moves the active tab writes the order row alone.
void remember_restored_document(const std::string& generation, std::int64_t active,
                                std::vector<std::int64_t> mru) {
    if (generation.empty() || !state.session.kept_tabs.empty()) return;
    SessionSkeleton k = session_skeleton();
    std::vector<u128> hashes;
    std::vector<std::string> extras;
    std::string signature = session_signature(k, hashes, extras);
    if (generation_of(signature) != generation) return;
    SessionWriteMemo& memo = state.session.written;
    memo.store_serial = state.records.store_serial;
    memo.generation = generation;
    memo.tabs_signature = std::move(signature);
    memo.document_active_tab_index = active;
    memo.document_mru = std::move(mru);
}

// An unreadable stored document goes aside under a meta key of its own at once, so that the
// user can be told where it is and no save can replace it; when the store cannot take it now
// the first save keeps it before it writes anything.
void keep_unreadable_at_startup(sqlite3* db, std::string text) {
    // A row that cannot be replaced (its pages damaged) is met again at every start: what
    // an earlier start kept of it is not kept twice.
    if (std::optional<std::string> kept = store_find_kept_session(db, text)) {
        logf(LogLevel::Warning, "The unreadable session document is kept under meta key %q", *kept);
        state.session.unreadable_notice = std::move(*kept);
        return;
    }
    state.session.unreadable_key =
        std::string(SESSION_UNREADABLE_KEY_PREFIX) + ulid_encode(ulid_generate());
    state.session.unreadable_notice = state.session.unreadable_key;
    if (store_save_gate() == StoreGate::Open) {
        const Result_Code rc = store_set_meta(db, state.session.unreadable_key, text);
        if (rc == Result_Code::Ok) {
            logf(LogLevel::Warning, "Kept the unreadable session document under meta key %q",
                 state.session.unreadable_key);
            return;
        }
        logf(LogLevel::Error, "Failed to keep the unreadable session under %q: %v",
             state.session.unreadable_key, rc);
    }
    state.session.unreadable_document = std::make_shared<const std::string>(std::move(text));
}

// Moves the content of tab `t`'s row into t.content; false (told) when the row is missing or
// could not be read, and then the row's failure and what could be read of it.
bool take_content(std::vector<SessionContentRow>& rows, SessionTab& t,
                  std::optional<Result_Code>& failure, std::string& salvaged) {
    for (SessionContentRow& row : rows) {
        if (row.key != t.content_key) continue;
        if (row.failure) {
            logf(LogLevel::Error, "Failed to read the stored session: %v", *row.failure);
            failure = row.failure;
            salvaged = std::move(row.salvaged);
            return false;
        }
        if (!row.content) break;
        t.content = std::move(*row.content);
        row.content.reset();
        return true;
    }
    logf(LogLevel::Error, "Failed to read session request content %q: it is not stored",
         t.content_key);
    return false;
}

}  // namespace

StoredSession session_load_stored() {
    if (state.config.active_instance || !state.records.store.get()) return StoredSession{};
    return session_load_stored(state.records.store.get());
}

StoredSession session_load_stored(sqlite3* db) {
    StoredSession stored;
    SessionRowRead read = store_read_session(db);
    stored.document = std::move(read.document);
    stored.row_failure = read.failure;
    stored.salvaged = std::move(read.salvaged);
    if (stored.document) {
        stored.order = store_load_session_order(db);
        if (const Result_Code rc = store_read_session_contents(db, stored.contents);
            rc != Result_Code::Ok)
            logf(LogLevel::Error, "Failed to read the stored session's contents: %v", rc);
    }
    return stored;
}

std::string session_store_file() {
    if (state.config.active_instance || !state.records.store.get()) return {};
    // A read-only store is read only through its own connection's way of opening it.
    if (state.records.store_read_only) return {};
    return store_file_of(state.records.store.get());
}

std::optional<StoredSession> session_load_stored_from_file(const std::string& store_file) {
    DbPtr db;
    if (store_file.empty() || !store_open_second(store_file, db)) return std::nullopt;
    return session_load_stored(db.get());
}

PreparedSession session_prepare(StoredSession stored) {
    PreparedSession p;
    if (stored.row_failure) {
        // Told and kept like a document that does not parse, as far as it can be read.
        logf(LogLevel::Error, "Failed to read the stored session: %v", *stored.row_failure);
        p.row_unreadable = true;
        p.row_damaged = result_is_damage(*stored.row_failure);
        if (!stored.salvaged.empty()) {
            logf(LogLevel::Warning, "Read %d bytes of the stored session before it failed",
                 static_cast<std::int64_t>(stored.salvaged.size()));
            p.unreadable = std::move(stored.salvaged);
        }
        return p;
    }
    if (!stored.document) return p;
    std::string error;
    if (!session_from_json(*stored.document, p.session, error)) {
        log(LogLevel::Error, "Failed to unmarshal session:", error);
        p.unreadable = std::move(stored.document);
        return p;
    }
    p.readable = true;
    p.document_active = p.session.active_tab_index;
    p.document_mru = p.session.mru;
    if (stored.order) {
        SessionOrder order;
        if (session_order_from_json(*stored.order, order, error)) {
            session_apply_order(p.session, order);
        } else {
            log(LogLevel::Error, "Failed to read the session order:", error);
        }
    }
    p.reads.reserve(p.session.tabs.size());
    for (SessionTab& t : p.session.tabs) {
        if (t.kind != "request") {
            p.reads.emplace_back();
            continue;
        }
        std::optional<Result_Code> failure;
        std::string salvaged;
        if (!t.content_key.empty() && !take_content(stored.contents, t, failure, salvaged)) {
            // Not reopened. What could be read of a row that fails is kept aside and told, as
            // for a document that fails; a damaged one has the store rebuilt.
            p.reads.emplace_back();
            if (failure && result_is_damage(*failure)) p.row_damaged = true;
            if (!salvaged.empty() && !p.unreadable) {
                logf(LogLevel::Warning,
                     "Read %d bytes of the stored tab's content before it failed",
                     static_cast<std::int64_t>(salvaged.size()));
                p.unreadable = std::move(salvaged);
            }
            continue;
        }
        p.reads.push_back(session_read_request_tab(t));
        // The content was read; only an entry that must be kept still needs its text.
        if (!p.reads.back().keep) std::string().swap(t.content);
    }
    return p;
}

bool session_apply(PreparedSession prepared) {
    const ForgetKnownHashes forget;
    session_reset_kept();
    // A new store takes the damaged one's place before what could be read of the row is
    // kept in it (below); the tabs are told about by the kept row's notice.
    if (prepared.row_damaged && state.records.store && state.records.store_loaded)
        store_damage_found(DamageFoundBy::SessionRead);
    const bool restored = prepared.readable;
    // Tabs the user opened while the saved ones were read: the store holds none of them yet.
    const bool opened_meanwhile = !state.tabs.empty();
    if (restored) {
        const std::size_t stored = prepared.session.tabs.size();
        const std::size_t reopened =
            restore_session_merging(prepared.session, std::move(prepared.reads));
        logf(LogLevel::Info, "Reopened %d of the %d stored tabs",
             static_cast<std::int64_t>(reopened), static_cast<std::int64_t>(stored));
        remember_restored_document(prepared.session.generation, prepared.document_active,
                                   prepared.document_mru);
        // A tab's content that could not be read.
        if (prepared.unreadable && state.records.store.get())
            keep_unreadable_at_startup(state.records.store.get(), std::move(*prepared.unreadable));
    } else if (prepared.unreadable && state.records.store.get()) {
        keep_unreadable_at_startup(state.records.store.get(), std::move(*prepared.unreadable));
    } else if (prepared.row_unreadable) {
        state.session.unreadable_notice = std::string();  // nothing of it could be kept
    }
    requests_edited_before_armed_forget();
    state.session.armed_signature = session_tabs_signature();
    session_save_arm();
    // Tabs of requests whose stored content (or row) a rebuild at the start left out: the
    // session says so at once, so that a later start marks them too. So are the tabs opened
    // meanwhile, with what was typed in them.
    const bool stored_nowhere = session_take_restored_stored_nowhere() > 0;
    if (store_mark_tabs_of_left_out_contents() || stored_nowhere || opened_meanwhile)
        save_session_now();
    return restored;
}

void session_merge_stored() {
    const ForgetKnownHashes forget;
    StoredSession stored = session_load_stored();
    if (!stored.document) return;
    PreparedSession prepared = session_prepare(std::move(stored));
    if (!prepared.readable) {
        // Kept aside under a key of its own before the next save replaces it.
        if (prepared.unreadable && state.records.store.get())
            keep_unreadable_at_startup(state.records.store.get(), std::move(*prepared.unreadable));
        return;
    }
    // The open tabs stay as they are, the most recent ones; the stored ones follow them.
    const std::size_t open = state.tabs.size();
    const std::size_t reopened =
        restore_session_merging(prepared.session, std::move(prepared.reads));
    requests_edited_before_armed_forget();
    // A tab's content that could not be read is kept aside and told.
    if (prepared.unreadable && state.records.store.get())
        keep_unreadable_at_startup(state.records.store.get(), std::move(*prepared.unreadable));
    session_take_restored_stored_nowhere();
    store_mark_tabs_of_left_out_contents();  // written by the session's next save
    logf(LogLevel::Info, "Reopened %d stored tabs after the %d open ones",
         static_cast<std::int64_t>(reopened), static_cast<std::int64_t>(open));
}

bool session_restore_at_startup() {
    return session_apply(session_prepare(session_load_stored()));
}

std::optional<std::string> session_take_unreadable_notice() {
    return std::exchange(state.session.unreadable_notice, std::nullopt);
}

void session_reset_kept() {
    state.session.kept_tabs.clear();
    state.session.unreadable_document.reset();
    state.session.unreadable_key.clear();
    state.session.unreadable_notice.reset();
    state.session.written = SessionWriteMemo{};
}

}  // namespace tf