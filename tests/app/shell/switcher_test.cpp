// The switcher's list on the screen: its rows in most-recently-used order, the pointer that
// takes the highlight only when it moves, clicks on a row and outside the panel; and the
// list's opening, moving and committing, and a closed tab closing it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/actions/action_hooks.h"
#include "app/actions/tabs.h"
#include "app/shell/frame_loop.h"
#include "app/shell/hooks.h"
#include "app/shell/shell_state.h"
#include "app/shell/startup.h"
#include "app/shell/switcher.h"
#include "app/shell/tab_bar.h"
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
    ASSERT_TRUE(shell_state.switcher_open);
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
    EXPECT_EQ(shell_state.switcher_highlight, 2);
    // The keyboard moves it on; the pointer resting over Alpha does not take it back.
    ui_->key(Scancode::TAB);
    settle();
    EXPECT_EQ(shell_state.switcher_highlight, 0);
    ui_->advance_ms(100);
    settle();
    EXPECT_EQ(shell_state.switcher_highlight, 0);
    ui_->key_up(Scancode::LEFT_CTRL);
    settle();
    EXPECT_EQ(tabs_text(), "Alpha Beta [Gamma]");
}

TEST_F(SwitcherTest, ClickOnARowCommitsItAndOutsideThePanelKeepsTheActiveTab) {
    ui_->click(row("Alpha"));
    settle();
    EXPECT_FALSE(shell_state.switcher_open);
    EXPECT_EQ(tabs_text(), "[Alpha] Beta Gamma");

    ui_->key(Scancode::TAB);  // Ctrl is still held
    settle();
    ASSERT_TRUE(shell_state.switcher_open);
    // Between the rows, on the panel itself: nothing.
    Box* first = row("Alpha");
    ui_->click_at({500, first->rect.y1 + 2});
    settle();
    EXPECT_TRUE(shell_state.switcher_open);
    ui_->click_at({50, 50});
    settle();
    EXPECT_FALSE(shell_state.switcher_open);
    EXPECT_EQ(tabs_text(), "[Alpha] Beta Gamma");
    ui_->key_up(Scancode::LEFT_CTRL);
}

// Twenty tabs at 1000x600: the panel stays inside the window, and wherever the highlight
// goes (forward past the end and round, backward, and opened backward on the last row) its
// row is shown whole inside the panel; a click on it switches to that tab.
TEST_F(SwitcherTest, AListTallerThanTheWindowScrollsToKeepTheHighlightedRowInView) {
    ui_->key_up(Scancode::LEFT_CTRL);
    settle();
    for (int i = 0; i < 17; ++i) open_request("Tab " + std::to_string(i));
    state.active_tab_index = 19;
    settle();
    struct Step {
        const char* what;
        bool backward;
        int presses;
    } steps[] = {{"forward round the end", false, 25}, {"backward", true, 6}};
    auto check = [&](const std::string& what) {
        SCOPED_TRACE(what);
        const std::int64_t h = shell_state.switcher_highlight;
        ASSERT_GE(h, 0);
        const TabItem& tab = state.tabs[static_cast<std::size_t>(
            shell_state.switcher_items[static_cast<std::size_t>(h)])];
        Box* highlighted = row(display_name(tab_title(tab)));
        ASSERT_NE(highlighted, nullptr);
        Box* panel = highlighted->parent;
        EXPECT_GE(panel->rect.y0, 0);
        EXPECT_LE(panel->rect.y1, 600);
        EXPECT_GE(highlighted->rect.y0, panel->rect.y0) << h;
        EXPECT_LE(highlighted->rect.y1, panel->rect.y1) << h;
    };
    ui_->key_down(Scancode::LEFT_CTRL);
    for (const Step& s : steps) {
        for (int i = 0; i < s.presses; ++i) {
            if (s.backward) {
                ui_->key(Scancode::TAB, {Scancode::LEFT_SHIFT});
            } else {
                ui_->key(Scancode::TAB);
            }
            settle();
            ASSERT_TRUE(shell_state.switcher_open);
            check(std::string(s.what) + " " + std::to_string(i));
        }
    }
    ui_->key(Scancode::ESCAPE);
    settle();
    ASSERT_FALSE(shell_state.switcher_open);
    ui_->key_up(Scancode::LEFT_CTRL);
    settle();
    // Opened backward: the least recent tab, the list's last row.
    ui_->key_down(Scancode::LEFT_CTRL);
    ui_->key(Scancode::TAB, {Scancode::LEFT_SHIFT});
    settle();
    ASSERT_TRUE(shell_state.switcher_open);
    ASSERT_EQ(shell_state.switcher_highlight, 19);
    check("opened backward");
    const std::int64_t target = shell_state.switcher_items[19];
    ui_->click(row(display_name(tab_title(state.tabs[static_cast<std::size_t>(target)]))));
    settle();
    EXPECT_FALSE(shell_state.switcher_open);
    EXPECT_EQ(state.active_tab_index, target);
    ui_->key_up(Scancode::LEFT_CTRL);
}

