// The four file commands: Import Collection and Import Environment (the sidebar's Import
// buttons), Export Collection and Export Environment (the context menus' Export items). Each
// asks for paths with the engine's chooser, runs the file through app/interop, adds what it
// read to the active workspace through app/actions, logs and shows the toasts.
#pragma once

#include "app/model/records.h"

namespace tf {

void import_collection_from_file();
void import_environment_from_file();
void export_collection_to_file(Collection& collection);
void export_environment_to_file(Environment& environment);

}  // namespace tf
