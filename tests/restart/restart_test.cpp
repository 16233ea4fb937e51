// The real program, run twice against one data folder under Xvfb: the open tabs, the active
// tab, the most-recently-used order and unsaved edits that the store holds come back whole
// and are written back unchanged at every exit; a run that cannot load the store leaves it
// untouched.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/model/app_state.h"
#include "app/model/hash.h"
#include "app/model/lifecycle.h"
#include "app/model/record_json.h"
#include "app/model/session_schedule.h"
#include "app/model/tabs.h"
#include "app/model/workspaces_load.h"
#include "app/store/repository.h"
#include "app/store/session.h"
#include "app/store/store.h"

// Fills a store in this process through the program's own model code, closes it, runs the built
// program as a child on the same data folder, and then compares what the database holds with text
// captured before the run. The fixture ties this together: SetUp points XDG_DATA_HOME at a
// temporary folder, seed() writes the store and takes the snapshots, and run_program() starts,
// closes and reaps the child. seed() must come first, because the later comparisons use its
// snapshots. The model state is global to the process, so it is reset between seeding, running and
// restoring.
extern char** environ;

namespace tf {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Returns the first column of each row, each followed by a newline; a NULL gives an empty line. An
// open or prepare error gives an empty string, just as a result without rows does, so a caller
// that compares two results should know that one of them is not empty.
std::string query(const fs::path& db, const std::string& sql) {
    sqlite3* raw = nullptr;
    std::string out;
    // Opened read-only on a connection of its own, so a check neither creates a missing database
    // nor changes the one under test.
    if (sqlite3_open_v2(db.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(raw, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK) {
            while (sqlite3_step(stmt) == SQLITE_ROW) {
                const unsigned char* t = sqlite3_column_text(stmt, 0);
                out += t ? reinterpret_cast<const char*>(t) : "";
                out += '\n';
            }
        }
        sqlite3_finalize(stmt);
    }
    // Also reached when the open failed, since SQLite usually hands out a handle even then;
    // closing a null handle does nothing.
    sqlite3_close(raw);
    return out;
}

// Waits for a child for at most `limit`; its wait status, or nothing (still running).
std::optional<int> wait_for(pid_t pid, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        int status = 0;
        // WNOHANG makes waitpid return 0 while the child runs. Once it returns the pid the child
        // is reaped, and the caller must not signal or wait for that pid again.
        if (waitpid(pid, &status, WNOHANG) == pid) return status;
        std::this_thread::sleep_for(20ms);
    }
    return std::nullopt;
}

// An X server of its own on a free display, for the lifetime of the object.
class Xvfb {
public:
    // The server picks a free display itself and writes its number and a newline to descriptor 3,
    // the write end of the pipe. Reading up to the newline therefore also waits until the server
    // is ready. On failure display_ stays empty, which SetUp turns into a skipped test.
    Xvfb() {
        int fds[2];
        if (pipe(fds) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const char* argv[] = {"Xvfb",        "-displayfd", "3",   "-screen", "0",
                              "1280x800x24", "-nolisten",  "tcp", nullptr};
        if (posix_spawnp(&pid_, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        // The parent's copy of the write end has to go before the read loop; otherwise a server
        // that dies without writing a number would never produce end of file, and the loop would
        // block.
        close(fds[1]);
        std::string number;
        char c;
        while (pid_ > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        // A number read as 99 becomes the display name :99.
        if (!number.empty()) display_ = ":" + number;
    }
    ~Xvfb() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            // A result means the server is already reaped. Only when the five seconds run out is
            // it killed and waited for without a limit, so that no zombie is left.
            if (!wait_for(pid_, 5s)) {
                kill(pid_, SIGKILL);
                waitpid(pid_, nullptr, 0);
            }
        }
    }
    const std::string& display() const { return display_; }

private:
    // Stays -1 when no server runs. The checks for a pid above 0 matter, because kill with -1
    // would signal every process this user may signal.
    pid_t pid_ = -1;
    std::string display_;
};

class RestartTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!xvfb_.display().size()) GTEST_SKIP() << "Xvfb could not start";
        char tmpl[] = "/tmp/tf-restart-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        // An unset variable leaves old_xdg_ empty, which TearDown tells apart from one set to an
        // empty string.
        if (const char* x = std::getenv("XDG_DATA_HOME")) old_xdg_ = x;
        // Set before the store is first opened, so that seed() writes to the same folder that
        // run_program() hands to the child.
        setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
        db_ = root_ / "data" / "tallowfern" / "tallowfern.db";
        reset_state();
    }
    void TearDown() override {
        // The store is closed before its folder is deleted.
        reset_state();
        if (old_xdg_) {
            setenv("XDG_DATA_HOME", old_xdg_->c_str(), 1);
        } else {
            unsetenv("XDG_DATA_HOME");
        }
        if (!root_.empty()) fs::remove_all(root_);
    }
    // Closes the store and drops everything held in memory. After seeding, this leaves the
    // database to the child, and it makes a later restore in this process read from disk instead
    // of finding the old objects.
    static void reset_state() {
        store_close();
        state = {};
        state.active_tab_index = -1;
        session_reset_kept();
    }

