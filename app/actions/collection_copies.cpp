// Sections: what a copy is made of; the copying thread; the main thread's side.
#include "app/actions/collection_copies.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "app/actions/app_state.h"
#include "app/actions/content_saves.h"
#include "app/actions/jobs.h"
#include "app/actions/store_read_point.h"
#include "app/actions/store_writer.h"
#include "app/actions/tree_notes.h"
#include "app/actions/tree_saves.h"
#include "app/model/lifecycle.h"
#include "app/store/repository.h"
#include "app/store/store.h"
#include "base/background_release.h"
#include "base/large_pages.h"

namespace tf {

namespace {

// ---------------------------------------------------------------------------------------
// What a copy is made of

// The copy has the source's shape; walk both side by side and carry every description over
// (the copy itself leaves them empty).
void copy_descriptions(const Collection& src, Collection& dst) {
    std::vector<std::pair<const Collection*, Collection*>> stack{{&src, &dst}};
    while (!stack.empty()) {
        const auto [s, d] = stack.back();
        stack.pop_back();
        d->description = s->description;
        const Collection* sk = s->first.get();
        Collection* dk = d->first.get();
        for (; sk && dk; sk = sk->next.get(), dk = dk->next.get()) stack.emplace_back(sk, dk);
    }
}

// How many requests the subtree holds, the bytes of their names, URLs and descriptions, and
// those of its collections' names and descriptions.
struct SubtreeSize {
    std::size_t requests = 0;
    std::size_t request_bytes = 0;
    std::size_t collection_bytes = 0;
};

// Without `request_texts` only the collections are visited (the requests' texts stay 0).
SubtreeSize subtree_size(const Collection& c, bool request_texts) {
    SubtreeSize out;
    std::vector<const Collection*> stack{&c};
    while (!stack.empty()) {
        const Collection* k = stack.back();
        stack.pop_back();
        out.requests += k->requests.size();
        out.collection_bytes += k->name.size() + k->description.size();
        if (request_texts) {
            for (const Request& r : k->requests)
                out.request_bytes += r.name.size() + r.url.size() + r.description.size();
        }
        for (const Collection* child = k->first.get(); child; child = child->next.get())
            stack.push_back(child);
    }
    return out;
}

// Whether a stored request holds nothing but what its row holds (a request read from the
// store): its copy is then made from those few fields on the copying thread.
bool only_its_row(const Request& r) {
    static const BodyType NO_BODY = RequestBody{}.type;
    static const Authorization NO_AUTH{};
    return r.query_params.empty() && r.headers.empty() && r.path_params.empty() &&
           r.body.text.empty() && r.body.structured.empty() && r.body.binary_path.empty() &&
           r.body.type == NO_BODY && r.auth == NO_AUTH;
}

// One request of the source, copied out for the thread (its id and its copy's are in
// CopyJob::pairs, at the same index). Its texts lie one after another in the job's one text
// pool: copying them out costs no allocation each.
struct RequestSource {
    // A record that holds more than its row (an import's, a request saved from its tab in this
    // run): copied whole here.
    std::unique_ptr<Request> whole;
    u128 modification_hash = 0;
    std::size_t text = 0;  // where its name, URL and description begin in CopyJob::texts
    std::uint32_t name_size = 0, url_size = 0, description_size = 0;
    std::uint8_t method = 0, options_tab = 0, response_tab = 0;
};

// Fresh memory costs a fault a page, dear on virtual machines: the lists of a large copy lie
// in large pages.
template <class T>
using LargeList = std::vector<T, LargePageAllocator<T>>;

// The (source request, copy) ids of a copy. Made on the main thread at the start when the copy
// is taken from the records, else by the copying thread; a write of a delete made meanwhile
// waits for them (LaterContentCopies).
class CopyPairs final : public LaterContentCopies {
public:
    LargeList<std::pair<Ulid, Ulid>> list;  // complete once known (or given up)

    // The list is complete, or (`given_up`) never will be.
    void settle(bool given_up) {
        {
            std::lock_guard lock(mutex_);
            if (settled_) return;
            settled_ = true;
            given_up_ = given_up;
        }
        changed_.notify_all();
    }
    std::span<const std::pair<Ulid, Ulid>> wait() const override {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return settled_; });
        if (given_up_) return {};
        return {list.data(), list.size()};
    }

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool settled_ = false;   // under `mutex_`
    bool given_up_ = false;  // under `mutex_`
};

