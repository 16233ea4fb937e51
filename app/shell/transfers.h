// Where the shell hands the HTTP layer what it takes from the rest of the program: the
// engine's clock and its wake, and the transfers' failures as toasts. Screens send through
// the one send action (app/actions/request_send), never through app/http directly.
#pragma once

#include "app/http/poll.h"

namespace tf {

// The engine's clock for the start times, and its wake (any thread) for a finished or
// growing transfer; start-up hands it to http_start.
HttpMediator& shell_http_mediator();

// Shows an error toast for every transfer that failed since the last frame, naming its
// request when its tab is open (once a frame).
void show_transfer_failures();

}  // namespace tf
