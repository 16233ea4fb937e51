// Saves that write what an edit changed, through the store's writer: after each of many mixed
// edits the store holds exactly what a full save of the records writes; a long write runs off
// the calling thread and a stop waits for it; a store that another connection holds delays the
// main thread's writes (tree, cookies) without a wait or a false failure, and they land later.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <functional>
#include <string>
#include <vector>

#include "app/actions/collection_copies.h"
#include "app/actions/cookie_jars.h"
#include "app/actions/creators.h"
#include "app/actions/env_variables.h"
#include "app/actions/imports.h"
#include "app/actions/record_edits.h"
#include "app/actions/save_retry.h"
#include "app/actions/store_writer.h"
#include "app/actions/tree.h"
#include "app/actions/tree_notes.h"
#include "app/actions/tree_saves.h"
#include "app/actions/workspaces_load.h"
#include "app/store/cookie_store.h"
#include "app/store/purge.h"
#include "app/store/repository.h"
#include "app/store/store.h"
#include "app/store/tree_write.h"
#include "tests/support/gate.h"
#include "tests/support/logs.h"
#include "tests/support/store_watch.h"
#include "tests/support/tabs_fixture.h"

namespace tf::testing {
namespace {

// The tree tables and the active workspace's id, one row a line, in a fixed order. A
// collection's, a request's and an environment's position is shown as its place among its
// siblings: a delete or a move leaves gaps in the stored positions, which keep the order (two
// siblings at one position would share a place).
std::string dump(const std::filesystem::path& db) {
    std::string out;
    for (const char* sql :
         {"SELECT id||'|'||name||'|'||selected_environment_id||'|'||position FROM workspaces "
          "ORDER BY id",
          "SELECT c.id||'|'||c.workspace_id||'|'||c.parent_id||'|'||c.name||'|'||(SELECT "
          "count(*) FROM collections s WHERE s.workspace_id=c.workspace_id AND "
          "s.parent_id=c.parent_id AND s.position<c.position)||'|'||c.auth_json||'|'||"
          "c.description FROM collections c ORDER BY c.id",
          "SELECT r.id||'|'||r.collection_id||'|'||r.name||'|'||r.method||'|'||r.url||'|'||"
          "(SELECT count(*) FROM requests s WHERE s.collection_id=r.collection_id AND "
          "s.position<r.position)||'|'||r.description FROM requests r ORDER BY r.id",
          "SELECT e.id||'|'||e.workspace_id||'|'||e.name||'|'||(SELECT count(*) FROM "
          "environments s WHERE s.workspace_id=e.workspace_id AND s.position<e.position)||'|'||"
          "e.content_json FROM environments e ORDER BY e.id",
          "SELECT value FROM meta WHERE key='active_workspace_id'"}) {
        out += sqlite_column(db, sql);
        out += "--\n";
    }
    return out;
}

// Sets the batch of a purge for one test.
class BatchOf {
public:
    explicit BatchOf(std::int64_t n) : old_(store_set_purge_batch(n)) {}
    ~BatchOf() { store_set_purge_batch(old_); }

private:
    std::int64_t old_;
};

class TreeSavesTest : public TabsTest {
protected:
    std::filesystem::path store() const { return data_ / "tallowfern.db"; }

    // The places the records' rows hold in the store: a save into another store sets them to
    // the places it wrote there.
    std::vector<std::pair<std::int32_t*, std::int32_t>> row_places_held() {
        std::vector<std::pair<std::int32_t*, std::int32_t>> out;
        std::vector<const Collection*> stack;
        for (Workspace& w : state.records.workspaces) {
            for (const auto& e : w.environments) out.push_back({&e->row_position, e->row_position});
            for (const auto& c : w.collections) stack.push_back(c.get());
        }
        while (!stack.empty()) {
            const Collection* c = stack.back();
            stack.pop_back();
            out.push_back({&c->row_position, c->row_position});
            for (const Request& r : c->requests) out.push_back({&r.row_position, r.row_position});
            for (const Collection* k = c->first.get(); k; k = k->next.get()) stack.push_back(k);
        }
        return out;
    }

