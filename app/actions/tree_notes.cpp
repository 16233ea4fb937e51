#include "app/actions/tree_notes.h"

#include <utility>
#include <vector>

#include "app/actions/app_state.h"

namespace tf {

namespace {

TreeWrite g_notes;            // main thread only
bool g_active_noted = false;  // a save is due for the active workspace's id alone
// A full save is due: made from the records when it is taken, so that it holds what the tree
// holds then (an import's records added meanwhile); finer notes are part of it.
bool g_everything = false;

using Kind = TreeRow::Kind;

std::int32_t pos32(std::size_t i) {
    return static_cast<std::int32_t>(i);
}

const Workspace* workspace_of(const Collection& c) {
    return workspace_holding(c);
}

// The collection's index among its siblings.
std::int32_t position_of(const Collection& c, const Workspace& ws) {
    if (c.parent) {
        std::int32_t n = 0;
        for (const Collection* k = c.prev; k; k = k->prev) ++n;
        return n;
    }
    for (std::size_t i = 0; i < ws.collections.size(); ++i) {
        if (ws.collections[i].get() == &c) return pos32(i);
    }
    return 0;
}

void push(TreeRow row) {
    if (g_everything) return;
    g_notes.rows.push_back(std::move(row));
}

TreeRow deletion(Kind kind, Ulid id) {
    TreeRow r;
    r.kind = kind;
    r.id = ulid_encode(id);
    return r;
}

TreeRow collection_place(const Collection& c, Ulid workspace_id, std::int32_t position) {
    c.row_position = position;
    TreeRow r;
    r.kind = Kind::CollectionPlace;
    r.id = ulid_encode(c.id);
    r.workspace = ulid_encode(workspace_id);
    r.parent = ulid_encode(c.parent ? c.parent->id : Ulid());
    r.position = position;
    return r;
}

// The siblings of `c` in order: its parent's children, or the top-level collections of `ws`.
std::vector<const Collection*> siblings_of(const Collection& c, const Workspace& ws) {
    std::vector<const Collection*> out;
    if (c.parent) {
        for (const Collection* k = c.parent->first.get(); k; k = k->next.get()) out.push_back(k);
    } else {
        for (const auto& k : ws.collections) out.push_back(k.get());
    }
    return out;
}

// The position `c`'s own row is written with. A row keeps the place it holds, so that no
// sibling's row is written with it (a delete leaves gaps). A row made now goes after the last
// of its list; where the positions of its list are not all known, or it is not the last, it
// gets its index and `renumber` is set: the caller notes the places of the whole list.
std::int32_t row_place(const Collection& c, const Workspace& ws, bool* renumber) {
    if (c.row_position >= 0) return c.row_position;
    const std::vector<const Collection*> list = siblings_of(c, ws);
    const bool last = !list.empty() && list.back() == &c;
    bool known = true;
    for (const Collection* k : list) known = known && (k == &c || k->row_position >= 0);
    if (last && known) return list.size() == 1 ? 0 : list[list.size() - 2]->row_position + 1;
    *renumber = true;
    return position_of(c, ws);
}

}  // namespace

Workspace* workspace_holding(const Collection& c) {
    const Collection* top = &c;
    while (top->parent) top = top->parent;
    for (Workspace& ws : state.records.workspaces) {
        for (const auto& k : ws.collections) {
            if (k.get() == top) return &ws;
        }
    }
    return nullptr;
}

void note_active_workspace() {
    g_active_noted = true;
}

void note_workspace_row(const Workspace& ws) {
    const auto& list = state.records.workspaces;
    push(tree_row_of(ws, pos32(static_cast<std::size_t>(&ws - list.data()))));
}

void note_workspace_places() {
    const auto& list = state.records.workspaces;
    for (std::size_t i = 0; i < list.size(); ++i) {
        TreeRow r;
        r.kind = Kind::WorkspacePlace;
        r.id = ulid_encode(list[i].id);
        r.position = pos32(i);
        push(std::move(r));
    }
}

void note_collection_row(const Collection& c) {
    const Workspace* ws = workspace_of(c);
    if (!ws) return;
    bool renumber = false;
    push(tree_row_of(c, ws->id, row_place(c, *ws, &renumber)));
    if (renumber) note_collection_places(c);
}

void note_collection_subtree(const Collection& c) {
    const Workspace* ws = workspace_of(c);
    if (!ws) return;
    bool renumber = false;
    std::vector<std::pair<const Collection*, std::int32_t>> stack{
        {&c, row_place(c, *ws, &renumber)}};
    while (!stack.empty()) {
        const auto [k, position] = stack.back();
        stack.pop_back();
        push(tree_row_of(*k, ws->id, position));
        for (std::size_t i = 0; i < k->requests.size(); ++i)
            push(tree_row_of(k->requests[i], k->id, pos32(i)));
        std::int32_t n = 0;
        for (const Collection* child = k->first.get(); child; child = child->next.get())
            stack.push_back({child, n++});
    }
    if (renumber) note_collection_places(c);
}

void note_collection_places(const Collection& c) {
    const Workspace* ws = workspace_of(c);
    if (!ws) return;
    if (!c.parent) return note_top_level_places(*ws);
    std::int32_t n = 0;
    for (const Collection* k = c.parent->first.get(); k; k = k->next.get())
        push(collection_place(*k, ws->id, n++));
}

void note_child_places(const Collection& parent) {
    const Workspace* ws = workspace_of(parent);
    if (!ws) return;
    std::int32_t n = 0;
    for (const Collection* k = parent.first.get(); k; k = k->next.get())
        push(collection_place(*k, ws->id, n++));
}

void note_top_level_places(const Workspace& ws) {
    for (std::size_t i = 0; i < ws.collections.size(); ++i)
        push(collection_place(*ws.collections[i], ws.id, pos32(i)));
}

void note_collection_workspace(const Collection& c) {
    const Workspace* ws = workspace_of(c);
    if (!ws) return;
    TreeRow r;
    r.kind = Kind::SubtreeWorkspace;
    r.id = ulid_encode(c.id);
    r.workspace = ulid_encode(ws->id);
    push(std::move(r));
}

void note_request_rows(const Collection& c) {
    for (std::size_t i = 0; i < c.requests.size(); ++i)
        push(tree_row_of(c.requests[i], c.id, pos32(i)));
}

void note_request_row(const Collection& c, const Request& r) {
    for (std::size_t i = 0; i < c.requests.size(); ++i) {
        if (&c.requests[i] == &r) return push(tree_row_of(r, c.id, pos32(i)));
    }
}

namespace {

// The position the row of the environment at `index` of `ws` is written with. A row keeps
// the place it holds, so that no other environment's row is written with it (a delete leaves
// gaps). A row made now goes after the last of the list; where the positions of the list are
// not all known, rows kept as they were read stand after it, or it is not the last, it gets
// its index and `renumber` is set: the caller notes the places of the whole list.
std::int32_t environment_row_place(const Workspace& ws, std::size_t index, bool* renumber) {
    const Environment& e = *ws.environments[index];
    if (e.row_position >= 0) return e.row_position;
    bool known = ws.unread_environments.empty() && index + 1 == ws.environments.size();
    for (std::size_t i = 0; known && i < index; ++i) known = ws.environments[i]->row_position >= 0;
    if (known && index == 0) return 0;
    if (known && ws.environments[index - 1]->row_position < INT32_MAX)
        return ws.environments[index - 1]->row_position + 1;
    *renumber = true;
    return pos32(index);
}

}  // namespace

void note_environment_row(const Workspace& ws, const Environment& e) {
    for (std::size_t i = 0; i < ws.environments.size(); ++i) {
        if (ws.environments[i].get() != &e) continue;
        bool renumber = false;
        push(tree_row_of(e, ws.id, environment_row_place(ws, i, &renumber)));
        if (renumber) note_environment_places(ws);
        return;
    }
}

void note_environment_row(const Environment& e) {
    for (const Workspace& ws : state.records.workspaces) {
        for (const auto& k : ws.environments) {
            if (k.get() == &e) return note_environment_row(ws, e);
        }
    }
}

namespace {

bool environment_is_held(const Environment& e) {
    for (const Workspace& ws : state.records.workspaces) {
        for (const auto& k : ws.environments) {
            if (k.get() == &e) return true;
        }
    }
    return false;
}

}  // namespace

void note_environment_name(const Environment& e) {
    if (environment_is_held(e)) push(environment_name_row(e));
}

void note_variable_set(const Environment& e, std::size_t index) {
    if (index < e.variables.size() && environment_is_held(e)) push(variable_set_row(e, index));
}

void note_variable_append(const Environment& e) {
    if (!e.variables.empty() && environment_is_held(e)) push(variable_append_row(e));
}

void note_variable_remove(const Environment& e, std::size_t index,
                          const EnvironmentVariableField& removed) {
    if (environment_is_held(e)) push(variable_remove_row(e, index, removed));
}

void note_environment_places(const Workspace& ws) {
    std::size_t i = 0;
    for (; i < ws.environments.size(); ++i) {
        TreeRow r;
        r.kind = Kind::EnvironmentPlace;
        r.id = ulid_encode(ws.environments[i]->id);
        r.workspace = ulid_encode(ws.id);
        r.position = pos32(i);
        ws.environments[i]->row_position = r.position;
        push(std::move(r));
    }
    // Rows kept as they were read come after the environments.
    for (const UnreadEnvironmentRow& row : ws.unread_environments) {
        TreeRow r;
        r.kind = Kind::EnvironmentPlace;
        r.id = row.id;
        r.workspace = ulid_encode(ws.id);
        r.position = pos32(i++);
        push(std::move(r));
    }
}

void note_deleted_workspace(Ulid id) {
    push(deletion(Kind::DeleteWorkspace, id));
}

void note_deleted_collection(Ulid id) {
    push(deletion(Kind::DeleteCollection, id));
}

void note_deleted_request(Ulid id) {
    push(deletion(Kind::DeleteRequest, id));
}

void note_deleted_environment(Ulid id) {
    push(deletion(Kind::DeleteEnvironment, id));
}

void note_everything() {
    // Whatever was noted before is part of it.
    g_notes = TreeWrite{};
    g_everything = true;
}

TreeWrite take_tree_notes() {
    const Workspace* ws = active_workspace();
    TreeWrite out = g_everything ? tree_write_of_everything(state.records.workspaces,
                                                            ws ? ws->id : Ulid(), nullptr)
                                 : std::exchange(g_notes, TreeWrite{});
    g_notes = TreeWrite{};
    g_everything = false;
    g_active_noted = false;
    out.active_workspace_id = ulid_encode(ws ? ws->id : Ulid());
    // Content rows still filed under a request's old id go over with this write.
    for (const auto& [id, old_text] : state.records.content_aliases)
        out.content_aliases.push_back({ulid_encode(id), old_text});
    state.records.content_aliases.clear();
    return out;
}

bool tree_notes_pending() {
    return !g_notes.empty() || g_active_noted || g_everything;
}

void tree_notes_reset() {
    g_notes = TreeWrite{};
    g_active_noted = false;
    g_everything = false;
}

}  // namespace tf
