// Duplicating collections and requests against a real store: placement, ids, descriptions,
// and the stored contents the copies open with; a large collection copied off the frame, with
// what happens meanwhile (edits of the copy while the store's writer stores it, a delete of
// its source or of its place while the copy is made).
#include "app/actions/collection_copies.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "app/actions/content_saves.h"
#include "app/actions/jobs.h"
#include "app/actions/save_retry.h"
#include "app/actions/sidebar_open.h"
#include "app/actions/store_writer.h"
#include "app/actions/tree.h"
#include "app/actions/tree_notes.h"
#include "app/actions/tree_saves.h"
#include "app/store/store.h"
#include "tests/app/actions/actions_store_fixture.h"
#include "tests/support/gate.h"

namespace tf {
namespace {

using testing::ActionsStoreTest;
using testing::Gate;

class CollectionCopiesTest : public ActionsStoreTest {
protected:
    // A stored request whose content (body and a header) is in the store.
    Request& add_with_content(Collection& c, const std::string& name) {
        Request& r = add_stored(c, name, "http://example.test/" + name);
        r.body.type = BodyType::JSON;
        r.body.text = "{\"from\":\"" + name + "\"}";
        r.headers.push_back({1, "X-Origin", name, false});
        store_write_request_content(state.records.store.get(), r);
        return r;
    }
    // What a tab opened from the stored record shows of its stored content.
    static std::string opened(const Request& stored) {
        const auto tab = load_stored_request_for_tab(state.records.store.get(), stored);
        if (!tab) return "(none)";
        std::string out = tab->name + " " + tab->body.text;
        for (const auto& h : tab->headers) out += " " + h.key + "=" + h.value;
        return out;
    }
    // What each request of the subtree opens with, in the order of tree_text.
    static std::string opened_all(const Collection& c) {
        std::string out;
        std::vector<const Collection*> stack{&c};
        while (!stack.empty()) {
            const Collection* k = stack.back();
            stack.pop_back();
            for (const Request& r : k->requests) out += "<" + opened(r) + ">";
            std::vector<const Collection*> kids;
            for (const Collection* child = k->first.get(); child; child = child->next.get())
                kids.push_back(child);
            for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back(*it);
        }
        return out;
    }
    // The writes handed over are made and their outcomes told.
    static void written() {
        store_writer_flush();
        store_writer_report();
    }
    // The store file as a crash now would leave it (what has committed), copied to a file of
    // its own, numbered; any thread.
    std::filesystem::path crash_image() {
        const std::string from = store_file_of(state.records.store.get());
        std::lock_guard lock(images_mutex_);
        const std::filesystem::path to = std::filesystem::path(from).parent_path() /
                                         ("crash-" + std::to_string(images_.size()) + ".db");
        sqlite3* src = nullptr;
        sqlite3* dst = nullptr;
        EXPECT_EQ(sqlite3_open_v2(from.c_str(), &src, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        EXPECT_EQ(sqlite3_open(to.c_str(), &dst), SQLITE_OK);
        sqlite3_backup* b = sqlite3_backup_init(dst, "main", src, "main");
        EXPECT_NE(b, nullptr);
        if (b) {
            EXPECT_EQ(sqlite3_backup_step(b, -1), SQLITE_DONE);
            sqlite3_backup_finish(b);
        }
        sqlite3_close(dst);
        sqlite3_close(src);
        images_.push_back(to);
        return to;
    }
    static long long count_of(sqlite3* db, const std::string& sql) {
        sqlite3_stmt* st = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sql;
        long long n = -1;
        if (st && sqlite3_step(st) == SQLITE_ROW) n = sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
        return n;
    }
    // Opens a crash image as the next start would and checks it: the copy of the collection
    // `source_id` (named `name`, at the top level) is there whole, with `requests` requests
    // each with its content, or not at all; no content row lacks its request. Gives whether
    // the copy is there.
    bool copy_whole_or_none(const std::filesystem::path& image, Ulid source_id,
                            const std::string& name, long long requests) {
        DbPtr db;
        EXPECT_TRUE(store_open(image, db)) << image;
        if (!db) return false;
        std::vector<Workspace> loaded;
        Ulid active;
        EXPECT_TRUE(store_load(db.get(), loaded, active)) << image;
        const std::string subtree =
            "WITH RECURSIVE t(id) AS (SELECT id FROM collections WHERE parent_id='" +
            ulid_encode(Ulid()) + "' AND name='" + name + "' AND id<>'" + ulid_encode(source_id) +
            "' UNION ALL SELECT c.id FROM collections c JOIN t ON c.parent_id=t.id) ";
        const long long copied = count_of(
            db.get(), subtree + "SELECT count(*) FROM requests r JOIN t ON r.collection_id=t.id");
        const long long with_content =
            count_of(db.get(), subtree +
                                   "SELECT count(*) FROM requests r JOIN t ON r.collection_id=t.id "
                                   "JOIN request_contents c ON c.request_id=r.id");
        EXPECT_TRUE(copied == 0 || copied == requests) << image << ": " << copied << " requests";
        EXPECT_EQ(with_content, copied) << image;
        EXPECT_EQ(count_of(db.get(),
                           "SELECT count(*) FROM request_contents WHERE request_id NOT IN "
                           "(SELECT id FROM requests)"),
                  0)
            << image << ": content rows without their request";
        return copied == requests;
    }

    std::mutex images_mutex_;
    std::vector<std::filesystem::path> images_;  // under `images_mutex_`
};

// Every subtree is copied off the frame, its thread held at its start until the test opens
// the gate. With the parameter true the store holds the tree as it is when Duplicate is chosen
// (once the writes handed over have committed), and the thread reads the source there;
// otherwise an edit is noted and not handed over yet, and the frame copies the source out.
class OffFrameCopiesTest : public CollectionCopiesTest, public ::testing::WithParamInterface<bool> {
protected:
    static bool from_store() { return GetParam(); }
    // Duplicate, as the parameter says.
    Collection* duplicate(Collection& c) {
        if (!from_store()) note_active_workspace();
        return duplicate_collection(c);
    }

    void SetUp() override {
        CollectionCopiesTest::SetUp();
        old_threshold_ = collection_copies_set_off_frame_requests(1);
        jobs_set_start_hook(JobKind::CollectionCopy, [this](const Job&) { gate_.hold(); });
        start_store_writer(nullptr);
    }
    void TearDown() override {
        gate_.open();
        collection_copies_forget();
        stop_store_writer();
        jobs_set_start_hook(JobKind::CollectionCopy, nullptr);
        collection_copies_set_off_frame_requests(old_threshold_);
        CollectionCopiesTest::TearDown();
    }
    // "A[r0 r1](inner[r2])" with stored contents (r0 and r2 also held whole by their records,
    // r1 only by its row), beside "B", everything saved.
    Collection* sample() {
        Collection* a = add_collection("A");
        a->description = "top notes";
        a->auth.type = AuthType::Token;
        a->auth.bearer_token = "tok";
        note_collection_row(*a);
        Collection* inner = add_collection("inner", a);
        inner->description = "inner notes";
        note_collection_row(*inner);
        add_collection("B");
        add_with_content(*a, "r0");
        Request& r1 = add_with_content(*a, "r1");
        add_with_content(*inner, "r2");
        save_workspaces();
        // r1's record keeps its row alone, as one read from the store does.
        r1.body = RequestBody{};
        r1.headers.clear();
        return a;
    }

    // Duplicates "A" (made as sample() makes it) off the frame: nothing changes while the
    // thread is held; then the copy, `tree` in all, is added last among its siblings and
    // stored with its rows and its contents.
    void copied_off_the_frame(Collection* a, const std::string& tree) {
        written();
        const std::string before = tree_text(ws());
        const std::string contents = opened_all(*a);
        EXPECT_EQ(contents,
                  "<r0 {\"from\":\"r0\"} X-Origin=r0><r1 {\"from\":\"r1\"} "
                  "X-Origin=r1><r2 {\"from\":\"r2\"} X-Origin=r2>");
        EXPECT_EQ(duplicate(*a), nullptr);  // made off the frame
        EXPECT_TRUE(collection_copies_pending());
        gate_.wait_until_held();
        jobs_poll();  // nothing to take yet
        EXPECT_EQ(tree_text(ws()), before);
        gate_.open();
        collection_copies_finish();
        EXPECT_FALSE(collection_copies_pending());
        EXPECT_EQ(tree_text(ws()), tree);
        const Collection* copy = a->parent ? a->parent->last : ws().collections.back().get();
        ASSERT_NE(copy, a);
        EXPECT_EQ(copy->parent, a->parent);
        EXPECT_EQ(copy->description, a->description);
        EXPECT_EQ(copy->first->description, a->first->description);
        EXPECT_EQ(copy->auth, a->auth);
        // New ids everywhere, the records linked to their own copies.
        std::set<Ulid> ids{a->id, a->first->id, a->requests[0].id, a->requests[1].id,
                           a->first->requests[0].id};
        for (Ulid id : {copy->id, copy->first->id, copy->requests[0].id, copy->requests[1].id,
                        copy->first->requests[0].id})
            EXPECT_TRUE(ids.insert(id).second);
        EXPECT_EQ(copy->requests[1].collection, copy);
        // Read from the store, r0's copy is its stored index, as a request read at start-up;
        // copied out, it is its record whole.
        EXPECT_EQ(copy->requests[0].body.text, from_store() ? "" : "{\"from\":\"r0\"}");
        EXPECT_EQ(copy->first->requests[0].collection, copy->first.get());
        EXPECT_EQ(copy->first->parent, copy);

        // Stored in one write: the rows, placed after the source's, and every content, as
        // the next start reads them.
        written();
        EXPECT_TRUE(save_health_take_notices().empty()) << "nothing failed";
        const Workspace stored = stored_workspace();
        EXPECT_EQ(tree_text(stored), tree);
        const Collection* stored_copy =
            a->parent ? stored.collections[0]->last : stored.collections.back().get();
        EXPECT_EQ(stored_copy->id, copy->id);
        EXPECT_EQ(stored_copy->description, a->description);
        EXPECT_EQ(stored_copy->auth, a->auth);
        EXPECT_EQ(opened_all(*stored_copy), contents);
    }

    Gate gate_;
    std::size_t old_threshold_ = 0;
};

TEST_F(CollectionCopiesTest, TopLevelCopyGoesLastWithContentsAndDescriptions) {
    Collection* a = add_collection("A");
    a->description = "top notes";
    a->auth.type = AuthType::Token;
    a->auth.bearer_token = "tok";
    Collection* inner = add_collection("inner", a);
    inner->description = "inner notes";
    add_collection("B");
    add_with_content(*a, "r0");
    add_with_content(*inner, "r1");
    save_workspaces();

    Collection* copy = duplicate_collection(*a);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(tree_text(ws()), "A[r0](inner[r1]) B A[r0](inner[r1])");
    EXPECT_EQ(ws().collections.back().get(), copy);
    EXPECT_EQ(copy->parent, nullptr);
    EXPECT_EQ(copy->description, "top notes");
    EXPECT_EQ(copy->first->description, "inner notes");
    EXPECT_EQ(copy->auth, a->auth);
    // New ids everywhere, the records linked to their own copies.
    std::set<Ulid> ids{a->id, inner->id, a->requests[0].id, inner->requests[0].id};
    for (Ulid id : {copy->id, copy->first->id, copy->requests[0].id, copy->first->requests[0].id})
        EXPECT_TRUE(ids.insert(id).second);
    EXPECT_EQ(copy->requests[0].collection, copy);
    EXPECT_EQ(copy->first->requests[0].collection, copy->first.get());

    // The copies open with the contents of their originals, also after a reload.
    EXPECT_EQ(opened(copy->requests[0]), "r0 {\"from\":\"r0\"} X-Origin=r0");
    EXPECT_EQ(opened(copy->first->requests[0]), "r1 {\"from\":\"r1\"} X-Origin=r1");
    const Workspace stored = stored_workspace();
    EXPECT_EQ(tree_text(stored), tree_text(ws()));
    EXPECT_EQ(stored.collections.back()->description, "top notes");
    EXPECT_EQ(stored.collections.back()->first->description, "inner notes");
    EXPECT_EQ(opened(stored.collections.back()->first->requests[0]),
              "r1 {\"from\":\"r1\"} X-Origin=r1");
}

TEST_F(CollectionCopiesTest, NestedCopyGoesLastAmongItsSiblingsAndOpensTheParent) {
    Collection* p = add_collection("P");
    Collection* x = add_collection("x", p);
    add_collection("y", p);
    add_with_content(*x, "rx");
    save_workspaces();

    Collection* copy = duplicate_collection(*x);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(tree_text(ws()), "P(x[rx] y x[rx])");
    EXPECT_EQ(p->last, copy);
    EXPECT_EQ(copy->parent, p);
    EXPECT_TRUE(p->is_expanded);
    EXPECT_EQ(tree_text(stored_workspace()), "P(x[rx] y x[rx])");
    EXPECT_EQ(opened(copy->requests[0]), "rx {\"from\":\"rx\"} X-Origin=rx");
}

TEST_F(CollectionCopiesTest, RequestCopyIsAppendedWithItsContent) {
    Collection* c = add_collection("C");
    add_with_content(*c, "r0");
    add_with_content(*c, "r1");
    add_stored(*c, "r2");
    save_workspaces();

    const Ulid source = c->requests[0].id;
    Request* copy = duplicate_collection_request(*c, source);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(tree_text(ws()), "C[r0 r1 r2 r0]");
    EXPECT_EQ(copy, &c->requests.back());
    EXPECT_NE(copy->id, source);
    EXPECT_EQ(copy->collection, c);
    EXPECT_EQ(opened(*copy), "r0 {\"from\":\"r0\"} X-Origin=r0");
    EXPECT_EQ(tree_text(stored_workspace()), "C[r0 r1 r2 r0]");

    // A request that is no longer there: nothing happens.
    commits_ = 0;
    EXPECT_EQ(duplicate_collection_request(*c, ulid_generate()), nullptr);
    EXPECT_EQ(tree_text(ws()), "C[r0 r1 r2 r0]");
    EXPECT_EQ(commits_, 0);
}

}  // namespace
}  // namespace tf

namespace tf {
namespace {

TEST_P(OffFrameCopiesTest, ATopLevelCopyMadeOffTheFrameIsAddedAndStoredWhole) {
    Collection* a = sample();
    copied_off_the_frame(a, "A[r0 r1](inner[r2]) B A[r0 r1](inner[r2])");
}

TEST_P(OffFrameCopiesTest, ANestedCopyMadeOffTheFrameIsAddedAndStoredWhole) {
    Collection* p = add_collection("P");
    Collection* a = add_collection("A", p);
    Collection* inner = add_collection("inner", a);
    add_with_content(*a, "r0");
    Request& r1 = add_with_content(*a, "r1");
    add_with_content(*inner, "r2");
    save_workspaces();
    r1.body = RequestBody{};
    r1.headers.clear();
    copied_off_the_frame(a, "P(A[r0 r1](inner[r2]) A[r0 r1](inner[r2]))");
    EXPECT_TRUE(p->is_expanded);
}

TEST_P(OffFrameCopiesTest, EditsOfTheCopyWhileItIsStoredAreKept) {
    Collection* a = sample();
    written();
    Gate writer;
    int writes = 0;
    // Read from the store, the first is the mark where the copy's read begins.
    const int copys = from_store() ? 1 : 0;
    store_writer_set_hook([&] {
        if (writes++ == copys) writer.hold();
    });
    duplicate(*a);
    gate_.open();
    collection_copies_finish();
    writer.wait_until_held();  // the copy's write in hand, not made yet
    Collection* copy = ws().collections.back().get();
    ASSERT_EQ(copy->name, "A");
    rename_collection(*copy, "A2");
    rename_collection_request(*copy, copy->requests[0].id, "first");
    delete_request(*copy, copy->requests[1].id);
    rename_collection(*copy->first, "inner2");
    move_request(*copy->first, copy->first->requests[0].id, *copy, -1);
    // A copied request's content saved meanwhile is the one stored (its record holds its index
    // alone when read from the store, the source's record whole otherwise).
    Request& edited = copy->requests[1];
    edited.body.type = BodyType::JSON;
    edited.body.text = "{\"edited\":1}";
    note_request_content(edited);
    save_workspaces();
    writer.open();
    written();
    EXPECT_TRUE(save_health_take_notices().empty()) << "nothing failed";
    EXPECT_EQ(tree_text(ws()), "A[r0 r1](inner[r2]) B A2[first r2](inner2)");
    const Workspace stored = stored_workspace();
    EXPECT_EQ(tree_text(stored), tree_text(ws()));
    EXPECT_EQ(opened_all(*stored.collections.back()),
              std::string("<first {\"from\":\"r0\"} X-Origin=r0><r2 {\"edited\":1}") +
                  (from_store() ? "" : " X-Origin=r2") + ">");
}

// The source, or its place, goes while the copy is made: the delete's write comes before
// the copy's, and the copy keeps the contents its source had.
TEST_P(OffFrameCopiesTest, ADeleteOfTheSourceWhileTheCopyIsMadeKeepsTheCopysContents) {
    Collection* a = sample();
    const std::string contents = opened_all(*a);
    duplicate(*a);
    delete_collection(*a);
    gate_.open();
    collection_copies_finish();
    written();
    EXPECT_TRUE(save_health_take_notices().empty()) << "nothing failed";
    EXPECT_EQ(tree_text(ws()), "B A[r0 r1](inner[r2])");
    const Workspace stored = stored_workspace();
    EXPECT_EQ(tree_text(stored), "B A[r0 r1](inner[r2])");
    EXPECT_EQ(opened_all(*stored.collections.back()), contents);
}

// A crash at any moment of the writes that store a copy and a delete of its source made while
// the copy was made (the store as it is before each write the store's writer makes, and after
// the last) leaves the whole copy in the store or none of it, and no content row without its
// request.
TEST_P(OffFrameCopiesTest, ACrashAtAnyWriteLeavesTheWholeCopyOrNoneOfIt) {
    Collection* a = sample();
    written();
    const Ulid source = a->id;
    store_writer_set_hook([this] { crash_image(); });
    duplicate(*a);
    delete_collection(*a);
    gate_.open();
    collection_copies_finish();
    written();
    store_writer_set_hook(nullptr);
    crash_image();
    EXPECT_TRUE(save_health_take_notices().empty()) << "nothing failed";
    EXPECT_EQ(tree_text(stored_workspace()), "B A[r0 r1](inner[r2])");
    std::lock_guard lock(images_mutex_);
    ASSERT_GE(images_.size(), 2u);
    bool whole = false;
    for (const auto& image : images_) whole = copy_whole_or_none(image, source, "A", 3);
    EXPECT_TRUE(whole) << "the last image holds the copy";
}

TEST_P(OffFrameCopiesTest, ADeleteOfASourceRequestWhileTheCopyIsMadeKeepsItsContent) {
    Collection* a = sample();
    const std::string contents = opened_all(*a);
    duplicate(*a);
    delete_request(*a, a->requests[0].id);
    gate_.open();
    collection_copies_finish();
    written();
    EXPECT_EQ(tree_text(ws()), "A[r1](inner[r2]) B A[r0 r1](inner[r2])");
    const Workspace stored = stored_workspace();
    EXPECT_EQ(tree_text(stored), tree_text(ws()));
    EXPECT_EQ(opened_all(*stored.collections.back()), contents);
}

TEST_P(OffFrameCopiesTest, ACopyWhosePlaceWentMeanwhileIsNotAdded) {
    Collection* a = sample();
    duplicate(*a->first);  // goes under "A"
    delete_collection(*a);
    gate_.open();
    collection_copies_finish();
    written();
    EXPECT_TRUE(save_health_take_notices().empty()) << "nothing failed";
    EXPECT_EQ(tree_text(ws()), "B");
    EXPECT_EQ(tree_text(stored_workspace()), "B");
    // The copy's contents did not go to the store without it.
    EXPECT_EQ(count_of(state.records.store.get(),
                       "SELECT count(*) FROM request_contents WHERE request_id NOT IN "
                       "(SELECT id FROM requests)"),
              0);
}

// The copy is the source as it was when Duplicate was chosen, whatever is done to the source
// before the thread reads it, and however much of that has reached the store.
TEST_P(OffFrameCopiesTest, TheCopyIsTheSourceAsItWasWhenDuplicateWasChosen) {
    Collection* a = sample();
    written();
    const std::string contents = opened_all(*a);
    duplicate(*a);
    gate_.wait_until_held();
    rename_collection_request(*a, a->requests[0].id, "renamed");
    rename_collection(*a->first, "inner2");
    add_stored(*a, "r3");
    save_workspaces();
    move_request(*a, a->requests[1].id, *a->first, -1);
    // All of it committed before the thread reads (a delete's write would wait for the
    // thread: ADeleteOfASourceRequestWhileTheCopyIsMadeKeepsItsContent).
    written();
    gate_.open();
    collection_copies_finish();
    written();
    EXPECT_TRUE(save_health_take_notices().empty()) << "nothing failed";
    EXPECT_EQ(tree_text(ws()), "A[renamed r3](inner2[r2 r1]) B A[r0 r1](inner[r2])");
    const Workspace stored = stored_workspace();
    EXPECT_EQ(tree_text(stored), tree_text(ws()));
    EXPECT_EQ(opened_all(*stored.collections.back()), contents);
}

INSTANTIATE_TEST_SUITE_P(ReadFromTheStoreOrCopiedOut, OffFrameCopiesTest, ::testing::Bool(),
                         [](const auto& info) {
                             return std::string(info.param ? "FromStore" : "FromRecords");
                         });

// The copies that read their source from the store.
class StoreReadCopiesTest : public OffFrameCopiesTest {};

// A write of the tree fails ahead of where the copy's read was to begin, and the quit (which
// adds the copies under way) comes before its retry: the copy is made from the records then,
// instead of waiting for ever. It reaches the store once the write is made.
TEST_P(StoreReadCopiesTest, AtTheQuitACopyWhoseReadWaitsBehindAFailedWriteIsMadeFromTheRecords) {
    Collection* a = sample();
    written();
    Gate writer;
    store_writer_set_hook([&] { writer.hold(); });
    std::atomic<bool> fail{true};
    StoreWrite failing{SaveTarget::Tree, Ulid(),
                       [&fail](sqlite3*) { return fail ? Result_Code::IOErr : Result_Code::Ok; }};
    store_writer_post(std::move(failing));
    writer.wait_until_held();  // in hand, not failed yet: the store is in step
    duplicate(*a);
    store_writer_set_hook(nullptr);
    writer.open();
    gate_.open();
    collection_copies_finish();
    EXPECT_FALSE(collection_copies_pending());
    EXPECT_EQ(tree_text(ws()), "A[r0 r1](inner[r2]) B A[r0 r1](inner[r2])");
    // Made from the records: r0's copy is its record whole, not its stored index.
    EXPECT_EQ(ws().collections.back()->requests[0].body.text, "{\"from\":\"r0\"}");
    fail = false;
    store_writer_retry();
    written();
    EXPECT_EQ(tree_text(stored_workspace()), tree_text(ws()));
    EXPECT_EQ(opened_all(*stored_workspace().collections.back()), opened_all(*a));
    save_health_take_notices();  // the failure told
}

INSTANTIATE_TEST_SUITE_P(ReadFromTheStore, StoreReadCopiesTest, ::testing::Values(true),
                         [](const auto&) { return std::string("FromStore"); });

// A copy whose stored contents wait behind the store's writer opens with them.
TEST_F(CollectionCopiesTest, ACopyOpenedBeforeItsContentIsCopiedShowsIt) {
    Collection* a = add_collection("A");
    Request& source = add_with_content(*a, "r0");
    save_workspaces();
    // Its record keeps its row alone, as one read from the store does.
    source.body = RequestBody{};
    source.headers.clear();
    Gate writer;
    store_writer_set_hook([&] { writer.hold(); });
    start_store_writer(nullptr);
    const Collection* copy = duplicate_collection(*a);
    const Request* request_copy = duplicate_collection_request(*a, a->requests[0].id);
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(request_copy, nullptr);
    writer.wait_until_held();
    for (const Request* r : {&copy->requests[0], request_copy}) {
        open_stored_request(*r);
        request_opens_finish();
        const Request& tab = *state.tabs.back().request;
        EXPECT_EQ(tab.id, r->id);
        EXPECT_EQ(tab.body.text, "{\"from\":\"r0\"}");
        ASSERT_EQ(tab.headers.size(), 1u);
        EXPECT_EQ(tab.headers[0].value, "r0");
    }
    writer.open();
    written();
    stop_store_writer();
}

}  // namespace
}  // namespace tf
