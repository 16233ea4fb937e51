// Context-menu rows: keyed by the whole id, the hover colour and cursor, the danger colour,
// and the popup's look.
#include "app/widgets/menus.h"

#include "engine/widgets/ui_floating.h"
#include "engine/widgets/ui_widgets.h"
#include "tests/app/widgets/widget_fixture.h"

namespace tf {
namespace {

using quarn::Box;

// Draws the same build with the popup closed, open, hovered and clicked. The rows are found by
// their label text, and the row itself is the label's parent.
TEST_F(WidgetTest, ContextMenuRowsHoverClickAndShowDanger) {
    const std::uint32_t popup = quarn::ui_id("tab_context_menu");
    Box* menu = nullptr;
    int closed = 0;
    auto build = [&] {
        // Has to run before the popup's box is made, which then takes the surface, border and
        // radius checked below.
        context_menu_style();
        menu = nullptr;
        // While the popup is closed nothing was pushed, so returning here skips both pops. When it
        // is open, the pops close the column and then the popup.
        if (!quarn::ui_popup_begin(popup, nullptr)) return;
        menu = quarn::ui_top_parent();
        quarn::ui_set_next_pref_width(quarn::size_px(160));
        quarn::ui_set_next_pref_height(quarn::size_children());
        quarn::ui_column();
        draw_context_menu_item("rename###tab", "Rename", false);
        if (draw_context_menu_item("close###tab", "Close", true)) ++closed;
        quarn::pop_parent();
        quarn::pop_parent();
    };
    ui->move_mouse({100, 100});
    frame(build);
    quarn::ui_popup_open(popup);
    frame(build);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->background_color, role(ThemeColor::Surface));
    EXPECT_EQ(menu->border_color, role(ThemeColor::Border));
    EXPECT_EQ(menu->border_radius, 8);
    EXPECT_TRUE(menu->flags.has(quarn::Flag::DrawBorder));
    const Box* close = ui->find_by_text("Close")->parent;
    EXPECT_EQ(ui->find_by_text("Close")->text_color, role(ThemeColor::Error));
    EXPECT_EQ(ui->find_by_text("Rename")->text_color, role(ThemeColor::TextSecondary));
    EXPECT_EQ(close->background_color, TRANSPARENT_COLOR);
    EXPECT_EQ(close->padding, (quarn::Vec4f{8, 4, 8, 4}));
    // The row fills the whole width of the 160 pixel column, not only that of its label.
    EXPECT_EQ(close->size[0], 160);
    hover(close, build);
    // Looked up again, since the hover ran further builds.
    close = ui->find_by_text("Close")->parent;
    EXPECT_EQ(close->background_color, role(ThemeColor::SurfaceHover));
    EXPECT_EQ(quarn::engine.cursor_kind, quarn::CursorKind::HAND);
    ui->click(close);
    frame(build);
    // Counted over all builds, so a click reported twice would fail too.
    EXPECT_EQ(closed, 1);
}

TEST_F(WidgetTest, ContextMenuRowIsKeyedByItsWholeId) {
    // The same "###" part: keys differ, since the label convention does not apply.
    frame([&] {
        draw_context_menu_item("a###x", "Same", false);
        draw_context_menu_item("b###x", "Same", false);
    });
    auto rows = ui->find_all_by_text("Same");
    ASSERT_EQ(rows.size(), 2u);
    // The key belongs to the row, not to the label inside it, hence the parents.
    EXPECT_NE(rows[0]->parent->key, rows[1]->parent->key);
}

}  // namespace
}  // namespace tf
