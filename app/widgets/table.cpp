#include "app/widgets/table.h"

#include <fmt/format.h>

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

void draw_table(std::string_view id, std::span<const TableColumn> columns,
                std::span<const std::string_view> rows, TableCellProc cell, void* data,
                bool show_header) {
    // 1.
    ui_set_next_pref_width(size_pct(1));
    ui_set_next_pref_height(size_children());
    ui_set_next_border_thickness(1);
    ui_set_next_border_color(theme_color(ThemeColor::Border));
    ui_set_next_layout_axis(Axis::Y);
    ui_set_next_padding({1, 1, 1, 1});
    Box* table = ui_create_box_with_id(Flag::DrawBorder | Flag::ClipToBounds, fnv1a32(id));
    push_parent(table);
    // 2.
    if (show_header) {
        ui_set_next_pref_width(size_pct(1));
        ui_set_next_pref_height(size_px(34));
        ui_row(fnv1a32(fmt::format("{}_header", id)));
        for (std::size_t j = 0; j < columns.size(); ++j) {
            if (j > 0) BORDER_V();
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
        if (!rows.empty()) BORDER_H();
    }
    // 3.
    const ThemeRgba background = theme_color(ThemeColor::Surface);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i > 0) BORDER_H();
        ui_set_next_pref_width(size_pct(1));
        ui_set_next_pref_height(size_px(40));
        ui_row(fnv1a32(fmt::format("{}_row_{}", id, rows[i])));
        for (std::size_t j = 0; j < columns.size(); ++j) {
            if (j > 0) BORDER_V();
            if (cell) {
                cell(data, static_cast<std::int64_t>(i), static_cast<std::int64_t>(j),
                     columns[j].width, background);
            }
        }
        pop_parent();
    }
    pop_parent();
}

}  // namespace tf
