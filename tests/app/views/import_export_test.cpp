// The four file commands with a stub "zenity" on a private PATH (a script that prints the
// paths a test gave it, or exits 1 as a cancelled chooser does), a real store and real files.
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include "app/actions/app_state.h"
#include "app/actions/creators.h"
#include "app/actions/env_variables.h"
#include "app/actions/exports.h"
#include "app/actions/imports.h"
#include "app/actions/jobs.h"
#include "app/actions/save_retry.h"
#include "app/actions/sidebar_open.h"
#include "app/actions/store_writer.h"
#include "app/actions/tree.h"
#include "app/actions/tree_saves.h"
#include "app/interop/exporter.h"
#include "app/model/lifecycle.h"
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
    export_finish();
    export_environment_to_file(*ws().environments[0]);
    export_finish();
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
    export_finish();
    export_environment_to_file(*ws().environments[0]);
    export_finish();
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
    export_finish();
    ASSERT_EQ(toast_texts().size(), 1u);
    EXPECT_EQ(toast_texts()[0].rfind("E: Failed to export collection: ", 0), 0u);
    EXPECT_FALSE(fs::exists(root_ / "no such folder"));
    const fs::path good = root_ / "good.json";
    choose({good});
    export_collection_to_file(*c);
    export_finish();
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
    export_finish();

    restart_state();
    open_loaded_store();
    ASSERT_EQ(ws().collections.size(), 1u);
    choose({after});
    export_collection_to_file(*ws().collections[0]);
    export_finish();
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
    export_finish();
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

// ---- Exports on their own thread ------------------------------------------------------------

// A collection of folders in folders with requests at every level, imported and read back
// after a restart: its tree holds only the index of each request.
class ExportThreadTest : public FileCommandsTest {
protected:
    void SetUp() override {
        FileCommandsTest::SetUp();
        auto request = [](const std::string& name, const std::string& body) {
            return "{\"name\":\"" + name +
                   "\",\"request\":{\"method\":\"POST\",\"url\":\"http://127.0.0.1/" + name +
                   "?q=1\",\"header\":[{\"key\":\"X-" + name +
                   "\",\"value\":\"h\"}],\"body\":{"
                   "\"mode\":\"raw\",\"raw\":\"" +
                   body + "\"}}}";
        };
        const fs::path in = root_ / "tree.json";
        write_file(in, std::string("{\"info\":{\"name\":\"Tree\",\"schema\":\"") + POSTMAN_SCHEMA +
                           "\"},\"item\":[" + request("top", "t") +
                           ",{\"name\":\"Folder\",\"item\":[" + request("inner", "i") +
                           ",{\"name\":\"Deep\",\"item\":[" + request("deep", "d") + "]}]}," +
                           request("last", "l") + "]}");
        choose({in});
        import_collection_from_file();
        import_finish();
        restart_state();
        open_loaded_store();
        ASSERT_EQ(ws().collections.size(), 1u);
        toast_state.toasts.clear();
    }
    void TearDown() override {
        jobs_set_start_hook(JobKind::Export, nullptr);
        export_stop();
        FileCommandsTest::TearDown();
    }
    Collection& tree() { return *ws().collections[0]; }
    // What the exporter writes for the collection on the calling thread.
    std::string written_here(const Collection& c) {
        const fs::path here = root_ / "here.json";
        EXPECT_TRUE(export_collection_file(c, here.string(), read_stored_request).ok);
        std::string bytes = read_file(here);
        fs::remove(here);
        return bytes;
    }
    std::vector<std::string> folder_entries(const fs::path& folder) {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().string());
        std::sort(out.begin(), out.end());
        return out;
    }
};

// Holds the export thread before it builds the file until the test lets it go.
struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool entered = false, open = false;
    std::thread::id thread;
    JobStartHook hook() {
        return [this](const Job&) {
            std::unique_lock lock(m);
            entered = true;
            thread = std::this_thread::get_id();
            cv.notify_all();
            cv.wait(lock, [this] { return open; });
        };
    }
    void wait_entered() {
        std::unique_lock lock(m);
        cv.wait(lock, [this] { return entered; });
    }
    void release() {
        {
            std::lock_guard lock(m);
            open = true;
        }
        cv.notify_all();
    }
};

