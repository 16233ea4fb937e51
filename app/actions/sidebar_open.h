// Opening records from the sidebar in tabs: a collection, an environment, a stored request.
// Each focuses the record's open tab when there is one; otherwise it appends a tab, makes it
// active, marks it entering and, once the session schedule is armed, writes the session.
//
// A stored request's content is read and parsed on a thread of its own (a body may be tens
// of megabytes): its tab shows at once, marked `content_loading`, and is filled on the first
// frame after the read ended (a job of app/actions/jobs, taken by the frame's poll); a read
// that a rebuild of the store overtook is made again on the new store. Meanwhile the tab is not
// edited, sent, saved, renamed or duplicated, a session save waits for it, and closing it drops the
// read. A store without a file (in memory) is read on the main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/model/records.h"

namespace tf {

void open_collection_tab(Collection& collection);
void open_environment_tab(Environment& environment);
// The stored request `stored` of its collection: its tab gets the stored content (read from
// the open store) with the name, method and URL of the sidebar's record.
void open_stored_request(const Request& stored);

// Fills the body of tab `serial`, a duplicate shown as opening (`content_loading`), off the
// frame: a thread makes its body, with room to type into, from `body` (the source tab's
// shared body text, which the duplicate's saves then share too), and the tab is filled as
// a read one is.
void open_duplicate_body(std::int64_t serial, std::shared_ptr<const std::string> body);

// Whether an open tab's content is still being read.
bool request_opens_pending();
// Tests: waits for every read under way and fills its tab. (The quit ends them as the rows of
// RequestOpen and Duplicate in JOB_KINDS say, app/actions/jobs.h.)
void request_opens_finish();
// Waits for every read under way and drops it (tabs_reset).
void request_opens_forget();
// Called when a session save found a tab still being read: the save is written once every
// tab is filled.
void request_opens_save_session_after();

// The request `stored` as a tab opened from it would hold it (content from the open store,
// name, method and URL from the record), for readers of whole collections such as the
// export; nullptr when its content row cannot be read.
std::unique_ptr<Request> read_stored_request(const Request& stored);

}  // namespace tf