// The settings of the copies off the frame; the copies under way are the live jobs of their
// kind the registry holds (app/actions/jobs).
struct CopyJobs {
    std::size_t off_frame_requests = COPY_OFF_FRAME_REQUESTS;
};

CopyJobs& copy_jobs() {
    static CopyJobs j;
    return j;
}

// A copy made off the frame. Set on the main thread at the start, then the thread's alone
// until its work ended (app/actions/jobs); then the main thread's again.
//
// The copy is the source as it was when Duplicate was chosen. When the store held the tree as
// it was then (once the writes handed over had committed), the thread reads the source from
// the store there; otherwise the frame copies out what the copy is made of.
struct CopyJob : Job {
    // Read from the store: where the read begins, the source's id, its collections shown open
    // (sorted), and the connection the thread reads through. A rebuild closes it: the store
    // then holds what it holds now, not the source as it was.
    std::shared_ptr<StoreReadPoint> read_point;
    Ulid source_id;
    std::vector<Ulid> expanded;
    JobStoreConnection connection;
    bool read_failed = false;  // the thread's: made from the records when taken

    // Copied out on the frame: the copy's collections, linked as the source's, without their
    // requests; each with its requests' range in `requests`, parents before children.
    std::unique_ptr<Collection> root;
    struct Node {
        Collection* collection;
        std::size_t first_request, end_request;
    };
    std::vector<Node> nodes;
    LargeList<RequestSource> requests;
    std::string texts;
    Ulid workspace_id;  // the source's workspace at the start
    // Made by the thread: the rows of the copy, the root's own first (placed when the copy is
    // added), and the copies of the stored contents.
    std::shared_ptr<TreeWrite> rows;
    PreparedContentCopies contents;

    // Main thread only.
    Ulid parent_id;  // the collection it goes under; zero: top level
    std::shared_ptr<CopyPairs> pairs = std::make_shared<CopyPairs>();
    // A delete was made meanwhile: the saves of the tree wait for the copy, so that the delete
    // and the copy commit in one transaction, the copies of the stored contents made before
    // any of their sources goes (a crash in between would leave contents without their rows).
    bool holds_saves = false;

    ~CopyJob() override {
        // Forgotten (a reset): the saves that waited are not made.
        if (holds_saves) tree_saves_end_hold(false);
        release();
    }
    void run() override;
    void take() override;
    void drop() override {
        release();
        if (std::exchange(holds_saves, false)) tree_saves_end_hold(true);
    }
    JobStoreConnection* store_connection() override { return &connection; }
    void before_finish() override;

private:
    // What the job still holds is freed off the frame (hundreds of megabytes for a large one).
    void release();
};

// The copies under way (main thread).
std::vector<CopyJob*> live_copies() {
    std::vector<CopyJob*> out;
    for (Job* j : jobs_of(JobKind::CollectionCopy)) out.push_back(static_cast<CopyJob*>(j));
    return out;
}

