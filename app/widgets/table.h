// The bordered table with a header row and a cell procedure, and the one-pixel border lines
// screens separate their parts with.
#pragma once

#include <cstddef>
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

// Rows [first, last) of a table.
struct TableRowRange {
    std::size_t first = 0;
    std::size_t last = 0;
};

// The rows of a table of `count` rows that a view from `top` to `bottom` (pixels from the
// table's top edge) shows, with `margin` more rows on each side.
TableRowRange table_rows_in_view(std::size_t count, bool show_header, double top, double bottom,
                                 std::size_t margin = 2);

// draw_table for long tables: builds only the rows in `range` of `count` rows, each keyed by
// its index, and keeps the room of the others, so that the table is as tall and its rows sit
// where they would in the full table.
void draw_table_rows(std::string_view id, std::span<const TableColumn> columns, std::size_t count,
                     TableRowRange range, TableCellProc cell, void* data, bool show_header);

}  // namespace tf
