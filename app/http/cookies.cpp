/*
 * Turns cookies into tab-separated lines and back, picks those that fit a URL, and keeps a
 * workspace's cookies inside libcurl. Nothing here holds a second copy of the jar: reading asks
 * libcurl for its list and parses each line, and changes go back through the jar's `io` handle as
 * lines or as the command "ALL". `io` is attached to the jar's share, so it works on the same
 * cookies as the transfers attached there. A jar has to come from cookie_jar_create before the
 * other jar functions can do anything with it.
 */
#include "app/http/cookies.h"

#include <charconv>
#include <ctime>

#include "app/http/http_text.h"
#include "base/log.h"

namespace tf {

namespace {

constexpr std::string_view HTTP_ONLY_PREFIX = "#HttpOnly_";

// Views into the text handed to split_url_for_cookies, so they are valid only as long as that
// text; the fallback scheme and path point at literals.
struct UrlParts {
    std::string_view scheme;
    std::string_view host;
    std::string_view path;
};

UrlParts split_url_for_cookies(std::string_view url) {
    UrlParts parts;
    std::string_view rest = trim_unicode_space(url);
    if (const auto sep = rest.find("://"); sep != std::string_view::npos) {
        parts.scheme = rest.substr(0, sep);
        rest.remove_prefix(sep + 3);
    } else {
        parts.scheme = "http";
    }
    // The query and fragment go before the path is looked for, so a slash inside them is not taken
    // for its start: "example.com?next=/a" has path "/".
    if (const auto cut = rest.find_first_of("?#"); cut != std::string_view::npos) {
        rest = rest.substr(0, cut);
    }
    std::string_view authority = rest;
    parts.path = "/";
    if (const auto slash = rest.find('/'); slash != std::string_view::npos) {
        parts.path = rest.substr(slash);
        authority = rest.substr(0, slash);
    }
    std::string_view host = authority;
    // User name and password go before the port is cut; otherwise the colon in "u:p@host" would be
    // read as the port's.
    if (const auto at = host.rfind('@'); at != std::string_view::npos) host.remove_prefix(at + 1);
    // A bracketed IPv6 address is taken whole, since its own colons would be mistaken for the one
    // before a port.
    if (!host.empty() && host.front() == '[' && host.find(']') != std::string_view::npos) {
        host = host.substr(1, host.find(']') - 1);
    } else if (const auto colon = host.rfind(':'); colon != std::string_view::npos) {
        host = host.substr(0, colon);
    }
    parts.host = host;
    return parts;
}

// Compares without case and ignores one leading dot of the cookie's domain. An empty domain or
// host matches nothing.
bool cookie_domain_matches(const Cookie& cookie, std::string_view host) {
    std::string_view domain = cookie.domain;
    if (!domain.empty() && domain.front() == '.') domain.remove_prefix(1);
    if (domain.empty() || host.empty()) return false;
    const std::string d = unicode_lower(domain);
    const std::string h = unicode_lower(host);
    if (h == d) return true;
    if (!cookie.include_subdomains || h.size() <= d.size()) return false;
    // The suffix must begin at a label boundary. For domain "example.com", host "a.example.com"
    // has '.' just before the suffix and matches; "badexample.com" has 'd' there and does not.
    return h.compare(h.size() - d.size(), d.size(), d) == 0 && h[h.size() - d.size() - 1] == '.';
}

bool cookie_path_matches(std::string_view cookie_path, std::string_view url_path) {
    if (cookie_path.empty() || cookie_path == "/" || cookie_path == url_path) return true;
    if (!url_path.starts_with(cookie_path)) return false;
    // The prefix must end at a segment boundary: "/api" covers "/api/v1" but not "/apis". The
    // index is in range, because equal paths have already returned and the URL path is therefore
    // longer.
    return cookie_path.back() == '/' || url_path[cookie_path.size()] == '/';
}

}  // namespace

// A session cookie for .example.com and its subdomains, path "/", not secure, named "id" with
// value "7", gives the fields .example.com, TRUE, /, FALSE, 0, id, 7.
std::string cookie_format_line(const Cookie& cookie) {
    std::string line;
    line.reserve(64 + cookie.domain.size() + cookie.path.size() + cookie.name.size() +
                 cookie.value.size());
    if (cookie.http_only) line += HTTP_ONLY_PREFIX;
    line += cookie.domain;
    line += cookie.include_subdomains ? "\tTRUE\t" : "\tFALSE\t";
    line += cookie.path;
    line += cookie.secure ? "\tTRUE\t" : "\tFALSE\t";
    line += std::to_string(cookie.expires);
    line += '\t';
    line += cookie.name;
    line += '\t';
    line += cookie.value;
    return line;
}

std::optional<Cookie> cookie_parse_line(std::string_view line) {
    // Only the line ending goes: blanks and TABs at the end belong to the value, and the TAB
    // before an empty value must survive.
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.empty()) return std::nullopt;

