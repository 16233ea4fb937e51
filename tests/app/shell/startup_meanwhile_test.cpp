// Start-up as main runs it, over a real store whose saved session holds a large body's tab,
// the tab of a stored request with unsaved text and the tab of an environment: every saved tab
// is there before the first frame, a request tab showing that it opens until its content is
// read; what the user opens and types meanwhile goes to those tabs and is kept, and a quit
// meanwhile gives up the reads and keeps the tabs as stored.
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
#include "tests/app/shell/startup_held.h"
#include "tests/support/data_folder.h"
#include "tests/support/logs.h"

namespace tf::startup_meanwhile {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t BIG = 8'000'000;
const std::string STORED_TEXT = "{\"stored\": true}";
const std::string SESSION_TEXT = "{\"unsaved in the last run\": true}";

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
        jobs_set_start_hook(JobKind::SessionRead, nullptr);
        DataFolderTest::TearDown();
    }

    // main's order of the steps before the first frame.
    void start_before_the_first_frame() {
        gate_ = std::make_unique<testing::Gate>();
        testing::start_to_the_first_frame(*gate_);
    }
    // Then the first frame is on the screen: the saved tabs' contents are being read, held at
    // the gate.
    void start_with_the_read_held() {
        start_before_the_first_frame();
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
    std::function<void()> between_;
    Ulid request_id_;
};

// The first frame is built from every saved tab: the request tabs with the names and marks
// they will have, showing that they open; their contents arrive off the frame.
TEST_F(StartupMeanwhileTest, TheFirstFrameHasEverySavedTab) {
    start_before_the_first_frame();
    ASSERT_EQ(state.tabs.size(), 3u);
    EXPECT_TRUE(state.session.save_enabled);
    EXPECT_EQ(state.active_tab_index, 0);
    ASSERT_EQ(state.tabs[0].kind, TabKind::Request);
    EXPECT_TRUE(state.tabs[0].request->content_loading);
    EXPECT_TRUE(state.tabs[0].request->is_modified);
    ASSERT_EQ(state.tabs[1].kind, TabKind::Request);
    EXPECT_TRUE(state.tabs[1].request->content_loading);
    EXPECT_EQ(state.tabs[1].request->name, "R");
    EXPECT_EQ(state.tabs[1].request->id, request_id_);
    EXPECT_TRUE(state.tabs[1].request->is_modified);
    ASSERT_EQ(state.tabs[2].kind, TabKind::Environment);
    EXPECT_EQ(state.tabs[2].environment, &env_a());

    startup_session_read();
    let_the_tabs_arrive();
    if (HasFatalFailure()) return;
    EXPECT_EQ(state.tabs.size(), 3u);
    EXPECT_FALSE(state.tabs[0].request->content_loading);
    EXPECT_EQ(state.tabs[0].request->body.text.size(), BIG + 4);
    EXPECT_EQ(state.tabs[0].request->url, "http://big.test");
    EXPECT_FALSE(state.tabs[1].request->content_loading);
    EXPECT_EQ(state.tabs[1].request->body.text, SESSION_TEXT);
    EXPECT_EQ(state.active_tab_index, 0);
    app_shutdown();
}

// The environment's tab opened while the saved tabs are read is its saved tab; a value typed
// into it before and after the read ended is kept.
TEST_F(StartupMeanwhileTest, AnEnvironmentEditedWhileTheTabsAreReadKeepsItsTabAndItsText) {
    start_with_the_read_held();
    const std::int64_t env_tab = state.tabs[2].serial;
    open_environment_tab(env_a());
    EXPECT_EQ(active_serial(), env_tab);
    type_into_value(env_a(), "C");
    between_ = [&] { type_into_value(env_a(), "7"); };
    let_the_tabs_arrive();
    if (HasFatalFailure()) return;
    type_into_value(env_a(), "!");

    EXPECT_EQ(state.tabs.size(), 3u);
    EXPECT_EQ(tabs_showing(&env_a()), 1);
    EXPECT_EQ(active_serial(), env_tab);  // where the user types
    EXPECT_EQ(env_a().variables[0].value, "aC7!");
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

// A stored request opened from the sidebar while its saved tab, which holds the last run's
// unsaved text, is still opening goes to that tab: nothing can be typed there until that text
// arrives, and what is typed then is kept.
TEST_F(StartupMeanwhileTest, ARequestOpenedWhileItsSavedTabOpensGoesToThatTabAndKeepsItsText) {
    start_with_the_read_held();
    if (HasFatalFailure()) return;
    const std::int64_t r_tab = state.tabs[1].serial;
    open_stored_request(*stored_r(request_id_));
    EXPECT_EQ(state.tabs.size(), 3u);
    EXPECT_EQ(tabs_of_request(request_id_), 1);
    EXPECT_EQ(active_serial(), r_tab);
    ASSERT_NE(tab_of_request(request_id_), nullptr);
    EXPECT_TRUE(tab_of_request(request_id_)->content_loading);  // "Opening request…"
    EXPECT_FALSE(request_opens_pending());                      // no second read of it

    let_the_tabs_arrive();
    if (HasFatalFailure()) return;
    Request* shown = tab_of_request(request_id_);
    ASSERT_NE(shown, nullptr);
    EXPECT_FALSE(shown->content_loading);
    EXPECT_EQ(shown->body.text, SESSION_TEXT);
    EXPECT_TRUE(shown->is_modified);
    shown->body.text += "typed";
    body_text_replaced(shown->body);
    request_mark_edited(*shown);
    EXPECT_EQ(active_serial(), r_tab);
    app_shutdown();

    restart_state();
    ASSERT_TRUE(app_startup());
    EXPECT_EQ(state.tabs.size(), 3u);
    EXPECT_EQ(tabs_of_request(request_id_), 1);
    ASSERT_NE(tab_of_request(request_id_), nullptr);
    EXPECT_EQ(tab_of_request(request_id_)->body.text, SESSION_TEXT + "typed");
    app_shutdown();
}

// A quit while the large tabs' contents are read gives those reads up instead of waiting for
// them, and the tabs are saved as they were read: the next start has each with its text.
TEST_F(StartupMeanwhileTest, AQuitWhileTheTabsOpenGivesUpTheReadsAndKeepsTheTabs) {
    testing::LogRecorder logs;
    start_before_the_first_frame();
    // The read is held until the quit cancels it, and then reads nothing.
    testing::Gate started;
    jobs_set_start_hook(JobKind::SessionRead, [&started](const Job& job) {
        started.hold();
        while (!job.cancelled()) std::this_thread::sleep_for(1ms);
    });
    startup_session_read();
    started.wait_until_held();
    started.open();
    app_shutdown();
    EXPECT_TRUE(logs.contains("The read of the saved tabs was given up after 0 of 2 tabs"));
    EXPECT_FALSE(logs.contains("Saved tabs opened at"));

    jobs_set_start_hook(JobKind::SessionRead, nullptr);
    restart_state();
    ASSERT_TRUE(app_startup());
    ASSERT_EQ(state.tabs.size(), 3u);
    EXPECT_EQ(state.tabs[0].request->body.text.size(), BIG + 4);
    ASSERT_NE(tab_of_request(request_id_), nullptr);
    EXPECT_EQ(tab_of_request(request_id_)->body.text, SESSION_TEXT);
    EXPECT_TRUE(tab_of_request(request_id_)->is_modified);
    EXPECT_EQ(state.active_tab_index, 0);
    app_shutdown();
}

}  // namespace
}  // namespace tf::startup_meanwhile
