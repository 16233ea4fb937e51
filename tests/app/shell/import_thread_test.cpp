// Imports on their own thread, through the real screen, a stub chooser, real files and the
// real store: the frame loop keeps turning while the import thread is held at a step, what
// the import read is added once and only where it was started, and the store gets exactly
// the rows that the import added.
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "app/actions/action_hooks.h"
#include "app/actions/imports.h"
#include "app/actions/record_edits.h"
#include "app/actions/tree.h"
#include "app/actions/tree_saves.h"
#include "app/model/record_json.h"
#include "app/shell/frame_loop.h"
#include "app/shell/hooks.h"
#include "app/store/repository.h"
#include "app/views/import_export.h"
#include "app/widgets/toast.h"
#include "base/log.h"
#include "base/version.h"
#include "engine/ui/ui_text_hooks.h"
#include "engine/widgets/ui_widget_text.h"
#include "tests/app/shell/shell_ui_fixture.h"
#include "tests/support/store_fixture.h"
#include "tests/support/trees.h"

namespace tf::testing {
// Named, not anonymous: the suite's files are compiled as one unit.
namespace import_thread {

constexpr const char* POSTMAN_SCHEMA =
    "https://schema.getpostman.com/json/collection/v2.1.0/collection.json";
constexpr const char* TOP_LEVEL = "parent_id='00000000000000000000000000'";

// A collection of one folder with `requests` requests and one request at the top.
std::string postman_collection(const std::string& name, int requests = 2) {
    std::string items;
    for (int i = 0; i < requests; ++i) {
        items += std::string(i ? "," : "") + R"({"name":"r)" + std::to_string(i) +
                 R"(","request":{"method":"POST","url":"http://127.0.0.1/)" + std::to_string(i) +
                 R"(?q=1","header":[{"key":"X-N","value":")" + std::to_string(i) +
                 R"("}],"body":{"mode":"raw","raw":"{}"}}})";
    }
    return std::string(R"({"info":{"name":")") + name + R"(","schema":")" + POSTMAN_SCHEMA +
           R"("},"item":[{"name":"folder","item":[)" + items +
           R"(]},{"name":"top","request":{"method":"GET","url":"http://127.0.0.1/top"}}]})";
}

std::string postman_environment(const std::string& name) {
    return R"({"name":")" + name +
           R"(","values":[{"key":"host","value":"127.0.0.1","enabled":true},)"
           R"({"key":"off","value":"x","enabled":false}],)"
           R"("_postman_variable_scope":"environment","_postman_exported_using":"t"})";
}

// Holds the import thread at one step until the test lets it go.
class StepGate {
public:
    explicit StepGate(ImportStep held) : held_(held) {}
    std::function<void(ImportStep)> hook() {
        return [this](ImportStep step) {
            if (step != held_) return;
            std::unique_lock lock(mutex_);
            held_now_ = true;
            changed_.notify_all();
            changed_.wait(lock, [this] { return open_; });
        };
    }
    void wait_until_held() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return held_now_; });
    }
    bool held() {
        std::lock_guard lock(mutex_);
        return held_now_;
    }
    void open() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        changed_.notify_all();
    }

private:
    ImportStep held_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_now_ = false;
    bool open_ = false;
};

