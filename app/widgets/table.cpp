#include "app/widgets/table.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/text.h"
#include "engine/widgets/ui_widgets.h"

namespace tf {

using namespace quarn;

namespace {

void border_line(BoxSize width, BoxSize height, UiSrcLoc loc = {}) {
    ui_set_next_pref_width(width, loc);
    ui_set_next_pref_height(height, loc);
    ui_set_next_background_color(theme_color(ThemeColor::Border), loc);
    ui_set_next_layout_axis(Axis::X, loc);
    ui_create_box_with_id(Flag::DrawBackground, 0, loc);
}

// A table's own lines, between its cells and around it: its cells are inputs (or read as
// such), and their lines are all that shows where an empty one is, so they are drawn in the
// outline of controls, which stands out against the grounds.
void grid_line(BoxSize width, BoxSize height, UiSrcLoc loc = {}) {
    ui_set_next_pref_width(width, loc);
    ui_set_next_pref_height(height, loc);
    ui_set_next_background_color(control_outline_color(), loc);
    ui_set_next_layout_axis(Axis::X, loc);
    ui_create_box_with_id(Flag::DrawBackground, 0, loc);
}

void grid_h() {
    grid_line(size_pct(1), size_px(1));
}

void grid_v() {
    grid_line(size_px(1), size_pct(1));
}

BoxSize column_width(const TableColumn& c) {
    return c.width > 0 ? size_px(c.width) : size_pct(1);
}

}  // namespace

void BORDER_H() {
    border_line(size_pct(1), size_px(1));
}

void BORDER_V() {
    border_line(size_px(1), size_pct(1));
}

namespace {

constexpr float HEADER_HEIGHT = 34;
constexpr float ROW_HEIGHT = 40;
constexpr float ROW_PITCH = ROW_HEIGHT + 1;  // a row and the border line under it

// The table with the rows [first, last) of `count` built, keyed by `row_key(i)`; the others
// keep their room as empty space above and below.
template <typename RowKey>
void draw_table_range(std::string_view id, std::span<const TableColumn> columns, std::size_t count,
                      std::size_t first, std::size_t last, const RowKey& row_key,
                      TableCellProc cell, void* data, bool show_header) {
    ui_set_next_pref_width(size_pct(1));
    ui_set_next_pref_height(size_children());
    ui_set_next_border_thickness(1);
    ui_set_next_border_color(control_outline_color());
    ui_set_next_layout_axis(Axis::Y);
    ui_set_next_padding({1, 1, 1, 1});
    Box* table = ui_create_box_with_id(Flag::DrawBorder | Flag::ClipToBounds, fnv1a32(id));
    push_parent(table);
    // The header row
    if (show_header) {
        ui_set_next_pref_width(size_pct(1));
        ui_set_next_pref_height(size_px(HEADER_HEIGHT));
        // A scroll that follows the focus shows the header whole or not at all, and a row whole
        // with the focus in it.
        ui_keep_whole(ui_row(fnv1a32(fmt::format("{}_header", id))));
        for (std::size_t j = 0; j < columns.size(); ++j) {
            if (j > 0) grid_v();
            ui_set_next_pref_width(column_width(columns[j]));
            ui_set_next_pref_height(size_pct(1));
            ui_set_next_background_color(theme_color(ThemeColor::Panel));
            ui_set_next_align_y(Align::Center);
            ui_set_next_layout_axis(Axis::X);
            Box* head = ui_create_box_with_id(Flag::DrawBackground | Flag::ClipToBounds,
                                              fnv1a32(fmt::format("{}_h_{}", id, j)));
            if (!columns[j].title.empty()) {
                push_parent(head);
                ui_padding(12, 0, 12, 0);
                ui_set_next_text_color(theme_color(ThemeColor::TextSecondary));
                ui_set_next_font_weight(700);
                ui_text_sized(columns[j].title, 12);
                pop_parent();
            }
        }
        pop_parent();
        if (count > 0) grid_h();
    }
    // The rows, between the room of those not built: each row above the first built one with
    // its border line under it, each row below the last one with its line above it.
    if (first == last) {
        if (count > 0) ui_spacer(size_px(static_cast<float>(count) * ROW_PITCH - 1));
        pop_parent();
        return;
    }
    if (first > 0) ui_spacer(size_px(static_cast<float>(first) * ROW_PITCH));
    const ThemeRgba background = theme_color(ThemeColor::Surface);
    for (std::size_t i = first; i < last; ++i) {
        if (i > first) grid_h();
        ui_set_next_pref_width(size_pct(1));
        ui_set_next_pref_height(size_px(ROW_HEIGHT));
        ui_keep_whole_with_focus(ui_row(fnv1a32(fmt::format("{}_row_{}", id, row_key(i)))));
        for (std::size_t j = 0; j < columns.size(); ++j) {
            if (j > 0) grid_v();
            if (cell) {
                cell(data, static_cast<std::int64_t>(i), static_cast<std::int64_t>(j),
                     columns[j].width, background);
            }
        }
        pop_parent();
    }
    if (last < count) ui_spacer(size_px(static_cast<float>(count - last) * ROW_PITCH));
    pop_parent();
}

}  // namespace

void draw_table(std::string_view id, std::span<const TableColumn> columns,
                std::span<const std::string_view> rows, TableCellProc cell, void* data,
                bool show_header) {
    draw_table_range(
        id, columns, rows.size(), 0, rows.size(), [&](std::size_t i) { return rows[i]; }, cell,
        data, show_header);
}

TableRowRange table_rows_in_view(std::size_t count, bool show_header, double top, double bottom,
                                 std::size_t margin) {
    // Rows start below the table's padding and its header row with its border line.
    const double head = 1 + (show_header && count > 0 ? HEADER_HEIGHT + 1 : 0);
    const double from = std::max(0.0, (top - head) / ROW_PITCH);
    const double to = std::max(0.0, (bottom - head) / ROW_PITCH);
    TableRowRange r;
    const auto first = static_cast<std::size_t>(from);
    r.first = std::min(count, first > margin ? first - margin : 0);
    r.last = std::min(count, static_cast<std::size_t>(to) + 1 + margin);
    if (r.last < r.first) r.last = r.first;
    return r;
}

void draw_table_rows(std::string_view id, std::span<const TableColumn> columns, std::size_t count,
                     TableRowRange range, TableCellProc cell, void* data, bool show_header) {
    range.last = std::min(range.last, count);
    range.first = std::min(range.first, range.last);
    draw_table_range(
        id, columns, count, range.first, range.last, [](std::size_t i) { return i; }, cell, data,
        show_header);
}

}  // namespace tf
