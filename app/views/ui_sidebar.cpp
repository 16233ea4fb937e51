// The sidebar's frame and its Collections tab.
//
//   sidebar frame ........ draw_sidebar: the tab buttons, the line, the active tab
//   collections tab ...... header, search, empty and no-result states
//   windowed tree ........ the rows meeting the view, spacers for the rest
//   rows ................. collection rows, request rows, the empty note
#include "app/views/ui_sidebar.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/actions/app_state.h"
#include "app/actions/sidebar_open.h"
#include "app/actions/tabs.h"
#include "app/actions/tree.h"
#include "app/actions/tree_notes.h"
#include "app/actions/tree_saves.h"
#include "app/logic/sidebar_search.h"
#include "app/model/config.h"
#include "app/model/i18n.h"
#include "app/views/import_export.h"
#include "app/views/record_dialogs.h"
#include "app/views/views_state.h"
#include "app/widgets/buttons.h"
#include "app/widgets/scrollbar.h"
#include "app/widgets/sidebar_row.h"
#include "app/widgets/table.h"
#include "app/widgets/text_input.h"
#include "app/widgets/theme.h"
#include "base/log.h"
#include "base/text.h"
#include "engine/text/ui_text.h"
#include "engine/widgets/ui_floating.h"
#include "engine/widgets/ui_widgets.h"

