// Start-up as main runs it, over a real store whose saved session holds a large body's tab,
// the tab of a stored request with unsaved text and the tab of an environment: what the user
// opens and types while the saved tabs are read is kept when they arrive. One tab shows each
// environment or request, the tab in use stays the active one, the newer text of a request
// wins, and the log's count of reopened tabs is true.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "app/actions/app_state.h"
#include "app/actions/env_variables.h"
#include "app/actions/jobs.h"
#include "app/actions/session_schedule.h"
#include "app/actions/sidebar_open.h"
#include "app/actions/tabs.h"
#include "app/actions/tree.h"
#include "app/actions/tree_notes.h"
#include "app/actions/tree_saves.h"
#include "app/model/hash.h"
#include "app/shell/startup.h"
#include "app/store/repository.h"
#include "tests/support/data_folder.h"
#include "tests/support/gate.h"
#include "tests/support/logs.h"

namespace tf::startup_meanwhile {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t BIG = 8'000'000;
const std::string STORED_TEXT = "{\"stored\": true}";
const std::string SESSION_TEXT = "{\"unsaved in the last run\": true}";

testing::Gate* g_gate = nullptr;
void hold_read() {
    if (g_gate) g_gate->hold();
}

class StartupMeanwhileTest : public testing::DataFolderTest {
protected:
    void SetUp() override {
        DataFolderTest::SetUp();
        use_real_clock_and_no_dialogs();
        // A run that leaves the large body's tab (active), the tab of stored request R with
        // unsaved text, and the tab of environment EnvA in the saved session.
        restart_state();
        ASSERT_TRUE(app_startup());
        Workspace& w = state.records.workspaces[0];
        auto c = std::make_unique<Collection>();
        c->id = ulid_generate();
        c->name = "C";
        Request r;
        r.id = request_id_ = ulid_generate();
        r.name = "R";
        r.url = "http://r.test";
        r.body.type = BodyType::JSON;
        r.body.text = STORED_TEXT;
        r.modification_hash = hash_request(r);
        c->requests.push_back(std::move(r));
        w.collections.push_back(std::move(c));
        Collection& collection = *w.collections.back();
        note_collection_row(collection);
        note_request_row(collection, collection.requests.back());
        auto e = std::make_unique<Environment>();
        e->id = ulid_generate();
        e->name = "EnvA";
        w.environments.push_back(std::move(e));
        Environment& env = *w.environments.back();
        note_environment_row(w, env);
        add_env_variable(env);
        set_env_variable_name(env, 0, "host");
        set_env_variable_value(env, 0, "a");
        save_workspaces();
        ASSERT_EQ(
            store_write_request_content(state.records.store.get(), collection.requests.back()),
            Result_Code::Ok);

        new_request_tab();
        Request& big = *state.tabs.back().request;
        big.url = "http://big.test";
        big.body.type = BodyType::JSON;
        big.body.text = "[\"" + std::string(BIG, 'b') + "\"]";
        request_mark_edited(big);
        open_stored_request(collection.requests.back());
        request_opens_finish();
        Request& tab = *state.tabs.back().request;
        tab.body.text = SESSION_TEXT;
        body_text_replaced(tab.body);
        request_mark_edited(tab);
        open_environment_tab(env);
        state.active_tab_index = 0;
        app_shutdown();
    }

    void TearDown() override {
        if (gate_) gate_->open();
        if (opens_gate_) opens_gate_->open();
        jobs_set_start_hook(JobKind::SessionRead, nullptr);
        jobs_set_start_hook(JobKind::RequestOpen, nullptr);
        g_gate = nullptr;
        DataFolderTest::TearDown();
    }

    // main's order of the steps, up to the first frame on the screen: the saved tabs are
    // being read, held at the gate.
    void start_with_the_read_held() {
        gate_ = std::make_unique<testing::Gate>();
        g_gate = gate_.get();
        jobs_set_start_hook(JobKind::SessionRead, [](const Job&) { hold_read(); });
        restart_state();
        ASSERT_TRUE(app_startup_begin());
        startup_records_begin();
        app_startup_finish();
        startup_session_read();
        gate_->wait_until_held();
    }
    // Lets the read end, and takes it as the next frame does.
    void let_the_tabs_arrive() {
        gate_->open();
        ASSERT_TRUE(jobs_wait_ended(JobKind::SessionRead, 60s));
        // What lands between the read's end and the frame that opens the tabs.
        if (between_) between_();
        ASSERT_TRUE(startup_session_poll());
    }

    static Environment& env_a() {
        for (auto& e : state.records.workspaces[0].environments) {
            if (e->name == "EnvA") return *e;
        }
        ADD_FAILURE() << "no EnvA";
        return *state.records.workspaces[0].environments[0];
    }
    static const Request* stored_r(Ulid id) { return find_request_anywhere(id); }
    static int tabs_showing(const void* payload) {
        int n = 0;
        for (const TabItem& t : state.tabs) n += t.payload() == payload;
        return n;
    }
    int tabs_of_request(Ulid id) const {
        int n = 0;
        for (const TabItem& t : state.tabs) n += t.kind == TabKind::Request && t.request->id == id;
        return n;
    }
    Request* tab_of_request(Ulid id) const {
        for (TabItem& t : state.tabs) {
            if (t.kind == TabKind::Request && t.request->id == id) return t.request.get();
        }
        return nullptr;
    }
    static std::int64_t active_serial() {
        return state.tabs[static_cast<std::size_t>(state.active_tab_index)].serial;
    }
    // The value as the environment editor's cell leaves it: typed, then saved.
    static void type_into_value(Environment& e, std::string_view typed) {
        set_env_variable_value(e, 0, e.variables[0].value + std::string(typed));
    }

