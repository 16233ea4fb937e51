// The real program, run twice against one data folder under Xvfb: the open tabs, the active
// tab, the most-recently-used order and unsaved edits that the store holds come back whole
// and are written back at every exit; a run whose store is a folder, garbage or an unreadable
// tree works on a default workspace, says so, and leaves every byte of the store as it was.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/actions/app_state.h"
#include "app/actions/session_save.h"
#include "app/actions/session_schedule.h"
#include "app/actions/session_startup.h"
#include "app/actions/tabs.h"
#include "app/actions/tree_saves.h"
#include "app/actions/workspaces_load.h"
#include "app/model/hash.h"
#include "app/model/lifecycle.h"
#include "app/model/record_json.h"
#include "app/store/repository.h"
#include "app/store/store.h"
#include "tests/support/data_folder.h"
#include "tests/support/process.h"
#include "tests/support/store_damage.h"
#include "tests/support/xvfb.h"

namespace tf {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::read_file;

// The X server comes from program_test.cpp's environment, one per test program.

std::string query(const fs::path& db, const std::string& sql) {
    return test::sqlite_column(db, sql);
}

class RestartTest : public testing::DataFolderTest {
protected:
    void SetUp() override {
        DataFolderTest::SetUp();
        use_real_clock_and_no_dialogs();
        db_ = data_ / std::string(STORE_FILE_NAME);
    }
    void TearDown() override {
        for (int run = 1; run <= runs_; ++run) {
            test::keep_evidence_on_failure(root_ / ("run" + std::to_string(run)));
        }
        test::keep_evidence_on_failure(root_ / "lost");
        DataFolderTest::TearDown();
    }

    // Runs the program in its own working folder until it has drawn its first frame, ends
    // it as the window manager's close button would (SIGTERM becomes the close request), and
    // gives its wait status (-1 when it did not end). With `unsaved_at_close`, the run ends
    // with changes it could not save: the box that says so must show, and is closed with OK.
    int run_program(bool unsaved_at_close = false) {
        const fs::path work = root_ / ("run" + std::to_string(++runs_));
        fs::create_directories(work);
        test::Child child = test::Child::start({std::string(TF_BINARY_DIR) + "/tallowfern"},
                                               work.string(), {"XDG_DATA_HOME=" + (xdg_).string()});
        EXPECT_GT(child.pid, 0);
        const auto until = std::chrono::steady_clock::now() + 30s;
        bool drawn = false;
        while (!drawn && std::chrono::steady_clock::now() < until) {
            drawn = read_file(work / "quarn.log").find("First frame swapped") != std::string::npos;
            if (!drawn && child.wait(20ms) != -1) {
                ADD_FAILURE() << "ended before its first frame\n"
                              << read_file(work / "tallowfern.log");
                return -1;
            }
        }
        EXPECT_TRUE(drawn) << read_file(work / "tallowfern.log");
        kill(child.pid, SIGTERM);
        if (unsaved_at_close) {
            const std::string box = test::wait_for_window("^Tallowfern$");
            EXPECT_FALSE(box.empty()) << "no box told what could not be saved";
            if (!box.empty()) {
                test::run_output({"xdotool", "windowfocus", "--sync", box});
                test::run_output({"xdotool", "key", "--window", box, "Return"});
            }
        }
        const int status = child.wait(test::HANG_GUARD);
        if (status == -1) {
            child.kill_now();
            ADD_FAILURE() << "the program did not end";
        }
        log_ = read_file(work / "tallowfern.log");
        return status;
    }

