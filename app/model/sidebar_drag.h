// What a sidebar drag carries and where it would land: the drag record that the rows fill
// and the drop applies, and the drop position a row offers from its rectangle (last frame's
// layout) and the pointer. No UI here: rows call this with their own rectangles.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "app/model/records.h"

namespace tf {

enum class SidebarDragKind : std::int64_t {
    None = 0,
    Collection = 1,
    Request = 2,
    Environment = 3
};

enum class SidebarDropPosition : std::int64_t {
    Before = 0,
    After = 1,
    Into = 2  // the last child (a collection) or the end of the requests of a collection
};

struct SidebarDragState {
    SidebarDragKind kind = SidebarDragKind::None;
    Collection* collection = nullptr;  // the dragged collection, or the dragged request's
    Ulid request_id;                   // the dragged request
    Environment* environment = nullptr;
    // The dragged item's name for the ghost label; a copy, so that a rename or a deletion
    // during the drag leaves nothing dangling.
    std::string label;
    bool has_target = false;  // a row accepted the drag in this frame
    SidebarDropPosition position = SidebarDropPosition::Before;
    Collection* target_collection = nullptr;          // an accepting collection row
    Ulid target_request_id;                           // an accepting request row ...
    Collection* target_request_collection = nullptr;  // ... and its collection
    Environment* target_environment = nullptr;
    std::array<float, 4> target_rect{};  // x0, y0, x1, y1 of the accepting row
};

enum class SidebarRowTarget : std::int64_t { Collection = 0, Request = 1, Environment = 2 };

// A row that may accept a drop.
struct SidebarDropRow {
    SidebarRowTarget kind = SidebarRowTarget::Collection;
    Collection* collection = nullptr;    // collection row: its collection; request row: the holder
    Ulid request_id;                     // request row
    Environment* environment = nullptr;  // environment row
};

// True when `candidate` is `collection` or one of the collections above it.
bool collection_is_self_or_ancestor(const Collection* candidate, const Collection& collection);

// Where the drag would land on `row`, or nothing. The pointer must lie inside the rectangle
// (edges included) of a row with a positive height; t is its relative height there.
// A collection over a collection row outside its own subtree: Before for t < 0.25, After for
// t > 0.75, Into otherwise. A request over a collection row: Into. A request over a request
// row: After for t >= 0.5, Before otherwise. An environment over another environment's row:
// the same halves. Every other pairing accepts nothing.
std::optional<SidebarDropPosition> sidebar_drop_position(const SidebarDragState& drag,
                                                         const SidebarDropRow& row,
                                                         const std::array<float, 4>& rect, float x,
                                                         float y);

// When `row` accepts the drag, records it as this frame's target (position, target fields
// and rectangle) and returns true; otherwise leaves `drag` unchanged.
bool sidebar_drag_offer_target(SidebarDragState& drag, const SidebarDropRow& row,
                               const std::array<float, 4>& rect, float x, float y);

}  // namespace tf
