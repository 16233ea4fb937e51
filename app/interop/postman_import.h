// Postman collection import: the records read from a v2.1.0 file become a new tree of
// collections and requests.
//
// File paths in the file (multipart file rows, file bodies) never become something the next
// Send uploads: a file row keeps its path but arrives disabled, a file body keeps its type
// with no path, and each path is noted for the user. Nothing here looks at the file system.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/interop/import_notes.h"
#include "app/interop/postman_format.h"
#include "app/model/records.h"

namespace tf {

// A new top-level collection (no parent) with its whole subtree; every request's
// modification hash is set, so nothing shows as edited.
std::unique_ptr<Collection> import_postman_collection(const PostmanCollection& collection,
                                                      ImportNotes& notes);

// The request of an entry that is a request; the caller sets its collection and hash.
Request import_request(const PostmanCollectionItem& item, ImportNotes& notes);

// `kind` ("collection" or "request") and `name` only fill the warnings.
Authorization parse_postman_auth(const PostmanAuth& auth, std::string_view name,
                                 std::string_view kind, ImportNotes& notes);

// Sets request.path_params from the ":name" occurrences in request.url, each value from the
// first variable whose "key" is the name (or, for an empty "key", whose "id" is).
void import_path_params_from_url(Request& request, const std::vector<PostmanVariable>& variables);

// The URL text of a "url" object without "raw": protocol "://", host segments joined by
// ".", ":" port, "/" path segments joined by "/", "?" enabled query pairs, "#" hash, each
// only when present.
std::string postman_url_from_parts(const PostmanUrl& url);

}  // namespace tf
