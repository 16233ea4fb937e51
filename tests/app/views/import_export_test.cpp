// The four file commands with a stub "zenity" on a private PATH (a script that prints the
// paths a test gave it, or exits 1 as a cancelled chooser does), a real store and real files.
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>

#include "app/actions/app_state.h"
#include "app/actions/creators.h"
#include "app/actions/imports.h"
#include "app/actions/save_retry.h"
#include "app/store/repository.h"
#include "app/views/import_export.h"
#include "app/widgets/toast.h"
#include "engine/testing/ui_test_driver.h"
#include "tests/support/data_folder.h"
#include "tests/support/store_fixture.h"
#include "tests/support/trees.h"

namespace tf::testing {
namespace {

constexpr const char* POSTMAN_SCHEMA =
    "https://schema.getpostman.com/json/collection/v2.1.0/collection.json";

std::string postman_collection(const std::string& name) {
    return std::string("{\"info\":{\"name\":\"") + name + "\",\"schema\":\"" + POSTMAN_SCHEMA +
           "\"},\"item\":[{\"name\":\"get it\",\"request\":{\"method\":\"GET\",\"url\":"
           "\"http://127.0.0.1/x\"}}]}";
}

class FileCommandsTest : public DataFolderTest {
protected:
    void SetUp() override {
        DataFolderTest::SetUp();
        ui_ = std::make_unique<quarn::test::UiDriver>();
        open_loaded_store();
        state.records.workspaces.emplace_back();
        state.records.workspaces.back().id = ulid_generate();
        state.records.workspaces.back().name = "One";
        save_workspaces();
        bin_ = root_ / "bin";
        fs::create_directories(bin_);
        answer_ = root_ / "chooser_answer";
        // The stub prints the prepared answer; without one it is a cancelled chooser.
        write_file(bin_ / "zenity", "#!/bin/sh\n[ -f '" + answer_.string() +
                                        "' ] || exit 1\ncat '" + answer_.string() + "'\n");
        ::chmod((bin_ / "zenity").c_str(), 0755);
        old_path_ = std::getenv("PATH");
        setenv("PATH", (bin_.string() + ":/usr/bin:/bin").c_str(), 1);
    }
    void TearDown() override {
        setenv("PATH", old_path_.c_str(), 1);
        ui_.reset();
        DataFolderTest::TearDown();
    }
    void choose(const std::vector<fs::path>& paths) {
        std::string out;
        for (const auto& p : paths) out += p.string() + "\n";
        write_file(answer_, out);
    }
    void cancel() { fs::remove(answer_); }
    std::vector<std::string> toast_texts() const {
        std::vector<std::string> out;
        for (const Toast& t : toast_state.toasts) {
            out.push_back((t.kind == ToastKind::Error ? "E: " : "S: ") + t.message);
        }
        return out;
    }
    Workspace& ws() { return state.records.workspaces[0]; }