    // The store as a user left it: a collection with a stored request, tabs open on it with
    // unsaved edits, a request never saved, a collection tab and an environment tab.
    void seed() {
        load_workspaces();
        ASSERT_TRUE(state.records.store_loaded);
        Workspace& w = state.records.workspaces[0];
        auto c = std::make_unique<Collection>();
        c->id = ulid_generate();
        c->name = "Users";
        Collection* coll = c.get();
        w.collections.push_back(std::move(c));
        auto e = std::make_unique<Environment>();
        e->id = ulid_generate();
        e->name = "Dev";
        e->variables.push_back({1, "host", "dev.test", false});
        Environment* env = e.get();
        w.environments.push_back(std::move(e));
        save_workspaces();  // the collection and environment made here are stored ones

        create_collection_request(*coll);  // a stored request with its tab, active
        Request& saved = *state.tabs.back().request;
        saved.name = "List users";
        saved.method = HttpMethod::Put;
        request_set_url_and_path_params(saved, "https://{{host}}/users/:id");
        saved.path_params["id"].value = "7";
        save_request_tab(saved);
        // Unsaved edits on top of the saved state.
        saved.body.type = BodyType::JSON;
        saved.body.text = "{\"name\": \"Zo\u00eb \u2603\"}";
        saved.headers.push_back({99, "X-Trace", "on", false});
        request_mark_edited(saved);
        ASSERT_TRUE(saved.is_modified);

        new_request_tab();
        Request& fresh = *state.tabs.back().request;
        fresh.url = "http://127.0.0.1:9/never-saved";
        fresh.auth.type = AuthType::Basic;
        fresh.auth.basic_username = "me";
        request_mark_edited(fresh);

        TabItem ct;
        ct.kind = TabKind::Collection;
        ct.collection = coll;
        state.tabs.push_back(std::move(ct));
        TabItem et;
        et.kind = TabKind::Environment;
        et.environment = env;
        state.tabs.push_back(std::move(et));

        // The active tab is not the most recent one yet: the program's first frame makes it
        // so, and only a save at exit can bring that into the store.
        state.active_tab_index = 1;
        state.mru = {state.tabs[1].serial, state.tabs[3].serial, state.tabs[0].serial,
                     state.tabs[2].serial};
        persist_session();
        session_ = query(db_, "SELECT value FROM meta WHERE key='session'");
        tree_ = query(db_, "SELECT id || ' ' || name FROM workspaces") +
                query(db_, "SELECT id || ' ' || name FROM collections") +
                query(db_, "SELECT id || ' ' || name || ' ' || url FROM requests");
        edited_hash_ = hash_request(saved);
        restart_state();
    }

    std::string tree() const {
        return query(db_, "SELECT id || ' ' || name FROM workspaces") +
               query(db_, "SELECT id || ' ' || name FROM collections") +
               query(db_, "SELECT id || ' ' || name || ' ' || url FROM requests");
    }

    fs::path db_;
    int runs_ = 0;
    std::string log_;  // tallowfern.log of the last run
    std::string session_, tree_;
    u128 edited_hash_ = 0;
};

TEST_F(RestartTest, OpenTabsAndUnsavedEditsComeBackWhole) {
    seed();
    const std::string seeded_mru = "\"mru\":[1,3,0,2]";
    const std::size_t at = session_.find(seeded_mru);
    ASSERT_NE(at, std::string::npos) << session_;
    std::string expected = session_;
    expected.replace(at, seeded_mru.size(), "\"mru\":[3,0,2,1]");
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        const int status = run_program();
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(log_.find("[ERROR]"), std::string::npos) << log_;
        // The exit wrote the session back: byte for byte what it restored, but for the
        // active tab now last in the most-recently-used order.
        EXPECT_EQ(query(db_, "SELECT value FROM meta WHERE key='session'"), expected);
        EXPECT_EQ(tree(), tree_);
    }

    // And what it holds is the user's work: restore it here and look.
    load_workspaces();
    session_restore_at_startup();
    ASSERT_EQ(state.tabs.size(), 4u);
    EXPECT_EQ(state.active_tab_index, 1);
    const Request& saved = *state.tabs[0].request;
    EXPECT_EQ(saved.name, "List users");
    EXPECT_EQ(saved.method, HttpMethod::Put);
    EXPECT_EQ(saved.url, "https://{{host}}/users/:id");
    EXPECT_EQ(saved.body.text, "{\"name\": \"Zo\u00eb \u2603\"}");
    ASSERT_EQ(saved.headers.size(), 3u);
    EXPECT_EQ(saved.headers[2].key, "X-Trace");
    EXPECT_TRUE(saved.is_modified);
    EXPECT_EQ(hash_request(saved), edited_hash_);
    ASSERT_NE(saved.collection, nullptr);
    EXPECT_EQ(saved.collection->name, "Users");
    EXPECT_EQ(state.tabs[1].request->url, "http://127.0.0.1:9/never-saved");
    EXPECT_EQ(state.tabs[1].request->auth.basic_username, "me");
    EXPECT_EQ(state.tabs[1].request->collection, nullptr);
    EXPECT_EQ(state.tabs[2].kind, TabKind::Collection);
    EXPECT_EQ(state.tabs[3].kind, TabKind::Environment);
    EXPECT_EQ(state.mru, (std::vector<std::int64_t>{state.tabs[3].serial, state.tabs[0].serial,
                                                    state.tabs[2].serial, state.tabs[1].serial}));
}

