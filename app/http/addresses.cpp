#include "app/http/addresses.h"

#include <curl/curl.h>

#include <cstdlib>
#include <memory>

#include "app/http/http_text.h"

namespace tf {

namespace {

struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

std::string url_part(CURLU* url, CURLUPart what, unsigned flags = 0) {
    char* part = nullptr;
    if (curl_url_get(url, what, &part, flags) != CURLUE_OK || !part) return {};
    std::string out(part);
    curl_free(part);
    return out;
}

std::optional<UrlOrigin> origin_of(CURLU* url) {
    UrlOrigin o;
    o.scheme = ascii_lower(url_part(url, CURLUPART_SCHEME));
    if (o.scheme.empty()) return std::nullopt;
    o.host = ascii_lower(url_part(url, CURLUPART_HOST));
    // A scheme libcurl has no default port for (file, an unknown one) gives none: 0.
    const std::string port = url_part(url, CURLUPART_PORT, CURLU_DEFAULT_PORT);
    o.port = port.empty() ? 0 : std::strtol(port.c_str(), nullptr, 10);
    return o;
}

// The name of a header line: the text before its first ':'.
std::string_view line_name(std::string_view line) {
    return trim(line.substr(0, line.find(':')));
}

}  // namespace

std::optional<UrlOrigin> url_origin(const std::string& url) {
    const UrlHandle u(curl_url());
    if (!u) return std::nullopt;
    // The flags libcurl itself reads a transfer's address with.
    if (curl_url_set(u.get(), CURLUPART_URL, url.c_str(),
                     CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return std::nullopt;
    return origin_of(u.get());
}

std::optional<UrlOrigin> redirect_origin(const std::string& base, const std::string& location) {
    const UrlHandle u(curl_url());
    if (!u) return std::nullopt;
    if (curl_url_set(u.get(), CURLUPART_URL, base.c_str(),
                     CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return std::nullopt;
    if (curl_url_set(u.get(), CURLUPART_URL, location.c_str(),
                     CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE | CURLU_ALLOW_SPACE) != CURLUE_OK)
        return std::nullopt;
    return origin_of(u.get());
}

bool scheme_is_sendable(std::string_view scheme) {
    return ascii_iequals(scheme, "http") || ascii_iequals(scheme, "https");
}

bool redirect_keeps_credentials(const UrlOrigin& first, const UrlOrigin& next) {
    if (first.host != next.host) return false;
    if (first.scheme == next.scheme) return first.port == next.port;
    // The same host moving from plain http to https on the usual ports.
    return first.scheme == "http" && next.scheme == "https" && first.port == 80 && next.port == 443;
}

bool header_line_is_credential(std::string_view line, std::string_view api_key_name) {
    const std::string_view name = line_name(line);
    if (ascii_iequals(name, "authorization") || ascii_iequals(name, "proxy-authorization") ||
        ascii_iequals(name, "cookie"))
        return true;
    const std::string_view key = trim(api_key_name);
    return !key.empty() && ascii_iequals(name, key);
}

bool content_encoding_is_decodable(std::string_view value) {
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    const int features = info ? info->features : 0;
    while (!value.empty()) {
        const std::size_t comma = value.find(',');
        const std::string_view token = trim(value.substr(0, comma));
        value = comma == std::string_view::npos ? std::string_view() : value.substr(comma + 1);
        if (token.empty()) continue;
        const bool known = ascii_iequals(token, "identity") || ascii_iequals(token, "none") ||
                           ((features & CURL_VERSION_LIBZ) &&
                            (ascii_iequals(token, "gzip") || ascii_iequals(token, "x-gzip") ||
                             ascii_iequals(token, "deflate"))) ||
                           ((features & CURL_VERSION_BROTLI) && ascii_iequals(token, "br")) ||
                           ((features & CURL_VERSION_ZSTD) && ascii_iequals(token, "zstd"));
        if (!known) return false;
    }
    return true;
}

}  // namespace tf
