// The real screen over a real store whose saved session holds large request tabs, started in
// main's order: the tab strip of the first frame is the one the saved tabs keep once their
// contents arrive, so that a click aimed at the first frame lands where it was aimed.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "app/actions/app_state.h"
#include "app/actions/jobs.h"
#include "app/actions/session_schedule.h"
#include "app/actions/tabs.h"
#include "app/model/i18n.h"
#include "app/shell/frame_loop.h"
#include "app/shell/localization.h"
#include "app/shell/startup.h"
#include "app/store/session.h"
#include "app/widgets/theme.h"
#include "engine/testing/ui_test_driver.h"
#include "engine/ui/ui_frame_turn.h"
#include "tests/app/shell/startup_held.h"
#include "tests/support/data_folder.h"
#include "tests/support/logs.h"

namespace tf::startup_tabs_ui {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t BIG = 6'000'000;

class StartupTabsUiTest : public testing::DataFolderTest {
protected:
    void SetUp() override {
        DataFolderTest::SetUp();
        use_real_clock_and_no_dialogs();
        // A run that leaves three large request tabs with names of some width.
        restart_state();
        ASSERT_TRUE(app_startup());
        for (int i = 0; i < 3; ++i) {
            Request& r = new_request_tab();
            r.name = "A large request " + std::to_string(i);
            r.url = "http://big" + std::to_string(i) + ".test";
            r.body.type = BodyType::Text;
            r.body.text = std::string(BIG, static_cast<char>('a' + i));
            request_mark_edited(r);
        }
        state.active_tab_index = 0;
        app_shutdown();
    }
    void TearDown() override {
        if (gate_) gate_->open();
        jobs_set_start_hook(JobKind::SessionRead, nullptr);
        ui_.reset();
        DataFolderTest::TearDown();
    }

    // main's order up to the first frame, on the real screen; then the saved tabs' read starts
    // and is held at the gate.
    void start_with_the_read_held() {
        gate_ = std::make_unique<testing::Gate>();
        testing::start_to_the_first_frame(*gate_);
        if (HasFatalFailure()) return;
        ui_ = std::make_unique<quarn::test::UiDriver>(quarn::Vec2f{1000, 600},
                                                      quarn::test::DriverText::Real);
        session_schedule_set_clock(&engine_session_clock());
        init_localization();
        turn();
        startup_session_read();
        gate_->wait_until_held();
    }
    bool turn() { return quarn::frame_turn(shell_frame_hooks()).built; }
    void settle() {
        for (int i = 0; i < 40 && turn(); ++i) {
        }
    }

    std::unique_ptr<testing::Gate> gate_;
    std::unique_ptr<quarn::test::UiDriver> ui_;
};

// A click on "+" aimed at the first frame, made once the large tabs' contents arrived (as a
// click made while they are read is taken a little later), opens a new tab, and what is typed
// then is its URL.
TEST_F(StartupTabsUiTest, APlusClickedOnTheFirstFrameOpensANewTabOnceTheTabsArrive) {
    // The first frame; the saved tabs' contents are then read, held at the gate.
    start_with_the_read_held();
    if (HasFatalFailure()) return;
    const quarn::Box* plus = ui_->find_by_text(icon_glyph(ICON::Plus));
    ASSERT_NE(plus, nullptr);
    const quarn::Vec2f aimed = quarn::test::UiDriver::centre(plus);
    const std::size_t saved_tabs = state.tabs.size();

    gate_->open();
    ASSERT_TRUE(jobs_wait_ended(JobKind::SessionRead, 60s));
    settle();
    for (const TabItem& t : state.tabs) {
        if (t.kind == TabKind::Request) {
            EXPECT_FALSE(t.request->content_loading);
        }
    }

    ui_->click_at(aimed);
    settle();
    ASSERT_EQ(state.tabs.size(), saved_tabs + 1);
    ASSERT_EQ(state.active_tab_index, static_cast<std::int64_t>(saved_tabs));
    ui_->type("http://typed.test");
    settle();
    const Request& added = *state.tabs.back().request;
    EXPECT_EQ(added.url, "http://typed.test");
    EXPECT_EQ(state.active_tab_index, static_cast<std::int64_t>(saved_tabs));
    ui_.reset();
    app_shutdown();

    restart_state();
    ASSERT_TRUE(app_startup());
    ASSERT_EQ(state.tabs.size(), saved_tabs + 1);
    EXPECT_EQ(state.tabs.back().request->url, "http://typed.test");
    app_shutdown();
}

// The same tabs saved as an older build saves them, every body in the one document: it is read
// whole off the frame, and until its tabs are opened a layer over the window takes every click.
class OlderDocumentTest : public StartupTabsUiTest {
protected:
    void SetUp() override {
        StartupTabsUiTest::SetUp();
        if (HasFatalFailure()) return;
        restart_state();
        open_loaded_store();
        sqlite3* db = state.records.store.get();
        document_ = stored_session();
        ASSERT_GT(document_.size(), 3 * BIG);
        ASSERT_EQ(store_save_session(db, document_), Result_Code::Ok);
        ASSERT_EQ(store_drop_session_contents_except(db, {}), Result_Code::Ok);
        restart_state();
    }

