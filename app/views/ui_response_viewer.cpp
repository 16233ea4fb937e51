#include "app/views/ui_response_viewer.h"

#include "app/model/app_state.h"

namespace tf {

void sse_event_reset_expanded(const Ulid& id) {
    state.shell.sse_expanded_events.erase(id);
}

}  // namespace tf
