// The session at start-up: the stored rows read (through the store's connection or one of
// their own), the document and the request tabs' contents read on any thread, and the tabs
// opened on the main thread; and a store that opened only later, whose tabs follow the open
// ones.
#include "app/actions/session_startup.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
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

namespace {

// The content rows into `stored`; a read given up once `*stop` was set is no failure (what it
// read is dropped), a listing SQLite was interrupted on is.
void read_contents(sqlite3* db, StoredSession& stored, const std::atomic<bool>* stop) {
    const Result_Code rc = store_read_session_contents(db, stored.contents, stop);
    if (rc == Result_Code::Ok) return;
    if (rc == Result_Code::Interrupt && stop && stop->load(std::memory_order_relaxed)) return;
    logf(LogLevel::Error, "Failed to read the stored session's contents: %v", rc);
    stored.contents_failure = rc;
}

}  // namespace

StoredSession session_load_stored(sqlite3* db, const std::atomic<bool>* stop) {
    StoredSession stored;
    SessionRowRead read = store_read_session(db);
    stored.document = std::move(read.document);
    stored.row_failure = read.failure;
    stored.salvaged = std::move(read.salvaged);
    if (stored.document) {
        stored.order = store_load_session_order(db);
        read_contents(db, stored, stop);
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

namespace {

// The document and its order, without the tabs' contents: false when there is none that can
// be read (`p` then says what was kept of it).
bool prepare_document(StoredSession& stored, PreparedSession& p) {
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
        return false;
    }
    if (!stored.document) return false;
    std::string error;
    if (!session_from_json(*stored.document, p.session, error)) {
        log(LogLevel::Error, "Failed to unmarshal session:", error);
        p.unreadable = std::move(stored.document);
        return false;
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
    return true;
}

// Every request tab's content of p.session read (from its row, or the document's own text).
void prepare_contents(StoredSession& stored, PreparedSession& p, const std::atomic<bool>* stop) {
    p.reads.reserve(p.session.tabs.size());
    for (SessionTab& t : p.session.tabs) {
        if (stop && stop->load(std::memory_order_relaxed)) return;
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
}

// Saving armed over the tabs as they are now; the tabs of requests whose stored content (or
// row) a rebuild at the start left out are written at once, so that a later start marks
// them too, and so are the tabs after a rebuild at this start (until then the new store holds
// the damaged one's session, which names rows it lacks) or with tabs that could not be read.
void arm_saving(bool rebuilt) {
    state.session.armed_signature = session_tabs_signature();
    session_save_arm();
    const bool stored_nowhere = session_take_restored_stored_nowhere() > 0;
    if (store_mark_tabs_of_left_out_contents() || stored_nowhere || rebuilt ||
        state.session.unread_tabs_notice)
        save_session_now();
}

// A new store takes the place of a damaged one the read met, before what could be read of
// the row is kept in it; the tabs are told about by the kept row's notice.
bool rebuild_if_damaged(const PreparedSession& prepared) {
    return prepared.row_damaged && state.records.store && state.records.store_loaded &&
           store_damage_found(DamageFoundBy::SessionRead);
}

// What could be read of a document that could not be, kept aside.
void keep_unreadable_document(PreparedSession& prepared) {
    if (prepared.unreadable && state.records.store.get()) {
        keep_unreadable_at_startup(state.records.store.get(), std::move(*prepared.unreadable));
    } else if (prepared.row_unreadable) {
        state.session.unreadable_notice = std::string();  // nothing of it could be kept
    }
}

}  // namespace

PreparedSession session_prepare(StoredSession stored, const std::atomic<bool>* stop) {
    PreparedSession p;
    if (prepare_document(stored, p)) prepare_contents(stored, p, stop);
    return p;
}

PreparedSession session_prepare_contents(sqlite3* db, std::vector<SessionTab> tabs,
                                         const std::atomic<bool>* stop) {
    StoredSession stored;
    read_contents(db, stored, stop);
    PreparedSession p;
    p.readable = true;
    p.session.tabs = std::move(tabs);
    prepare_contents(stored, p, stop);
    return p;
}

SessionOpen session_open_stored() {
    sqlite3* db = state.config.active_instance ? nullptr : state.records.store.get();
    if (!db) {
        session_apply(PreparedSession{});
        return SessionOpen::Opened;
    }
    // A document of an older build holds every content, possibly hundreds of megabytes: it
    // is read off the frame, and so is one whose length cannot be told.
    const std::optional<std::int64_t> size = store_session_document_size(db);
    if (!size || *size > SESSION_DOCUMENT_READ_AT_ONCE) return SessionOpen::DocumentToRead;
    const ForgetKnownHashes forget;
    session_reset_kept();
    StoredSession stored;
    SessionRowRead read = store_read_session(db);
    stored.document = std::move(read.document);
    stored.row_failure = read.failure;
    stored.salvaged = std::move(read.salvaged);
    if (stored.document) stored.order = store_load_session_order(db);
    PreparedSession p;
    if (!prepare_document(stored, p)) {
        const bool rebuilt = rebuild_if_damaged(p);
        keep_unreadable_document(p);
        arm_saving(rebuilt);
        return SessionOpen::Opened;
    }
    // Every tab now; a request tab whose content is a row of its own opens off the frame,
    // one whose content the document holds (a small document of an older build) at once.
    const std::size_t reopened =
        restore_session_tabs(p.session, [](std::size_t, const SessionTab& t) {
            if (!t.content_key.empty()) return restore_opening_request_tab(t);
            return restore_request_tab(t, session_read_request_tab(t));
        });
    logf(LogLevel::Info, "Reopened %d of the %d stored tabs, %d of them opening",
         static_cast<std::int64_t>(reopened), static_cast<std::int64_t>(p.session.tabs.size()),
         static_cast<std::int64_t>(state.session.opening.size()));
    state.session.document_of_opening = {p.session.generation, p.document_active, p.document_mru};
    if (state.session.opening.empty())
        remember_restored_document(p.session.generation, p.document_active, p.document_mru);
    arm_saving(false);
    return state.session.opening.empty() ? SessionOpen::Opened : SessionOpen::ContentsToRead;
}

std::vector<std::pair<std::int64_t, SessionTab>> session_opening_tabs() {
    return state.session.opening;
}

bool session_fill_opening(const std::vector<std::int64_t>& serials, PreparedSession prepared) {
    const ForgetKnownHashes forget;
    const bool rebuilt = rebuild_if_damaged(prepared);
    // Filling a tab changes nothing the session holds: tabs as they were when saving was
    // armed still count as unchanged (a run that saves nothing tells only real changes).
    const bool as_armed = session_tabs_signature() == state.session.armed_signature;
    bool filled = false;
    for (std::size_t i = 0; i < serials.size(); ++i) {
        SessionRequestRead read =
            i < prepared.reads.size() ? std::move(prepared.reads[i]) : SessionRequestRead{};
        filled |= session_fill_opening_tab(serials[i], std::move(read));
    }
    tell_unread_tabs(prepared, rebuilt);
    if (as_armed) state.session.armed_signature = session_tabs_signature();
    // Nothing was saved since the tabs were made and they are all as the document holds
    // them: the next save that moves only the active tab writes the order row alone.
    const SessionState::DocumentOrder& d = state.session.document_of_opening;
    if (state.session.opening.empty() && state.session.written.store_serial == 0)
        remember_restored_document(d.generation, d.active, d.mru);
    const bool stored_nowhere = session_take_restored_stored_nowhere() > 0;
    if (store_mark_tabs_of_left_out_contents() || stored_nowhere || rebuilt ||
        state.session.unread_tabs_notice)
        save_session_now();
    return filled;
}

bool session_apply(PreparedSession prepared) {
    const ForgetKnownHashes forget;
    session_reset_kept();
    const bool rebuilt = rebuild_if_damaged(prepared);
    const bool restored = prepared.readable;
    if (restored) {
        const std::size_t stored = prepared.session.tabs.size();
        const std::size_t reopened = restore_session(prepared.session, std::move(prepared.reads));
        logf(LogLevel::Info, "Reopened %d of the %d stored tabs",
             static_cast<std::int64_t>(reopened), static_cast<std::int64_t>(stored));
        remember_restored_document(prepared.session.generation, prepared.document_active,
                                   prepared.document_mru);
        tell_unread_tabs(prepared, rebuilt);
    } else {
        keep_unreadable_document(prepared);
    }
    arm_saving(rebuilt);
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
    const std::size_t reopened = restore_session(prepared.session, std::move(prepared.reads));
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