    // The document's read held at the gate, and a frame drawn meanwhile.
    void start_with_the_document_held() {
        start_with_the_read_held();
        if (HasFatalFailure()) return;
        turn();
    }
    static std::string stored_document() {
        return store_load_session(state.records.store.get()).value_or("");
    }

    std::string document_;
};

// The first frame says the tabs are on their way, and a click on "+" then opens nothing: the
// tabs arrive whole, and a click afterwards lands where it was aimed.
TEST_F(OlderDocumentTest, NoClickIsTakenUntilItsTabsArrive) {
    start_with_the_document_held();
    if (HasFatalFailure()) return;
    EXPECT_TRUE(state.tabs.empty());
    EXPECT_TRUE(startup_session_takes_no_clicks());
    EXPECT_NE(ui_->find_by_text(i18n_get("Opening your saved tabs…")), nullptr);
    const quarn::Box* plus = ui_->find_by_text(icon_glyph(ICON::Plus));
    ASSERT_NE(plus, nullptr);
    ui_->click_at(quarn::test::UiDriver::centre(plus));
    turn();
    EXPECT_TRUE(state.tabs.empty());

    gate_->open();
    ASSERT_TRUE(jobs_wait_ended(JobKind::SessionRead, 60s));
    settle();
    EXPECT_FALSE(startup_session_takes_no_clicks());
    EXPECT_EQ(ui_->find_by_text(i18n_get("Opening your saved tabs…")), nullptr);
    ASSERT_EQ(state.tabs.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(state.tabs[i].request->body.text.size(), BIG);
        EXPECT_FALSE(state.tabs[i].request->content_loading);
    }
    plus = ui_->find_by_text(icon_glyph(ICON::Plus));
    ASSERT_NE(plus, nullptr);
    ui_->click_at(quarn::test::UiDriver::centre(plus));
    settle();
    EXPECT_EQ(state.tabs.size(), 4u);
    ui_.reset();
    app_shutdown();
}

// A quit while the document is read, with no tab opened meanwhile, gives the read up and leaves
// the document as the store holds it; a tab opened with the keyboard meanwhile is saved with
// the document's tabs, once they are read.
TEST_F(OlderDocumentTest, AQuitDuringTheReadKeepsTheDocumentAndWhatWasOpenedMeanwhile) {
    testing::LogRecorder logs;
    start_with_the_document_held();
    if (HasFatalFailure()) return;
    gate_->open();
    ui_.reset();
    app_shutdown();
    EXPECT_FALSE(logs.contains("Saved tabs opened at"));
    restart_state();
    open_loaded_store();
    EXPECT_TRUE(stored_document() == document_);

    start_with_the_document_held();
    if (HasFatalFailure()) return;
    ui_->key(quarn::Scancode::T, {quarn::Scancode::LEFT_CTRL});
    settle();
    ASSERT_EQ(state.tabs.size(), 1u);
    ui_->type("http://typed.test");
    settle();
    EXPECT_EQ(state.tabs[0].request->url, "http://typed.test");
    gate_->open();
    ui_.reset();
    app_shutdown();

    jobs_set_start_hook(JobKind::SessionRead, nullptr);
    restart_state();
    ASSERT_TRUE(app_startup());
    ASSERT_EQ(state.tabs.size(), 4u);
    EXPECT_EQ(state.tabs[0].request->url, "http://typed.test");
    for (std::size_t i = 1; i < 4; ++i) EXPECT_EQ(state.tabs[i].request->body.text.size(), BIG);
    app_shutdown();
}

}  // namespace
}  // namespace tf::startup_tabs_ui
