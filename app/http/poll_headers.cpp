// Response headers on the poll thread: the content type that decides how a body is kept and
// shown, the header callback, and the redirects it lets libcurl follow.
//
// Sections: content types; headers and redirects.

#include <curl/curl.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/http/addresses.h"
#include "app/http/http_text.h"
#include "app/http/poll.h"
#include "app/http/poll_internal.h"
#include "app/http/transfer.h"
#include "base/text.h"

namespace tf {

namespace {

// ---- Content types ----------------------------------------------------------------------

std::string_view media_type_of(std::string_view value) {
    value = trim(value);
    return trim(value.substr(0, value.find(';')));
}

// The kind of a Content-Type header's value.
ResponseContentKind content_kind_of(std::string_view content_type_value) {
    const std::string type = unicode_lower(media_type_of(content_type_value));
    const std::string_view t = type;
    if (t == "application/json" || t == "text/json" ||
        (t.size() >= 5 && t.substr(t.size() - 5) == "+json"))
        return ResponseContentKind::Json;
    if (t == "text/event-stream") return ResponseContentKind::EventStream;
    return ResponseContentKind::Other;
}

}  // namespace

std::optional<std::string> response_content_type(const std::vector<ResponseHeader>& headers) {
    for (const ResponseHeader& h : headers) {
        if (h.key == "content-type") return unicode_lower(media_type_of(h.value));
    }
    return std::nullopt;
}

ResponseContentKind response_content_kind(const std::vector<ResponseHeader>& headers) {
    for (const ResponseHeader& h : headers) {
        if (h.key == "content-type") return content_kind_of(h.value);
    }
    return ResponseContentKind::Other;
}

namespace {

// ---- Headers and redirects --------------------------------------------------------------

// The status code of a status line ("HTTP/1.1 302 Found"); 0 when it has none.
long status_line_code(std::string_view line) {
    const std::size_t space = line.find(' ');
    if (space == std::string_view::npos) return 0;
    long code = 0;
    std::size_t digits = 0;
    for (std::size_t i = space + 1; i < line.size() && digits < 3; ++i, ++digits) {
        if (line[i] < '0' || line[i] > '9') return 0;
        code = code * 10 + (line[i] - '0');
    }
    return digits == 3 ? code : 0;
}

// A Location header of a redirect that libcurl is about to follow: a target that is not
// http or https ends the transfer (false), and a target on another host gets the header
// lines without the credentials from here on. Poll thread, lock not held.
bool take_redirect(Transfer& t, std::string_view location) {
    char* current = nullptr;
    curl_easy_getinfo(t.handles.easy.get(), CURLINFO_EFFECTIVE_URL, &current);
    const std::optional<UrlOrigin> next =
        redirect_origin(current ? current : "", std::string(location));
    if (next && !scheme_is_sendable(next->scheme)) {
        t.scheme_refused = true;
        return false;
    }
    // libcurl reads the header list anew for each request it sends, so the next one (the
    // redirect) goes without the credentials; they stay off for the rest of the transfer.
    const bool same_origin =
        next && t.first_origin && redirect_keeps_credentials(*t.first_origin, *next);
    if (!same_origin && !t.credentials_dropped && t.handles.redirect_headers) {
        curl_easy_setopt(t.handles.easy.get(), CURLOPT_HTTPHEADER,
                         t.handles.redirect_headers.get());
        t.credentials_dropped = true;
    }
    return true;
}

// The header callback's work; n is returned for every line it keeps or ignores, 0 to end
// the transfer.
size_t take_header_line(char* data, size_t n, Transfer& transfer) {
    Transfer* t = &transfer;
    const std::string_view line = trim(std::string_view(data, n));
    if (line.empty()) return n;
    HttpGlobals& g = globals();
    HttpLock lock(g.mutex);
    std::vector<ResponseHeader>& headers = t->request->response.headers;
    if (line.substr(0, 5) == "HTTP/") {
        // A new response (after a redirect, a 1xx or a proxy's reply): only the last one's
        // headers stay. A status line is no header.
        headers.clear();
        t->header_index.clear();
        t->kind = ResponseContentKind::Other;
        lock.unlock();
        t->header_status = status_line_code(line);
        t->location_seen = false;
        if (t->decoding_off) {
            curl_easy_setopt(t->handles.easy.get(), CURLOPT_HTTP_CONTENT_DECODING, 1L);
            t->decoding_off = false;
        }
        return n;
    }
    // "name:value" without a blank and empty values are valid HTTP: split at the first ':'
    // and trim the optional white space around the value.
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) return n;
    std::string name = ascii_lower(trim(line.substr(0, colon)));
    if (name.empty()) return n;
    const std::string_view value = trim(line.substr(colon + 1));
    const bool content_type = name == "content-type";
    const bool event_stream =
        content_type && ascii_lower(media_type_of(value)) == "text/event-stream";
    const bool location = name == "location";
    const bool content_encoding = name == "content-encoding";
    // A repeated header joins the first one's value; the index finds it at once however
    // many headers came before.
    std::size_t at = headers.size();
    if (name == "set-cookie" || name == "www-authenticate") {
        headers.push_back({std::move(name), std::string(value)});
    } else if (auto same = t->header_index.find(name); same != t->header_index.end()) {
        at = same->second;
        headers[at].value += ", ";
        headers[at].value += value;
    } else {
        t->header_index.emplace(name, at);
        headers.push_back({std::move(name), std::string(value)});
    }
    // The kind follows the first content-type header, as response_content_kind reads it.
    if (content_type) t->kind = content_kind_of(headers[t->header_index.at("content-type")].value);
    lock.unlock();
    // A stream may stay open longer than the configured time-out.
    if (event_stream) {
        curl_easy_setopt(t->handles.easy.get(), CURLOPT_TIMEOUT_MS, 0L);
        t->deadline_ns = 0;
    }
    if (content_encoding && !t->decoding_off && !content_encoding_is_decodable(value)) {
        curl_easy_setopt(t->handles.easy.get(), CURLOPT_HTTP_CONTENT_DECODING, 0L);
        t->decoding_off = true;
    }
    if (location && t->follow_redirects && !t->location_seen && t->header_status >= 300 &&
        t->header_status < 400) {
        t->location_seen = true;
        if (!take_redirect(*t, value)) return 0;
    }
    wake_main_thread(g);
    return n;
}

}  // namespace

size_t curl_header_callback(char* data, size_t size, size_t count, void* transfer) {
    try {
        return take_header_line(data, size * count, *static_cast<Transfer*>(transfer));
    } catch (const std::bad_alloc&) {
        // Only this transfer fails: libcurl ends it with CURLE_WRITE_ERROR.
        static_cast<Transfer*>(transfer)->out_of_memory = true;
        return 0;
    }
}

}  // namespace tf
