#include "app/actions/tree.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "app/actions/action_hooks.h"
#include "app/actions/app_state.h"
#include "app/actions/collection_copies.h"
#include "app/actions/cookie_jars.h"
#include "app/actions/session_schedule.h"
#include "app/actions/tabs.h"
#include "app/actions/tree_notes.h"
#include "app/actions/tree_saves.h"
#include "app/model/lifecycle.h"
#include "app/store/repository.h"
#include "app/store/store.h"
#include "base/background_release.h"
#include "base/log.h"
#include "base/text.h"

namespace tf {

namespace {

// The collection and its whole subtree, parents before children, children in order.
std::vector<Collection*> subtree(Collection& root) {
    std::vector<Collection*> out;
    std::vector<Collection*> pending{&root};
    while (!pending.empty()) {
        Collection* c = pending.back();
        pending.pop_back();
        out.push_back(c);
        std::vector<Collection*> children;
        for (Collection* k = c->first.get(); k; k = k->next.get()) children.push_back(k);
        for (auto it = children.rbegin(); it != children.rend(); ++it) pending.push_back(*it);
    }
    return out;
}

// Removes every tab showing `payload` (a collection or an environment), last to first. Each
// removal at or before the active tab moves the active index one to the left, so removing
// the active first tab leaves no active tab.
void remove_tabs_showing(const void* payload) {
    for (auto i = static_cast<std::int64_t>(state.tabs.size()) - 1; i >= 0; --i) {
        if (state.tabs[static_cast<std::size_t>(i)].payload() != payload) continue;
        remove_tab(i);
        if (state.active_tab_index >= i) --state.active_tab_index;
    }
    if (state.tabs.empty()) state.active_tab_index = -1;
}

// The screens forget a collection about to be freed.
void collection_freed(const Collection* c) {
    tree_changed();
    if (const auto hook = action_hooks().collection_freed) hook(c);
}

// The screens forget an environment about to be freed.
void environment_freed(const Environment* e) {
    if (const auto hook = action_hooks().environment_freed) hook(e);
}

// Open request tabs of `id` become requests that were never saved.
void orphan_request_tabs(Ulid id) {
    for (TabItem& tab : state.tabs) {
        if (tab.kind != TabKind::Request || tab.request->id != id) continue;
        tab.request->collection = nullptr;
        tab.request->is_modified = true;
        tab.request->modification_hash = 0;
    }
}

void link_child_before(std::unique_ptr<Collection> c, Collection& sibling) {
    Collection* parent = sibling.parent;
    Collection* raw = c.get();
    raw->parent = parent;
    raw->prev = sibling.prev;
    if (sibling.prev) {
        raw->next = std::move(sibling.prev->next);  // owns the sibling now
        sibling.prev->next = std::move(c);
    } else {
        raw->next = std::move(parent->first);
        parent->first = std::move(c);
    }
    sibling.prev = raw;
}

void link_child_after(std::unique_ptr<Collection> c, Collection& sibling) {
    Collection* parent = sibling.parent;
    Collection* raw = c.get();
    raw->parent = parent;
    raw->prev = &sibling;
    raw->next = std::move(sibling.next);
    if (raw->next) {
        raw->next->prev = raw;
    } else {
        parent->last = raw;
    }
    sibling.next = std::move(c);
}

void insert_top_level(std::unique_ptr<Collection> c, Collection& sibling, bool after) {
    Workspace* w = active_workspace();
    if (!w) return;
    c->parent = nullptr;
    c->prev = nullptr;
    c->next.reset();
    auto& list = w->collections;
    auto it =
        std::find_if(list.begin(), list.end(), [&](const auto& p) { return p.get() == &sibling; });
    if (it == list.end()) {
        list.insert(after ? list.end() : list.begin(), std::move(c));
    } else {
        list.insert(after ? it + 1 : it, std::move(c));
    }
}

}  // namespace

Request* find_request_in(Collection& collection, Ulid id) {
    for (Request& r : collection.requests) {
        if (r.id == id) return &r;
    }
    return nullptr;
}

Request* find_request_anywhere(Ulid id) {
    for (Workspace& w : state.records.workspaces) {
        for (auto& top : w.collections) {
            for (Collection* c : subtree(*top)) {
                if (Request* r = find_request_in(*c, id)) return r;
            }
        }
    }
    return nullptr;
}

void rename_workspace(std::int64_t index, std::string_view typed_name) {
    const std::string name(trim(typed_name));
    const std::int64_t k = index;
    if (name.empty() || k < 0 || k >= static_cast<std::int64_t>(state.records.workspaces.size())) {
        // The dialog offers Rename only for a name and a workspace; anything else is a bug.
        log(LogLevel::Error, "rename_workspace: no name or no workspace at index", k);
        return;
    }
    state.records.workspaces[static_cast<std::size_t>(k)].name = name;
    note_workspace_row(state.records.workspaces[static_cast<std::size_t>(k)]);
    save_workspaces();
}

void rename_collection(Collection& collection, std::string_view typed_name) {
    const std::string_view name = trim(typed_name);
    if (name.empty()) return;
    collection.name = std::string(name);
    note_collection_row(collection);
    save_workspaces();
}

void rename_environment(std::int64_t index, std::string_view typed_name) {
    const std::string_view name = trim(typed_name);
    Workspace* w = active_workspace();
    if (name.empty() || !w || index < 0 ||
        index >= static_cast<std::int64_t>(w->environments.size())) {
        return;
    }
    w->environments[static_cast<std::size_t>(index)]->name = std::string(name);
    // The name alone: an environment may hold a million variables.
    note_environment_name(*w->environments[static_cast<std::size_t>(index)]);
    save_workspaces();
}

void rename_collection_request(Collection& collection, Ulid id, std::string_view typed_name) {
    const std::string_view name = trim(typed_name);
    if (name.empty()) return;
    Request* stored = find_request_in(collection, id);
    if (!stored) return;
    stored->name = std::string(name);
    // Open tabs take the name; their baseline stays, so the next edit check counts it.
    for (TabItem& tab : state.tabs) {
        if (tab.kind == TabKind::Request && tab.request->id == stored->id) {
            tab.request->name = std::string(name);
        }
    }
    note_request_row(collection, *stored);
    save_workspaces();
    save_session_now();
}

void detach_collection_tabs(Collection& collection) {
    for (Collection* c : subtree(collection)) {
        // Every tab of each request, not only the first: a second tab would otherwise keep a
        // pointer to the collection about to be freed.
        for (const Request& r : c->requests) orphan_request_tabs(r.id);
        // A tab may name the collection without its request being stored there any more.
        for (TabItem& tab : state.tabs) {
            if (tab.kind == TabKind::Request && tab.request->collection == c) {
                tab.request->collection = nullptr;
                tab.request->is_modified = true;
                tab.request->modification_hash = 0;
            }
        }
        remove_tabs_showing(c);
        collection_freed(c);
    }
}

std::unique_ptr<Collection> collection_unlink(Collection& c) {
    std::unique_ptr<Collection> owned;
    if (Collection* parent = c.parent) {
        Collection* prev = c.prev;
        Collection* next = c.next.get();
        if (prev) {
            owned = std::move(prev->next);
            prev->next = std::move(c.next);
        } else {
            owned = std::move(parent->first);
            parent->first = std::move(c.next);
        }
        if (next) {
            next->prev = prev;
        } else {
            parent->last = prev;
        }
    } else {
        for (Workspace& w : state.records.workspaces) {
            auto& list = w.collections;
            auto it = std::find_if(list.begin(), list.end(),
                                   [&](const auto& p) { return p.get() == &c; });
            if (it == list.end()) continue;
            owned = std::move(*it);
            list.erase(it);
            break;
        }
    }
    c.parent = nullptr;
    c.prev = nullptr;
    c.next.reset();
    return owned;
}

void collection_insert_before(std::unique_ptr<Collection> collection, Collection& sibling) {
    if (!collection) return;
    if (sibling.parent) {
        link_child_before(std::move(collection), sibling);
    } else {
        insert_top_level(std::move(collection), sibling, false);
    }
}

void collection_insert_after(std::unique_ptr<Collection> collection, Collection& sibling) {
    if (!collection) return;
    if (sibling.parent) {
        link_child_after(std::move(collection), sibling);
    } else {
        insert_top_level(std::move(collection), sibling, true);
    }
}

void move_request(Collection& source, Ulid id, Collection& target, std::int64_t index) {
    auto it = std::find_if(source.requests.begin(), source.requests.end(),
                           [&](const Request& r) { return r.id == id; });
    if (it == source.requests.end()) return;
    const auto old_position = static_cast<std::int64_t>(it - source.requests.begin());
    Request moved = std::move(*it);
    source.requests.erase(it);

    const auto n = static_cast<std::int64_t>(target.requests.size());
    if (index < 0 || index > n) {
        index = n;
    } else if (&source == &target && old_position < index) {
        --index;
    }
    moved.collection = &target;
    const auto at = target.requests.insert(target.requests.begin() + index, std::move(moved));

    if (&source != &target) {
        for (TabItem& tab : state.tabs) {
            if (tab.kind == TabKind::Request && tab.request->id == id)
                tab.request->collection = &target;
        }
    }
    // Its own collection and place; the requests it left keep theirs (a gap), and of those
    // around its new place only as few as must make room are written.
    note_request_moved(target, *at);
    save_workspaces();
    save_session_now();
}

void delete_workspace(std::int64_t index) {
    const std::int64_t k = index;
    const auto count = static_cast<std::int64_t>(state.records.workspaces.size());
    if (k <= 0 || k >= count) {
        // The first workspace is never offered for deletion.
        log(LogLevel::Error,
            "delete_workspace: workspace_index > 0 && workspace_index < "
            "len(state.records.workspaces) "
            "fails for",
            k);
        return;
    }
    std::int64_t& a = state.records.active_workspace_index;
    if (k < a || (k == a && k == count - 1)) --a;

    collection_copies_before_delete();
    Workspace& w = state.records.workspaces[static_cast<std::size_t>(k)];
    for (auto& top : w.collections) detach_collection_tabs(*top);
    for (auto& env : w.environments) {
        remove_tabs_showing(env.get());
        environment_freed(env.get());
    }
    cookie_jar_delete_workspace(w.id);  // its stored cookies go with it
    note_deleted_workspace(w.id);
    destroy_workspace(w);
    state.records.workspaces.erase(state.records.workspaces.begin() + k);
    note_workspace_places();
    save_workspaces();
    save_session_now();
}

void delete_collection(Collection& collection) {
    // Copies under way of what goes are written in one write with the delete.
    collection_copies_before_delete();
    note_deleted_collection(collection.id);
    std::unique_ptr<Collection> owned = collection_unlink(collection);
    detach_collection_tabs(collection);
    destroy_collection(std::move(owned));  // with its requests and its whole subtree
    // The siblings behind it keep their rows' places, which still give their order: a sibling
    // whose name is long is not read and written whole to close the gap.
    save_workspaces();
    save_session_now();
}

void delete_request(Collection& collection, Ulid id) {
    auto it = std::find_if(collection.requests.begin(), collection.requests.end(),
                           [&](const Request& r) { return r.id == id; });
    if (it == collection.requests.end()) return;
    collection_copies_before_delete();
    orphan_request_tabs(id);
    destroy_request(*it);
    collection.requests.erase(it);
    note_deleted_request(id);
    // The requests behind it keep their rows' places, which still give their order.
    save_workspaces();
    save_session_now();
}

void delete_environment(std::int64_t index) {
    Workspace* w = active_workspace();
    const std::int64_t i = index;
    if (!w || i < 0 || i >= static_cast<std::int64_t>(w->environments.size())) return;
    Environment* e = w->environments[static_cast<std::size_t>(i)].get();
    remove_tabs_showing(e);
    environment_freed(e);
    if (w->selected_environment_id == e->id) w->selected_environment_id = Ulid{};
    note_deleted_environment(e->id);
    std::unique_ptr<Environment> gone = std::move(w->environments[static_cast<std::size_t>(i)]);
    w->environments.erase(w->environments.begin() + i);
    release_in_background_value(std::move(gone));  // a million variables take a while
    // The environments behind it keep their rows' places, which still give their order: one
    // holding a million variables is not read and written whole to close the gap.
    note_workspace_row(*w);  // its selection may have gone with it
    save_workspaces();
    save_session_now();
}

}  // namespace tf

