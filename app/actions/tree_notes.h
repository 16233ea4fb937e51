// What an edit of the tree changed, noted by the edit before it saves (save_workspaces), so
// that the save writes those rows alone (app/store/tree_write) and its cost follows the edit,
// not the size of the store. Each note copies the values it writes out of the records at
// once: a record may change or go after its note.
//
//   rows       a record's own row (a new record, or a name, description, authorization,
//              selection or environment content that changed)
//   places     the owner and position of a record that moved, and of the fewest others of
//              its list that must shift to make room (the narrow columns alone: a long name
//              or a large environment is not copied); rows keep the places they hold, gaps
//              allowed (app/model/row_places), or a whole list is numbered anew
//   deleted    a record with everything under it (rows and request contents)
//   everything a full save (the first save of a store; an import's records kept in memory)
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "app/model/records.h"
#include "app/store/tree_write.h"

namespace tf {

void note_workspace_row(const Workspace& ws);
// The active workspace changed (every save writes its id).
void note_active_workspace();
void note_workspace_places();
// The collection's own row (not its requests or children).
void note_collection_row(const Collection& c);
// The collection, everything under it and all their requests (a copied subtree).
void note_collection_subtree(const Collection& c);
// The same for a copy whose rows were made off the frame (a large duplicate): `rows` holds
// them, the collection's own first, which is placed here among its siblings (its name, which
// may be long, is not copied again). The write goes as it is, after what was noted before it.
void note_collection_subtree_made(const Collection& c, std::shared_ptr<TreeWrite> rows);
// The places of the collection's siblings and its own (its parent's children, or the top-level
// collections of its workspace).
void note_collection_places(const Collection& c);
// The places of the top-level collections of `ws`.
void note_top_level_places(const Workspace& ws);
// The collection and every collection under it now belong to its workspace (moved there).
void note_collection_workspace(const Collection& c);
// One request's row, in the collection that holds it.
void note_request_row(const Collection& c, const Request& r);
void note_environment_row(const Workspace& ws, const Environment& e);
// A record moved to its place in its list now (dragged, or moved to another collection or
// workspace): its owner and place are written, and the places of as few other records of
// the list as must shift to make room. The list it left keeps its places (a gap).
void note_collection_moved(const Collection& c);
void note_request_moved(const Collection& c, const Request& r);
void note_environment_moved(const Workspace& ws, const Environment& e);
// An environment dragged to its place in its own workspace's list: as moved, except that a
// large one keeps the place its row holds when the rows it passed over cost less to write.
void note_environment_dragged(const Workspace& ws, const Environment& e);
// The same, in whichever workspace holds it.
void note_environment_row(const Environment& e);
void note_environment_places(const Workspace& ws);
// One part of a stored environment (in whichever workspace holds it): its name, or one
// variable set, appended or removed (`removed`: the variable that was at `index`). Each
// copies that part alone, whatever the size of the environment.
void note_environment_name(const Environment& e);
void note_variable_set(const Environment& e, std::size_t index);
void note_variable_append(const Environment& e);
void note_variable_remove(const Environment& e, std::size_t index,
                          const EnvironmentVariableField& removed);
void note_deleted_workspace(Ulid id);
void note_deleted_collection(Ulid id);
void note_deleted_request(Ulid id);
void note_deleted_environment(Ulid id);
void note_everything();

// A count that moves on with every change of the names, order or shape of the collections and
// their requests (each note of one, a load of the tree, a collection freed), so that what a
// screen worked out from them (the sidebar's search) is known to be stale. Never goes back.
std::uint64_t tree_generation();
void tree_changed();

// The workspace whose tree holds `c`, or nullptr.
Workspace* workspace_holding(const Collection& c);

// The notes since the last save, with the active workspace's id; emptied (save_workspaces).
// Writes made off the frame and noted as they are come first, in order, each before what was
// noted after it (take_tree_notes then holds the last notes).
std::vector<std::shared_ptr<const TreeWrite>> take_tree_writes_made();
TreeWrite take_tree_notes();
// Whether a note waits for a save.
bool tree_notes_pending();
// Forgets the notes (a new run; tests).
void tree_notes_reset();

}  // namespace tf