    Cookie cookie;
    if (line.starts_with(HTTP_ONLY_PREFIX)) {
        line.remove_prefix(HTTP_ONLY_PREFIX.size());
        cookie.http_only = true;
    } else if (line.front() == '#') {
        return std::nullopt;
    }

    std::string_view fields[7];
    std::size_t count = 0;
    std::size_t start = 0;
    while (true) {
        const auto tab = line.find('\t', start);
        // Seven fields are already stored and another follows, so the line is refused before the
        // array is overrun. This is also what happens to a value holding a TAB.
        if (count == 7) return std::nullopt;
        fields[count++] = line.substr(start, tab == std::string_view::npos ? tab : tab - start);
        if (tab == std::string_view::npos) break;
        start = tab + 1;
    }
    if (count != 6 && count != 7) return std::nullopt;

    const std::string_view expires = fields[4];
    const char* first = expires.data();
    const char* last = expires.data() + expires.size();
    const auto [end, ec] = std::from_chars(first, last, cookie.expires);
    // The whole field must be the number: "12x" stops early, and a number too large for 64 bits
    // reports an error. Either way the line gives no cookie.
    if (expires.empty() || ec != std::errc() || end != last) return std::nullopt;

    cookie.domain = fields[0];
    cookie.include_subdomains = ascii_iequals(fields[1], "TRUE");
    cookie.path = fields[2];
    cookie.secure = ascii_iequals(fields[3], "TRUE");
    cookie.name = fields[5];
    if (count == 7) cookie.value = fields[6];
    return cookie;
}

std::string cookie_header_for_cookies(const std::vector<Cookie>& cookies, std::string_view url,
                                      std::int64_t now) {
    const UrlParts parts = split_url_for_cookies(url);
    const bool https = ascii_iequals(parts.scheme, "https");
    std::string header;
    for (const Cookie& cookie : cookies) {
        if (cookie.secure && !https) continue;
        // Zero marks a session cookie and has to be excluded first, or it would count as long
        // expired.
        if (cookie.expires != 0 && cookie.expires <= now) continue;
        if (!cookie_domain_matches(cookie, parts.host)) continue;
        if (!cookie_path_matches(cookie.path, parts.path)) continue;
        if (!header.empty()) header += "; ";
        header += cookie.name;
        header += '=';
        header += cookie.value;
    }
    return header;
}

// The lock is exclusive whichever access libcurl asks for. The mutex is not recursive, so code
// already holding it must not call libcurl on this jar.
void cookie_jar_share_lock(CURL*, curl_lock_data, curl_lock_access, void* userdata) {
    static_cast<std::mutex*>(userdata)->lock();
}

void cookie_jar_share_unlock(CURL*, curl_lock_data, void* userdata) {
    static_cast<std::mutex*>(userdata)->unlock();
}

// Any failed step returns nullptr, and the half-built jar is released with what it holds so far.
std::shared_ptr<CookieJar> cookie_jar_create(Ulid workspace_id) {
    auto jar = std::make_shared<CookieJar>();
    jar->workspace_id = workspace_id;
    jar->share.reset(curl_share_init());
    if (!jar->share) {
        log(LogLevel::Error, "Failed to init curl share handle for cookie jar");
        return nullptr;
    }
    CURLSH* share = jar->share.get();
    // Without the lock callbacks the poll thread and the main thread would touch the shared
    // cookies unguarded, so a refusal here fails the jar like the others.
    CURLSHcode code = curl_share_setopt(share, CURLSHOPT_LOCKFUNC, cookie_jar_share_lock);
    if (code == CURLSHE_OK) {
        code = curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, cookie_jar_share_unlock);
    }
    if (code == CURLSHE_OK) {
        // libcurl keeps this address and passes it to both callbacks, which cast it back to
        // std::mutex. The mutex must therefore stay in place for as long as the share is used.
        code = curl_share_setopt(share, CURLSHOPT_USERDATA, static_cast<void*>(&jar->mutex));
    }
    if (code == CURLSHE_OK) code = curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    if (code != CURLSHE_OK) {
        log(LogLevel::Error,
            "Failed to enable shared cookie cache:", static_cast<std::int64_t>(code));
        return nullptr;
    }
    jar->io.reset(curl_easy_init());
    if (!jar->io) {
        log(LogLevel::Error, "Failed to init curl io handle for cookie jar");
        return nullptr;
    }
    CURLcode easy_code = curl_easy_setopt(jar->io.get(), CURLOPT_COOKIEFILE, "");
    if (easy_code == CURLE_OK) easy_code = curl_easy_setopt(jar->io.get(), CURLOPT_SHARE, share);
    if (easy_code != CURLE_OK) {
        log(LogLevel::Error,
            "Failed to init curl io handle for cookie jar:", curl_easy_strerror(easy_code));
        return nullptr;
    }
    return jar;
}

