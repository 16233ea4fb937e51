// Export Collection and Export Environment off the frame's thread.
//
// The file is the record as it was at the moment of the choice. When the store will hold the
// records as they are once the writes handed over so far have committed (the usual case),
// the choice takes nothing of them: it puts a mark in the store writer's line, where the
// export's thread begins its read of the store, and the thread reads the collection's subtree
// or the environment there. Otherwise (no store, saves refused or failed, an import holding
// the saves) the choice takes what the file needs: a copy of the environment, or the shape
// of the collection's subtree with each request's stored index and its newer content not
// yet in the store, and a store connection whose read begins then. Either way the thread
// reads every request's content through a connection of its own, builds the file and writes
// it (the file's format and its writing are the caller's, as an import's conversion is: the
// actions do not reach the interop layer), so the window keeps drawing. Edits of the tree
// after the choice do not reach the file. Each export is a job of its own (app/actions/jobs),
// whose thread wakes the frame loop when it has ended; they are reported in the order they
// were started.
#pragma once

#include <functional>
#include <memory>

#include "app/model/records.h"

namespace tf {

// Tells the user how an export ended (main thread, once).
using ExportTell = std::function<void()>;
// One request of the collection as the store holds it (the tree holds only a request's
// index), or nullptr when it cannot be read. Export thread.
using ExportRequestRead = std::function<std::unique_ptr<Request>(const Request& in_tree)>;
// Builds the file of the collection or the environment, every request taken from `read`, and
// writes it where the user chose (the atomic way, so that a failure never leaves half a file
// under that name); returns how to tell the user. Export thread: it may use nothing that the
// main thread changes.
using CollectionExportWriter =
    std::function<ExportTell(const Collection& collection, const ExportRequestRead& read)>;
using EnvironmentExportWriter = std::function<ExportTell(const Environment& environment)>;
// The collection or environment could not be read from the store: nothing is written; returns
// how to tell the user. Export thread.
using ExportUnreadable = std::function<ExportTell()>;

// Starts an export.
void export_collection_start(const Collection& collection, CollectionExportWriter write,
                             ExportUnreadable unreadable);
void export_environment_start(const Environment& environment, EnvironmentExportWriter write,
                              ExportUnreadable unreadable);

// Whether an export runs: started and not yet reported.
bool export_running();

// Main thread, tests: waits for the running export to end and reports it.
void export_finish();
// Main thread, a test's reset: stops the running export after the request it is reading and
// reports nothing, as the quit does (the row of Export in JOB_KINDS, app/actions/jobs.h). A
// file being renamed into place is whole; otherwise none is left.
void export_stop();

// While a rebuild replaces the damaged store file (app/actions/store_repair, through the
// jobs' release), every running export closes its store connection once the read it is making
// has ended, and reads nothing until the rebuild has ended; its next read then opens the store
// file anew (the new store) and reads it as it is at that moment.

}  // namespace tf