namespace tf {

using namespace quarn;

namespace {

// While this is false, draw_tree keeps its starting range of 0 to rows.size() and builds the whole
// list, without spacers.
bool g_windowing = true;

// Every row box is made at these locations, so a row's key follows from its id alone.
const UiSrcLoc COLLECTION_ROW_LOC{};
const UiSrcLoc REQUEST_ROW_LOC{};

// Pixels of indent per tree level: a row at depth 2 starts with a 40 px spacer.
constexpr float INDENT = 20;

// The search's matching in one frame: steps of this many bytes of names until the budget
// is spent; the rest waits for the next frames.
constexpr std::size_t SEARCH_STEP_BYTES = 256 << 10;
constexpr auto SEARCH_FRAME_BUDGET = std::chrono::milliseconds(4);

// Hashes prefix, decimal id and suffix as one string, so id 42 with "_open" gives the hash of
// "collection_42_open". Ids depend on the record and not on its position, so a row keeps its id
// when the rows around it change. The suffix keeps a row's icons apart from the row itself.
std::uint32_t id_of(std::string_view prefix, Ulid id, std::string_view suffix = {}) {
    return fnv1a32(fmt::format("{}{}{}", prefix, u128_to_decimal(id.value), suffix));
}

// This is the press state of the whole window, tied to no box, so callers must pair it with
// hovering() of their own row.
bool right_pressed() {
    return (engine.input.mouse_buttons_pressed & mouse_button_bit(MouseButton::RIGHT)) != 0;
}

// Saves at once, and also when the tab clicked is already the active one.
void save_sidebar_tab(SidebarTab tab) {
    state.config.sidebar_tab = tab;
    save_config();
}

// A small clickable icon inside a row: primary text while hovered, secondary otherwise.
bool row_icon_button(std::uint32_t id, ICON icon, FontSize size) {
    ui_set_next_pref_width(size_children());
    ui_set_next_pref_height(size_children());
    ui_set_next_align_y(Align::Center);
    Box* b = ui_create_box_with_id(Flag::MouseClickable, id);
    ui_box_set_hover_cursor(b, CursorKind::HAND);
    // The signal has to be read before the glyph is made, because the glyph's colour depends on
    // this frame's hover state.
    const Signal s = ui_signal_from_box(b);
    push_parent(b);
    ui_set_next_font_size(size);
    ui_set_next_text_color(
        theme_color(s.hovering() ? ThemeColor::Text : ThemeColor::TextSecondary));
    ui_text(icon_glyph(icon));
    pop_parent();
    return s.clicked();
}

// The row being dragged is painted like a hovered one, so it stays marked after the pointer has
// moved off it.
void paint_row_background(Box* row, const Signal& s) {
    sidebar_row_paint(row, s.hovering() || sidebar_drag_source_is(row));
}

// Notes which record the focused row stands for, so that pinned() can keep that row built after it
// scrolls out of view. A collection row passes a zero request id, which tells it apart from the
// rows of its requests. The test for 0 stops a row from matching when nothing has the focus, and
// rows that don't match leave the stored values alone.
void remember_focus(const Box* row, const void* record, Ulid request_id) {
    if (row->key != ui_state.focus_key || ui_state.focus_key == 0) return;
    views_state.focused_row_record = record;
    views_state.focused_row_request_id = request_id;
}

// Stores the target before opening, since the popup id is the same for all collections. The menu
// itself is drawn by the row whose collection matches the stored pointer.
void open_collection_menu(Collection& c) {
    views_state.context_menu_collection = &c;
    ui_popup_open(fnv1a32(COLLECTION_MENU));
}

// Shares context_menu_collection with the collection menu; the id of the open popup tells which of
// the two menus is meant.
void open_request_menu(Collection& c, Ulid id) {
    views_state.context_menu_collection = &c;
    views_state.context_menu_request_id = id;
    ui_popup_open(fnv1a32(REQUEST_MENU));
}

// ---- rows ---------------------------------------------------------------------------------

void draw_collection_row(const SidebarRow& row, bool filtering, float height) {
    Collection& c = *row.collection;
    ViewsState& v = views_state;
    // The id and location used here must stay the same as in sidebar_collection_row_key, or the
    // key worked out there no longer matches this box.
    Box* box = sidebar_row_box(sidebar_collection_row_id(c), height, COLLECTION_ROW_LOC);
    const Signal s = ui_signal_from_box(box);
    remember_focus(box, &c, Ulid{});
    // A press only arms the drag. Whether it ends as a click or a drag is settled later through
    // sidebar_dragging().
    if (s.pressed() && !filtering) {
        sidebar_arm_drag(box, SidebarDragKind::Collection, &c, Ulid{}, nullptr, c.name);
    }
    paint_row_background(box, s);
    push_parent(box);
    ui_push_text_color(
        theme_color(s.hovering() ? ThemeColor::TextSecondaryHover : ThemeColor::TextSecondary));
    ui_spacer(size_px(static_cast<float>(row.depth) * INDENT));

    // The inner row holds the chevron and the name and asks for the full width; the hover icons
    // follow it as siblings and so end up at the right.
    ui_set_next_pref_width(size_pct(1, 0));
    ui_set_next_pref_height(size_children());
    ui_set_next_align_y(Align::Center);
    ui_row();
    // An open collection shows the chevron unrotated, a closed one turned by a quarter circle
    // (-pi/2). The transition is keyed by collection id, so chevrons turn independently of each
    // other.
    const float target = row.open ? 0.0f : -1.5707964f;
    const float angle = ui_transition(id_of("collection_chevron_", c.id), target, target);
    ui_set_next_rotation(angle);
    ui_set_next_font_size(12);
    ui_text(icon_glyph(ICON::Chevron));
    ui_spacer(size_px(4));
    ui_set_next_font_size(14);
    ui_text_shrinkable(display_name(c.name));
    pop_parent();
    ui_pop_text_color();

    // The icons exist only while the row is hovered. sidebar_row_height already counts the tallest
    // of them, so their coming and going doesn't change the row's height.
    if (s.hovering()) {
        ui_spacer(size_px(8));
        if (row_icon_button(id_of("collection_", c.id, "_open"), ICON::LinkExternal, 16)) {
            open_collection_tab(c);
        }
        ui_spacer(size_px(10));
        if (row_icon_button(id_of("collection_", c.id, "_plus"), ICON::Plus, 12)) {
            create_collection_request(c);
        }
        ui_spacer(size_px(10));
        if (row_icon_button(id_of("collection_", c.id, "_more"), ICON::ThreeDots, 12)) {
            open_collection_menu(c);
        }
    }
    if (!filtering) sidebar_offer_drop_target(box, {SidebarRowTarget::Collection, &c, {}, nullptr});
    // Letting go of a dragged row over this one must not fold or unfold it, hence the test for a
    // running drag.
    if (s.clicked() && !sidebar_dragging()) c.is_expanded = !c.is_expanded;
    if (s.hovering() && right_pressed()) open_collection_menu(c);
    // Both the popup id and the collection have to match, or several rows would draw the same
    // menu. As the menu is drawn from inside its row, it vanishes if the row isn't built; pinned()
    // prevents that while it is open.
    if (ui_state.open_popup_id == fnv1a32(COLLECTION_MENU) && v.context_menu_collection == &c) {
        draw_collection_context_menu();
    }
    pop_parent();
}

void draw_request_row(const SidebarRow& row, bool filtering, float height) {
    Collection& c = *row.collection;
    // Rows come from the search cache, which may still show an earlier result while a new one is
    // being worked out. If the collection has lost requests since, the index can lie past the end.
    if (row.request_index >= c.requests.size()) return;
    const Request& r = c.requests[row.request_index];
    // Copied by value, because the code after the menu must not rely on the reference r still
    // naming the same request.
    const Ulid id = r.id;
    ViewsState& v = views_state;
    Box* box = sidebar_row_box(sidebar_request_row_id(id), height, REQUEST_ROW_LOC);
    const Signal s = ui_signal_from_box(box);
    remember_focus(box, &c, id);
    if (s.pressed() && !filtering) {
        sidebar_arm_drag(box, SidebarDragKind::Request, &c, id, nullptr, r.name);
    }
    paint_row_background(box, s);
    push_parent(box);
    ui_spacer(size_px(static_cast<float>(row.depth) * INDENT));

    ui_set_next_pref_width(size_pct(1, 0));
    ui_set_next_pref_height(size_children());
    ui_set_next_align_y(Align::Center);
    ui_row();
    // The method cell: the label right-aligned in 28 px.
    ui_set_next_pref_width(size_px(28));
    ui_set_next_max_width(28);
    ui_set_next_pref_height(size_children());
    ui_set_next_align_y(Align::Center);
    ui_row();
    // The filler takes whatever the label leaves of the 28 px and so pushes it to the right edge;
    // a 20 px label gets 8 px in front of it.
    ui_spacer(size_pct(1, 0));
    ui_set_next_font_size(10);
    ui_set_next_font_weight(700);
    ui_set_next_text_color(method_color(r.method));
    ui_set_next_max_width(28);
    ui_text(method_label(r.method));
    pop_parent();
    ui_spacer(size_px(6));
    ui_set_next_font_size(14);
    ui_set_next_text_color(
        theme_color(s.hovering() ? ThemeColor::TextSecondaryHover : ThemeColor::TextSecondary));
    ui_text_shrinkable(display_name(r.name));
    pop_parent();

    if (s.hovering()) {
        ui_spacer(size_px(8));
        if (row_icon_button(id_of("request_", id, "_more"), ICON::ThreeDots, 12)) {
            open_request_menu(c, id);
        }
    }
    if (!filtering) sidebar_offer_drop_target(box, {SidebarRowTarget::Request, &c, id, nullptr});
    if (s.hovering() && right_pressed()) open_request_menu(c, id);
    // The request id is compared as well, since all requests of a collection share the same stored
    // collection pointer.
    if (ui_state.open_popup_id == fnv1a32(REQUEST_MENU) && v.context_menu_collection == &c &&
        v.context_menu_request_id == id) {
        draw_request_context_menu();
    }
    pop_parent();
    // Opening may add a tab; the request's record stays where it is.
    if (s.clicked() && !sidebar_dragging()) {
        // Looked up again by id instead of using r, as the menu drawn above may have changed the
        // list. If the request is gone, the lookup gives null and the click does nothing.
        if (const Request* again = find_request_in(c, id)) open_stored_request(*again);
    }
}

// Used both for the box and for the row positions in draw_tree. The two must agree, or the spacers
// no longer match the rows they replace.
constexpr float EMPTY_NOTE_HEIGHT = 60;

void draw_empty_note(const SidebarRow& row) {
    ui_set_next_pref_width(size_pct(1));
    ui_set_next_pref_height(size_px(EMPTY_NOTE_HEIGHT));
    ui_row();
    // Places the vertical line under the parent's chevron area: at depth 1 it starts at 20 + 11 =
    // 31 px.
    ui_spacer(size_px(static_cast<float>(row.depth) * INDENT + 11));
    BORDER_V();
    ui_set_next_pref_width(size_pct(1));
    ui_set_next_pref_height(size_pct(1));
    ui_set_next_align_x(Align::Center);
    ui_set_next_align_y(Align::Center);
    ui_row();
    ui_set_next_font_size(14);
    ui_set_next_text_color(theme_color(ThemeColor::TextSecondary));
    ui_text(i18n_get("Collection is empty"));
    pop_parent();
    pop_parent();
}

// ---- windowed tree ------------------------------------------------------------------------

float row_height_of(const SidebarRow& row, float row_height) {
    // Must return the height the row is really built with. draw_tree adds these values up to
    // decide which rows meet the view and how large the gaps are.
    return row.kind == SidebarRowKind::EmptyNote ? EMPTY_NOTE_HEIGHT : row_height;
}

// Whether the row must be built wherever it lies: it holds the keyboard focus, its menu is
// open, or it is being dragged.
bool pinned(const SidebarRow& row) {
    const ViewsState& v = views_state;
    const bool is_request = row.kind == SidebarRowKind::Request;
    // The note takes no focus, has no menu and can't be dragged, so it is never needed outside the
    // view.
    if (row.kind == SidebarRowKind::EmptyNote) return false;
    // Most rows are told apart by their collection alone, without reading their request (a
    // tree of 200,000 rows is looked through every frame).
    const DragState& d = ui_state.drag_state;
    // Comparing the payload pointer leaves out drags that started elsewhere in the app, which use
    // the same drag state.
    const bool dragged = d.phase != 0 && d.payload == &v.sidebar_drag;
    if (v.focused_row_record != row.collection && v.context_menu_collection != row.collection &&
        !(dragged && v.sidebar_drag.collection == row.collection)) {
        return false;
    }
    // Same stale-index case as in draw_request_row: a row without a request draws nothing, so
    // there is nothing to keep.
    if (is_request && row.request_index >= row.collection->requests.size()) return false;
    // A zero id stands for the collection row itself, matching what remember_focus and
    // sidebar_arm_drag are given for it. With the focus on collection C, the stored pair is (C,
    // 0), so a request of C with id 7 isn't pinned by it.
    const Ulid rid = is_request ? row.collection->requests[row.request_index].id : Ulid{};
    if (v.focused_row_record == row.collection && v.focused_row_request_id == rid) return true;
    // The kind is compared too, so that a dragged collection pins its own row and not a request's,
    // and the other way round.
    if (dragged && v.sidebar_drag.collection == row.collection &&
        v.sidebar_drag.request_id == rid &&
        (v.sidebar_drag.kind == SidebarDragKind::Request) == is_request) {
        return true;
    }
    // Each kind of row has its own menu, so an open request menu doesn't pin the collection row it
    // shares a pointer with.
    const std::uint32_t menu = is_request ? fnv1a32(REQUEST_MENU) : fnv1a32(COLLECTION_MENU);
    return ui_state.open_popup_id == menu && v.context_menu_collection == row.collection &&
           (!is_request || v.context_menu_request_id == rid);
}

void draw_row(const SidebarRow& row, bool filtering, float row_height) {
    switch (row.kind) {
        case SidebarRowKind::Collection:
            draw_collection_row(row, filtering, row_height);
            break;
        case SidebarRowKind::Request:
            draw_request_row(row, filtering, row_height);
            break;
        case SidebarRowKind::EmptyNote:
            draw_empty_note(row);
            break;
    }
}

void draw_tree(const std::vector<SidebarRow>& rows, bool filtering) {
    const float row_height = sidebar_row_height();
    ui_set_next_pref_width(size_pct(1));
    ui_set_next_pref_height(size_pct(1));
    ui_row();
    ui_set_next_pref_width(size_pct(1));
    ui_set_next_pref_height(size_pct(1));
    Box* scroll = ui_scroll_column();

    // Top edge of every row, and the range meeting the view of the last layout.
    std::vector<float> tops(rows.size() + 1);
    float y = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        tops[i] = y;
        y += row_height_of(rows[i], row_height);
    }
    tops[rows.size()] = y;
    std::size_t first = 0, last = rows.size();
    Rect view;
    // When no rect is known for the scroll box yet, the range stays at its full extent and all
    // rows are built for that frame.
    if (g_windowing && ui_box_rect_by_key(scroll->key, &view)) {
        const float offset = scroll->scroll_offset[1];
        const float margin = SIDEBAR_ROW_MARGIN * row_height;
        // The margin widens the range on both sides, so that rows just outside the last layout's
        // view are ready when the list scrolls a little.
        const float lo = offset - margin, hi = offset + (view.y1 - view.y0) + margin;
        // Finds the first row starting below lo, then steps back one to the row that contains lo.
        // With 30 px rows and lo = 270 the search gives 10 and first becomes 9, the row from 270
        // to 300. A negative lo gives 0, which must not be stepped back from. The total at the end
        // of tops is left out of the search, so the result never exceeds the row count.
        first = static_cast<std::size_t>(std::upper_bound(tops.begin(), tops.end() - 1, lo) -
                                         tops.begin());
        first = first > 0 ? first - 1 : 0;
        // One past the last row starting above hi. With 30 px rows and hi = 930 it is 31, so row
        // 30, from 900 to 930, is still built.
        last = static_cast<std::size_t>(std::lower_bound(tops.begin(), tops.end() - 1, hi) -
                                        tops.begin());
    }
    // Spacers stand in for runs of rows that are not built.
    float gap = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const bool in_view = i >= first && i < last;
        // The range is tested first, so pinned() isn't called for rows in view.
        if (!in_view && !pinned(rows[i])) {
            gap += tops[i + 1] - tops[i];
            continue;
        }
        // The gap has to be laid down before the row, so that a pinned row outside the view sits
        // at its true height in the list.
        if (gap > 0) ui_spacer(size_px(gap));
        gap = 0;
        draw_row(rows[i], filtering, row_height);
        // Past the view only pinned rows are looked for; skip straight to the end when none.
        if (i + 1 == last) {
            // Reached after the last row in view. If a later row is pinned, the scan stops and the
            // outer loop carries on row by row to reach it.
            for (std::size_t j = i + 1; j < rows.size(); ++j) {
                if (pinned(rows[j])) break;
                if (j + 1 == rows.size()) {
                    // The rest must be added before i is moved, as the sum still needs the old i.
                    // With 100 rows of 30 px and i = 30 it adds 3000 - 930 = 2070 px; setting i to
                    // the row count then ends the outer loop.
                    gap += tops[rows.size()] - tops[i + 1];
                    i = rows.size();
                }
            }
        }
    }
    // The closing spacer gives the column the height of the full list, so the scroll range doesn't
    // depend on how many rows were built.
    if (gap > 0) ui_spacer(size_px(gap));
    pop_parent();
    ui_spacer(size_px(4));
    // Made after the scroll column is popped, so the bar is its neighbour in the outer row and
    // doesn't scroll with the rows.
    SCROLLBAR_V(scroll, fnv1a32("sidebar_collections_scrollbar"));
    ui_spacer(size_px(2));
    pop_parent();
}