    // What a full save of the records writes, in a store of its own.
    std::string full_save_dump() {
        const auto held = row_places_held();
        const std::filesystem::path other = data_ / "full" / "tallowfern.db";
        std::filesystem::remove_all(other.parent_path());
        std::filesystem::create_directories(other.parent_path());
        DbPtr db;
        EXPECT_TRUE(store_open(other, db));
        EXPECT_TRUE(store_init_schema(db.get()));
        for (const StoreMigration& m : STORE_MIGRATIONS)
            EXPECT_TRUE(store_apply_migration(db.get(), m));
        store_mark_loaded(db.get());
        const Workspace* active = active_workspace();
        EXPECT_TRUE(store_save(db.get(), state.records.workspaces, active ? active->id : Ulid()));
        db.reset();
        for (const auto& [at, position] : held) *at = position;
        return dump(other);
    }

    // Content rows whose request is gone.
    std::string orphan_contents() {
        return sqlite_column(store(),
                             "SELECT count(*) FROM request_contents WHERE request_id NOT IN "
                             "(SELECT id FROM requests)");
    }
};

TEST_F(TreeSavesTest, AfterEachOfManyMixedEditsTheStoreHoldsWhatAFullSaveWrites) {
    add_workspace("Second");
    Collection* a = add_collection("A");
    Collection* a1 = add_collection("A1", a);
    Collection* a2 = add_collection("A2", a);
    Collection* b = add_collection("B");
    add_collection("C", nullptr, 1);
    for (int i = 0; i < 4; ++i) {
        add_stored(*a1, "a1-" + std::to_string(i), "http://a1/" + std::to_string(i));
        add_stored(*b, "b-" + std::to_string(i));
    }
    add_stored(*a2, "a2");
    Environment* e = add_environment("E");
    add_environment("F");
    add_environment("G", 1);
    save_workspaces();
    for (Workspace& w : state.records.workspaces) {
        for (auto& c : w.collections)
            ASSERT_TRUE(store_write_collection_contents(state.records.store.get(), *c));
    }
    ASSERT_EQ(dump(store()), full_save_dump());

    const Ulid moved = a1->requests[1].id;
    const std::vector<std::pair<const char*, std::function<void()>>> edits = {
        {"rename a collection", [&] { rename_collection(*a2, "A2 renamed"); }},
        {"describe a collection", [&] { set_collection_description(*b, "words"); }},
        {"create a nested collection", [&] { create_collection("A3", a); }},
        {"create a top-level collection", [&] { create_collection("D", nullptr); }},
        {"move a request to another collection", [&] { move_request(*a1, moved, *b, 1); }},
        {"move a request within its collection",
         [&] { move_request(*b, b->requests[0].id, *b, -1); }},
        {"rename a request", [&] { rename_collection_request(*b, moved, "moved one"); }},
        {"delete a request", [&] { delete_request(*a1, a1->requests[0].id); }},
        {"duplicate a collection", [&] { duplicate_collection(*a1); }},
        {"duplicate a request", [&] { duplicate_collection_request(*b, moved); }},
        {"choose an environment", [&] { select_environment(ws(0), e->id); }},
        {"edit variables",
         [&] {
             add_env_variable(*e);
             e->variables.set_name(0, "k");
             env_variables_edited(*e);
             toggle_env_variable(*e, 0);
         }},
        {"rename an environment", [&] { rename_environment(1, "F renamed"); }},
        {"create an environment", [&] { create_environment("H"); }},
        {"delete the chosen environment", [&] { delete_environment(0); }},
        {"move an environment to the second workspace",
         [&] { move_environment_to_workspace(0, 1); }},
        {"move a collection with a subtree to the second workspace",
         [&] { move_collection_to_workspace(*a, 1); }},
        {"delete a top-level collection", [&] { delete_collection(*b); }},
        {"create a workspace", [&] { create_workspace("Third"); }},
        {"rename a workspace", [&] { rename_workspace(2, "Third renamed"); }},
        {"switch workspaces", [&] { switch_workspace(2); }},
        {"delete the workspace that holds the subtree", [&] { delete_workspace(1); }},
    };
    for (const auto& [name, edit] : edits) {
        edit();
        EXPECT_EQ(dump(store()), full_save_dump()) << "after: " << name;
        EXPECT_EQ(orphan_contents(), "0\n") << "after: " << name;
    }
}

// A full save compares each record's row with the one the store holds (both hashed the same
// way) and writes only those that differ: none when nothing changed, one after one rename.
TEST_F(TreeSavesTest, AFullSaveWritesOnlyTheRowsThatDiffer) {
    Collection* a = add_collection("A");
    for (int i = 0; i < 5; ++i) add_stored(*a, "r" + std::to_string(i), "http://a/");
    Environment* e = add_environment("E");
    e->variables.push_back({1, "host", "127.0.0.1", false});
    env_variables_edited(*e);
    sqlite3* db = state.records.store.get();
    // Every table the full save may write, counted by a trigger per kind of change.
    char* error = nullptr;
    std::string sql = "CREATE TEMP TABLE written(n TEXT);";
    for (const char* table : {"workspaces", "collections", "requests", "environments"}) {
        for (const char* change : {"INSERT", "UPDATE", "DELETE"}) {
            sql += std::string("CREATE TEMP TRIGGER w_") + table + "_" + change + " AFTER " +
                   change + " ON main." + table + " BEGIN INSERT INTO written VALUES('" +
                   std::string(table) + change + "'); END;";
        }
    }
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << error;
    auto written = [&] {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "SELECT count(*) FROM written", -1, &st, nullptr);
        sqlite3_step(st);
        const int n = sqlite3_column_int(st, 0);
        sqlite3_finalize(st);
        sqlite3_exec(db, "DELETE FROM written", nullptr, nullptr, nullptr);
        return n;
    };

