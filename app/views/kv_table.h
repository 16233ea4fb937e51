// The key-value table behind the query parameters, the headers, the URL-encoded body and
// environment variables: an enabled check, a key input (with completion from a list), a
// value input and a delete button per row. It edits the row texts in place and reports
// toggles and deletions; the caller owns the rows and decides what those mean.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "app/widgets/table.h"
#include "app/widgets/theme.h"

namespace tf {

struct KvTableRow {
    std::int64_t id = 0;         // the row record's id, printed into UI ids
    std::string* key = nullptr;  // edited in place
    std::string* value = nullptr;
    bool disabled = false;
    std::string warning;  // shown by the key cell; empty for none
};

struct KvTableResult {
    bool changed = false;             // a key or value text changed (typed, or a suggestion taken)
    std::int64_t changed_index = -1;  // the row whose text changed
    std::int64_t toggled_index = -1;
    std::int64_t deleted_index = -1;
};

KvTableResult draw_kv_table(std::string_view id, std::span<const KvTableRow> rows, bool show_header,
                            std::span<const std::string_view> suggestions);

// draw_kv_table for long tables (no completion): only the rows in `range` of the table's
// `count` are built, `rows` holding those in order; the others keep their room. The indexes
// of the result count from the table's first row.
KvTableResult draw_kv_table_window(std::string_view id, std::size_t count, TableRowRange range,
                                   std::span<const KvTableRow> rows, bool show_header);

// One bordered cell input as every editable grid uses it; true when the text changed by
// typing or by taking a suggestion.
bool draw_kv_cell_input(std::string_view id, std::string* text, std::string_view placeholder,
                        bool disabled, ThemeRgba background, std::string_view warning,
                        std::span<const std::string_view> suggestions);

// The check and delete cells of a row: a box of the column's width (the rest of the row
// when the width is 0) holding the check mark or the close glyph; true when clicked.
bool draw_kv_check_cell(std::string_view id, float width, ThemeRgba background, bool checked);
bool draw_kv_delete_cell(std::string_view id, float width, ThemeRgba background);

// The completion dropdown's arrow keys: the frame turn calls this before every build (with
// the tab switcher's state), then the completion state's per-frame part is cleared.
void request_editor_completion_keys(bool switcher_open);

// The completion matches of a typed key in list order: every entry when the trimmed text is
// empty, else those containing it, both compared lower-cased.
std::vector<std::string_view> key_completion_matches(std::string_view typed,
                                                     std::span<const std::string_view> list);

}  // namespace tf
