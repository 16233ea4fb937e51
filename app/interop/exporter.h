// Export of collections as Postman v2.1.0 collection files and of environments as Postman
// environment files.
//
// The file is written the atomic way (a temporary file in the same folder, synced, renamed
// over the old one), so a failed export leaves an existing file byte for byte; a replaced
// file keeps its mode. The records are never changed and nothing is saved to the store.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/interop/report.h"
#include "app/model/records.h"

namespace tf {

// The bytes of the collection's file, compact JSON. Any collection may be exported; a
// sub-collection becomes the top level of its file (its parents are not looked at).
// Within each folder the requests come first, then the child folders.
std::string export_collection_to_postman_v21(const Collection& collection);

// Where an export takes each request from: the request as it is to be written (the records
// of a tree loaded at start-up hold only the index of a request; the caller reads the rest),
// or nullptr when it cannot be read.
using ExportRequestReader = std::function<std::unique_ptr<Request>(const Request& in_tree)>;

// The same, with every request taken from `read`. nullopt when a request could not be read;
// `unreadable` then names it.
std::optional<std::string> export_collection_to_postman_v21(const Collection& collection,
                                                            const ExportRequestReader& read,
                                                            std::string* unreadable);

// A file-name stem from a record's name: trimmed of white space (the fallback word when
// nothing is left); '"' '*' '/' ':' '<' '>' '?' '\' '|', control characters and DEL become
// "_"; an invalid UTF-8 byte becomes U+FFFD; at most 200 bytes, cut on a character boundary.
std::string sanitize_export_file_name(std::string_view name, std::string_view fallback);

// The names the save dialogs propose: "<stem>.postman_collection.json" and
// "<stem>.postman_environment.json".
std::string collection_export_file_name(const Collection& collection);
std::string environment_export_file_name(const Environment& environment);

struct FileExport {
    bool ok = false;
    // One error log line and one error toast, or the success toast.
    InteropReport report;
};

// Export Collection and Export Environment once the user has chosen `path`. With `read`,
// every request is taken from it; a request it cannot give ends the export with an error
// that names the request, and no file is written.
FileExport export_collection_file(const Collection& collection, const std::string& path,
                                  const ExportRequestReader& read = {});
FileExport export_environment_file(const Environment& environment, const std::string& path);

// The report of an export to `path` that could not read its collection or environment from
// the local store: nothing is written.
FileExport collection_export_unreadable(const std::string& path);
FileExport environment_export_unreadable(const std::string& path);

}  // namespace tf
