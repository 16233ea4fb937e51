// The table: its frame alone when empty, fixed and shared column widths, border lines
// between rows and columns, and the header's looks.
#include "app/widgets/table.h"

#include <functional>
#include <string>
#include <vector>

#include "engine/widgets/ui_widgets.h"
#include "tests/app/widgets/widget_fixture.h"
#include "tests/support/wcag_contrast.h"

namespace tf {
namespace {

using quarn::Box;

// Stands in for a real cell drawer: it notes each call as "row,column" in call order, so a test
// can check which cells were asked for. The function is static with a void* first parameter, so
// the Cells object to write to travels through draw_table as the data pointer and has to outlive
// the frame.
struct Cells {
    std::vector<std::string> calls;
    static void cell(void* data, std::int64_t row, std::int64_t column, float width,
                     ThemeRgba background) {
        auto* self = static_cast<Cells*>(data);
        self->calls.push_back(std::to_string(row) + "," + std::to_string(column));
        // A positive width is asked for in pixels, any other as the whole of the parent. The size
        // and colour calls apply to the next box made, so they have to stand before
        // ui_create_box_with_id.
        quarn::ui_set_next_pref_width(width > 0 ? quarn::size_px(width) : quarn::size_pct(1));
        quarn::ui_set_next_pref_height(quarn::size_pct(1));
        quarn::ui_set_next_background_color(background);
        quarn::ui_create_box_with_id(quarn::Flag::DrawBackground, 0);
    }
};

TEST_F(WidgetTest, TableWithoutHeaderOrRowsIsOnlyItsFrame) {
    const TableColumn columns[] = {{"Key", 0}, {"Value", 0}};
    Cells cells;
    Box* table = nullptr;
    frame([&] {
        draw_table("empty", columns, {}, &Cells::cell, &cells, false);
        // Straight after draw_table the table is the newest child of the current parent, so it is
        // picked up inside the frame callback, before anything else is added.
        table = quarn::ui_top_parent()->last;
    });
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->child_count, 0);
    EXPECT_EQ(table->size[1], 2);  // the 1 px padding above and below
    EXPECT_EQ(table->size[0], 1000);
    EXPECT_TRUE(table->flags.has(quarn::Flag::DrawBorder));
    EXPECT_EQ(table->border_color, control_outline_color());
    EXPECT_TRUE(cells.calls.empty());
}

TEST_F(WidgetTest, ZeroWidthColumnTakesWhatTheFixedColumnsLeave) {
    const TableColumn columns[] = {{"", 40}, {"Key", 0}, {"", 60}};
    const std::string_view rows[] = {"a", "b"};
    Cells cells;
    Box* table = nullptr;
    auto build = [&] {
        // This width goes to the column, not the table. The table fills it, and its 1 px padding
        // on each side leaves the 598 px used below.
        quarn::ui_set_next_pref_width(quarn::size_px(600));
        quarn::ui_column();
        draw_table("vars", columns, rows, &Cells::cell, &cells, true);
        table = quarn::ui_top_parent()->last;
        quarn::pop_parent();
    };
    frame(build);
    ASSERT_NE(table, nullptr);
    // Header, line, row, line, row.
    ASSERT_EQ(table->child_count, 5);
    const Box* header = table->first;
    EXPECT_EQ(header->size[1], 34);
    // Cells and vertical lines: 40 | rest | 60 within 598 px.
    std::vector<float> widths;
    for (const Box* c = header->first; c; c = c->next) widths.push_back(c->size[0]);
    // The two vertical lines take their pixels from the zero-width column: 598 - 40 - 60 - 2 =
    // 496.
    EXPECT_EQ(widths, (std::vector<float>{40, 1, 598 - 40 - 60 - 2, 1, 60}));
    // Cells and lines alternate among the header's children, so two steps from the first cell skip
    // the line and reach the "Key" cell.
    const Box* key_head = header->first->next->next;
    EXPECT_EQ(key_head->background_color, role(ThemeColor::Panel));
    ASSERT_NE(key_head->first, nullptr);
    EXPECT_EQ(key_head->first->display_string, "Key");
    EXPECT_EQ(key_head->first->font_weight, 700);
    EXPECT_EQ(key_head->first->font_size, 12);
    EXPECT_EQ(header->first->first, nullptr);  // no title, no text
    const Box* row = header->next->next;
    EXPECT_EQ(header->next->size, (quarn::Vec2f{598, 1}));
    EXPECT_EQ(row->size[1], 40);
    widths.clear();
    for (const Box* c = row->first; c; c = c->next) widths.push_back(c->size[0]);
    EXPECT_EQ(widths, (std::vector<float>{40, 1, 598 - 40 - 60 - 2, 1, 60}));
    EXPECT_EQ(row->first->background_color, role(ThemeColor::Surface));
    // Cells are drawn row by row, left to right within a row. The header adds no entry, as its
    // titles do not go through the callback.
    EXPECT_EQ(cells.calls, (std::vector<std::string>{"0,0", "0,1", "0,2", "1,0", "1,1", "1,2"}));
}

TEST_F(WidgetTest, HeaderWithoutRowsHasNoLineBelowIt) {
    const TableColumn columns[] = {{"Name", 0}};
    Box* table = nullptr;
    frame([&] {
        // The data pointer can be null only because no rows means no calls: Cells::cell would
        // write through it.
        draw_table("cookies", columns, {}, &Cells::cell, nullptr, true);
        table = quarn::ui_top_parent()->last;
    });
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->child_count, 1);
    // The header's 34 px and the padding's 2; a line under the header would make it 37.
    EXPECT_EQ(table->size[1], 34 + 2);
}