    // Runs the program until its window exists, asks it to close as the window manager's
    // close button would (SIGTERM becomes the close request), and gives its exit status.
    int run_program() {
        const std::string binary = std::string(TF_BINARY_DIR) + "/tallowfern";
        const std::string display = "DISPLAY=" + xvfb_.display();
        const std::string xdg = "XDG_DATA_HOME=" + (root_ / "data").string();
        const pid_t pid = fork();
        if (pid == 0) {
            // The tests read tallowfern.log from root_, so the child starts there. Failures leave
            // through _exit, which skips the exit handlers and buffered output copied from the
            // test process; codes 126 and 127 tell a failed chdir from a failed exec.
            if (chdir(root_.c_str()) != 0) _exit(126);
            // This replaces the whole environment, so no setting of the tester's session reaches
            // the program.
            const char* env[] = {display.c_str(), xdg.c_str(), "HOME=/nonexistent",
                                 "LIBGL_ALWAYS_SOFTWARE=1", nullptr};
            const char* argv[] = {binary.c_str(), nullptr};
            execve(binary.c_str(), const_cast<char**>(argv), const_cast<char**>(env));
            _exit(127);
        }
        EXPECT_GT(pid, 0);
        // The window is there once the engine has started (and handles SIGTERM).
        bool up = false;
        const std::string search = display + " xdotool search --name '^Tallowfern' >/dev/null 2>&1";
        // 600 tries with a 50 ms pause allow at least 30 seconds for the start, plus the time the
        // searches take.
        for (int i = 0; i < 600 && !up; ++i) {
            if (wait_for(pid, 0ms)) break;  // ended early
            up = std::system(search.c_str()) == 0;
            if (!up) std::this_thread::sleep_for(50ms);
        }
        // A failed expectation does not return, so the child is still asked to close and is reaped
        // below.
        EXPECT_TRUE(up) << read_file(root_ / "tallowfern.log");
        std::this_thread::sleep_for(200ms);  // a few frames
        kill(pid, SIGTERM);
        std::optional<int> status = wait_for(pid, 30s);
        if (!status) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            ADD_FAILURE() << "the program did not end";
            // As a wait status, -1 does not count as a normal exit, so the callers' WIFEXITED
            // check fails too.
            return -1;
        }
        // This is the raw wait status, not the exit code; callers take it apart with WIFEXITED and
        // WEXITSTATUS.
        return *status;
    }

    // The store as a user left it: a collection with a stored request, tabs open on it with
    // unsaved edits, a request never saved, a collection tab and an environment tab.
    void seed() {
        load_workspaces();
        ASSERT_TRUE(state.store_loaded);
        Workspace& w = state.workspaces[0];
        auto c = std::make_unique<Collection>();
        c->id = ulid_generate();
        c->name = "Users";
        // Taken before the move; moving the unique_ptr leaves the object where it is, so the
        // pointer stays good for the collection tab below.
        Collection* coll = c.get();
        w.collections.push_back(std::move(c));
        auto e = std::make_unique<Environment>();
        e->id = ulid_generate();
        e->name = "Dev";
        e->variables.push_back({1, "host", "dev.test", false});
        Environment* env = e.get();
        w.environments.push_back(std::move(e));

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
        // Without a real unsaved edit here, the restart would have nothing to prove.
        ASSERT_TRUE(saved.is_modified);

        new_request_tab(false);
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

        // The active tab is neither the first nor the last, so falling back to either end would be
        // noticed.
        state.active_tab_index = 1;
        // The order 3, 0, 2, 1 differs from the tab order, so a list merely rebuilt from the tabs
        // would not match.
        state.mru = {state.tabs[3].payload(), state.tabs[0].payload(), state.tabs[2].payload(),
                     state.tabs[1].payload()};
        persist_session();
        // The snapshots are read back from the database after the session is written, so they hold
        // what is on disk rather than what is in memory.
        session_ = query(db_, "SELECT value FROM meta WHERE key='session'");
        tree_ = query(db_, "SELECT id || ' ' || name FROM workspaces") +
                query(db_, "SELECT id || ' ' || name FROM collections") +
                query(db_, "SELECT id || ' ' || name || ' ' || url FROM requests");
        // Must be taken before reset_state(), which drops the state that holds the request.
        edited_hash_ = hash_request(saved);
        reset_state();
    }

    // Runs the same queries in the same order as seed() does for tree_; the two must stay alike,
    // or the comparison fails without any change in the store.
    std::string tree() const {
        return query(db_, "SELECT id || ' ' || name FROM workspaces") +
               query(db_, "SELECT id || ' ' || name FROM collections") +
               query(db_, "SELECT id || ' ' || name || ' ' || url FROM requests");
    }

    Xvfb xvfb_;
    fs::path root_, db_;
    std::optional<std::string> old_xdg_;
    std::string session_, tree_;
    u128 edited_hash_ = 0;
};

