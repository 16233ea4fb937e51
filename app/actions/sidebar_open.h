// Opening records from the sidebar in tabs: a collection, an environment, a stored request.
// Each focuses the record's open tab when there is one; otherwise it appends a tab, makes it
// active, marks it entering and, once the session schedule is armed, writes the session.
#pragma once

#include <memory>

#include "app/model/records.h"

namespace tf {

void open_collection_tab(Collection& collection);
void open_environment_tab(Environment& environment);
// The stored request `stored` of its collection: its tab gets the stored content (read from
// the open store) with the name, method and URL of the sidebar's record.
void open_stored_request(const Request& stored);

// The request `stored` as a tab opened from it would hold it (content from the open store,
// name, method and URL from the record), for readers of whole collections such as the
// export; nullptr when its content row cannot be read.
std::unique_ptr<Request> read_stored_request(const Request& stored);

}  // namespace tf