// The copy's collections for `source` (new ids, names, authorizations, descriptions, open
// or closed as the source's), and the requests to copy into each, with the ids they get.
void copy_out(const Collection& source, CopyJob& j) {
    const SubtreeSize size = subtree_size(source, true);
    j.requests.reserve(size.requests);
    j.pairs->list.reserve(size.requests);
    reserve_in_large_pages(j.texts, size.request_bytes);
    // Sizes beyond 4 GiB are not kept apart: such a request is copied whole.
    auto fits = [](const Request& r) {
        constexpr std::size_t MOST = 0xFFFFFFFFu;
        return r.name.size() <= MOST && r.url.size() <= MOST && r.description.size() <= MOST;
    };
    auto make = [&](const Collection& s) {
        auto c = std::make_unique<Collection>();
        c->id = ulid_generate();
        c->name = s.name;
        c->description = s.description;
        c->auth = clone_authorization(s.auth);
        c->is_expanded = s.is_expanded;
        const std::size_t first = j.requests.size();
        for (const Request& r : s.requests) {
            RequestSource& q = j.requests.emplace_back();
            j.pairs->list.emplace_back(r.id, ulid_generate());
            if (only_its_row(r) && fits(r)) {
                q.text = j.texts.size();
                q.name_size = static_cast<std::uint32_t>(r.name.size());
                q.url_size = static_cast<std::uint32_t>(r.url.size());
                q.description_size = static_cast<std::uint32_t>(r.description.size());
                j.texts.append(r.name).append(r.url).append(r.description);
                q.method = static_cast<std::uint8_t>(r.method);
                q.modification_hash = r.modification_hash;
                q.options_tab = static_cast<std::uint8_t>(r.active_options_tab);
                q.response_tab = static_cast<std::uint8_t>(r.active_response_tab);
            } else {
                q.whole = std::make_unique<Request>();
                copy_request_data_but_body_text(*q.whole, r);
                q.whole->body.text = r.body.text;
                body_text_replaced(q.whole->body);
            }
        }
        j.nodes.push_back({c.get(), first, j.requests.size()});
        return c;
    };
    j.root = make(source);
    // Each entry: the next source child still to copy, and the copy it goes under.
    struct Step {
        const Collection* next;
        Collection* into;
    };
    std::vector<Step> stack{{source.first.get(), j.root.get()}};
    while (!stack.empty()) {
        Step& top = stack.back();
        if (!top.next) {
            stack.pop_back();
            continue;
        }
        const Collection* cur = top.next;
        top.next = cur->next.get();
        Collection* into = top.into;
        Collection* raw = link_last_child(*into, make(*cur));
        stack.push_back({cur->first.get(), raw});
    }
}

// ---------------------------------------------------------------------------------------
// The copying thread

// The rows of the copy, parents before children, the root's own first (placed when the copy
// is added: its row is made here, so that a long name is copied off the frame).
std::shared_ptr<TreeWrite> rows_of_copy(Collection& root, Ulid workspace_id, std::size_t requests) {
    auto out = std::make_shared<TreeWrite>();
    out->rows.reserve(requests + 1);
    // Each entry: a collection and its place among its siblings.
    std::vector<std::pair<Collection*, std::int32_t>> stack{{&root, 0}};
    while (!stack.empty()) {
        const auto [c, place] = stack.back();
        stack.pop_back();
        out->rows.push_back(tree_row_of(*c, workspace_id, place));
        // The root's place among its siblings is found when the copy is added.
        if (c == &root) root.row_position = NO_ROW_POSITION;
        for (std::size_t i = 0; i < c->requests.size(); ++i)
            out->rows.push_back(tree_row_of(c->requests[i], c->id, static_cast<std::int32_t>(i)));
        std::vector<Collection*> kids;
        for (Collection* k = c->first.get(); k; k = k->next.get()) kids.push_back(k);
        for (std::size_t i = kids.size(); i-- > 0;)
            stack.emplace_back(kids[i], static_cast<std::int32_t>(i));
    }
    return out;
}

// The requests of the copy copied out on the frame.
void make_copy(CopyJob& j) {
    const auto& pairs = j.pairs->list;
    for (const CopyJob::Node& node : j.nodes) {
        Collection& c = *node.collection;
        c.requests.reserve(node.end_request - node.first_request);
        for (std::size_t i = node.first_request; i < node.end_request; ++i) {
            RequestSource& s = j.requests[i];
            Request q;
            if (s.whole) {
                q = std::move(*s.whole);
            } else {
                std::size_t at = s.text;
                q.name.assign(j.texts, at, s.name_size);
                q.url.assign(j.texts, at += s.name_size, s.url_size);
                q.description.assign(j.texts, at += s.url_size, s.description_size);
                q.method = static_cast<HttpMethod>(s.method);
                q.modification_hash = s.modification_hash;
                q.active_options_tab = static_cast<RequestOptionsTab>(s.options_tab);
                q.active_response_tab = static_cast<RequestResponseTab>(s.response_tab);
            }
            q.id = pairs[i].second;
            q.collection = &c;
            c.requests.push_back(std::move(q));
        }
    }
    LargeList<RequestSource>().swap(j.requests);
    std::string().swap(j.texts);
    j.rows = rows_of_copy(*j.root, j.workspace_id, pairs.size());
}