// The display is lost under a running program: the X server goes away (the session ends,
// the server crashes), or another client destroys the program's window (the server then
// refuses the program's next request on it, which Xlib's default handler answers with
// exit()). The program cannot draw any more, but it still writes the session and the
// settings and says why in its logs; a broken connection ends with exit code 1, a destroyed
// window as a close would, with 0.
struct LostDisplayCase {
    const char* name;
    bool kill_server;  // else the window is destroyed from another client
    int exit_code;
    const char* engine_log;  // what quarn.log says
};

void PrintTo(const LostDisplayCase& c, std::ostream* os) {
    *os << c.name;
}

// A session document or order row without the member that names the document's tabs.
std::string without_generation(std::string text) {
    const std::string member = ",\"generation\":\"";
    const std::size_t at = text.find(member);
    if (at == std::string::npos) return text;
    const std::size_t end = text.find('"', at + member.size());
    return end == std::string::npos ? text : text.erase(at, end + 1 - at);
}
std::string generation_of_text(const std::string& text) {
    const std::string member = "\"generation\":\"";
    const std::size_t at = text.find(member);
    if (at == std::string::npos) return "";
    return text.substr(at + member.size(), text.find('"', at + member.size()) - at - member.size());
}

class LostDisplayTest : public RestartTest,
                        public ::testing::WithParamInterface<LostDisplayCase> {};

TEST_P(LostDisplayTest, StillSavesTheWork) {
    const LostDisplayCase& c = GetParam();
    seed();
    const std::string seeded_mru = "\"mru\":[1,3,0,2]";
    const std::size_t at = session_.find(seeded_mru);
    ASSERT_NE(at, std::string::npos) << session_;
    std::string expected = session_;
    expected.replace(at, seeded_mru.size(), "\"mru\":[3,0,2,1]");
    const fs::path config = data_ / "config.json";
    ASSERT_FALSE(fs::exists(config));

    // An X server of its own, so that the suite's server lives on.
    pid_t xvfb_pid = -1;
    std::string display;
    ASSERT_TRUE(test::start_xvfb(&xvfb_pid, &display));
    const fs::path work = root_ / "lost";
    fs::create_directories(work);
    test::Child child = test::Child::start(
        {std::string(TF_BINARY_DIR) + "/tallowfern"}, work.string(),
        {"XDG_DATA_HOME=" + (xdg_).string(), "DISPLAY=" + display, "SDL_VIDEODRIVER=x11"});
    ASSERT_GT(child.pid, 0);
    const auto until = std::chrono::steady_clock::now() + 30s;
    bool drawn = false;
    while (!drawn && std::chrono::steady_clock::now() < until) {
        drawn = read_file(work / "quarn.log").find("First frame swapped") != std::string::npos;
        if (!drawn && child.wait(20ms) != -1) break;
    }
    bool closed = false;
    if (drawn && !c.kill_server) {
        const std::vector<std::string> env = {"DISPLAY=" + display};
        const std::string window =
            test::wait_for_window("^Tallowfern", test::HANG_GUARD, env, child.pid);
        if (!window.empty()) {
            int status = -1;
            test::run_output({"env", "DISPLAY=" + display, "xdotool", "windowclose", window},
                             &status);
            closed = status == 0;
        }
    }
    int status = -1;
    if (!c.kill_server) status = child.wait(30s);
    kill(xvfb_pid, SIGKILL);
    waitpid(xvfb_pid, nullptr, 0);
    ASSERT_TRUE(drawn) << read_file(work / "tallowfern.log");
    if (c.kill_server) {
        status = child.wait(30s);
    } else {
        ASSERT_TRUE(closed) << "xdotool could not destroy the window";
    }
    if (status == -1) child.kill_now();
    ASSERT_NE(status, -1) << "the program did not end";

    const std::string log = read_file(work / "tallowfern.log");
    ASSERT_TRUE(WIFEXITED(status)) << status << "\n" << log;
    EXPECT_EQ(WEXITSTATUS(status), c.exit_code) << log;
    const std::size_t line = log.find("Lost the display");
    ASSERT_NE(line, std::string::npos) << log;
    EXPECT_EQ(log.rfind("[ERROR]", line), log.rfind('\n', line) + 1) << log;
    EXPECT_NE(read_file(work / "quarn.log").find(c.engine_log), std::string::npos)
        << read_file(work / "quarn.log");
    // Nothing ended the program with an abort: no crash report.
    EXPECT_TRUE(!fs::exists(data_ / ".sentry-native") || fs::is_empty(data_ / ".sentry-native"));
    // Written at this exit: the active tab is last in the most-recently-used order, and the
    // settings file exists. The tabs' contents may still have been read at the end: the
    // document then names itself by the tabs as they were read (its generation), and its
    // order row, when there is one, names that document.
    const std::string written = query(db_, "SELECT value FROM meta WHERE key='session'");
    EXPECT_EQ(without_generation(written), without_generation(expected));
    const std::string order = query(db_, "SELECT value FROM meta WHERE key='session.order'");
    if (!order.empty()) {
        EXPECT_EQ(generation_of_text(order), generation_of_text(written)) << order;
    }
    EXPECT_EQ(tree(), tree_);
    EXPECT_TRUE(fs::exists(config));
}

