// A press goes to what was under the pointer in the layout on screen when it came, and ends
// there: a control that its box shows only while hovered (a tab's close button), appearing
// under the held press, takes neither the release nor the hover.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/testing/ui_test_driver.h"
#include "engine/ui/ui.h"

namespace quarn {
namespace {

using test::UiDriver;

// A row 300 x 40 at (0, 0) that shows a close button 40 x 40 at its right end while it is
// hovered, and a plain button 300 x 40 below it.
struct HoverRow {
    bool row_clicked = false, close_clicked = false, below_clicked = false;
    bool close_shown = false;  // the row was hovered in the last build
    void build() {
        ui_set_next_pref_width(size_px(300));
        ui_set_next_pref_height(size_px(40));
        ui_set_next_layout_axis(Axis::X);
        Box* row = ui_create_box_with_id(Flag::MouseClickable, 1);
        const Signal rs = ui_signal_from_box(row);
        row_clicked |= rs.clicked();
        close_shown = rs.hovering();
        push_parent(row);
        ui_set_next_pref_width(size_px(260));
        ui_create_box_with_id({}, 4);
        if (close_shown) {
            ui_set_next_pref_width(size_px(40));
            ui_set_next_pref_height(size_px(40));
            Box* close = ui_create_box_with_id(Flag::MouseClickable, 2);
            close_clicked |= ui_signal_from_box(close).clicked();
        }
        pop_parent();
        ui_set_next_pref_width(size_px(300));
        ui_set_next_pref_height(size_px(40));
        Box* below = ui_create_box_with_id(Flag::MouseClickable, 3);
        below_clicked |= ui_signal_from_box(below).clicked();
    }
};

struct PressCase {
    const char* name;
    bool rested;      // the pointer rested at the press's place for a frame first
    Vec2f press_at;   // the pointer comes here with the press, in the same frame
    int held_frames;  // frames built while the button is held
    Vec2f release_at;
    bool row, close;  // what is clicked
};

const std::vector<PressCase> CASES = {
    {"a press on the shown close button closes", true, {280, 20}, 0, {280, 20}, false, true},
    {"a press that came with its move clicks the row it saw",
     false,
     {280, 20},
     0,
     {280, 20},
     true,
     false},
    {"the same held for frames still clicks the row", false, {280, 20}, 3, {280, 20}, true, false},
    {"a press on the row let go over the close button it showed",
     false,
     {20, 20},
     2,
     {280, 20},
     true,
     false},
    {"a press let go outside the row clicks nothing", false, {280, 20}, 1, {150, 60}, false, false},
    {"a rested press on the close let go on the row clicks nothing",
     true,
     {280, 20},
     1,
     {20, 20},
     false,
     false},
};

TEST(UiPress, APressEndsWhereItBegan) {
    for (const PressCase& c : CASES) {
        SCOPED_TRACE(c.name);
        UiDriver ui;
        HoverRow t;
        auto build = [&t] { t.build(); };
        ui.move_mouse({150, 300});  // away from both
        ui.frame(build);
        ui.frame(build);
        if (c.rested) {
            ui.move_mouse(c.press_at);
            ui.frame(build);
            ui.frame(build);
            ASSERT_TRUE(t.close_shown);
        }
        ui.move_mouse(c.press_at);
        ui.press();
        ui.one_frame(build);
        // While held, the pressed box stays hot and hovered, whatever it shows under the
        // pointer, so the tree settles instead of flickering.
        for (int i = 0; i < c.held_frames; ++i) {
            ui.one_frame(build);
            EXPECT_TRUE(t.close_shown) << "held frame " << i;
        }
        if (c.held_frames >= 2 && !c.rested) {
            EXPECT_FALSE(ui.one_frame(build)) << "a held press redraws every frame";
        }
        ui.move_mouse(c.release_at);
        ui.release();
        ui.frame(build);
        ui.frame(build);
        EXPECT_EQ(t.row_clicked, c.row);
        EXPECT_EQ(t.close_clicked, c.close);
        EXPECT_FALSE(t.below_clicked);
    }
}

}  // namespace
}  // namespace quarn