    save_workspaces();  // no note: a full save
    EXPECT_EQ(written(), 0);
    a->requests[2].name = "renamed";
    save_workspaces();
    EXPECT_EQ(written(), 1);
    EXPECT_EQ(dump(store()), full_save_dump());
}

// A request that moved keeps its content row; one that was deleted with its collection takes
// its row along.
TEST_F(TreeSavesTest, MovedRequestsKeepTheirContentsAndDeletedOnesLoseThem) {
    Collection* a = add_collection("A");
    Collection* k = add_collection("K", a);
    Collection* b = add_collection("B");
    add_stored(*k, "stays");
    add_stored(*k, "moves");
    save_workspaces();
    ASSERT_TRUE(store_write_collection_contents(state.records.store.get(), *a));
    const std::string moves = ulid_encode(k->requests[1].id);
    move_request(*k, k->requests[1].id, *b, -1);
    delete_collection(*a);
    EXPECT_EQ(sqlite_column(store(), "SELECT request_id FROM request_contents"), moves + "\n");
}

TEST_F(TreeSavesTest, ALongDeleteIsWrittenOffTheCallingThreadAndAStopWaitsForIt) {
    Collection* big = add_collection("Big");
    for (int i = 0; i < 2000; ++i) add_stored(*big, "r" + std::to_string(i));
    save_workspaces();
    ASSERT_EQ(sqlite_column(store(), "SELECT count(*) FROM requests"), "2000\n");

    Gate gate;
    store_writer_set_hook([&] { gate.hold(); });
    start_store_writer(nullptr);
    delete_collection(*big);
    gate.wait_until_held();
    // The records are the truth at once; the store follows.
    EXPECT_TRUE(ws().collections.empty());
    EXPECT_EQ(sqlite_column(store(), "SELECT count(*) FROM requests"), "2000\n");
    EXPECT_TRUE(store_writer_busy());
    gate.open();
    stop_store_writer();
    EXPECT_EQ(sqlite_column(store(), "SELECT count(*) FROM requests"), "0\n");
    EXPECT_EQ(sqlite_column(store(), "SELECT count(*) FROM collections"), "0\n");
    EXPECT_TRUE(save_health_take_notices().empty());
}

// A deleted collection's siblings keep their rows: the delete writes no other collection's
// row (a sibling with a long name would be read and written whole), and the positions it
// leaves with a gap still give the order, to a collection created after it, a renamed one and
// the next start alike.
TEST_F(TreeSavesTest, ADeleteWritesNoSiblingsRowAndTheOrderStaysWhole) {
    Collection* a = add_collection("A");
    Collection* b = add_collection("B");
    add_collection("C");
    Collection* p = add_collection("P");
    Collection* p1 = add_collection("P1", p);
    add_collection("P2", p);
    add_collection("P3", p);
    save_workspaces();
    const auto written_here = watch_updates(state.records.store.get(), "collections");

    delete_collection(*a);
    delete_collection(*p1);
    EXPECT_EQ(written_here(), "");
    create_collection("D", nullptr);
    create_collection("P4", p);
    rename_collection(*b, "B2");
    EXPECT_EQ(written_here(), "B ");
    EXPECT_EQ(shared_places(store()), 0);
    EXPECT_EQ(dump(store()), full_save_dump());

    restart_state();
    load_workspaces();
    std::string order;
    for (const auto& c : ws().collections) {
        order += c->name + " ";
        for (const Collection* k = c->first.get(); k; k = k->next.get()) order += k->name + " ";
    }
    EXPECT_EQ(order, "B2 C P P2 P3 P4 D ");
}

// The same for environments: one holding a million variables is not read and written whole
// when another is deleted or made.
TEST_F(TreeSavesTest, DeletingOrMakingAnEnvironmentWritesNoOtherEnvironmentsRow) {
    add_environment("E");
    add_environment("F");
    add_environment("G");
    save_workspaces();
    const auto written_here = watch_updates(state.records.store.get(), "environments");
    delete_environment(0);
    create_environment("H");
    EXPECT_EQ(written_here(), "");
    EXPECT_EQ(shared_places(store()), 0);
    rename_environment(0, "F2");
    EXPECT_EQ(dump(store()), full_save_dump());

    restart_state();
    load_workspaces();
    std::string order;
    for (const auto& e : ws().environments) order += e->name + " ";
    EXPECT_EQ(order, "F2 G H ");
}

// A drag of a large environment (here 2,000 variables) past smaller ones writes the places of
// those it passed over, not its own row, which any change reads and writes whole (a million
// variables held a new environment made after the drag two seconds and more from the store);
// a small one dragged past the large one writes its own. The next start shows the order.
TEST_F(TreeSavesTest, ADragOfALargeEnvironmentWritesTheSmallerRowsItPassedOver) {
    add_environment("E");
    add_environment("F");
    add_environment("G");
    Environment* big = add_environment("Big");
    for (int i = 0; i < 2000; ++i)
        big->variables.push_back({i + 1, "k" + std::to_string(i), "v", false});
    env_variables_edited(*big);
    const auto written_here = watch_updates(state.records.store.get(), "environments");
    auto move = [this](std::size_t from, std::size_t to) {
        auto& list = ws().environments;
        std::unique_ptr<Environment> moved = std::move(list[from]);
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(from));
        list.insert(list.begin() + static_cast<std::ptrdiff_t>(to), std::move(moved));
        note_environment_dragged(ws(), *list[to]);
        save_workspaces();
    };
    move(3, 0);  // Big to the top
    EXPECT_EQ(written_here(), "E F G ");
    move(1, 3);  // E to the end, past Big
    EXPECT_EQ(written_here(), "E ");
    EXPECT_EQ(shared_places(store()), 0);
    EXPECT_TRUE(dump(store()) == full_save_dump());

