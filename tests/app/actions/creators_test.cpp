// The creators behind the New Workspace, New Collection and New Environment dialogs, against
// a real store.
#include "app/actions/creators.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/actions/app_state.h"
#include "app/store/repository.h"
#include "tests/support/data_folder.h"
#include "tests/support/store_fixture.h"

namespace tf {
namespace {

// An empty store, opened and loaded as the start-up does, in a data folder of its own.
class Repository : public testing::DataFolderTest {
protected:
    // The rows read go into a local vector that is then dropped, so state.records.workspaces stays
    // empty and each workspace in it comes from the test.
    void open_and_load() {
        ASSERT_TRUE(ensure_store_open());
        std::vector<Workspace> loaded;
        Ulid active;
        ASSERT_TRUE(store_load(state.records.store.get(), loaded, active));
        state.records.store_loaded = true;
    }
    // Queries the store file by its path, not through state.records.store, so a row counts only
    // once its save is committed.
    std::string cli(const std::string& sql) const {
        return testing::sqlite3_cli(data_ / "tallowfern.db", sql);
    }
};

TEST_F(Repository, CreatorsSaveTrimmedNames) {
    open_and_load();
    // Space, tab and a no-break space (U+00A0) trim to nothing, so no workspace is made, in memory
    // or in the store.
    create_workspace(" \t\xC2\xA0 ");
    EXPECT_TRUE(state.records.workspaces.empty());
    EXPECT_EQ(cli("SELECT count(*) FROM workspaces;"), "0\n");
    // The trailing bytes are an em space (U+2003), so trimming must go beyond ASCII blanks.
    create_workspace("  Work\xE2\x80\x83");
    ASSERT_EQ(state.records.workspaces.size(), 1u);
    EXPECT_EQ(state.records.workspaces[0].name, "Work");
    EXPECT_EQ(cli("SELECT name FROM workspaces;"), "Work\n");

    // create_collection takes no workspace: it adds to the active one, and a null parent means the
    // top level.
    state.records.active_workspace_index = 0;
    create_collection(" Folder ", nullptr);
    ASSERT_EQ(state.records.workspaces[0].collections.size(), 1u);
    Collection* folder = state.records.workspaces[0].collections[0].get();
    create_collection("Inner", folder);
    create_collection("Inner2", folder);
    EXPECT_TRUE(folder->is_expanded);
    ASSERT_NE(folder->first, nullptr);
    EXPECT_EQ(folder->first->name, "Inner");
    EXPECT_EQ(folder->last->name, "Inner2");
    EXPECT_EQ(folder->last->prev, folder->first.get());
    // Positions count among siblings: Folder is 0 at the top, Inner and Inner2 are 0 and 1 inside
    // it.
    EXPECT_EQ(cli("SELECT name, position FROM collections ORDER BY name;"),
              "Folder|0\nInner|0\nInner2|1\n");

    create_environment("   ");
    create_environment(" Dev ");
    EXPECT_EQ(cli("SELECT name FROM environments;"), "Dev\n");
    Environment imported;
    imported.id = ulid_generate();
    imported.name = "Imported";
    append_environment(std::move(imported));
    // Dev and Imported; the blank name added nothing.
    EXPECT_EQ(state.records.workspaces[0].environments.size(), 2u);
    EXPECT_EQ(cli("SELECT count(*) FROM environments;"), "1\n");  // append does not save
}

}  // namespace
}  // namespace tf