    std::unique_ptr<quarn::test::UiDriver> ui_;
    fs::path bin_, answer_;
    std::string old_path_;
};

TEST_F(FileCommandsTest, CancelChangesNothing) {
    add_top(ws(), "Kept");
    create_environment("Dev");
    save_workspaces();
    const fs::path out = root_ / "old.json";
    write_file(out, "old bytes");
    cancel();
    const int changes = store_changes();
    import_collection_from_file();
    import_environment_from_file();
    EXPECT_FALSE(import_running());
    export_collection_to_file(*ws().collections[0]);
    export_environment_to_file(*ws().environments[0]);
    EXPECT_EQ(ws().collections.size(), 1u);
    EXPECT_EQ(ws().environments.size(), 1u);
    EXPECT_TRUE(toast_state.toasts.empty());
    EXPECT_EQ(store_changes(), changes);
    EXPECT_EQ(read_file(out), "old bytes");
}

TEST_F(FileCommandsTest, ThreeFilesWithABadSecondImportTheOtherTwo) {
    const fs::path a = root_ / "a.json", b = root_ / "b.json", c = root_ / "c.json";
    write_file(a, postman_collection("First"));
    write_file(b, "this is not json");
    write_file(c, postman_collection("Third"));
    choose({a, b, c});
    import_collection_from_file();
    import_finish();
    ASSERT_EQ(ws().collections.size(), 2u);
    EXPECT_EQ(ws().collections[0]->name, "First");
    EXPECT_EQ(ws().collections[1]->name, "Third");
    const auto toasts = toast_texts();
    ASSERT_EQ(toasts.size(), 3u);
    EXPECT_EQ(toasts[0], "S: Collection imported successfully");
    EXPECT_EQ(toasts[1].rfind("E: Failed to import collection: Not valid JSON: ", 0), 0u)
        << toasts[1];
    EXPECT_EQ(toasts[2], "S: Collection imported successfully");
    // Both are in the store, with their requests' contents.
    restart_state();
    open_loaded_store();
    ASSERT_EQ(state.records.workspaces.size(), 1u);
    ASSERT_EQ(state.records.workspaces[0].collections.size(), 2u);
    EXPECT_EQ(state.records.workspaces[0].collections[1]->requests.size(), 1u);
}

TEST_F(FileCommandsTest, AFailedExportLeavesTheOldFileByteForByte) {
    Collection* c = add_top(ws(), "Export me");
    add_request(*c, "one");
    create_environment("Dev");
    const fs::path out = root_ / "out.json";
    const std::string old = "{\"old\": true}\r\n\x01\xff";
    write_file(out, old);
    choose({out});
    // Files may not grow past 64 bytes (root too): every export's write fails midway.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    export_collection_to_file(*c);
    export_environment_to_file(*ws().environments[0]);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_EQ(read_file(out), old);
    const auto toasts = toast_texts();
    ASSERT_EQ(toasts.size(), 2u);
    EXPECT_EQ(toasts[0].rfind("E: Failed to export collection: ", 0), 0u) << toasts[0];
    EXPECT_EQ(toasts[1].rfind("E: Failed to export environment: ", 0), 0u) << toasts[1];
}

TEST_F(FileCommandsTest, AnExportIntoAMissingFolderFailsAndAGoodOneWritesTheFile) {
    Collection* c = add_top(ws(), "Export me");
    add_request(*c, "one");
    choose({root_ / "no such folder" / "x.json"});
    export_collection_to_file(*c);
    ASSERT_EQ(toast_texts().size(), 1u);
    EXPECT_EQ(toast_texts()[0].rfind("E: Failed to export collection: ", 0), 0u);
    EXPECT_FALSE(fs::exists(root_ / "no such folder"));
    const fs::path good = root_ / "good.json";
    choose({good});
    export_collection_to_file(*c);
    EXPECT_EQ(toast_texts().back(), "S: Collection exported successfully");
    EXPECT_NE(read_file(good).find("\"Export me\""), std::string::npos);
}

// After a restart the tree holds only the index of each request: Export reads the rest from
// the store, and a content row it cannot read stops it with a toast naming the request.
TEST_F(FileCommandsTest, ExportAfterARestartWritesWhatItWroteBefore) {
    const fs::path in = root_ / "in.json";
    write_file(in, std::string("{\"info\":{\"name\":\"Full\",\"schema\":\"") + POSTMAN_SCHEMA +
                       "\"},\"item\":[{\"name\":\"get it\",\"request\":{\"method\":\"POST\","
                       "\"url\":{\"raw\":\"http://127.0.0.1/x?q=1\",\"query\":[{\"key\":\"q\","
                       "\"value\":\"1\"}]},\"header\":[{\"key\":\"X-H\",\"value\":\"h\"}],"
                       "\"auth\":{\"type\":\"bearer\",\"bearer\":[{\"key\":\"token\",\"value\":"
                       "\"t\"}]},\"body\":{\"mode\":\"raw\",\"raw\":\"{}\",\"options\":{\"raw\":"
                       "{\"language\":\"json\"}}}}}]}");
    choose({in});
    import_collection_from_file();
    import_finish();
    ASSERT_EQ(ws().collections.size(), 1u);
    const fs::path before = root_ / "before.json", after = root_ / "after.json";
    choose({before});
    export_collection_to_file(*ws().collections[0]);

    restart_state();
    open_loaded_store();
    ASSERT_EQ(ws().collections.size(), 1u);
    choose({after});
    export_collection_to_file(*ws().collections[0]);
    EXPECT_EQ(toast_texts(), (std::vector<std::string>{"S: Collection exported successfully"}));
    const std::string bytes = read_file(after);
    EXPECT_EQ(bytes, read_file(before));
    for (const char* part : {"\"X-H\"", "\"bearer\"", "\"raw\":\"{}\"", "\"query\""})
        EXPECT_NE(bytes.find(part), std::string::npos) << part << " in " << bytes;

    const std::string id = ulid_encode(ws().collections[0]->requests[0].id);
    sqlite3* db = state.records.store.get();
    ASSERT_EQ(
        sqlite3_exec(
            db,
            ("UPDATE request_contents SET content_json='{' WHERE request_id='" + id + "'").c_str(),
            nullptr, nullptr, nullptr),
        SQLITE_OK);
    toast_state.toasts.clear();
    const fs::path broken = root_ / "broken.json";
    choose({broken});
    export_collection_to_file(*ws().collections[0]);
    EXPECT_EQ(toast_texts(),
              (std::vector<std::string>{"E: Failed to export collection: Couldn't read the request "
                                        "\"get it\" from the local store"}));
    EXPECT_FALSE(fs::exists(broken));
}

// A save that fails shows no success: the collection is not added (a later save of the tree
// would store its requests without their contents), the environment stays in the workspace
// as after any failed save of the tree. Nothing of either reaches the store.
TEST_F(FileCommandsTest, AnImportWhoseSaveFailsShowsNoSuccess) {
    const fs::path a = root_ / "a.json";
    write_file(a, postman_collection("First"));
    const fs::path env = root_ / "env.json";
    write_file(env,
               "{\"name\":\"Dev\",\"values\":[],\"_postman_variable_scope\":\"environment\","
               "\"_postman_exported_using\":null}");
    const std::string before = sqlite3_cli(data_ / "tallowfern.db",
                                           "SELECT count(*) FROM collections; SELECT count(*) FROM "
                                           "environments; SELECT count(*) FROM request_contents;");
    sqlite3_cli(data_ / "tallowfern.db",
                "CREATE TRIGGER refuse_content BEFORE INSERT ON request_contents BEGIN SELECT "
                "RAISE(ABORT, 'no'); END; CREATE TRIGGER refuse_environment BEFORE INSERT ON "
                "environments BEGIN SELECT RAISE(ABORT, 'no'); END;");
    choose({a});
    import_collection_from_file();
    import_finish();
    choose({env});
    import_environment_from_file();
    import_finish();
    const auto toasts = toast_texts();
    ASSERT_EQ(toasts.size(), 2u);
    EXPECT_EQ(toasts[0], "E: Failed to import collection: Couldn't save it to the local store");
    EXPECT_EQ(toasts[1], "E: Failed to import environment: Couldn't save it to the local store");
    EXPECT_TRUE(ws().collections.empty());
    ASSERT_EQ(ws().environments.size(), 1u);
    EXPECT_EQ(ws().environments[0]->name, "Dev");
    EXPECT_EQ(sqlite3_cli(data_ / "tallowfern.db",
                          "SELECT count(*) FROM collections; SELECT count(*) FROM environments; "
                          "SELECT count(*) FROM request_contents;"),
              before);
    // The environment is stored by the next try of the tree's save once the store takes it.
    sqlite3_cli(data_ / "tallowfern.db", "DROP TRIGGER refuse_environment;");
    clock_.now += SAVE_RETRY_FIRST_DELAY;
    save_retry_run_due();
    EXPECT_EQ(sqlite3_cli(data_ / "tallowfern.db", "SELECT name FROM environments;"), "Dev\n");
}

}  // namespace
}  // namespace tf::testing