// The source as the store holds it where the read point is: its records as the load makes
// them (each request its stored index, as a request read at start-up), given new ids, shown
// open where the source was. False when it cannot be read.
bool read_copy(CopyJob& j) {
    std::unique_ptr<Collection> read;
    Result_Code rc = Result_Code::Ok;
    {
        std::unique_lock<std::mutex> hold;
        sqlite3* db = j.connection.get(hold);
        if (!db) return false;
        rc = store_read_collection_subtree(db, j.source_id, read);
    }
    j.connection.close();
    if (rc != Result_Code::Ok || !read) return false;
    auto& pairs = j.pairs->list;
    std::vector<Collection*> stack{read.get()};
    while (!stack.empty()) {
        Collection* c = stack.back();
        stack.pop_back();
        c->is_expanded = std::binary_search(j.expanded.begin(), j.expanded.end(), c->id);
        c->id = ulid_generate();
        for (Request& r : c->requests) {
            pairs.emplace_back(r.id, ulid_generate());
            r.id = pairs.back().second;
        }
        for (Collection* k = c->first.get(); k; k = k->next.get()) stack.push_back(k);
    }
    j.root = std::move(read);
    j.rows = rows_of_copy(*j.root, j.workspace_id, pairs.size());
    return true;
}

void CopyJob::run() {
    if (read_point) {
        read_failed = cancelled() || !read_copy(*this);
    } else {
        make_copy(*this);
    }
    if (!read_failed) contents = prepare_request_content_copies(pairs->list, pairs);
    // A delete's write that waits for the pairs goes on.
    pairs->settle(read_failed);
}

// ---------------------------------------------------------------------------------------
// The main thread's side

Workspace* workspace_by_id(Ulid id) {
    for (Workspace& ws : state.records.workspaces) {
        if (ws.id == id) return &ws;
    }
    return nullptr;
}

Collection* collection_anywhere(Ulid id) {
    for (Workspace& ws : state.records.workspaces) {
        for (auto& top : ws.collections) {
            if (Collection* c = find_collection_by_id(top.get(), id)) return c;
        }
    }
    return nullptr;
}

void CopyJob::release() {
    destroy_collection(std::move(root));
    if (rows) release_in_background_value(std::move(rows));
    release_in_background_value(std::move(requests));
    release_in_background_value(std::move(texts));
    if (pairs) {
        pairs->settle(true);  // a delete's write that waits for them goes on without them
        release_in_background_value(std::move(pairs));
    }
    release_in_background_value(std::move(contents));
}

void start_copy(Collection& collection, const Workspace& ws, bool from_records);

// The ended copy goes last among the siblings it was made for, when their place is still
// there, and is saved: its rows as the thread made them, with its own placed now.
void CopyJob::take() {
    CopyJob& j = *this;
    const bool held = std::exchange(j.holds_saves, false);
    if (j.read_failed) {
        // The store could not be read where the copy was chosen (a rebuild, a write that
        // failed before it at the quit): the copy is made from the records as they are now,
        // from sources still there, and what waited is saved.
        release();
        Collection* source = collection_anywhere(j.source_id);
        Workspace* ws = source ? workspace_holding(*source) : nullptr;
        if (ws) start_copy(*source, *ws, true);
        if (held) tree_saves_end_hold(true);
        return;
    }
    Collection* parent = nullptr;
    Workspace* ws = nullptr;
    if (j.parent_id != Ulid()) {
        parent = collection_anywhere(j.parent_id);
        if (parent) ws = workspace_holding(*parent);
    } else {
        ws = workspace_by_id(j.workspace_id);
    }
    if (!ws) {
        // Not added: nothing of it is stored, and what waited is saved.
        release();
        if (held) tree_saves_end_hold(true);
        return;
    }
    Collection* copy = j.root.get();
    if (parent) {
        link_last_child(*parent, std::move(j.root));
        parent->is_expanded = true;
    } else {
        copy->parent = nullptr;
        ws->collections.push_back(std::move(j.root));
    }
    note_collection_subtree_made(*copy, std::move(j.rows));
    // Its parent moved to another workspace meanwhile: the rows made for the old one follow.
    if (ws->id != j.workspace_id) note_collection_workspace(*copy);
    // In the same write as the copies' rows, made before the rows of a delete that waited.
    note_request_content_copies(std::move(j.contents));
    release();
    if (held) tree_saves_end_hold(false);  // the save below makes what waited
    save_workspaces();
}

