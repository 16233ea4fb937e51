// Cookie jars against a real store file: load, persist, the dirty flag, failed loads and
// deleting a workspace.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <thread>

#include "app/actions/app_state.h"
#include "app/actions/cookie_jars.h"
#include "app/http/poll.h"
#include "app/http/send.h"
#include "app/http/transfer.h"
#include "app/store/repository.h"
#include "app/store/store.h"
#include "tests/support/data_folder.h"
#include "tests/support/loopback.h"
#include "tests/support/process.h"

namespace tf {
namespace {

// The HTTP layer for the whole program: the sends of the last test go through it.
class HttpLayer : public ::testing::Environment {
public:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(http_start(nullptr, &error)) << error;
    }
    void TearDown() override {
        http_stop_poll_thread();
        http_detach_all_transfers();
        cookie_jars_destroy();
        http_cleanup();
    }
};
const auto* const http_layer = ::testing::AddGlobalTestEnvironment(new HttpLayer);

class CookieJarStore : public testing::DataFolderTest {
protected:
    void SetUp() override {
        DataFolderTest::SetUp();
        for (int i = 0; i < 2; ++i) {
            Workspace w;
            w.id = ulid_generate();
            w.name = fmt::format("w{}", i);
            state.records.workspaces.push_back(std::move(w));
        }
        server_.server().Get("/set", [](const httplib::Request& req, httplib::Response& res) {
            for (std::size_t i = 0; i < req.get_param_value_count("c"); ++i) {
                res.set_header("Set-Cookie", req.get_param_value("c", i));
            }
        });
        server_.server().Get("/echo", [this](const httplib::Request& req, httplib::Response&) {
            std::lock_guard lock(mutex_);
            seen_cookie_ = req.get_header_value("Cookie");
        });
        ASSERT_TRUE(server_.start());
    }

    // The store the program opens by itself, in the data folder, open and loaded as after
    // the start-up load of the workspaces (the two workspaces stay the test's own).
    void open_store() {
        ASSERT_TRUE(ensure_store_open());
        std::vector<Workspace> stored;
        Ulid active;
        ASSERT_TRUE(store_load(state.records.store.get(), stored, active));
        state.records.store_loaded = true;
    }
    std::string db_path() const { return (data_ / std::string(STORE_FILE_NAME)).string(); }
    std::string id_text(int w) const { return ulid_encode(state.records.workspaces[w].id); }

    // What the sqlite3 tool sees in the cookies table (with the program's connection open).
    std::string sqlite3_tool(const std::string& sql) {
        const auto r = test::run_process({"sqlite3", "-batch", db_path(), sql});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        return r.out;
    }
    std::string stored_lines(int w) {
        return sqlite3_tool("SELECT line FROM cookies WHERE workspace_id='" + id_text(w) +
                            "' ORDER BY line;");
    }
    void sql(const std::string& text) {
        ASSERT_EQ(sqlite3_exec(state.records.store.get(), text.c_str(), nullptr, nullptr, nullptr),
                  SQLITE_OK)
            << sqlite3_errmsg(state.records.store.get());
    }

    // One transfer attached to the jar as a send attaches it, ending like one: dirty set.
    void transfer(CookieJar* jar, const std::string& path) {
        EasyHandle easy(curl_easy_init());
        ASSERT_TRUE(easy);
        curl_easy_setopt(easy.get(), CURLOPT_URL, (server_.base_url() + path).c_str());
        curl_easy_setopt(easy.get(), CURLOPT_COOKIEFILE, "");
        curl_easy_setopt(easy.get(), CURLOPT_SHARE, jar->share.get());
        ASSERT_EQ(curl_easy_perform(easy.get()), CURLE_OK);
        jar->dirty.exchange(true);
    }
    std::string seen_cookie() {
        std::lock_guard lock(mutex_);
        return seen_cookie_;
    }

