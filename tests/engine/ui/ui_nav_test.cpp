// Hit testing and keyboard focus navigation.
#include <gtest/gtest.h>

#include <map>

#include "engine/testing/ui_test_driver.h"
#include "engine/ui/ui.h"

namespace quarn {
namespace {

using test::UiDriver;

// Focusable buttons at given positions (floating, 80 x 30), in tree order.
struct Grid {
    std::vector<Vec2f> at;
    std::vector<Box*> boxes;
    BoxFlags scope_flags{};
    std::uint32_t edit_index = 99;
    void build() {
        boxes.clear();
        ui_set_next_pref_width(size_pct(1));
        ui_set_next_pref_height(size_pct(1));
        Box* scope = ui_create_box_with_id(scope_flags, 0);
        push_parent(scope);
        for (std::size_t i = 0; i < at.size(); ++i) {
            ui_set_next_fixed_x(at[i][0]);
            ui_set_next_fixed_y(at[i][1]);
            ui_set_next_pref_width(size_px(80));
            ui_set_next_pref_height(size_px(30));
            BoxFlags f = Flag::MouseClickable | Flag::KeyboardClickable;
            if (i == edit_index) f |= Flag::KeyboardFocusEdit;
            Box* b = ui_create_box_with_id(f, static_cast<std::uint32_t>(i + 1));
            if (i == edit_index) b->text_input_id = 555;
            boxes.push_back(b);
        }
        pop_parent();
    }
    std::function<void()> fn() {
        return [this] { build(); };
    }
    int focused() const {
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            if (boxes[i]->key == ui_state.focus_key) return static_cast<int>(i);
        }
        return -1;
    }
};

TEST(UiNav, TabOrderWrapsBothWays) {
    struct Step {
        Scancode key;
        bool shift;
        int want;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"tab from none takes the first", {{Scancode::TAB, false, 0}, {Scancode::TAB, false, 1}}},
        {"shift+tab from none takes the last", {{Scancode::TAB, true, 2}}},
        {"tab wraps at the end", {{Scancode::TAB, true, 2}, {Scancode::TAB, false, 0}}},
        {"shift+tab wraps at the start",
         {{Scancode::TAB, false, 0}, {Scancode::TAB, true, 2}, {Scancode::TAB, true, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UiDriver ui;
        Grid g;
        g.at = {{0, 0}, {100, 0}, {200, 0}};
        ui.frame(g.fn());
        for (const Step& s : c.steps) {
            if (s.shift) {
                ui.key(s.key, {Scancode::LEFT_SHIFT});
            } else {
                ui.key(s.key);
            }
            ui.frame(g.fn());
            EXPECT_EQ(g.focused(), s.want);
            EXPECT_TRUE(ui_state.focus_visible);
        }
    }
}

TEST(UiNav, ModifiersOtherThanShiftNeverMove) {
    for (Scancode mod : {Scancode::LEFT_CTRL, Scancode::RIGHT_ALT, Scancode::LEFT_META}) {
        UiDriver ui;
        Grid g;
        g.at = {{0, 0}, {100, 0}};
        ui.frame(g.fn());
        ui.key(Scancode::TAB, {mod});
        ui.frame(g.fn());
        EXPECT_EQ(g.focused(), -1);
    }
}

TEST(UiNav, ArrowScoringPrefersStraightLines) {
    UiDriver ui;
    Grid g;
    // 0 is the start; below it: 1 straight down 100 (score 100), 2 nearer but diagonal
    // (30 right, 60 down: 60 + 2 x 30 = 120, the cross distance counting double); 3 has
    // 1's score: the earlier in tree order wins.
    g.at = {{100, 0}, {100, 100}, {130, 60}, {100, 100}};
    g.scope_flags = Flag::DefaultFocusNavY;
    ui.frame(g.fn());
    ui_state.focus_key = g.boxes[0]->key;
    ui.key(Scancode::DOWN);
    ui.frame(g.fn());
    EXPECT_EQ(g.focused(), 1);
    // Left/Right are not allowed in a vertical-only scope.
    ui.key(Scancode::RIGHT);
    ui.frame(g.fn());
    EXPECT_EQ(g.focused(), 1);
    ui.key(Scancode::UP);
    ui.frame(g.fn());
    EXPECT_EQ(g.focused(), 0);
    ui.key(Scancode::UP);  // nothing above: stays
    ui.frame(g.fn());
    EXPECT_EQ(g.focused(), 0);
}

TEST(UiNav, ArrowsLeftToTextWhileTypingTabCapturedByTextArea) {
    UiDriver ui;
    Grid g;
    g.at = {{0, 0}, {100, 0}, {200, 0}};
    ui.frame(g.fn());
    ui_state.focus_key = g.boxes[0]->key;
    ui_state.text_focus_id = 42;
    bool capture_tab = false;
    auto build = [&] {
        ui_state.text_focus_changed = true;  // the focused text widget is built
        ui_state.tab_captured = capture_tab;
        g.build();
    };
    ui.key(Scancode::RIGHT);
    ui.frame(build);
    EXPECT_EQ(g.focused(), 0);
    ui.key(Scancode::TAB);
    ui.frame(build);
    EXPECT_EQ(g.focused(), 1);
    EXPECT_EQ(ui_state.text_focus_id, 0u);  // moving to a non-edit target ends the typing
    ui_state.text_focus_id = 42;
    capture_tab = true;
    ui.key(Scancode::TAB);
    ui.frame(build);
    EXPECT_EQ(g.focused(), 1);
    ui_state.text_focus_id = 0;
}

TEST(UiNav, NavigatingToAnEditTargetGivesItTheTextFocus) {
    UiDriver ui;
    Grid g;
    g.at = {{0, 0}, {100, 0}};
    g.edit_index = 1;
    auto build = [&] {
        g.build();
        // The text widget keeps its focus alive while it is built.
        if (ui_state.focus_request == 555) ui_state.focus_request = 0;
        if (ui_state.text_focus_id == 555) ui_state.text_focus_changed = true;
    };
    ui.frame(build);
    ui.key_down(Scancode::TAB);
    ui.key_down(Scancode::TAB);  // a repeat read by the same pump: it moves in the next frame
    ui.key_up(Scancode::TAB);
    ui.one_frame(build);
    EXPECT_EQ(g.focused(), 0);
    ui.frame(build);
    EXPECT_EQ(g.focused(), 1);
    EXPECT_EQ(ui_state.text_focus_id, 555u);
}

// A dialog's first button shows its focus however the dialog was opened (Enter presses it);
// a popup's first item only when the keyboard had moved the focus before.
TEST(UiNav, EnteringADialogFocusesItsFirstTarget) {
    struct Case {
        bool popup;
        bool first_is_edit;
        bool saved_visible;
        bool want_visible;
    } cases[] = {{false, true, true, false},
                 {false, false, true, true},
                 {false, false, false, true},
                 {true, false, true, true},
                 {true, false, false, false}};
    for (const Case& c : cases) {
        UiDriver ui;
        Box* first = nullptr;
        auto build = [&] {
            if (ui_state.active_dialog_id == 0 && ui_state.open_popup_id == 0) return;
            push_parent(c.popup ? ui_state.popup_root : ui_state.dialog_root);
            for (int i = 0; i < 2; ++i) {
                ui_set_next_pref_width(size_px(80));
                BoxFlags f = Flag::KeyboardClickable;
                if (i == 0 && c.first_is_edit) f |= Flag::KeyboardFocusEdit;
                Box* b = ui_create_box_with_id(f, i + 1);
                if (i == 0) {
                    first = b;
                    b->text_input_id = c.first_is_edit ? 777 : 0;
                }
            }
            pop_parent();
        };
        ui.frame(build);
        (c.popup ? ui_state.open_popup_id : ui_state.active_dialog_id) = ui_id("dialog");
        ui_state.saved_focus_visible = c.saved_visible;
        ui_state.focus_key = 0;
        ui.frame(build);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(ui_state.focus_key, first->key);
        EXPECT_EQ(ui_state.focus_visible, c.want_visible);
        EXPECT_EQ(ui_state.text_focus_id, c.first_is_edit ? 777u : 0u);
        ui_state.active_dialog_id = ui_state.open_popup_id = 0;
    }
}

// A popup menu (rows 1-3, a column at x 0) with a submenu beside row 2 (items 11-13, at
// x 100, the last one lower than row 3): the popup opens at the row it prefers; a submenu
// asked to take the focus gets it on its first item, shown; while its item has the focus,
// Down, Up and Tab stay in it and Left gives the focus to its row; a submenu that did not ask
// leaves the keys to the menu, whose Down, Up and Tab pass it by, until Right on its row.
TEST(UiNav, ASubmenuHoldsTheKeysOnlyWhileItHasTheFocus) {
    constexpr Scancode TAB = Scancode::TAB, DOWN = Scancode::DOWN, UP = Scancode::UP,
                       LEFT = Scancode::LEFT, RIGHT = Scancode::RIGHT,
                       BACKTAB = Scancode::LEFT_SHIFT;  // stands for Shift+Tab
    struct Case {
        const char* name;
        int prefer;  // 0: none
        bool enter;
        std::vector<Scancode> keys;
        int focused;
        bool visible;
    } cases[] = {
        {"opens at its first row", 0, false, {}, 1, false},
        {"opens at the preferred row", 3, false, {}, 3, false},
        {"Tab passes the submenu by", 0, false, {TAB, TAB, TAB}, 1, true},
        {"Shift+Tab passes the submenu by", 0, false, {BACKTAB}, 3, true},
        {"Down passes the submenu by", 0, false, {DOWN, DOWN, DOWN}, 3, true},
        {"Right on another row stays", 0, false, {RIGHT}, 1, false},
        {"Right on its row goes in", 0, false, {DOWN, RIGHT}, 11, true},
        {"once there, Tab stays in the submenu", 0, false, {DOWN, RIGHT, TAB, TAB, TAB}, 11, true},
        {"a submenu just opened takes the focus", 0, true, {}, 11, true},
        {"Down stays in the submenu", 0, true, {DOWN, DOWN, DOWN}, 13, true},
        {"Up stays in the submenu", 0, true, {UP}, 11, true},
        {"Tab wraps in the submenu", 0, true, {TAB, TAB, TAB}, 11, true},
        {"Shift+Tab wraps in the submenu", 0, true, {BACKTAB}, 13, true},
        {"Left gives the focus to its row", 0, true, {DOWN, LEFT}, 2, true},
        {"then the menu has the keys", 0, true, {LEFT, UP}, 1, true},
        {"and Right goes back in", 0, true, {LEFT, RIGHT}, 11, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UiDriver ui;
        bool enter = c.enter;
        std::map<int, Box*> boxes;
        auto build = [&] {
            boxes.clear();
            if (ui_state.open_popup_id == 0) return;
            push_parent(ui_state.popup_root);
            for (int i = 1; i <= 3; ++i) {
                ui_set_next_fixed_x(0);
                ui_set_next_fixed_y(40.0f * static_cast<float>(i - 1));
                ui_set_next_pref_width(size_px(80));
                ui_set_next_pref_height(size_px(30));
                boxes[i] = ui_create_box_with_id(Flag::KeyboardClickable, i);
                if (i == c.prefer) ui_nav_prefer(boxes[i]);
            }
            ui_set_next_fixed_x(100);
            ui_set_next_fixed_y(40);
            ui_set_next_pref_width(size_px(80));
            ui_set_next_pref_height(size_px(120));
            ui_set_next_layout_axis(Axis::Y);
            Box* sub = ui_create_box_with_id({}, 10);
            ui_nav_confine(sub, boxes[2]);
            if (enter) ui_nav_enter(sub);
            enter = false;
            push_parent(sub);
            for (int i = 11; i <= 13; ++i) {
                ui_set_next_pref_width(size_px(80));
                ui_set_next_pref_height(size_px(30));
                boxes[i] = ui_create_box_with_id(Flag::KeyboardClickable, i);
            }
            pop_parent();
            pop_parent();
        };
        ui.frame(build);
        ui_state.open_popup_id = 7;
        ui_state.focus_key = 0;
        ui_state.saved_focus_visible = false;
        ui.frame(build);
        ui.frame(build);
        for (Scancode k : c.keys) {
            if (k == BACKTAB) {
                ui.key(TAB, {Scancode::LEFT_SHIFT});
            } else {
                ui.key(k);
            }
            ui.frame(build);
        }
        ASSERT_TRUE(boxes.count(c.focused));
        EXPECT_EQ(ui_state.focus_key, boxes[c.focused]->key);
        EXPECT_EQ(ui_state.focus_visible, c.visible);
        ui_state.open_popup_id = 0;
    }
}

TEST(UiNav, DefaultFocusSkipsTheLayers) {
    UiDriver ui;
    Box* found = nullptr;
    Box* wanted = nullptr;
    ui.frame([&] {
        push_parent(ui_state.popup_root);
        ui_create_box_with_id(Flag::DefaultFocusNavX, 1);
        pop_parent();
        Box* outer = ui_create_box_with_id({}, 2);
        push_parent(outer);
        wanted = ui_create_box_with_id(Flag::DefaultFocusNavY, 3);
        pop_parent();
        found = ui_nav_find_default_focus(ui_state.root_box);
    });
    EXPECT_EQ(found, wanted);
}

TEST(UiNav, FocusedBoxIsScrolledIntoView) {
    UiDriver ui;
    std::vector<Box*> rows;
    std::uint32_t list_key = 0;
    auto build = [&] {
        rows.clear();
        ui_set_next_pref_width(size_px(200));
        ui_set_next_pref_height(size_px(100));
        ui_set_next_layout_axis(Axis::Y);
        Box* list = ui_create_box_with_id(Flag::ScrollableY | Flag::ClipToBounds, 9);
        list_key = list->key;
        push_parent(list);
        for (int i = 0; i < 6; ++i) {
            ui_set_next_pref_width(size_px(200));
            ui_set_next_pref_height(size_px(40));
            rows.push_back(ui_create_box_with_id(Flag::KeyboardClickable, i + 1));
        }
        pop_parent();
    };
    ui.frame(build);
    ui_state.focus_key = rows[2]->key;
    ui.key(Scancode::TAB);
    ui.frame(build);  // focus on row 3 (y 120..160): offset + 60
    EXPECT_EQ(ui_state.scroll_offsets[list_key][1], 60);
    ui.frame(build);
    EXPECT_EQ(rows[3]->rect.y1, 100);
    ui.key(Scancode::TAB, {Scancode::LEFT_SHIFT});
    ui.key(Scancode::TAB, {Scancode::LEFT_SHIFT});
    ui.frame(build);  // only one move: row 2, still visible
    ui_state.focus_key = rows[1]->key;
    ui.key(Scancode::TAB, {Scancode::LEFT_SHIFT});
    ui.frame(build);  // row 0 at y -60: offset back to 0
    EXPECT_EQ(ui_state.scroll_offsets[list_key][1], 0);
}

// The offset that spares the rows kept whole, each row given as the offsets at which its top
// and its bottom meet the view's top edge, in a view 100 high.
TEST(UiNav, WholeRowsOffsetSparesBothEdges) {
    const std::vector<Vec2f> rows = {{0, 40}, {50, 90}, {100, 140}, {155, 195}, {200, 240}};
    struct Case {
        const char* name;
        float to, least, most, want;
    } cases[] = {
        {"both edges between rows: stays", 45, 0, 200, 45},
        {"the top edge in a row: on past it", 60, 55, 120, 95},
        {"or back, when that is nearer and still in range", 60, 40, 120, 50},
        {"the bottom edge in a row", 92, 80, 120, 95},
        {"none in range: the top edge alone, its row shown whole", 60, 58, 62, 50},
        {"below zero is zero", 5, -20, 10, 0},
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(ui_whole_rows_offset(rows, c.to, c.least, c.most, 100), c.want) << c.name;
    }
    // None in range, the top edge alone: its row scrolled past as far as `most` allows.
    EXPECT_FLOAT_EQ(ui_whole_rows_offset(std::vector<Vec2f>{{0, 42}, {130, 160}}, 20, 20, 45, 100),
                    42);
    // A row higher than the view never shows whole and is cut where it must be.
    EXPECT_FLOAT_EQ(ui_whole_rows_offset(std::vector<Vec2f>{{50, 200}}, 60, 0, 200, 100), 60);
}

// Tab down and up a scroll column of rows under a title: the row around each focused field
// shows whole, and neither edge of the column leaves a strip of the title.
TEST(UiNav, FocusMovesKeepRowsWhole) {
    UiDriver ui;
    std::vector<Box*> rows;
    Box* list = nullptr;
    Box* title = nullptr;
    auto build = [&] {
        rows.clear();
        ui_set_next_pref_width(size_px(200));
        ui_set_next_pref_height(size_px(130));
        ui_set_next_layout_axis(Axis::Y);
        ui_set_next_padding({0, 24, 0, 24});
        list = ui_create_box_with_id(Flag::ScrollableY | Flag::ClipToBounds, 9);
        push_parent(list);
        ui_set_next_pref_width(size_px(200));
        ui_set_next_pref_height(size_px(22));
        title = ui_create_box_with_id({}, 100);
        ui_keep_whole(title);
        for (int i = 0; i < 8; ++i) {
            ui_set_next_pref_width(size_px(200));
            ui_set_next_pref_height(size_px(10));
            ui_create_box_with_id({}, 200 + i);  // a gap
            // A row 40 high around a field 20 high, which takes the focus.
            ui_set_next_pref_width(size_px(200));
            ui_set_next_pref_height(size_px(40));
            ui_set_next_padding({0, 10, 0, 10});
            ui_set_next_layout_axis(Axis::Y);
            Box* row = ui_create_box_with_id({}, 300 + i);
            ui_keep_whole_with_focus(row);
            push_parent(row);
            ui_set_next_pref_width(size_px(200));
            ui_set_next_pref_height(size_px(20));
            rows.push_back(ui_create_box_with_id(Flag::KeyboardClickable, i + 1));
            pop_parent();
        }
        pop_parent();
    };
    auto shown = [&](const Box* b) {
        if (b->rect.y0 >= list->rect.y0 - 0.01f && b->rect.y1 <= list->rect.y1 + 0.01f) return 1;
        if (b->rect.y1 <= list->rect.y0 || b->rect.y0 >= list->rect.y1) return -1;
        return 0;
    };
    ui.frame(build);
    ui_state.focus_key = rows[0]->key;
    auto check = [&](const std::string& when) {
        ui.frame(build);
        ui.frame(build);  // the new offset is laid out
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (rows[i]->key == ui_state.focus_key) {
                EXPECT_EQ(shown(rows[i]->parent), 1) << "the focused row, " << when;
            }
        }
        EXPECT_NE(shown(title), 0) << "a strip of the title, " << when;
    };
    for (int i = 1; i < 8; ++i) {
        ui.key(Scancode::TAB);
        check("Tab to row " + std::to_string(i));
    }
    for (int i = 6; i >= 0; --i) {
        ui.key(Scancode::TAB, {Scancode::LEFT_SHIFT});
        check("Shift+Tab to row " + std::to_string(i));
    }
}

TEST(UiHit, ClippedAwayBoxIsNoTarget) {
    UiDriver ui;
    Box* inner = nullptr;
    ui.frame([&] {
        ui_set_next_pref_width(size_px(100));
        ui_set_next_pref_height(size_px(0));  // a closed-over area
        Box* area = ui_create_box_with_id(Flag::ClipToBounds, 1);
        push_parent(area);
        ui_set_next_fixed_y(0);
        ui_set_next_pref_width(size_px(100));
        ui_set_next_pref_height(size_px(30));
        inner = ui_create_box_with_id(Flag::MouseClickable, 2);
        pop_parent();
    });
    EXPECT_EQ(inner->rect, (Rect{0, 0, 100, 30}));  // on screen by its own rect
    EXPECT_EQ(clickable_target_at_point({50, 10}), 0u);
}

TEST(UiHit, WheelPassesToTheOuterScrollerAtTheEndAndStopsAtAnOccluder) {
    UiDriver ui;
    std::uint32_t outer_key = 0, inner_key = 0;
    bool popup = false;
    auto build = [&] {
        ui_set_next_pref_width(size_px(300));
        ui_set_next_pref_height(size_px(200));
        ui_set_next_layout_axis(Axis::Y);
        Box* outer = ui_create_box_with_id(Flag::ScrollableY | Flag::ClipToBounds, 1);
        outer_key = outer->key;
        push_parent(outer);
        ui_set_next_pref_width(size_px(300));
        ui_set_next_pref_height(size_px(100));
        ui_set_next_layout_axis(Axis::Y);
        Box* inner = ui_create_box_with_id(Flag::ScrollableY | Flag::ClipToBounds, 2);
        inner_key = inner->key;
        push_parent(inner);
        ui_set_next_pref_height(size_px(140));  // inner content 140 in 100: max 40
        ui_create_box_with_id({}, 3);
        pop_parent();
        ui_set_next_pref_height(size_px(300));  // outer content 400 in 200: max 200
        ui_create_box_with_id({}, 4);
        pop_parent();
        if (popup) {
            push_parent(ui_state.popup_root);
            ui_set_next_fixed_x(0);
            ui_set_next_fixed_y(0);
            ui_set_next_pref_width(size_px(300));
            ui_set_next_pref_height(size_px(100));
            ui_create_box_with_id(Flag::OccludesBelow, 5);
            pop_parent();
        }
    };
    ui.frame(build);
    ui.move_mouse({50, 50});
    ui.wheel({0, -1});
    ui.frame(build);
    EXPECT_EQ(ui_state.scroll_offsets[inner_key][1], 40);  // clamped to its end
    EXPECT_EQ(ui_state.scroll_offsets.count(outer_key) ? ui_state.scroll_offsets[outer_key][1] : 0,
              0);
    ui.wheel({0, -1});
    ui.frame(build);
    EXPECT_EQ(ui_state.scroll_offsets[outer_key][1], 40);  // passed on to the outer one
    EXPECT_EQ(ui_state.scroll_offsets[inner_key][1], 40);
    popup = true;
    ui.frame(build);
    ui.move_mouse({50, 10});  // the outer moved up by 40: the inner is still under the popup
    ui.wheel({0, 1});
    ui.frame(build);
    EXPECT_EQ(ui_state.scroll_offsets[outer_key][1], 40);
    EXPECT_EQ(ui_state.scroll_offsets[inner_key][1], 40);
}

TEST(UiHit, HoverTargets) {
    UiDriver ui;
    std::uint32_t outer = 0, inner = 0;
    auto build = [&] {
        ui_set_next_pref_width(size_px(200));
        ui_set_next_pref_height(size_px(200));
        Box* o = ui_create_box_with_id(Flag::MouseHoverable, 1);
        push_parent(o);
        ui_set_next_pref_width(size_px(50));
        Box* i = ui_create_box_with_id(Flag::MouseHoverable, 2);
        pop_parent();
        outer = o->key;
        inner = i->key;
    };
    ui.frame(build);
    EXPECT_EQ(hover_target_at_point({10, 10}), inner);
    EXPECT_EQ(hover_target_at_point({100, 100}), outer);
    EXPECT_EQ(hover_target_at_point({500, 500}), 0u);
}

}  // namespace
}  // namespace quarn