TEST_F(RestartTest, OpenTabsAndUnsavedEditsComeBackWhole) {
    seed();
    // An empty snapshot would also equal the result of a failed query, and the comparisons below
    // would then mean nothing.
    ASSERT_NE(session_, "");
    // The first run restores what seed() wrote, the second what the first run wrote at its exit.
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        const int status = run_program();
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 0);
        const std::string log = read_file(root_ / "tallowfern.log");
        EXPECT_EQ(log.find("[ERROR]"), std::string::npos) << log;
        // The exit wrote the session back, byte for byte what it restored.
        EXPECT_EQ(query(db_, "SELECT value FROM meta WHERE key='session'"), session_);
        EXPECT_EQ(tree(), tree_);
    }

    // And what it holds is the user's work: restore it here and look.
    load_workspaces();
    // Comes after the tree is loaded, because restored tabs refer to its collections and
    // environments.
    session_restore_at_startup();
    ASSERT_EQ(state.tabs.size(), 4u);
    EXPECT_EQ(state.active_tab_index, 1);
    const Request& saved = *state.tabs[0].request;
    EXPECT_EQ(saved.name, "List users");
    EXPECT_EQ(saved.method, HttpMethod::Put);
    EXPECT_EQ(saved.url, "https://{{host}}/users/:id");
    EXPECT_EQ(saved.body.text, "{\"name\": \"Zo\u00eb \u2603\"}");
    // The request had two headers before seed() added X-Trace, which is therefore the third, at
    // index 2.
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
    // Payloads are addresses, and the restored objects are new ones, so the order is checked by
    // tab position: 3, 0, 2, 1 as seeded.
    EXPECT_EQ(state.mru,
              (std::vector<const void*>{state.tabs[3].payload(), state.tabs[0].payload(),
                                        state.tabs[2].payload(), state.tabs[1].payload()}));
}

TEST_F(RestartTest, ARunThatCannotLoadTheStoreLeavesItUntouched) {
    seed();
    // The tree cannot be read any more (as a store written by a newer build might be).
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(db_.c_str(), &raw), SQLITE_OK);
    // Renaming the column makes a read of name fail but keeps the rows, so any later change to
    // them can still be seen.
    ASSERT_EQ(sqlite3_exec(raw, "ALTER TABLE collections RENAME COLUMN name TO label", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(raw);
    // Taken after the rename and through the new column name, since tree() would now get nothing
    // for collections.
    const std::string collections = query(db_, "SELECT id || ' ' || label FROM collections");

    const int status = run_program();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::string log = read_file(root_ / "tallowfern.log");
    EXPECT_NE(log.find("working on an unsaved default workspace"), std::string::npos) << log;
    EXPECT_EQ(query(db_, "SELECT value FROM meta WHERE key='session'"), session_);
    EXPECT_EQ(query(db_, "SELECT id || ' ' || label FROM collections"), collections);
    // tree_ begins with the workspaces, so its text up to and including the first newline is the
    // one seeded workspace. An extra row, such as a stored default workspace, would make the two
    // differ.
    EXPECT_EQ(query(db_, "SELECT id || ' ' || name FROM workspaces"),
              tree_.substr(0, tree_.find('\n') + 1));
}

}  // namespace
}  // namespace tf
