/*
 * Keeps and draws the list of open tabs that a keyboard shortcut steps through. Its state lives in
 * shell_state: switcher_items holds tab indices taken from state.mru at opening, and
 * switcher_highlight is a position in that list, not a tab index. Starting fills both, moving
 * wraps the highlight, and ending turns the highlight into a tab, resets the state and then
 * activates that tab. The draw function rebuilds the overlay from the same state, lets a moving
 * pointer take the highlight, scrolls a list too tall for the window, and ends the switcher itself
 * on a click.
 */
#include "app/shell/switcher.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "app/actions/app_state.h"
#include "app/actions/tabs.h"
#include "app/shell/shell_state.h"
#include "app/shell/tab_bar.h"
#include "app/widgets/theme.h"
#include "base/text.h"
#include "engine/ui/ui.h"
#include "engine/ui/ui_text_hooks.h"
#include "engine/widgets/ui_widget_text.h"
#include "engine/widgets/ui_widgets.h"

using quarn::Box;
using quarn::Flag;
using quarn::pop_parent;
using quarn::size_children;
using quarn::size_pct;
using quarn::size_px;
using quarn::ui_state;

namespace tf {

namespace {

// The row's leading mark: the method tag of a request, the icon of a collection or an
// environment.
void draw_leading_mark(const TabItem& tab) {
    // The request record is read for this kind alone; a tab of another kind falls through to the
    // icon below.
    if (tab.kind == TabKind::Request) {
        const HttpMethod method = tab.request->method;
        quarn::ui_set_next_font_size(10);
        quarn::ui_set_next_font_weight(900);
        quarn::ui_set_next_text_color(method_color(method));
        quarn::ui_text_with_id(method_label(method), 0);
        return;
    }
    quarn::ui_set_next_font_size(16);
    quarn::ui_set_next_text_color(theme_color(ThemeColor::AccentText));
    quarn::ui_text_with_id(
        icon_glyph(tab.kind == TabKind::Collection ? ICON::Folder : ICON::Environment), 0);
}

// The panel stays this far inside the window's edges; a longer list scrolls inside it.
constexpr float PANEL_MARGIN = 24;
// Used for the panel's own padding and again in fit_panel, where the room for rows is worked out;
// both must use the same value.
constexpr float PANEL_PADDING = 8;
// Drawn as a spacer between rows and added into their computed tops, so the two stay in step.
constexpr float ROW_GAP = 4;
constexpr std::uint32_t PANEL_ID = 0x673D1973;  // "tab_switcher_panel"

// The height the layout gives a row just built: its tallest text and its padding.
float built_row_height(const Box* row) {
    // Works on a finished row, since it reads the fonts and padding its boxes ended up with.
    float tallest = 0;
    for (const Box* c = row->first; c; c = c->next) {
        // Spacers hold no text and do not count towards the height.
        if (c->display_string.empty()) continue;
        const float h = quarn::wt_measure(c->display_string, c->font_size, c->font_weight,
                                          c->line_height_mult, quarn::ui_font_slot_of(c->font))[1];
        tallest = std::max(tallest, h);
    }
    // Entries 1 and 3 are the top and bottom padding: a tallest text of 20 in a row padded by 4
    // and 4 gives 28.
    return tallest + row->padding[1] + row->padding[3];
}

// A list taller than the window scrolls in its panel: the panel is as tall as the window
// allows, and each move of the highlight scrolls just far enough to show its row whole.
void fit_panel(Box* panel, const std::vector<float>& tops, const std::vector<float>& heights,
               const std::vector<std::int64_t>& positions) {
    // The three vectors run in parallel, with one entry for each row drawn. Rows of closed tabs
    // are skipped, so a row's place in them can differ from its position in switcher_items.
    ShellState& sh = shell_state;
    // If position 2 was skipped, positions is {0, 1, 3, ...} and a highlight of 3 is found at row
    // 2. A highlight whose row was not drawn gives -1 and scrolls nothing.
    const auto found = std::find(positions.begin(), positions.end(), sh.switcher_highlight);
    const std::int64_t highlight_row =
        found == positions.end() ? -1 : static_cast<std::int64_t>(found - positions.begin());
    const float content = tops.empty() ? 0 : tops.back() + heights.back();
    // A window 600 high leaves 600 - 48 - 16 = 536 for the rows.
    const float room = ui_state.window_size[1] - 2 * PANEL_MARGIN - 2 * PANEL_PADDING;
    // A list that fits keeps the height of its children, and so does one in a window too low to
    // leave room.
    if (content <= room || room <= 0) return;
    panel->pref_size[1] = size_px(room + 2 * PANEL_PADDING);
    panel->flags |= Flag::ClipToBounds | Flag::ScrollableY;
    // The kept offset may be too large after the window grew or rows went. The early return above
    // makes content - room positive, as the clamp needs.
    float offset = std::clamp(panel->scroll_offset[1], 0.0f, content - room);
    // Scrolls only for a highlight not yet shown; otherwise a list scrolled by hand would be
    // pulled back to the highlighted row.
    if (highlight_row >= 0 && sh.switcher_highlight != sh.switcher_shown_highlight) {
        const float top = tops[static_cast<std::size_t>(highlight_row)];
        const float bottom = top + heights[static_cast<std::size_t>(highlight_row)];
        if (top < offset) {
            offset = top;
        } else if (bottom > offset + room) {
            // With room 100 and offset 0, a row from 120 to 148 moves the offset to 48, which puts
            // its bottom at the panel's lower edge.
            offset = bottom - room;
        }
        sh.switcher_shown_highlight = sh.switcher_highlight;
    }
    panel->scroll_offset[1] = offset;
    ui_state.scroll_offsets[panel->key] = panel->scroll_offset;
}

}  // namespace

// Resetting the shown highlight to -1 makes the next opening scroll to its highlight, even if that
// is the same position as last time.
void tab_switcher_close() {
    shell_state.switcher_open = false;
    shell_state.switcher_highlight = -1;
    shell_state.switcher_shown_highlight = -1;
    shell_state.switcher_items.clear();
}

void tab_switcher_start(std::int64_t direction) {
    ShellState& sh = shell_state;
    const auto tab_count = static_cast<std::int64_t>(state.tabs.size());
    if (tab_count < 2) return;
    if (sh.switcher_open) {
        tab_switcher_move(direction);
        return;
    }
    // An active index of 0 goes to tab 1, and another index goes to tab 0; the direction makes no
    // difference.
    if (tab_count == 2) {
        // Two tabs simply swap, without the list.
        activate_tab_by_serial(state.tabs[state.active_tab_index == 0 ? 1 : 0].serial);
        return;
    }
    // Marks the active tab as the most recent before the list is built, so that it takes position
    // 0 and the previous tab position 1.
    if (state.active_tab_index >= 0 && state.active_tab_index < tab_count) {
        touch_tab_mru(state.tabs[static_cast<std::size_t>(state.active_tab_index)].serial);
    }
    sh.switcher_items.clear();
    for (auto it = state.mru.rbegin(); it != state.mru.rend(); ++it) {
        // A serial with no open tab gives a negative index and is left out.
        const std::int64_t index = find_tab_by_serial(*it);
        if (index >= 0) sh.switcher_items.push_back(index);
    }
    const auto n = static_cast<std::int64_t>(sh.switcher_items.size());
    // state.mru may yield fewer entries than there are tabs. With fewer than two there is nothing
    // to step to, so the switcher stays closed.
    if (n < 2) {
        sh.switcher_items.clear();
        return;
    }
    // With four entries, +1 starts at position 1 and -1 at position 3.
    sh.switcher_open = true;
    // The previously used tab, or backwards the least recently used one.
    sh.switcher_highlight = direction < 0 ? n - 1 : 1;
}

void tab_switcher_move(std::int64_t direction) {
    ShellState& sh = shell_state;
    const auto n = static_cast<std::int64_t>(sh.switcher_items.size());
    if (!sh.switcher_open || n == 0) return;
    // The remainder of a negative number is negative in C++, hence the second step: from 0 by -1
    // with four rows, -1 + 4 = 3. The check above keeps n from being zero here.
    sh.switcher_highlight = ((sh.switcher_highlight + direction) % n + n) % n;
}

// Resolves the highlight before closing, because closing clears both the list and the highlight.
void tab_switcher_end(bool commit) {
    const ShellState& sh = shell_state;
    if (!sh.switcher_open) return;
    const auto n = static_cast<std::int64_t>(sh.switcher_items.size());
    const std::int64_t h = sh.switcher_highlight;
    const std::int64_t target =
        (h >= 0 && h < n) ? sh.switcher_items[static_cast<std::size_t>(h)] : -1;
    tab_switcher_close();
    // The stored index dates from the opening, so it is checked against the tabs there are now.
    if (commit && target >= 0 && target < static_cast<std::int64_t>(state.tabs.size())) {
        activate_tab_by_serial(state.tabs[static_cast<std::size_t>(target)].serial);
    }
}

// Built from the position in the list, not the tab's index. The text needs at most 18 + 20
// characters and the terminator, which fits in 48.
std::uint32_t tab_switcher_row_id(std::int64_t position) {
    char text[48];
    std::snprintf(text, sizeof text, "tab_switcher_item_%lld", static_cast<long long>(position));
    return quarn::ui_id(text);
}

void draw_tab_switcher_overlay() {
    ShellState& sh = shell_state;
    if (!sh.switcher_open || sh.switcher_items.empty()) return;

    // The dimmed window.
    quarn::ui_set_next_fixed_x(0);
    quarn::ui_set_next_fixed_y(0);
    quarn::ui_set_next_fixed_width(ui_state.window_size[0]);
    quarn::ui_set_next_fixed_height(ui_state.window_size[1]);
    quarn::ui_set_next_flags(Flag::FloatingX | Flag::FloatingY | Flag::MouseClickable |
                             Flag::DrawBackground);
    quarn::ui_set_next_background_color({0, 0, 0, 0.35f});
    quarn::ui_set_next_align_x(quarn::Align::Center);
    quarn::ui_set_next_align_y(quarn::Align::Center);
    Box* backdrop = quarn::ui_column();
    // Read here but acted on after the rows are built, so that a click on a row is handled first.
    const quarn::Signal backdrop_signal = quarn::ui_signal_from_box(backdrop);

    // The panel.
    quarn::ui_set_next_flags(Flag::DrawBackground | Flag::DrawBorder | Flag::MouseClickable);
    quarn::ui_set_next_background_color(theme_color(ThemeColor::Surface));
    quarn::ui_set_next_border_color(theme_color(ThemeColor::Border));
    quarn::ui_set_next_border_thickness(0.5f);
    quarn::ui_set_next_border_radius(12);
    quarn::ui_set_next_pref_width(size_px(360));
    quarn::ui_set_next_pref_height(size_children());
    quarn::ui_set_next_padding({PANEL_PADDING, PANEL_PADDING, PANEL_PADDING, PANEL_PADDING});
    // The panel is clickable though its signal is not read, so a click on its padding does not
    // count as one on the backdrop. Its id is fixed because fit_panel keeps the scroll offset
    // under the panel's key.
    Box* panel = quarn::ui_column(PANEL_ID);

    // The rows, with where each one lies in the list.
    std::int64_t clicked = -1;
    std::vector<float> tops, heights;
    std::vector<std::int64_t> positions;
    const auto tab_count = static_cast<std::int64_t>(state.tabs.size());
    for (std::size_t i = 0; i < sh.switcher_items.size(); ++i) {
        const std::int64_t index = sh.switcher_items[i];
        if (index < 0 || index >= tab_count) continue;  // closed since the switcher opened
        // The position counts skipped entries too, so that row ids and the highlight keep
        // referring to switcher_items.
        const auto position = static_cast<std::int64_t>(i);
        if (i > 0) quarn::ui_spacer(size_px(ROW_GAP));
        const bool highlighted = position == sh.switcher_highlight;
        quarn::ui_set_next_pref_width(size_pct(1.0f));
        quarn::ui_set_next_pref_height(size_children());
        quarn::ui_set_next_align_y(quarn::Align::Center);
        quarn::ui_set_next_border_radius(8);
        quarn::ui_set_next_flags(Flag::DrawBackground | Flag::MouseClickable);
        quarn::ui_set_next_background_color(highlighted ? theme_color(ThemeColor::SurfaceHover)
                                                        : TRANSPARENT_COLOR);
        quarn::ui_set_next_padding({8, 4, 8, 4});
        Box* row = quarn::ui_row(tab_switcher_row_id(position));
        const TabItem& tab = state.tabs[static_cast<std::size_t>(index)];
        draw_leading_mark(tab);
        quarn::ui_spacer(size_px(8));
        quarn::ui_set_next_font_size(14);
        quarn::ui_set_next_text_color(
            theme_color(highlighted ? ThemeColor::Text : ThemeColor::TextSecondary));
        quarn::ui_text_shrinkable(display_name(tab_title(tab)));
        pop_parent();
        // Rows 28 high with a gap of 4 start at 0, 32 and 64.
        tops.push_back(heights.empty() ? 0 : tops.back() + heights.back() + ROW_GAP);
        heights.push_back(built_row_height(row));
        positions.push_back(position);

        quarn::ui_box_set_hover_cursor(row, quarn::CursorKind::HAND);
        const quarn::Signal s = quarn::ui_signal_from_box(row);
        if (s.hovering()) {
            // A pointer resting over a row does not fight the keyboard.
            if (sh.switcher_mouse_moved && sh.switcher_highlight != position) {
                sh.switcher_highlight = position;
                // The background was set before the hover was known, so it is changed on the
                // finished box.
                row->background_color = theme_color(ThemeColor::SurfaceHover);
            }
        }
        // Only noted here: ending the switcher clears switcher_items, which this loop is still
        // reading.
        if (s.clicked()) clicked = position;
    }
    pop_parent();  // panel
    pop_parent();  // backdrop
    // Runs after the loop, when the rows are measured and a hover may have changed the highlight.
    fit_panel(panel, tops, heights, positions);

    // A click on a row switches to its tab; a click beside the panel keeps the current one.
    if (clicked >= 0) {
        // Ending commits the highlight, which may be on another row if the pointer did not move
        // before the click.
        sh.switcher_highlight = clicked;
        tab_switcher_end(true);
    } else if (backdrop_signal.clicked() && sh.switcher_open) {
        tab_switcher_end(false);
    }
}

}  // namespace tf