class ImportThreadTest : public ShellUiTest {
protected:
    void SetUp() override {
        ShellUiTest::SetUp();
        ASSERT_TRUE(install_shell_hooks());  // the screens hear of freed records, as in the program
        bin_ = root_ / "bin";
        fs::create_directories(bin_);
        answer_ = root_ / "chooser_answer";
        calls_ = root_ / "chooser_calls";
        // The stub counts its runs and prints the prepared answer.
        write_file(bin_ / "zenity", "#!/bin/sh\necho run >> '" + calls_.string() + "'\n[ -f '" +
                                        answer_.string() + "' ] || exit 1\ncat '" +
                                        answer_.string() + "'\n");
        ::chmod((bin_ / "zenity").c_str(), 0755);
        old_path_ = std::getenv("PATH");
        setenv("PATH", (bin_.string() + ":/usr/bin:/bin").c_str(), 1);
    }
    void TearDown() override {
        // A thread still held must be let go before the reset joins it.
        if (gate_) gate_->open();
        setenv("PATH", old_path_.c_str(), 1);
        ShellUiTest::TearDown();
        set_action_hooks({});
    }
    fs::path db() const { return data_ / "tallowfern.db"; }
    std::string cli(const std::string& sql) const { return sqlite3_cli(db(), sql); }
    fs::path file(const std::string& name, const std::string& text) {
        write_file(root_ / name, text);
        return root_ / name;
    }
    void choose(const fs::path& path) { write_file(answer_, path.string() + "\n"); }
    int chooser_runs() const {
        const std::string text = fs::exists(calls_) ? read_file(calls_) : "";
        return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    }
    // The next import's thread stops before `step` until the gate opens.
    StepGate& hold(ImportStep step) {
        gate_ = std::make_unique<StepGate>(step);
        import_set_step_hook(gate_->hook());
        return *gate_;
    }
    // Frame turns until the import has ended; the import thread needs no more than that.
    void turn_until_imported() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (import_running()) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the import never ended";
            turn();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // Frame turns until the thread is held at the write, which it reaches only once the main
    // thread has taken the converted file.
    void turn_until_held(StepGate& gate) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (!gate.held()) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the thread never got there";
            turn();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    std::vector<std::string> toasts() const {
        std::vector<std::string> out;
        for (const Toast& t : toast_state.toasts)
            out.push_back((t.kind == ToastKind::Error ? "E: " : "S: ") + t.message);
        return out;
    }
    // What a new process loads from the store, as text.
    std::string stored_tree() {
        sqlite3* other = nullptr;
        EXPECT_EQ(sqlite3_open(db().c_str(), &other), SQLITE_OK);
        DbPtr connection(other);
        store_mark_loaded(other);
        std::vector<Workspace> loaded;
        Ulid active;
        EXPECT_TRUE(store_load(other, loaded, active));
        return dump_tree(loaded);
    }
    // Every row written from here on, as "table op" lines, through any connection.
    void log_writes() {
        std::string sql = "CREATE TABLE write_log(line TEXT);";
        for (const char* table :
             {"workspaces", "collections", "requests", "environments", "request_contents"}) {
            for (const char* op : {"INSERT", "UPDATE", "DELETE"}) {
                sql += std::string("CREATE TRIGGER log_") + table + "_" + op + " AFTER " + op +
                       " ON " + table + " BEGIN INSERT INTO write_log VALUES('" + table + " " + op +
                       "'); END;";
            }
        }
        cli(sql);
    }
    std::string writes() const {
        return cli("SELECT line, count(*) FROM write_log GROUP BY line ORDER BY line;");
    }

    fs::path bin_, answer_, calls_;
    std::string old_path_;
    std::unique_ptr<StepGate> gate_;
};

// The import runs while the frame loop goes on: a frame turns (and shows the busy indicator)
// while the import thread is held before it reads the file; only then is the result added,
// and the store holds what the workspace holds.
TEST_F(ImportThreadTest, FramesTurnWhileTheImportThreadIsHeld) {
    choose(file("a.json", postman_collection("First")));
    StepGate& gate = hold(ImportStep::Convert);
    settle();
    click_text(i18n_get("Import"));
    gate.wait_until_held();
    ASSERT_TRUE(import_running());
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(turn()) << "the busy indicator asks for frames";
    EXPECT_NE(text("Importing a.json…"), nullptr);
    EXPECT_TRUE(ws().collections.empty());
    EXPECT_TRUE(toasts().empty());

    gate.open();
    turn_until_imported();
    ASSERT_EQ(ws().collections.size(), 1u);
    EXPECT_EQ(ws().collections[0]->name, "First");
    EXPECT_EQ(toasts(), (std::vector<std::string>{"S: Collection imported successfully"}));
    redraw();
    EXPECT_EQ(text("Importing a.json…"), nullptr);
    EXPECT_EQ(stored_tree(), dump_tree(state.records.workspaces));
    EXPECT_EQ(cli("SELECT count(*) FROM requests WHERE id NOT IN (SELECT request_id FROM "
                  "request_contents);"),
              "0\n");
}

// A quit while an import runs takes the window off the screen at once; the frames go on
// unseen until the import has added what it read, and only then does the loop end.
TEST_F(ImportThreadTest, AQuitDuringAnImportHidesTheWindowAtOnceAndWaitsForTheImport) {
    choose(file("a.json", postman_collection("First")));
    StepGate& gate = hold(ImportStep::Convert);
    settle();
    click_text(i18n_get("Import"));
    gate.wait_until_held();
    quarn::HeadlessBackend& os = ui_->os();
    ASSERT_FALSE(os.hidden);
    quarn::engine.quit_requested = true;
    // Let go while the loop turns (the import thread wakes it when it is done).
    std::thread opener([&gate] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        gate.open();
    });
    frame_loop_run();
    opener.join();
    quarn::engine.quit_requested = false;
    EXPECT_TRUE(os.hidden);
    EXPECT_FALSE(import_running());
    ASSERT_EQ(ws().collections.size(), 1u);
    EXPECT_EQ(ws().collections[0]->name, "First");
}

