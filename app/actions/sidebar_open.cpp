#include "app/actions/sidebar_open.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/actions/app_state.h"
#include "app/actions/content_saves.h"
#include "app/actions/jobs.h"
#include "app/actions/session_schedule.h"
#include "app/actions/store_repair.h"
#include "app/actions/tab_body_texts.h"
#include "app/actions/tabs.h"
#include "app/actions/tree.h"
#include "app/model/hash.h"
#include "app/model/lifecycle.h"
#include "app/model/request_copy.h"
#include "app/store/repository.h"
#include "app/store/store.h"
#include "base/background_release.h"
#include "base/large_pages.h"
#include "base/text.h"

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
    const ContentAliases aliases = request_content_read_aliases(stored.id);
    Result_Code failure = Result_Code::Ok;
    const std::uint64_t read_from = state.records.store_serial;
    std::unique_ptr<Request> r = load_stored_request_for_tab(state.records.store.get(), stored,
                                                             &aliases, unstored, &failure);
    if (failure != Result_Code::Ok && store_failure_was_damage(failure, read_from)) {
        const ContentAliases again = request_content_read_aliases(stored.id);
        r = load_stored_request_for_tab(state.records.store.get(), stored, &again, unstored);
    }
    return r;
}

// ---- Reading a stored request off the frame ----------------------------------------------

struct OpenReads {
    bool session_save_waits = false;
    std::int64_t last_filled = 0;  // the serial of the tab filled last
    u128 last_filled_hash = 0;     // the hash of its request when known; 0: not known
};

OpenReads& open_reads() {
    static OpenReads r;
    return r;
}

void save_session_if_it_waits();
void start_open_read(std::int64_t serial, const Request& stored, bool body_left_out);

// The read of a stored request's content for its tab, or the making of a large duplicate's
// body (`copy_body`). Set at the start, then the thread's alone until its work has ended.
class OpenJob final : public Job {
public:
    std::int64_t serial = 0;
    // The sidebar's record as it was at the click: name, method, URL and, when the content
    // cannot be read, the rest. Its collection pointer is left null: the thread follows no
    // record of the main thread. Its body text is left out: a request imported in this run
    // keeps its body in the tree, and its content is read from the store like any other.
    Request stored;
    // The tree's record had a body: a content the store lacks is made from that record on
    // the frame (once, instead of a copy at every open).
    bool stored_body_left_out = false;
    std::shared_ptr<const RequestCopy> unstored;  // a newer document not committed yet
    ContentAliases aliases;
    // The thread's own connection, its read begun at the click: the tab shows the content
    // as it was then, whatever commits meanwhile (a delete of the request, say). None when
    // it could not be opened: the main thread then reads.
    JobStoreConnection connection;
    // A duplicate of a tab: no read; the thread makes the body `stored` lacks from this
    // shared copy of the source's body text, which the new tab's saves share too.
    std::shared_ptr<const std::string> copy_body;

    // What the thread made.
    std::unique_ptr<Request> loaded;  // null: the thread had no connection
    // The copy of its body text that the tab's saves share (app/actions/tab_body_texts), made
    // here so that the tab's first save copies no body on the frame's thread.
    std::shared_ptr<const std::string> shared_body;
    // Copies of its large form values that the tab's saves and sends share, made here too.
    SharedFormValues form_values;
    Result_Code failure = Result_Code::Ok;
    u128 hash = 0;  // of the duplicate made

    void run() override;
    void take() override;
    void drop() override;
    JobStoreConnection* store_connection() override { return &connection; }

private:
    void make_duplicate();
    void fill_tab(Request& shown);
    void fill_duplicate(Request& shown);
};

void OpenJob::make_duplicate() {
    auto r = std::make_unique<Request>();
    copy_request_data_but_body_text(*r, stored);
    r->id = stored.id;
    reserve_in_large_pages(r->body.text, text_edit_capacity(copy_body->size()));
    r->body.text.assign(*copy_body);
    body_index_ahead(r->body);
    hash = hash_request(*r);
    form_values = shared_form_values(r->body);
    loaded = std::move(r);
    shared_body = copy_body;
}

void OpenJob::run() {
    if (copy_body) {
        make_duplicate();
        return;
    }
    {
        std::unique_lock<std::mutex> hold;
        if (sqlite3* db = connection.get(hold)) {
            const std::string waiting = unstored ? marshal_request_copy(*unstored) : "";
            ContentRead read = ContentRead::Missing;
            loaded = load_stored_request_for_tab(db, stored, &aliases, waiting, &failure, &read);
            // Made from a record without its body: the frame reads it from the whole one.
            if (read != ContentRead::Loaded && stored_body_left_out) loaded.reset();
        }
    }
    connection.close();
    unstored.reset();
    if (loaded) {
        body_index_ahead(loaded->body);
        shared_body = shared_text_copy(loaded->body.text);
        form_values = shared_form_values(loaded->body);
    }
}

// A duplicate: never saved, as the tab was before it was filled.
void OpenJob::fill_duplicate(Request& shown) {
    std::unique_ptr<Request> r = std::move(loaded);
    r->collection = nullptr;
    r->modification_hash = 0;
    r->is_modified = true;
    r->height = shown.height;
    shown = std::move(*r);
    shown.content_loading = false;
    tab_body_text_set(serial, std::move(shared_body), shown, hash);
    tab_form_values_set(serial, std::move(form_values), shown);
    open_reads().last_filled = serial;
    open_reads().last_filled_hash = hash;
}

