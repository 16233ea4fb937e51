// A delete of a subtree larger than one batch: the edit's own commit removes the collections,
// and their requests go a batch per transaction after it. The store is opened and loaded
// anew after every commit, as a start after a kill there would: the deleted records never
// show, everything else is whole, and the purge ends with no row of them left.
#include "app/store/purge.h"

#include <gtest/gtest.h>

#include <string>

#include "app/store/repository.h"
#include "app/store/store.h"
#include "app/store/tree_write.h"
#include "tests/support/store_fixture.h"
#include "tests/support/store_folder.h"
#include "tests/support/trees.h"

namespace tf {
namespace {

using testing::add_child;
using testing::add_request;
using testing::add_top;
using testing::dump_tree;
using testing::sqlite3_cli;

// Sets the batch for one test.
class BatchOf {
public:
    explicit BatchOf(std::int64_t n) : old_(store_set_purge_batch(n)) {}
    ~BatchOf() { store_set_purge_batch(old_); }

private:
    std::int64_t old_;
};

class Purge : public testing::StoreFolderTest {
protected:
    std::filesystem::path db_path() const { return data_ / "tallowfern.db"; }
    std::string cli(const std::string& sql) const { return sqlite3_cli(db_path(), sql); }

    // Two workspaces: "Main" with the collection "Keep" (3 requests) and "Big" (4 of its own
    // and 3 folders of 10, one of them with a folder of 5 under it), "Other" with "Far"
    // (12 requests); every request with its content row.
    void save_tree() {
        ASSERT_TRUE(ensure_store_open(records_));
        std::vector<Workspace> none;
        Ulid active;
        ASSERT_TRUE(store_load(records_.store.get(), none, active));
        records_.workspaces.resize(2);
        Workspace& main = records_.workspaces[0];
        main.id = ulid_generate();
        main.name = "Main";
        Collection* keep = add_top(main, "Keep");
        for (int i = 0; i < 3; ++i) add_request(*keep, "keep" + std::to_string(i));
        Collection* big = add_top(main, "Big");
        for (int i = 0; i < 4; ++i) add_request(*big, "big" + std::to_string(i));
        for (int f = 0; f < 3; ++f) {
            Collection* folder = add_child(*big, "folder" + std::to_string(f));
            for (int i = 0; i < 10; ++i) add_request(*folder, "f" + std::to_string(i));
            if (f == 1) {
                Collection* deep = add_child(*folder, "deep");
                for (int i = 0; i < 5; ++i) add_request(*deep, "d" + std::to_string(i));
            }
        }
        Workspace& other = records_.workspaces[1];
        other.id = ulid_generate();
        other.name = "Other";
        Collection* far = add_top(other, "Far");
        for (int i = 0; i < 12; ++i) add_request(*far, "far" + std::to_string(i));
        sqlite3* db = records_.store.get();
        ASSERT_TRUE(store_save(db, records_.workspaces, main.id));
        for (const Workspace& ws : records_.workspaces) {
            for (const auto& c : ws.collections)
                ASSERT_TRUE(store_write_collection_contents(db, *c));
        }
        ASSERT_EQ(cli("SELECT count(*) FROM requests; SELECT count(*) FROM request_contents;"),
                  "54\n54\n");
    }

    // The next start's view of the store: its tree, and whether each request it shows has
    // its content row.
    std::string next_start_sees() {
        store_close(records_);
        EXPECT_TRUE(ensure_store_open(records_));
        std::vector<Workspace> loaded;
        Ulid active;
        EXPECT_TRUE(store_load(records_.store.get(), loaded, active));
        return dump_tree(loaded) + contents_of(loaded, records_.store.get());
    }

    // " +name" for each request of the tree with a content row (" -name" without), in tree
    // order; every one of them has its row when `db` is null.
    static std::string contents_of(const std::vector<Workspace>& tree, sqlite3* db) {
        std::string out;
        for (const Workspace& ws : tree) {
            std::vector<const Collection*> stack;
            for (auto it = ws.collections.rbegin(); it != ws.collections.rend(); ++it)
                stack.push_back(it->get());
            while (!stack.empty()) {
                const Collection* c = stack.back();
                stack.pop_back();
                for (const Request& r : c->requests) {
                    Request content;
                    const bool found =
                        !db || store_load_request_content(db, r.id, nullptr, content);
                    out += (found ? " +" : " -") + r.name;
                }
                std::vector<const Collection*> children;
                for (const Collection* k = c->first.get(); k; k = k->next.get())
                    children.push_back(k);
                stack.insert(stack.end(), children.rbegin(), children.rend());
            }
        }
        return out;
    }