TEST_F(ImportThreadTest, TheIndicatorSpeaksGerman) {
    choose(file("a.json", postman_collection("First")));
    StepGate& gate = hold(ImportStep::Convert);
    state.config.language = Language::German;
    i18n_use_language(Language::German);
    import_collection_from_file();
    gate.wait_until_held();
    redraw();
    EXPECT_NE(text("Importiere a.json…"), nullptr);
    import_environment_from_file();
    EXPECT_EQ(toasts(),
              (std::vector<std::string>{"E: Ein anderer Import läuft noch. Versuchen Sie es "
                                        "erneut, wenn er abgeschlossen ist."}));
    gate.open();
    turn_until_imported();
}

// The indicator names the file whole while the bar has room beside it (in either language),
// and shortens it only when the room runs out, a gap before the version text.
TEST_F(ImportThreadTest, TheIndicatorShortensTheFilesNameOnlyWhenTheRoomRunsOut) {
    struct Case {
        Language language;
        std::string name;
        bool whole;
        float width = 1000;
    } cases[] = {
        {Language::English, "a.json", true},
        {Language::English, "quarterly-accounts-export-2024-final-v2.json", true},
        {Language::German, "quarterly-accounts-export-2024-final-v2.json", true},
        {Language::English, std::string(120, 'x') + ".json", false},
        {Language::English, std::string(120, 'x') + ".json", false, 800},
        {Language::German, std::string(120, 'x') + ".json", false, 800},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + " at " + std::to_string(static_cast<int>(c.width)));
        ui_->resize(c.width, 600);
        i18n_use_language(c.language);
        choose(file(c.name, postman_collection("First")));
        StepGate& gate = hold(ImportStep::Convert);
        import_collection_from_file();
        gate.wait_until_held();
        redraw();
        const std::string shown = log_sprintf(i18n_get("Importing %s…"), c.name);
        const quarn::Box* label = text(shown);
        ASSERT_NE(label, nullptr);
        const float needed =
            quarn::wt_measure(shown, label->font_size, label->font_weight, label->line_height_mult,
                              quarn::ui_font_slot_of(label->font))[0];
        const float has = label->rect.x1 - label->rect.x0;
        if (c.whole) {
            EXPECT_GE(has, needed) << "cut with room to spare";
        } else {
            EXPECT_LT(has, needed);
        }
        const quarn::Box* version = text(VERSION_TEXT);
        ASSERT_NE(version, nullptr);
        EXPECT_GE(version->rect.x0 - label->rect.x1, 8) << "a gap before the version";
        EXPECT_LE(version->rect.x1, c.width);
        gate.open();
        turn_until_imported();
    }
}

// One import at a time: a second one is refused with a message before its chooser opens,
// and the first goes on undisturbed.
TEST_F(ImportThreadTest, ASecondImportWhileOneRunsIsRefused) {
    choose(file("a.json", postman_collection("First")));
    StepGate& gate = hold(ImportStep::Convert);
    import_collection_from_file();
    gate.wait_until_held();
    ASSERT_EQ(chooser_runs(), 1);
    import_collection_from_file();
    import_environment_from_file();
    EXPECT_EQ(chooser_runs(), 1);
    const std::string refused =
        "E: Another import is still running. Try again when it has finished.";
    EXPECT_EQ(toasts(), (std::vector<std::string>{refused, refused}));
    gate.open();
    turn_until_imported();
    ASSERT_EQ(ws().collections.size(), 1u);
    EXPECT_EQ(cli(std::string("SELECT name FROM collections WHERE ") + TOP_LEVEL + ";"), "First\n");
    // Once it has ended the next one runs.
    choose(file("b.json", postman_environment("Dev")));
    import_environment_from_file();
    turn_until_imported();
    EXPECT_EQ(ws().environments.size(), 1u);
}