// Draws all 50 rows once to record where each one sits, then draws windows of the same table and
// expects every row drawn to keep its place.
TEST_F(WidgetTest, WindowedRowsSitWhereTheFullTableHasThem) {
    const TableColumn columns[] = {{"Key", 0}};
    constexpr std::size_t COUNT = 50;
    std::vector<std::string> keys;
    for (std::size_t i = 0; i < COUNT; ++i) keys.push_back(std::to_string(i));
    // These views point into the strings of keys, so keys has to be complete before this line and
    // stay unchanged while rows is in use.
    const std::vector<std::string_view> rows(keys.begin(), keys.end());
    // The full table: where each row is and how tall the table is.
    Cells full_cells;
    Box* table = nullptr;
    frame([&] {
        draw_table("t", columns, rows, &Cells::cell, &full_cells, true);
        table = quarn::ui_top_parent()->last;
    });
    ASSERT_NE(table, nullptr);
    const float full_height = table->size[1];
    std::vector<float> row_top;
    // The walk starts after the header, and the height of 40 tells rows from the 1 px lines
    // between them.
    for (const Box* b = table->first->next; b; b = b->next)
        if (b->size[1] == 40) row_top.push_back(b->rect.y0);
    ASSERT_EQ(row_top.size(), COUNT);

    struct Case {
        // The range is half-open: {10, 20} draws rows 10 to 19, {7, 7} and {0, 0} draw none, and
        // {49, 80} is cut at the count and draws row 49 alone.
        TableRowRange range;
    } cases[] = {{{0, 5}}, {{10, 20}}, {{45, 50}}, {{0, 50}}, {{7, 7}}, {{0, 0}}, {{49, 80}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.range.first) + ".." + std::to_string(c.range.last));
        Cells cells;
        frame([&] {
            draw_table_rows("t", columns, COUNT, c.range, &Cells::cell, &cells, true);
            table = quarn::ui_top_parent()->last;
        });
        // Rows left out still count towards the height; otherwise the scroll length would change
        // as the window moves.
        EXPECT_EQ(table->size[1], full_height);
        const std::size_t last = std::min(c.range.last, COUNT);
        std::vector<std::string> want;
        for (std::size_t i = c.range.first; i < last; ++i) want.push_back(std::to_string(i) + ",0");
        EXPECT_EQ(cells.calls, want);
        std::size_t i = c.range.first;
        for (const Box* b = table->first->next; b; b = b->next) {
            if (b->size[1] != 40) continue;
            ASSERT_LT(i, last);
            EXPECT_EQ(b->rect.y0, row_top[i]) << i;
            ++i;
        }
        // Shows that no row of the window was missed. For {49, 80} i ends at 50; for {7, 7} the
        // loop finds no row and i stays 7.
        EXPECT_EQ(i, std::max(c.range.first, last));
    }
}

