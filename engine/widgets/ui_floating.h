// Scroll areas and the widgets that float: scrollbars (geometry measured while drawing one
// frame drives the next frame's drag), the split divider, tooltips on a hover timer that
// lowers the wake deadline, popups and dropdowns on the popup layer, and the requests other
// code addresses to popups (open, close).
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/ui/ui.h"

namespace quarn {

// ---- scroll areas and scrollbars --------------------------------------------------------

// A column (layout Y) that clips and scrolls vertically, pushed as parent; the caller pops.
Box* ui_scroll_column(UiSrcLoc loc = {});
// A row (layout X) that clips and scrolls horizontally, pushed as parent; the caller pops.
Box* ui_scroll_row(UiSrcLoc loc = {});
// Sets the box's vertical offset for this frame to y and stores max(y, 0) for its key.
void ui_set_scroll_offset_y(Box* box, float y);

// The draw data of a scrollbar box (frame memory).
struct ScrollbarDrawData {
    Box* target;
    Axis axis;
};

// A scrollbar box at whatever position and size the caller set for the next box, drawing a
// track and a thumb for the target's scroll offset. Its background is the track colour,
// its border colour the thumb colour and its radius theirs; a colour with alpha exactly 0
// and a radius of exactly 0 take the defaults. Nil (logged) for a nil target.
Box* ui_scrollbar_y_for(Box* target, std::uint32_t id, UiSrcLoc loc = {});
Box* ui_scrollbar_x_for(Box* target, std::uint32_t id, UiSrcLoc loc = {});
// The custom draw of scrollbar boxes: track, thumb, and the geometry for the next drag.
void ui_scrollbar_draw(Box* box, void* data);
// The drag step on a scrollbar: a press off the thumb centres it on the pointer; while held
// the target's offset follows the pointer.
void ui_scrollbar_drag(Box* bar, Box* target, Axis axis);

// ---- split divider ----------------------------------------------------------------------

inline constexpr std::uint32_t DIVIDER_LINE_ID = 4166636320u;
inline constexpr std::uint32_t DIVIDER_HANDLE_ID = 3744363968u;

// A 1 px line across its parent (vertical: 1 px wide and full height) with a grab handle
// of `grab_thickness` centred on it; dragging sets *value to its value at the press plus
// the pointer's travel, clamped to [minimum, maximum]. Returns the line; the handle goes
// to *handle_out when given.
Box* ui_split_divider(bool vertical, float* value, float minimum, float maximum,
                      float grab_thickness, UiSrcLoc loc = {}, Box** handle_out = nullptr);

struct SplitDivider {
    Box* line = nullptr;
    Box* grab = nullptr;
};
// The same by the axis the value follows: X drags sideways (a vertical line), Y up and down.
SplitDivider ui_split_divider(Axis axis, float* value, float minimum, float maximum,
                              float grab_thickness, UiSrcLoc loc = {});

// ---- tooltips ---------------------------------------------------------------------------

inline constexpr std::int64_t TOOLTIP_DELAY_NS = 500'000'000;

// True once the id has been asked for in consecutive frames for 500 ms. Until then it
// lowers the wake deadline to the moment it becomes true.
bool _ui_tooltip_manage_state(std::uint32_t id);
// A tooltip container pushed as parent (the caller fills and pops it): on the tooltip layer
// below the anchor once shown, else an invisible 0 x 0 box in place.
Box* ui_tooltip(std::uint32_t id, Box* anchor, UiSrcLoc loc = {});
// A finished one-line text tooltip above the anchor (below it near the window's top),
// kept 4 px inside the window.
Box* ui_tooltip_text(std::uint32_t id, std::string_view text, Box* anchor, UiSrcLoc loc = {});

// ---- popups and dropdowns ---------------------------------------------------------------

// Opens a popup: when neither a popup nor a dialog is open, the keyboard focus is saved and
// cleared and the text focus dropped; the pointer position becomes its anchor. Nothing when
// that popup is already open.
void ui_popup_open(std::uint32_t id);
// Closes the open popup; with no dialog open the saved keyboard focus comes back.
void ui_popup_close();
// The open popup (over no dialog) gives the text focus to input `id` when it closes, with the
// keyboard focus saved at its opening: for a button inside a field, whose press took the
// caret from the field before the click opened the popup.
void ui_popup_return_text_focus(std::uint32_t id);
// Makes `id` the active modal dialog (nothing when it already is). Over the plain screen (no
// dialog, no popup open) the keyboard focus is saved and cleared and the text focus dropped;
// opening over another dialog replaces it and keeps the focus saved by the first.
void ui_dialog_open(std::uint32_t id);
// Closes the active dialog; with no popup open the saved keyboard focus comes back.
void ui_dialog_close();
// When the popup is the open one: its box on the popup layer (below the anchor's last rect,
// or at the opening pointer position without an anchor), pushed as parent; true. An anchor
// missing from the last layout skips the popup for this frame.
// The box takes the caller's set-next sizes, else its children's. Otherwise false, and the
// set-next values given for the popup's box are dropped.
bool ui_popup_begin(std::uint32_t id, Box* anchor, UiSrcLoc loc = {});
// A list box on the popup layer under an anchor, as wide as it (height px when above 0,
// else its children), pushed as parent. Records it as `owner`'s companion area, so a press
// in it keeps that input focused. Nil when the anchor is not in the last layout; the
// record then no longer names `owner`.
Box* ui_anchored_dropdown_begin(Box* anchor, std::uint32_t owner, std::uint32_t id, float height,
                                UiSrcLoc loc = {});
// The same at a given place, without an owner (callers register one themselves).
Box* ui_anchored_dropdown_begin(float x, float y, float width, float height, UiSrcLoc loc = {});
// A menu box right of an anchor (nil when the anchor is not in the last layout), pushed.
Box* ui_floating_menu_begin(Box* anchor, std::uint32_t id, float width, UiSrcLoc loc = {});

// The companion area of a text input: written (or released) by its owner every frame.
void ui_text_input_companion_area_set(std::uint32_t owner, const Rect& rect);
void ui_text_input_companion_area_release(std::uint32_t owner);
// Whether a press at p is inside the companion area of text input `id`.
bool ui_text_input_companion_area_contains(std::uint32_t id, Vec2f p);

// The visible rect of a box key in the last layout: clickable targets, then hoverable ones.
bool ui_target_rect(std::uint32_t key, Rect* out, bool include_hoverable = true);

}  // namespace quarn
