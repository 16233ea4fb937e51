// The start-up load: legacy files of every schema version migrate into the store once, a
// second start reads the store only, and a file that cannot be imported is left alone.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/actions/store_repair.h"
#include "app/actions/tree_saves.h"
#include "app/actions/workspaces_load.h"
#include "app/model/i18n.h"
#include "app/store/repository.h"
#include "app/store/save_health.h"
#include "app/store/store.h"
#include "tests/support/data_folder.h"
#include "tests/support/logs.h"
#include "tests/support/store_damage.h"
#include "tests/support/store_fixture.h"
#include "tests/support/trees.h"

namespace tf {
namespace {

using testing::DataFolderTest;
using testing::read_file;
using testing::write_file;
namespace fs = std::filesystem;

std::string fixture(const char* name) {
    return read_file(std::string(TF_TEST_DATA) + "/" + name);
}

// A small id prints as its value; a generated ULID as '*'.
std::string id_text(Ulid id) {
    return id.value < 1'000'000 ? std::to_string(static_cast<std::uint64_t>(id.value)) : "*";
}

// The whole tree as one line: workspaces, collections with their ids, requests and children.
std::string tree_text() {
    std::string out;
    for (const Workspace& w : state.records.workspaces) {
        if (!out.empty()) out += " | ";
        out += w.name + "#" + id_text(w.id) + ":";
        struct Item {
            const Collection* c;
            int depth;
        };
        std::vector<Item> stack;
        for (auto it = w.collections.rbegin(); it != w.collections.rend(); ++it)
            stack.push_back({it->get(), 0});
        while (!stack.empty()) {
            auto [c, depth] = stack.back();
            stack.pop_back();
            out += " " + std::string(static_cast<std::size_t>(depth), '>') + c->name + "#" +
                   id_text(c->id) + "(";
            for (std::size_t i = 0; i < c->requests.size(); ++i) {
                const Request& r = c->requests[i];
                out += (i ? ", " : "") + r.name + "#" + id_text(r.id) + " " +
                       std::string(enum_name(r.method));
            }
            out += ")";
            std::vector<const Collection*> kids;
            for (const Collection* k = c->first.get(); k; k = k->next.get()) kids.push_back(k);
            for (auto it = kids.rbegin(); it != kids.rend(); ++it)
                stack.push_back({*it, depth + 1});
        }
        for (const auto& e : w.environments) {
            out += " env " + e->name + "#" + id_text(e->id) + "[";
            for (const auto& v : e->variables) out += v.variable + (v.disabled ? "- " : "+ ");
            out += "]";
        }
        if (!w.selected_environment_id.is_zero())
            out += " selected " + id_text(w.selected_environment_id);
    }
    return out;
}

class LegacyImportTest : public DataFolderTest {
protected:
    fs::path legacy() const { return data_ / "collections.json"; }
    fs::path imported() const { return data_ / "collections.json.imported"; }
    // A start of the program as far as the workspaces go.
    void start() {
        restart_state();
        load_workspaces();
    }
    std::string active_name() const {
        return state.records.workspaces
            .at(static_cast<std::size_t>(state.records.active_workspace_index))
            .name;
    }
};

TEST_F(LegacyImportTest, EveryVersionMigratesOnce) {
    struct Case {
        const char* file;
        const char* tree;
        const char* active;
    } cases[] = {
        {"v0.json",
         "Personal Workspace#*: Users#1(List users#10 GET, Upload avatar#11 POST) >Admin#2(Ban#12 "
         "DELETE) "
         "Health#3()",
         "Personal Workspace"},
        {"v1.json",
         "Personal Workspace#*: Users#1(List users#10 GET, Upload avatar#11 POST) >Admin#2(Ban#12 "
         "DELETE) "
         "Health#3()",
         "Personal Workspace"},
        {"v2.json",
         "Home#1: Users#4(List users#10 GET) env Dev#3[host- token+ plain+ ] selected 3 | Work#2:",
         "Work"},
        {"v3.json",
         "Home#1: Users#4(List users#10 GET) >Nested#5() env Dev#3[host- token+ ] selected 3",
         "Home"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        TearDown();
        SetUp();
        const std::string text = fixture(c.file);
        write_file(legacy(), text);
        testing::LogRecorder logs;
        start();
        EXPECT_EQ(tree_text(), c.tree);
        EXPECT_EQ(active_name(), c.active);
        EXPECT_EQ(logs.errors(), 0u);
        EXPECT_TRUE(
            logs.contains("Migrated legacy collections.json into the local store (renamed to " +
                          imported().string() + ")"));
        EXPECT_FALSE(fs::exists(legacy()));
        EXPECT_EQ(read_file(imported()), text);

        // The next start reads the same tree from the store.
        logs.clear();
        start();
        EXPECT_EQ(tree_text(), c.tree);
        EXPECT_EQ(active_name(), c.active);
        EXPECT_FALSE(logs.contains("Migrated"));
    }
}

TEST_F(LegacyImportTest, FormRowsOfVersionOneKeepTheirFileAsAPath) {
    for (const char* file : {"v0.json", "v1.json"}) {
        SCOPED_TRACE(file);
        TearDown();
        SetUp();
        write_file(legacy(), fixture(file));
        start();
        ASSERT_EQ(state.records.workspaces.size(), 1u);
        Collection& users = *state.records.workspaces[0].collections[0];
        // The contents were written next to the tree; read them as opening the request does.
        std::unique_ptr<Request> upload =
            load_stored_request_for_tab(state.records.store.get(), users.requests[1]);
        ASSERT_TRUE(upload);
        ASSERT_GE(upload->body.structured.size(), 2u);
        EXPECT_EQ(upload->body.structured[0].value, "");
        EXPECT_EQ(upload->body.structured[0].file_paths,
                  (std::vector<std::string>{"/home/me/avatar.png"}));
        EXPECT_EQ(upload->body.structured[1].value, "hello");  // a text row keeps its value
        EXPECT_TRUE(upload->body.structured[1].file_paths.empty());
        EXPECT_FALSE(upload->is_modified);
    }
    // A grandchild's rows are moved as well.
    Collection& admin = *state.records.workspaces[0].collections[0]->first;
    std::unique_ptr<Request> ban =
        load_stored_request_for_tab(state.records.store.get(), admin.requests[0]);
    ASSERT_TRUE(ban);
    ASSERT_EQ(ban->body.structured.size(), 1u);
    EXPECT_EQ(ban->body.structured[0].file_paths, (std::vector<std::string>{"/home/me/proof.txt"}));
}

TEST_F(LegacyImportTest, ASecondStartDoesNotImportAgain) {
    write_file(legacy(), fixture("v3.json"));
    start();
    const std::string tree = tree_text();
    // An old release wrote the file again meanwhile: the store holds workspaces, so it is
    // neither read nor moved.
    write_file(legacy(), fixture("v0.json"));
    testing::LogRecorder logs;
    start();
    EXPECT_EQ(tree_text(), tree);
    EXPECT_EQ(read_file(legacy()), fixture("v0.json"));
    EXPECT_EQ(read_file(imported()), fixture("v3.json"));
    EXPECT_EQ(logs.errors(), 0u);
}

TEST_F(LegacyImportTest, AFileThatCannotBeImportedIsLeftAlone) {
    struct Case {
        const char* text;
        const char* logged;  // "" for no message
    } cases[] = {
        {"", "Failed to detect legacy workspaces schema version"},
        {"{ not json", "Failed to detect legacy workspaces schema version"},
        {R"({"schema_version":"3","workspaces":[]})",
         "Failed to detect legacy workspaces schema version"},
        {R"({"schema_version":3.0,"workspaces":[]})",
         "Failed to detect legacy workspaces schema version"},
        {R"({"schema_version":4,"workspaces":[]})", ""},
        {R"({"schema_version":-1})", ""},
        {R"({"schema_version":1,"collections":[{"id":"1","name":"x","requests":[],"children":[]}]})",
         "Failed to unmarshal collections data during migration from v1 to v2: "},
        {R"({"schema_version":1,"collections":{}})",
         "Failed to unmarshal collections data during migration from v1 to v2: "},
        {R"([{"id":1,"name":"no children","requests":[]}])",
         "Failed to unmarshal collections data during migration from v1 to v2: "},
        {R"({"schema_version":2,"workspaces":[{"id":1,"name":"W"}]})",
         "Failed to parse legacy workspaces: "},
        {R"({"schema_version":3,"workspaces":[{"id":"1","name":"W","collections":[]}]})",
         "Failed to parse legacy workspaces: "},
        {R"({"schema_version":3,"workspaces":{}})", "Failed to parse legacy workspaces: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        TearDown();
        SetUp();
        write_file(legacy(), c.text);
        testing::LogRecorder logs;
        start();
        EXPECT_EQ(tree_text(), std::string(i18n_get("Personal Workspace")) + "#*:");
        if (*c.logged) {
            EXPECT_TRUE(logs.contains(c.logged));
        } else {
            EXPECT_EQ(logs.errors(), 0u);
        }
        EXPECT_EQ(read_file(legacy()), c.text);
        EXPECT_FALSE(fs::exists(imported()));
        // The default workspace was saved: the next start loads it and leaves the file be.
        const Ulid id = state.records.workspaces[0].id;
        logs.clear();
        start();
        ASSERT_EQ(state.records.workspaces.size(), 1u);
        EXPECT_EQ(state.records.workspaces[0].id, id);
        EXPECT_EQ(logs.errors(), 0u);
        EXPECT_EQ(read_file(legacy()), c.text);
    }
}

TEST_F(LegacyImportTest, EmptyStoreWithoutAFileGetsTheDefaultWorkspace) {
    testing::LogRecorder logs;
    start();
    ASSERT_EQ(state.records.workspaces.size(), 1u);
    EXPECT_EQ(state.records.workspaces[0].name, "Personal Workspace");
    EXPECT_EQ(state.records.active_workspace_index, 0);
    EXPECT_TRUE(logs.lines.empty() || logs.errors() == 0u);
    EXPECT_EQ(testing::sqlite_column(data_ / "tallowfern.db", "SELECT name FROM workspaces"),
              "Personal Workspace\n");
}

TEST_F(LegacyImportTest, AFileWithNoWorkspaceIsMovedAndTheDefaultIsCreated) {
    write_file(legacy(), R"({"schema_version":3,"workspaces":[]})");
    write_file(imported(), "an older import");  // replaced by the rename
    start();
    EXPECT_EQ(tree_text(), "Personal Workspace#*:");
    EXPECT_FALSE(fs::exists(legacy()));
    EXPECT_EQ(read_file(imported()), R"({"schema_version":3,"workspaces":[]})");
}

TEST_F(LegacyImportTest, TheStoredActiveWorkspaceIsActiveAgain) {
    write_file(legacy(), fixture("v2.json"));
    start();
    EXPECT_EQ(active_name(), "Work");
    state.records.active_workspace_index = 0;
    save_workspaces();
    start();
    EXPECT_EQ(active_name(), "Home");
}

TEST_F(LegacyImportTest, AStoreThatCannotBeOpenedLoadsNothingAndTheRunStaysOffTheStore) {
    // A folder where the store file should be: the store cannot be opened.
    fs::create_directories(data_ / "tallowfern.db");
    write_file(legacy(), fixture("v3.json"));
    testing::LogRecorder logs;
    start();
    EXPECT_TRUE(state.records.workspaces.empty());
    EXPECT_TRUE(fs::exists(legacy()));  // not even read

    EXPECT_TRUE(ensure_workspace_for_run());
    ASSERT_EQ(state.records.workspaces.size(), 1u);
    EXPECT_TRUE(logs.contains("working on an unsaved default workspace"));
    EXPECT_FALSE(ensure_workspace_for_run());  // once
}

// A store whose damage hides a whole table (its collections): nothing of the tree can be
// shown, so no new store is written from it; the file is copied aside once per damage and
// nothing is written over it (no save of the tree, of a request's content or of the
// session, not even when the connection closes), and every save of the run says so.
TEST_F(LegacyImportTest, ADamagedStoreThatHidesATableIsCopiedAsideOnceAndIsNotWritten) {
    open_loaded_store();
    state.records.workspaces = testing::make_rich_tree();
    Collection& many = *testing::add_top(state.records.workspaces[0], "Many");
    for (int i = 0; i < 40; ++i) {
        Request& r = testing::add_request(many, "r" + std::to_string(i));
        r.url = "http://127.0.0.1/" + std::string(900, static_cast<char>('a' + i % 26));
    }
    save_workspaces();
    restart_state();
    const fs::path db = data_ / "tallowfern.db";
    const std::vector<std::int64_t> leaves = testing::store_pages(db, "collections", "leaf");
    ASSERT_EQ(leaves.size(), 1u);
    testing::damage_page(db, leaves[0]);
    const std::string file = read_file(db);
    auto copies = [&] {
        std::vector<fs::path> found;
        for (const auto& e : fs::directory_iterator(data_)) {
            const std::string name = e.path().filename().string();
            if (name.rfind("tallowfern.db.damaged-", 0) == 0) found.push_back(e.path());
        }
        return found;
    };

    for (int start_number = 1; start_number <= 2; ++start_number) {
        SCOPED_TRACE(start_number);
        testing::LogRecorder logs;
        start();
        EXPECT_TRUE(state.records.store_damaged);
        EXPECT_FALSE(state.records.store_loaded);
        EXPECT_TRUE(logs.contains("is damaged; nothing is written to it in this run"));
        EXPECT_FALSE(logs.contains("rebuilt"));
        EXPECT_TRUE(ensure_workspace_for_run());
        // One copy, named in the records, of the file as it was found.
        const std::vector<fs::path> found = copies();
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(state.records.store_damaged_copy, found[0].string());
        EXPECT_EQ(read_file(found[0]), file);

        // Nothing of this run reaches the file, and the saves say so.
        state.records.workspaces[0].name = "Renamed";
        save_workspaces();
        EXPECT_EQ(save_health_failure(SaveTarget::Tree), store_saves_nothing_reason());
        Request r;
        r.id = ulid_generate();
        store_write_request_content(state.records.store.get(), r);
        restart_state();  // the connection closes
        EXPECT_EQ(read_file(db), file);
    }
}

// While a server instance is configured the tree is not the local store's to write.
// The frame's connection keeps none of the pages the load read: kept, the frame's first read
// after another connection wrote (the cookies of the first send) freed them all.
TEST_F(DataFolderTest, TheLoadLeavesNoPagesInTheFramesConnection) {
    open_loaded_store();
    Workspace ws;
    ws.id = ulid_generate();
    ws.name = "Large";
    Collection* c = testing::add_top(ws, "Many");
    for (int i = 0; i < 5000; ++i) {
        testing::add_request(*c, "request " + std::to_string(i)).url =
            "http://127.0.0.1/" + std::string(200, 'p') + std::to_string(i);
    }
    state.records.workspaces.push_back(std::move(ws));
    save_workspaces();
    restart_state();
    load_workspaces();
    ASSERT_EQ(state.records.workspaces.size(), 1u);
    ASSERT_EQ(state.records.workspaces[0].collections.at(0)->requests.size(), 5000u);
    int used = 0;
    int highest = 0;
    ASSERT_EQ(sqlite3_db_status(state.records.store.get(), SQLITE_DBSTATUS_CACHE_USED, &used,
                                &highest, 0),
              SQLITE_OK);
    // The load read the whole store, over a megabyte of pages.
    EXPECT_GT(fs::file_size(data_ / "tallowfern.db"), 1u << 20);
    EXPECT_LT(used, 256 << 10);
}

TEST_F(DataFolderTest, ActiveServerInstanceSavesNoWorkspaces) {
    open_loaded_store();
    state.records.workspaces = testing::make_rich_tree();
    state.config.active_instance = ServerInstance{"srv", "127.0.0.1", "1", "", ""};
    testing::LogCapture log;
    save_workspaces();
    EXPECT_EQ(log.text(), "");
    EXPECT_EQ(testing::sqlite3_cli(data_ / "tallowfern.db", "SELECT count(*) FROM workspaces;"),
              "0\n");
}

}  // namespace
}  // namespace tf
