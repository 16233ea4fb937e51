// The one send path: the Send button, Enter in the address and Ctrl+Enter all send a request
// tab through send_request_tab, with the settings, environment and cookie jar of the active
// workspace; the cURL text of a request resolves the same context.
//
// A text-type body from 1 MiB on is resolved on a thread of its own (a job of app/actions/jobs)
// from the tab's shared copy of its body, with the variables as they were at the click
// (app/actions/body_variables): the run is Running meanwhile, and the frame after the job ended
// hands the transfer the resolved body, or the shared copy itself when nothing in it was
// resolved, which libcurl sends without a copy. A URL-encoded or multipart body holding a value
// from 1 MiB on goes the same way, its large values shared as the tab's saves share them: the
// thread builds the URL-encoded body, or resolves the multipart values that libcurl then reads
// where they are. What is sent is the body as it was at the click, whatever is typed meanwhile;
// a cancel ends the run at once.
#pragma once

#include <string>

#include "app/http/send.h"
#include "app/model/records.h"

namespace tf {

// The context of a send from the active workspace: the settings, its selected environment
// and its cookie jar (made on first use); the settings alone without a workspace.
SendContext active_send_context();

// Sends `request` with active_send_context(). True when the transfer started; otherwise
// `refusal` says why when the request cannot be sent as it stands (empty for a send that
// was only ignored, such as one already running). A tab still opening sends nothing and says
// so.
bool send_request_tab(Request& request, std::string* refusal);

// Whether a large body is being resolved off the frame for a send.
bool send_body_pending();

// The cURL command that sends what send_request_tab would send now: the request's contents
// with active_send_context()'s settings, variables, auth and cookies. It holds credentials:
// never log it.
std::string curl_command_for(const Request& request);

}  // namespace tf