bool cookie_jar_add_line(CookieJar* jar, std::string_view line) {
    if (!jar || !jar->io) return false;
    // Only cookie lines: a garbled line must not reach libcurl as one of its commands
    // ("ALL", "FLUSH", ...).
    if (!cookie_parse_line(line)) {
        log(LogLevel::Warning, "Skipping a stored cookie that is not a cookie line");
        return false;
    }
    // libcurl needs a NUL-terminated string, which a string_view does not promise.
    const std::string text(line);
    if (const CURLcode code = curl_easy_setopt(jar->io.get(), CURLOPT_COOKIELIST, text.c_str());
        code != CURLE_OK) {
        log(LogLevel::Error, "Failed to restore persisted cookie:", curl_easy_strerror(code));
        return false;
    }
    return true;
}

// A missing jar gives an empty listing with `read` still true; only a failure reported by libcurl
// clears it.
CookieListing cookie_jar_cookies(CookieJar* jar) {
    CookieListing listing;
    if (!jar || !jar->io) return listing;
    curl_slist* list = nullptr;
    const CURLcode code = curl_easy_getinfo(jar->io.get(), CURLINFO_COOKIELIST, &list);
    // Takes ownership at once, so that the error return releases the list as well.
    const HeaderList owned(list);
    if (code != CURLE_OK) {
        log(LogLevel::Error, "Failed to read cookie list from jar:", curl_easy_strerror(code));
        listing.read = false;
        return listing;
    }
    for (const curl_slist* item = list; item; item = item->next) {
        if (!item->data) continue;
        if (auto cookie = cookie_parse_line(item->data))
            listing.cookies.push_back(std::move(*cookie));
    }
    return listing;
}

// Reads everything before clearing, so an unreadable list leaves the jar untouched. `dirty` is not
// set here.
void cookie_jar_rebuild(CookieJar* jar, const std::vector<Cookie>& remove, const Cookie* add) {
    if (!jar || !jar->io) return;
    CookieListing current = cookie_jar_cookies(jar);
    if (!current.read) return;
    // Points into `current.cookies`, which must not change or go away until the last line is added
    // back.
    std::vector<const Cookie*> kept;
    for (const Cookie& cookie : current.cookies) {
        bool removed = false;
        for (const Cookie& r : remove) {
            if (r.name == cookie.name && r.domain == cookie.domain && r.path == cookie.path) {
                removed = true;
                break;
            }
        }
        if (!removed) kept.push_back(&cookie);
    }
    // Goes in last, so it replaces a kept cookie that libcurl regards as the same one.
    if (add) kept.push_back(add);

    CURL* io = jar->io.get();
    if (const CURLcode code = curl_easy_setopt(io, CURLOPT_COOKIELIST, "ALL"); code != CURLE_OK) {
        log(LogLevel::Error, "Failed to clear cookie jar:", curl_easy_strerror(code));
        return;
    }
    for (const Cookie* cookie : kept) {
        const std::string line = cookie_format_line(*cookie);
        if (const CURLcode code = curl_easy_setopt(io, CURLOPT_COOKIELIST, line.c_str());
            code != CURLE_OK) {
            logf(LogLevel::Error, "Failed to add cookie %q to jar: %v", cookie->name,
                 curl_easy_strerror(code));
        }
    }
}

// Adds the cookie to a throwaway handle with no share, so no workspace's jar is affected, and
// looks whether it is listed afterwards.
bool cookie_kept_by_jar(const Cookie& cookie) {
    const EasyHandle probe(curl_easy_init());
    if (!probe) return true;  // cannot tell: the jar decides
    Cookie timeless = cookie;
    // As a session cookie it cannot be dropped for being expired, which leaves only libcurl's
    // other rules to decide.
    timeless.expires = 0;
    const std::string line = cookie_format_line(timeless);
    curl_easy_setopt(probe.get(), CURLOPT_COOKIEFILE, "");
    if (curl_easy_setopt(probe.get(), CURLOPT_COOKIELIST, line.c_str()) != CURLE_OK) return false;
    curl_slist* list = nullptr;
    const CURLcode code = curl_easy_getinfo(probe.get(), CURLINFO_COOKIELIST, &list);
    const HeaderList owned(list);
    // An empty list means libcurl dropped the cookie. If the list cannot be read, the cookie
    // counts as kept.
    return code != CURLE_OK || list != nullptr;
}

// The choice of cookies is made by the matching rules above, not by libcurl, with the system clock
// deciding expiry.
std::string cookie_header_for_url(CookieJar* jar, std::string_view url) {
    if (!jar) return {};
    const CookieListing listing = cookie_jar_cookies(jar);
    return cookie_header_for_cookies(listing.cookies, url,
                                     static_cast<std::int64_t>(std::time(nullptr)));
}

// Empties the shared list, while the jar and its handles stay usable. `dirty` is left as it was.
void cookie_jar_clear_all(CookieJar* jar) {
    if (!jar || !jar->io) return;
    if (const CURLcode code = curl_easy_setopt(jar->io.get(), CURLOPT_COOKIELIST, "ALL");
        code != CURLE_OK) {
        log(LogLevel::Error, "Failed to clear cookie jar:", curl_easy_strerror(code));
    }
}

}  // namespace tf
