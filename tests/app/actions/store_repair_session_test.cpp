// What becomes of the saved tabs when a row of theirs cannot be read: a tab's content row on
// damaged pages (the store is rebuilt), two of them, and the content rows that cannot even be
// listed. Every tab that reads comes back, also at the starts after, and what the user typed
// into it with it; the tabs that do not are named, and their rows are not dropped.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/actions/session_save.h"
#include "app/actions/session_save_thread.h"
#include "app/actions/session_startup.h"
#include "app/actions/sidebar_open.h"
#include "app/actions/store_repair.h"
#include "app/actions/tabs.h"
#include "app/store/session.h"
#include "tests/app/actions/store_repair_fixture.h"
#include "tests/support/store_damage.h"

namespace tf {
namespace {

namespace fs = std::filesystem;
using repair::column;

// A text body of about `bytes`, its lines numbered after `name` so that no two bodies share a
// page.
std::string body_of(const std::string& name, std::size_t bytes) {
    std::string out;
    for (int i = 0; out.size() < bytes; ++i) out += name + " line " + std::to_string(i) + "\n";
    return out;
}

class RepairSessionTest : public repair::StoreRepairTest {
protected:
    // Tabs as a user leaves them: three stored requests of large bodies ("forty", "eighty",
    // "twenty-five", each a content row of many overflow pages), a new tab with unsaved text,
    // an environment and a collection tab; the program quit cleanly.
    void seed_tabs(std::size_t scale = 1) {
        open_loaded_store();
        Workspace& w = state.records.workspaces.emplace_back();
        w.id = ulid_generate();
        w.name = "Home";
        Collection& bodies = *testing::add_top(w, "Bodies");
        for (const auto& [name, size] :
             std::vector<std::pair<std::string, std::size_t>>{{"forty", 400'000 * scale},
                                                              {"eighty", 800'000 * scale},
                                                              {"twenty-five", 250'000 * scale}}) {
            Request& r = testing::add_request(bodies, name);
            r.url = "http://127.0.0.1/" + name;
            r.body.type = BodyType::Text;
            r.body.text = body_of(name, size);
            bodies_[name] = r.body.text;
        }
        Environment& dev = testing::add_environment(w, "Dev");
        save_workspaces();
        ASSERT_TRUE(store_write_collection_contents(state.records.store.get(), bodies));
        for (const Request& r : bodies.requests) open_stored_request(r);
        request_opens_finish();
        Request& typed = new_request_tab();
        typed.body.type = BodyType::Text;
        typed.body.text = "unsaved text";
        request_mark_edited(typed);
        ASSERT_TRUE(typed.is_modified);
        open_environment_tab(dev);
        open_collection_tab(bodies);
        ASSERT_EQ(state.tabs.size(), 6u);
        session_save_arm();
        persist_session(SessionWrite::Complete);
        restart_state();
    }

    // The stored document (read through a connection of the test's own).
    Session stored_document() {
        Session s;
        std::string error;
        const std::string text = column(db(), "SELECT value FROM meta WHERE key='session'");
        EXPECT_TRUE(session_from_json(text.substr(0, text.size() - 1), s, error)) << error;
        return s;
    }

    // The key of the content row of the tab of stored request `name`.
    std::string content_key_of(const std::string& name) {
        const std::string id = column(db(), "SELECT id FROM requests WHERE name='" + name + "'");
        for (const SessionTab& t : stored_document().tabs) {
            if (t.id + "\n" == id) return t.content_key;
        }
        ADD_FAILURE() << "no tab of " << name;
        return {};
    }

    // Breaks the chain of overflow pages of the content row of `name`'s tab after its first.
    void damage_content_of(const std::string& name) {
        const std::string key = content_key_of(name);
        const std::int64_t page = testing::store_meta_first_overflow_page(db(), key);
        ASSERT_GT(page, 0) << key;
        testing::damage_overflow_next(db(), page);
    }

    // The tabs open, each as "name: start of its body" (a request) or its kind.
    static std::vector<std::string> tabs_shown() {
        std::vector<std::string> out;
        for (const TabItem& tab : state.tabs) {
            if (tab.kind == TabKind::Request) {
                out.push_back(tab.request->name + ": " + tab.request->body.text.substr(0, 12) +
                              (tab.request->is_modified ? " (unsaved)" : ""));
            } else {
                out.push_back(tab.kind == TabKind::Environment ? "environment" : "collection");
            }
        }
        return out;
    }

    // Every row the stored document names is in the store.
    void expect_document_names_only_stored_rows() {
        for (const SessionTab& t : stored_document().tabs) {
            if (t.content_key.empty()) continue;
            EXPECT_EQ(column(db(), "SELECT count(*) FROM meta WHERE key='" + t.content_key + "'"),
                      "1\n")
                << t.content_key;
        }
    }

    std::map<std::string, std::string> bodies_;
};

const std::vector<std::string> ALL_BUT_TWENTY_FIVE = {"forty: forty line 0", "eighty: eighty line ",
                                                      "Untitled: unsaved text (unsaved)",
                                                      "environment", "collection"};

// The first overflow page of the 25 kB tab's content row loses its next-page number; the
// program starts, quits and starts again. The store is rebuilt at the first start and five of
// the six tabs reopen, the unsaved text with them; the user is told that "twenty-five" could
// not be read and where what could be read of it is. The quit's document names only rows the
// new store holds, and the next start reopens the same five tabs, not only the environment
// and the collection (which need no content row).
TEST_F(RepairSessionTest, ARebuildAtTheStartKeepsEveryTabThatReadsAtTheStartsAfter) {
    seed_tabs();
    if (HasFatalFailure()) return;
    const std::string start_of_row =
        column(db(), "SELECT substr(value,1,200) FROM meta WHERE key='" +
                         content_key_of("twenty-five") + "'");
    damage_content_of("twenty-five");
    if (HasFatalFailure()) return;

    start();
    const std::optional<StoreRepairState> repaired = take_repair_notice();
    ASSERT_TRUE(repaired.has_value());
    EXPECT_TRUE(repaired->rebuilt);
    EXPECT_FALSE(repaired->tabs_left_out);
    EXPECT_EQ(repaired->tab_contents_left_out, 1);
    EXPECT_EQ(tabs_shown(), ALL_BUT_TWENTY_FIVE);
    const std::optional<UnreadTabsNotice> told = session_take_unread_tabs_notice();
    ASSERT_TRUE(told.has_value());
    EXPECT_EQ(told->names, std::vector<std::string>{"twenty-five"});
    ASSERT_EQ(told->kept_keys.size(), 1u);
    const std::string kept =
        column(db(), "SELECT value FROM meta WHERE key='" + told->kept_keys[0] + "'");
    EXPECT_EQ(kept.substr(0, 200), start_of_row.substr(0, 200));
    // The tabs were written to the new store at once.
    EXPECT_EQ(stored_document().tabs.size(), 6u);
    expect_document_names_only_stored_rows();

    persist_session(SessionWrite::Complete);  // the quit
    expect_document_names_only_stored_rows();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        start();
        EXPECT_FALSE(take_repair_notice().has_value());
        EXPECT_EQ(tabs_shown(), ALL_BUT_TWENTY_FIVE);
        for (const TabItem& tab : state.tabs) {
            if (tab.kind == TabKind::Request && bodies_.count(tab.request->name)) {
                EXPECT_EQ(tab.request->body.text, bodies_.at(tab.request->name));
            }
        }
        persist_session(SessionWrite::Complete);
        expect_document_names_only_stored_rows();
    }
    EXPECT_EQ(column(db(), "PRAGMA integrity_check"), "ok\n");
}

// A kill right after the start's rebuild, before or during the first save to the new store:
// the files it leaves reopen the five tabs, so the new store holds the session from the
// rebuild on, not only from that save.
TEST_F(RepairSessionTest, AKillRightAfterTheRebuildKeepsTheTabs) {
    seed_tabs();
    if (HasFatalFailure()) return;
    damage_content_of("twenty-five");
    if (HasFatalFailure()) return;
    const fs::path killed = root_ / "killed";
    fs::create_directories(killed);
    bool copied = false;
    auto copy_files = [&] {
        for (const char* suffix : {"", "-wal", "-shm"}) {
            const fs::path from = db().string() + suffix;
            if (fs::exists(from))
                fs::copy_file(from, killed / ("tallowfern.db" + std::string(suffix)),
                              fs::copy_options::overwrite_existing);
        }
        copied = true;
    };
    // The files as a kill just before the first commit of a session save leaves them.
    session_set_commit_hook([&] {
        if (!copied) copy_files();
    });
    start();
    session_set_commit_hook(nullptr);
    ASSERT_TRUE(take_repair_notice().value_or(StoreRepairState{}).rebuilt);
    if (!copied) copy_files();  // no save was made: the files as the start left them

    store_close();
    for (const char* suffix : {"", "-wal", "-shm"}) {
        fs::remove(db().string() + suffix);
        if (fs::exists(killed / ("tallowfern.db" + std::string(suffix))))
            fs::copy_file(killed / ("tallowfern.db" + std::string(suffix)), db().string() + suffix);
    }
    start();
    EXPECT_FALSE(take_repair_notice().has_value());
    EXPECT_EQ(tabs_shown(), ALL_BUT_TWENTY_FIVE);
}

// The content rows of two tabs fail: what could be read of each is kept under a key of its
// own (not only the first one's), and the user is told both names.
TEST_F(RepairSessionTest, TwoRowsThatFailKeepWhatCouldBeReadOfEach) {
    seed_tabs();
    if (HasFatalFailure()) return;
    std::map<std::string, std::string> starts;
    for (const std::string name : {"eighty", "twenty-five"}) {
        starts[name] = column(
            db(), "SELECT substr(value,1,200) FROM meta WHERE key='" + content_key_of(name) + "'");
    }
    // Both pages found before either is damaged.
    const std::int64_t eighty =
        testing::store_meta_first_overflow_page(db(), content_key_of("eighty"));
    const std::int64_t twenty_five =
        testing::store_meta_first_overflow_page(db(), content_key_of("twenty-five"));
    ASSERT_GT(eighty, 0);
    ASSERT_GT(twenty_five, 0);
    testing::damage_overflow_next(db(), eighty);
    testing::damage_overflow_next(db(), twenty_five);

    start();
    ASSERT_TRUE(take_repair_notice().value_or(StoreRepairState{}).rebuilt);
    EXPECT_EQ(tabs_shown(),
              (std::vector<std::string>{"forty: forty line 0", "Untitled: unsaved text (unsaved)",
                                        "environment", "collection"}));
    const std::optional<UnreadTabsNotice> told = session_take_unread_tabs_notice();
    ASSERT_TRUE(told.has_value());
    EXPECT_EQ(told->names, (std::vector<std::string>{"eighty", "twenty-five"}));
    EXPECT_EQ(told->kept_keys.size(), 2u);
    std::istringstream kept(
        column(db(), "SELECT substr(value,1,200) FROM meta WHERE key LIKE 'session.unreadable.%'"));
    std::vector<std::string> kept_starts;
    for (std::string line; std::getline(kept, line);) kept_starts.push_back(line + "\n");
    std::vector<std::string> expected = {starts.at("eighty"), starts.at("twenty-five")};
    std::sort(kept_starts.begin(), kept_starts.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(kept_starts, expected);
    // Kept once each, also through the next start.
    persist_session(SessionWrite::Complete);
    start();
    EXPECT_EQ(column(db(), "SELECT count(*) FROM meta WHERE key LIKE 'session.unreadable.%'"),
              "2\n");
}

// The listing of the content rows fails at the start (a read that fails, not damage): no tab
// is taken for gone. The request tabs are not reopened in this run, the user is told which
// ones, and no save drops their rows: the next start reopens all six, the unsaved text with
// them: a failed listing is no reason to drop a tab or to let a save delete its row.
TEST_F(RepairSessionTest, AListingOfTheContentRowsThatFailsDropsNoRow) {
    seed_tabs();
    if (HasFatalFailure()) return;
    const std::string rows =
        column(db(), "SELECT count(*) FROM meta WHERE key LIKE 'session.content.%'");
    ASSERT_EQ(rows, "4\n");

    restart_state();
    load_workspaces();
    // The listing of the keys is interrupted, through a connection of the test's own.
    DbPtr conn;
    ASSERT_TRUE(store_open_second(db().string(), conn));
    struct Listing {
        bool running = false;
    } listing;
    sqlite3_trace_v2(
        conn.get(), SQLITE_TRACE_STMT,
        [](unsigned, void* ctx, void* stmt, void*) -> int {
            const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(stmt));
            static_cast<Listing*>(ctx)->running =
                sql && std::string(sql) == "SELECT key FROM meta WHERE key>? AND key<?";
            return 0;
        },
        &listing);
    sqlite3_progress_handler(
        conn.get(), 1, [](void* ctx) -> int { return static_cast<Listing*>(ctx)->running; },
        &listing);
    StoredSession stored = session_load_stored(conn.get());
    conn.reset();
    ASSERT_TRUE(stored.document.has_value());
    session_apply(session_prepare(std::move(stored)));

    EXPECT_EQ(tabs_shown(), (std::vector<std::string>{"environment", "collection"}));
    const std::optional<UnreadTabsNotice> told = session_take_unread_tabs_notice();
    ASSERT_TRUE(told.has_value());
    // The new tab's name is in its content, which was not read: the notice calls it as a new
    // tab is called.
    EXPECT_EQ(told->names, (std::vector<std::string>{"forty", "eighty", "twenty-five", ""}));
    EXPECT_TRUE(told->rows_stay);
    // Saves while the tabs are away, the quit's among them.
    new_request_tab();
    persist_session(SessionWrite::Complete);
    EXPECT_EQ(column(db(), "SELECT count(*) FROM meta WHERE key LIKE 'session.content.%'"), "5\n");
    expect_document_names_only_stored_rows();

    start();
    EXPECT_EQ(tabs_shown(), (std::vector<std::string>{
                                "environment", "collection", "Untitled: ", "forty: forty line 0",
                                "eighty: eighty line ", "twenty-five: twenty-five ",
                                "Untitled: unsaved text (unsaved)"}));
}

}  // namespace
}  // namespace tf
