// Import of collection and environment files, one file at a time: recognising the format,
// reading it, and every text the user and the log see on the way.
//
// A command asks for the paths, calls import_collection_file (or import_environment_file)
// for each, appends what it gives to the active workspace and saves (interop never saves),
// then writes the report's log lines and shows its toasts:
//
//   CollectionFileImport r = import_collection_file(path);
//   interop_write_log(r.report);
//   if (r.collection) append_imported_collection(std::move(r.collection));
//   for (const InteropToast& t : r.report.toasts) show_toast(t.text, t.error ? Error : Success);
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/interop/report.h"
#include "app/model/records.h"
#include "base/json.h"

namespace tf {

enum class CollectionSchema : std::uint8_t { Unrecognized, PostmanV21, InsomniaV4 };

// The format of a parsed document: a Postman collection when "schema" of "info" is exactly
// the v2.1.0 schema identifier; else an Insomnia export when "__export_format" is the integer
// 4 and "__export_source" begins with "insomnia.desktop.app"; else Unrecognized.
CollectionSchema collection_schema_of(const JsonValue& doc);
// Parses `data` (relaxed JSON, integers kept) and gives its format. False with `error` set
// when it is not readable JSON.
bool detect_collection_schema(std::string_view data, CollectionSchema& schema, JsonError& error);
// Parses `data`; `is_environment` tells whether it is a Postman environment document.
bool detect_environment_schema(std::string_view data, bool& is_environment, JsonError& error);

struct CollectionFileImport {
    // The new top-level collection (no parent, not yet in any workspace); none on failure.
    std::unique_ptr<Collection> collection;
    // Success: the readers' warnings, the success toast and, when the file named files, the
    // error toast asking to select them again. Failure: one log line and one error toast.
    InteropReport report;
    // The file is JSON in no collection format (other files may still be environments).
    bool unrecognized = false;
};

struct EnvironmentFileImport {
    std::optional<Environment> environment;  // none on failure
    InteropReport report;
    bool unrecognized = false;  // JSON, but no Postman environment
};

// Import Collection for one chosen file. Texts are translated with i18n_get.
CollectionFileImport import_collection_file(const std::string& path);
// The same for bytes already read from `path` (used in messages only).
CollectionFileImport import_collection_bytes(const std::string& path, std::string_view data);

// Import Environment for the chosen file.
EnvironmentFileImport import_environment_file(const std::string& path);
EnvironmentFileImport import_environment_bytes(const std::string& path, std::string_view data);

}  // namespace tf
