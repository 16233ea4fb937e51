// The program's frame turn with the shell's steps, on the headless engine with the real text
// engine and a fake clock: when it builds, what a close during the drain still does, and the
// session-save schedule driven through it.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/actions/session_schedule.h"
#include "app/actions/settings_writer.h"
#include "app/actions/tree_saves.h"
#include "app/shell/frame_loop.h"
#include "app/shell/screen.h"
#include "app/shell/startup.h"
#include "app/widgets/toast.h"
#include "base/version.h"
#include "engine/testing/ui_test_driver.h"
#include "engine/widgets/ui_line_input.h"
#include "tests/support/tabs_fixture.h"

namespace tf::testing {
namespace {

using quarn::engine;
using quarn::FrameTurnHooks;
using quarn::FrameTurnResult;
using quarn::test::DriverText;
using quarn::test::UiDriver;

class FrameLoopTest : public TabsTest {
protected:
    void SetUp() override {
        TabsTest::SetUp();
        ui_ = std::make_unique<UiDriver>(quarn::Vec2f{1000, 600}, DriverText::Real);
        session_schedule_set_clock(&engine_session_clock());
    }
    void TearDown() override {
        ui_.reset();
        TabsTest::TearDown();
    }

    FrameTurnResult turn(const FrameTurnHooks& hooks = shell_frame_hooks()) {
        return quarn::frame_turn(hooks);
    }
    // Whether the store was written since the last call.
    bool wrote() {
        const int now = store_changes();
        const bool changed = now != last_changes_;
        last_changes_ = now;
        return changed;
    }
    int last_changes_ = 0;

    // Turns until one builds nothing; the number that built.
    int settle(const FrameTurnHooks& hooks = shell_frame_hooks()) {
        int built = 0;
        for (int i = 0; i < 20 && turn(hooks).built; ++i) ++built;
        return built;
    }

