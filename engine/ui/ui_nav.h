// Hit testing and keyboard focus navigation. After each layout the tree becomes three flat
// lists of visible (clipped) rectangles, later records lying higher on screen: clickable
// targets, hoverable targets and scroll targets. Key 0 marks a blocker.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/ui/ui_types.h"

namespace quarn {

struct ClickableTarget {
    std::uint32_t key;
    std::uint32_t parent_key;
    Rect rect;
};

struct HoverTarget {
    std::uint32_t key;
    std::uint32_t parent_key;
    Rect rect;
};

struct ScrollTarget {
    std::uint32_t key;
    Rect rect;
    std::uint8_t axes;  // bit 0 horizontal, bit 1 vertical
    float max_x, max_y;
};

struct NavTarget {
    std::uint32_t key;
    Box* box;
    bool is_edit;
    std::uint32_t text_input_id;
};

// Appends the records of the children of `box` and their subtrees to the lists being built.
void collect_clickable_targets_rec(const Box* box, bool clipping, Rect clip);
// Fills the building lists from the root and swaps them in.
void ui_rebuild_hit_lists(const Box* root);
// Key of the top-most clickable target containing the point, 0 for none or a blocker; also
// rebuilds the hovered keys (the chain of clickable ancestors of the hit).
std::uint32_t clickable_target_at_point(Vec2f point);
// Key of the innermost hoverable target containing the point, 0 for none.
std::uint32_t hover_target_at_point(Vec2f point);
// The scroll target a wheel delta on an axis (0 horizontal, 1 vertical) moves; 0 for none.
std::uint32_t ui_scroll_target_at_point(Vec2f point, int axis, float delta);

// Keyboard navigation of one frame (Tab, Shift+Tab, arrows within the focus scope).
void ui_nav_update();
// For this build, while the keyboard focus is on one of the targets of `box` (a submenu open
// beside its menu), navigation moves only among them; the arrow key that points from `box`
// towards `back` (its row in the menu, which may be nil) gives the focus to `back`. While the
// focus is elsewhere, the keys move through the menu's own targets and pass `box` by, but for
// the arrow key that points from `back` towards `box`, which gives the focus to its first
// target. It holds only while the popup open at this call stays open: a menu closed later in
// the build (by the item it chose) leaves the keys to what took its place.
void ui_nav_confine(Box* box, Box* back = nullptr);
// For this build: when the focus is on none of the targets of `box`, it goes to the first,
// shown, so that Enter and Space act on the item whose focus is drawn (a submenu the user
// just opened). Holds only while the popup open at this call stays open.
void ui_nav_enter(Box* box);
// For this build: when the open popup (or dialog) is entered, the focus goes to `box` rather
// than to the first target: a list opens with the focus on its current choice.
void ui_nav_prefer(Box* box);
Box* ui_nav_find_default_focus(Box* box);
void ui_nav_gather(Box* box, Box* scope, std::vector<NavTarget>& out);
// Scrolls the nearest scrolling ancestor on each axis so that the box shows whole, with the
// row kept whole around it (ui_keep_whole); the vertical scroll leaves no row kept whole cut
// by an edge where some offset that shows the box spares it (ui_whole_rows_offset).
void ui_nav_scroll_into_view(Box* box);

}  // namespace quarn
