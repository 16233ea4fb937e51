// The session of open tabs against a real store: a full round trip across a simulated
// restart, the restore edge cases as one table, and the cases where stored data could not
// be read and must not be lost.
#include "app/actions/session_save.h"
#include "app/actions/session_startup.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "app/actions/session_schedule.h"
#include "app/actions/tree.h"
#include "app/actions/tree_saves.h"
#include "app/actions/workspaces_load.h"
#include "app/http/poll.h"
#include "app/http/send.h"
#include "app/model/hash.h"
#include "app/model/lifecycle.h"
#include "app/model/record_json.h"
#include "app/store/repository.h"
#include "app/store/store.h"
#include "base/background_release.h"
#include "base/text.h"
#include "tests/support/gate.h"
#include "tests/support/loopback.h"
#include "tests/support/store_damage.h"
#include "tests/support/tabs_fixture.h"

namespace tf {
namespace {

using testing::TabsTest;

class SessionTest : public TabsTest {
protected:
    void SetUp() override {
        TabsTest::SetUp();
        c_ = add_collection("C");
        k_ = add_collection("K", c_);
        stored_ = &add_stored(*k_, "stored", "http://stored");
        e_ = add_environment("E");
        add_workspace("W2");
        f_ = add_environment("F", 1);
        save_workspaces();
    }

    // The next start of the program: the store closed, the state emptied, the workspaces
    // loaded again and the session restored.
    void restart() {
        restart_state();
        load_workspaces();
        session_restore_at_startup();
        relink();
    }
    // Finds the records again by id after a reload.
    void relink() {
        c_ = k_ = nullptr;
        e_ = f_ = nullptr;
        for (Workspace& w : state.records.workspaces) {
            for (auto& top : w.collections) {
                if (top->name == "C") c_ = top.get();
            }
            for (auto& e : w.environments) {
                if (e->name == "E") e_ = e.get();
                if (e->name == "F") f_ = e.get();
            }
        }
        if (c_) k_ = c_->first.get();
        stored_ = k_ && !k_->requests.empty() ? &k_->requests[0] : nullptr;
    }

    static SessionTab tab(std::string kind, std::string id, std::string content = "") {
        SessionTab t;
        t.kind = std::move(kind);
        t.id = std::move(id);
        t.content = std::move(content);
        return t;
    }
    static SessionTab req(std::string content, std::string collection_id = "") {
        SessionTab t = tab("request", ulid_encode(ulid_generate()), std::move(content));
        t.collection_id = std::move(collection_id);
        return t;
    }
    void store_session(const Session& s) {
        ASSERT_EQ(store_save_session(state.records.store.get(), session_to_json(s)),
                  Result_Code::Ok);
    }

