// The switcher's list on the screen: its rows in most-recently-used order, the pointer that
// takes the highlight only when it moves, clicks on a row and outside the panel.
#include <gtest/gtest.h>

#include "app/shell/frame_loop.h"
#include "app/shell/startup.h"
#include "app/widgets/theme.h"
#include "engine/platform/keyboard.h"
#include "engine/testing/ui_test_driver.h"
#include "tests/support/tabs_fixture.h"

namespace tf::testing {
namespace {

using quarn::Box;
using quarn::Scancode;
using quarn::test::DriverText;
using quarn::test::UiDriver;

class SwitcherTest : public TabsTest {
protected:
    void SetUp() override {
        TabsTest::SetUp();
        ui_ = std::make_unique<UiDriver>(quarn::Vec2f{1000, 600}, DriverText::Real);
        session_schedule_set_clock(&engine_session_clock());
        for (const char* n : {"Alpha", "Beta", "Gamma"}) open_request(n);
        state.active_tab_index = 2;  // used in the order Alpha Beta Gamma
        settle();
        ui_->key_down(Scancode::LEFT_CTRL);
        ui_->key(Scancode::TAB);
        settle();
    }
    void TearDown() override {
        ui_.reset();
        TabsTest::TearDown();
    }
    void settle() {
        for (int i = 0; i < 20 && quarn::frame_turn(shell_frame_hooks()).built; ++i) {
        }
    }
    // The switcher's row of a tab (the tab bar shows the same name further up the tree).
    Box* row(std::string_view name) const {
        const std::vector<Box*> texts = ui_->find_all_by_text(name);
        return texts.empty() ? nullptr : texts.back()->parent;
    }

    std::unique_ptr<UiDriver> ui_;
};

TEST_F(SwitcherTest, RowsInRecentOrderWithThePreviousTabHighlighted) {
    ASSERT_TRUE(state.shell.switcher_open);
    Box* gamma = row("Gamma");
    Box* beta = row("Beta");
    Box* alpha = row("Alpha");
    ASSERT_TRUE(gamma && beta && alpha);
    EXPECT_LT(gamma->rect.y1, beta->rect.y0);
    EXPECT_LT(beta->rect.y1, alpha->rect.y0);
    EXPECT_EQ(beta->background_color, theme_color(ThemeColor::SurfaceHover));
    EXPECT_EQ(gamma->background_color[3], 0.0f);
    // The method tag leads each row; the panel is 360 px wide over the dimmed window.
    EXPECT_EQ(beta->first->display_string, "GET");
    EXPECT_EQ(beta->parent->rect.x1 - beta->parent->rect.x0, 360);
    Box* backdrop = beta->parent->parent;
    EXPECT_EQ(backdrop->background_color, (quarn::Vec4f{0, 0, 0, 0.35f}));
    EXPECT_EQ(backdrop->rect, (quarn::Rect{0, 0, 1000, 600}));
}

TEST_F(SwitcherTest, OnlyAMovingPointerTakesTheHighlight) {
    ui_->move_mouse(quarn::test::UiDriver::centre(row("Alpha")));
    settle();
    EXPECT_EQ(state.shell.switcher_highlight, 2);
    // The keyboard moves it on; the pointer resting over Alpha does not take it back.
    ui_->key(Scancode::TAB);
    settle();
    EXPECT_EQ(state.shell.switcher_highlight, 0);
    ui_->advance_ms(100);
    settle();
    EXPECT_EQ(state.shell.switcher_highlight, 0);
    ui_->key_up(Scancode::LEFT_CTRL);
    settle();
    EXPECT_EQ(tabs_text(), "Alpha Beta [Gamma]");
}

TEST_F(SwitcherTest, ClickOnARowCommitsItAndOutsideThePanelKeepsTheActiveTab) {
    ui_->click(row("Alpha"));
    settle();
    EXPECT_FALSE(state.shell.switcher_open);
    EXPECT_EQ(tabs_text(), "[Alpha] Beta Gamma");

    ui_->key(Scancode::TAB);  // Ctrl is still held
    settle();
    ASSERT_TRUE(state.shell.switcher_open);
    // Between the rows, on the panel itself: nothing.
    Box* first = row("Alpha");
    ui_->click_at({500, first->rect.y1 + 2});
    settle();
    EXPECT_TRUE(state.shell.switcher_open);
    ui_->click_at({50, 50});
    settle();
    EXPECT_FALSE(state.shell.switcher_open);
    EXPECT_EQ(tabs_text(), "[Alpha] Beta Gamma");
    ui_->key_up(Scancode::LEFT_CTRL);
}

}  // namespace
}  // namespace tf::testing