    test::ScratchDir dir_;
    test::LoopbackServer server_;
    std::mutex mutex_;
    std::string seen_cookie_;
};

TEST_F(CookieJarStore, SetCookiePersistsAndComesBackAfterReload) {
    open_store();
    CookieJar* jar = cookie_jar_for_workspace(state.records.workspaces[0]);
    ASSERT_NE(jar, nullptr);
    EXPECT_FALSE(jar->load_failed);
    transfer(jar, "/set?c=sid%3Dabc%3B%20HttpOnly&c=empty%3D&c=sp%3D%22v%20%20%22");
    cookie_jars_persist_dirty();
    EXPECT_FALSE(jar->dirty.load());

    EXPECT_EQ(stored_lines(0),
              "#HttpOnly_127.0.0.1\tFALSE\t/\tFALSE\t0\tsid\tabc\n"
              "127.0.0.1\tFALSE\t/\tFALSE\t0\tempty\t\n"
              "127.0.0.1\tFALSE\t/\tFALSE\t0\tsp\t\"v  \"\n");
    EXPECT_EQ(sqlite3_tool("SELECT count(*) FROM cookies;"), "3\n");

    // Gone from memory, back from the store, empty value and trailing blanks included.
    cookie_jars_destroy();
    EXPECT_TRUE(state.cookie_jars.empty());
    jar = cookie_jar_for_workspace(state.records.workspaces[0]);
    ASSERT_NE(jar, nullptr);
    auto cookies = cookie_jar_cookies(jar).cookies;
    std::vector<std::string> got;
    for (const auto& c : cookies) got.push_back(cookie_format_line(c));
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{
                       "#HttpOnly_127.0.0.1\tFALSE\t/\tFALSE\t0\tsid\tabc",
                       "127.0.0.1\tFALSE\t/\tFALSE\t0\tempty\t",
                       "127.0.0.1\tFALSE\t/\tFALSE\t0\tsp\t\"v  \"",
                   }));
    transfer(jar, "/echo");
    const std::string sent = seen_cookie();
    EXPECT_NE(sent.find("sid=abc"), std::string::npos) << sent;
    EXPECT_NE(sent.find("empty="), std::string::npos) << sent;

    // A persist and a rebuild keep the empty-valued cookie too.
    cookie_jar_rebuild(jar, {}, nullptr);
    cookie_jar_persist(jar);
    EXPECT_EQ(sqlite3_tool("SELECT count(*) FROM cookies WHERE line LIKE '%empty%';"), "1\n");
}

TEST_F(CookieJarStore, TwoWorkspacesKeepApartInTheStore) {
    open_store();
    transfer(cookie_jar_for_workspace(state.records.workspaces[0]), "/set?c=a%3D1");
    transfer(cookie_jar_for_workspace(state.records.workspaces[1]), "/set?c=b%3D2");
    cookie_jars_persist_dirty();
    EXPECT_EQ(stored_lines(0), "127.0.0.1\tFALSE\t/\tFALSE\t0\ta\t1\n");
    EXPECT_EQ(stored_lines(1), "127.0.0.1\tFALSE\t/\tFALSE\t0\tb\t2\n");
    cookie_jars_destroy();
    EXPECT_EQ(
        cookie_jar_cookies(cookie_jar_for_workspace(state.records.workspaces[1])).cookies.size(),
        1u);
    EXPECT_EQ(cookie_header_for_url(cookie_jar_for_workspace(state.records.workspaces[1]),
                                    server_.base_url()),
              "b=2");
}

TEST_F(CookieJarStore, DirtyJarsPersistOncePerCollect) {
    open_store();
    CookieJar* jar = cookie_jar_for_workspace(state.records.workspaces[0]);
    // Three transfers end before the frame collects: one persist writes all of them.
    transfer(jar, "/set?c=a%3D1");
    transfer(jar, "/set?c=b%3D2");
    transfer(jar, "/set?c=c%3D3");
    cookie_jars_persist_dirty();
    EXPECT_EQ(sqlite3_tool("SELECT count(*) FROM cookies;"), "3\n");
    // Nothing dirty: the next frame writes nothing (the planted row survives).
    sql("INSERT INTO cookies(workspace_id,line) VALUES('" + id_text(0) +
        "','127.0.0.1\tFALSE\t/\tFALSE\t0\tplanted\tx');");
    cookie_jars_persist_dirty();
    EXPECT_EQ(sqlite3_tool("SELECT count(*) FROM cookies;"), "4\n");
    // Shutdown persists a dirty jar before freeing it.
    jar->dirty.exchange(true);
    cookie_jars_destroy();
    EXPECT_EQ(sqlite3_tool("SELECT count(*) FROM cookies;"), "3\n");
}

