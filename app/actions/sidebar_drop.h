// Applying a finished sidebar drag: a collection before, after or into another, a request
// into a collection at a position, an environment reordered. Then the workspaces are saved.
#pragma once

#include "app/model/sidebar_drag.h"

namespace tf {

// Applies the drop recorded in `drag` to the active workspace and consumes it (has_target is
// cleared), so that one drop moves once however many callers pass it on. Refused silently,
// returning false: no target, an item onto itself, a collection into its own subtree, and a
// dragged item or target that is no longer in the active workspace.
bool apply_sidebar_drop(SidebarDragState& drag);

}  // namespace tf
