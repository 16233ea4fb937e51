// The response viewer's state that outlives a frame.
#pragma once

#include "app/model/ulid.h"

namespace tf {

// Forgets which events of request `id` the event list shows expanded: every send of the
// request starts with them collapsed.
void sse_event_reset_expanded(const Ulid& id);

}  // namespace tf
