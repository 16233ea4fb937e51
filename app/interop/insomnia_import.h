// Insomnia export files (export format 4): the workspace becomes one top-level collection,
// its request groups child collections at any depth, its requests the requests inside them.
// Environments, cookie jars and API specs of the export are not imported.
#pragma once

#include <memory>
#include <string>

#include "app/interop/import_notes.h"
#include "app/model/records.h"
#include "base/json.h"

namespace tf {

struct InsomniaImport {
    // Empty with an empty `error`: the file has no workspace resource.
    std::unique_ptr<Collection> collection;
    std::string error;  // set when the file breaks the reading rules; no collection then
};

// Reads and converts the parsed document. Groups whose parents do not lead to the workspace
// (missing parents, parent cycles) are left out with a warning, with everything below
// them; groups nested deeper than MAX_IMPORT_FOLDER_DEPTH fail the whole file.
InsomniaImport import_insomnia_v4_collection(const JsonValue& doc, ImportNotes& notes);

}  // namespace tf
