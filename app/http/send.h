// Turning a request record into a libcurl transfer for the poll thread.
#pragma once

#include <string>
#include <vector>

#include "app/model/config.h"
#include "app/model/records.h"

namespace tf {

struct CookieJar;

// What a send takes from outside the request: the settings (time-out, redirects, certificate
// verification), the environment whose variables it resolves, and the cookie jar the
// transfer uses. The shell builds it from the active workspace; nullptr members mean no
// variables and no cookies.
struct SendContext {
    const Config& config;
    const Environment* environment = nullptr;
    CookieJar* cookie_jar = nullptr;
};

// Starts the request's transfer (main thread). Does nothing, returning false, while the
// request is Running. Resets the response, resolves variables and authorization, builds
// headers, body and final URL, and hands the transfer to the poll thread. A file body that
// cannot be opened or a URL libcurl refuses ends the send at once with status Error and the
// reason in the response.
bool send_request(Request& request, const SendContext& context);

// The URL that goes on the wire: the URL text trimmed and resolved, cut before its own query
// and fragment, its path percent-encoded, ":name" path parameters replaced by their encoded
// values, then the query from the API key (when it goes into the query) and the enabled rows.
// `auth` is the effective, trimmed and resolved authorization.
std::string build_final_request_url(const Request& request, const Authorization& auth,
                                    const Environment* env);

// The header lines sent, in order: the enabled rows not overridden by the authorization or
// the body type, the authorization line, the body's Content-Type line.
std::vector<std::string> build_request_header_lines(const Request& request,
                                                    const Authorization& auth,
                                                    const Environment* env);

// The application/x-www-form-urlencoded body of the enabled form rows.
std::string build_urlencoded_body(const Request& request, const Environment* env);

// The authorization as sending uses it: effective, trimmed, then resolved.
Authorization final_authorization(const Request& request, const Environment* env);

}  // namespace tf