TEST_F(WidgetTest, RowsInViewOfALongTable) {
    // Rows start 36 px down (padding, header, line); each takes 41 px with its line.
    struct Case {
        std::size_t count;
        double top, bottom;
        // Row k starts at 36 + 41k, and two spare rows are added on both sides, cut to the table.
        // In the second case top is the start of row 100, so first is 98. The bottom, 4546, is
        // exactly where row 110 starts; that row counts as reached, and last, being one past the
        // end, is 110 + 2 + 1 = 113.
        std::size_t first, last;
    } cases[] = {
        {1000, 0, 600, 0, 16},  // rows 0..13 in view, two more below
        {1000, 36 + 41 * 100, 36 + 41 * 100 + 410, 98, 113},
        {1000, 41000, 41600, 997, 1000},
        {1000, 99999, 100600, 1000, 1000},  // scrolled past the end
        {0, 0, 600, 0, 0},
        {3, 0, 600, 0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.top);
        const TableRowRange r = table_rows_in_view(c.count, true, c.top, c.bottom);
        EXPECT_EQ(r.first, c.first);
        EXPECT_EQ(r.last, c.last);
    }
}

TEST_F(WidgetTest, BorderLinesAreOnePixelAcrossTheirParent) {
    Box* h = nullptr;
    Box* v = nullptr;
    frame([&] {
        quarn::ui_set_next_pref_width(quarn::size_px(200));
        quarn::ui_set_next_pref_height(quarn::size_px(50));
        quarn::ui_column();
        BORDER_H();
        h = quarn::ui_top_parent()->last;
        // The row's 30 px differ from the column's 50, so the height of v shows that it follows
        // its direct parent.
        quarn::ui_set_next_pref_height(quarn::size_px(30));
        quarn::ui_row();
        BORDER_V();
        v = quarn::ui_top_parent()->last;
        quarn::pop_parent();
        quarn::pop_parent();
    });
    EXPECT_EQ(h->size, (quarn::Vec2f{200, 1}));
    EXPECT_EQ(v->size, (quarn::Vec2f{1, 30}));
    EXPECT_EQ(h->background_color, role(ThemeColor::Border));
    EXPECT_TRUE(v->flags.has(quarn::Flag::DrawBackground));
}

TEST_F(WidgetTest, ATablesLinesShowWhereItsEmptyCellsAreInEveryTheme) {
    // A table of empty input cells shows only its lines: each stands at 3:1 against the cells'
    // ground and the header's, whole pixels wide.
    const TableColumn columns[] = {{"Key", 0}, {"Value", 0}};
    const std::string_view rows[] = {"a", "b"};
    Cells cells;
    for (int t = 0; t < THEME_COUNT; ++t) {
        theme_set_active(static_cast<Theme>(t));
        SCOPED_TRACE(std::string(enum_name(static_cast<Theme>(t))));
        Box* table = nullptr;
        frame([&] {
            draw_table("cells", columns, rows, &Cells::cell, &cells, true);
            table = quarn::ui_top_parent()->last;
        });
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(table->border_thickness, 1);
        int lines = 0;
        // The vertical lines lie inside the header and the rows, so the walk has to recurse; a
        // std::function lets the lambda call itself by name.
        const std::function<void(const Box*)> walk = [&](const Box* b) {
            for (const Box* c = b->first; c; c = c->next) {
                // A line is taken to be a painted box without children that is exactly 1 px in one
                // direction.
                const bool line = c->flags.has(quarn::Flag::DrawBackground) && !c->first &&
                                  (c->size[0] == 1 || c->size[1] == 1);
                if (line) {
                    ++lines;
                    for (ThemeColor ground : {ThemeColor::Surface, ThemeColor::Panel})
                        EXPECT_GE(test::wcag_contrast(c->background_color, role(ground)), 3.0);
                }
                walk(c);
            }
        };
        walk(table);
        // Three vertical lines, one each in the header and the two rows, plus the two horizontal
        // ones.
        EXPECT_EQ(lines, 5)
            << "between the columns of the header and of each row, under the header, "
               "between the rows";
        for (ThemeColor ground : {ThemeColor::Background, ThemeColor::Surface})
            EXPECT_GE(test::wcag_contrast(table->border_color, role(ground)), 3.0);
    }
    // The active theme outlives the test, so it is set back after the loop has gone through them
    // all.
    theme_set_active(Theme::Light);
}

}  // namespace
}  // namespace tf
