// Cookies of a workspace: the record of one cookie, its one-line cookie-file form (the text
// libcurl lists and accepts, and the text the store keeps), the per-workspace jar that keeps
// them inside libcurl, and the Cookie header a jar gives for a URL.
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/http/curl_handles.h"
#include "app/model/records.h"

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

// One workspace's cookies, held by libcurl: every transfer sent from the workspace is
// attached to `share`, and `io` (never performed) reads and changes the shared list.
//
// Threads: the main thread alone creates, lists, rebuilds, persists and destroys jars; the
// poll thread reaches a jar only through a running transfer and only sets `dirty`. libcurl
// brackets every use of the shared cookies, from either thread, with `mutex`.
struct CookieJar {
    Ulid workspace_id;
    ShareHandle share;
    EasyHandle io;  // declared after `share`: released before it
    std::mutex mutex;
    // 1 when the jar may hold cookies the store lacks; only ever exchanged atomically.
    std::atomic<bool> dirty{false};
    // Set when the stored cookies could not be read: writing this jar back would replace
    // them with whatever little it holds, so it is never persisted.
    bool load_failed = false;
    // Set while the last write of the jar to the store failed (main thread only); `dirty`
    // stays set until a write commits.
    bool persist_failed = false;
};

// libcurl lock callbacks of a jar's share; `userdata` is the jar's mutex.
void cookie_jar_share_lock(CURL* handle, curl_lock_data data, curl_lock_access access,
                           void* userdata);
void cookie_jar_share_unlock(CURL* handle, curl_lock_data data, void* userdata);

// A jar with its share and I/O handle set up, holding no cookies; nullptr (logged) when
// libcurl cannot make one.
std::shared_ptr<CookieJar> cookie_jar_create(Ulid workspace_id);

// Adds one cookie-file line to the jar; false (logged) when it is no cookie line, which never
// reaches libcurl, or libcurl refuses it.
bool cookie_jar_add_line(CookieJar* jar, std::string_view line);

struct CookieListing {
    std::vector<Cookie> cookies;  // libcurl's order
    bool read = true;             // false when libcurl's list could not be read
};
// The jar's cookies as libcurl lists them; lines that give no cookie are skipped.
CookieListing cookie_jar_cookies(CookieJar* jar);

// Replaces the jar's cookies by its current ones minus every cookie with the name, domain and
// path of one in `remove` (byte-exact), then `add` when given. Does nothing when libcurl's
// list cannot be read.
void cookie_jar_rebuild(CookieJar* jar, const std::vector<Cookie>& remove, const Cookie* add);

// Whether libcurl keeps `cookie` when it is added to a jar, its expiry aside: false for one it
// throws away at once, such as a "__Secure-" name without Secure or a "__Host-" name that is
// not secure, is for subdomains or has a path other than "/". Tried on a jar of its own.
bool cookie_kept_by_jar(const Cookie& cookie);

// Forgets every cookie of the jar (the cookie manager's "Clear All", before its persist).
void cookie_jar_clear_all(CookieJar* jar);

// The Cookie header value the jar holds for `url` (empty when none matches or no jar).
std::string cookie_header_for_url(CookieJar* jar, std::string_view url);

}  // namespace tf
