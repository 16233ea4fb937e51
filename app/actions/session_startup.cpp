// The session at start-up: the stored rows read (through the store's connection or one of
// their own), the document and the request tabs' contents read on any thread, and the tabs
// opened on the main thread; and a store that opened only later, whose tabs follow the open
// ones.
#include "app/actions/session_startup.h"

#include <sqlite3.h>

#include <algorithm>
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
#include "app/actions/tree.h"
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

// Bytes of the session that could not be read go aside under a meta key of their own at once,
// so that the user can be told where they are and no save can replace them; when the store
// cannot take them now the first save keeps them before it writes anything (one such text).
// The key they are kept under; empty when they could be neither kept nor left to that save.
std::string keep_unreadable(sqlite3* db, std::string text) {
    // A row that cannot be replaced (its pages damaged) is met again at every start, and a
    // rebuild keeps what it could read of a row: the same bytes are not kept twice.
    if (std::optional<std::string> kept = store_find_kept_session(db, text)) {
        logf(LogLevel::Warning, "The unreadable session text is kept under meta key %q", *kept);
        return std::move(*kept);
    }
    std::string key = std::string(SESSION_UNREADABLE_KEY_PREFIX) + ulid_encode(ulid_generate());
    if (store_save_gate() == StoreGate::Open) {
        const Result_Code rc = store_set_meta(db, key, text);
        if (rc == Result_Code::Ok) {
            logf(LogLevel::Warning, "Kept the unreadable session text under meta key %q", key);
            return key;
        }
        logf(LogLevel::Error, "Failed to keep the unreadable session under %q: %v", key, rc);
    }
    if (state.session.unreadable_document) {
        log(LogLevel::Error, "The unreadable session text is left where it is stored");
        return {};
    }
    state.session.unreadable_key = key;
    state.session.unreadable_document = std::make_shared<const std::string>(std::move(text));
    return key;
}

// An unreadable stored document, kept aside; the user is told where.
void keep_unreadable_at_startup(sqlite3* db, std::string text) {
    state.session.unreadable_notice = keep_unreadable(db, std::move(text));
}

// Moves the content of tab `t`'s row into t.content; false (told) when the row is missing or
// could not be read, and then the row's failure and what could be read of it. When the rows
// could not be listed (`listing`), a row not among them is one that could not be read.
bool take_content(std::vector<SessionContentRow>& rows, SessionTab& t,
                  const std::optional<Result_Code>& listing, std::optional<Result_Code>& failure,
                  std::string& salvaged) {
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
    if (listing) {
        logf(LogLevel::Error, "Failed to read session request content %q: %v", t.content_key,
             *listing);
        failure = listing;
        return false;
    }
    logf(LogLevel::Error, "Failed to read session request content %q: it is not stored",
         t.content_key);
    return false;
}

// The name of the request of stored tab `t` for the user; empty when it has none anywhere.
std::string name_of_unread_tab(const SessionTab& t, std::string name) {
    if (!name.empty()) return name;
    const Ulid id = ulid_decode(t.id);
    if (!id.is_zero()) {
        if (const Request* r = find_request_anywhere(id)) return r->name;
    }
    return {};
}

// Keeps aside what could be read of each tab whose content could not be read, and tells the
// user which tabs they were: those the reading met (`prepared`), and those whose rows a rebuild
// at the load could not read. `rebuilt`: a new store took the damaged one's place at this
// start, without the rows that failed.
void tell_unread_tabs(PreparedSession& prepared, bool rebuilt) {
    UnreadTabsNotice notice;
    notice.rows_stay = !rebuilt;
    sqlite3* db = state.records.store.get();
    for (PreparedSession::UnreadTab& u : prepared.unread_tabs) {
        const SessionTab& t = prepared.session.tabs.at(u.tab);
        notice.names.push_back(name_of_unread_tab(t, std::move(u.name)));
        if (u.salvaged.empty() || !db) continue;
        logf(LogLevel::Warning, "Read %d bytes of the stored tab's content before it failed",
             static_cast<std::int64_t>(u.salvaged.size()));
        std::string key = keep_unreadable(db, std::move(u.salvaged));
        if (!key.empty()) notice.kept_keys.push_back(std::move(key));
    }
    std::vector<SessionContentLoss> lost = std::move(state.session.contents_lost_in_rebuild);
    state.session.contents_lost_in_rebuild.clear();
    for (SessionContentLoss& loss : lost) {
        for (const SessionTab& t : prepared.session.tabs) {
            if (t.kind != "request" || t.content_key != loss.key) continue;
            notice.names.push_back(name_of_unread_tab(t, std::move(loss.name)));
            if (!loss.kept_key.empty()) notice.kept_keys.push_back(std::move(loss.kept_key));
            notice.rows_stay = false;
            break;
        }
    }
    if (notice.names.empty()) return;
    std::sort(notice.kept_keys.begin(), notice.kept_keys.end());
    notice.kept_keys.erase(std::unique(notice.kept_keys.begin(), notice.kept_keys.end()),
                           notice.kept_keys.end());
    state.session.unread_tabs_notice = std::move(notice);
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
            rc != Result_Code::Ok) {
            logf(LogLevel::Error, "Failed to read the stored session's contents: %v", rc);
            stored.contents_failure = rc;
        }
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
        if (!t.content_key.empty() &&
            !take_content(stored.contents, t, stored.contents_failure, failure, salvaged)) {
            // Not reopened. A row that could not be read keeps its entry, so that no save drops
            // the row; what could be read of it is kept aside and told, as for a document that
            // fails; a damaged one has the store rebuilt.
            SessionRequestRead& read = p.reads.emplace_back();
            if (!failure) continue;
            read.keep = true;
            if (result_is_damage(*failure)) p.row_damaged = true;
            std::string name = session_content_name(salvaged);
            p.unread_tabs.push_back({static_cast<std::size_t>(&t - p.session.tabs.data()),
                                     std::move(name), std::move(salvaged)});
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
    const bool rebuilt = prepared.row_damaged && state.records.store &&
                         state.records.store_loaded &&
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
        tell_unread_tabs(prepared, rebuilt);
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
    // meanwhile, with what was typed in them, and the tabs after a rebuild at this start:
    // until then the new store holds the damaged one's session, which names rows it lacks.
    const bool stored_nowhere = session_take_restored_stored_nowhere() > 0;
    if (store_mark_tabs_of_left_out_contents() || stored_nowhere || opened_meanwhile || rebuilt ||
        state.session.unread_tabs_notice)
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
    tell_unread_tabs(prepared, false);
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

std::optional<UnreadTabsNotice> session_take_unread_tabs_notice() {
    return std::exchange(state.session.unread_tabs_notice, std::nullopt);
}

void session_reset_kept() {
    state.session.kept_tabs.clear();
    state.session.unreadable_document.reset();
    state.session.unreadable_key.clear();
    state.session.unreadable_notice.reset();
    state.session.unread_tabs_notice.reset();
    state.session.written = SessionWriteMemo{};
}

}  // namespace tf