#include "app/actions/sidebar_open.h"

#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "app/actions/app_state.h"
#include "app/actions/content_saves.h"
#include "app/actions/session_schedule.h"
#include "app/actions/store_repair.h"
#include "app/actions/tab_body_texts.h"
#include "app/actions/tabs.h"
#include "app/model/hash.h"
#include "app/model/lifecycle.h"
#include "app/model/request_copy.h"
#include "app/store/repository.h"
#include "app/store/store.h"
#include "base/background_release.h"
#include "base/large_pages.h"
#include "base/text.h"
#include "base/worker_thread.h"

namespace tf {

namespace {

// Appends `tab`, makes it the active one and writes the session at once.
void append_active_tab(TabItem tab) {
    tab_mark_entering(tab);
    state.tabs.push_back(std::move(tab));
    state.active_tab_index = static_cast<std::int64_t>(state.tabs.size()) - 1;
    save_session_now();
}

bool focus_open_tab(const void* payload) {
    const std::int64_t i = find_tab_by_payload(payload);
    if (i < 0) return false;
    state.active_tab_index = i;
    return true;
}

// The request as a tab shows it: its content that has not committed yet, else the stored one.
// A read that meets a damaged store has it rebuilt and reads the new one.
std::unique_ptr<Request> read_request_for_tab(const Request& stored) {
    const std::string unstored = request_content_waiting_document(stored.id);
    Result_Code failure = Result_Code::Ok;
    std::unique_ptr<Request> r = load_stored_request_for_tab(
        state.records.store.get(), stored, &state.records.content_aliases, unstored, &failure);
    if (failure != Result_Code::Ok && store_failure_was_damage(failure)) {
        r = load_stored_request_for_tab(state.records.store.get(), stored,
                                        &state.records.content_aliases, unstored);
    }
    return r;
}

// ---- Reading a stored request off the frame ----------------------------------------------

constexpr const char* OPEN_THREAD_NAME = "request-open";
// The frame loop goes first; the user waits for this read, so it gives way less than an
// export does.
constexpr int OPEN_NICENESS_STEP = 5;

struct OpenRead {
    // Set at the start, then the thread's alone until `done`.
    std::int64_t serial = 0;
    // The sidebar's record as it was at the click (its body is not kept in the tree): name,
    // method, URL and, when the content cannot be read, the rest. Its collection pointer is
    // left null: the thread follows no record of the main thread.
    Request stored;
    std::shared_ptr<const RequestCopy> unstored;  // a newer document not committed yet
    ContentAliases aliases;
    // The thread's own connection, its read begun at the click: the tab shows the content
    // as it was then, whatever commits meanwhile (a delete of the request, say). Null when
    // it could not be opened: the main thread then reads.
    DbPtr connection;
    void (*wake)() = nullptr;
    std::function<void()> hook;
    // A duplicate of a tab: no read; the thread makes the body `stored` lacks from this
    // shared copy of the source's body text, which the new tab's saves share too.
    std::shared_ptr<const std::string> copy_body;

