// A request's content (its body, parameters, headers, authorization and description) is
// saved with the request's row: noted here, it goes with the next save of the tree
// (save_tree_changes) in the same write, so that both commit in one transaction on the store's
// writer thread, and after a crash at any moment both are old or both new.
//
// A noted document waits, by request id, until the write that carries it has committed. Its
// outcome is told like every save's (save_outcome, SaveTarget::Contents). A write that failed
// stays first in the writer's line and is tried again with it; a document whose write never
// reached the writer (the store could not take it yet, or a rebuilt store replaced it) goes
// with the next save of the tree. The open tabs of a request whose document failed or could
// not be handed over stay marked modified; quitting waits for what was handed over and names
// what is still missing.
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "app/actions/app_state.h"
#include "app/model/records.h"
#include "app/model/ulid.h"
#include "app/store/records_group.h"
#include "app/store/result_codes.h"
#include "app/store/tree_write.h"

namespace tf {

// The content of `stored` (a request of the tree) goes with the next save of the tree.
void note_request_content(const Request& stored);
// The content of `shown`, the request of open tab `tab_serial`, goes with the next save of the
// tree as the content of the stored request of its id. Its body text is the one the tab's saves
// share (app/actions/tab_body_texts): a body that did not change since is not copied.
void note_tab_request_content(std::int64_t tab_serial, const Request& shown);

// The stored content of each (source, copy) pair is copied to the copy by the next save of
// the tree, which adds the copies' rows. A source without stored content copies nothing.
void note_request_content_copies(std::span<const std::pair<Ulid, Ulid>> pairs);

// The same for many pairs (a large duplicate's), made ready on any thread: noted as one block
// (note_request_content_copies), at the cost of the few documents that wait already rather
// than of the pairs.
struct PreparedContentCopies {
    WaitingContents block;
    std::vector<std::pair<Ulid, std::size_t>> by_source;  // sorted: each source's copy in `block`
};
// `listed` (may be null): the same pairs, settled, which a save then hands over as one list.
PreparedContentCopies prepare_request_content_copies(
    std::span<const std::pair<Ulid, Ulid>> pairs,
    std::shared_ptr<const LaterContentCopies> listed = nullptr);
void note_request_content_copies(PreparedContentCopies copies);

// Every request's content in the collection's subtree goes with the next save of the tree.
void keep_request_contents(const Collection& collection);

// Whether the content of request `id` has not committed yet (handed over, or waiting).
bool request_content_waiting(Ulid id);
// Whether it is missing from the store for longer than a write takes: its write failed, or
// it could not be handed over yet.
bool request_content_unsaved(Ulid id);
// The document of request `id` that has not committed, when it is a request of its own (not a
// copy of a stored row still to be made); empty otherwise.
std::string request_content_waiting_document(Ulid id);
// The same unmarshalled, for a thread to make the document of (null when there is none).
std::shared_ptr<const RequestCopy> request_content_waiting_copy(Ulid id);
// The content aliases a read of request `id` from the store goes by (app/store/repository):
// the records' own, and, while the copy of another request's stored content that `id` waits
// for has not committed, that request's id, whose row holds the content the copy will.
ContentAliases request_content_read_aliases(Ulid id);

// Whether a tab's request differs from what its collection stores: an edit since its
// baseline, or saved content that is missing from the store (request_content_unsaved).
bool request_unsaved(const Request& request);

// The documents a save of the tree takes along into `write`: every one not handed over yet
// (also those of writes the writer dropped). They are the write `serial`'s from here on.
void request_contents_to_send(std::uint64_t serial, TreeWrite& write);
// Whether a document waits to be handed over.
bool request_contents_unsent();
// Hands the documents that wait over in a save of the tree, when any do.
void send_request_contents();
// A save of the tree could not be handed over: the documents that wait stay for the next one,
// and the tabs of their requests show them unsaved. The caller tells why, as for the tree.
void request_contents_not_sent();
// The outcome of the write `serial` (a save of the tree), when the store's writer reports it.
void request_contents_written(std::uint64_t serial, Result_Code rc);

// The save timer's try: a failed write is tried again, and what waits is handed over.
void retry_request_contents();
// Quitting: hands over what waits and waits for every write handed over.
void request_contents_at_exit();

}  // namespace tf
