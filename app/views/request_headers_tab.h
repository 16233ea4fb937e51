// The Headers tab of a request tab: the header rows as a table with header-name completion,
// or as bulk text; rows the authorization or the cookie jar replace carry a warning.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "app/model/records.h"

namespace tf {

struct CookieJar;

inline constexpr std::array<std::string_view, 25> HEADER_NAME_SUGGESTIONS = {
    "Accept",     "Accept-Encoding", "Accept-Language",   "Authorization",     "Cache-Control",
    "Connection", "Content-Length",  "Content-Range",     "Content-Type",      "Cookie",
    "Host",       "If-Match",        "If-Modified-Since", "If-None-Match",     "Origin",
    "Referer",    "Sec-Fetch-Dest",  "Sec-Fetch-Mode",    "Sec-Fetch-Site",    "User-Agent",
    "X-API-Key",  "X-CSRF-Token",    "X-Forwarded-For",   "X-Forwarded-Proto", "X-Requested-With"};

void draw_request_headers_tab(Request& request);

// Why an enabled header row will not be sent as typed (empty when it will): the
// authorization replaces "authorization", an API key added as a header replaces its name,
// and the jar's cookies for the final URL replace "cookie". Names compare without case.
std::string header_warning(const Request& request, const RequestHeader& row,
                           const Authorization& effective, const Environment* env, CookieJar* jar);

}  // namespace tf