    std::mutex mutex;
    bool done = false;                // under `mutex`
    std::unique_ptr<Request> loaded;  // null: the thread had no connection
    // The copy of its body text that the tab's saves share (app/actions/tab_body_texts), made
    // here so that the tab's first save copies no body on the frame's thread.
    std::shared_ptr<const std::string> shared_body;
    Result_Code failure = Result_Code::Ok;
    u128 hash = 0;  // of the duplicate made
    std::thread thread;
};

struct OpenReads {
    std::list<std::unique_ptr<OpenRead>> reads;
    void (*wake)() = nullptr;
    std::function<void()> hook;
    bool session_save_waits = false;
    std::int64_t last_filled = 0;  // the serial of the tab filled last
    u128 last_filled_hash = 0;     // the hash of its request when known; 0: not known
};

OpenReads& open_reads() {
    static OpenReads r;
    return r;
}

// The request of a duplicated tab: `j->stored` with the body of `j->copy_body`.
std::unique_ptr<Request> make_duplicate(OpenRead& j, u128& hash) {
    auto r = std::make_unique<Request>();
    copy_request_data_but_body_text(*r, j.stored);
    r->id = j.stored.id;
    reserve_in_large_pages(r->body.text, text_edit_capacity(j.copy_body->size()));
    r->body.text.assign(*j.copy_body);
    body_index_ahead(r->body);
    hash = hash_request(*r);
    return r;
}

void open_read_thread(OpenRead* j) {
    thread_give_way(OPEN_THREAD_NAME, OPEN_NICENESS_STEP);
    if (j->hook) j->hook();
    if (j->copy_body) {
        u128 hash = 0;
        std::unique_ptr<Request> r = make_duplicate(*j, hash);
        void (*wake)() = nullptr;
        {
            std::lock_guard lock(j->mutex);
            j->loaded = std::move(r);
            j->shared_body = j->copy_body;
            j->hash = hash;
            j->done = true;
            wake = j->wake;
        }
        if (wake) wake();
        return;
    }
    std::unique_ptr<Request> r;
    Result_Code failure = Result_Code::Ok;
    if (j->connection) {
        const std::string unstored = j->unstored ? marshal_request_copy(*j->unstored) : "";
        r = load_stored_request_for_tab(j->connection.get(), j->stored, &j->aliases, unstored,
                                        &failure);
    }
    j->connection.reset();
    j->unstored.reset();
    if (r) body_index_ahead(r->body);
    std::shared_ptr<const std::string> shared = r ? shared_text_copy(r->body.text) : nullptr;
    void (*wake)() = nullptr;
    {
        std::lock_guard lock(j->mutex);
        j->loaded = std::move(r);
        j->shared_body = std::move(shared);
        j->failure = failure;
        j->done = true;
        wake = j->wake;
    }
    if (wake) wake();
}

bool open_read_done(OpenRead& j) {
    std::lock_guard lock(j.mutex);
    return j.done;
}

// The tab of the ended read `j` (when still open) gets what was read, in place of the
// stand-in it showed: its collection as the tab has it now (a delete may have cleared it),
// and a name given to the tab meanwhile (a rename in the sidebar).
void fill_opened_tab(OpenRead& j) {
    if (j.thread.joinable()) j.thread.join();
    Request* shown = request_of_tab(j.serial);
    if (!shown || !shown->content_loading) {
        // Closed meanwhile: what was read goes on the releasing thread.
        if (j.loaded) {
            const std::uint64_t bytes = j.loaded->body.text.capacity();
            release_in_background_value(std::move(j.loaded), bytes);
        }
        return;
    }
    if (j.copy_body) {
        // A duplicate: never saved, as the tab was before it was filled.
        std::unique_ptr<Request> r = std::move(j.loaded);
        r->collection = nullptr;
        r->modification_hash = 0;
        r->is_modified = true;
        r->height = shown->height;
        *shown = std::move(*r);
        shown->content_loading = false;
        tab_body_text_set(j.serial, std::move(j.shared_body), *shown, j.hash);
        open_reads().last_filled = j.serial;
        open_reads().last_filled_hash = j.hash;
        return;
    }
    j.stored.collection = shown->collection;
    std::unique_ptr<Request> r = std::move(j.loaded);
    if (!r) {
        // The thread had no connection: read here, as a store in memory is.
        r = read_request_for_tab(j.stored);
    } else if (j.failure != Result_Code::Ok && store_failure_was_damage(j.failure)) {
        // A read that met damage has the store rebuilt and reads the new one.
        r = read_request_for_tab(j.stored);
        j.shared_body.reset();  // of the text the thread read
    }
    r->collection = shown->collection;
    if (!r->collection) {
        // Its stored request was deleted meanwhile: the tab holds a request never saved.
        r->modification_hash = 0;
        r->is_modified = true;
    }
    if (r->name != shown->name) {
        // Renamed in the sidebar meanwhile: the baseline stays, so the tab counts it, as an
        // open tab does.
        r->name = shown->name;
        r->is_modified = true;
    }
    // A content saved in this run that has not reached the store yet is what the tab shows,
    // still marked unsaved while it is missing there.
    if (request_content_unsaved(r->id)) r->is_modified = true;
    r->height = shown->height;
    *shown = std::move(*r);
    shown->content_loading = false;
    const std::optional<u128> hash =
        shown->is_modified ? std::nullopt : std::optional<u128>(shown->modification_hash);
    if (j.shared_body) tab_body_text_set(j.serial, std::move(j.shared_body), *shown, hash);
    open_reads().last_filled = j.serial;
    open_reads().last_filled_hash = shown->is_modified ? 0 : shown->modification_hash;
}

void save_session_if_it_waits() {
    OpenReads& o = open_reads();
    // The hash of the tab filled last holds only until the tab changes.
    const std::int64_t filled = std::exchange(o.last_filled, 0);
    const u128 hash = std::exchange(o.last_filled_hash, 0);
    if (!o.session_save_waits || !o.reads.empty()) return;
    o.session_save_waits = false;
    // The hash of the tab filled last is known: the save does not hash its body again.
    if (request_of_tab(filled) && hash != 0) {
        save_session_now_knowing(filled, hash);
    } else {
        save_session_now();
    }
}

}  // namespace

void open_collection_tab(Collection& collection) {
    if (focus_open_tab(&collection)) return;
    TabItem tab;
    tab.kind = TabKind::Collection;
    tab.collection = &collection;
    append_active_tab(std::move(tab));
}

void open_environment_tab(Environment& environment) {
    if (focus_open_tab(&environment)) return;
    TabItem tab;
    tab.kind = TabKind::Environment;
    tab.environment = &environment;
    append_active_tab(std::move(tab));
}

void open_stored_request(const Request& stored) {
    for (std::size_t i = 0; i < state.tabs.size(); ++i) {
        const TabItem& t = state.tabs[i];
        if (t.kind == TabKind::Request && t.request && t.request->id == stored.id) {
            state.active_tab_index = static_cast<std::int64_t>(i);
            return;
        }
    }
    TabItem tab;
    tab.kind = TabKind::Request;
    sqlite3* db = state.records.store.get();
    const std::string file = db ? store_file_of(db) : std::string();
    if (!file.empty()) {
        // The tab shows at once with what the sidebar knows; its content comes from the
        // reading thread.
        auto j = std::make_unique<OpenRead>();
        j->serial = tab.serial;
        copy_request_data(j->stored, stored);
        j->stored.id = stored.id;
        j->stored.collection = nullptr;
        // Taken before the thread's read begins: a document that commits in between is in
        // what the read sees.
        j->unstored = request_content_waiting_copy(stored.id);
        j->aliases = state.records.content_aliases;
        if (!store_open_reading_now(file, j->connection)) j->connection.reset();
        j->wake = open_reads().wake;
        j->hook = open_reads().hook;
        auto shown = std::make_unique<Request>();
        copy_request_data(*shown, stored);
        shown->id = stored.id;
        shown->collection = stored.collection;
        shown->content_loading = true;
        tab.request = std::move(shown);
        OpenRead* raw = j.get();
        open_reads().reads.push_back(std::move(j));
        raw->thread = std::thread(open_read_thread, raw);
        append_active_tab(std::move(tab));
        return;
    }
    // A content saved in this run that has not reached the store yet is what the tab shows,
    // still marked unsaved while it is missing there.
    tab.request = read_request_for_tab(stored);
    if (!tab.request) return;
    if (request_content_unsaved(stored.id)) tab.request->is_modified = true;
    append_active_tab(std::move(tab));
}

void open_duplicate_body(std::int64_t serial, std::shared_ptr<const std::string> body) {
    Request* shown = request_of_tab(serial);
    if (!shown) return;
    auto j = std::make_unique<OpenRead>();
    j->serial = serial;
    copy_request_data_but_body_text(j->stored, *shown);
    j->stored.id = shown->id;
    j->copy_body = std::move(body);
    j->wake = open_reads().wake;
    j->hook = open_reads().hook;
    shown->content_loading = true;
    OpenRead* raw = j.get();
    open_reads().reads.push_back(std::move(j));
    raw->thread = std::thread(open_read_thread, raw);
}

void request_opens_set_wake(void (*wake)()) {
    open_reads().wake = wake;
}

bool request_opens_pending() {
    return !open_reads().reads.empty();
}

void request_opens_poll() {
    auto& list = open_reads().reads;
    for (auto it = list.begin(); it != list.end();) {
        if (!open_read_done(**it)) {
            ++it;
            continue;
        }
        std::unique_ptr<OpenRead> j = std::move(*it);
        it = list.erase(it);
        fill_opened_tab(*j);
    }
    save_session_if_it_waits();
}

void request_opens_finish() {
    auto& list = open_reads().reads;
    while (!list.empty()) {
        std::unique_ptr<OpenRead> j = std::move(list.front());
        list.pop_front();
        fill_opened_tab(*j);
    }
    save_session_if_it_waits();
}

void request_opens_release_store() {
    for (auto& j : open_reads().reads) {
        if (j->thread.joinable()) j->thread.join();
    }
}

void request_opens_forget() {
    OpenReads& o = open_reads();
    for (auto& j : o.reads) {
        if (j->thread.joinable()) j->thread.join();
    }
    o.reads.clear();
    o.session_save_waits = false;
}

void request_opens_set_start_hook(std::function<void()> hook) {
    open_reads().hook = std::move(hook);
}

void request_opens_save_session_after() {
    open_reads().session_save_waits = true;
}

std::unique_ptr<Request> read_stored_request(const Request& stored) {
    std::unique_ptr<Request> r = read_request_for_tab(stored);
    if (r->content_unreadable) return nullptr;
    return r;
}

}  // namespace tf
