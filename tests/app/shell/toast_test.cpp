// Toasts through the real frame turn on the headless engine with the real text engine and a
// fake clock: where they stack, how wide they get, their life with and without the pointer,
// clicks, and that a shown toast costs no frames while it waits.
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "app/model/i18n.h"
#include "app/shell/dialog.h"
#include "app/shell/frame_loop.h"
#include "app/shell/localization.h"
#include "app/widgets/dialog_frame.h"
#include "app/widgets/theme.h"
#include "app/widgets/toast.h"
#include "engine/testing/ui_test_driver.h"
#include "tests/support/data_folder.h"

namespace tf::testing {
namespace {

using quarn::Box;
using quarn::engine;
using quarn::test::DriverText;
using quarn::test::UiDriver;

class ToastTest : public DataFolderTest {
protected:
    void SetUp() override {
        DataFolderTest::SetUp();
        ui_ = std::make_unique<UiDriver>(quarn::Vec2f{1000, 600}, DriverText::Real);
        ui_->move_mouse({10, 10});
        idle();
    }
    void TearDown() override {
        ui_.reset();
        DataFolderTest::TearDown();
    }
    // A frame built now: something is scripted, so the event wait does not move the clock.
    void frame_now() {
        ui_->os().script([] {});
        quarn::frame_turn(shell_frame_hooks(), quarn::FrameTurnKind::Build);
    }
    // Frames until nothing is due, without letting the clock jump.
    void idle() {
        for (int i = 0; i < 50 && (engine.frame_due || i == 0); ++i) frame_now();
    }
    // Frames every 16 ms for `ms` of the clock.
    void run_ms(double ms) {
        for (double t = 0; t < ms; t += 16) {
            ui_->advance_ms(16);
            frame_now();
        }
    }
    // The toast's row (the box holding its message).
    Box* toast_box(std::string_view message) const {
        Box* text = ui_->find_by_text(message);
        return text ? text->parent : nullptr;
    }
    static float width(const Box* b) { return b->rect.x1 - b->rect.x0; }