// A read that waits behind a write that failed would wait for ever (the write is tried again
// after the quit's jobs): the copy is made from the records instead, as a copy whose read
// cannot begin.
void CopyJob::before_finish() {
    if (!read_point) return;
    while (!read_point->settled_within(std::chrono::milliseconds(50))) {
        if (store_writer_tree_write_failed() || !store_writer_busy()) {
            read_point->cancel();
            return;
        }
    }
}

// Starts the copy of `collection` off the frame. When the store will hold the records as they
// are now once the writes handed over so far have committed, the thread reads the source
// there and the frame reads none of its requests; otherwise (or `from_records`) the frame
// copies them out.
void start_copy(Collection& collection, const Workspace& ws, bool from_records) {
    auto j = std::make_unique<CopyJob>();
    j->source_id = collection.id;
    j->workspace_id = ws.id;
    j->parent_id = collection.parent ? collection.parent->id : Ulid();
    // Requests whose stored id was unusable are stored under another: read from the records.
    if (!from_records && state.records.content_aliases.empty() &&
        store_in_step(collection.row_position)) {
        std::vector<const Collection*> stack{&collection};
        while (!stack.empty()) {
            const Collection* c = stack.back();
            stack.pop_back();
            if (c->is_expanded) j->expanded.push_back(c->id);
            for (const Collection* k = c->first.get(); k; k = k->next.get()) stack.push_back(k);
        }
        std::sort(j->expanded.begin(), j->expanded.end());
        j->read_point = store_read_point();
        j->connection.open_at(j->read_point, store_file_of(state.records.store.get()));
    } else {
        copy_out(collection, *j);
    }
    job_start(JobKind::CollectionCopy, std::move(j));
}

}  // namespace

Collection* duplicate_collection(Collection& collection) {
    Workspace* ws = workspace_holding(collection);
    if (!ws) ws = active_workspace();
    if (!ws) return nullptr;
    // Many requests, or long texts (a name of hundreds of megabytes): off the frame. The
    // requests' texts are summed only for a few requests.
    const std::size_t most = copy_jobs().off_frame_requests;
    SubtreeSize size = subtree_size(collection, false);
    if (size.requests < most && size.collection_bytes < COPY_OFF_FRAME_BYTES)
        size = subtree_size(collection, true);
    if (size.requests >= most ||
        size.collection_bytes + size.request_bytes >= COPY_OFF_FRAME_BYTES) {
        start_copy(collection, *ws, false);
        return nullptr;
    }
    std::vector<std::pair<Ulid, Ulid>> pairs;
    std::unique_ptr<Collection> copy = clone_collection(collection, collection.parent, pairs);
    copy_descriptions(collection, *copy);
    Collection* raw = copy.get();
    if (Collection* parent = collection.parent) {
        link_last_child(*parent, std::move(copy));
        parent->is_expanded = true;
    } else {
        ws->collections.push_back(std::move(copy));
    }
    note_collection_subtree(*raw);
    note_request_content_copies(pairs);  // in the same write as the copies' rows
    save_workspaces();
    return raw;
}

Request* duplicate_collection_request(Collection& collection, Ulid id) {
    const auto found = std::find_if(collection.requests.begin(), collection.requests.end(),
                                    [&](const Request& r) { return r.id == id; });
    if (found == collection.requests.end()) return nullptr;
    const Request* source = &*found;
    Request copy;
    copy_request_data(copy, *source);
    copy.id = ulid_generate();
    copy.collection = &collection;
    const Ulid new_id = copy.id;
    collection.requests.push_back(std::move(copy));  // `source` may move with the list
    note_request_row(collection, collection.requests.back());
    const std::pair<Ulid, Ulid> pair{id, new_id};
    note_request_content_copies(std::span(&pair, 1));
    save_workspaces();
    return &collection.requests.back();
}

bool collection_copies_pending() {
    return jobs_live(JobKind::CollectionCopy);
}

void collection_copies_finish() {
    jobs_finish(JobKind::CollectionCopy);
}

void collection_copies_forget() {
    jobs_stop_kind(JobKind::CollectionCopy);
}

void collection_copies_before_delete() {
    for (CopyJob* j : live_copies()) {
        if (j->holds_saves) continue;
        j->holds_saves = true;
        tree_saves_hold();
    }
}

std::size_t collection_copies_set_off_frame_requests(std::size_t requests) {
    return std::exchange(copy_jobs().off_frame_requests, requests);
}

}  // namespace tf