TEST_F(CookieJarStore, JarWithNoCookiesPersistsAsNoRows) {
    open_store();
    sql("INSERT INTO cookies(workspace_id,line) VALUES('" + id_text(0) +
        "','127.0.0.1\tFALSE\t/\tFALSE\t0\told\tx');");
    CookieJar* jar = cookie_jar_for_workspace(state.records.workspaces[0]);
    ASSERT_EQ(cookie_jar_cookies(jar).cookies.size(), 1u);
    cookie_jar_clear_all(jar);
    cookie_jar_persist(jar);
    EXPECT_EQ(sqlite3_tool("SELECT count(*) FROM cookies;"), "0\n");
}

TEST_F(CookieJarStore, StoredLinesThatAreNoCookiesAreSkipped) {
    open_store();
    // "ALL" after the good line: handed to libcurl it would wipe what was loaded before it.
    for (const char* line : {"127.0.0.1\tFALSE\t/\tFALSE\t0\tgood\t1", "ALL", "garbage",
                             "127.0.0.1\tFALSE\t/\tFALSE\tnever\tbad\t1"}) {
        sql(fmt::format("INSERT INTO cookies(workspace_id,line) VALUES('{}','{}');", id_text(0),
                        line));
    }
    CookieJar* jar = cookie_jar_for_workspace(state.records.workspaces[0]);
    ASSERT_NE(jar, nullptr);
    const auto cookies = cookie_jar_cookies(jar).cookies;
    ASSERT_EQ(cookies.size(), 1u);
    EXPECT_EQ(cookies[0].name, "good");
}

TEST_F(CookieJarStore, JarWhoseLoadFailedNeverPersists) {
    open_store();
    sql("INSERT INTO cookies(workspace_id,line) VALUES('" + id_text(0) +
        "','127.0.0.1\tFALSE\t/\tFALSE\t0\tkeep\tme');");
    // The query fails while the jar is made.
    sql("ALTER TABLE cookies RENAME TO cookies_away;");
    CookieJar* jar = cookie_jar_for_workspace(state.records.workspaces[0]);
    sql("ALTER TABLE cookies_away RENAME TO cookies;");
    ASSERT_NE(jar, nullptr);
    EXPECT_TRUE(jar->load_failed);
    transfer(jar, "/set?c=fresh%3D1");
    cookie_jars_persist_dirty();
    cookie_jar_persist(jar);
    cookie_jars_destroy();
    EXPECT_EQ(stored_lines(0), "127.0.0.1\tFALSE\t/\tFALSE\t0\tkeep\tme\n");
    // A later run that can read them gets them back.
    EXPECT_EQ(cookie_header_for_url(cookie_jar_for_workspace(state.records.workspaces[0]),
                                    server_.base_url()),
              "keep=me");
}

TEST_F(CookieJarStore, JarMadeWhileTheStoreCannotOpenNeverPersists) {
    // Rows from an earlier run.
    open_store();
    sql("INSERT INTO cookies(workspace_id,line) VALUES('" + id_text(0) +
        "','127.0.0.1\tFALSE\t/\tFALSE\t0\tkeep\tme');");
    store_close();

    // The data folder cannot be made while the jar is made.
    const auto blocker = dir_ / "not-a-folder";
    test::write_file(blocker, "");
    setenv("XDG_DATA_HOME", blocker.c_str(), 1);
    CookieJar* jar = cookie_jar_for_workspace(state.records.workspaces[0]);
    setenv("XDG_DATA_HOME", xdg_.c_str(), 1);
    ASSERT_NE(jar, nullptr);
    EXPECT_TRUE(jar->load_failed);
    EXPECT_EQ(state.records.store.get(), nullptr);

    transfer(jar, "/set?c=fresh%3D1");
    cookie_jars_persist_dirty();
    cookie_jars_destroy();
    open_store();
    EXPECT_EQ(stored_lines(0), "127.0.0.1\tFALSE\t/\tFALSE\t0\tkeep\tme\n");
}

TEST_F(CookieJarStore, FailedWriteRollsBack) {
    open_store();
    sql("INSERT INTO cookies(workspace_id,line) VALUES('" + id_text(0) +
        "','127.0.0.1\tFALSE\t/\tFALSE\t0\tkeep\tme');");
    CookieJar* jar = cookie_jar_for_workspace(state.records.workspaces[0]);
    transfer(jar, "/set?c=fresh%3D1");
    sql("CREATE TRIGGER refuse BEFORE INSERT ON cookies BEGIN SELECT RAISE(ABORT, 'no'); END;");
    cookie_jars_persist_dirty();
    EXPECT_EQ(stored_lines(0), "127.0.0.1\tFALSE\t/\tFALSE\t0\tkeep\tme\n");
    // The connection is usable afterwards: no transaction left open.
    sql("DROP TRIGGER refuse;");
    cookie_jar_persist(jar);
    EXPECT_EQ(stored_lines(0),
              "127.0.0.1\tFALSE\t/\tFALSE\t0\tfresh\t1\n"
              "127.0.0.1\tFALSE\t/\tFALSE\t0\tkeep\tme\n");
}

