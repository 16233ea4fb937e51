// Duplicating from the sidebar menus: a collection with its whole subtree, or one stored
// request. The copies' rows and the copies of their stored contents go to the store in one
// write.
//
// A collection of many requests (200,000 take seconds) is copied off the frame: the frame
// copies out what the copy is made of (names, URLs, the ids the copies get) and a thread of
// its own makes the records and their rows; the frame after it ended adds the copy to the
// tree (a job of app/actions/jobs) and hands its write to the store's writer. The copy is the
// collection as it was when Duplicate was chosen. A delete made meanwhile is saved with the
// copy, in one write that copies the stored contents before any of their sources goes; a
// copy whose place (its workspace, or the collection it goes under) went meanwhile is not
// added, and nothing of it is stored.
#pragma once

#include <cstddef>

#include "app/model/records.h"

namespace tf {

// A subtree of at least this many requests, or whose names, URLs and descriptions hold at
// least this many bytes, is copied off the frame.
inline constexpr std::size_t COPY_OFF_FRAME_REQUESTS = 5000;
inline constexpr std::size_t COPY_OFF_FRAME_BYTES = std::size_t{4} << 20;

// Copies `collection` with new ids throughout, names, authorizations and descriptions kept:
// last among the top-level collections of the active workspace, or last among its siblings
// (its parent then shown expanded). Returns the copy, or nullptr when it is made off the frame
// (it is added when its job ends) or there is no active workspace.
Collection* duplicate_collection(Collection& collection);

// Appends a copy of the stored request `id` (same name, new id) at the end of `collection`.
// Nothing happens, and nullptr is returned, when the collection holds no such request.
Request* duplicate_collection_request(Collection& collection, Ulid id);

// Whether a copy is being made off the frame (the jobs' poll adds it, app/actions/jobs).
bool collection_copies_pending();
// Tests: waits for every copy under way and adds it. (The quit finishes them as the row of
// CollectionCopy in JOB_KINDS says, app/actions/jobs.h.)
void collection_copies_finish();
// Waits for every copy under way and forgets it (a reset).
void collection_copies_forget();
// A record is about to be deleted: the saves of the tree wait until every copy under way has
// ended, so that the delete is written with the copies, which copy their stored contents
// before it deletes any source (a copy's rows and its contents commit together).
void collection_copies_before_delete();

// Tests: the number of requests from which a subtree is copied off the frame (gives the old
// one).
std::size_t collection_copies_set_off_frame_requests(std::size_t requests);

}  // namespace tf