    std::unique_ptr<UiDriver> ui_;
};

TEST_F(FrameLoopTest, AnIdleWindowBuildsNothingAndTheEventWaitHasNoLimit) {
    EXPECT_GE(settle(), 1);
    const auto built = engine.frames_built;
    for (int i = 0; i < 10; ++i) {
        ui_->advance_ms(1000);
        EXPECT_FALSE(turn().built) << "turn " << i;
    }
    EXPECT_EQ(engine.frames_built, built);
    ASSERT_FALSE(ui_->os().waits.empty());
    EXPECT_EQ(ui_->os().waits.back(), -1) << "nothing should wake an idle window";
}

TEST_F(FrameLoopTest, AFocusedInputBuildsOneFramePerCaretPhase) {
    // The screen has no input of its own yet: the shell's build plus one.
    std::string text = "abc";
    const std::uint32_t id = quarn::ui_id("frame_loop_test_input");
    FrameTurnHooks hooks = shell_frame_hooks();
    hooks.build = [&] {
        shell_build_frame();
        quarn::ui_text_input(id, &text, {});
    };
    quarn::ui_focus_text_input(id);
    // Every turn now builds at the next toggle at the latest: settle until no frame is due.
    for (int i = 0; i < 20 && (i == 0 || engine.frame_due); ++i) turn(hooks);
    ASSERT_FALSE(engine.frame_due);
    // Each turn sleeps in the event wait (the fake clock moves by the wait) until the next
    // caret toggle, then builds; a toggle that changed the tree costs the one confirming
    // build every changed frame asks for, at the same moment.
    const std::int64_t t0 = quarn::engine_clock();
    std::vector<std::int64_t> wake_times;
    while (quarn::engine_clock() - t0 < 2'000'000'000) {
        ASSERT_TRUE(turn(hooks).built);
        const std::int64_t t = quarn::engine_clock() - t0;
        if (wake_times.empty() || wake_times.back() != t) wake_times.push_back(t);
    }
    EXPECT_EQ(wake_times, (std::vector<std::int64_t>{500'000'000, 1'000'000'000, 1'500'000'000,
                                                     2'000'000'000}));
    EXPECT_EQ(ui_->os().waits.back(), 500);
}

TEST_F(FrameLoopTest, ACloseDuringTheDrainStillCompletesTheFrameAndItsDueSave) {
    open_request("A");
    open_request("B");
    state.active_tab_index = 0;
    settle();
    wrote();
    // The active tab changes and the window asks to close in the same drain.
    state.active_tab_index = 1;
    ui_->os().script([] { quarn::os_event_queue_window_close_requested(); });
    ui_->move_mouse({500, 300});
    FrameTurnResult r = turn();
    EXPECT_TRUE(engine.quit_requested);
    EXPECT_TRUE(r.built) << "the frame of the close is built";
    EXPECT_NE(ui_->find_by_text(VERSION_TEXT), nullptr);
    EXPECT_TRUE(wrote()) << "the tab switch saved at the end of the frame";
    EXPECT_EQ(state.mru.back(), state.tabs[1].serial);
}

TEST_F(FrameLoopTest, OneEditIsSavedAfterThePauseWithTheLoopWakingByItself) {
    Request& r = open_request("A");
    state.active_tab_index = 0;
    settle();
    wrote();
    r.url = "http://example.test/";
    const std::int64_t edited = quarn::engine_clock();
    request_mark_edited(r);
    EXPECT_EQ(engine.wake_deadline, edited + SESSION_SAVE_SOFT_DELAY);
    // Nothing else happens: the event wait ends at the deadline by itself.
    EXPECT_TRUE(turn().built) << "the passed deadline makes the turn build";
    EXPECT_EQ(quarn::engine_clock(), edited + SESSION_SAVE_SOFT_DELAY);
    EXPECT_TRUE(wrote());
    EXPECT_EQ(stored_session().find("http://example.test/") != std::string::npos, true);
    // The request tab shows the new URL: one more frame settles the screen.
    turn();
    EXPECT_FALSE(turn().built);
    EXPECT_FALSE(wrote()) << "nothing more is written";
    EXPECT_EQ(ui_->os().waits.back(), -1);
}

TEST_F(FrameLoopTest, EditsWithShortPausesAreSavedEightSecondsAfterTheFirst) {
    Request& r = open_request("A");
    state.active_tab_index = 0;
    settle();
    wrote();
    for (int i = 0; i < 20; ++i) {  // 10 s of typing, every 500 ms
        r.url += "x";
        request_mark_edited(r);
        ui_->advance_ms(500);
        ui_->os().script([] {});  // the next keystroke arrives before the wait times out
        turn();
        EXPECT_EQ(wrote(), i == 15) << "the 8 s mark falls at " << i;
    }
}

// The settings writer tells from its own thread that config.json could not be written, and
// later the retry that writes it: each notice is drawn by the turn after the one that took it,
// at once (no wait for input or a later deadline), and the recovery is told as one.
TEST_F(FrameLoopTest, ASaveNoticeFromTheWritersThreadIsDrawnOnTheNextTurnWithoutInput) {
    settle();
    settings_writer_start([] { quarn::request_wake(); });
    // A folder where the file goes: the write fails until it is gone.
    const std::filesystem::path blocked = data_ / "config.json";
    std::filesystem::remove(blocked);
    std::filesystem::create_directories(blocked);
    state.config.theme = Theme::Dark;
    save_config();
    // Turns as the loop runs them, the writer done before each; returns the text of the
    // toast added by the turn that took the outcome, and whether the next turn drew it.
    const auto next_notice = [&](std::string* message) {
        for (int i = 0; i < 40; ++i) {
            settings_writer_flush();
            const std::size_t before = toast_state.toasts.size();
            turn();
            if (toast_state.toasts.size() == before) continue;
            *message = toast_state.toasts.back().message;
            // Due at once: the event wait does not move the clock on to a later deadline.
            const std::int64_t taken = quarn::engine_clock();
            const FrameTurnResult r = turn();
            return r.drawn && quarn::engine_clock() == taken &&
                   ui_->find_by_text(*message) != nullptr;
        }
        return false;
    };
    std::string message;
    EXPECT_TRUE(next_notice(&message)) << "the failure is drawn at once: " << message;
    EXPECT_EQ(message.rfind("Your settings could not be saved: ", 0), 0u) << message;
    // The failure's toast is gone and nothing else is shown: the retry's timer alone wakes
    // the loop.
    toast_state.toasts.clear();
    settle();
    std::filesystem::remove(blocked);
    EXPECT_TRUE(next_notice(&message)) << "the recovery is drawn at once: " << message;
    EXPECT_EQ(message, "Your settings are saved again.");
    EXPECT_EQ(toast_state.toasts.back().kind, ToastKind::Success);
    EXPECT_TRUE(std::filesystem::is_regular_file(blocked));
    settings_writer_stop();
}

}  // namespace
}  // namespace tf::testing
