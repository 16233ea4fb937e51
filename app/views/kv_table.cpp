/*
 * Builds the rows of the key-value table through the shared table widget, which calls kv_cell for
 * each cell and gets its context as a TableData. Edits go straight into the row texts, while
 * clicks and changed rows are noted in the KvTableResult returned for that frame. A focused key
 * input with suggestions hands over to key_completion, which draws the dropdown and writes a
 * suggestion taken into the same text. The completion's state lives in request_editor.completion
 * and spans frames: a build leaves open and count there, and request_editor_completion_keys must
 * run before the next build to turn them into arrow-key handling and clear them.
 */
#include "app/views/kv_table.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <vector>

#include "app/model/i18n.h"
#include "app/views/env_var_marks.h"
#include "app/views/request_editor_state.h"
#include "app/widgets/table.h"
#include "app/widgets/toggles.h"
#include "app/widgets/tooltips.h"
#include "base/text.h"
#include "base/utf8.h"
#include "engine/widgets/ui_floating.h"
#include "engine/widgets/ui_line_input.h"
#include "engine/widgets/ui_widgets.h"

namespace tf {

using namespace quarn;

namespace {

// The shortcut scope of the completion's arrow keys (the shell knows it as
// KEY_AUTOCOMPLETE_SHORTCUT_SCOPE).
constexpr std::uint32_t AUTOCOMPLETE_SCOPE_ID = 0xbb065d8a;
constexpr float SUGGESTION_ROW = 30;
constexpr float SUGGESTION_GAP = 4;
constexpr float DROPDOWN_MAX = 280;

// Folds byte by byte. The cast to unsigned char is needed because std::tolower is undefined for
// negative values, which the bytes of UTF-8 sequences are where char is signed.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// What kv_cell needs, passed through the table's void pointer. It holds only views and a pointer
// to the result, so it is valid just for the draw call of the function that fills it.
struct TableData {
    std::string_view id;
    std::span<const KvTableRow> rows;
    KvTableResult* result;
    std::span<const std::string_view> suggestions;
    std::size_t first = 0;  // the table row of rows[0]
};

// The ui_set_next_ calls apply to the box created next, so no other box may be created between
// them and the return.
Box* cell_box(std::uint32_t key, float width, ThemeRgba background, BoxFlags flags) {
    ui_set_next_pref_width(width > 0 ? size_px(width) : size_pct(1.0f));
    ui_set_next_pref_height(size_pct(1.0f));
    ui_set_next_align_x(Align::Center);
    ui_set_next_align_y(Align::Center);
    ui_set_next_layout_axis(Axis::X);
    ui_set_next_background_color(background);
    return ui_create_box_with_id(Flag::DrawBackground | flags, key);
}

// `row` counts from the table's first row, while `rows` may hold only a window of it: with first =
// 100, row 103 reads rows[3] but is reported as 103. UI ids are made from the record's id, not
// from the row index, so an input keeps its identity when rows above it are removed.
void kv_cell(void* data, std::int64_t row, std::int64_t column, float width, ThemeRgba background) {
    auto& d = *static_cast<TableData*>(data);
    const KvTableRow& r = d.rows[static_cast<std::size_t>(row) - d.first];
    switch (column) {
        case 0:
            if (draw_kv_check_cell(fmt::format("{}_cb_{}", d.id, r.id), width, background,
                                   !r.disabled))
                d.result->toggled_index = row;
            break;
        case 1:
            if (draw_kv_cell_input(fmt::format("{}_key_{}", d.id, r.id), r.key, i18n_get("Key"),
                                   r.disabled, background, r.warning, d.suggestions)) {
                d.result->changed = true;
                d.result->changed_index = row;
            }
            break;
        case 2:
            if (draw_kv_cell_input(fmt::format("{}_value_{}", d.id, r.id), r.value,
                                   i18n_get("Value"), r.disabled, background, {}, {})) {
                d.result->changed = true;
                d.result->changed_index = row;
            }
            break;
        case 3:
            if (draw_kv_delete_cell(fmt::format("{}_del_{}", d.id, r.id), width, background))
                d.result->deleted_index = row;
            break;
        default:
            break;
    }
}

// Key inputs without the focus call this on every build, so the owner check matters: without it, a
// row drawn after the focused one would drop the focused input's area.
void release_companion(std::uint32_t key) {
    if (ui_state.text_input_companion_area.owner == key) ui_text_input_companion_area_release(key);
}

// Puts a suggestion taken into the key input, with the caret after it, so that typing goes
// on at its end.
void take_suggestion(std::uint32_t key, std::string* text, std::string_view suggestion) {
    *text = std::string(suggestion);
    // Both ends of the selection at the same byte offset make it an empty one, a plain caret.
    // Without a stored state for the input only the text is replaced.
    if (TextInputState* s = ui_text_input_state_find(key)) {
        const int end = static_cast<int>(text->size());
        s->edit.selection[0] = end;
        s->edit.selection[1] = end;
        s->caret_reset_ns = engine_clock_ns();
    }
}

// The completion of a focused key input; true when a suggestion was taken.
bool key_completion(std::uint32_t key, std::string* text, Box* cell, bool submitted,
                    std::span<const std::string_view> suggestions) {
    KeyAutocompleteState& ac = request_editor.completion;
    const std::string typed = lower(trim(*text));
    const std::vector<std::string_view> matches = key_completion_matches(*text, suggestions);
    // There is nothing to offer when no entry matches or when the single match is already typed,
    // apart from case. With "accept" typed, a list holding only "Accept" closes, but one that also
    // holds "Accept-Encoding" stays open.
    if (matches.empty() || (matches.size() == 1 && lower(matches[0]) == typed)) {
        release_companion(key);
        return false;
    }
    // All key inputs share one completion state, so an input that takes it over starts at the
    // first suggestion.
    if (ac.owner_id != key) {
        ac.owner_id = key;
        ac.highlight = 0;
    }
    const auto n = static_cast<std::int64_t>(matches.size());
    // Typing can shorten the list under the highlight: 5 with three matches left becomes 2. The
    // early return above guarantees n is at least 1, which keeps the clamp's bounds in order.
    ac.highlight = std::clamp<std::int64_t>(ac.highlight, 0, n - 1);
    ac.count = n;
    ac.open = true;
    // Handled before the dropdown is built, so the frame that takes a suggestion no longer shows
    // the list. Clearing `open` also keeps the arrow keys from being claimed before the next
    // build.
    if (submitted) {
        take_suggestion(key, text, matches[static_cast<std::size_t>(ac.highlight)]);
        ac.open = false;
        release_companion(key);
        return true;
    }
    Rect r;
    if (!ui_target_rect(cell->key, &r, false)) return false;
    // Rows, the gaps between them and 8 of padding at top and bottom. Seven suggestions need 7 *
    // 30 + 6 * 4 + 16 = 250 and fit; eight would need 284, so from there the height stays at 280
    // and the list scrolls.
    const float height = std::min(
        SUGGESTION_ROW * static_cast<float>(n) + SUGGESTION_GAP * static_cast<float>(n - 1) + 16,
        DROPDOWN_MAX);
    ui_set_next_background_color(theme_color(ThemeColor::Surface));
    ui_set_next_border_color(theme_color(ThemeColor::Border));
    ui_set_next_border_thickness(0.5f);
    ui_set_next_border_radius(8);
    Box* dropdown = ui_anchored_dropdown_begin(r.x0, r.y1 + 4, r.x1 - r.x0, height);
    if (!dropdown) return false;
    Rect dr;
    if (ui_target_rect(dropdown->key, &dr, false)) ui_text_input_companion_area_set(key, dr);

    ui_set_next_pref_width(size_pct(1.0f));
    ui_set_next_pref_height(size_pct(1.0f));
    ui_set_next_layout_axis(Axis::Y);
    ui_set_next_padding({8, 8, 8, 8});
    Box* scroll = ui_create_box_with_id(Flag::ClipToBounds | Flag::ScrollableY,
                                        fnv1a32(fmt::format("{}_ac_scroll", key)));
    push_parent(scroll);
    // Set only by the arrow keys, so scrolling by other means is not pulled back to the highlight
    // on each frame.
    if (ac.scroll_pending) {
        ac.scroll_pending = false;
        const float target = static_cast<float>(ac.highlight) * (SUGGESTION_ROW + SUGGESTION_GAP);
        const float visible = height - 16;
        float offset = scroll->scroll_offset[1];
        // Moves only as far as needed to show the whole row. For highlight 9 in a full-height list
        // at offset 0, target is 306 and visible 264; the row ends at 336, so the offset becomes
        // 72.
        if (offset > target) {
            offset = target;
        } else if (target + SUGGESTION_ROW > offset + visible) {
            offset = target + SUGGESTION_ROW - visible;
        }
        offset = std::max(offset, 0.0f);
        scroll->scroll_offset[1] = offset;
        ui_set_scroll_offset_y(scroll, offset);
    }
    bool taken = false;
    for (std::int64_t i = 0; i < n; ++i) {
        // A gap precedes each row but the first, so row i starts at i * 34, which the scroll
        // target above relies on.
        if (i > 0) ui_spacer(size_px(SUGGESTION_GAP));
        ui_set_next_pref_width(size_pct(1.0f));
        ui_set_next_pref_height(size_px(SUGGESTION_ROW));
        ui_set_next_align_y(Align::Center);
        ui_set_next_layout_axis(Axis::X);
        ui_set_next_border_radius(8);
        ui_set_next_padding({8, 0, 8, 0});
        Box* item = ui_create_box_with_id(Flag::DrawBackground | Flag::MouseClickable,
                                          fnv1a32(fmt::format("{}_ac_item_{}", key, i)));
        ui_box_set_hover_cursor(item, CursorKind::HAND);
        const Signal sig = ui_signal_from_box(item);
        // Hovering does not move the highlight, so two rows can be lit at once, and a submit still
        // takes the highlighted one.
        const bool lit = sig.hovering() || i == ac.highlight;
        item->background_color = lit ? theme_color(ThemeColor::AccentSubtle) : TRANSPARENT_COLOR;
        push_parent(item);
        ui_set_next_font_size(14);
        ui_set_next_text_color(theme_color(lit ? ThemeColor::Text : ThemeColor::TextSecondary));
        ui_text_shrinkable(matches[static_cast<std::size_t>(i)]);
        pop_parent();
        // The matches are views into the caller's list, not into the text, so the remaining rows
        // can still be drawn after the text is overwritten.
        if (sig.clicked()) {
            take_suggestion(key, text, matches[static_cast<std::size_t>(i)]);
            ac.highlight = i;
            ac.open = false;
            release_companion(key);
            taken = true;
        }
    }
    // Two parents are open here: the scroll box, and the dropdown that ui_anchored_dropdown_begin
    // opened.
    pop_parent();
    pop_parent();
    return taken;
}

}  // namespace

// The result points into the strings behind `list`, which must outlive it. A match may stand
// anywhere in an entry: " TYPE " finds "Content-Type".
std::vector<std::string_view> key_completion_matches(std::string_view typed,
                                                     std::span<const std::string_view> list) {
    const std::string t = lower(trim(typed));
    std::vector<std::string_view> out;
    for (std::string_view s : list) {
        if (t.empty() || lower(s).find(t) != std::string::npos) out.push_back(s);
    }
    return out;
}

bool draw_kv_check_cell(std::string_view id, float width, ThemeRgba background, bool checked) {
    Box* box = cell_box(fnv1a32(id), width, background, Flag::MouseClickable);
    ui_box_set_hover_cursor(box, CursorKind::HAND);
    const Signal sig = ui_signal_from_box(box);
    // The hover colour is set on the finished box, because the signal can only be asked of a box
    // that exists.
    if (sig.hovering()) box->background_color = theme_color(ThemeColor::SurfaceHover);
    push_parent(box);
    draw_check_indicator(checked);
    pop_parent();
    return sig.clicked();
}

bool draw_kv_delete_cell(std::string_view id, float width, ThemeRgba background) {
    Box* box = cell_box(fnv1a32(id), width, background, Flag::MouseClickable);
    ui_box_set_hover_cursor(box, CursorKind::HAND);
    const Signal sig = ui_signal_from_box(box);
    if (sig.hovering()) box->background_color = theme_color(ThemeColor::ErrorBackground);
    push_parent(box);
    ui_set_next_text_color(theme_color(sig.hovering() ? ThemeColor::Error : ThemeColor::TextMuted));
    ui_text_sized(icon_glyph(ICON::Close), 20);
    pop_parent();
    return sig.clicked();
}

bool draw_kv_cell_input(std::string_view id, std::string* text, std::string_view placeholder,
                        bool disabled, ThemeRgba background, std::string_view warning,
                        std::span<const std::string_view> suggestions) {
    // This key names the text input and also the owner of the completion and its companion area.
    // The cell around it gets an id of its own from the "_cell" suffix.
    const std::uint32_t key = fnv1a32(id);
    // The cell.
    ui_set_next_pref_width(size_pct(1.0f));
    ui_set_next_pref_height(size_pct(1.0f));
    ui_set_next_background_color(background);
    ui_set_next_border_color(control_accent_color());
    // Starts without a visible border; the thickness is raised further down, once the input has
    // been built and its focus is known.
    ui_set_next_border_thickness(0);
    ui_set_next_align_y(Align::Center);
    ui_set_next_layout_axis(Axis::X);
    ui_set_next_padding({12, 10, 12, 10});
    Box* cell = ui_create_box_with_id(
        Flag::DrawBackground | Flag::DrawBorder | Flag::MouseClickable | Flag::ClipToBounds,
        fnv1a32(fmt::format("{}_cell", id)));
    push_parent(cell);
    // A press anywhere in the cell focuses its input.
    const Signal sig = ui_signal_from_box(cell);
    // Done before the input is built, so that ui_text_input already sees the new focus. A press
    // while the input has the focus is left to the input.
    if (sig.pressed() && ui_state.text_focus_id != key) {
        ui_focus_text_input(key, false);
    }
    ui_box_set_hover_cursor(cell, CursorKind::IBEAM);
    // The input, in the theme's colours.
    ThemeRgba color = theme_color(ThemeColor::Text);
    // Disabled only dims the text to half opacity; the input can still be edited.
    if (disabled) color[3] = 0.5f;
    ui_set_next_pref_width(size_pct(1.0f));
    ui_set_next_pref_height(size_pct(1.0f));
    ui_set_next_font_size(14);
    ui_set_next_text_color(color);
    TextInputOptions options;
    options.placeholder = placeholder;
    const TextInputResult r = ui_text_input(key, text, options);
    if (r.caret) r.caret->background_color = theme_color(ThemeColor::Text);
    for (Box* b : r.selection_boxes) b->background_color = theme_color(ThemeColor::Selection);
    if (r.placeholder) r.placeholder->text_color = theme_color(ThemeColor::TextDisabled);
    // Variables in the text are highlighted.
    // Of the part laid out: the marks of a long text's rest would lie past the cell's edges.
    draw_env_var_highlights(r.text_box,
                            std::string_view(*text).substr(r.shown_start, r.shown_bytes), id,
                            r.shown_start);
    // Completion from the suggestions while the input has the focus.
    bool taken = false;
    // Inputs without a list, such as the value cells, leave the completion state and the companion
    // area alone.
    if (!suggestions.empty()) {
        if (r.focused) {
            taken = key_completion(key, text, cell, r.submitted, suggestions);
        } else {
            release_companion(key);
        }
    }
    // A focused cell shows its accent border.
    if (r.focused) cell->border_thickness = 1.5f;
    // The warning icon, when there is a warning.
    if (!warning.empty()) {
        ui_spacer(size_px(8));
        draw_warning_icon(fmt::format("{}_warnicon", id), warning);
    }
    pop_parent();
    // A suggestion is written into the text after ui_text_input has returned, so r.changed does
    // not cover it.
    return r.changed || taken;
}

KvTableResult draw_kv_table(std::string_view id, std::span<const KvTableRow> rows, bool show_header,
                            std::span<const std::string_view> suggestions) {
    KvTableResult result;
    // The order must match the column numbers in kv_cell. The check and delete columns are 40
    // wide; the two with width 0 share the rest.
    const std::array<TableColumn, 4> columns = {
        TableColumn{"", 40}, TableColumn{i18n_get("Key"), 0}, TableColumn{i18n_get("Value"), 0},
        TableColumn{"", 40}};
    std::vector<std::string> keys;
    keys.reserve(rows.size());
    for (const KvTableRow& r : rows) keys.push_back(std::to_string(r.id));
    // These views point into `keys`, so they are made only once it is filled, and it must live
    // until draw_table returns.
    std::vector<std::string_view> key_views(keys.begin(), keys.end());
    TableData data{id, rows, &result, suggestions};
    draw_table(id, columns, key_views, kv_cell, &data, show_header);
    return result;
}

KvTableResult draw_kv_table_window(std::string_view id, std::size_t count, TableRowRange range,
                                   std::span<const KvTableRow> rows, bool show_header) {
    KvTableResult result;
    const std::array<TableColumn, 4> columns = {
        TableColumn{"", 40}, TableColumn{i18n_get("Key"), 0}, TableColumn{i18n_get("Value"), 0},
        TableColumn{"", 40}};
    // Cuts the half-open range to the table and to the rows really given, so that kv_cell never
    // indexes past `rows`. With count 1000, range 990 to 1010 and 5 rows, last becomes 995. A
    // first row beyond the end is pulled back to last, which leaves an empty range.
    range.last = std::min({range.last, count, range.first + rows.size()});
    range.first = std::min(range.first, range.last);
    TableData data{id, rows, &result, {}, range.first};
    draw_table_rows(id, columns, count, range, kv_cell, &data, show_header);
    return result;
}

void request_editor_completion_keys(bool switcher_open) {
    KeyAutocompleteState& ac = request_editor.completion;
    // Both values come from the previous build. The count check also keeps the modulo below from
    // dividing by zero, and the scope is pushed only here, so the arrow keys are not claimed while
    // no list is open.
    if (ac.open && ac.count > 0 && !switcher_open) {
        ui_push_shortcut_scope(AUTOCOMPLETE_SCOPE_ID);
        constexpr std::uint8_t flags = SHORTCUT_WHILE_TYPING | SHORTCUT_DIRECT | SHORTCUT_REPEAT;
        if (ui_set_shortcut_routing({Keycode::DOWN, 0}, flags)) {
            // Wraps from the last suggestion to the first: with five, 4 becomes 0.
            ac.highlight = (ac.highlight + 1) % ac.count;
            ac.scroll_pending = true;
        }
        if (ui_set_shortcut_routing({Keycode::UP, 0}, flags)) {
            // A true modulo: from 0 to the last.
            ac.highlight = ((ac.highlight - 1) % ac.count + ac.count) % ac.count;
            ac.scroll_pending = true;
        }
        ui_pop_shortcut_scope();
    }
    // The next build sets both again if a focused input still has suggestions to show; otherwise
    // the arrow keys would stay claimed after the list is gone. The highlight, its owner and a
    // pending scroll are kept for that build.
    ac.open = false;
    ac.count = 0;
}

}  // namespace tf