// The switcher's list itself: opening, moving and committing, and a closed tab closing it.
class SwitcherListTest : public TabsTest {};

TEST_F(SwitcherListTest, SwitcherEnd) {
    struct Case {
        bool open;
        std::vector<std::int64_t> items;
        std::int64_t highlight;
        bool commit;
        const char* tabs;
        const char* mru;
    } cases[] = {
        {true, {2, 1, 0}, 1, true, "a [b] c", "a c b"},
        {true, {2, 1, 0}, 2, true, "[a] b c", "b c a"},
        {true, {2, 1, 0}, 1, false, "a b [c]", "a b c"},  // no commit: active stays
        {true, {2, 1, 0}, 7, true, "a b [c]", "a b c"},   // highlight outside the rows
        {true, {2, 9, 0}, 1, true, "a b [c]", "a b c"},   // row names a tab that is gone
        {false, {2, 1, 0}, 1, true, "a b [c]", "a b c"},  // closed: nothing at all
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        for (const char* n : {"a", "b", "c"}) open_request(n);
        state.active_tab_index = 2;
        shell_state.switcher_open = c.open;
        shell_state.switcher_items = c.items;
        shell_state.switcher_highlight = c.highlight;
        tab_switcher_end(c.commit);
        EXPECT_EQ(tabs_text(), c.tabs);
        EXPECT_EQ(mru_text(), c.mru);
        EXPECT_FALSE(shell_state.switcher_open);
        if (c.open) {
            EXPECT_EQ(shell_state.switcher_highlight, -1);
            EXPECT_TRUE(shell_state.switcher_items.empty());
        }
    }
}

TEST_F(SwitcherListTest, SwitcherStart) {
    // Tabs a b c ... opened in order, then used in the given order (the last one active).
    struct Case {
        int tabs;
        std::vector<int> used;
        std::int64_t active;  // -1: none
        std::int64_t direction;
        bool open;
        std::vector<std::int64_t> rows;
        std::int64_t highlight;
        const char* shown;  // tabs_text() afterwards
    } cases[] = {
        {1, {0}, 0, 1, false, {}, -1, "[a]"},        // one tab: nothing
        {2, {0, 1}, 1, 1, false, {}, -1, "[a] b"},   // two: swapped at once, no list
        {2, {0, 1}, -1, 1, false, {}, -1, "[a] b"},  // two, none active: the first
        {2, {1, 0}, 0, -1, false, {}, -1, "a [b]"},
        {3, {0, 1, 2}, 2, 1, true, {2, 1, 0}, 1, "a b [c]"},   // A B C used: B highlighted
        {3, {0, 1, 2}, 2, -1, true, {2, 1, 0}, 2, "a b [c]"},  // backwards: A
        {4, {3, 1, 0, 2}, 2, 1, true, {2, 0, 1, 3}, 1, "a b [c] d"},
        {3, {0, 1, 2}, 0, 1, true, {0, 2, 1}, 1, "[a] b c"},  // the active tab counts first
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        const char* names[] = {"a", "b", "c", "d"};
        for (int i = 0; i < c.tabs; ++i) open_request(names[i]);
        for (int u : c.used) touch_tab_mru(state.tabs[static_cast<std::size_t>(u)].serial);
        state.active_tab_index = c.active;
        tab_switcher_start(c.direction);
        const std::string trace =
            std::to_string(c.tabs) + " tabs, direction " + std::to_string(c.direction);
        EXPECT_EQ(shell_state.switcher_open, c.open) << trace;
        EXPECT_EQ(shell_state.switcher_items, c.rows) << trace;
        EXPECT_EQ(shell_state.switcher_highlight, c.highlight) << trace;
        EXPECT_EQ(tabs_text(), c.shown) << trace;
    }
}

