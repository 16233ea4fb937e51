/*
 * Tests copying, cloning, searching and freeing of the model's requests, collections, workspaces
 * and responses. Small helpers build trees through link_last_child, and the tests then check which
 * fields a copy takes over, which ids are new and how the links run. Freeing is partly handed to a
 * releasing thread, so those tests call background_release_flush before they read a count. Fake
 * transfers with counting deleters make the moment a request is freed visible.
 */
#include "app/model/lifecycle.h"

#include <gtest/gtest.h>

#include "base/background_release.h"

#include <set>
#include <vector>

#include "app/model/hash.h"
#include "base/background_release.h"
#include "base/text.h"

namespace tf {
namespace {

Collection* add_child(Collection& parent, std::string name) {
    auto c = std::make_unique<Collection>();
    c->id = ulid_generate();
    c->name = std::move(name);
    c->description = "about " + c->name;
    // The parent takes ownership; the returned pointer is borrowed and is good only as long as the
    // node stays in the tree.
    return link_last_child(parent, std::move(c));
}

void add_request(Collection& c, std::string name) {
    Request r;
    r.id = ulid_generate();
    r.name = std::move(name);
    r.collection = &c;
    r.url = "http://127.0.0.1/" + r.name;
    // A push may move the requests already in the vector, so the tests reach requests through the
    // vector instead of keeping pointers to them.
    c.requests.push_back(std::move(r));
}

TEST(CopyRequestData, ReplacesContentsAndKeepsRuntimeState) {
    Collection owner;
    Request src;
    src.id = Ulid(1);
    src.name = "src";
    src.description = "docs";
    src.method = HttpMethod::Put;
    src.url = "/a/:p";
    // Three rows with ids 10, 11 and 12, of which only the middle one is disabled.
    for (int i = 0; i < 3; ++i) src.query_params.push_back({i + 10, "k", "v", i == 1});
    src.headers.push_back({7, "H", "V", false});
    // The range covers ":p" in "/a/:p", colon included: it starts at 3 and ends before 5.
    src.path_params["p"] = PathParam{{{3, 5}}, "x"};
    src.body.type = BodyType::Form;
    src.body.text = "t";
    src.body.structured.push_back({1, "f", "v", {"/a", "/b"}, true, true, "c/t"});
    src.body.binary_path = "/bin";
    src.auth.type = AuthType::ApiKey;
    src.auth.api_key_value = "secret";
    src.collection = &owner;
    src.modification_hash = 42;
    src.active_options_tab = RequestOptionsTab::Body;
    src.active_response_tab = RequestResponseTab::Headers;

    Request dst;
    dst.id = Ulid(2);
    // More rows than the source has, and a path parameter the source lacks, so a copy that merged
    // or only overwrote would leave old entries behind.
    for (int i = 0; i < 5; ++i) dst.query_params.push_back({i, "old", "old", false});
    dst.path_params["old"] = PathParam{};
    // From here on dst gets runtime state that the copy has to leave alone, apart from this flag,
    // which it has to clear.
    dst.is_modified = true;
    dst.status = RequestStatus::Success;
    dst.response.data = "body";
    dst.headers_bulk_edit = true;
    dst.height = 0.5f;
    dst.body.syntax_sig = 99;

    copy_request_data(dst, src);
    EXPECT_EQ(dst.id, Ulid(2));
    EXPECT_EQ(dst.name, "src");
    EXPECT_EQ(dst.description, "docs");
    EXPECT_EQ(dst.method, HttpMethod::Put);
    EXPECT_EQ(dst.url, "/a/:p");
    ASSERT_EQ(dst.query_params.size(), 3u);
    EXPECT_EQ(dst.query_params, src.query_params);
    EXPECT_EQ(dst.headers, src.headers);
    EXPECT_EQ(dst.path_params, src.path_params);
    EXPECT_EQ(dst.body.type, src.body.type);
    EXPECT_EQ(dst.body.text, src.body.text);
    EXPECT_EQ(dst.body.structured, src.body.structured);
    EXPECT_EQ(dst.body.binary_path, src.body.binary_path);
    EXPECT_EQ(dst.body.syntax_sig, 99u);  // the editor's cache stays
    EXPECT_EQ(dst.auth, src.auth);
    // The collection is a plain back pointer: the copy points at the same owner and does not clone
    // it.
    EXPECT_EQ(dst.collection, &owner);
    EXPECT_EQ(dst.modification_hash, 42u);
    // It was true before the copy. With the source's content and modification_hash taken over, the
    // request counts as unmodified.
    EXPECT_FALSE(dst.is_modified);
    EXPECT_EQ(dst.active_options_tab, RequestOptionsTab::Body);
    EXPECT_EQ(dst.active_response_tab, RequestResponseTab::Headers);
    EXPECT_EQ(dst.status, RequestStatus::Success);
    EXPECT_EQ(dst.response.data, "body");
    EXPECT_TRUE(dst.headers_bulk_edit);
    EXPECT_EQ(dst.height, 0.5f);
    // Deep: changing the source afterwards does not reach the copy.
    src.query_params[0].key = "changed";
    src.auth.api_key_value = "changed";
    EXPECT_EQ(dst.query_params[0].key, "k");
    EXPECT_EQ(dst.auth.api_key_value, "secret");
}

// The body text a tab edits, copied from the stored request, has room to type into: letters
// typed mid-text of a large body do not move the whole body to a larger buffer (a copy on the
// frame's thread).
TEST(CopyRequestData, TheBodyTextHasRoomToTypeInto) {
    for (const std::size_t size : {std::size_t{0}, std::size_t{100}, std::size_t{3} << 20}) {
        SCOPED_TRACE(size);
        Request src;
        src.body.text.assign(size, 'a');
        // Takes spare capacity away from the source, so the room found in the copy has to come
        // from copy_request_data.
        src.body.text.shrink_to_fit();
        Request copied;
        copy_request_data(copied, src);
        std::string& text = copied.body.text;
        ASSERT_EQ(text, src.body.text);
        const char* before = text.data();
        for (int i = 0; i < 64; ++i) text.insert(text.size() / 2, "x");
        // An unchanged address after 64 inserts means the buffer was not reallocated; one growth
        // step would move the text.
        EXPECT_EQ(text.data(), before);
    }
}

// The tree is root (r0) with children a (a0, a1) and b, and a has a child a1 (a1r). That gives
// four requests over four collections, with nesting, siblings and a collection without requests.
TEST(CloneCollection, NewIdsForEveryNodeAndPairsPerRequest) {
    Collection root;
    root.id = ulid_generate();
    root.name = "root";
    root.description = "root docs";
    root.auth.type = AuthType::Token;
    root.auth.bearer_token = "tok";
    root.is_expanded = true;
    add_request(root, "r0");
    Collection* a = add_child(root, "a");
    add_request(*a, "a0");
    add_request(*a, "a1");
    Collection* a1 = add_child(*a, "a1");
    add_request(*a1, "a1r");
    add_child(root, "b");

    std::vector<std::pair<Ulid, Ulid>> pairs;
    Collection parent;
    // The new parent is only recorded in the clone's back pointer; the clone itself is returned to
    // the caller, who owns it.
    std::unique_ptr<Collection> copy = clone_collection(root, &parent, pairs);
    EXPECT_EQ(copy->parent, &parent);
    EXPECT_NE(copy->id, root.id);
    EXPECT_EQ(copy->name, "root");
    // The description is left out of a clone, for the root here and for the child below, while
    // name, auth and the expanded state are copied.
    EXPECT_EQ(copy->description, "");
    EXPECT_EQ(copy->auth, root.auth);
    EXPECT_TRUE(copy->is_expanded);
    EXPECT_EQ(copy->active_options_tab, CollectionOptionsTab::Docs);

    // One pair per request in tree order, none for collections.
    ASSERT_EQ(pairs.size(), 4u);
    // A pair holds the old id first and the new one second. A collection's own requests come
    // before those of its children: r0, then a0 and a1, then a1r.
    EXPECT_EQ(pairs[0].first, root.requests[0].id);
    EXPECT_EQ(pairs[1].first, a->requests[0].id);
    EXPECT_EQ(pairs[2].first, a->requests[1].id);
    EXPECT_EQ(pairs[3].first, a1->requests[0].id);

    // root.last is b, whose pointer add_child returned but the test did not keep.
    std::set<Ulid> old_ids{root.id, a->id, a1->id, root.last->id};
    Collection* ca = copy->first.get();
    ASSERT_NE(ca, nullptr);
    EXPECT_EQ(ca->name, "a");
    EXPECT_EQ(ca->description, "");
    // Links inside the clone must point at cloned nodes. One that still led into the source tree
    // would dangle once the source is freed.
    EXPECT_EQ(ca->parent, copy.get());
    ASSERT_NE(ca->next, nullptr);
    EXPECT_EQ(ca->next->name, "b");
    EXPECT_EQ(ca->next->prev, ca);
    EXPECT_EQ(copy->last, ca->next.get());
    ASSERT_NE(ca->first, nullptr);
    EXPECT_EQ(ca->first->name, "a1");
    EXPECT_EQ(ca->first->parent, ca);
    for (const Collection* c : {copy.get(), ca, ca->first.get(), ca->next.get()})
        EXPECT_EQ(old_ids.count(c->id), 0u);
    ASSERT_EQ(ca->requests.size(), 2u);
    // The second half of the pair is the id the cloned request really carries, so callers can map
    // old requests to new ones.
    EXPECT_EQ(ca->requests[0].id, pairs[1].second);
    EXPECT_EQ(ca->requests[0].collection, ca);
    EXPECT_EQ(ca->requests[1].url, "http://127.0.0.1/a1");
    EXPECT_EQ(ca->first->requests[0].collection, ca->first.get());
}

TEST(FindCollectionById, SearchesTheSubtreeOnly) {
    Collection root;
    root.id = Ulid(1);
    Collection* a = add_child(root, "a");
    Collection* a1 = add_child(*a, "a1");
    Collection* b = add_child(root, "b");
    // The starting node itself is part of the search.
    EXPECT_EQ(find_collection_by_id(&root, root.id), &root);
    EXPECT_EQ(find_collection_by_id(&root, a1->id), a1);
    EXPECT_EQ(find_collection_by_id(&root, b->id), b);
    EXPECT_EQ(find_collection_by_id(a, b->id), nullptr);  // a sibling is not in a's subtree
    EXPECT_EQ(find_collection_by_id(&root, Ulid(77)), nullptr);
    EXPECT_EQ(find_collection_by_id(nullptr, Ulid(1)), nullptr);
}

// Walking this tree by recursion would take a stack frame per level, 100,000 of them, and could
// exhaust the stack. Find, clone and destroy each get the full depth, and the long sibling chain
// does the same for walks along next.
TEST(DeepTrees, CloneFindAndFreeWithoutRecursion) {
    constexpr int DEPTH = 100000;
    auto root = std::make_unique<Collection>();
    root->id = ulid_generate();
    Collection* cur = root.get();
    for (int i = 0; i < DEPTH; ++i) cur = add_child(*cur, "n");
    // And a long sibling chain under the root.
    for (int i = 0; i < DEPTH; ++i) add_child(*root, "s");
    const Ulid deepest = cur->id;
    EXPECT_EQ(find_collection_by_id(root.get(), deepest), cur);
    std::vector<std::pair<Ulid, Ulid>> pairs;
    std::unique_ptr<Collection> copy = clone_collection(*root, nullptr, pairs);
    // The clone has new ids, so the old one is not found, and the search has to visit all 200,001
    // nodes to say so.
    EXPECT_EQ(find_collection_by_id(copy.get(), deepest), nullptr);
    destroy_collection(std::move(copy));
    destroy_collection(std::move(root));
}

// Stands in for the transfers of requests, so that a test sees when a request is freed: each
// counted request's transfer is a slot of `slots` (never read), and its deleter counts how
// often that slot was freed.
struct FreedCounter {
    static constexpr std::size_t SLOT = 64;
    static constexpr std::size_t MAX = 64;
    // The addresses serve only as identities. With slots 64 bytes apart, the distance from the
    // start tells which request a transfer belongs to.
    alignas(SLOT) static inline unsigned char slots[SLOT * MAX];
    static inline std::vector<int> freed;
    static void destroy(Transfer* t) {
        // A transfer at byte 128 is slot 128 / 64 = 2. The at() call throws for an index that was
        // not handed out, instead of writing outside the vector.
        ++freed.at(static_cast<std::size_t>(reinterpret_cast<unsigned char*>(t) - slots) / SLOT);
    }
    // Does nothing, because the fake transfer holds no reference to its request that a move would
    // have to update.
    static void rebind(Transfer&, Request&) {}
    static constexpr TransferOps OPS{&destroy, &rebind};
    static void add_counted_request(Collection& c) {
        Request r;
        r.collection = &c;
        // ASSERT_LT leaves only this function, and works here because it returns void. It keeps
        // the next slot inside the array.
        ASSERT_LT(freed.size(), MAX);
        r.transfer = std::unique_ptr<Transfer, TransferDeleter>(
            reinterpret_cast<Transfer*>(slots + SLOT * freed.size()), TransferDeleter{&OPS});
        // Comes after the pointer was made: the size before this push is the slot's index, and the
        // new zero is its count.
        freed.push_back(0);
        c.requests.push_back(std::move(r));
    }
};

// Every collection of the tree holds one counted request: the whole tree freed once shows as
// every count at exactly one (a leaked subtree leaves zeros, one freed twice leaves twos).
TEST(DestroyCollection, FreesEveryChildOnce) {
    // The vector is static, so it is emptied to start again at slot 0.
    FreedCounter::freed.clear();
    auto root = std::make_unique<Collection>();
    FreedCounter::add_counted_request(*root);
    for (int i = 0; i < 5; ++i) {
        Collection* c = add_child(*root, "c");
        FreedCounter::add_counted_request(*c);
        FreedCounter::add_counted_request(*c);
        FreedCounter::add_counted_request(*add_child(*c, "g"));
        FreedCounter::add_counted_request(*add_child(*c, "h"));
    }
    // One for the root, and for each of the five children two of its own plus one in each of two
    // grandchildren: 1 + 5 * 4 = 21.
    ASSERT_EQ(FreedCounter::freed.size(), 21u);
    EXPECT_EQ(FreedCounter::freed, std::vector<int>(21, 0)) << "nothing is freed while linked";
    destroy_collection(std::move(root));
    // Freed on the releasing thread.
    background_release_flush();
    EXPECT_EQ(FreedCounter::freed, std::vector<int>(21, 1));
}

// The workspace object belongs to the caller, so it is emptied in place and can still be inspected
// afterwards.
TEST(DestroyWorkspace, FreesEverything) {
    Workspace ws;
    ws.name = "w";
    ws.collections.push_back(std::make_unique<Collection>());
    add_child(*ws.collections[0], "c");
    ws.environments.push_back(std::make_unique<Environment>());
    ws.environments[0]->variables.push_back({1, "a", "b", false});
    destroy_workspace(ws);
    EXPECT_TRUE(ws.collections.empty());
    EXPECT_TRUE(ws.environments.empty());
    EXPECT_EQ(ws.name, "");
}

// A response whose texts, headers and events were filled as a run leaves them.
Response filled_response(std::size_t body_bytes, std::size_t events) {
    // The status, time and generation describe the run and should outlive a release; the texts,
    // headers and events are the content that goes.
    Response r;
    r.status_code = 200;
    r.time.total = 1234;
    r.size = static_cast<std::int64_t>(body_bytes);
    r.generation = 7;
    r.data.assign(body_bytes, 'x');
    r.pretty_data = std::string("pretty");
    r.raw_data = "raw";
    r.raw_pretty_data = "raw pretty";
    r.headers.push_back({"content-type", "text/event-stream"});
    r.sse_events.resize(events, SseEvent{"message", "x"});
    r.failure = "failure";
    return r;
}

// The response is emptied at once, what tells about the run stays, and a large one goes to
// the releasing thread, so that the frame letting it go never frees it.
TEST(ReleaseResponseContent, EmptiesTheResponseAndFreesALargeOneOffThisThread) {
    struct Case {
        const char* name;
        std::size_t body_bytes;
        std::size_t events;
        bool off_thread;
    } cases[] = {
        {"a small body", 1000, 0, false},
        {"a body of 8 MiB", std::size_t(8) << 20, 0, true},
        {"a stream of 200,000 short events", 9000, 200'000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Response r = filled_response(c.body_bytes, c.events);
        // Waits for releases still queued from earlier work, so they cannot raise the count
        // between the two readings.
        background_release_flush();
        const std::uint64_t before = release_counts().released;
        release_response_content(r);
        EXPECT_TRUE(r.data.empty());
        EXPECT_TRUE(r.pretty_data.empty());
        EXPECT_TRUE(r.raw_data.empty());
        EXPECT_TRUE(r.raw_pretty_data.empty());
        EXPECT_TRUE(r.headers.empty());
        EXPECT_TRUE(r.sse_events.empty());
        EXPECT_TRUE(r.failure.empty());
        EXPECT_EQ(r.status_code, 200);
        EXPECT_EQ(r.time.total, 1234);
        EXPECT_EQ(r.generation, 7u);
        background_release_flush();
        // The counter runs on over the whole process, so only the difference counts: one hand-over
        // for a large response, none for a small one.
        EXPECT_EQ(release_counts().released - before, c.off_thread ? 1u : 0u);
    }
}

// Freeing a request lets its transfer go first (it leaves the poll thread, which may still
// write the response until then), and only then the response, off this thread.
TEST(DestroyRequest, TheTransferGoesBeforeTheResponse) {
    // Static because the member functions of the local struct below cannot use ordinary local
    // variables of the test.
    static Request* freeing = nullptr;
    static std::size_t events_when_transfer_went = 0;
    struct Ops {
        static void destroy(Transfer*) {
            // Records how many events the response still held at the moment the transfer was
            // destroyed. 0 would mean that the response had been emptied first.
            events_when_transfer_went = freeing->response.sse_events.size();
        }
        static void rebind(Transfer&, Request&) {}
    };
    static constexpr TransferOps OPS{&Ops::destroy, &Ops::rebind};
    alignas(64) static unsigned char slot[64];
    Request r;
    // The body is only 100 bytes, so it is the events that make this response large enough for the
    // releasing thread.
    r.response = filled_response(100, 200'000);
    r.transfer = std::unique_ptr<Transfer, TransferDeleter>(reinterpret_cast<Transfer*>(slot),
                                                            TransferDeleter{&OPS});
    // Must be set before destroy_request, since the deleter reads through this pointer.
    freeing = &r;
    background_release_flush();
    const std::uint64_t before = release_counts().released;
    destroy_request(r);
    EXPECT_EQ(events_when_transfer_went, 200'000u);
    EXPECT_FALSE(r.transfer);
    EXPECT_TRUE(r.response.sse_events.empty());
    background_release_flush();
    EXPECT_EQ(release_counts().released - before, 1u);
}

TEST(Authorization, CloneAndDestroy) {
    Authorization a;
    a.type = AuthType::Basic;
    a.basic_username = "u";
    a.basic_password = "p";
    a.bearer_prefix = "Token";
    a.api_key_add_to = ApiKeyAddTo::QueryParam;
    Authorization b = clone_authorization(a);
    EXPECT_EQ(a, b);
    // Clears the texts in place; the object stays usable, as the checks after it show.
    destroy_authorization(b);
    EXPECT_EQ(b.basic_username, "");
    EXPECT_EQ(b.basic_password, "");
    EXPECT_EQ(b.bearer_prefix, "");
}

}  // namespace
}  // namespace tf