    restart_state();
    load_workspaces();
    std::string order;
    for (const auto& e : ws().environments) order += e->name + " ";
    EXPECT_EQ(order, "Big F G E ");
}

// Moving a collection or an environment to another workspace writes its own row (with those
// of the collections under it, which change workspace) and no row of the list it left or of
// the one it joins: it goes after the last there, and the gap it leaves keeps the order. An
// import appended to a list whose last row stands past the count (a gap before it) goes one
// past that row, not onto its place. The next start shows every order.
TEST_F(TreeSavesTest, MovesToAnotherWorkspaceAndImportsWriteNoOtherRow) {
    add_workspace("Second");
    add_collection("A");
    Collection* b = add_collection("B");
    add_collection("b1", b);
    add_collection("C");
    add_collection("X", nullptr, 1);
    add_environment("E");
    add_environment("F");
    add_environment("G");
    add_environment("Y", 1);
    save_workspaces();
    sqlite3* db = state.records.store.get();
    const auto collections = watch_updates(db, "collections");
    const auto environments = watch_updates(db, "environments");

    move_collection_to_workspace(*b, 1);
    EXPECT_EQ(collections(), "B B b1 ");  // its place, then its workspace (it and b1)
    move_environment_to_workspace(0, 1);
    EXPECT_EQ(environments(), "E ");
    delete_collection(*ws().collections[0]);  // "C" stands last, past the count
    auto imported = std::make_unique<Collection>();
    imported->id = ulid_generate();
    imported->name = "Imported";
    ASSERT_TRUE(append_imported_collection(std::move(imported)));
    Environment env;
    env.id = ulid_generate();
    env.name = "H";
    delete_environment(0);  // "G" stands last, past the count
    ASSERT_TRUE(append_imported_environment(std::move(env)));
    EXPECT_EQ(collections(), "");
    EXPECT_EQ(environments(), "");
    EXPECT_EQ(shared_places(store()), 0);
    EXPECT_EQ(dump(store()), full_save_dump());

    restart_state();
    load_workspaces();
    auto names = [](const Workspace& w) {
        std::string out;
        for (const auto& c : w.collections) out += c->name + " ";
        out += "|";
        for (const auto& e : w.environments) out += " " + e->name;
        return out;
    };
    EXPECT_EQ(names(ws(0)), "C Imported | G H");
    EXPECT_EQ(names(ws(1)), "X B | Y E");
}

