// Cookies of a workspace: the record of one cookie, its one-line cookie-file form (the text
// libcurl lists and accepts, and the text the store keeps), and the Cookie header a set of
// cookies gives for a URL.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tf {

struct Cookie {
    std::string domain;  // as libcurl gives it; a leading '.' usually marks a domain cookie
    bool include_subdomains = false;
    std::string path;
    bool secure = false;
    std::int64_t expires = 0;  // Unix seconds; 0 for a session cookie
    bool http_only = false;
    std::string name;
    std::string value;
    bool operator==(const Cookie&) const = default;
};

// "#HttpOnly_" when http_only, then domain, TRUE/FALSE, path, TRUE/FALSE, expires, name,
// value, joined by single TABs; no line break. Nothing is escaped: a TAB or line break inside
// a field cannot be represented, and the line then does not read back.
std::string cookie_format_line(const Cookie& cookie);

// Reads one cookie-file line. Only a trailing CR/LF is removed, so a value keeps its trailing
// blanks; a line of six fields is a cookie with an empty value (libcurl reads it so too).
// Empty lines, comments ('#' not followed by "HttpOnly_"), lines of another field count and
// lines whose expiry is not a signed decimal integer give no cookie.
std::optional<Cookie> cookie_parse_line(std::string_view line);

// The value of the Cookie header that `cookies` give for `url`: the matching cookies as
// "name=value", in list order, joined by "; ". Empty when none matches. `now` is the current
// time in Unix seconds; a cookie expiring at or before it is left out.
std::string cookie_header_for_cookies(const std::vector<Cookie>& cookies, std::string_view url,
                                      std::int64_t now);

}  // namespace tf