    std::unique_ptr<testing::Gate> gate_;
    std::shared_ptr<testing::Gate> opens_gate_;  // holds a stored request's read
    std::function<void()> between_;
    Ulid request_id_;
};

// The environment's tab opened while the saved tabs are read, a value typed into it before
// and after the read ended: the saved tab of EnvA is that same tab, which stays active.
TEST_F(StartupMeanwhileTest, AnEnvironmentEditedWhileTheTabsAreReadKeepsItsTabAndItsText) {
    testing::LogRecorder logs;
    start_with_the_read_held();
    open_environment_tab(env_a());
    const std::int64_t env_tab = state.tabs.back().serial;
    type_into_value(env_a(), "C");
    between_ = [&] { type_into_value(env_a(), "7"); };
    let_the_tabs_arrive();
    if (HasFatalFailure()) return;
    type_into_value(env_a(), "!");

    EXPECT_EQ(state.tabs.size(), 3u);
    EXPECT_EQ(tabs_showing(&env_a()), 1);
    EXPECT_EQ(active_serial(), env_tab);  // where the user types
    EXPECT_EQ(state.mru.back(), env_tab);
    EXPECT_EQ(env_a().variables[0].value, "aC7!");
    EXPECT_TRUE(logs.contains("Reopened 3 of the 3 stored tabs"));
    app_shutdown();

    for (int start = 0; start < 2; ++start) {
        restart_state();
        ASSERT_TRUE(app_startup());
        EXPECT_EQ(env_a().variables[0].value, "aC7!");
        EXPECT_EQ(state.tabs.size(), 3u);
        EXPECT_EQ(tabs_showing(&env_a()), 1);
        app_shutdown();
    }
}

// A stored request's tab opened while the saved tabs are read: one tab shows it, with the
// newer text (what the user typed there, else the session's unsaved text over the store's).
TEST_F(StartupMeanwhileTest, ARequestOpenedWhileTheTabsAreReadShowsTheNewerTextInOneTab) {
    struct Case {
        const char* name;
        bool read_before_arrival;  // the tab's own read of the store ended first
        const char* typed;         // typed into its body meanwhile; null: nothing
        std::string shown;
    };
    const Case cases[] = {
        {"untouched, read from the store", true, nullptr, SESSION_TEXT},
        {"still being read", false, nullptr, SESSION_TEXT},
        {"typed into", true, "typed", STORED_TEXT + "typed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::LogRecorder logs;
        start_with_the_read_held();
        if (HasFatalFailure()) return;
        opens_gate_ = std::make_shared<testing::Gate>();
        if (!c.read_before_arrival) {
            jobs_set_start_hook(JobKind::RequestOpen,
                                [gate = opens_gate_](const Job&) { gate->hold(); });
        }
        open_stored_request(*stored_r(request_id_));
        const std::int64_t r_tab = state.tabs.back().serial;
        if (c.read_before_arrival) request_opens_finish();
        if (c.typed) {
            Request& r = *tab_of_request(request_id_);
            r.body.text += c.typed;
            body_text_replaced(r.body);
            request_mark_edited(r);
        }
        let_the_tabs_arrive();
        if (HasFatalFailure()) return;
        opens_gate_->open();
        request_opens_finish();
        jobs_set_start_hook(JobKind::RequestOpen, nullptr);

        EXPECT_EQ(state.tabs.size(), 3u);
        EXPECT_EQ(tabs_of_request(request_id_), 1);
        EXPECT_EQ(active_serial(), r_tab);
        const Request* shown = tab_of_request(request_id_);
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->body.text, c.shown);
        EXPECT_FALSE(shown->content_loading);
        EXPECT_TRUE(shown->is_modified);
        EXPECT_TRUE(logs.contains("Reopened 3 of the 3 stored tabs"));
        app_shutdown();

        restart_state();
        ASSERT_TRUE(app_startup());
        EXPECT_EQ(state.tabs.size(), 3u);
        EXPECT_EQ(tabs_of_request(request_id_), 1);
        ASSERT_NE(tab_of_request(request_id_), nullptr);
        EXPECT_EQ(tab_of_request(request_id_)->body.text, c.shown);
        app_shutdown();
        // The next case starts from the saved session of the fixture.
        restart_state();
        ASSERT_TRUE(app_startup());
        Request* r = tab_of_request(request_id_);
        ASSERT_NE(r, nullptr);
        r->body.text = SESSION_TEXT;
        body_text_replaced(r->body);
        request_mark_edited(*r);
        app_shutdown();
    }
}

}  // namespace
}  // namespace tf::startup_meanwhile
