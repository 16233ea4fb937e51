// Imported files into a real store: one transaction per file, all or nothing.
#include "app/actions/imports.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "app/actions/app_state.h"
#include "app/actions/tree_saves.h"
#include "app/interop/importer.h"
#include "app/model/record_json.h"
#include "app/store/repository.h"
#include "app/store/store.h"
#include "tests/app/interop/interop_test_util.h"
#include "tests/support/data_folder.h"
#include "tests/support/store_fixture.h"
#include "tests/support/trees.h"

namespace tf {
namespace {

using test::fixture_path;
using testing::dump_tree;
using testing::sqlite3_cli;

// Drives imported Postman and Insomnia files through append_imported_collection or
// append_imported_environment into a real SQLite store, then checks what reached the database. The
// tests share the global state.records, which holds both the workspaces in memory and the open
// store handle. A commit hook on that handle counts transactions, while cli reads and changes the
// database by its path and reload shows what a fresh start would load. The hook below returns 0
// because SQLite turns a commit into a rollback when the hook returns anything else.
int count_commit(void* counter) {
    ++*static_cast<int*>(counter);
    return 0;
}

class StoreImport : public testing::DataFolderTest {
protected:
    // The hook goes in after the workspace has been created, so the commits of that setup are not
    // counted and a test starts from zero. If opening the store fails, the assertion returns
    // before the handle is used.
    void SetUp() override {
        DataFolderTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(testing::open_store_with_one_workspace("Home"));
        sqlite3_commit_hook(state.records.store.get(), count_commit, &commits_);
    }
    // The hook holds a pointer to commits_, a member of this fixture, so it has to be taken off
    // before the fixture is destroyed. The handle can be null here when SetUp failed or a reload
    // could not open the store again.
    void TearDown() override {
        if (state.records.store.get())
            sqlite3_commit_hook(state.records.store.get(), nullptr, nullptr);
        DataFolderTest::TearDown();
    }
    std::filesystem::path db_path() const { return data_ / "tallowfern.db"; }
    std::string cli(const std::string& sql) const { return sqlite3_cli(db_path(), sql); }
    // Closes the store, opens it again and loads the tree into a separate vector. The workspaces
    // in state.records stay as they were, so a test can compare both and keep its references into
    // them. The hook is not put back on the new connection, so commits_ must be checked before
    // this call.
    std::vector<Workspace> reload() {
        sqlite3_commit_hook(state.records.store.get(), nullptr, nullptr);
        store_close();
        EXPECT_TRUE(ensure_store_open());
        std::vector<Workspace> loaded;
        Ulid active;
        EXPECT_TRUE(store_load(state.records.store.get(), loaded, active));
        state.records.store_loaded = true;
        return loaded;
    }

