/*
 * Checks how the workspace tree is saved to and loaded from a real SQLite file. A typical test
 * builds a tree in records_, writes it with save_workspaces, and then compares either a fresh
 * store_load or the rows that the separate sqlite3 tool prints. The same tool, or a helper that
 * damages pages, plants bad rows and broken tables to see what a load makes of them. The tests
 * share records_, which holds the connection, the tree, the active index and the content aliases.
 * Order matters: save_workspaces writes only after a load has succeeded on the open connection, so
 * tests that expect a save call open_and_load first.
 */
#include "app/store/repository.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <set>

#include "app/model/hash.h"
#include "app/model/lifecycle.h"
#include "app/model/record_json.h"
#include "app/store/store.h"
#include "tests/support/store_damage.h"
#include "tests/support/store_fixture.h"
#include "tests/support/store_folder.h"
#include "tests/support/trees.h"

namespace tf {
namespace {

using testing::add_child;
using testing::add_environment;
using testing::add_request;
using testing::add_top;
using testing::dump_tree;
using testing::LogCapture;
using testing::make_rich_tree;
using testing::sqlite3_cli;

// The text of a zero id. The store writes it as the parent of a top-level collection and as the
// active workspace when there is none.
constexpr std::string_view ZEROS = "00000000000000000000000000";

// Each test gets its own data folder ($XDG_DATA_HOME/tallowfern) and a clean state.
class Repository : public testing::StoreFolderTest {
protected:
    std::filesystem::path db_path() const { return data_ / "tallowfern.db"; }
    std::string cli(const std::string& sql) const { return sqlite3_cli(db_path(), sql); }

