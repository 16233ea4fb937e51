// One open tab as the stored session keeps it (app/store/session writes and reads the
// document; app/actions/session keeps the entries it could not reopen).
#pragma once

#include <optional>
#include <string>

namespace tf {

// JSON keys equal the field names.
struct SessionTab {
    std::string kind;           // "request", "collection", "environment"
    std::string id;             // ULID text of the record
    std::string collection_id;  // request tabs: ULID text of the request's collection, or ""
    bool modified = false;      // request tabs: unsaved changes
    std::string baseline_hash;  // request tabs: "%016x%016x" of the modification hash
    std::string content;        // request tabs: the request document, as JSON text
    // Request tabs: the meta key of the row that holds the request document, where "content"
    // is not used (a document of an older build holds every content in "content").
    std::string content_key;
    // Request tabs: the request's name and method as its tab shows them, so that the tab is
    // drawn as it will be before its content is read (a document of an older build has none).
    std::optional<std::string> name;
    std::string method;
    bool operator==(const SessionTab&) const = default;
};

}  // namespace tf