    // Commits made through the store's own connection since SetUp. Statements run by cli do not
    // add to it.
    int commits_ = 0;
};

TEST_F(StoreImport, AFileIsStoredWithItsContentsInOneCommit) {
    CollectionFileImport imported = import_collection_file(fixture_path("postman_full.json"));
    ASSERT_TRUE(imported.collection);
    ASSERT_TRUE(append_imported_collection(std::move(imported.collection)));
    // The collection, its requests and their contents must share a transaction: a second commit
    // would allow a crash between them to leave requests without contents.
    EXPECT_EQ(commits_, 1);
    EXPECT_EQ(cli("SELECT count(*) FROM requests;"), "7\n");
    EXPECT_EQ(cli("SELECT count(*) FROM request_contents;"), "7\n");

    // Both texts are taken before the reload, so they describe the imported tree and not anything
    // read back from disk.
    const std::string in_memory = dump_tree(state.records.workspaces);
    const Collection& products = *state.records.workspaces[0].collections[0]->first;
    const Request& list = products.requests[0];
    const std::string list_content = marshal_request(list);
    std::vector<Workspace> loaded = reload();
    EXPECT_EQ(dump_tree(loaded), in_memory);
    Request back;
    ASSERT_TRUE(
        store_load_request_content(state.records.store.get(), list.id, list.collection, back));
    // These fields are copied from the request in memory, so a difference between the two JSON
    // texts points to the contents that were loaded.
    back.id = list.id;
    back.name = list.name;
    back.method = list.method;
    request_set_url_and_path_params(back, list.url);
    EXPECT_EQ(marshal_request(back), list_content);
}

// One escape of half a surrogate pair does not refuse the file: it is read as U+FFFD, a
// warning names the first place, the rest is stored, and the file on disk is left as it was.
TEST_F(StoreImport, ALoneSurrogateEscapeIsReadAsAReplacementCharacter) {
    const std::string text =
        "{\"info\":{\"name\":\"Odd\",\"schema\":\"https://schema.getpostman.com/json/"
        "collection/v2.1.0/collection.json\"},\n"
        "\"item\":[{\"name\":\"a\\ud800b\",\"request\":{\"method\":\"POST\",\"url\":\"h\",\n"
        "  \"body\":{\"mode\":\"raw\",\"raw\":\"x\\udc00y \\ud83d\\ude00\"}}},\n"
        "{\"name\":\"second\",\"request\":{\"method\":\"GET\",\"url\":\"h2\"}}]}";
    const std::filesystem::path file = root_ / "odd.json";
    testing::write_file(file, text);
    CollectionFileImport imported = import_collection_file(file.string());
    ASSERT_TRUE(imported.collection) << imported.report.error_toast();
    EXPECT_EQ(imported.report.warnings(),
              (std::vector<std::string>{"Read 2 escapes of half a surrogate pair as U+FFFD; the "
                                        "first at line 2, column 19"}));
    EXPECT_EQ(imported.report.toasts,
              (std::vector<InteropToast>{{false, "Collection imported successfully"}}));
    ASSERT_TRUE(append_imported_collection(std::move(imported.collection)));
    EXPECT_EQ(testing::read_file(file), text);

    std::vector<Workspace> loaded = reload();
    ASSERT_EQ(loaded[0].collections.size(), 1u);
    const Collection& odd = *loaded[0].collections[0];
    ASSERT_EQ(odd.requests.size(), 2u);
    // The literal is split because a hex escape takes in every hex digit that follows it: written
    // together, the b would become part of \xBD.
    EXPECT_EQ(odd.requests[0].name,
              "a\xEF\xBF\xBD"
              "b");
    EXPECT_EQ(odd.requests[1].name, "second");
    Request back;
    ASSERT_TRUE(store_load_request_content(state.records.store.get(), odd.requests[0].id,
                                           const_cast<Collection*>(&odd), back));
    // The lone half becomes the three bytes of U+FFFD, and the proper pair becomes the four bytes
    // of a single character, U+1F600.
    EXPECT_EQ(back.body.text, "x\xEF\xBF\xBDy \xF0\x9F\x98\x80");
}

TEST_F(StoreImport, ManyRequestsStillOneCommit) {
    std::string items = "[";
    // Builds 20 folders of 25 requests, 500 in all, so a commit per folder or per request would
    // show in the count.
    for (int f = 0; f < 20; ++f) {
        items += std::string(f ? "," : "") + R"({"name":"f)" + std::to_string(f) + R"(","item":[)";
        for (int r = 0; r < 25; ++r)
            items +=
                std::string(r ? "," : "") + R"({"name":"r","request":{"method":"POST","url":"h"}})";
        items += "]}";
    }
    items += "]";
    const std::string text =
        R"({"info":{"name":"Many","schema":"https://schema.getpostman.com/json/collection/v2.1.0/collection.json"},"item":)" +
        items + "}";
    CollectionFileImport imported = import_collection_bytes("many.json", text);
    ASSERT_TRUE(imported.collection);
    ASSERT_TRUE(append_imported_collection(std::move(imported.collection)));
    EXPECT_EQ(commits_, 1);
    EXPECT_EQ(cli("SELECT count(*) FROM request_contents;"), "500\n");
}

// A save that fails takes the collection back out of the workspace: a later save of the
// tree would store its requests without their contents, and the next start would show them
// empty. Imported again once the store takes writes, it is stored whole.
TEST_F(StoreImport, AFailedSaveLeavesTheStoreAndTheWorkspaceAsTheyWere) {
    const std::string before = cli("SELECT id, name FROM collections; SELECT id FROM requests;");
    // RAISE(ABORT) undoes only the statement that failed. Rows inserted earlier in the same
    // transaction disappear only if the import rolls the whole transaction back, which the
    // comparison with the earlier listing checks.
    cli("CREATE TRIGGER refuse BEFORE INSERT ON request_contents BEGIN SELECT RAISE(ABORT, 'no'); "
        "END;");
    CollectionFileImport imported = import_collection_file(fixture_path("insomnia_full.json"));
    ASSERT_TRUE(imported.collection);
    EXPECT_FALSE(append_imported_collection(std::move(imported.collection)));
    // Creating the trigger was a commit too, but on the connection of cli, so the count is still
    // zero.
    EXPECT_EQ(commits_, 0);
    EXPECT_EQ(cli("SELECT id, name FROM collections; SELECT id FROM requests;"), before);
    EXPECT_TRUE(state.records.workspaces[0].collections.empty());
    // The trigger goes before the save. Otherwise it could stop the save and hide a collection
    // that had been left in the workspace.
    cli("DROP TRIGGER refuse;");
    save_workspaces();
    EXPECT_EQ(cli("SELECT id, name FROM collections; SELECT id FROM requests;"), before);

    imported = import_collection_file(fixture_path("insomnia_full.json"));
    ASSERT_TRUE(append_imported_collection(std::move(imported.collection)));
    // Saving the tree again after a good import must neither add requests nor lose the contents
    // already stored.
    save_workspaces();
    EXPECT_EQ(cli("SELECT name FROM collections WHERE parent_id='00000000000000000000000000';"),
              "Team API\n");
    EXPECT_EQ(cli("SELECT count(*) FROM requests;"), "10\n");
    // Counts the requests that have no row of contents; a single one would open empty after the
    // next start.
    EXPECT_EQ(cli("SELECT count(*) FROM requests WHERE id NOT IN "
                  "(SELECT request_id FROM request_contents);"),
              "0\n");
}

TEST_F(StoreImport, TheSameFileTwiceGivesTwoCollections) {
    for (int i = 0; i < 2; ++i) {
        CollectionFileImport imported = import_collection_file(fixture_path("postman_json5.json"));
        ASSERT_TRUE(append_imported_collection(std::move(imported.collection)));
    }
    // Equal counts of distinct and of all ids show that the second import brought its own ids and
    // did not replace the first collection.
    EXPECT_EQ(cli("SELECT count(DISTINCT id), count(*) FROM collections;"), "2|2\n");
    EXPECT_EQ(cli("SELECT count(DISTINCT request_id) FROM request_contents;"), "2\n");
}

TEST_F(StoreImport, EnvironmentsAreAppendedAndSaved) {
    EnvironmentFileImport imported =
        import_environment_file(fixture_path("postman_environment.json"));
    ASSERT_TRUE(imported.environment);
    ASSERT_TRUE(append_imported_environment(std::move(*imported.environment)));
    std::vector<Workspace> loaded = reload();
    ASSERT_EQ(loaded.size(), 1u);
    ASSERT_EQ(loaded[0].environments.size(), 1u);
    const Environment& e = *loaded[0].environments[0];
    EXPECT_EQ(e.name, "Staging");
    ASSERT_EQ(e.variables.size(), 6u);
    // The neighbouring rows differ in their flag, so this checks that both the flags and the order
    // of the variables survive the reload.
    EXPECT_TRUE(e.variables[1].disabled);
    EXPECT_FALSE(e.variables[2].disabled);
    // Appending an environment does not select it.
    EXPECT_TRUE(loaded[0].selected_environment_id.is_zero());
}

TEST_F(StoreImport, WithoutAWorkspaceNothingIsAdded) {
    // SetUp made one workspace, so index 3 lies past the end. The append must report failure and
    // must not index the list with it.
    state.records.active_workspace_index = 3;
    CollectionFileImport imported = import_collection_file(fixture_path("postman_json5.json"));
    EXPECT_FALSE(append_imported_collection(std::move(imported.collection)));
    EXPECT_TRUE(state.records.workspaces[0].collections.empty());
    EXPECT_EQ(commits_, 0);
}

}  // namespace
}  // namespace tf
