// Sections: scroll areas and scrollbars; split divider; tooltips; popups and dropdowns;
// requests to text inputs.
#include "engine/widgets/ui_floating.h"

#include <algorithm>
#include <cmath>

#include "base/log.h"
#include "engine/ui/ui_stacks.h"
#include "engine/widgets/ui_widgets.h"

using tf::log_write;
using tf::LogLevel;
namespace quarn {

namespace {

bool in_build(const char* name, const UiSrcLoc& loc) {
    if (ui_top_parent()) return true;
    log_write(LogLevel::Error, loc.file, loc.line, loc.func,
              std::string(name) + " called outside ui_begin_build/ui_end_build scope");
    return false;
}

// Drops the set-next values meant for a floating box that is not made this frame.
bool skip_floating_box() {
    auto_pop_stacks();
    return false;
}

// Creates a box as a child of a layer root (tooltip or popup layer) and restores the
// caller's parent.
Box* create_on_layer(Box* layer, BoxFlags flags, std::uint32_t id, const UiSrcLoc& loc) {
    push_parent(layer, loc);
    Box* box = ui_create_box_with_id(flags, id, loc);
    pop_parent();
    return box;
}

Vec2f mouse() {
    return ui_state.mouse_position;
}

}  // namespace

bool ui_target_rect(std::uint32_t key, Rect* out, bool include_hoverable) {
    if (key == 0) return false;
    for (const ClickableTarget& t : ui_state.clickables) {
        if (t.key == key) {
            *out = t.rect;
            return true;
        }
    }
    if (include_hoverable) {
        for (const HoverTarget& t : ui_state.hoverables) {
            if (t.key == key) {
                *out = t.rect;
                return true;
            }
        }
    }
    return false;
}

// ---- scroll areas and scrollbars --------------------------------------------------------

Box* ui_scroll_column(UiSrcLoc loc) {
    if (!in_build("ui_scroll_column", loc)) return nullptr;
    ui_set_next_layout_axis(Axis::Y, loc);
    Box* box = ui_create_box_with_id(Flag::ClipToBounds | Flag::ScrollableY, 0, loc);
    push_parent(box, loc);
    return box;
}

Box* ui_scroll_row(UiSrcLoc loc) {
    if (!in_build("ui_scroll_row", loc)) return nullptr;
    ui_set_next_layout_axis(Axis::X, loc);
    Box* box = ui_create_box_with_id(Flag::ClipToBounds | Flag::ScrollableX, 0, loc);
    push_parent(box, loc);
    return box;
}

void ui_set_scroll_offset_y(Box* box, float y) {
    if (!box) return;
    box->scroll_offset[1] = y;
    Vec2f stored{0, 0};
    if (auto it = ui_state.scroll_offsets.find(box->key); it != ui_state.scroll_offsets.end())
        stored = it->second;
    stored[1] = y > 0 ? y : 0;
    ui_state.scroll_offsets[box->key] = stored;
}

namespace {

Box* scrollbar_for(Box* target, std::uint32_t id, Axis axis, const char* name,
                   const UiSrcLoc& loc) {
    if (!target) {
        log_write(LogLevel::Error, loc.file, loc.line, loc.func,
                  std::string(name) + " called with nil target");
        return nullptr;
    }
    if (!in_build(name, loc)) return nullptr;
    Box* bar = ui_create_box_with_id(Flag::MouseClickable, id, loc);
    // Painted at draw time, from the target's extent and scroll offset.
    auto* data = ui_frame_arena().alloc_one<ScrollbarDrawData>();
    if (data) {
        data->target = target;
        data->axis = axis;
        bar->custom_draw = ui_scrollbar_draw;
        bar->custom_draw_data = data;
    }
    // Only exact zeros take the defaults.
    if (bar->background_color[3] == 0) bar->background_color = {0, 0, 0, 0.2f};
    if (bar->border_color[3] == 0) bar->border_color = {0.85f, 0.85f, 0.85f, 0.55f};
    if (bar->border_radius == 0) bar->border_radius = 4;
    ui_scrollbar_drag(bar, target, axis);
    return bar;
}

}  // namespace

Box* ui_scrollbar_y_for(Box* target, std::uint32_t id, UiSrcLoc loc) {
    return scrollbar_for(target, id, Axis::Y, "ui_scrollbar_y_for", loc);
}

Box* ui_scrollbar_x_for(Box* target, std::uint32_t id, UiSrcLoc loc) {
    return scrollbar_for(target, id, Axis::X, "ui_scrollbar_x_for", loc);
}

void ui_scrollbar_drag(Box* bar, Box* target, Axis axis) {
    if (!bar || !target) return;
    UiState& u = ui_state;
    const int a = axis_index(axis);
    ui_box_set_hover_cursor(bar, CursorKind::ARROW);
    Signal sig = ui_signal_from_box(bar);
    // A drag keeps the arrow when the pointer leaves the bar.
    if (sig.active()) engine.cursor_kind = CursorKind::ARROW;
    // Geometry comes from the last drawn frame; none before the first draw.
    auto it = u.scrollbars.find(bar->key);
    if (it == u.scrollbars.end()) return;
    const ScrollbarGeometry g = it->second;
    const float travel = g.track_length - g.thumb_length;
    if (travel <= 0 || g.max_scroll <= 0) return;
    const float pointer = mouse()[a];
    // A press on the track takes the thumb by its middle, a press on the thumb where it is.
    if (sig.pressed()) {
        float t = std::clamp(target->scroll_offset[a] / g.max_scroll, 0.0f, 1.0f);
        float thumb_start = g.track_start + t * travel;
        if (pointer < thumb_start || pointer > thumb_start + g.thumb_length) {
            u.scrollbar_grab_offset = g.thumb_length * 0.5f;
        } else {
            u.scrollbar_grab_offset = pointer - thumb_start;
        }
    }
    // Layout clamps the offset and keeps it for the next frames.
    if (sig.active()) {
        float t =
            std::clamp((pointer - u.scrollbar_grab_offset - g.track_start) / travel, 0.0f, 1.0f);
        target->scroll_offset[a] = t * g.max_scroll;
    }
}

void ui_scrollbar_draw(Box* box, void* data) {
    auto* d = static_cast<ScrollbarDrawData*>(data);
    if (!box || !d || !d->target) return;
    const Box* target = d->target;
    const int a = axis_index(d->axis);
    const int across = 1 - a;
    // The target's inner extent.
    const float pad =
        a == 1 ? target->padding[1] + target->padding[3] : target->padding[0] + target->padding[2];
    const float inner = (target->rect.max(a) - target->rect.min(a)) - pad;
    const float content = target->content_size[a];
    // The track.
    if (box->background_color[3] > 0)
        instance_rect(box->rect, box->background_color, 0, 0, box->border_radius, 0);
    // Nothing to scroll: no thumb, and no geometry for a drag.
    const float track = std::max(box->rect.max(a) - box->rect.min(a), 0.0f);
    const float visible = std::max(inner, 0.0f);
    const float maximum = std::max(content, 0.0f) - visible;
    if (track <= 0 || visible <= 0 || std::max(maximum, 0.0f) <= 0) {
        ui_state.scrollbars[box->key] = ScrollbarGeometry{};
        return;
    }
    // The thumb's length and position.
    const float bar_across = box->rect.max(across) - box->rect.min(across);
    const float min_thumb = std::max(bar_across * 1.5f, 12.0f);
    const float thumb =
        std::min(track, std::max(visible / std::max(content, 1.0f) * track, min_thumb));
    const float travel = std::max(track - thumb, 0.0f);
    const float start =
        box->rect.min(a) +
        std::clamp(target->scroll_offset[a] / std::max(maximum, 1.0f), 0.0f, 1.0f) * travel;
    // Kept for the drag of the next frame.
    ui_state.scrollbars[box->key] = ScrollbarGeometry{box->rect.min(a), track, thumb, maximum};
    // The thumb.
    if (box->border_color[3] > 0) {
        Rect r = box->rect;
        if (a == 1) {
            r.y0 = start;
            r.y1 = start + thumb;
        } else {
            r.x0 = start;
            r.x1 = start + thumb;
        }
        instance_rect(r, box->border_color, 0, 0, box->border_radius, 0);
    }
}

// ---- split divider ----------------------------------------------------------------------

Box* ui_split_divider(bool vertical, float* value, float minimum, float maximum,
                      float grab_thickness, UiSrcLoc loc, Box** handle_out) {
    if (!in_build("ui_split_divider", loc)) return nullptr;
    UiState& u = ui_state;
    // Vertical: 1 px wide, the parent's full height.
    const BoxSize thin = size_px(1);
    const BoxSize full = size_pct(1.0f, 0);
    ui_set_next_pref_width(vertical ? thin : full, loc);
    ui_set_next_pref_height(vertical ? full : thin, loc);
    Box* line = ui_create_box_with_id(Flag::DrawBackground, DIVIDER_LINE_ID, loc);
    push_parent(line, loc);
    // The handle straddles the line.
    const float offset = -(grab_thickness - 1) / 2;
    ui_set_next_pref_width(vertical ? size_px(grab_thickness) : full, loc);
    ui_set_next_pref_height(vertical ? full : size_px(grab_thickness), loc);
    if (vertical) {
        ui_set_next_fixed_x(offset, loc);
    } else {
        ui_set_next_fixed_y(offset, loc);
    }
    Box* handle = ui_create_box_with_id(Flag::MouseClickable, DIVIDER_HANDLE_ID, loc);
    const CursorKind resize = vertical ? CursorKind::RESIZE_EW : CursorKind::RESIZE_NS;
    ui_box_set_hover_cursor(handle, resize);
    Signal sig = ui_signal_from_box(handle);
    // A drag keeps the resize cursor when the pointer leaves the handle.
    if (sig.active()) engine.cursor_kind = resize;
    const float pointer = mouse()[vertical ? 0 : 1];
    // A press notes where the pointer and the value started.
    if (sig.pressed() && value) u.divider_drag = {pointer, *value};
    // Follows the pointer off the handle too: the press keeps the handle active.
    if (sig.active() && value) {
        *value = std::clamp(u.divider_drag[1] + pointer - u.divider_drag[0], minimum, maximum);
    }
    if (handle_out) *handle_out = handle;
    pop_parent();
    return line;
}

SplitDivider ui_split_divider(Axis axis, float* value, float minimum, float maximum,
                              float grab_thickness, UiSrcLoc loc) {
    SplitDivider d;
    d.line =
        ui_split_divider(axis == Axis::X, value, minimum, maximum, grab_thickness, loc, &d.grab);
    return d;
}

// ---- tooltips ---------------------------------------------------------------------------

bool _ui_tooltip_manage_state(std::uint32_t id) {
    UiState& u = ui_state;
    auto [it, created] = u.tooltips.try_emplace(id);
    TooltipHoverState& h = it->second;
    // A tooltip not asked for in the previous frame starts its timer again.
    const std::int64_t now = engine_clock_ns();
    if (created || u.frame_counter - h.last_frame >= 2) h.hover_start_ns = now;
    h.last_frame = u.frame_counter;
    const std::int64_t show = h.hover_start_ns + TOOLTIP_DELAY_NS;
    // The event wait must end when the tooltip is due, even with no input.
    if (now < show) request_wake_at(show);
    return now >= show;
}

namespace {

Box* hidden_tooltip(std::uint32_t id, bool push, const UiSrcLoc& loc) {
    ui_set_next_pref_width(size_px(0), loc);
    ui_set_next_pref_height(size_px(0), loc);
    Box* box =
        ui_create_box_with_id(push ? BoxFlags(Flag::ClipToBounds) : BoxFlags{}, id + 999, loc);
    if (push) push_parent(box, loc);
    return box;
}

void tooltip_default_looks() {
    if (!ui_state.stacks.background_color.has_value())
        ui_set_next_background_color({0.15f, 0.15f, 0.15f, 0.97f});
    if (!ui_state.stacks.border_radius.has_value()) ui_set_next_border_radius(4);
}

}  // namespace

Box* ui_tooltip(std::uint32_t id, Box* anchor, UiSrcLoc loc) {
    if (!in_build("ui_tooltip", loc)) return nullptr;
    UiState& u = ui_state;
    const bool shown = _ui_tooltip_manage_state(ui_id_from(id, "###tooltip_state"));
    // The caller's content is built but clipped away.
    if (!shown) return hidden_tooltip(id, true, loc);
    // Below the anchor, or above the pointer without one.
    Vec2f pos{mouse()[0], mouse()[1] - 10};
    Rect r;
    if (anchor && ui_target_rect(anchor->key, &r)) pos = {r.x0, r.y1 + 10};
    // On the tooltip layer, as large as its content.
    ui_set_next_fixed_x(pos[0], loc);
    ui_set_next_fixed_y(pos[1], loc);
    ui_set_next_pref_width(size_children(), loc);
    ui_set_next_pref_height(size_children(), loc);
    tooltip_default_looks();
    Box* box = create_on_layer(u.tooltip_root,
                               Flag::DrawBackground | Flag::FloatingX | Flag::FloatingY, id, loc);
    push_parent(box, loc);
    return box;
}

Box* ui_tooltip_text(std::uint32_t id, std::string_view text, Box* anchor, UiSrcLoc loc) {
    if (!in_build("ui_tooltip_text", loc)) return nullptr;
    UiState& u = ui_state;
    UiStacks& s = u.stacks;
    const bool shown = _ui_tooltip_manage_state(ui_id_from(id, "###tooltip_state"));
    if (!shown) return hidden_tooltip(id, false, loc);
    // The box: the text and its padding.
    const std::int32_t font_size = std::max(s.font_size.value(), 1);
    const float weight = std::clamp(s.font_weight.value(), 1.0f, 1000.0f);
    Vec2f size{0, 0};
    if (UiTextEngine* te = ui_text_engine())
        size = te->measure(text, font_size, weight, 1, ui_font_slot_of(s.font.value()));
    const float bw = size[0] + 16, bh = size[1] + 10;
    // Centred on the anchor, or on the pointer without one.
    Rect r;
    const bool anchored = anchor && ui_target_rect(anchor->key, &r, false);
    const float cx = anchored ? (r.x0 + r.x1) * 0.5f : mouse()[0];
    const float top = anchored ? r.y0 : mouse()[1];
    const float bottom = anchored ? r.y1 : mouse()[1];
    // Above the anchor, or below it when that would leave the window's top.
    float x = std::round(cx - bw / 2);
    float y = std::round(top - bh - 10);
    if (y < 4) y = std::round(bottom + 10);
    x = std::min(std::max(x, 4.0f), u.window_size[0] - bw - 4);
    y = std::min(std::max(y, 4.0f), u.window_size[1] - bh - 4);
    // On the tooltip layer.
    ui_set_next_fixed_x(x, loc);
    ui_set_next_fixed_y(y, loc);
    ui_set_next_pref_width(size_px(bw), loc);
    ui_set_next_pref_height(size_px(bh), loc);
    ui_set_next_padding({8, 5, 8, 5}, loc);
    tooltip_default_looks();
    Box* box = create_on_layer(
        u.tooltip_root, Flag::DrawBackground | Flag::DrawBorder | Flag::FloatingX | Flag::FloatingY,
        id, loc);
    // The text.
    push_parent(box, loc);
    if (!s.text_color.has_value()) ui_set_next_text_color({0.95f, 0.95f, 0.95f, 1.0f}, loc);
    ui_set_next_font_size(font_size, loc);
    ui_set_next_font_weight(weight, loc);
    ui_text(text);
    pop_parent();
    return box;
}

// ---- popups and dropdowns ---------------------------------------------------------------

void ui_popup_open(std::uint32_t id) {
    UiState& u = ui_state;
    if (u.open_popup_id == id && id != 0) return;
    if (u.open_popup_id == 0 && u.active_dialog_id == 0) {
        u.saved_focus_key = u.focus_key;
        u.saved_focus_visible = u.focus_visible;
        u.saved_text_focus_id = u.text_focus_id;
        u.focus_key = 0;
        u.focus_visible = false;
        u.text_focus_id = 0;
    } else if (u.open_popup_id == 0) {
        // A dropdown's list over a dialog: it takes the keys, and gives the focus back to its
        // button when it closes.
        u.popup_saved_focus_key = u.focus_key;
        u.popup_saved_focus_visible = u.focus_visible;
        u.focus_key = 0;
        u.focus_visible = false;
    }
    u.open_popup_id = id;
    u.popup_anchor = mouse();
    request_redraw();
}

void ui_popup_close() {
    UiState& u = ui_state;
    const bool was_open = u.open_popup_id != 0;
    u.open_popup_id = 0;
    if (was_open) ui_popup_focus_back();
    // The Enter or Space that chose in the popup is spent: the field or button given the
    // focus back does not act on it too (a method picked with Enter sends nothing).
    if (was_open) ui_input_spent_by_opener();
    request_redraw();
}

void ui_popup_return_text_focus(std::uint32_t id) {
    UiState& u = ui_state;
    if (u.open_popup_id != 0 && u.active_dialog_id == 0) u.saved_text_focus_id = id;
}

void ui_dialog_open(std::uint32_t id) {
    UiState& u = ui_state;
    if (u.active_dialog_id == id) return;
    if (u.active_dialog_id == 0 && u.open_popup_id == 0) {
        u.saved_focus_key = u.focus_key;
        u.saved_focus_visible = u.focus_visible;
        u.saved_text_focus_id = u.text_focus_id;
        u.focus_key = 0;
        u.focus_visible = false;
        u.text_focus_id = 0;
    }
    u.active_dialog_id = id;
    u.dialog_opened_gesture = u.press_gesture;
    // The key or click that opened it does not act in it too.
    ui_input_spent_by_opener();
    // Opened outside the input handling of this frame's build (a later widget, an action):
    // the next frame must show it.
    request_redraw();
}

void ui_dialog_close() {
    UiState& u = ui_state;
    u.active_dialog_id = 0;
    if (u.open_popup_id == 0) ui_restore_saved_focus();
    request_redraw();
}

bool ui_popup_begin(std::uint32_t id, Box* anchor, UiSrcLoc loc) {
    UiState& u = ui_state;
    // Callers style the popup box with set-next values before this call; a popup that is
    // not drawn drops them, or they would land on whatever box comes next.
    if (id == 0 || u.open_popup_id != id || !in_build("ui_popup_begin", loc)) {
        return skip_floating_box();
    }
    // Below the anchor, or where the popup was opened.
    Vec2f pos = u.popup_anchor;
    if (anchor) {
        Rect r;
        if (!ui_target_rect(anchor->key, &r, false)) return skip_floating_box();
        pos = {r.x0, r.y1};
    }
    // On the popup layer, at that point.
    ui_set_next_fixed_x(pos[0], loc);
    ui_set_next_fixed_y(pos[1], loc);
    // As large as its children unless the caller sized it.
    if (!ui_has_next_pref_width()) ui_set_next_pref_width(size_children(), loc);
    if (!ui_has_next_pref_height()) ui_set_next_pref_height(size_children(), loc);
    Box* box = create_on_layer(
        u.popup_root,
        Flag::MouseClickable | Flag::FloatingX | Flag::FloatingY | Flag::ClampToWindow, id, loc);
    push_parent(box, loc);
    return true;
}

namespace {

Box* dropdown_box(float x, float y, float width, float height, std::uint32_t id,
                  const UiSrcLoc& loc) {
    ui_set_next_fixed_x(x, loc);
    ui_set_next_fixed_y(y, loc);
    ui_set_next_pref_width(size_px(width), loc);
    ui_set_next_pref_height(height > 0 ? size_px(height) : size_children(), loc);
    Box* box = create_on_layer(ui_state.popup_root,
                               Flag::DrawBackground | Flag::DrawBorder | Flag::MouseClickable |
                                   Flag::FloatingX | Flag::FloatingY | Flag::ClampToWindow,
                               id, loc);
    push_parent(box, loc);
    return box;
}

}  // namespace

Box* ui_anchored_dropdown_begin(Box* anchor, std::uint32_t owner, std::uint32_t id, float height,
                                UiSrcLoc loc) {
    if (!in_build("ui_anchored_dropdown_begin", loc)) return nullptr;
    // No anchor laid out yet: no dropdown, and no companion area.
    Rect a;
    if (!anchor || !ui_target_rect(anchor->key, &a, false)) {
        ui_text_input_companion_area_release(owner);
        return nullptr;
    }
    Box* box = dropdown_box(a.x0, a.y1 + 4, a.x1 - a.x0, height, id, loc);
    // Its rect of the last layout; none in its first frame.
    Rect r;
    if (ui_target_rect(box->key, &r)) {
        ui_text_input_companion_area_set(owner, r);
    } else {
        ui_text_input_companion_area_release(owner);
    }
    return box;
}

Box* ui_anchored_dropdown_begin(float x, float y, float width, float height, UiSrcLoc loc) {
    if (!in_build("ui_anchored_dropdown_begin", loc)) return nullptr;
    return dropdown_box(x, y, width, height, 0, loc);
}

Box* ui_floating_menu_begin(Box* anchor, std::uint32_t id, float width, UiSrcLoc loc) {
    if (!in_build("ui_floating_menu_begin", loc)) return nullptr;
    Rect a;
    if (!anchor || !ui_target_rect(anchor->key, &a, false)) {
        skip_floating_box();
        return nullptr;
    }
    ui_set_next_fixed_x(a.x1 + 4, loc);
    ui_set_next_fixed_y(a.y0, loc);
    ui_set_next_pref_width(size_px(width), loc);
    ui_set_next_pref_height(size_children(), loc);
    Box* box = create_on_layer(ui_state.popup_root,
                               Flag::DrawBackground | Flag::DrawBorder | Flag::MouseClickable |
                                   Flag::FloatingX | Flag::FloatingY,
                               id, loc);
    push_parent(box, loc);
    return box;
}

void ui_text_input_companion_area_set(std::uint32_t owner, const Rect& rect) {
    ui_state.text_input_companion_area = {owner, rect};
}

void ui_text_input_companion_area_release(std::uint32_t owner) {
    if (ui_state.text_input_companion_area.owner == owner) ui_state.text_input_companion_area = {};
}

bool ui_text_input_companion_area_contains(std::uint32_t id, Vec2f p) {
    const TextInputCompanionArea& c = ui_state.text_input_companion_area;
    return id != 0 && c.owner == id && rect_contains(c.rect, p);
}

}  // namespace quarn
