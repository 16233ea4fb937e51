/*
 * Works out where on a sidebar row the pointer is and whether the dragged item may land there.
 * sidebar_drop_position decides without changing anything; sidebar_drag_offer_target calls it and,
 * on success, writes the result into the drag state, so a later accepting row takes over from an
 * earlier one.
 */
#include "app/model/sidebar_drag.h"

namespace tf {

bool collection_is_self_or_ancestor(const Collection* candidate, const Collection& collection) {
    if (!candidate) return false;
    // Climbs from the collection to its root, which relies on the parent links ending in null.
    for (const Collection* c = &collection; c; c = c->parent) {
        if (c == candidate) return true;
    }
    return false;
}

std::optional<SidebarDropPosition> sidebar_drop_position(const SidebarDragState& drag,
                                                         const SidebarDropRow& row,
                                                         const std::array<float, 4>& rect, float x,
                                                         float y) {
    const auto [x0, y0, x1, y1] = rect;
    const float height = y1 - y0;
    // Written so that a NaN anywhere reads as outside.
    if (!(x >= x0 && x <= x1 && y >= y0 && y <= y1 && height > 0.0f)) return std::nullopt;
    // The check above leaves height positive and y inside, so t runs from 0 at the top edge to 1
    // at the bottom.
    const float t = (y - y0) / height;
    const SidebarDropPosition halves =
        t >= 0.5f ? SidebarDropPosition::After : SidebarDropPosition::Before;

    switch (row.kind) {
        case SidebarRowTarget::Collection:
            if (!row.collection) return std::nullopt;
            if (drag.kind == SidebarDragKind::Request) return SidebarDropPosition::Into;
            // Dropping a collection into its own subtree would close a loop of parent links, so
            // its own row and the collection rows below it refuse it.
            if (drag.kind != SidebarDragKind::Collection || !drag.collection ||
                collection_is_self_or_ancestor(drag.collection, *row.collection)) {
                return std::nullopt;
            }
            // In a row 40 high, y below 10 gives Before and above 30 After; 10 and 30 themselves
            // give Into.
            if (t < 0.25f) return SidebarDropPosition::Before;
            if (t > 0.75f) return SidebarDropPosition::After;
            return SidebarDropPosition::Into;
        case SidebarRowTarget::Request:
            if (drag.kind != SidebarDragKind::Request || !row.collection) return std::nullopt;
            return halves;
        case SidebarRowTarget::Environment:
            if (drag.kind != SidebarDragKind::Environment || !drag.environment ||
                !row.environment || row.environment == drag.environment) {
                return std::nullopt;
            }
            return halves;
    }
    return std::nullopt;
}

bool sidebar_drag_offer_target(SidebarDragState& drag, const SidebarDropRow& row,
                               const std::array<float, 4>& rect, float x, float y) {
    const auto position = sidebar_drop_position(drag, row, rect, x, y);
    if (!position) return false;
    drag.has_target = true;
    drag.position = *position;
    drag.target_rect = rect;
    switch (row.kind) {
        case SidebarRowTarget::Collection:
            drag.target_collection = row.collection;
            break;
        case SidebarRowTarget::Request:
            // An earlier collection row may have left its pointer here; null tells a request row's
            // target from that one.
            drag.target_collection = nullptr;
            drag.target_request_id = row.request_id;
            drag.target_request_collection = row.collection;
            break;
        case SidebarRowTarget::Environment:
            drag.target_environment = row.environment;
            break;
    }
    return true;
}

}  // namespace tf
