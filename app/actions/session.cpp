// The session of open tabs, on the actions' side: its document made from the tabs, saved
// now or by the saving thread, and read back at start-up to reopen them.
//
// Sections: methods, records and kept entries; the document of the open tabs; saving;
// reopening tabs; start-up.
#include "app/actions/session.h"

#include <sqlite3.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/actions/app_state.h"
#include "app/actions/save_gate.h"
#include "app/actions/save_retry.h"
#include "app/actions/session_saver.h"
#include "app/actions/session_schedule.h"
#include "app/actions/sidebar_open.h"
#include "app/actions/store_repair.h"
#include "app/actions/tab_body_texts.h"
#include "app/actions/tabs.h"
#include "app/actions/tree.h"
#include "app/model/hash.h"
#include "app/model/lifecycle.h"
#include "app/model/record_json.h"
#include "app/model/url.h"
#include "app/store/repository.h"
#include "app/store/save_health.h"
#include "app/store/store.h"
#include "base/background_release.h"
#include "base/json.h"
#include "base/large_pages.h"
#include "base/log.h"
#include "base/text.h"

namespace tf {

// ---- Methods, records and kept entries --------------------------------------------------

namespace {

std::optional<HttpMethod> method_from_text(std::string_view text) {
    static constexpr std::string_view NAMES[] = {"Get",  "Post",    "Delete",  "Patch", "Put",
                                                 "Head", "Connect", "Options", "Trace"};
    const std::string p = to_pascal_case(text);
    for (std::size_t i = 0; i < std::size(NAMES); ++i) {
        if (p == NAMES[i]) return static_cast<HttpMethod>(i);
    }
    return std::nullopt;
}

Collection* find_collection_anywhere(Ulid id) {
    for (Workspace& w : state.records.workspaces) {
        for (auto& top : w.collections) {
            if (Collection* c = find_collection_by_id(top.get(), id)) return c;
        }
    }
    return nullptr;
}

void keep(const SessionTab& tab) {
    state.session.kept_tabs.push_back(tab);
}

// Tabs reopened since the last look whose stored request is gone (restore_request_tab): the
// session's next save says so, so that a later start shows them unsaved too.
int g_restored_stored_nowhere = 0;

// The serial of the first open tab that shows `tab`'s record: a document that lists one
// collection or environment twice opens two tabs of it, and its stored order names the first.
std::int64_t first_tab_showing(const TabItem& tab) {
    const std::int64_t i = find_tab_by_payload(tab.payload());
    return i >= 0 ? state.tabs[static_cast<std::size_t>(i)].serial : tab.serial;
}

}  // namespace

// ---- The document of the open tabs ------------------------------------------------------

namespace {

// The ids a request's document holds but its hash leaves out.
std::string content_extras(const Request& r) {
    std::string x = ulid_encode(r.id);
    x += '/';
    if (r.collection) x += ulid_encode(r.collection->id);
    auto ids = [&x](const auto& rows) {
        x += '/';
        for (const auto& row : rows) {
            x += std::to_string(row.id);
            x += ',';
        }
    };
    ids(r.query_params);
    ids(r.headers);
    ids(r.body.structured);
    return x;
}

// The open tabs as the session holds them, the request tabs' contents not yet written
// (`requests[i]` is the request of tabs[i], or null; `serials[i]` its tab's serial, or 0),
// then the entries kept from the restore.
struct SessionSkeleton {
    Session session;
    std::vector<const Request*> requests;
    std::vector<std::int64_t> serials;
};

SessionSkeleton session_skeleton() {
    // The tabs' modified marks as they are, not as an edit left them a few frames ago.
    request_modified_checks_finish();
    SessionSkeleton k;
    Session& s = k.session;
    std::vector<std::int64_t> position(state.tabs.size(), -1);
    for (std::size_t i = 0; i < state.tabs.size(); ++i) {
        const TabItem& tab = state.tabs[i];
        SessionTab st;
        const Request* request = nullptr;
        switch (tab.kind) {
            case TabKind::Request: {
                const Request& r = *tab.request;
                request = &r;
                st.kind = "request";
                st.id = ulid_encode(r.id);
                if (r.collection) st.collection_id = ulid_encode(r.collection->id);
                st.modified = r.is_modified;
                st.baseline_hash = u128_to_hex(r.modification_hash);
                break;
            }
            case TabKind::Collection:
                st.kind = "collection";
                st.id = ulid_encode(tab.collection->id);
                break;
            case TabKind::Environment:
                st.kind = "environment";
                st.id = ulid_encode(tab.environment->id);
                break;
            case TabKind::None:
                break;
        }
        position[i] = static_cast<std::int64_t>(s.tabs.size());
        s.tabs.push_back(std::move(st));
        k.requests.push_back(request);
        k.serials.push_back(tab.serial);
    }
    const std::int64_t a = state.active_tab_index;
    if (a >= 0 && a < static_cast<std::int64_t>(position.size())) {
        s.active_tab_index = position[static_cast<std::size_t>(a)];
    }
    for (const std::int64_t serial : state.mru) {
        for (std::size_t i = 0; i < state.tabs.size(); ++i) {
            if (state.tabs[i].serial != serial) continue;
            if (position[i] >= 0) s.mru.push_back(position[i]);
            break;
        }
    }
    for (const SessionTab& kept : state.session.kept_tabs) {
        s.tabs.push_back(kept);
        k.requests.push_back(nullptr);
        k.serials.push_back(0);
    }
    return k;
}

// The hash of tab `serial`'s request when it was just computed elsewhere.
std::optional<u128> known_hash_of(std::int64_t serial) {
    if (serial == 0) return std::nullopt;
    for (const auto& [tab, hash] : state.session.known_hashes) {
        if (tab == serial) return hash;
    }
    return std::nullopt;
}

// Everything of the tabs that the document holds, in a few bytes per tab: the request
// contents by their hash and ids. Equal signatures give equal tab texts.
std::string session_signature(const SessionSkeleton& k, std::vector<u128>& hashes,
                              std::vector<std::string>& extras) {
    std::string sig;
    hashes.assign(k.session.tabs.size(), 0);
    extras.assign(k.session.tabs.size(), std::string());
    for (std::size_t i = 0; i < k.session.tabs.size(); ++i) {
        const SessionTab& t = k.session.tabs[i];
        sig += t.kind + '|' + t.id + '|' + t.collection_id + (t.modified ? "|1|" : "|0|") +
               t.baseline_hash + '|';
        if (const Request* r = k.requests[i]) {
            std::optional<u128> known = known_hash_of(k.serials[i]);
            // A large body's hash made over frames after its last edit is not made again.
            if (!known) known = tab_body_known_hash(k.serials[i], *r);
            hashes[i] = known ? *known : hash_request(*r);
            extras[i] = content_extras(*r);
            sig += u128_to_hex(hashes[i]) + '|' + extras[i];
        } else {
            sig += u128_to_hex(hash_text(t.content));
        }
        sig += '\n';
    }
    return sig;
}

std::string generation_of(std::string_view signature) {
    return hash_to_text(hash_text(signature));
}

// ---- Saving -----------------------------------------------------------------------------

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

// Whether the tabs differ from what the store holds as far as this run knows (the restored
// document, or the last save): their kinds, records, contents and marks, not their order.
std::string session_tabs_signature() {
    SessionSkeleton k = session_skeleton();
    std::vector<u128> hashes;
    std::vector<std::string> extras;
    return session_signature(k, hashes, extras);
}

bool session_tabs_changed() {
    const SessionWriteMemo& memo = state.session.written;
    return session_tabs_signature() !=
           (memo.store_serial != 0 ? memo.tabs_signature : state.session.armed_signature);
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

// ---- Reopening tabs ---------------------------------------------------------------------

bool restore_environment_tab(const SessionTab& tab) {
    const Ulid id = ulid_decode(tab.id);
    if (id.is_zero()) return false;
    for (Workspace& w : state.records.workspaces) {
        for (auto& e : w.environments) {
            if (e->id != id) continue;
            TabItem item;
            item.kind = TabKind::Environment;
            item.environment = e.get();
            state.tabs.push_back(std::move(item));
            return true;
        }
    }
    return false;
}

bool restore_collection_tab(const SessionTab& tab) {
    const Ulid id = ulid_decode(tab.id);
    if (id.is_zero()) return false;
    Collection* c = find_collection_anywhere(id);
    if (!c) return false;
    TabItem item;
    item.kind = TabKind::Collection;
    item.collection = c;
    state.tabs.push_back(std::move(item));
    return true;
}

SessionRequestRead session_read_request_tab(const SessionTab& tab) {
    SessionRequestRead out;
    if (tab.content.empty()) return out;
    JsonValue doc;
    JsonError err;
    if (!json_parse(tab.content, doc, err)) {
        log(LogLevel::Error, "Failed to parse session request content:", err.message());
        out.keep = true;
        return out;
    }
    if (!doc.is_object()) {
        out.keep = true;
        return out;
    }
    // The collection is found when the tab is opened, on the main thread.
    Request& r = out.request;
    std::string error;
    if (!get_request(doc, nullptr, r, error)) {
        log(LogLevel::Error, "Failed to read session request:", error);
        out.keep = true;
        return out;
    }
    if (const JsonValue* v = doc.find("name"); v && v->is_string()) r.name = v->string;
    if (const JsonValue* v = doc.find("method"); v && v->is_string()) {
        if (const std::optional<HttpMethod> m = method_from_text(v->string)) r.method = *m;
    }
    // The stored path-parameter values are kept by name; their positions come from the URL.
    std::string url;
    if (const JsonValue* v = doc.find("url"); v && v->is_string()) url = v->string;
    request_set_url_and_path_params(r, url);
    r.id = ulid_decode(tab.id);
    r.modification_hash = session_parse_baseline(tab.baseline_hash);
    r.is_modified = tab.modified;  // as stored; the next edit compares with the baseline
    // The body the tab edits has room to type into, in large pages.
    reserve_in_large_pages(r.body.text, text_edit_capacity(r.body.text.size()));
    // Its line index too, for the editor that shows it (tagged anew when the tab takes it).
    body_index_ahead(r.body);
    // Earlier versions stored tabs whose URL and query rows disagree: the tab shows the URL
    // it sends, as a tab opened from the store does. Aligning is no edit: a tab that matched
    // its baseline still does.
    const u128 as_stored = hash_request(r);
    align_url_and_query_rows(r);
    out.hash = hash_request(r);
    if (out.hash != as_stored && r.modification_hash == as_stored) r.modification_hash = out.hash;
    out.shared_body = shared_text_copy(r.body.text);
    // Until the request changes, saves write back the content it was read from; an aligned
    // request is written anew.
    if (out.hash == as_stored) {
        out.stored = std::make_shared<SessionContent>();
        json_append_string(out.stored->json, tab.content);
        out.stored->written = true;
    }
    out.read = true;
    return out;
}

bool restore_request_tab(const SessionTab& tab, SessionRequestRead read) {
    if (!read.read) {
        if (read.keep) keep(tab);
        return false;
    }
    Collection* collection = nullptr;
    // The tab was saved into a collection, but its request is stored nowhere now (its row was
    // on a damaged page that the start's rebuild left out): the tab holds the only copy.
    bool stored_nowhere = false;
    if (const Ulid cid = ulid_decode(tab.collection_id); !cid.is_zero()) {
        collection = find_collection_anywhere(cid);
        const Ulid id = ulid_decode(tab.id);
        if (!collection || !find_request_in(*collection, id)) {
            // Moved to another collection after the session was last written.
            const Request* stored = find_request_anywhere(id);
            collection = stored ? stored->collection : nullptr;
            stored_nowhere = !stored;
        }
    }
    new_request_tab();
    const std::int64_t serial = state.tabs.back().serial;
    Request& r = *state.tabs.back().request;
    // The request was made whole off the frame: nothing here copies or hashes its body.
    Request made = std::move(read.request);
    r = std::move(made);
    r.collection = collection;
    if (stored_nowhere) {
        // As for a request deleted while its tab is open: unsaved, so that closing it asks
        // and a save puts it in a collection again.
        r.modification_hash = 0;
        r.is_modified = true;
        ++g_restored_stored_nowhere;
    }
    body_text_replaced(r.body);
    r.body.line_index.version = r.body.text_version;
    tab_body_text_set(serial, std::move(read.shared_body), r, read.hash);
    state.session.known_hashes.emplace_back(serial, read.hash);
    if (read.stored) {
        state.session.written.contents[serial] =
            SessionContentCache{read.hash, content_extras(r), std::move(read.stored)};
    }
    return true;
}

namespace {

// The hashes the reads computed hold only until the restore's own saves and signatures are
// made: the next edit changes the requests.
struct ForgetKnownHashes {
    ForgetKnownHashes() = default;
    ForgetKnownHashes(const ForgetKnownHashes&) = delete;
    ForgetKnownHashes& operator=(const ForgetKnownHashes&) = delete;
    ~ForgetKnownHashes() { state.session.known_hashes.clear(); }
};

}  // namespace

bool restore_request_tab(const SessionTab& tab) {
    const ForgetKnownHashes forget;
    return restore_request_tab(tab, session_read_request_tab(tab));
}

void restore_session(const Session& session) {
    const ForgetKnownHashes forget;
    restore_session(session, {});
}

void restore_session(const Session& session, std::vector<SessionRequestRead> reads) {
    const std::size_t n = session.tabs.size();
    std::vector<std::int64_t> restored(n, 0);  // tab serials
    for (std::size_t i = 0; i < n; ++i) {
        const SessionTab& t = session.tabs[i];
        bool appended = false;
        if (t.kind == "environment") {
            appended = restore_environment_tab(t);
        } else if (t.kind == "collection") {
            appended = restore_collection_tab(t);
        } else if (t.kind == "request") {
            appended = i < reads.size() ? restore_request_tab(t, std::move(reads[i]))
                                        : restore_request_tab(t);
        }
        if (appended) restored[i] = first_tab_showing(state.tabs.back());
    }

    auto entry = [&](std::int64_t p) -> std::int64_t {
        return (p >= 0 && p < static_cast<std::int64_t>(n)) ? restored[static_cast<std::size_t>(p)]
                                                            : 0;
    };

    state.active_tab_index = state.tabs.empty() ? -1 : 0;
    if (const std::int64_t a = entry(session.active_tab_index)) {
        state.active_tab_index = find_tab_by_serial(a);
    }

    state.mru.clear();
    for (std::int64_t m : session.mru) {
        if (const std::int64_t serial = entry(m)) state.mru.push_back(serial);
    }
    // Tabs missing from the stored order count as least recently used, a later one first.
    for (const TabItem& tab : state.tabs) {
        const std::int64_t serial = first_tab_showing(tab);
        if (std::find(state.mru.begin(), state.mru.end(), serial) == state.mru.end()) {
            state.mru.insert(state.mru.begin(), serial);
        }
    }
    state.tabs_opened.clear();
}

// ---- Start-up ---------------------------------------------------------------------------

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
    if (stored.document) stored.order = store_load_session_order(db);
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
    if (restored) {
        const std::size_t stored = prepared.session.tabs.size();
        restore_session(prepared.session, std::move(prepared.reads));
        logf(LogLevel::Info, "Reopened %d of the %d stored tabs",
             static_cast<std::int64_t>(state.tabs.size()), static_cast<std::int64_t>(stored));
        remember_restored_document(prepared.session.generation, prepared.document_active,
                                   prepared.document_mru);
    } else if (prepared.unreadable && state.records.store.get()) {
        keep_unreadable_at_startup(state.records.store.get(), std::move(*prepared.unreadable));
    } else if (prepared.row_unreadable) {
        state.session.unreadable_notice = std::string();  // nothing of it could be kept
    }
    state.session.armed_signature = session_tabs_signature();
    session_save_arm();
    // Tabs of requests whose stored content (or row) a rebuild at the start left out: the
    // session says so at once, so that a later start marks them too.
    const bool stored_nowhere = std::exchange(g_restored_stored_nowhere, 0) > 0;
    if (store_mark_tabs_of_left_out_contents() || stored_nowhere) save_session_now();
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
    std::int64_t active_serial = 0;
    if (state.active_tab_index >= 0 &&
        state.active_tab_index < static_cast<std::int64_t>(state.tabs.size()))
        active_serial = state.tabs[static_cast<std::size_t>(state.active_tab_index)].serial;
    const std::size_t open = state.tabs.size();
    std::vector<std::int64_t> mru = std::move(state.mru);
    restore_session(prepared.session, std::move(prepared.reads));
    g_restored_stored_nowhere = 0;
    store_mark_tabs_of_left_out_contents();  // written by the session's next save
    std::vector<std::int64_t> stored_order;
    for (const std::int64_t serial : state.mru) {
        if (find_tab_by_serial(serial) >= static_cast<std::int64_t>(open))
            stored_order.push_back(serial);
    }
    mru.insert(mru.begin(), stored_order.begin(), stored_order.end());
    state.mru = std::move(mru);
    if (active_serial != 0) {
        state.active_tab_index = find_tab_by_serial(active_serial);
    } else if (!state.tabs.empty()) {
        state.active_tab_index = static_cast<std::int64_t>(state.tabs.size()) - 1;
    }
    logf(LogLevel::Info, "Reopened %d stored tabs after the %d open ones",
         static_cast<std::int64_t>(state.tabs.size() - open), static_cast<std::int64_t>(open));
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