namespace tf {

void move_collection_to_workspace(Collection& collection, std::int64_t target) {
    const auto count = static_cast<std::int64_t>(state.records.workspaces.size());
    if (target < 0 || target >= count) return;
    std::unique_ptr<Collection> owned = collection_unlink(collection);
    if (!owned) return;
    Workspace& to = state.records.workspaces[static_cast<std::size_t>(target)];
    to.collections.push_back(std::move(owned));
    // Its own place (after the last) and workspace, and those of everything under it; the
    // list it left keeps its places (a gap), so a sibling with a long name is not rewritten.
    note_collection_moved(collection);
    note_collection_workspace(collection);
    save_workspaces();
}

void move_environment_to_workspace(std::int64_t index, std::int64_t target) {
    Workspace* w = active_workspace();
    const std::int64_t i = index;
    const auto count = static_cast<std::int64_t>(state.records.workspaces.size());
    if (!w || i < 0 || i >= static_cast<std::int64_t>(w->environments.size()) || target < 0 ||
        target >= count || target == state.records.active_workspace_index) {
        return;
    }
    std::unique_ptr<Environment> e = std::move(w->environments[static_cast<std::size_t>(i)]);
    w->environments.erase(w->environments.begin() + i);
    Workspace& to = state.records.workspaces[static_cast<std::size_t>(target)];
    if (w->selected_environment_id == e->id) {
        w->selected_environment_id = Ulid{};
        to.selected_environment_id = e->id;
    }
    to.environments.push_back(std::move(e));
    // After the last of its new list; the list it left keeps its places (a gap), so that no
    // environment of a million variables is read and written whole.
    note_environment_moved(to, *to.environments.back());
    note_workspace_row(*w);
    note_workspace_row(to);
    save_workspaces();
}

}  // namespace tf