    Collection* c_ = nullptr;
    Collection* k_ = nullptr;
    Request* stored_ = nullptr;
    Environment* e_ = nullptr;
    Environment* f_ = nullptr;
};

TEST_F(SessionTest, EverythingComesBackAfterARestart) {
    // A request tab opened from a stored request, then edited.
    Request& edited = open_request("stored", stored_);
    edited.method = HttpMethod::Post;
    edited.body.type = BodyType::JSON;
    edited.body.text = "{\"k\": \"\u00e9\u4e2d\xF0\x9F\x98\x80\"}";
    edited.headers.push_back({42, "X-Key", "v", false});
    edited.query_params.push_back({-7, "q", "1", true});
    edited.query_params.push_back({-8, "p", "2", false});
    edited.auth.type = AuthType::Token;
    edited.auth.bearer_token = "secret";
    // The URL as the editor writes it from the rows: the disabled row is not in it.
    request_set_url_and_path_params(edited, "http://stored/:id?p=2");
    edited.path_params["id"].value = "9";
    request_mark_edited(edited);
    ASSERT_TRUE(edited.is_modified);
    const u128 baseline = edited.modification_hash;
    const u128 edited_hash = hash_request(edited);
    // A new request never saved, a collection tab of the child, two environment tabs.
    Request& fresh = open_request("fresh");
    fresh.url = "http://fresh";
    request_mark_edited(fresh);
    open_collection(k_);
    open_environment(e_);
    open_environment(f_);
    state.active_tab_index = 2;
    // Used in the order E, fresh, F, stored, then K, the active one.
    state.mru = {state.tabs[3].serial, state.tabs[1].serial, state.tabs[4].serial,
                 state.tabs[0].serial, state.tabs[2].serial};

    persist_session();
    restart();

    ASSERT_EQ(state.tabs.size(), 5u);
    EXPECT_EQ(tabs_text(), "stored fresh [K] E F");
    EXPECT_EQ(mru_text(), "E fresh F stored K");
    Request& r = *state.tabs[0].request;
    EXPECT_EQ(r.id, stored_->id);
    EXPECT_EQ(r.collection, k_);
    EXPECT_EQ(r.method, HttpMethod::Post);
    EXPECT_EQ(r.url, "http://stored/:id?p=2");
    EXPECT_EQ(r.body.type, BodyType::JSON);
    EXPECT_EQ(r.body.text, "{\"k\": \"\u00e9\u4e2d\xF0\x9F\x98\x80\"}");
    ASSERT_EQ(r.headers.size(), 1u);
    EXPECT_EQ(r.headers[0], (RequestHeader{42, "X-Key", "v", false}));
    ASSERT_EQ(r.query_params.size(), 2u);
    EXPECT_EQ(r.query_params[0], (QueryParam{-7, "q", "1", true}));
    EXPECT_EQ(r.query_params[1], (QueryParam{-8, "p", "2", false}));
    EXPECT_EQ(r.auth.bearer_token, "secret");
    ASSERT_EQ(r.path_params.count("id"), 1u);
    EXPECT_EQ(r.path_params["id"].value, "9");
    EXPECT_TRUE(r.is_modified);
    EXPECT_EQ(r.modification_hash, baseline);
    EXPECT_EQ(hash_request(r), edited_hash);  // the whole edited content, nothing lost

    Request& f = *state.tabs[1].request;
    EXPECT_EQ(f.collection, nullptr);
    EXPECT_EQ(f.url, "http://fresh");
    EXPECT_TRUE(f.is_modified);
    EXPECT_EQ(state.tabs[3].environment, e_);
    EXPECT_EQ(state.tabs[4].environment, f_);  // of another workspace
    EXPECT_TRUE(state.tabs_opened.empty());
    EXPECT_TRUE(state.session.save_enabled);
    EXPECT_EQ(state.session.last_active_tab, 2);

    // Undoing the edit against the restored baseline clears the mark.
    copy_request_data(r, *stored_);
    r.modification_hash = baseline;
    request_mark_edited(r);
    EXPECT_FALSE(r.is_modified);
}

TEST_F(SessionTest, InvalidUtf8IsWrittenAsReplacementCharactersAndReadsBack) {
    Request& r = open_request("bad");
    r.body.type = BodyType::Text;
    r.body.text = "ok \xC3\x28 \xFF end";
    r.url = "http://x/\xE2\x82";
    request_mark_edited(r);
    state.active_tab_index = 0;
    persist_session();
    ASSERT_FALSE(stored_session().empty());
    testing::LogRecorder logs;
    restart();
    ASSERT_EQ(state.tabs.size(), 1u) << stored_session();
    EXPECT_EQ(state.tabs[0].request->body.text, "ok \xEF\xBF\xBD( \xEF\xBF\xBD end");
    EXPECT_EQ(logs.errors(), 0u);
}

TEST_F(SessionTest, RestoreCases) {
    struct Case {
        const char* what;
        std::vector<SessionTab> tabs;
        std::int64_t active;
        std::vector<std::int64_t> mru;
        const char* tabs_after;
        const char* mru_after;
        const char* logged;  // "" when nothing is logged at Error
    };
    const std::string C = ulid_encode(c_->id), K = ulid_encode(k_->id), E = ulid_encode(e_->id),
                      F = ulid_encode(f_->id), gone = ulid_encode(ulid_generate());
    const Case cases[] = {
        {"tabs in order, active and mru",
         {tab("collection", C), tab("environment", E), tab("collection", K)},
         1,
         {0, 2, 1},
         "C [E] K",
         "C K E",
         ""},
        {"mru [2, 0] of three",
         {tab("collection", C), tab("environment", E), tab("collection", K)},
         0,
         {2, 0},
         "[C] E K",
         "E K C",
         ""},
        {"mru missing some: they go first, a later one before",
         {tab("collection", C), tab("environment", E), tab("collection", K), tab("environment", F)},
         3,
         {3},
         "C E K [F]",
         "K E C F",
         ""},
        {"duplicate and out-of-range mru entries",
         {tab("collection", C), tab("environment", E)},
         0,
         {1, 1, 7, -1},
         "[C] E",
         "C E E",
         ""},
        {"active entry skipped: the first tab",
         {tab("collection", gone), tab("environment", E), tab("collection", K)},
         0,
         {},
         "[E] K",
         "K E",
         ""},
        {"active index out of range", {tab("environment", E)}, 5, {}, "[E]", "E", ""},
        {"no active tab stored", {tab("environment", E)}, -1, {}, "[E]", "E", ""},
        {"unknown and empty kinds are skipped",
         {tab("folder", C), tab("", E), tab("environment", E)},
         2,
         {},
         "[E]",
         "E",
         ""},
        {"invalid ids are skipped",
         {tab("collection", "not-an-id"), tab("environment", ""), tab("collection", K)},
         2,
         {},
         "[K]",
         "K",
         ""},
        {"the same collection twice",
         {tab("collection", C), tab("collection", C)},
         1,
         {},
         "[C] C",
         "C",
         ""},
        {"environment of another workspace", {tab("environment", F)}, 0, {}, "[F]", "F", ""},
        {"request without name or url", {req(R"({"description":"d"})")}, 0, {}, "[]", "", ""},
        {"request with an empty content is skipped",
         {req(""), tab("environment", E)},
         0,
         {},
         "[E]",
         "E",
         ""},
        {"request content that does not parse",
         {req("{"), tab("environment", E)},
         0,
         {},
         "[E]",
         "E",
         "Failed to parse session request content: "},
        {"request content that is no object",
         {req("[1]"), tab("environment", E)},
         0,
         {},
         "[E]",
         "E",
         ""},
        {"request content that is no request",
         {req(R"({"headers":[{"key":"k"}]})"), tab("environment", E)},
         0,
         {},
         "[E]",
         "E",
         "Failed to read session request: "},
        {"no tabs at all", {}, 0, {}, "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Session s;
        s.tabs = c.tabs;
        s.active_tab_index = c.active;
        s.mru = c.mru;
        store_session(s);
        testing::LogRecorder logs;
        restart();
        EXPECT_EQ(tabs_text(), c.tabs_after);
        EXPECT_EQ(mru_text(), c.mru_after);
        if (*c.logged) {
            EXPECT_TRUE(logs.contains(c.logged));
        } else {
            EXPECT_EQ(logs.errors(), 0u);
        }
        if (state.tabs.empty()) {
            EXPECT_EQ(state.active_tab_index, -1);
        }
        session_reset_kept();
    }
}

TEST_F(SessionTest, RequestFieldsFromTheStoredTab) {
    struct Case {
        const char* content;
        const char* baseline;
        bool modified;
        const char* name;
        HttpMethod method;
        const char* url;
        u128 hash;
    } cases[] = {
        {R"({"name":"n","method":"post","url":"http://u"})", "0000000000000001000000000000000a",
         true, "n", HttpMethod::Post, "http://u", (u128(1) << 64) | 10},
        {R"({"name":"n","method":"OPTIONS"})", "0123456789ABCDEF0123456789abcdef", false, "n",
         HttpMethod::Options, "", (u128(0x0123456789ABCDEFull) << 64) | 0x0123456789ABCDEFull},
        {R"({"method":"bogus"})", "0000000000000001000000000000000", false, "", HttpMethod::Get, "",
         0},
        {R"({"method":7})", "0000000000000001000000000000000a0", false, "", HttpMethod::Get, "", 0},
        {R"({"url":5})", "zz00000000000001000000000000000a", false, "", HttpMethod::Get, "", 10},
        {R"({})", "0000000000000001000000000000000g", false, "", HttpMethod::Get, "",
         u128(1) << 64},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        SessionTab t = req(c.content);
        t.baseline_hash = c.baseline;
        t.modified = c.modified;
        Session s;
        s.tabs = {t};
        s.active_tab_index = 0;
        store_session(s);
        testing::LogRecorder logs;
        restart();
        ASSERT_EQ(state.tabs.size(), 1u);
        const Request& r = *state.tabs[0].request;
        EXPECT_EQ(r.name, c.name);
        EXPECT_EQ(r.method, c.method);
        EXPECT_EQ(r.url, c.url);
        EXPECT_EQ(r.modification_hash, c.hash);
        EXPECT_EQ(r.is_modified, c.modified);  // as stored, not recomputed
        EXPECT_EQ(r.id, ulid_decode(t.id));
        EXPECT_EQ(logs.errors(), 0u);
    }
}

TEST_F(SessionTest, ARequestTabOfADeletedCollectionComesBackWithoutOne) {
    SessionTab t = req(R"({"name":"orphan","url":"http://o"})", ulid_encode(ulid_generate()));
    t.modified = true;
    t.baseline_hash = "00000000000000000000000000000005";
    Session s;
    s.tabs = {t};
    store_session(s);
    restart();
    ASSERT_EQ(state.tabs.size(), 1u);
    EXPECT_EQ(state.tabs[0].request->collection, nullptr);
    EXPECT_TRUE(state.tabs[0].request->is_modified);
    // Its request is stored nowhere: as for one deleted while its tab is open, no edit back to
    // the baseline makes it look saved.
    EXPECT_EQ(state.tabs[0].request->modification_hash, 0u);
}

TEST_F(SessionTest, ATabThatCannotBeReopenedKeepsItsEntry) {
    const SessionTab broken = req(R"({"body":{"type":1}})");  // no "text": not a request
    Session s;
    s.tabs = {tab("environment", ulid_encode(e_->id)), broken};
    store_session(s);
    restart();
    EXPECT_EQ(tabs_text(), "[E]");
    // The next save writes the open tab and the kept entry as it was stored.
    open_request("new");
    save_session_now();
    Session written;
    std::string error;
    ASSERT_TRUE(session_from_json(stored_session(), written, error)) << error;
    ASSERT_EQ(written.tabs.size(), 3u);
    EXPECT_EQ(written.tabs[0].kind, "environment");
    EXPECT_EQ(written.tabs[1].kind, "request");
    EXPECT_EQ(written.tabs[2], broken);
    EXPECT_EQ(written.mru,
              (std::vector<std::int64_t>{0, 1}));  // the kept entry takes no part in it
    // And it survives further restarts.
    restart();
    EXPECT_EQ(tabs_text(), "[E] new");
    persist_session();
    ASSERT_TRUE(session_from_json(stored_session(), written, error));
    ASSERT_EQ(written.tabs.size(), 3u);
    EXPECT_EQ(written.tabs[2], broken);
}

// A session row damaged on purpose (cut short, of the wrong form, or bytes of no JSON): the
// start keeps it aside under a meta key of its own at once, the user is told that key, and
// no later save touches the kept copy.
TEST_F(SessionTest, AnUnreadableDocumentIsKeptAsideAtStartAndTheUserIsTold) {
    const std::string good = [&] {
        open_request("was open");
        save_session_now();
        return stored_session();
    }();
    const struct {
        const char* what;
        std::string row;
    } cases[] = {
        {"cut short", good.substr(0, good.size() / 2)},
        {"of the wrong form", R"({"tabs":"not a list","mru":[]})"},
        {"no JSON at all", std::string("\x01\xfe garbage \x7f")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(store_save_session(state.records.store.get(), c.row), Result_Code::Ok);
        testing::LogRecorder logs;
        restart();
        EXPECT_TRUE(logs.contains("Failed to unmarshal session: "));
        EXPECT_TRUE(state.tabs.empty());
        EXPECT_EQ(state.active_tab_index, -1);
        EXPECT_TRUE(state.session.save_enabled);
        EXPECT_EQ(stored_session(), c.row);  // the row itself is left as it was

        // Kept before any save, under the key the user is told.
        const std::optional<std::string> key = session_take_unreadable_notice();
        ASSERT_TRUE(key.has_value());
        EXPECT_EQ(key->rfind("session.unreadable.", 0), 0u) << *key;
        EXPECT_FALSE(session_take_unreadable_notice().has_value());  // told once
        auto kept = [&] {
            return testing::sqlite_column(
                data_ / "tallowfern.db",
                "SELECT key || '=' || hex(value) FROM meta WHERE key LIKE 'session.unreadable.%' "
                "ORDER BY key");
        };
        const std::string hex = testing::sqlite_column(
            data_ / "tallowfern.db", "SELECT hex(value) FROM meta WHERE key='session'");
        ASSERT_EQ(kept(), *key + "=" + hex);

        // Saves replace the session, never the kept copy, and keep no second one.
        open_request("new");
        save_session_now();
        EXPECT_NE(stored_session().find("\"request\""), std::string::npos);
        persist_session(SessionWrite::Complete);
        EXPECT_EQ(kept(), *key + "=" + hex);
        ASSERT_EQ(execute(state.records.store.get(),
                          "DELETE FROM meta WHERE key LIKE 'session.unreadable.%'"),
                  Result_Code::Ok);
    }
}

// When the store cannot take the kept copy at start (not loaded in this run), the first save
// that may write keeps it before the new document replaces the row.
TEST_F(SessionTest, AnUnreadableDocumentTheStartCouldNotKeepIsKeptByTheFirstSave) {
    const std::string unreadable = R"({"tabs":"not a list","mru":[]})";
    ASSERT_EQ(store_save_session(state.records.store.get(), unreadable), Result_Code::Ok);
    restart_state();
    ASSERT_TRUE(ensure_store_open());  // guarded: the tree is not loaded yet
    session_restore_at_startup();
    const std::optional<std::string> key = session_take_unreadable_notice();
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(
        testing::sqlite_column(data_ / "tallowfern.db",
                               "SELECT count(*) FROM meta WHERE key LIKE 'session.unreadable.%'"),
        "0\n");
    load_workspaces();
    open_request("new");
    save_session_now();
    EXPECT_EQ(testing::sqlite_column(data_ / "tallowfern.db",
                                     "SELECT key || '=' || value FROM meta WHERE key LIKE "
                                     "'session.unreadable.%'"),
              *key + "=" + unreadable + "\n");
    save_session_now();
    EXPECT_EQ(
        testing::sqlite_column(data_ / "tallowfern.db",
                               "SELECT count(*) FROM meta WHERE key LIKE 'session.unreadable.%'"),
        "1\n");
}

// The session row itself cannot be read (pages of its value damaged in the file): the start
// does not take that for no session. It says so, puts a new store in the damaged one's place
// (app/actions/store_repair), keeps the bytes of the row that can still be read under a meta
// key of its own in it before anything is saved, and tells the user that key; the tree loads
// as ever. The next start meets no damage, and the kept copy is there once.
TEST_F(SessionTest, ASessionRowThatCannotBeReadIsToldAndWhatCanBeReadIsKept) {
    Request& big = open_request("big");
    big.body.type = BodyType::Text;
    for (int i = 0; big.body.text.size() < 150'000; ++i)
        big.body.text += "line " + std::to_string(i) + "\n";
    request_mark_edited(big);
    persist_session();
    // The document as an older build stores it, the content in it: a row of many pages.
    const std::string document = stored_session();
    ASSERT_EQ(store_save_session(state.records.store.get(), document), Result_Code::Ok);
    ASSERT_EQ(
        execute(state.records.store.get(), "DELETE FROM meta WHERE key LIKE 'session.content.%'"),
        Result_Code::Ok);
    const std::filesystem::path db = data_ / "tallowfern.db";
    restart_state();  // the store closed
    const std::vector<std::int64_t> chain = testing::store_pages(db, "meta", "overflow");
    ASSERT_GT(chain.size(), 20u);
    testing::damage_page(db, chain[chain.size() / 2]);

    testing::LogRecorder logs;
    restart();
    EXPECT_TRUE(logs.contains("Failed to read the stored session: Corrupt"));
    EXPECT_FALSE(logs.contains("Failed to unmarshal session"));
    EXPECT_TRUE(state.tabs.empty());
    EXPECT_TRUE(state.session.save_enabled);
    EXPECT_EQ(tabs_text(), "");
    ASSERT_NE(c_, nullptr);  // the tree loaded
    EXPECT_EQ(stored_->name, "stored");

    // Kept at the start, before any save, under the key the user is told.
    const std::optional<std::string> key = session_take_unreadable_notice();
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(key->rfind("session.unreadable.", 0), 0u) << *key;
    const std::string kept =
        testing::sqlite_column(db, "SELECT hex(value) FROM meta WHERE key='" + *key + "'");
    ASSERT_FALSE(kept.empty());
    std::string bytes;
    for (std::size_t i = 0; i + 1 < kept.size(); i += 2)
        bytes += static_cast<char>(std::stoi(kept.substr(i, 2), nullptr, 16));
    const std::size_t good = std::min(bytes.find('\xFF'), bytes.size());
    EXPECT_GT(good, document.size() / 3);
    EXPECT_LT(good, document.size());
    EXPECT_EQ(bytes.substr(0, good), document.substr(0, good));
    // The damaged row did not come into the new store; the tabs as they are (none) are written
    // to it at once.
    EXPECT_EQ(testing::sqlite_column(db, "SELECT count(*) FROM meta WHERE key='session'"), "1\n");
    EXPECT_FALSE(store_read_session(state.records.store.get()).failure.has_value());

    // The next start reads the new row: nothing to tell, the kept copy is there once.
    restart();
    EXPECT_FALSE(logs.contains("Failed to read the stored session") &&
                 logs.contains("session.unreadable") && false);
    EXPECT_EQ(session_take_unreadable_notice(), std::nullopt);
    EXPECT_EQ(testing::sqlite_column(
                  db, "SELECT count(*) FROM meta WHERE key LIKE 'session.unreadable.%'"),
              "1\n");
}

// Nothing of the row could be read: the user is told that too, and nothing is kept.
TEST_F(SessionTest, ASessionRowOfWhichNothingCouldBeReadIsToldWithNothingKept) {
    StoredSession stored;
    stored.row_failure = Result_Code::Corrupt;
    testing::LogRecorder logs;
    EXPECT_FALSE(session_apply(session_prepare(std::move(stored))));
    EXPECT_TRUE(logs.contains("Failed to read the stored session: Corrupt"));
    EXPECT_TRUE(state.tabs.empty());
    EXPECT_TRUE(state.session.save_enabled);
    EXPECT_EQ(session_take_unreadable_notice(), std::string());
    EXPECT_EQ(session_take_unreadable_notice(), std::nullopt);
    EXPECT_EQ(
        testing::sqlite_column(data_ / "tallowfern.db",
                               "SELECT count(*) FROM meta WHERE key LIKE 'session.unreadable.%'"),
        "0\n");
}

TEST_F(SessionTest, BytesThatAreNoUtf8AreKeptToo) {
    const std::string unreadable = "{\"tabs\":[{\"kind\":\"request\",\"content\":\"\xFF\"}]}";
    ASSERT_EQ(store_save_session(state.records.store.get(), unreadable), Result_Code::Ok);
    restart();
    persist_session();
    std::string hex;
    for (unsigned char ch : unreadable) {
        static const char* digits = "0123456789ABCDEF";
        hex += digits[ch >> 4];
        hex += digits[ch & 15];
    }
    EXPECT_EQ(
        testing::sqlite_column(data_ / "tallowfern.db",
                               "SELECT hex(value) FROM meta WHERE key LIKE 'session.unreadable.%'"),
        hex + "\n");
    Session written;
    std::string error;
    EXPECT_TRUE(session_from_json(stored_session(), written, error)) << error;
}

TEST_F(SessionTest, AServerInstanceNeitherRestoresNorOverwrites) {
    Session s;
    s.tabs = {tab("environment", ulid_encode(e_->id))};
    store_session(s);
    const std::string before = stored_session();
    state.config.active_instance = ServerInstance{"srv", "h", "1", "t", "u"};
    session_restore_at_startup();
    EXPECT_TRUE(state.tabs.empty());
    EXPECT_TRUE(state.session.save_enabled);
    open_request("x");
    save_session_now();
    persist_session();
    EXPECT_EQ(stored_session(), before);
}

TEST_F(SessionTest, ClosingRightAfterAnEditStoresTheEditThroughTheShutdownSave) {
    Request& r = open_request("r");
    state.active_tab_index = 0;
    save_session_now();
    r.url = "http://typed-just-now";
    request_mark_edited(r);  // due only in 0.9 s
    persist_session();       // the shutdown save
    restart();
    ASSERT_EQ(state.tabs.size(), 1u);
    EXPECT_EQ(state.tabs[0].request->url, "http://typed-just-now");
    EXPECT_TRUE(state.tabs[0].request->is_modified);
}

TEST_F(SessionTest, ASwitchWritesOnlyTheOrderAndARestartReadsIt) {
    Request& a = open_request("a");
    Request& b = open_request("b");
    open_environment(e_);
    a.body.type = b.body.type = BodyType::Text;
    a.body.text = std::string(200'000, 'a') + "\"\n";
    b.body.text = "b";
    request_mark_edited(a);
    request_mark_edited(b);
    state.active_tab_index = 0;
    state.mru = {state.tabs[2].serial, state.tabs[1].serial, state.tabs[0].serial};
    persist_session();
    const std::string document = stored_session();
    ASSERT_NE(document.find("\"generation\":"), std::string::npos);

    // Switching: the document stays byte for byte; the order row names it.
    state.active_tab_index = 2;
    state.mru = {state.tabs[1].serial, state.tabs[0].serial, state.tabs[2].serial};
    persist_session();
    EXPECT_EQ(stored_session(), document);
    const std::string order = testing::sqlite_column(
        data_ / "tallowfern.db", "SELECT value FROM meta WHERE key='session.order'");
    EXPECT_NE(order.find("\"active_tab_index\":2"), std::string::npos) << order;
    restart();
    EXPECT_EQ(tabs_text(), "a b [E]");
    EXPECT_EQ(mru_text(), "b a E");
    EXPECT_EQ(state.tabs[0].request->body.text.size(), 200'002u);
    // The reopened tabs are what the document holds: a switch still leaves it alone.
    state.active_tab_index = 0;
    persist_session();
    EXPECT_EQ(stored_session(), document);

    // An edit writes the document again, with the edit and the order.
    Request& b2 = *state.tabs[1].request;
    b2.body.text = "edited";
    b2.headers.push_back({7, "X", "1", false});
    request_mark_edited(b2);
    persist_session();
    const std::string edited = stored_session();
    EXPECT_NE(edited, document);
    EXPECT_NE(edited.find("edited"), std::string::npos);
    // An id the hash does not see still reaches the stored content.
    b2.headers[0].id = 99;
    persist_session();
    restart();
    ASSERT_EQ(state.tabs.size(), 3u);
    EXPECT_EQ(state.tabs[1].request->body.text, "edited");
    ASSERT_EQ(state.tabs[1].request->headers.size(), 1u);
    EXPECT_EQ(state.tabs[1].request->headers[0].id, 99);
    EXPECT_EQ(state.tabs[0].request->body.text, std::string(200'000, 'a') + "\"\n");
}

TEST_F(SessionTest, TheShutdownSaveLeavesTheOrderInTheDocument) {
    open_request("a");
    open_request("b");
    state.active_tab_index = 0;
    persist_session();
    state.active_tab_index = 1;
    persist_session();  // the order row only
    Session read;
    std::string error;
    ASSERT_TRUE(session_from_json(stored_session(), read, error));
    EXPECT_EQ(read.active_tab_index, 0);
    persist_session(SessionWrite::Complete);
    ASSERT_TRUE(session_from_json(stored_session(), read, error));
    EXPECT_EQ(read.active_tab_index, 1) << "a reader of the document alone sees the last order";
    // And a shutdown with nothing new leaves the document as it is.
    const std::string document = stored_session();
    restart();
    persist_session(SessionWrite::Complete);
    EXPECT_EQ(stored_session(), document);
}

TEST_F(SessionTest, EveryMixOfDocumentAndOrderRowLoads) {
    // What a crash between two writes can leave: the order row of this document, of an older
    // one, an unreadable one, or none.
    Session s;
    s.tabs = {tab("environment", ulid_encode(e_->id)), tab("collection", ulid_encode(k_->id))};
    s.active_tab_index = 0;
    s.mru = {1, 0};
    s.generation = "g1";
    struct Case {
        const char* what;
        const char* order;  // nullptr: no row
        const char* tabs;
        const char* mru;
        bool error_logged;
    } cases[] = {
        {"no order row", nullptr, "[E] K", "K E", false},
        {"the order of this document", R"({"generation":"g1","active_tab_index":1,"mru":[0,1]})",
         "E [K]", "E K", false},
        {"the order of an older document",
         R"({"generation":"g0","active_tab_index":1,"mru":[0,1]})", "[E] K", "K E", false},
        {"an unreadable order row", R"({"generation":"g1","active_tab_index":"x"})", "[E] K", "K E",
         true},
        {"positions out of range", R"({"generation":"g1","active_tab_index":7,"mru":[9,1]})",
         "[E] K", "E K", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        restart_state();
        load_workspaces();
        relink();
        store_session(s);
        sqlite3* db = state.records.store.get();
        if (c.order) {
            ASSERT_EQ(store_save_session_order(db, c.order), Result_Code::Ok);
        } else {
            ASSERT_EQ(execute(db, "DELETE FROM meta WHERE key='session.order'"), Result_Code::Ok);
        }
        testing::LogRecorder logs;
        restart();
        EXPECT_EQ(tabs_text(), c.tabs);
        EXPECT_EQ(mru_text(), c.mru);
        EXPECT_EQ(logs.errors() > 0, c.error_logged);
    }
}

// Tabs stored by earlier versions may hold a URL whose query the rows do not have (or rows the
// URL does not show). The reopened tab shows the URL it sends, as a tab opened from the store
// does, and a tab that matched its baseline is still unmodified after an edit check.
TEST_F(SessionTest, AReopenedTabShowsTheUrlItSends) {
    test::LoopbackServer server(
        std::make_unique<httplib::Server>(), [](httplib::Server& s, test::LoopbackServer& self) {
            s.Get("/rec/.*", [&self](const httplib::Request& req, httplib::Response& res) {
                self.record(req);
                res.set_content("ok", "text/plain");
            });
        });
    struct Case {
        const char* label;
        std::string url;  // after the server's address
        std::vector<QueryParam> rows;
        bool modified;
        std::string shown;
        std::vector<std::string> shown_rows;
    };
    const std::vector<Case> cases = {
        {"a query and no rows",
         "/rec/sess?z=9&w=8",
         {},
         false,
         "/rec/sess?z=9&w=8",
         {"z=9", "w=8"}},
        {"a query and other rows",
         "/rec/p?a=1",
         {{1, "b", "2", false}},
         false,
         "/rec/p?b=2",
         {"b=2"}},
        {"rows and no query", "/rec/p", {{1, "x", "1", false}}, false, "/rec/p?x=1", {"x=1"}},
        {"only a disabled row", "/rec/p?q=1", {{1, "d", "1", true}}, false, "/rec/p?", {"!d=1"}},
        {"escapes the rows need",
         "/rec/p?v=a%26b&k%3Dx=c%23d",
         {},
         false,
         "/rec/p?v=a%26b&k%3Dx=c%23d",
         {"v=a&b", "k=x=c#d"}},
        {"an edited tab stays edited", "/rec/e?n=2", {}, true, "/rec/e?n=2", {"n=2"}},
    };
    Session s;
    std::vector<u128> baselines;
    for (const Case& k : cases) {
        Request r;
        r.id = ulid_generate();
        r.name = k.label;
        r.url = server.base() + k.url;
        r.query_params = k.rows;
        SessionTab t = req(marshal_request(r));
        t.id = ulid_encode(r.id);
        // An unmodified tab's baseline is the hash of what it holds; an edited one's is older.
        baselines.push_back(k.modified ? u128(77) : hash_request(r));
        t.baseline_hash = u128_to_hex(baselines.back());
        t.modified = k.modified;
        s.tabs.push_back(t);
    }
    s.active_tab_index = 0;
    store_session(s);
    restart();

    ASSERT_EQ(state.tabs.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& k = cases[i];
        SCOPED_TRACE(k.label);
        Request& r = *state.tabs[i].request;
        ASSERT_TRUE(r.url.starts_with(server.base())) << r.url;
        EXPECT_EQ(r.url.substr(server.base().size()), k.shown);
        std::vector<std::string> rows;
        for (const QueryParam& q : r.query_params)
            rows.push_back((q.disabled ? "!" : "") + q.key + "=" + q.value);
        EXPECT_EQ(rows, k.shown_rows);
        request_mark_edited(r);
        EXPECT_EQ(r.is_modified, k.modified);
        if (k.modified) {
            EXPECT_EQ(r.modification_hash, baselines[i]);
        }

        server.clear();
        ASSERT_TRUE(send_request(r, {state.config, nullptr, nullptr}));
        ASSERT_TRUE(http_wait_for_request(r, std::chrono::seconds(15)));
        const std::vector<test::Recorded> seen = server.recorded();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].target, k.shown);
    }

    // The next start reads what the save wrote: the same tabs, nothing changed again.
    persist_session();
    restart();
    ASSERT_EQ(state.tabs.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].label);
        EXPECT_EQ(state.tabs[i].request->url, server.base() + cases[i].shown);
        EXPECT_EQ(state.tabs[i].request->is_modified, cases[i].modified);
    }
}

TEST_F(SessionTest, DocumentForm) {
    Session s;
    SessionTab t = tab("collection", "01ARZ3NDEKTSV4RRFFQ69G5FAV");
    s.tabs = {t, SessionTab{}};
    s.active_tab_index = 0;
    s.mru = {1, 0};
    EXPECT_EQ(
        session_to_json(s),
        R"({"active_tab_index":0,"tabs":[)"
        R"({"kind":"collection","id":"01ARZ3NDEKTSV4RRFFQ69G5FAV","collection_id":"","modified":false,)"
        R"("baseline_hash":"","content":""},)"
        R"({"kind":"","id":"","collection_id":"","modified":false,"baseline_hash":"","content":""}],)"
        R"("mru":[1,0]})");
    Session back;
    std::string error;
    ASSERT_TRUE(session_from_json(session_to_json(s), back, error));
    EXPECT_EQ(back.tabs, s.tabs);
    EXPECT_EQ(back.mru, s.mru);
    struct Bad {
        const char* text;
    } bad[] = {{"["},
               {"[]"},
               {R"({"active_tab_index":"0"})"},
               {R"({"tabs":[1]})"},
               {R"({"tabs":[{"modified":1}]})"},
               {R"({"mru":[1.5]})"},
               {R"({"tabs":[{"kind":3}]})"}};
    for (const auto& b : bad) {
        EXPECT_FALSE(session_from_json(b.text, back, error)) << b.text;
    }
    // Members it does not know, nulls and missing members are fine.
    ASSERT_TRUE(
        session_from_json(R"({"extra":1,"tabs":null,"active_tab_index":null})", back, error));
    EXPECT_EQ(back.active_tab_index, -1);
}

// A save of the tabs after a large body changed lets the document of the request that the save
// before wrote (its body and all) go on the releasing thread, not on the frame's: it is still
// there while that thread is held, and gone once it went on.
TEST_F(SessionTest, TheDocumentOfABodyTheLastSaveWroteIsFreedOffTheFrame) {
    Request& r = open_request("big");
    r.body.type = BodyType::Text;
    r.body.text.assign(8u << 20, 'b');
    save_session_now();
    const std::int64_t serial = state.tabs.back().serial;
    ASSERT_TRUE(state.session.written.contents.count(serial));
    std::weak_ptr<SessionContent> old = state.session.written.contents.at(serial).content;
    ASSERT_GE(old.lock()->json.size(), 8u << 20);
    struct Held final : BackgroundRelease {
        explicit Held(testing::Gate& g) : gate(g) {}
        ~Held() override { gate.hold(); }
        testing::Gate& gate;
    };
    testing::Gate gate;
    release_in_background(std::make_unique<Held>(gate));
    gate.wait_until_held();
    r.body.text += "x";
    save_session_now();
    EXPECT_FALSE(old.expired());
    gate.open();
    background_release_flush();
    EXPECT_TRUE(old.expired());
}

}  // namespace
}  // namespace tf