TEST_F(CookieJarStore, DeletingAWorkspaceDeletesItsCookiesAndJar) {
    open_store();
    CookieJar* doomed = cookie_jar_for_workspace(state.records.workspaces[0]);
    transfer(doomed, "/set?c=a%3D1");
    transfer(cookie_jar_for_workspace(state.records.workspaces[1]), "/set?c=b%3D2");
    cookie_jars_persist_dirty();
    ASSERT_EQ(sqlite3_tool("SELECT count(*) FROM cookies;"), "2\n");

    const Ulid gone = state.records.workspaces[0].id;
    cookie_jar_delete_workspace(gone);
    EXPECT_EQ(state.cookie_jars.count(gone), 0u);
    EXPECT_EQ(stored_lines(0), "");
    EXPECT_EQ(stored_lines(1), "127.0.0.1\tFALSE\t/\tFALSE\t0\tb\t2\n");

    // A transfer still attached to the old jar ends later: nothing comes back to the store.
    ASSERT_EQ(state.retired_cookie_jars.size(), 1u);
    EXPECT_EQ(state.retired_cookie_jars[0].get(), doomed);
    transfer(doomed, "/set?c=late%3D1");
    cookie_jars_persist_dirty();
    cookie_jars_destroy();
    EXPECT_EQ(stored_lines(0), "");
    EXPECT_TRUE(state.retired_cookie_jars.empty());
}

TEST_F(CookieJarStore, ARunThatDidNotLoadTheStoreWritesNoCookies) {
    open_store();
    CookieJar* jar = cookie_jar_for_workspace(state.records.workspaces[0]);
    transfer(jar, "/set?c=kept%3D1");
    cookie_jars_persist_dirty();
    ASSERT_EQ(stored_lines(0), "127.0.0.1\tFALSE\t/\tFALSE\t0\tkept\t1\n");

    // The next run could not load its workspaces and works on a stand-in: neither new
    // cookies nor the deletion of a workspace reach the store.
    cookie_jars_destroy();
    store_close();
    ASSERT_TRUE(ensure_store_open());  // opened, never loaded
    jar = cookie_jar_for_workspace(state.records.workspaces[0]);
    transfer(jar, "/set?c=other%3D2");
    cookie_jars_persist_dirty();
    cookie_jar_delete_workspace(state.records.workspaces[0].id);
    cookie_jars_destroy();
    EXPECT_EQ(stored_lines(0), "127.0.0.1\tFALSE\t/\tFALSE\t0\tkept\t1\n");
}

// One jar per workspace, made on first use and then found again.
class CookieJarTest : public testing::DataFolderTest {
protected:
    void SetUp() override {
        DataFolderTest::SetUp();
        for (int i = 0; i < 2; ++i) {
            Workspace w;
            w.id = ulid_generate();
            w.name = fmt::format("w{}", i);
            state.records.workspaces.push_back(std::move(w));
        }
    }
};

TEST_F(CookieJarTest, OneJarPerWorkspaceMadeOnFirstUse) {
    CookieJar* a = cookie_jar_for_workspace(state.records.workspaces[0]);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->workspace_id, state.records.workspaces[0].id);
    EXPECT_FALSE(a->dirty.load());
    EXPECT_EQ(cookie_jar_for_workspace(state.records.workspaces[0]), a);
    CookieJar* b = cookie_jar_for_workspace(state.records.workspaces[1]);
    EXPECT_NE(b, a);
    EXPECT_EQ(state.cookie_jars.size(), 2u);
    const CookieListing empty = cookie_jar_cookies(a);
    EXPECT_TRUE(empty.read);
    EXPECT_TRUE(empty.cookies.empty());
}

