// Tooltips at the window's edges, through the icon buttons that show them, and the warning
// icon that takes no space without a message.
#include "app/widgets/tooltips.h"

#include "app/widgets/buttons.h"
#include "engine/widgets/ui_widgets.h"
#include "tests/app/widgets/widget_fixture.h"

namespace tf {
namespace {

using quarn::Box;
using quarn::Rect;
using quarn::ui_state;

TEST_F(WidgetTest, IconButtonTooltipNearTheTopAndRightEdges) {
    struct Case {
        const char* name;
        float x, y;  // the button's position
        bool below;
        bool at_right_edge;
    } cases[] = {
        {"middle", 400, 300, false, false},
        {"top edge", 400, 0, true, false},
        {"top right corner", 980, 0, true, true},
    };
    for (const Case& c : cases) {
        // Tearing down and setting up by hand gives each case a new driver and a reset application
        // state, so no pointer position or open tooltip carries over from the case before.
        TearDown();
        SetUp();
        Box* button = nullptr;
        auto build = [&] {
            quarn::ui_set_next_fixed_x(c.x);
            quarn::ui_set_next_fixed_y(c.y);
            quarn::ui_row();
            draw_icon_button(ICON::Copy, 16, ButtonVariant::TertiaryGrey,
                             IconButtonSize::ExtraSmall, "Copy to clipboard");
            // The row is still the top parent here, so its first child is the button. The pointer
            // is taken again on every build, because a box stays valid only through the next one.
            button = quarn::ui_top_parent()->first;
            quarn::pop_parent();
        };
        frame(build);
        hover(button, build);
        EXPECT_EQ(ui_state.tooltip_root->first, nullptr) << c.name;  // not yet
        wait_for_tooltip(build);
        const Box* tip = ui_state.tooltip_root->first;
        ASSERT_NE(tip, nullptr) << c.name;
        const Rect a = button->rect, t = tip->rect;
        EXPECT_EQ(tip->background_color, role(ThemeColor::Panel)) << c.name;
        EXPECT_EQ(tip->border_color, role(ThemeColor::Border)) << c.name;
        EXPECT_EQ(tip->first->font_size, 12) << c.name;
        if (c.below) {
            // A button at y = 0 leaves no room above it, so the tip's top edge lies 10 below the
            // button instead of its bottom edge 10 above.
            EXPECT_EQ(t.y0, a.y1 + 10) << c.name;
        } else {
            EXPECT_EQ(t.y1, a.y0 - 10) << c.name;
        }
        if (c.at_right_edge) {
            // The fixture's window is 1000 wide. Centred on a button that starts at x = 980, the
            // tip would run out of the window, so it is pushed left until it ends at 996.
            EXPECT_EQ(t.x1, 1000 - 4) << c.name;
        } else {
            EXPECT_NEAR((t.x0 + t.x1) / 2, (a.x0 + a.x1) / 2, 0.5f) << c.name;
        }
    }
}

TEST_F(WidgetTest, WarningIconWithoutAMessageTakesNoSpace) {
    std::string message;
    auto build = [&] {
        quarn::ui_row();
        quarn::ui_text_with_id("before", 1);
        draw_warning_icon("url", message);
        quarn::ui_text_with_id("after", 2);
        quarn::pop_parent();
    };
    frame(build);
    const Box* before = ui->find_by_text("before");
    // A count of two shows that no box was made at all, not merely an empty one.
    EXPECT_EQ(before->parent->child_count, 2);
    EXPECT_EQ(ui->find_by_text("after")->rect.x0, before->rect.x1);
    // The lambda holds the message by reference, so the next build sees the new text.
    message = "Invalid URL";
    frame(build);
    const Box* icon = ui->find_by_text(icon_glyph(ICON::Warning));
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->text_color, rgb_color(0xF79009));
    EXPECT_GT(ui->find_by_text("after")->rect.x0, ui->find_by_text("before")->rect.x1);
    hover(icon, build);
    EXPECT_EQ(quarn::engine.cursor_kind, quarn::CursorKind::ARROW);
    wait_for_tooltip(build);
    EXPECT_NE(ui->find_by_text("Invalid URL"), nullptr);
}

}  // namespace
}  // namespace tf