// The tab gets what was read, in place of the stand-in it showed: its collection as the tab
// has it now (a delete may have cleared it), and a name given to the tab meanwhile (a rename
// in the sidebar).
void OpenJob::fill_tab(Request& shown) {
    stored.collection = shown.collection;
    // The record to read for the tab here: the tree's own when the thread had it without its
    // body, as it is now.
    const Request* whole = stored_body_left_out ? find_request_anywhere(stored.id) : nullptr;
    const Request& source = whole ? *whole : stored;
    std::unique_ptr<Request> r = std::move(loaded);
    if (!r) {
        // The thread had no connection, or no content for a record it had without its body:
        // read here, as a store in memory is.
        r = read_request_for_tab(source);
        shared_body.reset();
        form_values.clear();
    } else if (failure != Result_Code::Ok &&
               store_failure_was_damage(failure, state.records.store_serial)) {
        // A read that met damage has the store rebuilt and reads the new one.
        r = read_request_for_tab(source);
        shared_body.reset();  // of the text the thread read
        form_values.clear();
    }
    r->collection = shown.collection;
    if (!r->collection) {
        // Its stored request was deleted meanwhile: the tab holds a request never saved.
        r->modification_hash = 0;
        r->is_modified = true;
    }
    if (r->name != shown.name) {
        // Renamed in the sidebar meanwhile: the baseline stays, so the tab counts it, as an
        // open tab does.
        r->name = shown.name;
        r->is_modified = true;
    }
    // A content saved in this run that has not reached the store yet is what the tab shows,
    // still marked unsaved while it is missing there.
    if (request_content_unsaved(r->id)) r->is_modified = true;
    r->height = shown.height;
    shown = std::move(*r);
    shown.content_loading = false;
    const std::optional<u128> known =
        shown.is_modified ? std::nullopt : std::optional<u128>(shown.modification_hash);
    if (shared_body) {
        tab_body_text_set(serial, std::move(shared_body), shown, known);
        tab_form_values_set(serial, std::move(form_values), shown);
    }
    open_reads().last_filled = serial;
    open_reads().last_filled_hash = shown.is_modified ? 0 : shown.modification_hash;
}

void OpenJob::take() {
    Request* shown = request_of_tab(serial);
    if (!shown || !shown->content_loading) {
        drop();
        return;
    }
    if (copy_body) {
        fill_duplicate(*shown);
    } else {
        fill_tab(*shown);
    }
    save_session_if_it_waits();
}

void OpenJob::drop() {
    // What was made goes on the releasing thread.
    if (loaded) {
        const std::uint64_t bytes = loaded->body.text.capacity();
        release_in_background_value(std::move(loaded), bytes);
    }
    // The tab still waits, but what was read belongs to a store a rebuild replaced: the new
    // one is read.
    Request* shown = request_of_tab(serial);
    if (!cancelled() && !copy_body && shown && shown->content_loading) {
        stored.collection = shown->collection;
        start_open_read(serial, stored, stored_body_left_out);
    }
    save_session_if_it_waits();
}

// Starts the read of `stored`'s content for the tab `serial`, which shows it as opening;
// `body_left_out`: a record whose body was left out of `stored` before.
void start_open_read(std::int64_t serial, const Request& stored, bool body_left_out) {
    auto j = std::make_unique<OpenJob>();
    j->serial = serial;
    copy_request_data_but_body_text(j->stored, stored);
    j->stored_body_left_out = body_left_out || !stored.body.text.empty();
    j->stored.id = stored.id;
    j->stored.collection = nullptr;
    // Taken before the thread's read begins: a document that commits in between is in what
    // the read sees.
    j->unstored = request_content_waiting_copy(stored.id);
    j->aliases = request_content_read_aliases(stored.id);
    sqlite3* db = state.records.store.get();
    j->connection.open_reading_now(db ? store_file_of(db) : std::string());
    job_start(JobKind::RequestOpen, std::move(j), serial, JobStore::Reads);
}

bool opens_live() {
    return jobs_live(JobKind::RequestOpen) || jobs_live(JobKind::Duplicate);
}

void save_session_if_it_waits() {
    OpenReads& o = open_reads();
    // The hash of the tab filled last holds only until the tab changes.
    const std::int64_t filled = std::exchange(o.last_filled, 0);
    const u128 hash = std::exchange(o.last_filled_hash, 0);
    if (!o.session_save_waits || opens_live()) return;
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
    if (db && !store_file_of(db).empty()) {
        // The tab shows at once with what the sidebar knows; its content comes from the
        // reading thread.
        // A stand-in, its body left out: nothing of it is shown, sent or saved.
        auto shown = std::make_unique<Request>();
        copy_request_data_but_body_text(*shown, stored);
        shown->id = stored.id;
        shown->collection = stored.collection;
        shown->content_loading = true;
        tab.request = std::move(shown);
        // Started first: the session save of the new tab waits for it.
        start_open_read(tab.serial, stored, false);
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
    auto j = std::make_unique<OpenJob>();
    j->serial = serial;
    copy_request_data_but_body_text(j->stored, *shown);
    j->stored.id = shown->id;
    j->copy_body = std::move(body);
    shown->content_loading = true;
    job_start(JobKind::Duplicate, std::move(j), serial);
}

bool request_opens_pending() {
    return opens_live();
}

void request_opens_finish() {
    jobs_finish(JobKind::RequestOpen);
    jobs_finish(JobKind::Duplicate);
    // A read restarted over a rebuilt store ends too.
    if (opens_live()) request_opens_finish();
}

void request_opens_forget() {
    jobs_stop_kind(JobKind::RequestOpen);
    jobs_stop_kind(JobKind::Duplicate);
    open_reads().session_save_waits = false;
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
