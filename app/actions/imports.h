// Adding imported records to a workspace and the store.
//
// An import reads and converts its files on a thread of its own, so that the frame loop
// keeps drawing however large they are. For each file, in the order chosen:
//
//   import thread (a job of app/actions/jobs): converts it (read, recognise, build the
//     records), hands it over and wakes the frame loop
//   main thread (the frame's poll of the jobs): when the workspace the import was started in
//     still exists and the store takes writes, tells the thread where the records go; from
//     then on tree saves wait (save_workspaces notes them and returns)
//   import thread: writes only the added rows (store_append_collection or
//     store_append_environment) through a connection of its own, in one transaction
//   main thread: adds the records to that workspace, runs the tree save that waited, reports
//
// The records enter the workspace only once they are stored (a collection whose write failed
// never does; an environment does, as after a failed save of the whole tree), so the tree a
// later save writes never holds requests without their contents. One import runs at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/model/records.h"

namespace tf {

// Appends `collection` (a new top-level tree) at the end of the active workspace's
// collections and stores it with the contents of every new request, in one transaction,
// writing no other row: either all of the file is in the store or none of it. When nothing
// was saved (no workspace, no store, or the save failed; logged) the collection is not left
// in the workspace and the result is false, unless the run saves nothing: it is then kept in
// memory as every change of such a run is (false all the same). True also while a server
// instance is configured, when nothing is saved by design. On the calling thread (tools,
// tests).
bool append_imported_collection(std::unique_ptr<Collection> collection);

// Appends the environment to the active workspace and stores its row alone. False when it
// was not saved (no workspace, no store, or the save failed; logged; the environment stays
// in the workspace); true also while a server instance is configured.
bool append_imported_environment(Environment&& environment);

enum class ImportKind : std::uint8_t { Collection, Environment };

// What became of one file of an import.
enum class ImportOutcome : std::uint8_t {
    Failed,         // not read or not converted: nothing added (its report says why)
    Saved,          // added to its workspace and stored (or not stored by design: a server
                    // instance is configured)
    NotSaved,       // converted, but the store did not take it (logged): a collection is not
                    // added, an environment is (it is stored by the next save of the tree)
    Kept,           // converted and added to its workspace, but not saved: the run saves
                    // nothing (save_health_saves_nothing); it is lost at exit, and told then
    WorkspaceGone,  // the workspace the import was started in was deleted meanwhile
};

// One converted file: the records of a collection or an environment import (none when the
// file failed) and what tells the user how it ended.
struct ImportedFile {
    std::unique_ptr<Collection> collection;
    std::optional<Environment> environment;
    // Writes the file's log lines and shows its toasts for the outcome. Main thread, once.
    std::function<void(ImportOutcome)> report;
};

// Reads and converts one chosen file. Runs on the import thread: it may use nothing that the
// main thread changes.
using ImportConverter = std::function<ImportedFile(const std::string& path)>;

// Starts importing `paths` (in this order) into the active workspace on the import thread,
// converting each with `convert`; the thread wakes the frame loop whenever the main thread has
// something to take. False, with nothing started, while another import runs or when there is
// no active workspace.
bool import_start(ImportKind kind, std::vector<std::string> paths, ImportConverter convert);

// Whether an import runs: started and not all of its files added and reported.
bool import_running();
// The file being imported now (for the busy indicator); empty when none.
std::string import_current_file();

// Main thread, tests: waits for the running import to end, taking its files as they come.
// Nothing happens without one. (The quit finishes it as the row of Import in JOB_KINDS says,
// app/actions/jobs.h.)
void import_finish();
// Ends a running import at once, adding and reporting nothing more (a test's reset). The
// thread ends after the step it is in.
void import_reset();

// Whether tree saves wait for an import's write (main thread). save_workspaces notes them
// (import_note_tree_save) and the import runs one when its write has ended.
bool import_holds_tree_saves();
void import_note_tree_save();

// Tests: the steps of the import thread, and a procedure it calls before each (on that
// thread; it may block there to hold the thread). Taken by import_start; nullptr for none.
enum class ImportStep : std::uint8_t { Convert, Write };
void import_set_step_hook(std::function<void(ImportStep)> hook);

}  // namespace tf