// ---- states of the tab --------------------------------------------------------------------

void centred_column() {
    // Leaves the new column as the current parent: the caller adds its contents and must call
    // pop_parent() itself.
    ui_set_next_pref_width(size_pct(1));
    ui_set_next_pref_height(size_pct(1));
    ui_set_next_align_x(Align::Center);
    ui_set_next_align_y(Align::Center);
    ui_set_next_padding({0, 0, 12, 0});
    ui_column();
}

void muted_message(std::string_view text) {
    ui_set_next_font_size(14);
    ui_set_next_text_color(theme_color(ThemeColor::TextMuted));
    ui_set_next_text_align(TextAlign::Center);
    ui_text_wrapped(text);
}

}  // namespace

// The empty states of both tabs: icon, title, message, a primary and an Import button of
// the primary label's width.
void draw_sidebar_empty_state(ICON icon, std::string_view title, std::string_view message,
                              std::string_view primary, void (*on_primary)(), void (*on_import)()) {
    centred_column();
    ui_set_next_font_size(24);
    ui_set_next_text_color(theme_color(ThemeColor::TextMuted));
    ui_text(icon_glyph(icon));
    ui_spacer(size_px(8));
    ui_set_next_font_size(20);
    ui_set_next_font_weight(700);
    ui_text(title);
    ui_spacer(size_px(8));
    muted_message(message);
    ui_spacer(size_px(16));
    // Both buttons get this one width, the primary label's measured text plus 32 px: a label of
    // 120 px gives two buttons of 152 px.
    const float width = ui_text_measure_string(primary, 16, 400, 1, 0)[0] + 32;
    ui_set_next_pref_width(size_px(width));
    // The button is drawn first and the callback tested second. The other way round, a null
    // callback would remove the button instead of making its click do nothing.
    if (draw_button_with_box(primary, ButtonVariant::Primary, ButtonSize::Medium).clicked &&
        on_primary) {
        on_primary();
    }
    ui_spacer(size_px(8));
    ui_set_next_pref_width(size_px(width));
    const std::string import_label = fmt::format("{}###sidebar_empty_import", i18n_get("Import"));
    if (draw_button_with_box(import_label, ButtonVariant::SecondaryColored, ButtonSize::Medium)
            .clicked &&
        on_import) {
        on_import();
    }
    pop_parent();
}

