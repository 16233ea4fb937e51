// Where the shell hands the HTTP layer what it takes from the rest of the program: the
// settings, the active workspace's environment and cookie jar, the engine's clock and its
// wake. Screens send and build cURL text through these, never through app/http directly.
#pragma once

#include <string>

#include "app/http/poll.h"
#include "app/http/send.h"
#include "app/model/records.h"

namespace tf {

// The engine's clock for the start times, and its wake (any thread) for a finished or
// growing transfer; start-up hands it to http_start.
HttpMediator& shell_http_mediator();

// The context of a send from the active workspace: state.config, its selected environment
// and its cookie jar (made on first use).
SendContext shell_send_context();

// Sends the request with shell_send_context(); a send that starts also collapses the
// request's expanded stream events.
void shell_send_request(Request& request);

// Shows an error toast for every transfer that failed since the last frame, naming its
// request when its tab is open (once a frame).
void show_transfer_failures();

// Builds the request's cURL command for the cURL dialog into state.shell.curl_command_text.
const std::string& shell_build_curl_command(const Request& request);

}  // namespace tf