// A delete of more requests than a batch leaves them to the writer, which removes a batch at a
// time whenever no write waits: a rename made while they go is committed after the batch in
// hand and before the rest, and the delete then ends with no row of it left. The order of the
// commits is read from rows that triggers in the store file add as each statement runs.
TEST_F(TreeSavesTest, AnEditMadeDuringALargeDeleteIsCommittedBeforeTheDeleteEnds) {
    const BatchOf batch(10);
    Collection* big = add_collection("Big");
    Collection* small = add_collection("Small");
    for (int i = 0; i < 100; ++i) add_stored(*big, "r" + std::to_string(i));
    save_workspaces();
    ASSERT_TRUE(store_write_collection_contents(state.records.store.get(), *big));
    char* error = nullptr;
    ASSERT_EQ(sqlite3_exec(state.records.store.get(),
                           "CREATE TABLE seen(what TEXT);"
                           "CREATE TRIGGER purged AFTER DELETE ON requests BEGIN "
                           "INSERT INTO seen VALUES('purge'); END;"
                           "CREATE TRIGGER renamed AFTER UPDATE OF name ON collections BEGIN "
                           "INSERT INTO seen VALUES('rename ' || new.name); END;",
                           nullptr, nullptr, &error),
              SQLITE_OK)
        << error;

    Gate gate;
    int batches = 0;  // the writer's thread only
    store_writer_set_purge_hook([&] {
        if (++batches == 3) gate.hold();
    });
    start_store_writer(nullptr);
    delete_collection(*big);
    gate.wait_until_held();  // two batches removed, the third about to go
    rename_collection(*small, "Renamed");
    gate.open();
    store_writer_flush();
    store_writer_wait_purged();
    EXPECT_EQ(sqlite_column(store(),
                            "SELECT count(*) FROM seen WHERE rowid < (SELECT rowid FROM "
                            "seen WHERE what='rename Renamed')"),
              "30\n");
    EXPECT_EQ(sqlite_column(store(), "SELECT count(*) FROM seen WHERE what='purge'"), "100\n");
    EXPECT_EQ(sqlite_column(store(), "SELECT count(*) FROM requests"), "0\n");
    EXPECT_EQ(orphan_contents(), "0\n");
    EXPECT_EQ(sqlite_column(store(), "SELECT count(*) FROM pending_purge"), "0\n");
    stop_store_writer();
    EXPECT_TRUE(save_health_take_notices().empty());
}