// The header of both tabs: "New" and "Import" at the right.
void draw_sidebar_header(void (*on_new)(), void (*on_import)()) {
    ui_set_next_pref_width(size_pct(1));
    ui_set_next_pref_height(size_children());
    ui_set_next_align_x(Align::End);
    ui_set_next_align_y(Align::Center);
    ui_set_next_padding({0, 0, 12, 0});
    ui_row();
    // As in the empty state, the callback is tested after drawing, so a null one leaves the button
    // in place without effect.
    if (draw_button_with_box(i18n_get("New"), ButtonVariant::LinkColored, ButtonSize::Small, true,
                             ICON::Plus)
            .clicked &&
        on_new) {
        on_new();
    }
    ui_spacer(size_px(12));
    if (draw_button_with_box(i18n_get("Import"), ButtonVariant::LinkColored, ButtonSize::Small)
            .clicked &&
        on_import) {
        on_import();
    }
    pop_parent();
}

// Ids for collections, requests and environments differ in their prefix, so equal record ids still
// hash different strings.
std::uint32_t sidebar_collection_row_id(const Collection& collection) {
    return id_of("collection_", collection.id);
}
std::uint32_t sidebar_request_row_id(Ulid request_id) {
    return id_of("request_", request_id);
}
std::uint32_t sidebar_environment_row_id(const Environment& environment) {
    return id_of("environment_", environment.id);
}

