// The bordered table with a header row and a cell procedure, and the one-pixel border lines
// screens separate their parts with.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "app/widgets/theme.h"

namespace tf {

// A horizontal line 1 px high across the parent (an empty row in the Border colour).
void BORDER_H();
// A vertical line 1 px wide down the parent.
void BORDER_V();

struct TableColumn {
    std::string_view title;  // empty: no header text
    float width = 0;         // > 0: fixed width; otherwise it shares the width left over
};

// Builds the cell of `row` and `column` (its width rule is the column's). `background` is
// the cell's background colour.
using TableCellProc = void (*)(void* data, std::int64_t row, std::int64_t column, float width,
                               ThemeRgba background);

// A table keyed by `id` with one 40 px row per entry of `rows` (each row's key), separated by
// border lines; the header row (34 px, Panel) when `show_header`.
void draw_table(std::string_view id, std::span<const TableColumn> columns,
                std::span<const std::string_view> rows, TableCellProc cell, void* data,
                bool show_header);

}  // namespace tf