TEST_F(ExportThreadTest, ACollectionIsWrittenOffTheFrameThreadWithTheBytesWrittenBefore) {
    Collection* folder = tree().first.get();
    ASSERT_NE(folder, nullptr);
    for (Collection* c : {&tree(), folder}) {
        SCOPED_TRACE(c->name);
        const std::string expected = written_here(*c);
        ASSERT_NE(expected.find("\"raw\":\"d\""), std::string::npos) << expected;
        Gate gate;
        jobs_set_start_hook(JobKind::Export, gate.hook());
        const fs::path out = root_ / "out.json";
        fs::remove(out);
        choose({out});
        export_collection_to_file(*c);
        // The command has returned while the export thread is held: nothing is written yet.
        gate.wait_entered();
        EXPECT_TRUE(export_running());
        EXPECT_NE(gate.thread, std::this_thread::get_id());
        EXPECT_FALSE(fs::exists(out));
        jobs_poll();
        EXPECT_TRUE(toast_state.toasts.empty());
        gate.release();
        export_finish();
        EXPECT_FALSE(export_running());
        EXPECT_EQ(toast_texts(), (std::vector<std::string>{"S: Collection exported successfully"}));
        EXPECT_EQ(read_file(out), expected);
        toast_state.toasts.clear();
        jobs_set_start_hook(JobKind::Export, nullptr);
    }
}

TEST_F(ExportThreadTest, AnEnvironmentIsWrittenOffTheFrameThreadAsAtTheChoice) {
    Environment& env = add_environment(ws(), "Dev");
    const fs::path here = root_ / "here.json";
    ASSERT_TRUE(export_environment_file(env, here.string()).ok);
    const std::string expected = read_file(here);
    Gate gate;
    jobs_set_start_hook(JobKind::Export, gate.hook());
    const fs::path out = root_ / "env.json";
    choose({out});
    export_environment_to_file(env);
    gate.wait_entered();
    EXPECT_NE(gate.thread, std::this_thread::get_id());
    // Edits after the choice do not reach the file.
    env.name = "Changed";
    env.variables.clear();
    gate.release();
    export_finish();
    EXPECT_EQ(toast_texts(), (std::vector<std::string>{"S: Environment exported successfully"}));
    EXPECT_EQ(read_file(out), expected);
}