// Works out the key of a row's box without the box, so it also serves for rows that weren't built
// this frame. It holds only as long as draw_collection_row passes the same location to
// sidebar_row_box.
std::uint32_t sidebar_collection_row_key(const Collection& collection) {
    return ui_box_key(sidebar_collection_row_id(collection), COLLECTION_ROW_LOC.file,
                      COLLECTION_ROW_LOC.line);
}
// The request id is enough here; neither the collection nor the row's position enters the key.
std::uint32_t sidebar_request_row_key(Ulid request_id) {
    return ui_box_key(sidebar_request_row_id(request_id), REQUEST_ROW_LOC.file,
                      REQUEST_ROW_LOC.line);
}

float sidebar_row_height() {
    // The tallest thing a row holds is the 16 px open icon of a hovered collection row: every
    // row is that high, so hovering moves nothing.
    const float text = ui_text_measure_string("Ag", 14, 400, 1, 0)[1];
    const float icon = ui_text_measure_string(icon_glyph(ICON::LinkExternal), 16, 400, 1, 0)[1];
    // Rounding up gives whole pixels: a text of 17 and an icon of 18.4 make 19 + 8 = 27. Whole
    // heights also keep the running float sum in draw_tree exact up to 16,777,216 px; 200,000 rows
    // of 27 px come to 5,400,000.
    return std::ceil(std::max(text, icon)) + 8;
}

