// A request's content (its body, parameters, headers, authorization and description) is
// saved like the tree: every write reports its outcome (save_outcome, SaveTarget::Contents);
// a document that did not commit waits, by request id, and is written again with the next
// content save and on the save timer until it commits; the open tabs of a request whose
// content waits stay marked modified; quitting tries once more and names what is still
// missing.
// Main thread only.
#pragma once

#include <span>
#include <string_view>
#include <utility>

#include "app/model/records.h"
#include "app/model/ulid.h"

namespace tf {

// Writes the content of `stored` (a request of the tree), with every document still
// waiting. True when it committed, or when nothing is to be saved in this run (a server
// instance is configured).
bool save_request_content(const Request& stored);

// Copies the stored content of each (source, copy) pair to the copy, after the save that
// added the copies to the tree. A source without stored content copies nothing. True when
// it committed.
bool copy_request_contents(std::span<const std::pair<Ulid, Ulid>> pairs);

// Every request's content in the collection's subtree waits for the next try, without
// being written now.
void keep_request_contents(const Collection& collection);

// Whether the content of request `id` waits for a later try.
bool request_content_waiting(Ulid id);
// The document of request `id` that waits, when it is a text of its own (not a copy of a
// stored row still to be made); empty otherwise.
std::string_view request_content_waiting_document(Ulid id);

// Whether a tab's request differs from what its collection stores: an edit since its
// baseline, or saved content that has not reached the store yet.
bool request_unsaved(const Request& request);

// Writes every waiting document now (the save timer's try, and the last one at exit).
void retry_request_contents();
// The documents that waited for the tree's writes are written once those have ended
// (called when the store's writer reports).
void request_contents_after_tree_writes();
// Quitting: waits for the writes handed over, then writes what waits; documents still behind
// a failed write of the tree are told as not saved.
void request_contents_at_exit();
// Forgets that documents wait behind the tree's writes (tests).
void request_contents_reset();

}  // namespace tf