// A run killed after a large delete was committed and before its requests were all removed:
// the next start shows none of them, and its writer removes them after the load.
TEST_F(TreeSavesTest, ADeleteLeftUnfinishedByAKillIsFinishedAfterTheNextLoad) {
    const BatchOf batch(10);
    Collection* big = add_collection("Big");
    add_collection("Small");
    for (int i = 0; i < 100; ++i) add_stored(*big, "r" + std::to_string(i));
    save_workspaces();
    ASSERT_TRUE(store_write_collection_contents(state.records.store.get(), *big));
    TreeWrite write;
    TreeRow row;
    row.kind = TreeRow::Kind::DeleteCollection;
    row.id = ulid_encode(big->id);
    write.rows.push_back(row);
    write.active_workspace_id = ulid_encode(ws().id);
    ASSERT_EQ(store_apply_tree_write(state.records.store.get(), write), Result_Code::Ok);
    ASSERT_EQ(sqlite_column(store(), "SELECT count(*) FROM requests"), "100\n");

    restart_state();
    load_workspaces();
    ASSERT_EQ(state.records.workspaces.size(), 1u);
    ASSERT_EQ(ws().collections.size(), 1u);
    EXPECT_EQ(ws().collections[0]->name, "Small");
    start_store_writer(nullptr);
    finish_interrupted_deletes();
    store_writer_wait_purged();
    EXPECT_EQ(sqlite_column(store(), "SELECT count(*) FROM requests"), "0\n");
    EXPECT_EQ(sqlite_column(store(), "SELECT count(*) FROM request_contents"), "0\n");
    EXPECT_EQ(sqlite_column(store(), "SELECT count(*) FROM pending_purge"), "0\n");
    stop_store_writer();
}

// Another connection holds the store in a write transaction, as an import does while it
// writes its rows: the main thread's writes are handed over and return at once, nothing is
// told as failed, and the writes land once the store is free.
TEST_F(TreeSavesTest, AStoreHeldByAnotherConnectionDelaysTheMainThreadsWritesWithoutAFailure) {
    Collection* c = add_collection("Before");
    save_workspaces();
    CookieJar* jar = cookie_jar_for_workspace(ws());
    ASSERT_NE(jar, nullptr);
    ASSERT_TRUE(cookie_jar_add_line(jar, "a.test\tFALSE\t/\tFALSE\t0\ta\t1"));

    DbPtr importer;
    ASSERT_TRUE(store_open_second(store().string(), importer));
    ASSERT_EQ(execute(importer.get(), "BEGIN IMMEDIATE"), Result_Code::Ok);
    start_store_writer(nullptr);
    rename_collection(*c, "After");
    cookie_jar_persist(jar);
    store_writer_report();
    EXPECT_TRUE(save_health_take_notices().empty()) << "nothing failed";
    EXPECT_EQ(sqlite_column(store(), "SELECT name FROM collections"), "Before\n");
    EXPECT_EQ(sqlite_column(store(), "SELECT count(*) FROM cookies"), "0\n");

    ASSERT_EQ(execute(importer.get(), "COMMIT"), Result_Code::Ok);
    store_writer_flush();
    store_writer_report();
    EXPECT_EQ(sqlite_column(store(), "SELECT name FROM collections"), "After\n");
    EXPECT_EQ(sqlite_column(store(), "SELECT line FROM cookies"),
              "a.test\tFALSE\t/\tFALSE\t0\ta\t1\n");
    EXPECT_TRUE(save_health_take_notices().empty());
}

// A store that another connection holds (an import's transaction) is waited for by the
// writer: each try that finds it held is no error in the log.
TEST_F(TreeSavesTest, AStoreHeldElsewhereIsNoErrorInTheLog) {
    DbPtr importer;
    ASSERT_TRUE(store_open_second(store().string(), importer));
    ASSERT_EQ(execute(importer.get(), "BEGIN IMMEDIATE"), Result_Code::Ok);
    DbPtr writer;
    ASSERT_TRUE(store_open_second(store().string(), writer));
    sqlite3_busy_timeout(writer.get(), 0);
    TreeWrite write;
    write.rows.push_back(tree_row_of(ws(), 0));
    write.active_workspace_id = ulid_encode(ws().id);

    LogCapture logs;
    EXPECT_EQ(store_apply_tree_write(writer.get(), write), Result_Code::Busy);
    EXPECT_EQ(store_replace_cookie_lines(writer.get(), ws().id, {}), Result_Code::Busy);
    EXPECT_FALSE(logs.contains("[ERROR]")) << logs.text();
    ASSERT_EQ(execute(importer.get(), "ROLLBACK"), Result_Code::Ok);
}

}  // namespace
}  // namespace tf::testing
