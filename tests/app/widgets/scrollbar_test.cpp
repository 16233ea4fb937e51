// The application's vertical scrollbar beside a scroll column.
#include "app/widgets/scrollbar.h"

#include "engine/widgets/ui_floating.h"
#include "engine/widgets/ui_widgets.h"
#include "tests/app/widgets/widget_fixture.h"

namespace tf {
namespace {

// Adds nothing to the fixture; it only gives these tests a suite name of their own.
class ScrollbarTest : public WidgetTest {};

TEST_F(ScrollbarTest, SixPixelsWideFullHeightInTheBorderColour) {
    quarn::Box* bar = nullptr;
    auto build = [&] {
        quarn::ui_set_next_pref_width(quarn::size_px(300));
        quarn::ui_set_next_pref_height(quarn::size_px(200));
        quarn::ui_row();
        quarn::ui_set_next_pref_width(quarn::size_px(200));
        // The column takes the row's full 200 pixels, which is the height the bar must have too.
        quarn::ui_set_next_pref_height(quarn::size_pct(1.0f));
        quarn::Box* column = quarn::ui_scroll_column();
        for (int i = 0; i < 20; ++i) quarn::ui_text("row");
        quarn::pop_parent();
        // Made after the column is popped, so the bar becomes its sibling in the row instead of
        // scrolling with the rows.
        bar = SCROLLBAR_V(column, quarn::ui_id("test_scrollbar"));
        quarn::pop_parent();
    };
    frame(build);
    frame(build);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->rect.x1 - bar->rect.x0, 6);
    EXPECT_EQ(bar->rect.y1 - bar->rect.y0, 200);
    // Component 3 is the alpha: the bar's background is fully transparent.
    EXPECT_EQ(bar->background_color[3], 0.0f);
    EXPECT_EQ(bar->border_color, theme_color(ThemeColor::Border));
    EXPECT_EQ(bar->border_radius, 8);
}

}  // namespace
}  // namespace tf
