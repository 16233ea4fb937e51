// Copying, finding and freeing records: the default request of a new tab, deep copies of
// requests and collection trees, and the destroyers in the shape records own their parts.
// The creators that add records to the workspaces and save them are in app/actions.
//
// Deep trees and long sibling chains are walked with explicit stacks, never by recursion.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "app/model/records.h"
#include "base/version.h"

namespace tf {

inline constexpr std::string_view DEFAULT_USER_AGENT = "tallowfern/" TF_VERSION_TEXT;

// Appends `child` as the last child of `parent` and links its parent and sibling pointers;
// gives the child.
Collection* link_last_child(Collection& parent, std::unique_ptr<Collection> child);

Authorization clone_authorization(const Authorization& auth);
void destroy_authorization(Authorization& auth);

// Replaces the destination's persistent contents (and its collection, modification hash
// and options tabs) with a deep copy of the source's; clears is_modified. Leaves the id,
// the transfer, the status and response, the bulk-edit state and the editor's sizes alone.
void copy_request_data(Request& dst, const Request& src);
// The same, leaving the destination's body text as it is. The form rows whose entry in
// `values_left_out` is set get an empty value (their value is shared elsewhere).
void copy_request_data_but_body_text(
    Request& dst, const Request& src,
    const std::vector<std::shared_ptr<const std::string>>* values_left_out = nullptr);

// A copy of `src` with its whole subtree, new ids for every collection and request, and an
// empty description on every copied collection. Appends {old id, new id} for each request.
// The copy is linked under `parent` (its `parent` link only); the caller places it.
std::unique_ptr<Collection> clone_collection(const Collection& src, Collection* parent,
                                             std::vector<std::pair<Ulid, Ulid>>& pairs);

// A new request: "Untitled", the User-Agent and Accept headers, its baseline hash set (not
// modified).
std::unique_ptr<Request> make_default_request();

// Lets go of the response's texts, headers and events, leaving them empty (its status code,
// time and flags stay). A large response is freed off the frame's thread, and its memory
// given back to the system after it (base/background_release.h): whatever pointed into it
// must be let go of first. Only while no transfer writes the response (not Running, or its
// transfer detached).
void release_response_content(Response& response);

// Frees what the record owns (texts, lists, transfer handles), not the record itself: the
// transfer first (it leaves the poll thread), then the response, freed as
// release_response_content does.
void destroy_request(Request& request);
// Frees the collection, its requests and its whole subtree. It must already be unlinked
// from its workspace or parent and siblings.
void destroy_collection(std::unique_ptr<Collection> collection);
void destroy_workspace(Workspace& workspace);
void destroy_environment(Environment& environment);

// The 32-bit UI key of a request's URL input: FNV-1a over "url_input_" and the id as a
// decimal integer. The request editor uses the same key.
std::uint32_t url_input_id(const Request& request);

// The workspace's selected environment, or nullptr when none is selected or it is gone.
const Environment* selected_environment(const Workspace& workspace);

// The collection with `id` in `root`'s subtree (root included), depth first; none when
// nothing matches.
Collection* find_collection_by_id(Collection* root, Ulid id);

}  // namespace tf