// The workspace the import was started in is its target, whatever happens meanwhile: a
// switch to another workspace leaves the result where it was started; a deleted target
// gets nothing, is told, and keeps nothing in the store (also when its rows were written
// before the deletion's save ran).
TEST_F(ImportThreadTest, TheResultGoesOnlyToTheWorkspaceItWasStartedIn) {
    struct Case {
        ImportStep held;
        bool delete_target;
    };
    for (const Case c : {Case{ImportStep::Convert, false}, Case{ImportStep::Write, false},
                         Case{ImportStep::Convert, true}, Case{ImportStep::Write, true}}) {
        SCOPED_TRACE(std::string(c.held == ImportStep::Convert ? "converting" : "writing") +
                     (c.delete_target ? ", target deleted" : ", other workspace active"));
        while (state.records.workspaces.size() > 1) delete_workspace(1);
        switch_workspace(0);
        toast_state.toasts.clear();
        add_workspace("Target");
        switch_workspace(1);
        const std::string target = ulid_encode(ws(1).id);

        choose(file("a.json", postman_collection("First")));
        StepGate& gate = hold(c.held);
        import_collection_from_file();
        if (c.held == ImportStep::Write) {
            turn_until_held(gate);
        } else {
            gate.wait_until_held();
        }
        if (c.delete_target) {
            delete_workspace(1);
        } else {
            switch_workspace(0);
        }
        gate.open();
        turn_until_imported();
        import_set_step_hook(nullptr);

        EXPECT_TRUE(ws(0).collections.empty());
        if (c.delete_target) {
            ASSERT_EQ(state.records.workspaces.size(), 1u);
            EXPECT_EQ(toasts(), (std::vector<std::string>{
                                    "E: Failed to import collection: The workspace it was "
                                    "imported into was deleted"}));
            EXPECT_EQ(cli("SELECT count(*) FROM collections; SELECT count(*) FROM requests; "
                          "SELECT count(*) FROM request_contents; SELECT count(*) FROM "
                          "workspaces;"),
                      "0\n0\n0\n1\n");
        } else {
            ASSERT_EQ(state.records.workspaces.size(), 2u);
            ASSERT_EQ(ws(1).collections.size(), 1u);
            EXPECT_EQ(toasts(), (std::vector<std::string>{"S: Collection imported successfully"}));
            EXPECT_EQ(
                cli(std::string("SELECT workspace_id FROM collections WHERE ") + TOP_LEVEL + ";"),
                target + "\n");
        }
        EXPECT_EQ(stored_tree(), dump_tree(state.records.workspaces));
    }
}

// In a run that saves nothing (its store is not loaded and stays untouched) an imported
// collection is kept in memory as an imported environment is; the toast says that it will
// not be saved and why, not that the import failed, and the text at exit names the tree.
TEST_F(ImportThreadTest, ARunThatSavesNothingKeepsTheImportAndSaysItWillNotBeSaved) {
    store_close();
    ASSERT_TRUE(ensure_store_open());  // guarded: this run did not load it
    save_health_set_saves_nothing("the data file cannot be written");
    const std::string stored =
        cli("SELECT count(*) FROM collections; SELECT count(*) FROM "
            "environments; SELECT count(*) FROM request_contents;");
    choose(file("a.json", postman_collection("First")));
    import_collection_from_file();
    turn_until_imported();
    choose(file("b.json", postman_environment("Dev")));
    import_environment_from_file();
    turn_until_imported();
    ASSERT_EQ(ws().collections.size(), 1u);
    EXPECT_EQ(ws().collections[0]->name, "First");
    ASSERT_EQ(ws().environments.size(), 1u);
    EXPECT_EQ(toasts(), (std::vector<std::string>{
                            "E: Collection imported, but it will not be saved: the data file "
                            "cannot be written",
                            "E: Environment imported, but it will not be saved: the data file "
                            "cannot be written"}));
    EXPECT_EQ(save_health_refused(SaveTarget::Tree), "the data file cannot be written");
    EXPECT_EQ(cli("SELECT count(*) FROM collections; SELECT count(*) FROM environments; SELECT "
                  "count(*) FROM request_contents;"),
              stored);
}

// A tree save asked for while the import's rows are written waits for them, then runs with
// the import's records in the tree: a collection made meanwhile keeps its place before it.
TEST_F(ImportThreadTest, ATreeSaveDuringTheWriteRunsAfterIt) {
    choose(file("a.json", postman_collection("First")));
    StepGate& gate = hold(ImportStep::Write);
    import_collection_from_file();
    turn_until_held(gate);
    add_collection("Made meanwhile");
    save_workspaces();
    EXPECT_EQ(cli(std::string("SELECT count(*) FROM collections WHERE ") + TOP_LEVEL + ";"), "0\n");
    gate.open();
    turn_until_imported();
    ASSERT_EQ(ws().collections.size(), 2u);
    EXPECT_EQ(ws().collections[1]->name, "First");
    EXPECT_EQ(cli(std::string("SELECT name, position FROM collections WHERE ") + TOP_LEVEL +
                  " ORDER BY position;"),
              "Made meanwhile|0\nFirst|1\n");
    EXPECT_EQ(stored_tree(), dump_tree(state.records.workspaces));
}