    std::unique_ptr<UiDriver> ui_;
};

TEST_F(ToastTest, NewestSitsLowestAndOlderOnesStackUpwards) {
    show_toast(ToastKind::Success, "first");
    show_toast(ToastKind::Error, "second");
    show_toast(ToastKind::Success, "third");
    run_ms(400);  // entered
    Box* third = toast_box("third");
    Box* second = toast_box("second");
    Box* first = toast_box("first");
    ASSERT_TRUE(first && second && third);
    EXPECT_EQ(third->rect.y1, 600 - 48);
    EXPECT_EQ(second->rect.y1, third->rect.y0 - 8);
    EXPECT_EQ(first->rect.y1, second->rect.y0 - 8);
    // Centred, in the colours of their kind.
    EXPECT_NEAR(third->rect.x0 + third->rect.x1, 1000, 1);
    EXPECT_EQ(second->background_color, theme_color(ThemeColor::ErrorBackground));
    EXPECT_EQ(third->background_color, theme_color(ThemeColor::SuccessBackground));
    for (const Toast& t : toast_state.toasts) EXPECT_EQ(t.phase, ToastPhase::Shown);
}

TEST_F(ToastTest, WidthFollowsTheTextUpTo544PixelsThenWraps) {
    const std::string long_text(200, 'w');
    show_toast(ToastKind::Success, "short");
    show_toast(ToastKind::Success, long_text);
    show_toast(ToastKind::Error, "");
    run_ms(300);
    Box* short_box = toast_box("short");
    Box* long_box = toast_box(long_text);
    ASSERT_TRUE(short_box && long_box);
    Box* short_text = ui_->find_by_text("short");
    EXPECT_EQ(width(short_box), width(short_text) + 56);
    EXPECT_EQ(width(long_box), 600);
    EXPECT_GT(long_box->rect.y1 - long_box->rect.y0, 40) << "wrapped onto several lines";
    // The empty one: the icon alone in a 56 px box, lowest.
    Box* lowest = ui_->find_if([](const Box* b) {
        return b->rect.y1 == 600 - 48 && b->flags.has(quarn::Flag::FloatingX);
    });
    ASSERT_NE(lowest, nullptr);
    EXPECT_EQ(width(lowest), 56);
}

TEST_F(ToastTest, AShownToastWaitsWithoutFramesAndLeavesAfterFourSeconds) {
    show_toast(ToastKind::Success, "saved");
    run_ms(250);
    ASSERT_EQ(toast_state.toasts.at(0).phase, ToastPhase::Shown);
    const std::int64_t expiry = toast_state.toasts[0].expiry;
    idle();
    // One plain turn sleeps until the expiry: no frame meanwhile.
    const auto built = engine.frames_built;
    quarn::frame_turn(shell_frame_hooks());
    EXPECT_EQ(quarn::engine_clock(), expiry);
    EXPECT_EQ(engine.frames_built, built + 1) << "one frame, at the expiry";
    EXPECT_EQ(toast_state.toasts.at(0).phase, ToastPhase::Leaving);
    run_ms(350);
    EXPECT_TRUE(toast_state.toasts.empty());
    idle();
    EXPECT_EQ(ui_->os().waits.back(), -1) << "nothing left to wake for";
}

TEST_F(ToastTest, HoveringPausesItsLifeOnlyOnceShown) {
    show_toast(ToastKind::Success, "hover me");
    run_ms(32);
    Box* box = toast_box("hover me");
    ASSERT_NE(box, nullptr);
    // Hovered while entering: its life starts when it has entered all the same.
    ui_->move_mouse({500, 600 - 48 - 10});
    run_ms(300);
    ASSERT_EQ(toast_state.toasts[0].phase, ToastPhase::Shown);
    run_ms(1000);  // hovered since it was shown: paused
    EXPECT_TRUE(toast_state.toasts[0].hovered);
    run_ms(10000);
    EXPECT_EQ(toast_state.toasts[0].phase, ToastPhase::Shown) << "kept while hovered";
    // Away: the rest of its life, about 4 s less the moment before the pointer came.
    ui_->move_mouse({10, 10});
    run_ms(3500);
    EXPECT_EQ(toast_state.toasts[0].phase, ToastPhase::Shown);
    run_ms(600);
    ASSERT_FALSE(toast_state.toasts.empty());
    EXPECT_EQ(toast_state.toasts[0].phase, ToastPhase::Leaving);
}

TEST_F(ToastTest, AClickWhileEnteringFadesItOutFromFullOpacity) {
    show_toast(ToastKind::Error, "click me");
    run_ms(100);
    Box* box = toast_box("click me");
    ASSERT_NE(box, nullptr);
    ui_->click(box);
    run_ms(16);
    run_ms(16);
    ASSERT_EQ(toast_state.toasts.at(0).phase, ToastPhase::Leaving);
    box = toast_box("click me");
    ASSERT_NE(box, nullptr);
    EXPECT_GT(box->background_color[3], 0.9f);
    run_ms(350);
    EXPECT_TRUE(toast_state.toasts.empty());
}

TEST_F(ToastTest, ANewToastGoesBelowAFadingOneWhichIsRemovedAfterFading) {
    show_toast(ToastKind::Success, "old");
    run_ms(300);
    ui_->click(toast_box("old"));
    run_ms(32);
    show_toast(ToastKind::Success, "new");
    run_ms(220);
    Box* old_box = toast_box("old");
    Box* new_box = toast_box("new");
    ASSERT_TRUE(old_box && new_box) << "the fading one keeps its place";
    EXPECT_EQ(new_box->rect.y1, 600 - 48);
    EXPECT_EQ(old_box->rect.y1, new_box->rect.y0 - 8);
    run_ms(200);
    EXPECT_EQ(toast_box("old"), nullptr);
    ASSERT_EQ(toast_state.toasts.size(), 1u);
    EXPECT_EQ(toast_box("new")->rect.y1, 600 - 48);
}

// Over an open dialog a toast is drawn above the dialog and its backdrop at full strength,
// and a click on it reaches the toast, not the backdrop below: the dialog stays open.
TEST_F(ToastTest, AToastIsDrawnAboveAnOpenDialogAndTakesItsOwnClicks) {
    const std::string message = "The settings could not be saved";
    for (const std::uint32_t dialog : {SETTINGS_DIALOG, ABOUT_DIALOG}) {
        SCOPED_TRACE(dialog);
        ui_dialog_open(dialog);
        show_toast(ToastKind::Error, message);
        run_ms(400);  // entered
        Box* toast = toast_box(message);
        ASSERT_NE(toast, nullptr);
        EXPECT_EQ(quarn::clickable_target_at_point(UiDriver::centre(toast)), toast->key);

        // In the drawn frame the toast's background comes after the backdrop's dimming.
        ui_->renderer().calls.clear();
        quarn::request_redraw();
        frame_now();
        toast = toast_box(message);
        ASSERT_NE(toast, nullptr);
        int backdrop_at = -1, toast_at = -1, index = 0;
        const quarn::Vec4f toast_color = theme_color(ThemeColor::ErrorBackground);
        for (const auto* d : ui_->renderer().draws()) {
            for (const quarn::RectInstance& r : d->instances) {
                const quarn::Rect at{r.rect[0], r.rect[1], r.rect[2], r.rect[3]};
                const quarn::Vec4f color{r.color00[0], r.color00[1], r.color00[2], r.color00[3]};
                if (at.x0 == 0 && at.y0 == 0 && at.x1 == 1000 && at.y1 == 600 &&
                    color == quarn::Vec4f{0, 0, 0, 0.5f}) {
                    backdrop_at = index;
                }
                // The background, inset by half its border.
                if (color == toast_color && std::abs(at.x0 - toast->rect.x0) <= 1 &&
                    std::abs(at.y0 - toast->rect.y0) <= 1) {
                    toast_at = index;
                }
                ++index;
            }
        }
        ASSERT_NE(backdrop_at, -1);
        ASSERT_NE(toast_at, -1);
        EXPECT_GT(toast_at, backdrop_at);

        ui_->click(toast);
        frame_now();
        frame_now();
        EXPECT_EQ(ui_active_dialog(), dialog);
        ASSERT_EQ(toast_state.toasts.size(), 1u);
        EXPECT_EQ(toast_state.toasts[0].phase, ToastPhase::Leaving);
        run_ms(400);
        EXPECT_TRUE(toast_state.toasts.empty());
        EXPECT_EQ(ui_active_dialog(), dialog);
        ui_dialog_close();
        idle();
    }
}

TEST_F(ToastTest, OffTheMainThreadNothingIsAdded) {
    std::thread t([] { show_toast(ToastKind::Error, "from another thread"); });
    t.join();
    EXPECT_TRUE(toast_state.toasts.empty());
    show_toast(ToastKind::Error, "from the main thread");
    EXPECT_EQ(toast_state.toasts.size(), 1u);
    EXPECT_EQ(toast_state.next_toast_id, 1);
}

// The clipboard's problems reach the user as Error toasts, in the language in use, the
// engine's reason included; a paste that failed that way changes nothing.
TEST_F(ToastTest, ClipboardProblemsBecomeErrorToasts) {
    quarn::set_clipboard_problem_handler(&show_clipboard_problem);
    ui_->os().clipboard_read_failure = "the clipboard's owner stopped answering";
    std::string pasted = "before";
    EXPECT_FALSE(quarn::backend_clipboard_paste(nullptr, &pasted));
    EXPECT_EQ(pasted, "before");
    ui_->os().clipboard_read_failure.clear();
    ui_->os().clipboard_copy_failure = "another program holds the clipboard";
    EXPECT_FALSE(quarn::backend_clipboard_copy(nullptr, "text"));
    init_localization();
    i18n_use_language(Language::German);
    EXPECT_FALSE(quarn::backend_clipboard_copy(nullptr, "text"));
    i18n_use_language(Language::English);
    quarn::set_clipboard_problem_handler(nullptr);
    ui_->os().clipboard_copy_failure.clear();
    ASSERT_EQ(toast_state.toasts.size(), 3u);
    for (const Toast& t : toast_state.toasts) EXPECT_EQ(t.kind, ToastKind::Error);
    EXPECT_EQ(toast_state.toasts[0].message,
              "Nothing was pasted: the clipboard's text could not be read (the clipboard's owner "
              "stopped answering)");
    EXPECT_EQ(toast_state.toasts[1].message,
              "The text could not be copied to the clipboard: another program holds the "
              "clipboard");
    EXPECT_EQ(toast_state.toasts[2].message,
              "Der Text konnte nicht in die Zwischenablage kopiert werden: ein anderes Programm "
              "hält die Zwischenablage");
}

}  // namespace
}  // namespace tf::testing