TEST_F(SwitcherListTest, SwitcherUsedTwiceAndWrappingMoves) {
    for (const char* n : {"a", "b", "c"}) open_request(n);
    state.active_tab_index = 2;  // used in the order a b c
    tab_switcher_start(1);
    tab_switcher_end(true);
    EXPECT_EQ(tabs_text(), "a [b] c");
    tab_switcher_start(1);
    EXPECT_EQ(shell_state.switcher_items, (std::vector<std::int64_t>{1, 2, 0}));
    // Further presses move the highlight and wrap both ways.
    const std::int64_t moves[] = {1, 1, 1, -1, -1};
    const std::int64_t expected[] = {2, 0, 1, 0, 2};
    for (int i = 0; i < 5; ++i) {
        tab_switcher_start(moves[i]);
        EXPECT_EQ(shell_state.switcher_highlight, expected[i]) << i;
    }
    tab_switcher_end(true);
    EXPECT_EQ(tabs_text(), "[a] b c");
}

TEST_F(SwitcherListTest, ClosingATabClosesTheSwitcherAndLeavesTheMru) {
    for (const char* n : {"a", "b", "c"}) open_request(n);
    state.active_tab_index = 0;
    set_action_hooks(shell_action_hooks());
    shell_state.switcher_open = true;
    shell_state.switcher_items = {0, 1, 2};
    shell_state.switcher_highlight = 1;
    shell_state.entering_tabs.insert(state.tabs[1].serial);
    begin_close_tabs(std::vector<std::int64_t>{1}, 0);
    EXPECT_FALSE(shell_state.switcher_open);
    EXPECT_EQ(shell_state.switcher_highlight, -1);
    EXPECT_EQ(mru_text(), "a c");
    EXPECT_TRUE(shell_state.entering_tabs.empty());
    set_action_hooks({});
}

// Each press of Ctrl+Tab, Ctrl+Shift+Tab, Ctrl+Down and Ctrl+Up moves the highlight, whatever
// frame it reaches: each in a frame of its own, queued one behind the other (the event pump
// gives each the next frame, so the second lands in the frame after the one that opened the
// list), or several in one frame; releasing Ctrl activates the highlighted tab, and a press
// right after the release opens the list again.
class SwitcherKeysTest : public TabsTest {
protected:
    enum class Delivery { OwnFrames, Queued, OneFrame };

