// Layout: per axis, five passes over the tree. X is finished before Y starts, so a height can
// depend on the final width (wrapped text), never the reverse.
#include <cmath>

#include "engine/ui/ui.h"

namespace quarn {

namespace {

// Turns preferred sizes into final sizes and whole-pixel rects. On each axis, sizes known by
// themselves come first, then shares of an ancestor, then sums of children; overflow is then taken
// back from the children, and positions are set from parent to child. Each pass reads sizes the
// earlier ones wrote, so their order in ui_layout_root matters. The position pass also clamps
// scroll offsets and stores them in ui_state; ui_apply_keep_in_view runs it again on a subtree
// after moving an offset, which works because it leaves sizes alone.
inline bool floating_on(const Box* b, int axis) {
    return b->flags.has(axis == 0 ? Flag::FloatingX : Flag::FloatingY);
}
inline bool fixed_on(const Box* b, int axis) {
    return b->flags.has(axis == 0 ? Flag::FixedWidth : Flag::FixedHeight);
}
// Padding is stored as left, top, right, bottom, so the start side is index 0 or 1 and the end
// side 2 or 3.
inline float pad_start(const Box* b, int axis) {
    return b->padding[axis == 0 ? 0 : 1];
}
inline float pad_end(const Box* b, int axis) {
    return b->padding[axis == 0 ? 2 : 3];
}
inline bool along_layout(const Box* b, int axis) {
    return axis_index(b->layout_axis) == axis;
}
inline Align align_of(const Box* b, int axis) {
    return axis == 0 ? b->align_x : b->align_y;
}

// Gives 0 without text or without a text engine; font sizes below 1 are measured as 1.
float measure_text(const Box* b, int axis) {
    if (b->display_string.empty()) return 0;
    UiTextEngine* te = ui_text_engine();
    if (!te) return 0;
    FontSize px = b->font_size < 1 ? 1 : b->font_size;
    int slot = ui_font_slot_of(b->font);
    if (axis == 1 && b->flags.has(Flag::TextWrap)) {
        // Reads the width after the X constraints, so text in a box that was shrunk wraps to the
        // width it really has.
        float width = b->size[0] - b->padding[0] - b->padding[2];
        return te->measure_wrapped(b->display_string, width, px, b->font_weight,
                                   b->line_height_mult, slot)[1];
    }
    return te->measure(b->display_string, px, b->font_weight, b->line_height_mult, slot)[axis];
}

// Sum along the layout axis, else the maximum (NaN sizes ignored by the maximum).
float children_extent(const Box* b, int axis) {
    float v = 0;
    bool along = along_layout(b, axis);
    for (const Box* c = b->first; c; c = c->next) {
        if (floating_on(c, axis)) continue;
        float s = c->size[axis];
        if (along) {
            v += s;
        } else if (s > v) {
            v = s;
        }
    }
    return v;
}

}  // namespace

void layout_standalone_sizes_in_place_rec(Box* box, int axis) {
    const BoxSize& ps = box->pref_size[axis];
    if (ps.kind == SizeKind::Pixels) {
        box->size[axis] = ps.value;
    } else if (ps.kind == SizeKind::TextContent) {
        // The value is extra room around the text, and padding is not added: text 50 wide with a
        // value of 12 gives 62.
        box->size[axis] = ps.value + measure_text(box, axis);
    }
    for (Box* c = box->first; c; c = c->next) layout_standalone_sizes_in_place_rec(c, axis);
}

// Parents are done before children, so a percentage of a percentage finds its base ready.
void layout_upward_dependent_sizes_in_place_rec(Box* box, int axis) {
    const BoxSize& ps = box->pref_size[axis];
    if (ps.kind == SizeKind::PercentOfParent) {
        // Ancestors sized by their children are not known yet and are passed over: 0.5 inside such
        // a parent in a 400 pixel box gives 200. The share is of the ancestor's full size, padding
        // included; with no usable ancestor the size stays as it was.
        for (const Box* a = box->parent; a; a = a->parent) {
            SizeKind k = a->pref_size[axis].kind;
            if (fixed_on(a, axis) || k == SizeKind::Pixels || k == SizeKind::TextContent ||
                k == SizeKind::PercentOfParent) {
                box->size[axis] = a->size[axis] * ps.value;
                break;
            }
        }
    }
    for (Box* c = box->first; c; c = c->next) layout_upward_dependent_sizes_in_place_rec(c, axis);
}

void layout_downward_dependent_sizes_in_place_rec(Box* box, int axis) {
    // Children first, so that nested sums are complete before they are added up.
    for (Box* c = box->first; c; c = c->next) layout_downward_dependent_sizes_in_place_rec(c, axis);
    if (box->pref_size[axis].kind == SizeKind::ChildrenSum) {
        box->size[axis] = children_extent(box, axis) + pad_start(box, axis) + pad_end(box, axis);
    }
}

void layout_enforce_constraints_in_place_rec(Box* box, int axis) {
    // A negative maximum means no limit, while 0 is a real one. The negated test also replaces a
    // NaN size with the maximum.
    float max = box->max_size[axis];
    if (max >= 0 && !(box->size[axis] <= max)) box->size[axis] = max;

    bool overflow_ok = axis == 0 ? box->flags.has_any(Flag::ScrollableX | Flag::AllowOverflowX)
                                 : box->flags.has(Flag::ScrollableY);
    if (overflow_ok) {
        // Percentages were taken before this box got its final size, so they are taken again from
        // the box itself: if it was cut from 400 to 300, a 0.5 child goes from 200 to 150.
        for (Box* c = box->first; c; c = c->next) {
            if (c->pref_size[axis].kind == SizeKind::PercentOfParent) {
                c->size[axis] = box->size[axis] * c->pref_size[axis].value;
            }
        }
    } else {
        float available = box->size[axis] - pad_start(box, axis) - pad_end(box, axis);
        if (!(available > 0)) available = 0;
        if (!along_layout(box, axis)) {
            for (Box* c = box->first; c; c = c->next) {
                // Across the layout axis each child is cut on its own, whatever its strictness.
                if (!floating_on(c, axis) && c->size[axis] > available) c->size[axis] = available;
            }
        } else {
            float total = 0, weight = 0;
            for (const Box* c = box->first; c; c = c->next) {
                if (floating_on(c, axis)) continue;
                total += c->size[axis];
                // The weight is what the children can give up in total; a child of strictness 1
                // gives nothing.
                weight += (1 - c->pref_size[axis].strictness) * c->size[axis];
            }
            float overflow = total - available;
            if (overflow > 0) {
                // With 100 available, children of 80 (strictness 0) and 40 (strictness 0.5)
                // overflow by 20 against a weight of 100. The fraction 0.2 takes 16 and 4, leaving
                // 64 and 36. A weight of 0 would divide by zero; there nothing can be given up,
                // and the overflow stays.
                float fraction = weight == 0 ? 1 : overflow / weight;
                if (fraction < 0) fraction = 0;
                if (fraction > 1) fraction = 1;
                for (Box* c = box->first; c; c = c->next) {
                    if (floating_on(c, axis)) continue;
                    float give_up = (1 - c->pref_size[axis].strictness) * c->size[axis];
                    if (!(give_up > 0)) give_up = 0;
                    c->size[axis] -= give_up * fraction;
                }
            }
        }
    }
    // Only now, since each child shares out its own final size. Sums of children are not taken
    // again after this shrinking.
    for (Box* c = box->first; c; c = c->next) layout_enforce_constraints_in_place_rec(c, axis);
}

// Needs the box's own rect to be set on this axis, as the children are placed from its start edge.
void layout_position_in_place_rec(Box* box, int axis) {
    float ps = pad_start(box, axis);
    float available = box->size[axis] - ps - pad_end(box, axis);
    if (!(available > 0)) available = 0;
    float content = children_extent(box, axis);

    bool scrolls = box->flags.has(axis == 0 ? Flag::ScrollableX : Flag::ScrollableY);
    if (scrolls) {
        float off = box->scroll_offset[axis];
        if (!(off >= 0)) off = 0;
        // Room a scroll that keeps rows whole added below the content, while the offset
        // still reaches into it.
        if (axis == 1 && !ui_state.scroll_room.empty()) {
            if (auto it = ui_state.scroll_room.find(box->key); it != ui_state.scroll_room.end()) {
                // With content 500 and 200 available, the plain limit is 300. At offset 310 a room
                // of 20 raises the limit to 320; once the offset is back at 300 the room is
                // dropped. The half pixel absorbs rounding.
                if (off > content - available + 0.5f) {
                    content += it->second;
                } else {
                    ui_state.scroll_room.erase(it);
                }
            }
        }
        float limit = content - available;
        if (!(limit > 0)) limit = 0;
        if (off > limit) off = limit;
        box->scroll_offset[axis] = off;
        auto it = ui_state.scroll_offsets.find(box->key);
        // Only this axis is replaced, so the offset stored for the other one survives.
        Vec2f stored = it != ui_state.scroll_offsets.end() ? it->second : box->scroll_offset;
        stored[axis] = off;
        ui_state.scroll_offsets[box->key] = stored;
    } else {
        box->scroll_offset[axis] = 0;
    }
    // Includes the added room, so the scroll range that the hit lists work out from it does too.
    box->content_size[axis] = content;

    float cursor = ps;
    bool along = along_layout(box, axis);
    Align align = align_of(box, axis);
    if (along) {
        // Content longer than the box leaves no free space and starts at the padding, whatever the
        // alignment.
        float free = available - content;
        if (!(free > 0)) free = 0;
        if (align == Align::End) {
            cursor += free;
        } else if (align == Align::Center) {
            cursor += free * 0.5f;
        }
    }

    float base = box->rect.min(axis);
    float window = ui_state.window_size[axis];
    for (Box* c = box->first; c; c = c->next) {
        if (floating_on(c, axis)) {
            // In a window of 1000, a box 150 wide at position 200 in a parent starting at 700
            // would begin at 900; it is held to 850, so its position becomes 150. A box larger
            // than the window goes to 0.
            if (c->flags.has(Flag::ClampToWindow)) {
                float p = base + c->position[axis];
                float hi = window - c->size[axis];
                if (!(hi > 0)) hi = 0;
                if (p > hi) p = hi;
                if (p < 0) p = 0;
                c->position[axis] = p - base;
            }
        } else if (along) {
            c->position[axis] = cursor;
            cursor += c->size[axis];
        } else {
            float free = available - c->size[axis];
            if (!(free > 0)) free = 0;
            if (align == Align::End) {
                c->position[axis] = ps + free;
            } else if (align == Align::Center) {
                c->position[axis] = ps + free * 0.5f;
            } else if (align == Align::Start) {
                c->position[axis] = ps;
            }
        }
        // The scroll comes off the position first: both may be far beyond what a float holds
        // to the pixel, but their difference is exact.
        float start = base + (c->position[axis] - box->scroll_offset[axis]);
        float end = start + c->size[axis];
        if (axis == 0) {
            c->rect.x0 = start;
            c->rect.x1 = end;
        } else {
            c->rect.y0 = start;
            c->rect.y1 = end;
        }
        // Edges are floored, not sizes, so neighbours keep a common edge: two children of 10.5
        // from 0 cover 0 to 10 and 10 to 21. Flooring the other axis again changes nothing once it
        // is whole.
        c->rect.x0 = std::floor(c->rect.x0);
        c->rect.y0 = std::floor(c->rect.y0);
        c->rect.x1 = std::floor(c->rect.x1);
        c->rect.y1 = std::floor(c->rect.y1);
    }
    // Runs after the loop has set the children's rects, which are the base for their own children.
    for (Box* c = box->first; c; c = c->next) layout_position_in_place_rec(c, axis);
}

// The root's rect is not set here, so the caller must place it first; a null root does nothing.
void ui_layout_root(Box* root) {
    if (!root) return;
    for (int axis = 0; axis < 2; ++axis) {
        layout_standalone_sizes_in_place_rec(root, axis);
        layout_upward_dependent_sizes_in_place_rec(root, axis);
        layout_downward_dependent_sizes_in_place_rec(root, axis);
        layout_enforce_constraints_in_place_rec(root, axis);
        layout_position_in_place_rec(root, axis);
    }
}

}  // namespace quarn
