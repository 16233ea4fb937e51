/*
 * Builds new records in memory and appends them to their list in state.records. The three create
 * functions give the record a fresh id, append it, note its row and then save. The note comes
 * after the append because it is given the record in its final place.
 */
#include "app/actions/creators.h"

#include "app/actions/app_state.h"
#include "app/actions/tree_notes.h"
#include "app/actions/tree_saves.h"
#include "app/model/lifecycle.h"
#include "app/store/repository.h"
#include "base/text.h"

namespace tf {

void create_workspace(std::string_view typed) {
    const std::string_view name = trim(typed);
    if (name.empty()) return;
    Workspace ws;
    ws.id = ulid_generate();
    ws.name = std::string(name);
    state.records.workspaces.push_back(std::move(ws));
    note_workspace_row(state.records.workspaces.back());
    save_workspaces();
}

void create_collection(std::string_view typed, Collection* parent) {
    const std::string_view name = trim(typed);
    if (name.empty()) return;
    auto c = std::make_unique<Collection>();
    c->id = ulid_generate();
    c->name = std::string(name);
    // Taken before the move, which leaves `c` null; the record itself stays at the same heap
    // address, so the note below can use it.
    const Collection* made = c.get();
    // A given parent decides alone; the active workspace is looked up only without one.
    if (parent) {
        link_last_child(*parent, std::move(c));
        parent->is_expanded = true;
    } else if (Workspace* ws = active_workspace()) {
        ws->collections.push_back(std::move(c));
    } else {
        return;  // no workspace to hold it
    }
    note_collection_row(*made);  // the last of its list: no other place moves
    save_workspaces();
}

void create_environment(std::string_view typed) {
    const std::string_view name = trim(typed);
    if (name.empty()) return;
    Workspace* ws = active_workspace();
    if (!ws) return;
    auto env = std::make_unique<Environment>();
    env->id = ulid_generate();
    env->name = std::string(name);
    ws->environments.push_back(std::move(env));
    // After the last (rows kept as they were read move one down: the list is numbered anew).
    note_environment_row(*ws, *ws->environments.back());
    save_workspaces();
}

// Neither notes the row nor saves, so the caller has to do both for the environment to be stored.
// Without an active workspace it returns before the move, and the caller's record is left intact.
void append_environment(Environment&& environment) {
    Workspace* ws = active_workspace();
    if (!ws) return;
    ws->environments.push_back(std::make_unique<Environment>(std::move(environment)));
}

}  // namespace tf