void sidebar_set_windowing(bool on) {
    g_windowing = on;
}

// Works from the configured width and the current window width on each call and leaves the
// configured value unchanged.
float sidebar_shown_width() {
    return sidebar_width_in_window(state.config.sidebar_width, ui_state.window_size[0]);
}

void draw_sidebar() {
    ui_set_next_layout_axis(Axis::X);
    ui_set_next_pref_width(size_px(sidebar_shown_width()));
    ui_set_next_pref_height(size_pct(1));
    ui_set_next_background_color(theme_color(ThemeColor::Panel));
    ui_set_next_padding({0, 12, 0, 12});
    push_parent(ui_create_box_with_id(Flag::DrawBackground, fnv1a32("sidebar")));

    ui_set_next_pref_width(size_children());
    ui_set_next_pref_height(size_pct(1));
    ui_set_next_padding({16, 0, 12, 0});
    ui_column();
    // Read once before the buttons. A click changes the config, but this frame still draws the old
    // tab with its matching button colours, and the new one appears with the next frame.
    const SidebarTab tab = state.config.sidebar_tab;
    auto variant = [&](SidebarTab t) {
        return tab == t ? ButtonVariant::TertiaryColored : ButtonVariant::TertiaryGrey;
    };
    if (draw_icon_button(ICON::Folder, 20, variant(SidebarTab::Collections), IconButtonSize::Small,
                         i18n_get("Collections"))) {
        save_sidebar_tab(SidebarTab::Collections);
    }
    ui_spacer(size_px(10));
    if (draw_icon_button(ICON::Environment, 20, variant(SidebarTab::Environments),
                         IconButtonSize::Small, i18n_get("Environments"))) {
        save_sidebar_tab(SidebarTab::Environments);
    }
    pop_parent();
    BORDER_V();
    if (tab == SidebarTab::Collections) {
        draw_collections_list();
    } else if (tab == SidebarTab::Environments) {
        draw_environments_list();
    }
    pop_parent();
}

