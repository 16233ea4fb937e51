#include "app/actions/content_saves.h"

#include <sqlite3.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/actions/app_state.h"
#include "app/actions/save_retry.h"
#include "app/actions/session_schedule.h"
#include "app/actions/store_writer.h"
#include "app/model/hash.h"
#include "app/model/record_json.h"
#include "app/store/repository.h"
#include "app/store/store.h"
#include "base/log.h"

namespace tf {

namespace {

// The documents wait for the tree's writes handed to the store's writer: written once they
// have ended (store_writer_report).
bool g_behind_tree_writes = false;

std::vector<ContentDocument>& waiting() {
    return state.save_retry.contents_waiting;
}

ContentDocument* waiting_of(Ulid id) {
    for (ContentDocument& d : waiting()) {
        if (d.id == id) return &d;
    }
    return nullptr;
}

// A newer document of a request replaces the one that waits.
void wait_with(ContentDocument document) {
    if (ContentDocument* d = waiting_of(document.id)) {
        *d = std::move(document);
        return;
    }
    waiting().push_back(std::move(document));
}

// The store the documents go to; null when none was loaded in this run (nothing may be
// written over it) or none can be opened.
sqlite3* content_store() {
    if (!ensure_store_open() || !state.records.store_loaded) return nullptr;
    sqlite3* db = state.records.store.get();
    return db && store_writable(db) ? db : nullptr;
}

// Open tabs of requests whose content committed lose their mark unless edited since.
void tabs_committed(const std::vector<Ulid>& ids) {
    bool changed = false;
    for (TabItem& tab : state.tabs) {
        if (tab.kind != TabKind::Request || !tab.request->is_modified) continue;
        Request& r = *tab.request;
        if (std::find(ids.begin(), ids.end(), r.id) == ids.end()) continue;
        if (hash_request(r) == r.modification_hash) {
            r.is_modified = false;
            changed = true;
        }
    }
    if (changed) save_session_now();
}

// The documents wait behind a write of the tree that failed: they fail with it.
void fail_behind_tree() {
    const std::string why = save_health_failure(SaveTarget::Tree).value_or(std::string());
    logf(LogLevel::Error, "Failed to write request content: %s (the tree's save failed first)",
         why);
    save_outcome(SaveTarget::Contents, false, why);
}

// Writes every waiting document in one transaction and reports the outcome. True when they
// committed; false when they wait on (also when no store can take them in this run: nothing
// failed then, and nothing is told).
bool write_waiting() {
    if (state.config.active_instance) {
        // Nothing is stored while a server instance is configured.
        waiting().clear();
        return true;
    }
    if (waiting().empty()) return true;
    sqlite3* db = content_store();
    if (!db) {
        // In a run that saves nothing the documents wait in vain: lost at exit, and told then.
        save_health_note_refused(SaveTarget::Contents);
        return false;
    }
    // A request's row before its document: while the tree's writes are still to be made, the
    // documents wait for them (a full save of the tree deletes the documents of requests it
    // does not hold, and a new request's row may be among the writes).
    if (store_writer_has_tree_writes()) {
        g_behind_tree_writes = true;
        // Behind a write of the tree that failed, they fail with it (told, kept modified,
        // in the quit box), and are written once it works.
        if (store_writer_tree_write_failed()) fail_behind_tree();
        return false;
    }
    g_behind_tree_writes = false;
    // The frame's thread never waits for another connection's write (an import's
    // transaction, the store writer's long delete): a store held elsewhere is no failure,
    // and the documents wait for the timer's next try.
    sqlite3_busy_timeout(db, 0);
    const Result_Code rc = store_write_request_contents(db, waiting());
    sqlite3_busy_timeout(db, STORE_BUSY_TIMEOUT_MS);
    if (const int primary = static_cast<int>(rc) & 0xff;
        primary == SQLITE_BUSY || primary == SQLITE_LOCKED) {
        save_retry_later(SaveTarget::Contents);
        return false;
    }
    const bool ok = rc == Result_Code::Ok;
    save_outcome(SaveTarget::Contents, ok, ok ? "" : sqlite3_errstr(static_cast<int>(rc)));
    if (!ok) return false;
    std::vector<Ulid> ids;
    for (const ContentDocument& d : waiting()) ids.push_back(d.id);
    waiting().clear();
    tabs_committed(ids);
    return true;
}

}  // namespace

bool save_request_content(const Request& stored) {
    if (state.config.active_instance) return true;
    wait_with({stored.id, marshal_request(stored), Ulid()});
    return write_waiting();
}

bool copy_request_contents(std::span<const std::pair<Ulid, Ulid>> pairs) {
    if (state.config.active_instance) return true;
    sqlite3* db = content_store();
    for (const auto& [from, to] : pairs) {
        // A source whose own content still waits is copied from what waits.
        if (const ContentDocument* source = waiting_of(from)) {
            ContentDocument copy = *source;
            copy.id = to;
            wait_with(std::move(copy));
            continue;
        }
        std::optional<std::string> document;
        if (!db || store_read_request_document(db, from, document) != Result_Code::Ok) {
            wait_with({to, std::string(), from});  // copied from the store when it can be read
        } else if (document) {
            wait_with({to, std::move(*document), Ulid()});
        }
    }
    return write_waiting();
}

void keep_request_contents(const Collection& collection) {
    std::vector<const Collection*> stack{&collection};
    while (!stack.empty()) {
        const Collection* c = stack.back();
        stack.pop_back();
        for (const Request& r : c->requests) wait_with({r.id, marshal_request(r), Ulid()});
        for (const Collection* k = c->first.get(); k; k = k->next.get()) stack.push_back(k);
    }
}

bool request_content_waiting(Ulid id) {
    return waiting_of(id) != nullptr;
}

std::string_view request_content_waiting_document(Ulid id) {
    const ContentDocument* d = waiting_of(id);
    return d ? std::string_view(d->json) : std::string_view();
}

bool request_unsaved(const Request& request) {
    return hash_request(request) != request.modification_hash ||
           request_content_waiting(request.id);
}

void retry_request_contents() {
    write_waiting();
}

void request_contents_after_tree_writes() {
    if (!g_behind_tree_writes || waiting().empty()) return;
    if (!store_writer_has_tree_writes()) {
        write_waiting();
    } else if (store_writer_tree_write_failed()) {
        fail_behind_tree();
    }
}

void request_contents_at_exit() {
    store_writer_flush();
    if (waiting().empty()) return;
    // Behind a write of the tree that still failed, the documents are told as not saved.
    write_waiting();
}

void request_contents_reset() {
    g_behind_tree_writes = false;
}

}  // namespace tf