    // Rows of requests whose collection is gone, and content rows whose request is gone.
    std::string leftovers() {
        return cli(
            "SELECT count(*) FROM requests WHERE collection_id NOT IN (SELECT id FROM "
            "collections); SELECT count(*) FROM request_contents WHERE request_id NOT IN (SELECT "
            "id FROM requests);");
    }
};

TEST_F(Purge, ADeleteLargerThanABatchIsWholeAtEveryCommitAndEndsWithNoRowLeft) {
    struct Case {
        const char* what;
        TreeRow::Kind kind;
        std::int64_t batch;
        int removed;    // request rows the delete removes
        bool deferred;  // through the purge
    };
    const Case cases[] = {
        {"a collection with its subtree, in batches of 4", TreeRow::Kind::DeleteCollection, 4, 39,
         true},
        {"a collection with its subtree, in batches of 7", TreeRow::Kind::DeleteCollection, 7, 39,
         true},
        {"a collection with its subtree, within one batch", TreeRow::Kind::DeleteCollection, 39, 39,
         false},
        {"a workspace, in batches of 5", TreeRow::Kind::DeleteWorkspace, 5, 12, true},
        {"a workspace, within one batch", TreeRow::Kind::DeleteWorkspace, 12, 12, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        records_reset(records_);
        std::filesystem::remove_all(data_);
        save_tree();
        const BatchOf batch(c.batch);
        // What the records hold after the delete: the next start must see exactly this.
        const bool workspace = c.kind == TreeRow::Kind::DeleteWorkspace;
        TreeWrite write;
        TreeRow row;
        row.kind = c.kind;
        if (workspace) {
            row.id = ulid_encode(records_.workspaces[1].id);
            records_.workspaces.pop_back();
        } else {
            Workspace& main = records_.workspaces[0];
            row.id = ulid_encode(main.collections[1]->id);
            main.collections.pop_back();
        }
        write.rows.push_back(row);
        write.active_workspace_id = ulid_encode(records_.workspaces[0].id);
        const std::string expected =
            dump_tree(records_.workspaces) + contents_of(records_.workspaces, nullptr);
        ASSERT_EQ(store_apply_tree_write(records_.store.get(), write), Result_Code::Ok);

        // Killed right after the delete, and after each batch since.
        const int total = 54;
        int steps = 0;
        for (bool more = true; more; ++steps) {
            EXPECT_EQ(next_start_sees(), expected) << "after " << steps << " batches";
            ASSERT_EQ(store_purge_step(records_.store.get(), &more), Result_Code::Ok);
            ASSERT_LT(steps, 100);
        }
        EXPECT_EQ(next_start_sees(), expected);
        EXPECT_EQ(leftovers(), "0\n0\n");
        EXPECT_EQ(
            cli("SELECT count(*) FROM requests; SELECT count(*) FROM request_contents;"),
            std::to_string(total - c.removed) + "\n" + std::to_string(total - c.removed) + "\n");
        EXPECT_FALSE(store_purge_pending(records_.store.get()));
        if (c.deferred) {
            // One step per full batch and one that finds the rest.
            EXPECT_EQ(steps, c.removed / c.batch + 1);
            EXPECT_EQ(cli("SELECT count(*) FROM pending_purge;"), "0\n");
        } else {
            EXPECT_EQ(steps, 1);
            EXPECT_EQ(cli("SELECT count(*) FROM sqlite_master WHERE name='pending_purge';"), "0\n");
        }
    }
}

// A request of a deleted collection that is written again before the purge reaches it (its
// row upserted into a collection that lives, as a tab saved into one would) is left alone
// with its content; the rest of the subtree goes.
TEST_F(Purge, ARequestSavedElsewhereBeforeThePurgeReachesItStays) {
    save_tree();
    const BatchOf batch(4);
    Workspace& main = records_.workspaces[0];
    Collection& keep = *main.collections[0];
    const Request& saved = main.collections[1]->first->requests[3];
    const std::string saved_id = ulid_encode(saved.id);
    TreeWrite write;
    TreeRow del;
    del.kind = TreeRow::Kind::DeleteCollection;
    del.id = ulid_encode(main.collections[1]->id);
    write.rows.push_back(del);
    write.rows.push_back(tree_row_of(saved, keep.id, 3));
    write.active_workspace_id = ulid_encode(main.id);
    ASSERT_EQ(store_apply_tree_write(records_.store.get(), write), Result_Code::Ok);
    ASSERT_EQ(store_purge_all(records_.store.get()), Result_Code::Ok);
    EXPECT_EQ(cli("SELECT r.name FROM requests r JOIN request_contents c ON c.request_id=r.id "
                  "WHERE r.id='" +
                  saved_id + "';"),
              "f3\n");
    EXPECT_EQ(cli("SELECT count(*) FROM requests;"), "16\n");  // 3 + 1 kept, 12 far away
    EXPECT_EQ(leftovers(), "0\n0\n");
}

}  // namespace
}  // namespace tf