INSTANTIATE_TEST_SUITE_P(
    Ways, LostDisplayTest,
    ::testing::Values(LostDisplayCase{"ServerGone", true, 1,
                                      "Lost the connection to the display server"},
                      LostDisplayCase{"WindowDestroyed", false, 0, "The window is gone: closing"}),
    [](const ::testing::TestParamInfo<LostDisplayCase>& info) { return info.param.name; });

// Every byte of the store as it lies on disk: the file, or the folder that stands in its
// place with its contents. (Its WAL is checkpointed into the file when the last connection
// closes, so a write would show here.)
std::string store_bytes(const fs::path& db) {
    if (!fs::is_directory(db)) return "file:" + read_file(db);
    std::string out = "folder:";
    for (const auto& entry : fs::recursive_directory_iterator(db)) {
        out += fs::relative(entry.path(), db).string() + "=" + read_file(entry.path()) + ";";
    }
    return out;
}

// A run whose store cannot be opened or read goes on with an unsaved default workspace,
// says so in its log and writes nothing over the store, through a whole run and exit.
class UnloadableStoreTest : public RestartTest {
protected:
    void expect_untouched_by_a_run() {
        const std::string before = store_bytes(db_);
        const int status = run_program();
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_NE(log_.find("[ERROR]"), std::string::npos) << log_;
        EXPECT_NE(log_.find("working on an unsaved default workspace"), std::string::npos) << log_;
        const std::string after = store_bytes(db_);
        EXPECT_TRUE(after == before)
            << "the store changed: " << before.size() << " -> " << after.size() << " bytes";
    }
};

TEST_F(UnloadableStoreTest, StoreIsAFolder) {
    fs::create_directories(db_);
    std::ofstream(db_ / "notes.txt") << "a folder where the store should be\n";
    expect_untouched_by_a_run();
}

TEST_F(UnloadableStoreTest, StoreIsGarbage) {
    fs::create_directories(db_.parent_path());
    std::string garbage = "SQLite format 2\n";
    for (int i = 0; i < 4096; ++i) garbage += static_cast<char>((i * 37) % 256);
    std::ofstream(db_, std::ios::binary) << garbage;
    expect_untouched_by_a_run();
}

TEST_F(UnloadableStoreTest, StoreTreeCannotBeRead) {
    seed();
    // The tree cannot be read any more (as a store written by a newer build might be).
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(db_.c_str(), &raw), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(raw, "ALTER TABLE collections RENAME COLUMN name TO label", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(raw);
    const std::string collections = query(db_, "SELECT id || ' ' || label FROM collections");

    expect_untouched_by_a_run();
    EXPECT_EQ(query(db_, "SELECT value FROM meta WHERE key='session'"), session_);
    EXPECT_EQ(query(db_, "SELECT id || ' ' || label FROM collections"), collections);
    EXPECT_EQ(query(db_, "SELECT id || ' ' || name FROM workspaces"),
              tree_.substr(0, tree_.find('\n') + 1));
}

// The bytes SQLite gives as hex(value), back as bytes.
std::string from_hex(const std::string& hex) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size() && hex[i] != '\n'; i += 2)
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

// The copies of the damaged store beside it (not their logs), by name.
std::vector<fs::path> damaged_copies(const fs::path& db) {
    std::vector<fs::path> found;
    const std::string prefix = db.filename().string() + ".damaged-";
    for (const auto& e : fs::directory_iterator(db.parent_path())) {
        const std::string name = e.path().filename().string();
        if (name.rfind(prefix, 0) == 0 && name.find("-wal") == std::string::npos)
            found.push_back(e.path());
    }
    std::sort(found.begin(), found.end());
    return found;
}

