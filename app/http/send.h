// Turning a request record into a libcurl transfer for the poll thread.
#pragma once

#include <string>
#include <vector>

#include "app/model/records.h"

namespace tf {

// Starts the request's transfer (main thread). Does nothing while the request is Running.
// Resets the response, resolves variables and authorization, builds headers, body and final
// URL, and hands the transfer to the poll thread. A file body that cannot be opened or a URL
// libcurl refuses ends the send at once with status Error and the reason in the response.
void send_request(Request& request);

// The URL that goes on the wire: the URL text trimmed and resolved, cut before its own query
// and fragment, its path percent-encoded, ":name" path parameters replaced by their encoded
// values, then the query from the API key (when it goes into the query) and the enabled rows.
// `auth` is the effective, trimmed and resolved authorization.
std::string build_final_request_url(const Request& request, const Authorization& auth);

// The header lines sent, in order: the enabled rows not overridden by the authorization or
// the body type, the authorization line, the body's Content-Type line.
std::vector<std::string> build_request_header_lines(const Request& request,
                                                    const Authorization& auth);

// The application/x-www-form-urlencoded body of the enabled form rows.
std::string build_urlencoded_body(const Request& request);

// The authorization as sending uses it: effective, trimmed, then resolved.
Authorization final_authorization(const Request& request);

}  // namespace tf
