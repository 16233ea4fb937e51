// Sections: what a copy is made of; the copying thread; the main thread's side.
#include "app/actions/collection_copies.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/actions/app_state.h"
#include "app/actions/content_saves.h"
#include "app/actions/jobs.h"
#include "app/actions/tree_notes.h"
#include "app/actions/tree_saves.h"
#include "app/model/lifecycle.h"
#include "app/store/repository.h"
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

// How many requests the subtree holds, and the bytes of their names, URLs and descriptions.
struct SubtreeSize {
    std::size_t requests = 0;
    std::size_t text_bytes = 0;
};

SubtreeSize subtree_size(const Collection& c, bool texts) {
    SubtreeSize out;
    std::vector<const Collection*> stack{&c};
    while (!stack.empty()) {
        const Collection* k = stack.back();
        stack.pop_back();
        out.requests += k->requests.size();
        if (texts) {
            for (const Request& r : k->requests)
                out.text_bytes += r.name.size() + r.url.size() + r.description.size();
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

struct CopyJob;

struct CopyJobs {
    std::vector<CopyJob*> live;  // started and not yet taken, dropped or forgotten
    std::function<void()> hook;
    std::size_t off_frame_requests = COPY_OFF_FRAME_REQUESTS;
};

CopyJobs& copy_jobs() {
    static CopyJobs j;
    return j;
}

// A copy made off the frame. Set on the main thread at the start, then the thread's alone
// until its work ended (app/actions/jobs); then the main thread's again.
struct CopyJob : Job {
    // The copy's collections, linked as the source's, without their requests; each with its
    // place among its siblings and its requests' range in `requests`, parents before children.
    std::unique_ptr<Collection> root;
    struct Node {
        Collection* collection;
        std::int32_t place;
        std::size_t first_request, end_request;
    };
    std::vector<Node> nodes;
    LargeList<RequestSource> requests;
    std::string texts;
    Ulid workspace_id;  // the source's workspace at the start
    // Made by the thread: the rows of the copy, the first left for the root's own, and the
    // copies of the stored contents.
    std::shared_ptr<TreeWrite> rows;
    PreparedContentCopies contents;
    std::function<void()> hook;

    // Main thread only.
    Ulid parent_id;  // the collection it goes under; zero: top level
    // (source request, copy) ids, read by both threads, written by neither after the start.
    LargeList<std::pair<Ulid, Ulid>> pairs;
    bool contents_noted = false;

    CopyJob() { copy_jobs().live.push_back(this); }
    ~CopyJob() override {
        std::erase(copy_jobs().live, this);
        release();
    }
    void run() override;
    void take() override;
    void drop() override { release(); }

private:
    // What the job still holds is freed off the frame (hundreds of megabytes for a large one).
    void release();
};

// The copy's collections for `source` (new ids, names, authorizations, descriptions, open
// or closed as the source's), and the requests to copy into each, with the ids they get.
void copy_out(const Collection& source, CopyJob& j) {
    const SubtreeSize size = subtree_size(source, true);
    j.requests.reserve(size.requests);
    j.pairs.reserve(size.requests);
    reserve_in_large_pages(j.texts, size.text_bytes);
    // Sizes beyond 4 GiB are not kept apart: such a request is copied whole.
    auto fits = [](const Request& r) {
        constexpr std::size_t MOST = 0xFFFFFFFFu;
        return r.name.size() <= MOST && r.url.size() <= MOST && r.description.size() <= MOST;
    };
    auto make = [&](const Collection& s, std::int32_t place) {
        auto c = std::make_unique<Collection>();
        c->id = ulid_generate();
        c->name = s.name;
        c->description = s.description;
        c->auth = clone_authorization(s.auth);
        c->is_expanded = s.is_expanded;
        const std::size_t first = j.requests.size();
        for (const Request& r : s.requests) {
            RequestSource& q = j.requests.emplace_back();
            j.pairs.emplace_back(r.id, ulid_generate());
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
        j.nodes.push_back({c.get(), place, first, j.requests.size()});
        return c;
    };
    j.root = make(source, 0);
    // Each entry: the next source child still to copy, its place, and the copy it goes under.
    struct Step {
        const Collection* next;
        std::int32_t place;
        Collection* into;
    };
    std::vector<Step> stack{{source.first.get(), 0, j.root.get()}};
    while (!stack.empty()) {
        Step& top = stack.back();
        if (!top.next) {
            stack.pop_back();
            continue;
        }
        const Collection* cur = top.next;
        top.next = cur->next.get();
        Collection* into = top.into;
        std::unique_ptr<Collection> child = make(*cur, top.place++);
        Collection* raw = link_last_child(*into, std::move(child));
        stack.push_back({cur->first.get(), 0, raw});
    }
}

// ---------------------------------------------------------------------------------------
// The copying thread

// The requests of the copy, the rows of everything but its root's own, and the copies of the
// stored contents.
void make_copy(CopyJob& j) {
    j.rows = std::make_shared<TreeWrite>();
    j.rows->rows.reserve(j.nodes.size() + j.requests.size());
    j.rows->rows.emplace_back();  // the root's own, placed when the copy is added
    for (std::size_t k = 0; k < j.nodes.size(); ++k) {
        const CopyJob::Node& node = j.nodes[k];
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
            q.id = j.pairs[i].second;
            q.collection = &c;
            c.requests.push_back(std::move(q));
        }
        if (k > 0) j.rows->rows.push_back(tree_row_of(c, j.workspace_id, node.place));
        for (std::size_t i = 0; i < c.requests.size(); ++i)
            j.rows->rows.push_back(tree_row_of(c.requests[i], c.id, static_cast<std::int32_t>(i)));
    }
    LargeList<RequestSource>().swap(j.requests);
    std::string().swap(j.texts);
    j.contents = prepare_request_content_copies(j.pairs);
}

void CopyJob::run() {
    if (hook) hook();
    make_copy(*this);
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
    release_in_background_value(std::move(pairs));
    release_in_background_value(std::move(contents));
}

// The ended copy goes last among the siblings it was made for, when their place is still
// there, and is saved: its rows as the thread made them, with its own placed now.
void CopyJob::take() {
    CopyJob& j = *this;
    Collection* parent = nullptr;
    Workspace* ws = nullptr;
    if (j.parent_id != Ulid()) {
        parent = collection_anywhere(j.parent_id);
        if (parent) ws = workspace_holding(*parent);
    } else {
        ws = workspace_by_id(j.workspace_id);
    }
    if (!ws) return release();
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
    // In the same write as the copies' rows (unless a delete already took them along).
    if (!j.contents_noted) note_request_content_copies(std::move(j.contents));
    release();
    save_workspaces();
}

}  // namespace

Collection* duplicate_collection(Collection& collection) {
    Workspace* ws = workspace_holding(collection);
    if (!ws) ws = active_workspace();
    if (!ws) return nullptr;
    if (subtree_size(collection, false).requests >= copy_jobs().off_frame_requests) {
        auto j = std::make_unique<CopyJob>();
        copy_out(collection, *j);
        j->workspace_id = ws->id;
        j->parent_id = collection.parent ? collection.parent->id : Ulid();
        j->hook = copy_jobs().hook;
        job_start(JobKind::CollectionCopy, std::move(j));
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
    for (CopyJob* j : copy_jobs().live) {
        if (j->contents_noted) continue;
        note_request_content_copies(j->pairs);
        j->contents_noted = true;
    }
}

std::size_t collection_copies_set_off_frame_requests(std::size_t requests) {
    return std::exchange(copy_jobs().off_frame_requests, requests);
}

void collection_copies_set_hook(std::function<void()> hook) {
    copy_jobs().hook = std::move(hook);
}

}  // namespace tf
