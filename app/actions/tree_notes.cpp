#include "app/actions/tree_notes.h"

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "app/actions/app_state.h"
#include "app/model/row_places.h"

namespace tf {

namespace {

TreeWrite g_notes;  // main thread only
// Writes noted as they are (made off the frame), each after the notes that were taken into a
// write of their own before it; g_notes holds what was noted after the last of them.
std::vector<std::shared_ptr<const TreeWrite>> g_made;
bool g_active_noted = false;  // a save is due for the active workspace's id alone
// A full save is due: made from the records when it is taken, so that it holds what the tree
// holds then (an import's records added meanwhile); finer notes are part of it.
bool g_everything = false;
// Moves on with every change of the collections' names, order or shape; never goes back, so
// that what was made from one tree is never taken for another's.
std::uint64_t g_tree_generation = 1;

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

// What writing a collection's row costs, by its size (a name may be 300 MB long).
std::uint64_t collection_weight(const Collection& c) {
    return 1 + (c.name.size() + c.description.size()) / 4096;
}

std::uint64_t request_weight(const Request& r) {
    return 1 + (r.name.size() + r.url.size() + r.description.size()) / 4096;
}

// A row holds its environment's whole document.
std::uint64_t environment_weight(const Environment& e) {
    return 1 + (e.name.size() + 64 * e.variables.size()) / 4096;
}

// The place of the row at `index` of a list whose rows hold `held` (that row's own entry is
// the place it holds, or NO_ROW_POSITION to place it anew: made or moved), and the rows of
// the list that must shift to make room, handed to `shift` (index, position). Nothing when
// the list's places cannot take it (app/model/row_places): the caller numbers it anew.
template <class Shift>
std::optional<std::int32_t> place_in_list(std::span<const std::int32_t> held,
                                          std::span<const std::uint64_t> weight, std::size_t index,
                                          Shift shift) {
    if (held[index] != NO_ROW_POSITION) return held[index];
    const auto places = row_places(held, weight);
    if (!places) return std::nullopt;
    std::int32_t own = NO_ROW_POSITION;
    for (const RowPlace& p : *places) {
        if (p.index == index) {
            own = p.position;
        } else {
            shift(p.index, p.position);
        }
    }
    return own == NO_ROW_POSITION ? std::nullopt : std::optional<std::int32_t>(own);
}

// The position `c`'s own row is written with. A row keeps the place it holds, so that no
// sibling's row is written with it (a delete or a move leaves gaps). One without a place (made
// or moved) goes between its neighbours, with the fewest siblings shifted to make room (their
// positions alone are written). Where the places of its list cannot take it, it gets its index
// and `renumber` is set: the caller notes the places of the whole list.
std::int32_t row_place(const Collection& c, const Workspace& ws, bool* renumber) {
    if (c.row_position != NO_ROW_POSITION) return c.row_position;
    const std::vector<const Collection*> list = siblings_of(c, ws);
    std::vector<std::int32_t> held;
    std::vector<std::uint64_t> weight;
    std::size_t index = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i] == &c) index = i;
        held.push_back(list[i]->row_position);
        weight.push_back(collection_weight(*list[i]));
    }
    if (list.empty() || list[index] != &c) {
        *renumber = true;
        return position_of(c, ws);
    }
    const auto own = place_in_list(held, weight, index, [&](std::size_t i, std::int32_t p) {
        push(collection_place(*list[i], ws.id, p));
    });
    if (own) return *own;
    *renumber = true;
    return position_of(c, ws);
}

}  // namespace

std::uint64_t tree_generation() {
    return g_tree_generation;
}

void tree_changed() {
    ++g_tree_generation;
}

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
    tree_changed();
    const Workspace* ws = workspace_of(c);
    if (!ws) return;
    bool renumber = false;
    push(tree_row_of(c, ws->id, row_place(c, *ws, &renumber)));
    if (renumber) note_collection_places(c);
}