// A failed write reports the error once the thread has ended and leaves nothing behind: no
// file under the chosen name, no temporary file beside it.
TEST_F(ExportThreadTest, AFailedWriteReportsAndLeavesNoFile) {
    write_file(root_ / "a file", "x");
    fs::create_directories(root_ / "a folder");
    const struct {
        const char* what;
        fs::path target;
    } cases[] = {
        {"missing folder", root_ / "missing" / "x.json"},
        {"folder is a file", root_ / "a file" / "x.json"},
        {"target is a folder", root_ / "a folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        toast_state.toasts.clear();
        const std::vector<std::string> before = folder_entries(root_);
        choose({c.target});
        export_collection_to_file(tree());
        export_finish();
        const auto toasts = toast_texts();
        ASSERT_EQ(toasts.size(), 1u);
        EXPECT_EQ(toasts[0].rfind("E: Failed to export collection: Couldn't write the file: ", 0),
                  0u)
            << toasts[0];
        std::vector<std::string> after = folder_entries(root_);
        EXPECT_EQ(after, before);
        EXPECT_FALSE(fs::is_regular_file(c.target));
    }
}

// Renaming, deleting requests and folders of the tree while the thread reads it changes
// nothing in the file, which is the tree as it was at the choice.
TEST_F(ExportThreadTest, EditsOfTheTreeDuringTheExportDoNotReachTheFile) {
    const std::string expected = written_here(tree());
    Gate gate;
    jobs_set_start_hook(JobKind::Export, gate.hook());
    const fs::path out = root_ / "out.json";
    choose({out});
    export_collection_to_file(tree());
    gate.wait_entered();
    tree().name = "Renamed";
    tree().requests.clear();
    std::unique_ptr<Collection> folder = std::move(tree().first);
    tree().last = nullptr;
    destroy_collection(std::move(folder));
    save_workspaces();
    gate.release();
    export_finish();
    EXPECT_EQ(toast_texts(), (std::vector<std::string>{"S: Collection exported successfully"}));
    EXPECT_EQ(read_file(out), expected);
}

// Quitting while an export runs stops it after the request it reads: nothing is left under
// the chosen name or beside it, and nothing is reported.
TEST_F(ExportThreadTest, QuittingDuringAnExportLeavesNoFile) {
    // The thread goes on only once the quit has asked it to end.
    std::atomic<bool> entered{false};
    jobs_set_start_hook(JobKind::Export, [&entered](const Job& job) {
        entered = true;
        while (!job.cancelled()) std::this_thread::yield();
    });
    const fs::path out = root_ / "out.json";
    const std::vector<std::string> before = folder_entries(root_);
    choose({out});
    export_collection_to_file(tree());
    while (!entered) std::this_thread::yield();
    jobs_quit();
    EXPECT_FALSE(export_running());
    EXPECT_TRUE(toast_state.toasts.empty());
    EXPECT_FALSE(fs::exists(out));
    EXPECT_EQ(folder_entries(root_), before);
}

// ---- Exports that read the store where the writes handed over at the choice end -----------

// The store's writer runs on its thread, held before each write until the test lets it go,
// so that writes wait in its line around the export's choice.
class ExportReadPointTest : public ExportThreadTest {
protected:
    void SetUp() override {
        ExportThreadTest::SetUp();
        store_writer_set_hook([this] {
            std::unique_lock lock(m_);
            cv_.wait(lock, [this] { return open_; });
        });
        start_store_writer(nullptr);
    }
    void TearDown() override {
        let_writes_go();
        store_writer_reset();
        ExportThreadTest::TearDown();
    }
    void let_writes_go() {
        {
            std::lock_guard lock(m_);
            open_ = true;
        }
        cv_.notify_all();
    }
    std::mutex m_;
    std::condition_variable cv_;
    bool open_ = false;
};

// Renames, moves and variable edits made before the choice wait in the writer's line: the
// file holds them all, byte for byte as the exporter writes the records at the choice, and
// none of the edits made after it.
TEST_F(ExportReadPointTest, TheFileHoldsTheEditsBeforeTheChoiceAndNoneAfter) {
    Collection& c = tree();
    const Ulid last = c.requests.back().id;
    rename_collection_request(c, c.requests.front().id, "renamed before");
    move_request(c, last, c, 0);  // "last" goes first
    rename_collection(*c.first, "Folder before");
    create_environment("Dev");
    Environment& env = *ws().environments.back();
    add_env_variable(env);
    set_env_variable_name(env, 0, "host");
    set_env_variable_value(env, 0, "before");
    ASSERT_TRUE(store_writer_busy());

    const std::string collection_bytes = written_here(c);
    const fs::path here = root_ / "env_here.json";
    ASSERT_TRUE(export_environment_file(env, here.string()).ok);
    const std::string environment_bytes = read_file(here);
    ASSERT_NE(collection_bytes.find("renamed before"), std::string::npos);
    ASSERT_LT(collection_bytes.find("\"last\""), collection_bytes.find("renamed before"));

    const fs::path out = root_ / "out.json", env_out = root_ / "env_out.json";
    choose({out});
    export_collection_to_file(c);
    choose({env_out});
    export_environment_to_file(env);
    rename_collection_request(c, c.requests[1].id, "renamed after");
    rename_collection(c, "Tree after");
    set_env_variable_value(env, 0, "after");
    let_writes_go();
    export_finish();
    EXPECT_EQ(toast_texts(), (std::vector<std::string>{"S: Collection exported successfully",
                                                       "S: Environment exported successfully"}));
    EXPECT_EQ(read_file(out), collection_bytes);
    EXPECT_EQ(read_file(env_out), environment_bytes);
}

// The store is rebuilt (its writes waiting in line dropped) before the export's read began:
// the read cannot begin where the choice was, and the export says so and writes nothing.
TEST_F(ExportReadPointTest, AReadPointDroppedFromTheLineEndsTheExportWithAnError) {
    rename_collection(tree(), "Waiting");
    create_environment("Dev");
    const fs::path out = root_ / "out.json", env_out = root_ / "env_out.json";
    choose({out});
    export_collection_to_file(tree());
    choose({env_out});
    export_environment_to_file(*ws().environments.back());
    EXPECT_TRUE(export_running());
    store_writer_drop_tree_writes(state.records.store_serial);
    export_finish();
    EXPECT_EQ(toast_texts(),
              (std::vector<std::string>{
                  "E: Failed to export collection: Couldn't read the collection from the local "
                  "store",
                  "E: Failed to export environment: Couldn't read the environment from the local "
                  "store"}));
    EXPECT_FALSE(fs::exists(out));
    EXPECT_FALSE(fs::exists(env_out));
}

// Quitting while the export waits for its read to begin ends it at once: nothing written,
// nothing told, however long the writes before it wait.
TEST_F(ExportReadPointTest, QuittingWhileTheReadWaitsEndsTheExport) {
    rename_collection(tree(), "Waiting");
    const std::vector<std::string> before = folder_entries(root_);
    const fs::path out = root_ / "out.json";
    choose({out});
    export_collection_to_file(tree());
    jobs_quit();
    EXPECT_FALSE(export_running());
    EXPECT_TRUE(toast_state.toasts.empty());
    EXPECT_FALSE(fs::exists(out));
    EXPECT_EQ(folder_entries(root_), before);
}

}  // namespace
}  // namespace tf::testing