    void SetUp() override {
        TabsTest::SetUp();
        ui_ = std::make_unique<UiDriver>(quarn::Vec2f{1000, 600}, DriverText::Real);
        session_schedule_set_clock(&engine_session_clock());
    }
    void TearDown() override {
        ui_.reset();
        TabsTest::TearDown();
    }
    void settle() {
        for (int i = 0; i < 20 && quarn::frame_turn(shell_frame_hooks()).built; ++i) {
        }
    }
    // One press: T Ctrl+Tab, S Ctrl+Shift+Tab, D Ctrl+Down, U Ctrl+Up (Ctrl is held).
    static quarn::UiInputEvent event_of(char press) {
        quarn::UiInputEvent e;
        e.kind = quarn::UiInputEventKind::Key;
        e.modifiers = quarn::ModifierMask::LEFT_CTRL;
        switch (press) {
            case 'S':
                e.modifiers = e.modifiers | quarn::ModifierMask::LEFT_SHIFT;
                [[fallthrough]];
            case 'T':
                e.scancode = Scancode::TAB;
                e.keycode = quarn::Keycode::TAB;
                break;
            case 'D':
                e.scancode = Scancode::DOWN;
                e.keycode = quarn::Keycode::DOWN;
                break;
            default:
                e.scancode = Scancode::UP;
                e.keycode = quarn::Keycode::UP;
                break;
        }
        return e;
    }
    void script(char press) {
        const quarn::UiInputEvent e = event_of(press);
        if (press == 'S') {
            ui_->key(e.scancode, {Scancode::LEFT_SHIFT});
        } else {
            ui_->key(e.scancode);
        }
    }
    // The presses of one Ctrl hold, all in the frame that is built next.
    void in_one_frame(std::string_view presses) {
        quarn::FrameTurnHooks hooks = shell_frame_hooks();
        hooks.after_drain = [presses, after = hooks.after_drain] {
            for (char p : presses) quarn::ui_state.input_events.push_back(event_of(p));
            if (after) after();
        };
        quarn::frame_turn(hooks, quarn::FrameTurnKind::Build);
        settle();
    }
    // Holds Ctrl over each group of presses ('|' releases it and holds it again), then
    // releases it.
    void press(std::string_view presses, Delivery how) {
        ui_->key_down(Scancode::LEFT_CTRL);
        if (how != Delivery::Queued) settle();
        std::string group;
        auto flush = [&] {
            if (how == Delivery::OneFrame && !group.empty()) in_one_frame(group);
            group.clear();
        };
        for (char p : presses) {
            if (p == '|') {
                flush();
                ui_->key_up(Scancode::LEFT_CTRL);
                ui_->key_down(Scancode::LEFT_CTRL);
                if (how != Delivery::Queued) settle();
                continue;
            }
            if (how == Delivery::OneFrame) {
                group += p;
                continue;
            }
            script(p);
            if (how == Delivery::OwnFrames) settle();
        }
        flush();
        ui_->key_up(Scancode::LEFT_CTRL);
        settle();
    }

    std::unique_ptr<UiDriver> ui_;
};

TEST_F(SwitcherKeysTest, EveryPressCountsAndReleasingCtrlChoosesTheTab) {
    struct Case {
        int tabs;  // a b c ... used in that order, the last active
        const char* presses;
        const char* chosen;  // tabs_text() after Ctrl is released
    } cases[] = {
        // Five tabs: the list shows e d c b a, the previous tab d highlighted.
        {5, "T", "a b c [d] e"},
        {5, "TT", "a b [c] d e"},
        {5, "TTS", "a b c [d] e"},
        {5, "STT", "a b c [d] e"},  // backwards from a, then forwards past e
        {5, "TDUU", "a b c d [e]"},
        {5, "TTTTTT", "a b c [d] e"},  // wraps from a to e
        {5, "SS", "a [b] c d e"},
        {5, "T|T", "a b c d [e]"},   // d chosen, then the previous tab again
        {5, "TT|S", "[a] b c d e"},  // c chosen, then backwards: the least recent
        {3, "TTT", "a b [c]"},
        // Two tabs swap at each press, without a list.
        {2, "T", "[a] b"},
        {2, "TT", "a [b]"},
        {2, "TTT", "[a] b"},
    };
    const std::pair<Delivery, const char*> deliveries[] = {
        {Delivery::OwnFrames, "each in a frame of its own"},
        {Delivery::Queued, "queued"},
        {Delivery::OneFrame, "in one frame"},
    };
    for (const auto& [how, delivery] : deliveries) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(delivery) + ": " + std::to_string(c.tabs) + " tabs, " +
                         c.presses);
            TearDown();
            SetUp();
            const char* names[] = {"a", "b", "c", "d", "e"};
            for (int i = 0; i < c.tabs; ++i) open_request(names[i]);
            state.active_tab_index = c.tabs - 1;
            settle();
            press(c.presses, how);
            EXPECT_FALSE(shell_state.switcher_open);
            EXPECT_EQ(tabs_text(), c.chosen);
        }
    }
}

}  // namespace
}  // namespace tf::testing