void note_collection_subtree(const Collection& c) {
    tree_changed();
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

void note_collection_subtree_made(const Collection& c, std::shared_ptr<TreeWrite> rows) {
    const Workspace* ws = workspace_of(c);
    if (!ws || g_everything || !rows || rows->rows.empty()) return;
    bool renumber = false;
    place_collection_row(rows->rows.front(), c, ws->id, row_place(c, *ws, &renumber));
    // Siblings shifted to make room were noted above: they go first, the copy's rows next.
    if (!g_notes.empty()) g_made.push_back(std::make_shared<TreeWrite>(std::exchange(g_notes, {})));
    g_made.push_back(std::move(rows));
    if (renumber) note_collection_places(c);
}

void note_collection_places(const Collection& c) {
    tree_changed();
    const Workspace* ws = workspace_of(c);
    if (!ws) return;
    if (!c.parent) return note_top_level_places(*ws);
    std::int32_t n = 0;
    for (const Collection* k = c.parent->first.get(); k; k = k->next.get())
        push(collection_place(*k, ws->id, n++));
}

void note_top_level_places(const Workspace& ws) {
    tree_changed();
    for (std::size_t i = 0; i < ws.collections.size(); ++i)
        push(collection_place(*ws.collections[i], ws.id, pos32(i)));
}

void note_collection_workspace(const Collection& c) {
    tree_changed();
    const Workspace* ws = workspace_of(c);
    if (!ws) return;
    TreeRow r;
    r.kind = Kind::SubtreeWorkspace;
    r.id = ulid_encode(c.id);
    r.workspace = ulid_encode(ws->id);
    push(std::move(r));
}

namespace {

TreeRow request_place(const Request& r, Ulid collection_id, std::int32_t position) {
    r.row_position = position;
    TreeRow row;
    row.kind = Kind::RequestPlace;
    row.id = ulid_encode(r.id);
    row.parent = ulid_encode(collection_id);
    row.position = position;
    return row;
}

// The places of every request of `c`, numbered anew.
void note_request_places(const Collection& c) {
    for (std::size_t i = 0; i < c.requests.size(); ++i)
        push(request_place(c.requests[i], c.id, pos32(i)));
}

// The position the row of the request at `index` of `c` is written with, as row_place does
// for a collection.
std::int32_t request_row_place(const Collection& c, std::size_t index, bool* renumber) {
    const Request& r = c.requests[index];
    if (r.row_position != NO_ROW_POSITION) return r.row_position;
    std::vector<std::int32_t> held;
    std::vector<std::uint64_t> weight;
    held.reserve(c.requests.size());
    weight.reserve(c.requests.size());
    for (const Request& k : c.requests) {
        held.push_back(k.row_position);
        weight.push_back(request_weight(k));
    }
    const auto own = place_in_list(held, weight, index, [&](std::size_t i, std::int32_t p) {
        push(request_place(c.requests[i], c.id, p));
    });
    if (own) return *own;
    *renumber = true;
    return pos32(index);
}

std::size_t request_index(const Collection& c, const Request& r) {
    for (std::size_t i = 0; i < c.requests.size(); ++i) {
        if (&c.requests[i] == &r) return i;
    }
    return c.requests.size();
}

TreeRow environment_place(const Environment& e, Ulid workspace_id, std::int32_t position) {
    e.row_position = position;
    TreeRow r;
    r.kind = Kind::EnvironmentPlace;
    r.id = ulid_encode(e.id);
    r.workspace = ulid_encode(workspace_id);
    r.position = position;
    return r;
}

// The position the row of the environment at `index` of `ws` is written with, as row_place
// does for a collection. Rows kept as they were read stand after the environments: with such
// rows, one placed anew numbers the list anew.
std::int32_t environment_row_place(const Workspace& ws, std::size_t index, bool* renumber) {
    const Environment& e = *ws.environments[index];
    if (e.row_position != NO_ROW_POSITION) return e.row_position;
    if (ws.unread_environments.empty()) {
        std::vector<std::int32_t> held;
        std::vector<std::uint64_t> weight;
        for (const auto& k : ws.environments) {
            held.push_back(k->row_position);
            weight.push_back(environment_weight(*k));
        }
        const auto own = place_in_list(held, weight, index, [&](std::size_t i, std::int32_t p) {
            push(environment_place(*ws.environments[i], ws.id, p));
        });
        if (own) return *own;
    }
    *renumber = true;
    return pos32(index);
}

}  // namespace

void note_request_row(const Collection& c, const Request& r) {
    tree_changed();
    const std::size_t i = request_index(c, r);
    if (i == c.requests.size()) return;
    bool renumber = false;
    push(tree_row_of(r, c.id, request_row_place(c, i, &renumber)));
    if (renumber) note_request_places(c);
}

void note_request_moved(const Collection& c, const Request& r) {
    tree_changed();
    const std::size_t i = request_index(c, r);
    if (i == c.requests.size()) return;
    r.row_position = NO_ROW_POSITION;
    bool renumber = false;
    push(request_place(r, c.id, request_row_place(c, i, &renumber)));
    if (renumber) note_request_places(c);
}

void note_collection_moved(const Collection& c) {
    tree_changed();
    const Workspace* ws = workspace_of(c);
    if (!ws) return;
    c.row_position = NO_ROW_POSITION;
    bool renumber = false;
    push(collection_place(c, ws->id, row_place(c, *ws, &renumber)));
    if (renumber) note_collection_places(c);
}

void note_environment_row(const Workspace& ws, const Environment& e) {
    for (std::size_t i = 0; i < ws.environments.size(); ++i) {
        if (ws.environments[i].get() != &e) continue;
        bool renumber = false;
        push(tree_row_of(e, ws.id, environment_row_place(ws, i, &renumber)));
        if (renumber) note_environment_places(ws);
        return;
    }
}

namespace {

// The environment at `index` of `ws`, just dragged there, keeps the place its row holds, and the
// rows it passed over move to its other side instead, when writing those costs less than
// writing its own: any change of a row reads and writes it whole, a million variables
// included (a drag of the largest environment to the top of the list). False, nothing noted,
// where that does not hold or the places cannot take it.
bool note_rows_passed_over(const Workspace& ws, std::size_t index) {
    const Environment& e = *ws.environments[index];
    const std::int32_t kept = e.row_position;
    if (kept == NO_ROW_POSITION || !ws.unread_environments.empty()) return false;
    std::vector<std::int32_t> held;
    std::vector<std::uint64_t> weight;
    for (const auto& k : ws.environments) {
        if (k->row_position == NO_ROW_POSITION) return false;
        held.push_back(k->row_position);
        weight.push_back(environment_weight(*k));
    }
    // The rows now on the wrong side of its place: those it passed over, next to it.
    std::uint64_t passed = 0;
    for (std::size_t j = 0; j < held.size(); ++j) {
        if ((j < index && held[j] >= kept) || (j > index && held[j] <= kept)) {
            held[j] = NO_ROW_POSITION;
            passed += weight[j];
        }
    }
    if (passed == 0 || passed >= weight[index]) return false;
    const auto places = row_places(held, weight);
    if (!places) return false;
    std::uint64_t cost = 0;
    for (const RowPlace& p : *places) {
        if (p.index == index) return false;
        cost += weight[p.index];
    }
    if (cost >= weight[index]) return false;
    for (const RowPlace& p : *places)
        push(environment_place(*ws.environments[p.index], ws.id, p.position));
    return true;
}

}  // namespace

void note_environment_dragged(const Workspace& ws, const Environment& e) {
    for (std::size_t i = 0; i < ws.environments.size(); ++i) {
        if (ws.environments[i].get() == &e && note_rows_passed_over(ws, i)) return;
    }
    note_environment_moved(ws, e);
}

void note_environment_moved(const Workspace& ws, const Environment& e) {
    for (std::size_t i = 0; i < ws.environments.size(); ++i) {
        if (ws.environments[i].get() != &e) continue;
        e.row_position = NO_ROW_POSITION;
        bool renumber = false;
        push(environment_place(e, ws.id, environment_row_place(ws, i, &renumber)));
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
    tree_changed();
    push(deletion(Kind::DeleteWorkspace, id));
}

void note_deleted_collection(Ulid id) {
    tree_changed();
    push(deletion(Kind::DeleteCollection, id));
}

void note_deleted_request(Ulid id) {
    tree_changed();
    push(deletion(Kind::DeleteRequest, id));
}

void note_deleted_environment(Ulid id) {
    push(deletion(Kind::DeleteEnvironment, id));
}

void note_everything() {
    tree_changed();
    // Whatever was noted before is part of it.
    g_notes = TreeWrite{};
    g_made.clear();
    g_everything = true;
}

std::vector<std::shared_ptr<const TreeWrite>> take_tree_writes_made() {
    return std::exchange(g_made, {});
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
    return !g_notes.empty() || !g_made.empty() || g_active_noted || g_everything;
}

void tree_notes_reset() {
    g_notes = TreeWrite{};
    g_made.clear();
    g_active_noted = false;
    g_everything = false;
}

}  // namespace tf