// Closing the window while an import runs: the frame loop goes on until the import's files
// are stored and added, then ends.
TEST_F(ImportThreadTest, QuittingWaitsForTheImport) {
    choose(file("a.json", postman_collection("First")));
    StepGate& gate = hold(ImportStep::Convert);
    import_collection_from_file();
    gate.wait_until_held();
    quarn::engine.quit_requested = true;
    std::thread opener([&gate] { gate.open(); });
    frame_loop_run();
    opener.join();
    quarn::engine.quit_requested = false;
    EXPECT_FALSE(import_running());
    ASSERT_EQ(ws().collections.size(), 1u);
    EXPECT_EQ(stored_tree(), dump_tree(state.records.workspaces));
}

// A library that ends the process with exit() while an import runs (Xlib's default error
// handler does): the import's thread must not turn that into an abort with a crash report.
TEST_F(ImportThreadTest, AnExitWhileTheThreadRunsEndsNormally) {
    // A fresh process, not a fork of this one (a sanitizer refuses threads after a fork).
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    choose(file("a.json", postman_collection("First")));
    EXPECT_EXIT(
        {
            StepGate& gate = hold(ImportStep::Convert);
            import_collection_from_file();
            gate.wait_until_held();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, style);
}

// Only what the import added is written: one row for an environment, the collection's own
// rows for a collection; an unrelated large environment, stored in a spelling that a save
// would rewrite, keeps its row byte for byte.
TEST_F(ImportThreadTest, OnlyTheAddedRowsAreWritten) {
    Environment* big = add_environment("Big");
    for (int i = 0; i < 2000; ++i)
        big->variables.push_back({i, "k" + std::to_string(i), std::string(500, 'v'), false});
    save_workspaces();
    cli("UPDATE environments SET content_json = ' ' || content_json;");
    const std::string big_row = cli("SELECT content_json FROM environments;");
    log_writes();

    choose(file("env.json", postman_environment("Dev")));
    import_environment_from_file();
    turn_until_imported();
    ASSERT_EQ(ws().environments.size(), 2u);
    EXPECT_EQ(writes(), "environments INSERT|1\n");
    EXPECT_EQ(cli("SELECT content_json FROM environments WHERE name='Big';"), big_row);

    cli("DELETE FROM write_log;");
    choose(file("a.json", postman_collection("First", 5)));
    import_collection_from_file();
    turn_until_imported();
    ASSERT_EQ(ws().collections.size(), 1u);
    // The collection and its folder, six requests and their contents.
    EXPECT_EQ(writes(), "collections INSERT|2\nrequest_contents INSERT|6\nrequests INSERT|6\n");
    EXPECT_EQ(cli("SELECT content_json FROM environments WHERE name='Big';"), big_row);
    EXPECT_EQ(toasts(), (std::vector<std::string>{"S: Environment imported successfully",
                                                  "S: Collection imported successfully"}));
}

// The rows an import writes are exactly those a save of the whole tree writes: the next save
// finds nothing to change, a new process loads the same tree, and every request's stored
// content is its full record.
TEST_F(ImportThreadTest, TheAddedRowsAreThoseASaveOfTheTreeWrites) {
    add_collection("Before");
    add_environment("Before");
    save_workspaces();
    choose(file("a.json", postman_collection("First", 3)));
    import_collection_from_file();
    turn_until_imported();
    choose(file("env.json", postman_environment("Dev")));
    import_environment_from_file();
    turn_until_imported();
    ASSERT_EQ(ws().collections.size(), 2u);
    ASSERT_EQ(ws().environments.size(), 2u);

    log_writes();
    save_workspaces();
    EXPECT_EQ(writes(), "");
    EXPECT_EQ(stored_tree(), dump_tree(state.records.workspaces));
    const Collection& folder = *ws().collections[1]->first;
    for (const Request& r : folder.requests) {
        Request back;
        ASSERT_TRUE(store_load_request_content(state.records.store.get(), r.id,
                                               const_cast<Collection*>(&folder), back));
        back.id = r.id;
        back.name = r.name;
        back.method = r.method;
        request_set_url_and_path_params(back, r.url);
        EXPECT_EQ(marshal_request(back), marshal_request(r));
    }
}

}  // namespace import_thread
}  // namespace tf::testing
