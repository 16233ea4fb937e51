/*
 * Draws the bar above the content: the scrolling strip of tabs, the button for a new one, the
 * environment selector and the two popups that belong to them. draw_tab_bar builds it from
 * state.tabs and shell_state and hands closing, duplicating and selecting to the actions. Tab
 * widths come from measure_tab_item_width, which the grow-in, the underline and the scrolling
 * share, so its sums must follow what draw_tab_item lays out. Boxes are identified by tab index,
 * but the grow-in goes by serial, which stays with a tab when others close. Clicks that change the
 * list of tabs are noted first and carried out once the boxes concerned are built.
 */
#include "app/shell/tab_bar.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "app/actions/app_state.h"
#include "app/actions/record_edits.h"
#include "app/actions/tabs.h"
#include "app/model/i18n.h"
#include "app/model/lifecycle.h"
#include "app/model/ulid.h"
#include "app/shell/dialog.h"
#include "app/shell/dialog_bodies.h"
#include "app/shell/shell_state.h"
#include "app/views/ui_sidebar.h"
#include "app/widgets/buttons.h"
#include "app/widgets/menus.h"
#include "app/widgets/table.h"
#include "app/widgets/theme.h"
#include "app/widgets/tooltips.h"
#include "base/log.h"
#include "base/text.h"
#include "engine/platform/os.h"
#include "engine/ui/ui_anim.h"
#include "engine/ui/ui_nav.h"
#include "engine/widgets/ui_floating.h"
#include "engine/widgets/ui_widget_text.h"
#include "engine/widgets/ui_widgets.h"

using quarn::Box;
using quarn::Flag;
using quarn::pop_parent;
using quarn::push_parent;
using quarn::Signal;
using quarn::size_children;
using quarn::size_pct;
using quarn::size_px;
using quarn::ui_state;

