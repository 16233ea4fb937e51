// Drag and drop between the sidebar's rows: arming on a press, the rows offering themselves
// as targets from last frame's rects, the drop at the end of the list that was built, and
// the overlay (drop indicator and the label following the pointer).
#include <array>

#include "app/actions/app_state.h"
#include "app/actions/sidebar_drop.h"
#include "app/views/ui_sidebar.h"
#include "app/views/views_state.h"
#include "app/widgets/theme.h"
#include "base/text.h"
#include "engine/widgets/ui_widgets.h"

namespace tf {

using namespace quarn;

namespace {

// One drag state in ui_state serves the whole interface, so a drag counts as the sidebar's only
// while its payload is the address of views_state.sidebar_drag, which sidebar_arm_drag stores
// there.
bool ours(const DragState& d) {
    return d.payload == &views_state.sidebar_drag;
}

// Position and size go through the "next box" settings, which the box created here uses up.
// Colours and borders that a caller sets just before the call therefore land on this box too.
Box* floating_box(BoxFlags flags, std::string_view id, float x, float y, float w, float h) {
    ui_set_next_fixed_x(x);
    ui_set_next_fixed_y(y);
    ui_set_next_pref_width(size_px(w));
    ui_set_next_pref_height(size_px(h));
    return ui_create_box_with_id(flags | Flag::FloatingX | Flag::FloatingY, fnv1a32(id));
}

}  // namespace

void sidebar_arm_drag(const Box* row, SidebarDragKind kind, Collection* collection, Ulid request_id,
                      Environment* environment, std::string_view label) {
    SidebarDragState& s = views_state.sidebar_drag;
    s.kind = kind;
    s.collection = collection;
    s.request_id = request_id;
    s.environment = environment;
    s.label = display_name(label);
    DragState& d = ui_state.drag_state;
    // Phase 0 means no drag. In phase 1 or 2 the source key, start position and threshold of the
    // drag under way must stay as they are.
    if (d.phase != 0) return;
    d.phase = 1;
    d.source_key = row->key;
    d.kind = static_cast<std::uint32_t>(kind);
    d.payload = &s;
    // The press only makes the drag pending. It counts as running in phase 2, and the distance for
    // that is measured from this point against the threshold of 5.
    d.start_position = ui_state.mouse_position;
    d.threshold = 5.0f;
}

bool sidebar_dragging() {
    const DragState& d = ui_state.drag_state;
    return d.phase == 2 && ours(d);
}

// Rows are compared by key, so the test does not depend on the address of the box.
bool sidebar_drag_source_is(const Box* row) {
    return sidebar_dragging() && ui_state.drag_state.source_key == row->key;
}

void sidebar_offer_drop_target(const Box* row, const SidebarDropRow& target) {
    if (!sidebar_dragging()) return;
    Rect r;
    // A row without a known rect makes no offer in this frame.
    if (!ui_box_rect_by_key(row->key, &r)) return;
    const Vec2f p = ui_state.mouse_position;
    sidebar_drag_offer_target(views_state.sidebar_drag, target, {r.x0, r.y0, r.x1, r.y1}, p[0],
                              p[1]);
}

void sidebar_finish_drop() {
    const DragState& d = ui_state.drag_state;
    // Both tests are needed: dropped alone would also be set by the release of a drag with another
    // payload.
    if (!d.dropped || !ours(d)) return;
    apply_sidebar_drop(views_state.sidebar_drag);  // clears has_target: one drop moves once
    views_state.sidebar_drag.has_target = false;
}

void draw_sidebar_drag_overlay() {
    if (!sidebar_dragging()) return;
    const SidebarDragState& s = views_state.sidebar_drag;
    engine.cursor_kind = CursorKind::HAND;
    const Vec2f window = ui_state.window_size;
    ui_set_next_layout_axis(Axis::Y);
    // The overlay box covers the window from 0, 0, so the boxes floating inside it can be placed
    // in window coordinates, the same ones the pointer and the target rect use.
    push_parent(floating_box({}, "sidebar_drag_overlay", 0, 0, window[0], window[1]));
    if (s.has_target) {
        const auto& r = s.target_rect;
        // Into outlines the whole row, while Before and After draw a line along one of its edges.
        if (s.position == SidebarDropPosition::Into) {
            ui_set_next_border_color(theme_color(ThemeColor::Accent));
            ui_set_next_border_thickness(2);
            ui_set_next_border_radius(8);
            floating_box(Flag::DrawBorder, "sidebar_drop_into", r[0], r[1], r[2] - r[0],
                         r[3] - r[1]);
        } else {
            // The line is 2 high and starts 1 above the edge, so it straddles it. For a row from y
            // 100 to 132, Before covers 99 to 101 and After covers 131 to 133.
            const float y = (s.position == SidebarDropPosition::Before ? r[1] : r[3]) - 1;
            ui_set_next_background_color(theme_color(ThemeColor::Accent));
            ui_set_next_border_radius(1);
            floating_box(Flag::DrawBackground, "sidebar_drop_line", r[0], y, r[2] - r[0], 2);
        }
    }
    const Vec2f p = ui_state.mouse_position;
    // The offset of 12 keeps the label below and to the right of the pointer, off the spot being
    // aimed at.
    ui_set_next_fixed_x(p[0] + 12);
    ui_set_next_fixed_y(p[1] + 12);
    ui_set_next_pref_width(size_children());
    ui_set_next_pref_height(size_children());
    ui_set_next_layout_axis(Axis::X);
    ui_set_next_background_color(theme_color(ThemeColor::Surface));
    ui_set_next_border_color(theme_color(ThemeColor::Accent));
    ui_set_next_border_thickness(1);
    ui_set_next_border_radius(8);
    ui_set_next_padding({8, 4, 8, 4});
    push_parent(ui_create_box_with_id(
        Flag::DrawBackground | Flag::DrawBorder | Flag::FloatingX | Flag::FloatingY,
        fnv1a32("sidebar_drag_ghost")));
    ui_set_next_font_size(14);
    ui_set_next_text_color(theme_color(ThemeColor::Text));
    ui_text(s.label);
    // Closes the label's box, then the overlay. The indicator boxes were never pushed as parents,
    // so they need no pop.
    pop_parent();
    pop_parent();
}

}  // namespace tf