    // Opens the store and loads it, as the start-up does.
    std::vector<Workspace> open_and_load(Ulid* active = nullptr) {
        // The load is what makes the store writable for this connection, so tests call this helper
        // even when they drop the returned list.
        EXPECT_TRUE(ensure_store_open(records_));
        std::vector<Workspace> loaded;
        Ulid a;
        // The aliases filled here go to load_stored_request_for_tab later: a request that got a
        // fresh id at load finds its content through them.
        EXPECT_TRUE(store_load(records_.store.get(), loaded, a, &records_.content_aliases));
        if (active) *active = a;
        return loaded;
    }
    // Closes, reopens and loads: what the next run sees.
    std::vector<Workspace> reload(Ulid* active = nullptr) {
        // The tree in records_.workspaces stays in memory, so a test can compare it with the list
        // returned from the file.
        store_close(records_);
        return open_and_load(active);
    }
};

TEST_F(Repository, TreeRoundTripsThroughTheStore) {
    open_and_load();
    records_.workspaces = make_rich_tree();
    // Index 1 is the workspace "Empty". The store keeps the id and not the index, which is why the
    // check below compares ids.
    records_.active_workspace_index = 1;
    save_workspaces(records_);
    const std::string saved = dump_tree(records_.workspaces);
    Ulid active;
    std::vector<Workspace> loaded = reload(&active);
    EXPECT_EQ(dump_tree(loaded), saved);
    EXPECT_EQ(active, records_.workspaces[1].id);
    // Loaded requests are index only.
    const Request& t0 = loaded[0].collections[0]->requests[0];
    // These are defaults. A load of the tree does not bring in body, headers and authorization;
    // load_stored_request_for_tab reads them from the content row when a request is opened.
    EXPECT_EQ(t0.body.type, BodyType::None);
    EXPECT_TRUE(t0.headers.empty());
    EXPECT_EQ(t0.auth.type, AuthType::InheritFromParent);
}

TEST_F(Repository, RowsAsTheSqliteToolSeesThem) {
    open_and_load();
    records_.workspaces = make_rich_tree();
    // With two workspaces, index 7 names none of them: the save must store the zero id and not
    // read past the end of the list.
    records_.active_workspace_index = 7;  // outside the list
    save_workspaces(records_);
    const Workspace& a = records_.workspaces[0];
    const Collection& top = *a.collections[0];
    const Collection& mid = *top.first;
    const Collection& deep = *mid.first;
    EXPECT_EQ(cli("SELECT value FROM meta WHERE key='active_workspace_id';"),
              std::string(ZEROS) + "\n");
    EXPECT_EQ(cli("SELECT name, position FROM workspaces ORDER BY position;"), "Home|0\nEmpty|1\n");
    // Positions count from 0 within each parent, so Deep, Mid and Top all have 0 and the name has
    // to give a fixed order. A top-level row has the zero id as its parent, not NULL.
    EXPECT_EQ(cli("SELECT name, parent_id, position FROM collections ORDER BY name;"),
              "Deep|" + ulid_encode(mid.id) + "|0\n" + "Mid|" + ulid_encode(top.id) + "|0\n" +
                  "Mid2|" + ulid_encode(mid.id) + "|1\n" + "Second|" + std::string(ZEROS) + "|1\n" +
                  "Side|" + ulid_encode(top.id) + "|1\n" + "Top|" + std::string(ZEROS) + "|0\n");
    // The expected text comes from the marshal function itself, so the test checks that the column
    // holds its output unchanged and does not repeat the JSON format here.
    EXPECT_EQ(cli("SELECT auth_json FROM collections WHERE name='Deep';"),
              marshal_authorization(deep.auth) + "\n");
    // Requests are numbered within their own collection: t0 and t1 get 0 and 1 in Top, while m0
    // and d0 each start again at 0.
    EXPECT_EQ(cli("SELECT name, method, position, collection_id FROM requests ORDER BY name;"),
              "d0|1|0|" + ulid_encode(deep.id) + "\nm0|1|0|" + ulid_encode(mid.id) + "\nt0|1|0|" +
                  ulid_encode(top.id) + "\nt1|1|1|" + ulid_encode(top.id) + "\n");
    EXPECT_EQ(cli("SELECT name, position FROM environments ORDER BY position;"), "Dev|0\nProd|1\n");
    EXPECT_EQ(cli("SELECT content_json FROM environments WHERE name='Dev';"),
              marshal_environment(*a.environments[0]) + "\n");
    // SQLite keeps a type with each value, and the tool prints the number 1 and the text '1'
    // alike, so the type has to be asked for.
    EXPECT_EQ(cli("SELECT typeof(position), typeof(method) FROM requests LIMIT 1;"),
              "integer|integer\n");
}

TEST_F(Repository, RequestContentRoundTrip) {
    open_and_load();
    records_.workspaces = make_rich_tree();
    Collection& top = *records_.workspaces[0].collections[0];
    // Contents are written apart from the tree. They may go in before their request rows exist,
    // and the save that follows keeps them because their requests are in the tree.
    store_write_collection_contents(records_.store.get(), top);
    save_workspaces(records_);
    // This points into records_, not into the reloaded list, so it still holds the full request
    // after the reload.
    const Request& original = top.requests[1];

    std::vector<Workspace> loaded = reload();
    const Request& index = loaded[0].collections[0]->requests[1];
    std::unique_ptr<Request> tab =
        load_stored_request_for_tab(records_.store.get(), index, &records_.content_aliases);
    EXPECT_EQ(marshal_request(*tab), marshal_request(original));
    EXPECT_EQ(tab->id, original.id);
    // The tab points back into the loaded tree, so that tree has to outlive the tab.
    EXPECT_EQ(tab->collection, loaded[0].collections[0].get());
    EXPECT_FALSE(tab->is_modified);
    // The hash is taken from the request with its content read in. Taken from the bare index, it
    // would make a tab that was just opened look modified.
    EXPECT_EQ(tab->modification_hash, hash_request(*tab));
    EXPECT_EQ(tab->path_params.at("id"), (PathParam{{{28, 31}}, "42"}));
}

TEST_F(Repository, OpeningRequestWithoutContentUsesTheIndex) {
    open_and_load();
    records_.workspaces = make_rich_tree();
    // Only the tree is saved, with no call that writes contents, so t0 has a row in requests and
    // none in request_contents.
    save_workspaces(records_);
    std::vector<Workspace> loaded = reload();
    const Request& index = loaded[0].collections[0]->requests[0];
    LogCapture log;
    std::unique_ptr<Request> tab =
        load_stored_request_for_tab(records_.store.get(), index, &records_.content_aliases);
    // A request without stored content is an ordinary case and must not log anything, unlike
    // content that is there but cannot be read.
    EXPECT_EQ(log.text(), "");
    EXPECT_EQ(tab->name, "t0");
    EXPECT_EQ(tab->url, index.url);
    EXPECT_EQ(tab->description, index.description);
    EXPECT_EQ(tab->body.type, BodyType::None);
    EXPECT_TRUE(tab->headers.empty());
    EXPECT_EQ(tab->id, index.id);
    // No content was stored, so the path parameter can only come from what the index row holds.
    EXPECT_EQ(tab->path_params.at("id").indices.size(), 1u);
}

TEST_F(Repository, MovingARequestKeepsItsContent) {
    open_and_load();
    records_.workspaces = make_rich_tree();
    Collection& top = *records_.workspaces[0].collections[0];
    Collection& second = *records_.workspaces[0].collections[1];
    store_write_collection_contents(records_.store.get(), top);
    save_workspaces(records_);
    const std::string before = cli("SELECT content_json FROM request_contents ORDER BY 1;");
    // The request is moved out before its slot is erased, and its collection pointer is set before
    // it joins the new list. The erase shifts the later requests down, so references into
    // top.requests are stale from here on.
    Request moved = std::move(top.requests[0]);
    top.requests.erase(top.requests.begin());
    moved.collection = &second;
    const std::string id = ulid_encode(moved.id);
    second.requests.push_back(std::move(moved));
    save_workspaces(records_);
    EXPECT_EQ(cli("SELECT collection_id FROM requests WHERE id='" + id + "';"),
              ulid_encode(second.id) + "\n");
    // Content is keyed by the request id and not by the collection. A save that treated the move
    // as a delete and an insert, and dropped the content with the delete, would fail here.
    EXPECT_EQ(cli("SELECT content_json FROM request_contents ORDER BY 1;"), before);
}

TEST_F(Repository, DeletingACollectionPrunesItsContents) {
    open_and_load();
    records_.workspaces = make_rich_tree();
    Workspace& ws = records_.workspaces[0];
    for (auto& c : ws.collections) store_write_collection_contents(records_.store.get(), *c);
    save_workspaces(records_);
    // The four are t0 and t1 in Top, m0 in Mid and d0 in Deep. They all hang below Top, so
    // removing that one collection must bring both counts to 0.
    EXPECT_EQ(cli("SELECT count(*) FROM request_contents;"), "4\n");
    // destroy_collection takes ownership and leaves a null pointer in the vector. The erase must
    // follow before the save walks the list.
    destroy_collection(std::move(ws.collections[0]));
    ws.collections.erase(ws.collections.begin());
    save_workspaces(records_);
    EXPECT_EQ(cli("SELECT count(*) FROM request_contents;"), "0\n");
    EXPECT_EQ(cli("SELECT count(*) FROM requests;"), "0\n");
}

TEST_F(Repository, DuplicateIdInMemoryRollsBackTheSave) {
    open_and_load();
    records_.workspaces = make_rich_tree();
    save_workspaces(records_);
    // The .dump command prints the whole database as SQL, so comparing two dumps covers the schema
    // and each table, not just the tree.
    const std::string before = cli(".dump");
    Workspace& ws = records_.workspaces[0];
    // Two collections with one id break the uniqueness of the key in the middle of the save. The
    // new workspace name is a valid change in that same save, and it has to be undone too.
    ws.collections[1]->id = ws.collections[0]->id;
    ws.name = "renamed";
    LogCapture log;
    save_workspaces(records_);
    // Exactly one constraint message: the save stops at the first row that fails and does not try
    // the rest.
    EXPECT_EQ(log.count("Failed to save to local store: Constraint"), 1u);
    EXPECT_TRUE(log.contains("Failed to save to local store: rolling back"));
    EXPECT_TRUE(log.contains("Failed to save workspaces to the local store"));
    EXPECT_EQ(cli(".dump"), before);
}

TEST_F(Repository, CopyRequestContent) {
    open_and_load();
    records_.workspaces = make_rich_tree();
    Collection& top = *records_.workspaces[0].collections[0];
    store_write_request_content(records_.store.get(), top.requests[0]);
    const Ulid copy_id = ulid_generate();
    // The copy works on the stored row alone: the new id has no request in the tree or in the
    // requests table at this point.
    store_copy_request_content(records_.store.get(), top.requests[0].id, copy_id);
    EXPECT_EQ(cli("SELECT content_json FROM request_contents WHERE request_id='" +
                  ulid_encode(copy_id) + "';"),
              marshal_request(top.requests[0]) + "\n");
    const std::string before = cli(".dump");
    // The source id is fresh and so has no content. The copy must then add no row, not even an
    // empty one.
    store_copy_request_content(records_.store.get(), ulid_generate(), ulid_generate());
    EXPECT_EQ(cli(".dump"), before);
    store_copy_request_content(nullptr, copy_id, ulid_generate());  // nothing, no crash
}

// The hook is a plain C callback without access to the fixture, so it counts in a global, which
// the test resets before it installs the hook.
int g_commits = 0;
// SQLite calls this when a transaction is about to commit. Returning 0 lets the commit go on; any
// other value would turn it into a rollback.
int count_commit(void*) {
    ++g_commits;
    return 0;
}

TEST_F(Repository, CollectionContentsAreWrittenInOneTransaction) {
    open_and_load();
    records_.workspaces = make_rich_tree();
    Collection& top = *records_.workspaces[0].collections[0];
    g_commits = 0;
    sqlite3_commit_hook(records_.store.get(), count_commit, nullptr);
    store_write_collection_contents(records_.store.get(), top);
    sqlite3_commit_hook(records_.store.get(), nullptr, nullptr);
    // Four contents are written, so one transaction per request would count 4 here. The hook is
    // taken off first, so nothing that happens later is counted.
    EXPECT_EQ(g_commits, 1);
    EXPECT_EQ(cli("SELECT count(*) FROM request_contents;"), "4\n");
}

TEST_F(Repository, EmptyStoreLoadsNothing) {
    Ulid active(5);
    std::vector<Workspace> loaded = open_and_load(&active);
    EXPECT_TRUE(loaded.empty());
    EXPECT_TRUE(active.is_zero());
    // A store without rows still counts as loaded. If it did not, the first save into a new store
    // would be refused.
    EXPECT_TRUE(store_writable(records_.store.get()));
}

// The start-up could not load the store: the in-memory default must never replace it.
TEST_F(Repository, UnloadedStoreIsNeverOverwritten) {
    open_and_load();
    records_.workspaces = make_rich_tree();
    save_workspaces(records_);
    const std::string before = cli(".dump");
    // Being loaded belongs to the open connection: after this close the next one starts guarded,
    // although this test loaded the same file before.
    store_close(records_);

    // A later save of this run (the store opens now, but was never loaded).
    records_.workspaces.clear();
    records_.workspaces.emplace_back();
    records_.workspaces[0].id = ulid_generate();
    records_.workspaces[0].name = "Default";
    LogCapture log;
    save_workspaces(records_);
    EXPECT_TRUE(log.contains("the local store was not loaded in this run"));
    // Nor do the request contents written beside the tree.
    ASSERT_TRUE(ensure_store_open(records_));
    Collection& top = *add_top(records_.workspaces[0], "Top");
    Request& r = add_request(top, "r");
    store_write_request_content(records_.store.get(), r);
    EXPECT_FALSE(store_write_collection_contents(records_.store.get(), top));
    store_copy_request_content(records_.store.get(), r.id, ulid_generate());
    // One message each from save_workspaces, the single content write, the collection write and
    // the copy: 4 in all, so each of these paths checks the guard for itself.
    EXPECT_EQ(log.count("the local store was not loaded in this run"), 4u);
    EXPECT_EQ(cli(".dump"), before);

    // A load that fails leaves the flag unset as well.
    store_close(records_);
    // The file still opens with the column renamed, but the load's query on requests cannot run.
    // This separates a failed load from a failed open.
    ASSERT_EQ(cli("ALTER TABLE requests RENAME COLUMN url TO url_away;"), "");
    ASSERT_TRUE(ensure_store_open(records_));
    std::vector<Workspace> loaded;
    Ulid active;
    EXPECT_FALSE(store_load(records_.store.get(), loaded, active));
    EXPECT_FALSE(store_writable(records_.store.get()));
    save_workspaces(records_);
    // Still Home and Empty. Had the save gone through, the single in-memory workspace "Default"
    // would have replaced them and the count would be 1.
    EXPECT_EQ(cli("SELECT count(*) FROM workspaces;"), "2\n");
}

TEST_F(Repository, StoreThatCannotOpenIsLeftAlone) {
    // The tool writes the file before the store has been opened, so the folder has to be made
    // here.
    std::filesystem::create_directories(db_path().parent_path());
    ASSERT_EQ(cli("CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);"
                  "INSERT INTO meta VALUES('schema_version','9');"),
              "");
    // The raw bytes are compared, not a dump, so even a change that leaves the rows alike would
    // show.
    const std::string before = testing::read_file(db_path());
    records_.workspaces.emplace_back();
    LogCapture log;
    save_workspaces(records_);
    EXPECT_TRUE(log.contains("Attempt to save workspaces with no store open"));
    EXPECT_EQ(testing::read_file(db_path()), before);
}

// A failed query below the workspace level fails the whole load (a load that left that part
// empty would have the next save delete it).
TEST_F(Repository, FailedQueryFailsTheLoad) {
    // One statement for each of the four tree tables, each in a store of its own, so every query
    // of the load is made to fail once while the other tables stay intact.
    for (const char* sql : {"ALTER TABLE requests RENAME COLUMN url TO x;",
                            "ALTER TABLE collections RENAME COLUMN auth_json TO x;",
                            "ALTER TABLE environments RENAME COLUMN content_json TO x;",
                            "ALTER TABLE workspaces RENAME COLUMN name TO x;"}) {
        // A new folder each time round, because the store of the round before is left with a
        // renamed column.
        testing::TempDir d;
        ::setenv("XDG_DATA_HOME", d.path().c_str(), 1);
        // The open connection still belongs to the folder used before. It is closed so that the
        // next open uses the new XDG_DATA_HOME.
        store_close(records_);
        open_and_load();
        records_.workspaces = make_rich_tree();
        save_workspaces(records_);
        store_close(records_);
        ASSERT_EQ(sqlite3_cli(d / "tallowfern" / "tallowfern.db", sql), "");
        ASSERT_TRUE(ensure_store_open(records_));
        std::vector<Workspace> loaded;
        Ulid active;
        LogCapture log;
        EXPECT_FALSE(store_load(records_.store.get(), loaded, active)) << sql;
        EXPECT_FALSE(store_writable(records_.store.get())) << sql;
        // A failed load hands back nothing, not the part it had read, so a caller cannot mistake
        // half a tree for the whole.
        EXPECT_TRUE(loaded.empty()) << sql;
    }
}

// A page of the requests table damaged in the file: the requests on it are left out, with a
// warning naming their collection, and everything else loads in its order; the load says the
// file is damaged and keeps the store guarded, since a save would write the tree without
// them over it.
TEST_F(Repository, ADamagedRequestsPageLeavesOutOnlyItsRequests) {
    open_and_load();
    records_.workspaces = make_rich_tree();
    Collection& many = *add_top(records_.workspaces[0], "Many");
    // 40 requests with 900 filler characters each make over 36,000 bytes of URLs, enough to spread
    // the table over many pages. With short URLs the rows could fit on one or two and there would
    // be no second leaf among others to damage.
    for (int i = 0; i < 40; ++i) {
        Request& r = add_request(many, "r" + std::to_string(i));
        r.url = "http://127.0.0.1/" + std::string(900, static_cast<char>('a' + i % 26));
    }
    save_workspaces(records_);
    store_close(records_);
    const std::vector<std::int64_t> leaves = testing::store_pages(db_path(), "requests", "leaf");
    ASSERT_GT(leaves.size(), 4u);
    // The rows of a table's leaves follow each other in rowid order.
    const std::int64_t before = testing::store_leaf_cells(db_path(), "requests", leaves[0]);
    const std::int64_t on_page = testing::store_leaf_cells(db_path(), "requests", leaves[1]);
    ASSERT_GT(on_page, 0);
    // The ids must be read before the page is damaged; afterwards this query would run into the
    // damage itself.
    const std::string lost_ids =
        cli("SELECT id FROM requests ORDER BY rowid LIMIT " + std::to_string(on_page) + " OFFSET " +
            std::to_string(before) + ";");
    testing::damage_page(db_path(), leaves[1]);

    // What the load should give: the saved tree without the requests of that page.
    std::set<std::string> lost_collections;
    for (Workspace& ws : records_.workspaces) {
        // A std::function, because the lambda has to call itself for the children. Chain links are
        // not touched: a collection that loses its requests stays in the tree.
        std::function<void(Collection&)> drop = [&](Collection& c) {
            std::erase_if(c.requests, [&](const Request& r) {
                // A substring search is enough: encoded ids all have the same length and lost_ids
                // has one per line, so a match cannot start inside one id and end in the next.
                if (lost_ids.find(ulid_encode(r.id)) == std::string::npos) return false;
                lost_collections.insert(c.name);
                return true;
            });
            for (Collection* k = c.first.get(); k; k = k->next.get()) drop(*k);
        };
        for (auto& top : ws.collections) drop(*top);
    }
    // The page may also hold a few requests of the rich tree, which is why the names are gathered
    // in a set, but the test is only worth running if "Many" lost some.
    ASSERT_EQ(lost_collections.count("Many"), 1u);

    ASSERT_TRUE(ensure_store_open(records_));
    std::vector<Workspace> loaded;
    Ulid active;
    bool damaged = false;
    LogCapture log;
    // The load returns true in spite of the damage. A caller has to look at the extra flag, or at
    // store_writable, to learn that requests are missing.
    ASSERT_TRUE(store_load(records_.store.get(), loaded, active, nullptr, &damaged));
    EXPECT_TRUE(damaged);
    EXPECT_EQ(dump_tree(loaded), dump_tree(records_.workspaces));
    for (const std::string& name : lost_collections) {
        EXPECT_TRUE(log.contains("of collection \"" + name +
                                 "\" could not be read from the store; they are left out"))
            << name << "\n"
            << log.text();
    }
    EXPECT_FALSE(store_writable(records_.store.get()));
    for (Workspace& w : loaded) destroy_workspace(w);
}

// Where the damage is decides what loads: a damaged page of the workspaces or collections
// table fails the whole load, and says it was damage; a load that fails for another reason
// does not.
TEST_F(Repository, ALoadThatFailsTellsDamageFromOtherFailures) {
    // Each case spoils a closed store file in its own way; damage is the value the load's damaged
    // flag must have afterwards.
    const struct {
        const char* what;
        std::function<void(const std::filesystem::path&)> spoil;
        bool damage;
    } cases[] = {
        {"a damaged collections page",
         [](const std::filesystem::path& db) {
             testing::damage_page(db, testing::store_pages(db, "collections", "leaf").at(0));
         },
         true},
        {"a damaged workspaces page",
         [](const std::filesystem::path& db) {
             testing::damage_page(db, testing::store_pages(db, "workspaces", "leaf").at(0));
         },
         true},
        {"a renamed column",
         [](const std::filesystem::path& db) {
             // ASSERT works here because the lambda returns void, but it leaves only the lambda:
             // the loop body goes on after a failure.
             ASSERT_EQ(sqlite3_cli(db, "ALTER TABLE workspaces RENAME COLUMN name TO x;"), "");
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testing::TempDir d;
        ::setenv("XDG_DATA_HOME", d.path().c_str(), 1);
        store_close(records_);
        open_and_load();
        records_.workspaces = make_rich_tree();
        save_workspaces(records_);
        store_close(records_);
        c.spoil(d / "tallowfern" / "tallowfern.db");
        ASSERT_TRUE(ensure_store_open(records_));
        std::vector<Workspace> loaded;
        Ulid active;
        // Starts as the opposite of the expected value, so a load that never sets the flag fails
        // in each case.
        bool damaged = !c.damage;
        EXPECT_FALSE(store_load(records_.store.get(), loaded, active, nullptr, &damaged));
        EXPECT_EQ(damaged, c.damage);
        EXPECT_FALSE(store_writable(records_.store.get()));
    }
}

TEST_F(Repository, UnreadableEnvironmentRowIsKeptAsStored) {
    open_and_load();
    records_.workspaces = make_rich_tree();
    save_workspaces(records_);
    const std::string ws_id = ulid_encode(records_.workspaces[0].id);
    // Two ways to be unreadable: BAD1 is not JSON at all, while BAD2 is valid JSON with a number
    // where the name should be a string.
    ASSERT_EQ(cli("INSERT INTO environments VALUES('BAD1','" + ws_id +
                  "','Broken',0,'{not json');"
                  "INSERT INTO environments VALUES('BAD2','" +
                  ws_id + "','Odd',5,'{\"name\":3}');"),
              "");
    LogCapture log;
    std::vector<Workspace> loaded = reload();
    EXPECT_TRUE(log.contains("Failed to parse environment content:"));
    ASSERT_EQ(loaded[0].environments.size(), 2u);  // the readable ones
    // Rows that cannot be read travel with their workspace in a list of their own. The next save
    // then knows them and writes them back instead of deleting them as gone.
    EXPECT_EQ(loaded[0].unread_environments.size(), 2u);
    records_.workspaces = std::move(loaded);
    save_workspaces(records_);
    EXPECT_EQ(cli("SELECT name, content_json FROM environments WHERE id LIKE 'BAD%' ORDER BY id;"),
              "Broken|{not json\nOdd|{\"name\":3}\n");
    // Dev and Prod plus the two unreadable rows. The stored texts checked above are unchanged,
    // down to the missing brace.
    EXPECT_EQ(cli("SELECT count(*) FROM environments;"), "4\n");
}

TEST_F(Repository, UnreadableCollectionAuthIsKeptUntilChanged) {
    open_and_load();
    records_.workspaces = make_rich_tree();
    save_workspaces(records_);
    // Top has a number as its password, so reading fails part of the way through. Mid has a type
    // that the program does not know.
    ASSERT_EQ(cli("UPDATE collections SET auth_json='{\"type\":2,\"basic_username\":\"u\","
                  "\"basic_password\":7}' WHERE name='Top';"
                  "UPDATE collections SET auth_json='{\"type\":12}' WHERE name='Mid';"),
              "");
    LogCapture log;
    std::vector<Workspace> loaded = reload();
    EXPECT_EQ(log.count("Failed to parse collection auth:"), 2u);
    Collection& top = *loaded[0].collections[0];
    // The fields before the bad one are kept in memory, so this authorization is half filled.
    // Writing it back as it stands would lose the stored password, hence the check after the save
    // that the old text is still there.
    EXPECT_EQ(top.auth.type, AuthType::Basic);  // what was read before the error
    EXPECT_EQ(top.auth.basic_username, "u");
    records_.workspaces = std::move(loaded);
    save_workspaces(records_);
    EXPECT_EQ(cli("SELECT auth_json FROM collections WHERE name IN ('Top','Mid') ORDER BY name;"),
              "{\"type\":12}\n{\"type\":2,\"basic_username\":\"u\",\"basic_password\":7}\n");
    // Once the user changes it, the new authorization is written.
    records_.workspaces[0].collections[0]->auth.basic_password = "new";
    save_workspaces(records_);
    EXPECT_EQ(cli("SELECT auth_json FROM collections WHERE name='Top';"),
              marshal_authorization(records_.workspaces[0].collections[0]->auth) + "\n");
}

TEST_F(Repository, ParentLinksFromRows) {
    open_and_load();
    store_close(records_);
    const std::string w = "01ARZ3NDEKTSV4RRFFQ69G5FA0";
    // The parent goes in as an SQL expression, so the caller can pass NULL, an empty string or a
    // quoted id.
    auto row = [&](const std::string& id, const std::string& parent, const std::string& name,
                   int pos) {
        return "INSERT INTO collections(id,workspace_id,parent_id,name,position) VALUES('" + id +
               "','" + w + "'," + parent + ",'" + name + "'," + std::to_string(pos) + ");";
    };
    const std::string A = "01ARZ3NDEKTSV4RRFFQ69G5FA1", B = "01ARZ3NDEKTSV4RRFFQ69G5FA2",
                      C = "01ARZ3NDEKTSV4RRFFQ69G5FA3", D = "01ARZ3NDEKTSV4RRFFQ69G5FA4",
                      E = "01ARZ3NDEKTSV4RRFFQ69G5FA5", F = "01ARZ3NDEKTSV4RRFFQ69G5FA6",
                      G = "01ARZ3NDEKTSV4RRFFQ69G5FA7";
    // D and E name each other as parent, F names itself, and G names an id that no row has. A, B
    // and C are the three ways to store "no parent": NULL, an empty text and the zero id.
    ASSERT_EQ(cli("INSERT INTO workspaces VALUES('" + w + "','W','',0);" +
                  row(A, "NULL", "null parent", 0) + row(B, "''", "empty parent", 1) +
                  row(C, "'" + std::string(ZEROS) + "'", "zero parent", 2) +
                  row(D, "'" + E + "'", "cycle d", 3) + row(E, "'" + D + "'", "cycle e", 4) +
                  row(F, "'" + F + "'", "own parent", 5) +
                  row(G, "'01ARZ3NDEKTSV4RRFFQ69G5FZZ'", "missing parent", 6)),
              "");
    LogCapture log;
    std::vector<Workspace> loaded = open_and_load();
    ASSERT_EQ(loaded.size(), 1u);
    std::vector<std::string> top;
    for (const auto& c : loaded[0].collections) top.push_back(c->name);
    // Of the cycle, D comes first by position (3 before 4) and becomes top-level; E keeps its link
    // and hangs below it. Breaking one link is enough, so E is missing from this list.
    EXPECT_EQ(top, (std::vector<std::string>{"null parent", "empty parent", "zero parent",
                                             "cycle d", "own parent", "missing parent"}));
    EXPECT_EQ(loaded[0].collections[3]->first->name, "cycle e");
    EXPECT_EQ(log.count("Collection references missing parent; treating as top-level"), 1u);
    // Two cycles are reported: D with E counts once, and F, its own parent, is the other.
    EXPECT_EQ(log.count("is part of a parent cycle; treating as top-level"), 2u);
    // Nothing is lost by the next save.
    records_.workspaces = std::move(loaded);
    save_workspaces(records_);
    // Six top-level collections and the one child make 7. A collection left in an unbroken cycle
    // would not be reachable from the tree, and this save would delete it.
    EXPECT_EQ(cli("SELECT count(*) FROM collections;"), "7\n");
}

// Rows whose ids cannot be used get fresh ULIDs at load, so the next save succeeds, and a
// request's content follows it to its new id.
TEST_F(Repository, UnusableIdsGetFreshOnes) {
    open_and_load();
    store_close(records_);
    const std::string w = "01ARZ3NDEKTSV4RRFFQ69G5FA0";
    // The bad ids differ in kind: empty, plain text, a zero id, and two environments with the same
    // id in their JSON plus one with none. The request with method 42 has a usable id; there only
    // the method is wrong.
    ASSERT_EQ(cli("INSERT INTO workspaces VALUES('" + w +
                  "','W','',0);"
                  "INSERT INTO workspaces VALUES('garbage','G','',1);"
                  "INSERT INTO collections(id,workspace_id,parent_id,name,position) VALUES"
                  "('','" +
                  w + "',NULL,'n1',0),('x1','" + w +
                  "',NULL,'n2',1),"
                  "('bad','" +
                  w +
                  "',NULL,'b',2);"
                  "INSERT INTO requests(id,collection_id,name,method,url,position) VALUES"
                  "('weird id','bad','r',1,'http://127.0.0.1/x',0),"
                  "('" +
                  std::string(ZEROS) +
                  "','bad','z',0,'',1),"
                  "('01ARZ3NDEKTSV4RRFFQ69G5FB0','bad','m',42,'',2);"
                  "INSERT INTO request_contents VALUES('weird id','{\"description\":\"kept\"}');"
                  "INSERT INTO environments VALUES('e1','" +
                  w +
                  "','E1',0,"
                  "'{\"id\":\"01ARZ3NDEKTSV4RRFFQ69G5FE0\",\"name\":\"E1\",\"variables\":[]}');"
                  "INSERT INTO environments VALUES('e2','" +
                  w +
                  "','E2',1,"
                  "'{\"id\":\"01ARZ3NDEKTSV4RRFFQ69G5FE0\",\"name\":\"E2\",\"variables\":[]}');"
                  "INSERT INTO environments VALUES('e3','" +
                  w +
                  "','E3',2,"
                  "'{\"name\":\"E3\",\"variables\":[]}');"),
              "");
    LogCapture log;
    std::vector<Workspace> loaded = open_and_load();
    ASSERT_EQ(loaded.size(), 2u);
    EXPECT_FALSE(loaded[1].id.is_zero());
    ASSERT_EQ(loaded[0].collections.size(), 3u);
    for (const auto& c : loaded[0].collections) EXPECT_FALSE(c->id.is_zero());
    // The ids '' and 'x1' are both unusable. Each must draw its own ULID, or the next save would
    // break the uniqueness of the key.
    EXPECT_NE(loaded[0].collections[0]->id, loaded[0].collections[1]->id);
    Collection& b = *loaded[0].collections[2];
    // The requests name their collection by the stored text 'bad'. They must still find it
    // although that collection itself gets a new id in the same load.
    ASSERT_EQ(b.requests.size(), 3u);
    EXPECT_FALSE(b.requests[0].id.is_zero());
    EXPECT_FALSE(b.requests[1].id.is_zero());
    EXPECT_EQ(b.requests[2].method, HttpMethod::Get);
    EXPECT_TRUE(log.contains("Unknown request method 42; defaulting to GET"));
    ASSERT_EQ(loaded[0].environments.size(), 3u);
    // Both JSON texts carry the same id, so one of the two environments has to get another.
    EXPECT_NE(loaded[0].environments[0]->id, loaded[0].environments[1]->id);
    EXPECT_FALSE(loaded[0].environments[2]->id.is_zero());

    // The content is found under the new id before and after the next save.
    std::unique_ptr<Request> tab =
        load_stored_request_for_tab(records_.store.get(), b.requests[0], &records_.content_aliases);
    EXPECT_EQ(tab->description, "kept");
    // Moving the vector leaves the collections where they are on the heap, so the tab's pointer to
    // its collection stays valid.
    records_.workspaces = std::move(loaded);
    save_workspaces(records_);
    EXPECT_FALSE(log.contains("Failed to save"));
    // Still three: the rows under the old ids are replaced, not left beside the new ones.
    EXPECT_EQ(cli("SELECT count(*) FROM collections;"), "3\n");
    EXPECT_EQ(cli("SELECT count(*) FROM environments;"), "3\n");
    // The save has moved the content row from 'weird id' to the new id, so from now on it is found
    // without an alias.
    EXPECT_EQ(cli("SELECT request_id FROM request_contents;"),
              ulid_encode(records_.workspaces[0].collections[2]->requests[0].id) + "\n");
    std::vector<Workspace> again = reload();
    tab = load_stored_request_for_tab(records_.store.get(), again[0].collections[2]->requests[0],
                                      &records_.content_aliases);
    EXPECT_EQ(tab->description, "kept");
}

// `count` variables "v<i>" = "x<i>" in the stored JSON form.
std::string many_variables(int count) {
    std::string out;
    for (int i = 0; i < count; ++i) {
        // The comma goes before each entry but the first: two entries give {..v0..},{..v1..} and a
        // count of 0 gives an empty text. The std::string is needed because two C strings cannot
        // be joined with +.
        out += (i ? "," : "") + std::string("{\"variable\":\"v") + std::to_string(i) +
               "\",\"value\":\"x" + std::to_string(i) + "\"}";
    }
    return out;
}

TEST_F(Repository, EnvironmentsFromStoredJson) {
    open_and_load();
    store_close(records_);
    const std::string w = "01ARZ3NDEKTSV4RRFFQ69G5FA0";
    // The row ids 'a', 'b' and 'c' are not ULIDs, but the JSON carries ids of its own as plain
    // numbers. The text for 'b' has no commas between its members and must still be read.
    ASSERT_EQ(
        cli("INSERT INTO workspaces VALUES('" + w +
            "','W','',0);"
            "INSERT INTO environments VALUES('a','" +
            w +
            "','A',0,"
            "'{\"id\":7,\"name\":\"A\",\"variables\":[{\"variable\":\"v\",\"value\":\"1\"}]}');"
            "INSERT INTO environments VALUES('b','" +
            w +
            "','B',1,"
            "'{\"id\":8 \"name\":\"B\" \"variables\":[]}');"
            "INSERT INTO environments VALUES('c','" +
            w + "','C',2,'{\"id\":9,\"name\":\"C\",\"variables\":[" + many_variables(1500) +
            "]}');"),
        "");
    std::vector<Workspace> loaded = open_and_load();
    ASSERT_EQ(loaded[0].environments.size(), 3u);
    // The id comes from the JSON and not from the row's id column, which holds 'a'.
    EXPECT_EQ(loaded[0].environments[0]->id, Ulid(7));
    // Stored without an id: the variable draws one.
    EXPECT_NE(loaded[0].environments[0]->variables[0].id, 0);
    EXPECT_FALSE(loaded[0].environments[0]->variables[0].disabled);
    EXPECT_EQ(loaded[0].environments[1]->name, "B");
    // A long list comes with its index of names, made by the load (the frame only looks up in
    // it); the short ones keep none.
    EXPECT_EQ(loaded[0].environments[0]->variables.index(), nullptr);
    EXPECT_EQ(loaded[0].environments[1]->variables.index(), nullptr);
    EXPECT_NE(loaded[0].environments[2]->variables.index(), nullptr);
    // The last of the 1500 names, v0 to v1499, so the index has to reach to the end of the list.
    EXPECT_EQ(loaded[0].environments[2]->variables.lookup("v1499").value_or("?"), "x1499");
}

}  // namespace
}  // namespace tf

namespace tf {
namespace {

// The rows of the four tree tables and the active id, in a fixed order.
std::string tree_tables(const std::filesystem::path& db) {
    // Ordering by id hides the order in which the rows were inserted, which may differ between a
    // store saved many times and a fresh one. Request contents are left out, as the reference
    // store has none.
    return sqlite3_cli(db,
                       "SELECT * FROM workspaces ORDER BY id; SELECT * FROM collections ORDER BY "
                       "id; SELECT * FROM requests ORDER BY id; SELECT * FROM environments ORDER "
                       "BY id; SELECT value FROM meta WHERE key='active_workspace_id';");
}

// After every change, a save through the same connection (which writes only what changed)
// leaves exactly the rows that a full rewrite into a fresh store leaves.
TEST_F(Repository, LaterSavesMatchAFullRewrite) {
    open_and_load();
    records_.workspaces = make_rich_tree();
    save_workspaces(records_);
    Workspace& ws = records_.workspaces[0];
    Collection& top = *ws.collections[0];
    // The changes run in order on one tree, so each builds on those before it. top refers to a
    // heap object and survives the swap of the collection pointers, but ws refers to slot 0 of the
    // vector: after the workspaces are swapped it names the other workspace, and pop_back then
    // destroys the one that owns top. Changes added after the swap must use neither.
    const std::vector<std::function<void()>> changes = {
        [&] { top.requests[0].name = "renamed"; },
        [&] { std::swap(top.requests[0], top.requests[1]); },
        [&] {
            // A move between collections: the request must leave one list and join the other
            // within one save, with its row updated and not doubled or lost.
            Request r = std::move(top.requests[0]);
            top.requests.erase(top.requests.begin());
            Collection& second = *ws.collections[1];
            r.collection = &second;
            second.requests.push_back(std::move(r));
        },
        [&] { add_child(*ws.collections[1], "new folder"); },
        [&] { std::swap(ws.collections[0], ws.collections[1]); },
        [&] { top.auth.bearer_token = "changed"; },
        [&] { top.first->description = "new docs"; },
        [&] {
            // Mid owns its sibling Side through next, so Side must be taken over before Mid is
            // destroyed or it would go as well. The new first child loses its prev link; if there
            // were none, last would have to be cleared too. Deep and Mid2 go with Mid.
            std::unique_ptr<Collection> mid = std::move(top.first);
            top.first = std::move(mid->next);
            if (top.first)
                top.first->prev = nullptr;
            else
                top.last = nullptr;
            destroy_collection(std::move(mid));
        },
        [&] { add_environment(ws, "Stage"); },
        [&] { ws.environments.erase(ws.environments.begin()); },
        [&] { ws.environments[0]->variables.set_value(0, "10.0.0.1"); },
        [&] { std::swap(records_.workspaces[0], records_.workspaces[1]); },
        [&] { records_.active_workspace_index = 0; },
        [&] { records_.workspaces.pop_back(); },
        [&] { records_.workspaces[0].name = "only"; },
    };
    for (std::size_t i = 0; i < changes.size(); ++i) {
        changes[i]();
        save_workspaces(records_);
        // A fresh file each time, so the reference holds no rows that store_save could leave as
        // they are and has to receive the whole tree.
        testing::TempDir ref;
        DbPtr ref_db;
        ASSERT_TRUE(store_open(ref / "ref.db", ref_db));
        ASSERT_TRUE(store_init_schema(ref_db.get()));
        ASSERT_TRUE(store_migrate(ref_db.get(), store_detect_schema_version(ref_db.get())));
        // The index may be negative or past the end. It is turned into an id by the same rule as
        // in the real save: an index outside the list gives the zero id. With two workspaces, 1
        // gives the second one's id, and 2 or -1 gives zero.
        const std::int64_t index = records_.active_workspace_index;
        const Ulid saved_active =
            index >= 0 && index < static_cast<std::int64_t>(records_.workspaces.size())
                ? records_.workspaces[static_cast<std::size_t>(index)].id
                : Ulid();
        ASSERT_TRUE(store_save(ref_db.get(), records_.workspaces, saved_active));
        // The reference connection is closed before the sqlite3 tool reads its file.
        ref_db.reset();
        EXPECT_EQ(tree_tables(db_path()), tree_tables(ref / "ref.db")) << "change " << i;
    }
}

// Rows whose ids are not ULID texts (kept as they were read) take part in later saves like
// the others: kept while they are in memory, deleted once they are gone.
TEST_F(Repository, LaterSavesKeepAndDropRowsWithOtherIds) {
    open_and_load();
    records_.workspaces = make_rich_tree();
    save_workspaces(records_);
    const std::string ws_id = ulid_encode(records_.workspaces[0].id);
    ASSERT_EQ(
        cli("INSERT INTO environments VALUES('BAD1','" + ws_id + "','Broken',0,'{not json');"), "");
    // The reloaded tree replaces the one in memory, because only the reloaded one carries the
    // unreadable row. Saving the old tree would delete it.
    records_.workspaces = reload();
    ASSERT_EQ(records_.workspaces[0].unread_environments.size(), 1u);
    save_workspaces(records_);  // reads the rows back
    records_.workspaces[0].name = "renamed";
    save_workspaces(records_);  // trusts what the save before left
    EXPECT_EQ(cli("SELECT name FROM environments WHERE id='BAD1';"), "Broken\n");
    // Dropping the entry from memory is how such a row gets deleted: the save then finds a stored
    // id that nothing in the tree accounts for.
    records_.workspaces[0].unread_environments.clear();
    save_workspaces(records_);
    EXPECT_EQ(cli("SELECT count(*) FROM environments WHERE id='BAD1';"), "0\n");
    EXPECT_EQ(cli("SELECT name FROM workspaces ORDER BY position LIMIT 1;"), "renamed\n");
}

// Rows changed behind the program's back (another connection, or the store reopened) are
// never trusted: the next save writes the whole tree again.
TEST_F(Repository, ChangesFromElsewhereAreOverwrittenByTheNextSave) {
    open_and_load();
    records_.workspaces = make_rich_tree();
    save_workspaces(records_);
    const std::string expected = tree_tables(db_path());
    // The tree in memory has not changed since the last save. A save that compared only with what
    // it wrote last time would find nothing to do and leave these rows spoiled.
    ASSERT_EQ(cli("DELETE FROM requests; UPDATE collections SET name='x';"), "");
    save_workspaces(records_);
    EXPECT_EQ(tree_tables(db_path()), expected);

    // Same after the connection was closed and another one opened (possibly at the same
    // address).
    store_close(records_);
    ASSERT_EQ(cli("DELETE FROM requests;"), "");
    // The load is needed to make the store writable, but its result must not replace
    // records_.workspaces: it lacks the deleted requests, and the save below is meant to bring
    // them back.
    std::vector<Workspace> ignored = open_and_load();
    save_workspaces(records_);
    EXPECT_EQ(tree_tables(db_path()), expected);
}

}  // namespace
}  // namespace tf

namespace tf {
namespace {

TEST_F(Repository, UnreadableContentFallsBackToTheIndex) {
    open_and_load();
    records_.workspaces = make_rich_tree();
    Collection& top = *records_.workspaces[0].collections[0];
    store_write_collection_contents(records_.store.get(), top);
    save_workspaces(records_);
    const std::string id0 = ulid_encode(top.requests[0].id);
    const std::string id1 = ulid_encode(top.requests[1].id);
    // The first text is not JSON, so it fails when parsed. The second parses, but its body cannot
    // be read as part of a request. The two stages log different messages, both checked at the
    // end.
    ASSERT_EQ(cli("UPDATE request_contents SET content_json='{broken' WHERE request_id='" + id0 +
                  "'; UPDATE request_contents SET content_json='{\"body\":{\"type\":1}}' "
                  "WHERE request_id='" +
                  id1 + "';"),
              "");
    std::vector<Workspace> loaded = reload();
    const Collection& stored = *loaded[0].collections[0];
    LogCapture log;
    for (const Request* index : {&stored.requests[0], &stored.requests[1]}) {
        std::unique_ptr<Request> tab =
            load_stored_request_for_tab(records_.store.get(), *index, &records_.content_aliases);
        EXPECT_EQ(tab->name, index->name);
        EXPECT_EQ(tab->url, index->url);
        // The second text does name a body type, yet the tab has none: after an error the tab
        // falls back to the index and keeps nothing that was half read.
        EXPECT_EQ(tab->body.type, BodyType::None);
        EXPECT_TRUE(tab->headers.empty());
        EXPECT_TRUE(tab->content_unreadable);  // the tab says it is not what is stored
        EXPECT_TRUE(tab->is_modified);
    }
    EXPECT_TRUE(log.contains("Failed to parse request content:"));
    EXPECT_TRUE(log.contains("Failed to read request:"));
}

}  // namespace
}  // namespace tf