void draw_collections_list() {
    ViewsState& v = views_state;
    // Cleared before any row is drawn: rows offer themselves as targets during this frame, and a
    // target from the last frame must not be left for sidebar_finish_drop.
    v.sidebar_drag.has_target = false;
    ui_set_next_pref_width(size_pct(1));
    ui_set_next_pref_height(size_pct(1));
    ui_set_next_padding({12, 0, 0, 0});
    ui_column();
    Workspace* ws = active_workspace();
    // Without a workspace or collections, neither the search field nor the search runs, and the
    // text typed earlier is left as it is.
    if (!ws || ws->collections.empty()) {
        draw_sidebar_empty_state(
            ICON::FolderAdd, i18n_get("No collections yet"),
            i18n_get("Create a new collection or import one to get started"),
            i18n_get("New Collection"), [] { open_new_collection_dialog(nullptr); },
            import_collection_from_file);
    } else {
        draw_sidebar_header([] { open_new_collection_dialog(nullptr); },
                            import_collection_from_file);
        ui_spacer(size_px(12));
        ui_set_next_pref_width(size_pct(1));
        ui_set_next_pref_height(size_children());
        ui_set_next_padding({0, 0, 12, 0});
        ui_row();
        TextInputOptions options;
        options.placeholder = i18n_get("Search");
        options.max_len = 64;
        ui_set_next_pref_width(size_pct(1));
        draw_text_input(fnv1a32(SIDEBAR_SEARCH_INPUT), &v.sidebar_search, options, ICON::Search);
        pop_parent();
        ui_spacer(size_px(12));

        // The matches are worked out when the text or the tree changed, a frame's share at a
        // time; until they are done the rows shown before stay.
        SidebarSearchCache& search = v.sidebar_search_cache;
        // Comes after the text field, so that it already sees what was typed in this frame. The
        // tree generation lets it notice changes to the tree while the text stays the same.
        search.update(ws->collections, v.sidebar_search, tree_generation(), SEARCH_STEP_BYTES,
                      std::chrono::steady_clock::now() + SEARCH_FRAME_BUDGET);
        // Asks for another frame to go on with the matching, so that it finishes without waiting
        // for further input.
        if (search.pending()) request_redraw();
        // No drag while text is in the field, nor while the rows shown are filtered.
        const bool filtering = search.filtering() || !trim(v.sidebar_search).empty();
        const SidebarTreeRows& tree = search.rows();
        if (tree.no_results) {
            centred_column();
            ui_set_next_font_size(24);
            ui_set_next_text_color(theme_color(ThemeColor::TextMuted));
            ui_text(icon_glyph(ICON::Search));
            ui_spacer(size_px(8));
            ui_set_next_font_size(20);
            ui_set_next_font_weight(700);
            ui_text(i18n_get("No results"));
            ui_spacer(size_px(8));
            // Names the search the shown rows belong to and not the field's current text, which
            // may already be ahead of them.
            muted_message(log_sprintf(i18n_get("No collections or requests match \"%s\""),
                                      search.shown_search()));
            pop_parent();
        } else {
            draw_tree(tree.rows, filtering);
        }
    }
    pop_parent();
    // Has to come last, when the rows have made their offers for this frame. It also runs when the
    // empty state was drawn, where no row has offered a target.
    sidebar_finish_drop();
}

}  // namespace tf