// The whole road: a send through the poll thread fills the jar and marks it dirty, the
// frame's collect persists it, and after a restart the next send carries the cookie.
TEST_F(CookieJarStore, SentRequestsKeepTheirCookiesAcrossARestart) {
    open_store();
    // The query comes from the rows: the URL text's own query is never sent.
    auto send = [&](const std::string& path, std::vector<QueryParam> query = {}) {
        Request r;
        r.auth.type = AuthType::NoAuth;
        r.url = server_.base_url() + path;
        r.query_params = std::move(query);
        // As the shell sends: the active workspace's jar.
        send_request(r, {state.config, nullptr, cookie_jar_for_workspace(*active_workspace())});
        ASSERT_TRUE(http_wait_for_request(r, std::chrono::seconds(10)));
        HttpLock lock = http_lock();
        EXPECT_EQ(r.status, RequestStatus::Success) << r.response.data;
        EXPECT_EQ(r.transfer->handles.cookie_jar, nullptr);
    };
    send("/set", {{1, "c", "sid=abc", false}, {2, "c", "empty=", false}});
    ASSERT_EQ(state.cookie_jars.size(), 1u);
    CookieJar* jar = state.cookie_jars.begin()->second.get();
    EXPECT_TRUE(jar->dirty.load());
    cookie_jars_persist_dirty();
    EXPECT_FALSE(jar->dirty.load());
    EXPECT_EQ(stored_lines(0),
              "127.0.0.1\tFALSE\t/\tFALSE\t0\tempty\t\n"
              "127.0.0.1\tFALSE\t/\tFALSE\t0\tsid\tabc\n");

    cookie_jars_destroy();
    store_close();
    open_store();
    send("/echo");
    const std::string sent = seen_cookie();
    EXPECT_NE(sent.find("sid=abc"), std::string::npos) << sent;
    EXPECT_NE(sent.find("empty="), std::string::npos) << sent;
    // The other workspace's sends carry none of them.
    state.records.active_workspace_index = 1;
    send("/echo");
    EXPECT_EQ(seen_cookie(), "");
}

// A response that set a cookie but was still arriving when its tab was closed or the program
// quit: the cookie, which the jar holds and the cookie manager shows, is written to the store
// all the same and comes back after a restart.
TEST_F(CookieJarStore, CookiesOfARunStillArrivingAreKeptWhenItGoes) {
    // Sets the cookie, then sends a byte every few milliseconds until the client is gone.
    server_.server().Get("/hold", [](const httplib::Request& req, httplib::Response& res) {
        res.set_header("Set-Cookie", req.get_param_value("c"));
        res.set_chunked_content_provider("text/plain", [](std::size_t, httplib::DataSink& sink) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
            while (std::chrono::steady_clock::now() < deadline && sink.write("x", 1)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            sink.done();
            return true;
        });
    });
    open_store();
    CookieJar* jar = cookie_jar_for_workspace(*active_workspace());
    ASSERT_NE(jar, nullptr);
    // Starts a run that sets `cookie` and waits until the jar holds it.
    auto start = [&](const std::string& cookie) {
        auto r = std::make_unique<Request>();
        r->auth.type = AuthType::NoAuth;
        r->url = server_.base_url() + "/hold";
        r->query_params = {{1, "c", cookie, false}};
        EXPECT_TRUE(send_request(*r, {state.config, nullptr, jar}));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        const std::string name = cookie.substr(0, cookie.find('='));
        auto held = [&] {
            const CookieListing listing = cookie_jar_cookies(jar);
            return std::any_of(listing.cookies.begin(), listing.cookies.end(),
                               [&](const Cookie& c) { return c.name == name; });
        };
        while (!held() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_TRUE(held()) << cookie;
        HttpLock lock = http_lock();
        EXPECT_EQ(r->status, RequestStatus::Running);
        return r;
    };

    // The tab is closed: its request is freed, the run detached.
    std::unique_ptr<Request> r = start("tab=1");
    r.reset();
    cookie_jars_persist_dirty();
    EXPECT_EQ(stored_lines(0), "127.0.0.1\tFALSE\t/\tFALSE\t0\ttab\t1\n");

    // The program quits, in its order of shutdown.
    r = start("quit=2");
    http_stop_poll_thread();
    http_detach_all_transfers();
    cookie_jars_destroy();
    r.reset();
    http_cleanup();
    std::string error;
    ASSERT_TRUE(http_start(nullptr, &error)) << error;
    EXPECT_EQ(stored_lines(0),
              "127.0.0.1\tFALSE\t/\tFALSE\t0\tquit\t2\n"
              "127.0.0.1\tFALSE\t/\tFALSE\t0\ttab\t1\n");
}

}  // namespace
}  // namespace tf