namespace tf {

namespace {

// Limits the title both as drawn and as measured. A title that reaches it is also shown in full in
// a tooltip.
constexpr float TITLE_MAX_WIDTH = 80;

// Gives the width, the first of the two measures. Size and weight must be those the text is drawn
// with, or the computed widths part from the layout.
float measure(std::string_view text, float size, float weight) {
    return quarn::wt_measure(text, static_cast<quarn::FontSize>(size), weight, 1.0f, -1)[0];
}

// The format must take exactly one %lld. Text beyond 63 characters is cut, which could give two
// numbers the same id; the formats used here stay well below that.
std::uint32_t id_of(const char* format, long long n) {
    char text[64];
    std::snprintf(text, sizeof text, format, n);
    return quarn::ui_id(text);
}

// Uses the same sizes and weights as the tag in draw_tab_item: 10 and 900 for a method, 16 and 400
// for an icon.
float tag_width(const TabItem& tab) {
    switch (tab.kind) {
        case TabKind::Request:
            return measure(method_label(tab.request->method), 10, 900);
        case TabKind::Collection:
            return measure(icon_glyph(ICON::Folder), 16, 400);
        case TabKind::Environment:
            return measure(icon_glyph(ICON::Environment), 16, 400);
        case TabKind::None:
            break;
    }
    TF_ENSURE(false, "tab of no kind");
    return 0;
}

// May give null; the callers test for it, or rely on a position of 0 or more, which needs a
// workspace.
Workspace* selector_workspace() {
    return active_workspace();
}

// The position of the selected environment in the active workspace, -1 for none.
std::int64_t selected_environment_position() {
    const Workspace* w = selector_workspace();
    // A zero id stands for no selection.
    if (!w || w->selected_environment_id.is_zero() || w->environments.empty()) return -1;
    for (std::size_t i = 0; i < w->environments.size(); ++i) {
        if (w->environments[i]->id == w->selected_environment_id) {
            return static_cast<std::int64_t>(i);
        }
    }
    // A selected id that no environment in the workspace has is treated like no selection.
    return -1;
}

std::string selector_label() {
    const std::int64_t p = selected_environment_position();
    if (p < 0) return std::string(i18n_get("No Environment"));
    // A position of 0 or more is found only in an existing workspace, so the pointer is not null
    // here.
    return display_name(selector_workspace()->environments[static_cast<std::size_t>(p)]->name);
}

// One tab of the strip; true when its close button or a middle click asks to close it.
bool draw_tab_item(std::int64_t i) {
    // The reference is used to the end of the method, so the tab must stay in place meanwhile.
    // That is why closing is reported to the caller and not done here.
    TabItem& tab = state.tabs[static_cast<std::size_t>(i)];
    const bool active = i == state.active_tab_index;

    // Grow-in of a new tab.
    const bool entering = shell_state.entering_tabs.count(tab.serial) > 0;
    if (entering) {
        // Keyed by serial, so the animation stays with its tab when the index shifts.
        const std::uint32_t key = tab_enter_key(tab.serial);
        const float t = quarn::ui_tween(key, TAB_ENTER_DURATION_NS, 3);
        // A tab 150 wide is drawn 60 wide when t is 0.4.
        quarn::ui_set_next_pref_width(size_px(measure_tab_item_width(tab, false) * t));
        // Dropping the mark ends the grow-in: from the next frame the tab takes its width from its
        // contents.
        if (t >= 1.0f) shell_state.entering_tabs.erase(tab.serial);
    } else {
        quarn::ui_set_next_pref_width(size_children());
    }

    // The column.
    quarn::ui_set_next_pref_height(size_pct(1.0f));
    quarn::ui_set_next_align_y(quarn::Align::Center);
    quarn::ui_set_next_layout_axis(quarn::Axis::Y);
    quarn::ui_set_next_background_color(active ? theme_color(ThemeColor::Panel)
                                               : TRANSPARENT_COLOR);
    // Hoverable as well: the pointer is over the column while its row or close button is hot.
    quarn::BoxFlags flags = Flag::DrawBackground | Flag::MouseClickable | Flag::KeyboardClickable |
                            Flag::MouseHoverable;
    // The contents are laid out at full size while the column is still narrow; unclipped, they
    // would be drawn over the next tab.
    if (entering) flags = flags | Flag::ClipToBounds;
    Box* column = quarn::ui_create_box_with_id(flags, id_of("tab_%lld", i));
    const Signal column_signal = quarn::ui_signal_from_box(column);
    const bool hovered = column_signal.hovering();
    push_parent(column);

    // The row.
    quarn::ui_set_next_pref_width(size_children());
    quarn::ui_set_next_pref_height(size_pct(1.0f));
    quarn::ui_set_next_align_y(quarn::Align::Center);
    quarn::ui_set_next_layout_axis(quarn::Axis::X);
    // The row fills the column's height and takes clicks itself, so the signals of both boxes are
    // tested for a click.
    Box* row = quarn::ui_create_box_with_id(Flag::MouseClickable, id_of("tab_row_%lld", i));
    const Signal row_signal = quarn::ui_signal_from_box(row);
    // `active` was worked out before this, so the colours follow in the next frame.
    if (column_signal.clicked() || row_signal.clicked()) state.active_tab_index = i;
    push_parent(row);

    // A right click opens the tab's menu, a middle click closes it.
    bool close_this = false;
    if (hovered) {
        // These are the buttons that went down in this frame, so the menu and the middle-click
        // close act on the press, not the release.
        const std::uint32_t pressed = quarn::engine.input.mouse_buttons_pressed;
        if (pressed & quarn::mouse_button_bit(quarn::MouseButton::RIGHT)) {
            // Kept as an index, which draw_tab_bar checks against the number of tabs before the
            // menu is drawn.
            shell_state.tab_context_menu_tab = i;
            quarn::ui_popup_open(TAB_CONTEXT_MENU_POPUP);
        } else if (pressed & quarn::mouse_button_bit(quarn::MouseButton::MIDDLE)) {
            close_this = true;
        }
    }

    // The padding, and the title's width.
    quarn::ui_padding(12, 0, 12, 0);
    const std::string title = display_name(tab_title(tab));
    // The uncapped width, which decides both the title's box and whether a tooltip is needed.
    const float w = measure(title, 14, 400);

    // Tag, spacer, title.
    quarn::ui_set_next_pref_width(size_children());
    quarn::ui_set_next_pref_height(size_children());
    quarn::ui_set_next_align_y(quarn::Align::Center);
    quarn::ui_row();
    if (tab.kind == TabKind::Request) {
        quarn::ui_set_next_font_size(10);
        quarn::ui_set_next_font_weight(900);
        quarn::ui_set_next_text_color(method_color(tab.request->method));
        quarn::ui_text_with_id(method_label(tab.request->method), 0);
    } else {
        quarn::ui_set_next_font_size(16);
        quarn::ui_set_next_text_color(theme_color(ThemeColor::AccentText));
        quarn::ui_text_with_id(
            icon_glyph(tab.kind == TabKind::Collection ? ICON::Folder : ICON::Environment), 0);
    }
    // Counted as 16 in measure_tab_item_width.
    quarn::ui_spacer(size_px(16));
    // A title 79 wide keeps its natural width. One of exactly 80 gets the fixed box and, by the
    // matching test further down, the tooltip.
    if (w < TITLE_MAX_WIDTH) {
        quarn::ui_set_next_pref_width({quarn::SizeKind::TextContent, 0, 1});
    } else {
        quarn::ui_set_next_pref_width(size_px(TITLE_MAX_WIDTH));
    }
    quarn::ui_set_next_font_size(14);
    quarn::ui_set_next_text_color(
        theme_color(active || hovered ? ThemeColor::Text : ThemeColor::TextSecondary));
    quarn::ui_text_with_id(title, 0);
    pop_parent();

    // Close button or unsaved dot.
    bool close_hovered = false;
    // The close button takes the place of the unsaved dot while the pointer is over the tab.
    if (hovered) {
        quarn::ui_spacer(size_px(8));
        quarn::ui_set_next_pref_width(size_children());
        quarn::ui_set_next_pref_height(size_children());
        quarn::ui_set_next_align_x(quarn::Align::Center);
        quarn::ui_set_next_align_y(quarn::Align::Center);
        quarn::ui_set_next_border_radius(8);
        quarn::ui_set_next_background_color(TRANSPARENT_COLOR);
        Box* close = quarn::ui_create_box_with_id(Flag::DrawBackground | Flag::MouseClickable,
                                                  id_of("close_tab_%lld", i));
        // Read before the glyph is built, because the glyph's colour depends on it.
        const Signal close_signal = quarn::ui_signal_from_box(close);
        push_parent(close);
        quarn::ui_padding(4, 4, 4, 4);
        quarn::ui_set_next_font_size(14);
        quarn::ui_set_next_text_color(
            theme_color(close_signal.hovering() ? ThemeColor::Text : ThemeColor::TextSecondary));
        quarn::ui_text_with_id(icon_glyph(ICON::Close), 0);
        pop_parent();
        close_hovered = close_signal.hovering();
        if (close_hovered) {
            // The box already exists, so its colour is set directly. The active tab uses a
            // different shade, as its own background differs too.
            close->background_color =
                theme_color(active ? ThemeColor::Surface : ThemeColor::SurfaceHover);
            draw_tooltip(i18n_get("Close Tab"), 0, close);
        }
        if (close_signal.clicked()) close_this = true;
    } else {
        quarn::ui_spacer(size_px(16));
        // The dot is 8 wide and the spacer in its place 16, but the tab does not change width when
        // a request is modified: the underline below is wider than the row in both cases.
        if (tab.kind == TabKind::Request && tab.request->is_modified) {
            quarn::ui_set_next_pref_width(size_children());
            quarn::ui_set_next_pref_height(size_children());
            quarn::ui_set_next_align_y(quarn::Align::Center);
            quarn::ui_row();
            quarn::ui_set_next_pref_width(size_px(8));
            quarn::ui_set_next_pref_height(size_px(8));
            quarn::ui_set_next_border_radius(4);
            quarn::ui_set_next_background_color(theme_color(ThemeColor::TextSecondary));
            quarn::ui_create_box_with_id(Flag::DrawBackground, 0);
            pop_parent();
        } else {
            quarn::ui_spacer(size_px(16));
        }
    }

    // One tooltip at a time: over the close button its own, not the cut title's as well.
    if (hovered && !close_hovered && w >= TITLE_MAX_WIDTH) draw_tooltip(title, 0, nullptr);

    // The underline, which also gives the tab its width.
    pop_parent();
    // The column is as wide as its widest child, and this line is made slightly wider than the
    // row. Hovering therefore changes the tab's width only as far as the close glyph differs from
    // 14.
    quarn::ui_set_next_pref_width(size_px(measure_tab_item_width(tab, hovered)));
    quarn::ui_set_next_pref_height(size_px(1));
    quarn::ui_set_next_background_color(active ? theme_color(ThemeColor::Accent)
                                               : TRANSPARENT_COLOR);
    // Built for inactive tabs too, in a transparent colour, so that activating a tab does not
    // change its size.
    quarn::ui_create_box_with_id(Flag::DrawBackground, 0);
    pop_parent();

    return close_this;
}

void draw_tab_context_menu() {
    const std::int64_t index = shell_state.tab_context_menu_tab;
    const auto n = static_cast<std::int64_t>(state.tabs.size());
    // draw_tab_bar tests the same range first and closes the popup if the tab is gone.
    TF_ENSURE(index >= 0 && index < n, "Invalid tab context menu index");
    context_menu_style();
    // Nothing has been opened when this fails, so there is no parent to pop.
    if (!quarn::ui_popup_begin(TAB_CONTEXT_MENU_POPUP, nullptr)) return;
    const bool request = state.tabs[static_cast<std::size_t>(index)].kind == TabKind::Request;
    // The width is worked out from the labels the menu will show; Duplicate counts only for a
    // request.
    quarn::ui_set_next_pref_width(size_px(context_menu_width(
        {i18n_get("Rename"), request ? i18n_get("Duplicate") : "", i18n_get("Close tab"),
         i18n_get("Close other tabs"), i18n_get("Close all tabs")},
        160)));
    quarn::ui_set_next_pref_height(size_children());
    quarn::ui_set_next_padding({8, 8, 8, 8});
    quarn::ui_column();

    // The choice is noted while the menu is built and carried out afterwards, because most of the
    // actions change state.tabs.
    enum class Choice { None, Rename, Duplicate, Close, CloseOthers, CloseAll };
    Choice choice = Choice::None;
    // Translates the label itself, which is why the calls below pass text that is only marked for
    // translation.
    auto item = [&](std::string_view id, std::string_view label, Choice c, bool first) {
        if (!first) quarn::ui_spacer(size_px(4));
        if (draw_context_menu_item(id, i18n_get(label), false)) choice = c;
    };
    item("ctx_tab_rename", i18n_noop("Rename"), Choice::Rename, true);
    if (request) {
        item("ctx_tab_duplicate", i18n_noop("Duplicate"), Choice::Duplicate, false);
    }
    item("ctx_tab_close", i18n_noop("Close tab"), Choice::Close, false);
    item("ctx_tab_close_others", i18n_noop("Close other tabs"), Choice::CloseOthers, false);
    item("ctx_tab_close_all", i18n_noop("Close all tabs"), Choice::CloseAll, false);
    // Two pops: the column, then the popup.
    pop_parent();
    pop_parent();

    if (choice == Choice::None) return;
    // The menu closes before the action runs, so that Rename opens its dialog with no menu left
    // over it.
    quarn::ui_popup_close();
    std::vector<std::int64_t> indices;
    switch (choice) {
        case Choice::Rename:
            open_tab_rename_dialog(index);
            break;
        case Choice::Duplicate:
            duplicate_request_tab(index);
            break;
        case Choice::Close:
            indices.push_back(index);
            close_tabs(indices, 0);
            break;
        case Choice::CloseOthers:
            // With four tabs and the menu on index 1, this collects 0, 2 and 3.
            for (std::int64_t k = 0; k < n; ++k) {
                if (k != index) indices.push_back(k);
            }
            // The tab that stays is named by its serial, since its index may shift as the others
            // close.
            close_tabs(indices, state.tabs[static_cast<std::size_t>(index)].serial);
            break;
        case Choice::CloseAll:
            for (std::int64_t k = 0; k < n; ++k) indices.push_back(k);
            close_tabs(indices, 0);
            break;
        case Choice::None:
            break;
    }
}

// Draws one line of the list and tells whether it was clicked; selecting is left to the caller.
// The id must differ between lines, as the labels may be equal.
bool draw_environment_selector_item(std::uint32_t id, std::string_view label, bool selected) {
    quarn::ui_set_next_pref_width(size_pct(1.0f));
    quarn::ui_set_next_pref_height(size_children());
    quarn::ui_set_next_align_y(quarn::Align::Center);
    quarn::ui_set_next_border_radius(8);
    quarn::ui_set_next_layout_axis(quarn::Axis::X);
    Box* row = quarn::ui_create_box_with_id(
        Flag::DrawBackground | Flag::MouseClickable | Flag::KeyboardClickable, id);
    quarn::ui_box_set_hover_cursor(row, quarn::CursorKind::HAND);
    if (selected) quarn::ui_nav_prefer(row);  // the list opens at the current choice
    const Signal s = quarn::ui_signal_from_box(row);
    if (s.hovering()) {
        row->background_color = theme_color(ThemeColor::SurfaceHover);
    } else {
        row->background_color = TRANSPARENT_COLOR;
    }
    push_parent(row);
    quarn::ui_padding(8, 4, 8, 4);
    quarn::ui_set_next_pref_width(size_pct(1.0f));
    quarn::ui_set_next_pref_height(size_children());
    quarn::ui_set_next_align_y(quarn::Align::Center);
    quarn::ui_row();
    quarn::ui_set_next_font_size(14);
    quarn::ui_set_next_text_color(theme_color(ThemeColor::TextSecondary));
    // The label gives way when the name is long, so that the check mark still fits beside it.
    quarn::ui_text_shrinkable(label);
    if (selected) {
        quarn::ui_spacer(size_px(8));
        quarn::ui_set_next_font_size(16);
        quarn::ui_set_next_text_color(theme_color(ThemeColor::AccentText));
        quarn::ui_text_with_id(icon_glyph(ICON::Check), 0);
    }
    pop_parent();
    pop_parent();
    return s.clicked();
}

// Draws the list under its anchor and applies a pick after all the lines are built.
void draw_environment_list(Box* anchor) {
    context_menu_style();
    if (!quarn::ui_popup_begin(ENVIRONMENT_SELECTOR_POPUP, anchor)) return;
    // A fixed width, so a long environment name is shortened and does not widen the list.
    quarn::ui_set_next_pref_width(size_px(220));
    quarn::ui_set_next_pref_height(size_children());
    quarn::ui_set_next_padding({8, 8, 8, 8});
    quarn::ui_column();
    Workspace* w = selector_workspace();
    const std::int64_t selected = selected_environment_position();
    bool picked = false;
    // Stays as constructed when "No Environment" is picked, and is passed on in that state.
    Ulid picked_id;
    if (draw_environment_selector_item(quarn::ui_id("env_sel_none"), i18n_get("No Environment"),
                                       selected < 0)) {
        picked = true;
    }
    // Without a workspace or environments the list ends after its first line, with no separator.
    if (w && !w->environments.empty()) {
        quarn::ui_spacer(size_px(4));
        BORDER_H();
        quarn::ui_spacer(size_px(4));
        for (std::size_t i = 0; i < w->environments.size(); ++i) {
            const Environment& e = *w->environments[i];
            quarn::ui_spacer(size_px(4));
            // Made from the environment's own id, so two environments of the same name still get
            // separate lines.
            const std::uint32_t id = quarn::ui_id("env_sel_" + u128_to_decimal(e.id.value));
            if (draw_environment_selector_item(id, display_name(e.name),
                                               static_cast<std::int64_t>(i) == selected)) {
                picked = true;
                picked_id = e.id;
            }
        }
    }
    pop_parent();
    pop_parent();
    if (!picked) return;
    // Without a workspace a pick just closes the list.
    if (w) select_environment(*w, picked_id);
    quarn::ui_popup_close();
}

// A vertical wheel over the strip scrolls it sideways (a horizontal one already does, as in
// every scroll row), and stops a glide that would take the offset back.
void scroll_strip_by_wheel(Box* strip) {
    // Must run before scroll_active_tab_into_view in a frame, which starts from the offset set
    // here.
    const float turn = quarn::engine.input.mouse_wheel[1];
    // A turn with a horizontal part is left alone, or the strip would move twice for it.
    if (turn == 0 || quarn::engine.input.mouse_wheel[0] != 0) return;
    for (const quarn::ScrollTarget& t : ui_state.scroll_targets) {
        if (t.key != strip->key) continue;
        const quarn::Vec2f p = ui_state.mouse_position;
        // The right and lower edges are outside, so a pointer exactly on x1 does not scroll the
        // strip.
        if (p[0] < t.rect.x0 || p[0] >= t.rect.x1 || p[1] < t.rect.y0 || p[1] >= t.rect.y1) return;
        // A positive turn moves towards the first tab: from offset 100, a turn of 1 with a step of
        // 40 gives 60. The result stays between 0 and max_x.
        const float offset =
            std::clamp(strip->scroll_offset[0] - turn * ui_state.scroll_step, 0.0f, t.max_x);
        // Set on the box for this frame and in the kept offsets under its key, so that both hold
        // the same value.
        strip->scroll_offset[0] = offset;
        ui_state.scroll_offsets[strip->key] = {offset, strip->scroll_offset[1]};
        shell_state.tab_bar_scrolling = false;
        quarn::request_redraw();
        return;
    }
}

// The width the strip has for its tabs: the width left for it, or less where the bar's other
// controls took some in the last layout. Only a strip that was full then shows that: one
// whose tabs fitted was as wide as they were, not as the room it had.
float strip_room(const Box* strip, float avail) {
    // If the strip has no scroll target yet, avail is returned unchanged.
    for (const quarn::ScrollTarget& t : ui_state.scroll_targets) {
        if (t.key != strip->key) continue;
        // With avail 600 and a full strip last laid out 560 wide, the room is 560. With max_x 0 it
        // stays 600, however narrow the strip was.
        if (t.max_x > 0) avail = std::min(avail, t.rect.x1 - t.rect.x0);
        break;
    }
    return avail;
}

// Sets the glide's target whenever what it depends on changed: another tab active (by index
// or by tab: a tab closed and another opened in its place), its width or place in the strip
// (a rename, a tab before it renamed or closed), the width of all the tabs (a tab opened or
// closed after it) or the strip's room (the window, the sidebar, the selector's label); and
// runs the glide. The target shows the active tab whole, and is never more than the tabs
// need to fill the strip: when they all fit, it is 0.
void scroll_active_tab_into_view(Box* strip, float avail) {
    // Compares this frame's geometry with the one remembered in shell_state, sets a new target on
    // a difference, then moves the offset towards it.
    ShellState& sh = shell_state;
    const float room = strip_room(strip, avail);
    const std::int64_t a = state.active_tab_index;
    const auto n = static_cast<std::int64_t>(state.tabs.size());
    const float s = strip->scroll_offset[0];
    if (a >= 0 && a < n) {
        // Adds up final widths, without hover or grow-in. Using the current ones would change the
        // sums as the pointer moves or a tab grows, and restart the glide each time.
        float start = 0, end = 0, total = 0;
        for (std::int64_t k = 0; k < n; ++k) {
            const float width =
                measure_tab_item_width(state.tabs[static_cast<std::size_t>(k)], false);
            if (k == a) {
                start = total;
                end = total + width;
            }
            total += width;
        }
        const std::int64_t serial = state.tabs[static_cast<std::size_t>(a)].serial;
        // Exact comparison of floats works here because the same tabs and fonts give the same sums
        // again.
        const bool changed = a != sh.tab_bar_last_active_tab ||
                             serial != sh.tab_bar_last_active_serial ||
                             start != sh.tab_bar_last_active_start ||
                             end != sh.tab_bar_last_active_end || total != sh.tab_bar_last_total ||
                             avail != sh.tab_bar_last_width || room != sh.tab_bar_last_room;
        // Remembered whether or not anything changed. The active index is stored at the very end,
        // so it is kept up even when no tab is active.
        sh.tab_bar_last_active_serial = serial;
        sh.tab_bar_last_active_start = start;
        sh.tab_bar_last_active_end = end;
        sh.tab_bar_last_total = total;
        sh.tab_bar_last_width = avail;
        sh.tab_bar_last_room = room;
        // With nothing changed the target is left alone, so a strip scrolled by the wheel stays
        // where the user put it.
        if (changed) {
            float target = s;
            // The strip moves as little as it can: with room 300 and offset 0, a tab from 350 to
            // 470 gives a target of 170, and a tab already in view gives the current offset.
            if (s > start) {
                target = start;
            } else if (end > s + room) {
                target = end - room;
            }
            // With 500 of tabs in a room of 300 the target is at most 200. Once closing tabs
            // brings the total to 250, it is 0.
            sh.tab_bar_scroll_target = std::clamp(target, 0.0f, std::max(total - room, 0.0f));
            sh.tab_bar_scrolling = true;
        }
    }
    // Separate from the test above, because a glide runs on through frames in which nothing
    // changes.
    if (sh.tab_bar_scrolling) {
        const float value = quarn::ui_anim_f32(TABBAR_SCROLL_ANIM, sh.tab_bar_scroll_target, s);
        strip->scroll_offset[0] = value;
        quarn::ui_state.scroll_offsets[strip->key] = {value, strip->scroll_offset[1]};
        // While tabs are growing in, the strip is narrower than the sums above assume and may not
        // reach the target yet, so the offset goes on being set until they have finished.
        if (value == sh.tab_bar_scroll_target && sh.entering_tabs.empty()) {
            sh.tab_bar_scrolling = false;
        }
    }
    sh.tab_bar_last_active_tab = a;
}

}  // namespace

// Goes by serial, unlike the ids of the tab's boxes, so a new tab does not take over the animation
// of one closed at the same index.
std::uint32_t tab_enter_key(std::int64_t serial) {
    return id_of("tab_enter_%lld", serial);
}

// Gives a view of the record's own name, so it must not be kept past a rename or the closing of
// the tab. A tab of kind None has no title and fails the check.
std::string_view tab_title(const TabItem& tab) {
    switch (tab.kind) {
        case TabKind::Request:
            return tab.request->name;
        case TabKind::Collection:
            return tab.collection->name;
        case TabKind::Environment:
            return tab.environment->name;
        case TabKind::None:
            break;
    }
    TF_ENSURE(false, "tab of no kind");
    return {};
}

// Works out a tab's width before layout. A change to the paddings, spacers or fonts in
// draw_tab_item has to be made here too.
float measure_tab_item_width(const TabItem& tab, bool hovered) {
    const float g = tag_width(tab);
    const float t = std::min(measure(display_name(tab_title(tab)), 14, 400), TITLE_MAX_WIDTH);
    // Left padding, tag, spacer and title: a tag of 24 and a title cut to 80 give 24 + 16 + 80 +
    // 12 = 132.
    const float x = g + 16 + t + 12;
    // Adds the gap of 8, the button's padding of 4 and 4, its glyph, the right padding and 3 more.
    // With a glyph 14 wide, 132 becomes 177.
    if (hovered) return measure(icon_glyph(ICON::Close), 14, 400) + 4 + 4 + 3 + x + 8 + 12;
    // Adds the gap of 16, 17 for the dot's place and the right padding, so 132 becomes 177 here as
    // well.
    return x + 16 + 17 + 12;
}

// The index must be valid. The dialog's state remembers the tab by serial, so it still means the
// same tab if others close while the dialog is open.
void open_tab_rename_dialog(std::int64_t index) {
    TF_ENSURE(index >= 0 && index < static_cast<std::int64_t>(state.tabs.size()),
              "Invalid tab index for rename dialog");
    const TabItem& tab = state.tabs[static_cast<std::size_t>(index)];
    shell_state.rename_tab_serial = tab.serial;
    shell_state.rename_tab_text.clear();
    // The field starts from a copy of the raw title, not from the display form shown in the strip.
    shell_state.rename_tab_text = tab_title(tab);
    ui_dialog_open(RENAME_TAB_DIALOG);
    quarn::ui_focus_text_input(RENAME_TAB_NAME_INPUT, true);
}

// Builds the bar in order from left to right. The strip comes before the button and the popups, so
// those already see the list of tabs as it is after a close.
void draw_tab_bar() {
    // The tabs opened since the last frame grow in; a mark whose tab went meanwhile goes.
    for (const std::int64_t serial : take_opened_tabs()) shell_state.entering_tabs.insert(serial);
    // A mark left behind would keep entering_tabs from becoming empty, and the glide of the strip
    // waits for that to end.
    std::erase_if(shell_state.entering_tabs,
                  [](std::int64_t serial) { return find_tab_by_serial(serial) < 0; });

    // Width left for the tabs.
    const std::string label = selector_label();
    // Estimates the selector before it is built: its label, its two icons and 53 for the spacing
    // around them.
    const float selector_width = measure(label, 16, 400) +
                                 measure(icon_glyph(ICON::Environment), 16, 400) +
                                 measure(icon_glyph(ICON::Chevron), 16, 400) + 32 + 8 + 8 + 5;
    // A window of 1000 with a sidebar of 250, a plus button of 36 and a selector of 150 leaves
    // 1000 - 250 - 1 - 36 - 150 - 6 = 557. A window too narrow for the rest gives 0, not a
    // negative width.
    const float avail = std::max(0.0f, ui_state.window_size[0] - sidebar_shown_width() - 1 -
                                           (measure(icon_glyph(ICON::Plus), 16, 400) + 20) -
                                           selector_width - 4 - 2);

    // The bar.
    quarn::ui_set_next_pref_width(size_pct(1.0f));
    quarn::ui_set_next_pref_height(size_px(40));
    quarn::ui_set_next_align_y(quarn::Align::Center);
    quarn::ui_row();

    // The strip.
    quarn::ui_set_next_pref_width(size_children());
    quarn::ui_set_next_pref_height(size_children());
    // A cap and not a fixed width: a few tabs take only what they need, and the plus button
    // follows right after them.
    quarn::ui_set_next_max_width(avail);
    Box* strip = quarn::ui_scroll_row();
    // A tab is closed only after the whole strip is built: closing it inside the loop would
    // shift the next tab onto the index just drawn and leave it out of this frame.
    std::int64_t close_index = -1;
    for (std::int64_t i = 0; i < static_cast<std::int64_t>(state.tabs.size()); ++i) {
        // At most one tab is closed per frame; if several asked, the last one counts.
        if (draw_tab_item(i)) close_index = i;
    }
    if (close_index >= 0) {
        const std::int64_t indices[] = {close_index};
        close_tabs(indices, 0);
        quarn::request_redraw();  // this frame's strip still shows the closed tab
    }
    // The wheel scrolls the strip; the active tab stays in view.
    scroll_strip_by_wheel(strip);
    // Comes after the close, so it measures the remaining tabs, and after the wheel, so it starts
    // from the new offset.
    scroll_active_tab_into_view(strip, avail);
    pop_parent();

    // The "+" button, which opens a new request tab.
    quarn::ui_spacer(size_px(4));
    if (draw_icon_button(ICON::Plus, 16, ButtonVariant::TertiaryGrey, IconButtonSize::Small,
                         i18n_get("New Request Tab"))) {
        // The new tab is drawn from the next frame on, since the strip of this one is already
        // built.
        new_focused_request_tab();
    }

    // The environment selector at the right end.
    quarn::ui_spacer(size_pct(1.0f));
    quarn::ui_set_next_pref_width(size_children());
    quarn::ui_set_next_pref_height(size_children());
    quarn::ui_set_next_align_y(quarn::Align::Center);
    quarn::ui_row();
    quarn::ui_spacer(size_px(4));
    BORDER_V();
    // The id is a fixed text and not the label, so the button stays the same box when another
    // environment is selected.
    const ButtonWithBox selector = draw_button_with_box_id(
        label, quarn::ui_id("###environment_selector"), ButtonVariant::TertiaryGrey,
        ButtonSize::Medium, true, ICON::Environment, ICON::Chevron);
    // The list is drawn further down in this same call, so it can appear in the frame of the
    // click.
    if (selector.clicked) quarn::ui_popup_open(ENVIRONMENT_SELECTOR_POPUP);
    pop_parent();

    // The tab menu and the environment list, while open.
    const auto n = static_cast<std::int64_t>(state.tabs.size());
    if (ui_state.open_popup_id == TAB_CONTEXT_MENU_POPUP) {
        // The tab may have been closed since the right click, by this frame's strip too; the
        // menu's own check requires a valid index.
        if (shell_state.tab_context_menu_tab >= 0 && shell_state.tab_context_menu_tab < n) {
            draw_tab_context_menu();
        } else {
            quarn::ui_popup_close();  // its tab closed meanwhile
        }
    }
    // Drawn after the selector because its box is the anchor the list is placed by.
    if (ui_state.open_popup_id == ENVIRONMENT_SELECTOR_POPUP) draw_environment_list(selector.box);

    // Closes the row of the whole bar.
    pop_parent();
}

}  // namespace tf
