// Hit-test lists and the queries on them.
#include "engine/ui/ui.h"
#include "engine/ui/ui_nav.h"

namespace quarn {

// Flattens the laid-out box tree into lists for the pointer queries. The walk adds a parent before
// its children and siblings in order, and the queries read the lists backwards, so the box latest
// in the tree wins at a point. Entries hold rects cut to the clipping ancestors, and key 0 marks
// an area that ends a click or scroll search without a target. Lists are filled in the building
// buffers and swapped in whole, so the queries see one finished layout until the next rebuild.
void collect_clickable_targets_rec(const Box* box, bool clipping, Rect clip) {
    UiState& u = ui_state;
    for (const Box* c = box->first; c; c = c->next) {
        // Stored before the clip tests and uncut, so a box scrolled out of sight can still be
        // found by key.
        u.box_rects_building[c->key] = c->rect;
        Rect visible = clipping ? rect_intersect(c->rect, clip) : c->rect;
        bool c_clipping = clipping;
        Rect c_clip = clip;
        if (c->flags.has(Flag::ClipToBounds)) {
            c_clip = clipping ? rect_intersect(c->rect, clip) : c->rect;
            c_clipping = true;
        }
        if (c_clipping && rect_empty(c_clip)) continue;
        // Skips the whole subtree, including children that stick out of this box.
        if (c_clipping && rect_empty(visible)) continue;

        const BoxFlags f = c->flags;
        const std::uint32_t parent_key = c->parent ? c->parent->key : 0;
        // Goes in ahead of the box's own entries: read backwards, the box and its descendants are
        // met first, and only then does key 0 stop the search.
        if (f.has(Flag::OccludesBelow)) {
            u.clickables_building.push_back({0, 0, visible});
            u.scroll_targets_building.push_back({0, visible, 0, 0, 0});
        }
        if (f.has(Flag::MouseClickable))
            u.clickables_building.push_back({c->key, parent_key, visible});
        if (f.has(Flag::MouseHoverable))
            u.hoverables_building.push_back({c->key, parent_key, visible});
        bool sx = f.has(Flag::ScrollableX), sy = f.has(Flag::ScrollableY);
        if (sx || sy) {
            // Content less the inside of the padding: a size of 100 with padding 10 on both sides
            // leaves 80, so content of 200 scrolls by at most 120.
            auto max_off = [&](int axis) {
                float inner = c->size[axis] - (axis == 0 ? c->padding[0] + c->padding[2]
                                                         : c->padding[1] + c->padding[3]);
                if (!(inner > 0)) inner = 0;
                float m = c->content_size[axis] - inner;
                return m > 0 ? m : 0.0f;
            };
            ScrollTarget t{c->key, visible, static_cast<std::uint8_t>((sx ? 1 : 0) | (sy ? 2 : 0)),
                           sx ? max_off(0) : 0.0f, sy ? max_off(1) : 0.0f};
            u.scroll_targets_building.push_back(t);
        }
        // Descendants are added after this entry and still scroll; targets added before it are out
        // of reach inside this rect.
        if (f.has(Flag::BlocksScrollBelow))
            u.scroll_targets_building.push_back({0, visible, 0, 0, 0});
        collect_clickable_targets_rec(c, c_clipping, c_clip);
    }
}

// Needs finished rects, so it runs after layout. The swapped-out lists serve as the next buffers;
// a null root leaves the live lists empty.
void ui_rebuild_hit_lists(const Box* root) {
    UiState& u = ui_state;
    u.clickables_building.clear();
    u.hoverables_building.clear();
    u.scroll_targets_building.clear();
    u.box_rects_building.clear();
    if (root) {
        // The walk visits only children, so the root gets its rect here and never becomes a
        // target.
        u.box_rects_building[root->key] = root->rect;
        collect_clickable_targets_rec(root, false, {});
    }
    std::swap(u.box_rects, u.box_rects_building);
    std::swap(u.clickables, u.clickables_building);
    std::swap(u.hoverables, u.hoverables_building);
    std::swap(u.scroll_targets, u.scroll_targets_building);
}

bool ui_box_rect_by_key(std::uint32_t key, Rect* out) {
    const auto it = ui_state.box_rects.find(key);
    if (it == ui_state.box_rects.end()) return false;
    if (out) *out = it->second;
    return true;
}

std::uint32_t clickable_target_at_point(Vec2f point) {
    UiState& u = ui_state;
    u.hovered_keys.clear();
    const ClickableTarget* hit = nullptr;
    for (auto it = u.clickables.rbegin(); it != u.clickables.rend(); ++it) {
        if (rect_contains(it->rect, point)) {
            hit = &*it;
            break;
        }
    }
    if (!hit) return 0;
    // The chain of directly nested clickable ancestors hovers along with the hit.
    std::uint32_t k = hit->parent_key;
    // A parent's key is stored before it is looked up, so the chain ends with the first parent
    // that is not in the list: for a button in a clickable row in a plain panel it holds row,
    // panel.
    while (k != 0) {
        u.hovered_keys.push_back(k);
        const ClickableTarget* found = nullptr;
        for (auto it = u.clickables.rbegin(); it != u.clickables.rend(); ++it) {
            if (it->key == k) {
                found = &*it;
                break;
            }
        }
        if (!found) break;
        k = found->parent_key;
        if (u.hovered_keys.size() > u.clickables.size()) break;  // a cycle of equal keys
    }
    return hit->key;
}

std::uint32_t hover_target_at_point(Vec2f point) {
    const UiState& u = ui_state;
    for (auto it = u.hoverables.rbegin(); it != u.hoverables.rend(); ++it) {
        if (rect_contains(it->rect, point)) return it->key;
    }
    return 0;
}

// A negative delta raises the offset, a positive one lowers it. A target already at its end in
// that direction is passed over, so the scroll reaches the area around it.
std::uint32_t ui_scroll_target_at_point(Vec2f point, int axis, float delta) {
    const UiState& u = ui_state;
    const std::uint8_t bit = axis == 0 ? 1 : 2;
    for (auto it = u.scroll_targets.rbegin(); it != u.scroll_targets.rend(); ++it) {
        if (!rect_contains(it->rect, point)) continue;
        if (it->key == 0) return 0;
        if (!(it->axes & bit)) continue;
        float offset = 0;
        // An area with no stored offset counts as being at 0.
        if (auto s = u.scroll_offsets.find(it->key); s != u.scroll_offsets.end()) {
            offset = s->second[axis];
        }
        float max = axis == 0 ? it->max_x : it->max_y;
        if (delta < 0 ? offset < max : offset > 0) return it->key;
    }
    return 0;
}

}  // namespace quarn
