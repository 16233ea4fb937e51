#include "app/actions/sidebar_drop.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "app/actions/app_state.h"
#include "app/actions/tree.h"
#include "app/actions/tree_notes.h"
#include "app/actions/tree_saves.h"
#include "app/model/lifecycle.h"
#include "app/store/repository.h"

namespace tf {

namespace {

// Whether `wanted` is a collection of the workspace's tree. The drag's pointers were taken in
// earlier frames; one that no longer names a live collection is never followed.
bool tree_holds(const Workspace& ws, const Collection* wanted) {
    if (!wanted) return false;
    std::vector<const Collection*> stack;
    for (const auto& top : ws.collections) stack.push_back(top.get());
    while (!stack.empty()) {
        const Collection* c = stack.back();
        stack.pop_back();
        if (c == wanted) return true;
        for (const Collection* k = c->first.get(); k; k = k->next.get()) stack.push_back(k);
    }
    return false;
}

bool reorder_environment(Workspace& ws, const SidebarDragState& drag) {
    Environment* dragged = drag.environment;
    Environment* target = drag.target_environment;
    if (!dragged || !target || dragged == target) return false;
    auto& list = ws.environments;
    auto at = [&](const Environment* e) {
        return std::find_if(list.begin(), list.end(), [&](const auto& p) { return p.get() == e; });
    };
    const auto from = at(dragged);
    if (from == list.end()) return false;
    const auto old_index = from - list.begin();
    std::unique_ptr<Environment> moving = std::move(*from);
    list.erase(from);
    const auto to = at(target);
    if (to == list.end()) {
        list.insert(list.begin() + old_index, std::move(moving));
        return false;
    }
    const auto j = to - list.begin();
    const auto placed =
        list.insert(list.begin() + (drag.position == SidebarDropPosition::After ? j + 1 : j),
                    std::move(moving));
    // Its own place alone, unless its neighbours leave no room between them.
    note_environment_dragged(ws, **placed);
    save_workspaces();
    return true;
}

bool drop_request(Workspace& ws, const SidebarDragState& drag) {
    Collection* source = drag.collection;
    if (!tree_holds(ws, source) || !find_request_in(*source, drag.request_id)) return false;
    if (drag.position == SidebarDropPosition::Into) {
        Collection* target = drag.target_collection;
        if (!tree_holds(ws, target)) return false;
        move_request(*source, drag.request_id, *target, -1);
        target->is_expanded = true;
        return true;
    }
    Collection* target = drag.target_request_collection;
    if (!tree_holds(ws, target) || drag.target_request_id == drag.request_id) return false;
    const auto& rs = target->requests;
    const auto it = std::find_if(rs.begin(), rs.end(),
                                 [&](const Request& r) { return r.id == drag.target_request_id; });
    if (it == rs.end()) return false;
    const auto k = static_cast<std::int64_t>(it - rs.begin());
    // move_request counts the index in the list before the request leaves it.
    move_request(*source, drag.request_id, *target,
                 drag.position == SidebarDropPosition::After ? k + 1 : k);
    return true;
}

bool drop_collection(Workspace& ws, const SidebarDragState& drag) {
    Collection* d = drag.collection;
    Collection* t = drag.target_collection;
    if (!d || !t || d == t || collection_is_self_or_ancestor(d, *t)) return false;
    if (!tree_holds(ws, d) || !tree_holds(ws, t)) return false;
    std::unique_ptr<Collection> owned = collection_unlink(*d);
    if (!owned) return false;
    switch (drag.position) {
        case SidebarDropPosition::Before:
            collection_insert_before(std::move(owned), *t);
            break;
        case SidebarDropPosition::After:
            collection_insert_after(std::move(owned), *t);
            break;
        case SidebarDropPosition::Into:
            link_last_child(*t, std::move(owned));
            t->is_expanded = true;
            break;
    }
    // Its own parent and place; the list it left keeps its places (a gap), and of the list
    // it joined only as few as must make room are written (a sibling's name may be 300 MB).
    note_collection_moved(*d);
    save_workspaces();
    return true;
}

}  // namespace

bool apply_sidebar_drop(SidebarDragState& drag) {
    if (!drag.has_target) return false;
    drag.has_target = false;
    Workspace* ws = active_workspace();
    if (!ws) return false;
    switch (drag.kind) {
        case SidebarDragKind::Environment:
            return reorder_environment(*ws, drag);
        case SidebarDragKind::Request:
            return drop_request(*ws, drag);
        case SidebarDragKind::Collection:
            return drop_collection(*ws, drag);
        case SidebarDragKind::None:
            break;
    }
    return false;
}

}  // namespace tf
