// Duplicating from the sidebar menus: a collection with its whole subtree, or one stored
// request. The copies are saved, then their stored contents are copied from the originals
// (after the save, which prunes content rows of requests it does not list).
#pragma once

#include "app/model/records.h"

namespace tf {

// Copies `collection` with new ids throughout, names, authorizations and descriptions kept:
// last among the top-level collections of the active workspace, or last among its siblings
// (its parent then shown expanded). Returns the copy.
Collection* duplicate_collection(Collection& collection);

// Appends a copy of the stored request `id` (same name, new id) at the end of `collection`.
// Nothing happens, and nullptr is returned, when the collection holds no such request.
Request* duplicate_collection_request(Collection& collection, Ulid id);

}  // namespace tf