// Stores damaged on purpose, page by page, met by the real program across its starts.
class DamagedStoreTest : public RestartTest {
protected:
    // seed(), with a tab whose body fills many pages of the session row.
    void seed_large_session() {
        seed();
        load_workspaces();
        session_restore_at_startup();
        ASSERT_EQ(state.tabs.size(), 4u);
        Request& r = *state.tabs[1].request;
        r.body.type = BodyType::Text;
        for (int i = 0; r.body.text.size() < 150'000; ++i)
            r.body.text += "line " + std::to_string(i) + "\n";
        request_mark_edited(r);
        persist_session(SessionWrite::Complete);
        // Stored as an older build stores it, each tab's content in the document, so that the
        // one row of the document fills the pages damaged.
        sqlite3* db = state.records.store.get();
        document_ = testing::whole_stored_session(db);
        ASSERT_EQ(store_save_session(db, document_), Result_Code::Ok);
        ASSERT_EQ(store_drop_session_contents_except(db, {}), Result_Code::Ok);
        restart_state();
    }
    std::string document_;
};

// The session row cannot be read (a page in the middle of its value damaged): the run says
// so instead of starting as if there were no session, keeps the damaged file aside and puts
// a new store in its place, in which what can be read of the row is kept under a meta key of
// its own; the tree is as it was, and the run's tabs are saved at its end. The next run meets
// no damage, and the kept row is there once.
TEST_F(DamagedStoreTest, ADamagedSessionRowIsToldWhatCanBeReadOfItIsKeptAndSavingWorksAgain) {
    seed_large_session();
    ASSERT_GT(document_.size(), 150'000u);
    const std::vector<std::int64_t> chain = testing::store_pages(db_, "meta", "overflow");
    ASSERT_GT(chain.size(), 20u);
    testing::damage_page(db_, chain[chain.size() / 2]);
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        const int status = run_program();
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(log_.find("could not be saved"), std::string::npos) << log_;
        EXPECT_EQ(log_.find("Failed to read the stored session: Corrupt") != std::string::npos,
                  run == 1)
            << log_;
        // The rebuild keeps it, as it copies the session's rows.
        EXPECT_EQ(log_.find("Kept what could be read of the session row \"session\"") !=
                      std::string::npos,
                  run == 1)
            << log_;
        EXPECT_EQ(log_.find("Rebuilt the damaged store") != std::string::npos, run == 1) << log_;
        EXPECT_EQ(log_.find("working on an unsaved default workspace"), std::string::npos) << log_;
        EXPECT_EQ(damaged_copies(db_).size(), 1u);
        const std::string keys =
            query(db_, "SELECT key FROM meta WHERE key LIKE 'session.unreadable.%'");
        ASSERT_EQ(std::count(keys.begin(), keys.end(), '\n'), 1) << keys;
        const std::string kept = from_hex(
            query(db_, "SELECT hex(value) FROM meta WHERE key LIKE 'session.unreadable.%'"));
        const std::size_t good = std::min(kept.find('\xFF'), kept.size());
        EXPECT_GT(good, document_.size() / 3);
        EXPECT_LT(good, document_.size());
        EXPECT_EQ(kept.substr(0, good), document_.substr(0, good));
        EXPECT_EQ(tree(), tree_);
        // The session written at the end of the run reads.
        EXPECT_NE(query(db_, "SELECT value FROM meta WHERE key='session'"), "");
        EXPECT_EQ(query(db_, "PRAGMA integrity_check"), "ok\n");
    }
}

// A page of the requests table damaged, with changes still in the write-ahead log: the run
// says which file is damaged and which requests it left out (by collection), shows the rest
// (the tabs come back), keeps the file aside with its log, and puts a new store in its place
// with every row that reads, the log's changes too. The next run meets no damage and makes
// no copy; a later damage of the new store gets a copy of its own, never written over the
// first.
TEST_F(DamagedStoreTest, ADamagedRequestsPageIsKeptAsideOnceAndTheStoreIsRebuilt) {
    seed();
    load_workspaces();
    Workspace& w = state.records.workspaces[0];
    auto c = std::make_unique<Collection>();
    c->id = ulid_generate();
    c->name = "Many";
    for (int i = 0; i < 40; ++i) {
        Request r;
        r.id = ulid_generate();
        r.name = "r" + std::to_string(i);
        r.url = "http://127.0.0.1/" + std::string(900, static_cast<char>('a' + i % 26));
        r.collection = c.get();
        c->requests.push_back(std::move(r));
    }
    w.collections.push_back(std::move(c));
    save_workspaces();
    restart_state();
    const std::vector<std::int64_t> leaves = testing::store_pages(db_, "requests", "leaf");
    ASSERT_GT(leaves.size(), 5u);
    // The last leaf holds the rows written last: requests of "Many".
    const std::int64_t lost = testing::store_leaf_cells(db_, "requests", leaves.back());
    testing::damage_page(db_, leaves.back());
    // A change of another table that only the log holds.
    {
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(db_.c_str(), &raw), SQLITE_OK);
        sqlite3_db_config(raw, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        ASSERT_EQ(sqlite3_exec(raw, "INSERT INTO meta VALUES('note','in the log only')", nullptr,
                               nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(raw);
    }
    const fs::path wal = db_.string() + "-wal";
    const std::string file = read_file(db_);
    const std::string log = read_file(wal);
    ASSERT_FALSE(log.empty());
    const std::int64_t requests = std::stoll(query(db_, "SELECT count(*) FROM requests"));

    for (int run = 1; run <= 3; ++run) {
        SCOPED_TRACE(run);
        if (run == 3) {
            // A further damage, of the new store (its last leaf holds requests of "Many").
            const std::vector<std::int64_t> now = testing::store_pages(db_, "requests", "leaf");
            testing::damage_page(db_, now.back());
        }
        const int status = run_program();
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 0);
        const bool damaged = run != 2;
        EXPECT_EQ(log_.find("requests of collection \"Many\" could not be read from the store; "
                            "they are left out") != std::string::npos,
                  damaged)
            << log_;
        EXPECT_EQ(log_.find("The store \"" + db_.string() +
                            "\" is damaged; it is rebuilt from what can still be read") !=
                      std::string::npos,
                  damaged)
            << log_;
        EXPECT_EQ(log_.find("Rebuilt the damaged store") != std::string::npos, damaged) << log_;
        EXPECT_NE(log_.find("Reopened 4 of the 4 stored tabs"), std::string::npos) << log_;
        EXPECT_EQ(log_.find("working on an unsaved default workspace"), std::string::npos) << log_;
        EXPECT_EQ(log_.find("could not be saved"), std::string::npos) << log_;
        EXPECT_EQ(query(db_, "PRAGMA integrity_check"), "ok\n");
        EXPECT_EQ(query(db_, "SELECT value FROM meta WHERE key='note'"), "in the log only\n");
        const std::vector<fs::path> copies = damaged_copies(db_);
        ASSERT_EQ(copies.size(), run == 3 ? 2u : 1u);
        if (run == 1) {
            EXPECT_EQ(std::stoll(query(db_, "SELECT count(*) FROM requests")), requests - lost);
        }
        // The first copy is the file as it was found, with its log, whatever came later.
        if (damaged) {
            EXPECT_NE(log_.find(copies.back().string()), std::string::npos) << log_;
        }
        EXPECT_TRUE(read_file(copies[0]) == file);
        EXPECT_TRUE(read_file(copies[0].string() + "-wal") == log);
    }
}

// A data folder that cannot be written, after a run that left its tree and tabs there: the
// program opens the store read-only and shows what it holds (every tab comes back), says
// which folder it cannot write, and ends without a change in the folder.
TEST_F(RestartTest, AReadOnlyDataFolderShowsTheStoreAndWritesNothing) {
    seed();
    auto files = [&] { return test::folder_snapshot(data_); };
    test::ReadOnlyFolder read_only(data_);
    if (!read_only.ok()) GTEST_SKIP() << "no read-only folder here: " << read_only.why();
    const auto before = files();
    const int status = run_program();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_NE(log_.find("the store is opened read-only"), std::string::npos) << log_;
    EXPECT_NE(log_.find("The data folder " + data_.string() + " cannot be written"),
              std::string::npos)
        << log_;
    EXPECT_NE(log_.find("Reopened 4 of the 4 stored tabs"), std::string::npos) << log_;
    EXPECT_EQ(log_.find("working on an unsaved default workspace"), std::string::npos) << log_;
    EXPECT_EQ(log_.find("Failed to open sqlite store"), std::string::npos) << log_;
    EXPECT_TRUE(files() == before) << "the data folder changed";
}

}  // namespace
}  // namespace tf
