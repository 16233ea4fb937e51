/*
 * Answers questions about a request's addresses and headers: which origin a URL or redirect leads
 * to, whether credentials may follow it, and which proxy the environment names. URLs are parsed by
 * libcurl and reduced to a lower-case scheme and host with a numeric port, so that origins can be
 * compared with plain equality. The proxy answer builds on the same origin: the exclusion list is
 * asked first, then the variables in order of preference. Nothing is kept between calls, and an
 * address that cannot be parsed gives an empty result instead of an error.
 */
#include "app/http/addresses.h"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <array>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "app/http/http_text.h"

namespace tf {

namespace {

struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

// A part that is absent and a part that cannot be read both come back as an empty string. The text
// belongs to libcurl, so it is copied before curl_free releases it.
std::string url_part(CURLU* url, CURLUPart what, unsigned flags = 0) {
    char* part = nullptr;
    if (curl_url_get(url, what, &part, flags) != CURLUE_OK || !part) return {};
    std::string out(part);
    curl_free(part);
    return out;
}

// Only a missing scheme makes this fail; the host may be empty. With the default port filled in,
// an https address without a port gives 443 and equals one that spells out 443.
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

// Setting a second URL on a handle that already holds one resolves it against the first, so the
// order of the two calls matters. With a base on port 8443, the location "/login" keeps the
// scheme, host and port 8443, while an absolute location replaces them. Spaces in the location are
// accepted and encoded.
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

// The parsing above also accepts schemes libcurl does not support, so having an origin does not
// mean its scheme is http or https.
bool scheme_is_sendable(std::string_view scheme) {
    return ascii_iequals(scheme, "http") || ascii_iequals(scheme, "https");
}

// Hosts must be equal as a whole, so a subdomain counts as another host. Both origins must already
// be in lower case, as url_origin and redirect_origin return them. Port 80 on http to 443 on https
// passes; 8080 to 443, or https back to http, does not.
bool redirect_keeps_credentials(const UrlOrigin& first, const UrlOrigin& next) {
    if (first.host != next.host) return false;
    if (first.scheme == next.scheme) return first.port == next.port;
    // The same host moving from plain http to https on the usual ports.
    return first.scheme == "http" && next.scheme == "https" && first.port == 80 && next.port == 443;
}

// Takes a whole header line; without a ':' all of it counts as the name.
bool header_line_is_credential(std::string_view line, std::string_view api_key_name) {
    const std::string_view name = line_name(line);
    if (ascii_iequals(name, "authorization") || ascii_iequals(name, "proxy-authorization") ||
        ascii_iequals(name, "cookie"))
        return true;
    const std::string_view key = trim(api_key_name);
    // Without the empty check, a line with an empty name would match when no key name is given.
    return !key.empty() && ascii_iequals(name, key);
}

// Each listed coding must be known, so "gzip, br" fails where libcurl was built without brotli. An
// empty value, or one of commas only, passes.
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

namespace {

// `value` (an environment variable's) when it is set and not empty, as libcurl reads it.
const char* set_value(const EnvironmentLookup& lookup, const char* name) {
    // An empty variable counts as unset, which lets the callers go on to the next name.
    const char* value = lookup(name);
    return value && value[0] ? value : nullptr;
}

// A proxy's host and port as written in `value`, without credentials or a path.
std::string proxy_address(const char* value) {
    const UrlHandle u(curl_url());
    if (u && curl_url_set(u.get(), CURLUPART_URL, value,
                          CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
        std::string host = url_part(u.get(), CURLUPART_HOST);
        // No default port is asked for here, so a port is shown only if the parser finds one in
        // the value.
        const std::string port = url_part(u.get(), CURLUPART_PORT);
        if (!host.empty()) return port.empty() ? host : host + ":" + port;
    }
    // Not an address libcurl reads: shown without what could be credentials.
    std::string_view text(value);
    // The last '@' is used because a password may contain one itself.
    const std::size_t at = text.rfind('@');
    return std::string(at == std::string_view::npos ? text : text.substr(at + 1));
}

// Whether the first `bits` bits of two addresses of `size` bytes agree.
bool prefix_matches(const unsigned char* a, const unsigned char* b, std::size_t size,
                    unsigned bits) {
    // Also keeps the reads within the addresses: a full-length prefix leaves no rest and returns
    // before a[bytes] is reached.
    if (bits > size * 8) return false;
    const std::size_t bytes = bits / 8;
    if (std::memcmp(a, b, bytes) != 0) return false;
    const unsigned rest = bits % 8;
    if (rest == 0) return true;
    // For 12 bits one whole byte is compared, then the top 4 bits of the next with mask 0xF0: 0x10
    // and 0x1F agree, 0x10 and 0x20 do not.
    const auto mask = static_cast<unsigned char>(0xFF << (8 - rest));
    return (a[bytes] & mask) == (b[bytes] & mask);
}

// Whether the address entry `entry` ("10.0.0.0/8", "::1") names the address `host` of
// `family`; without "/bits" the whole address must agree.
bool address_entry_names(int family, std::string_view host, std::string_view entry) {
    const std::size_t slash = entry.find('/');
    const std::string network(entry.substr(0, slash));
    const std::size_t size = family == AF_INET ? 4 : 16;
    unsigned bits = static_cast<unsigned>(size * 8);
    if (slash != std::string_view::npos) {
        // A length of 0, or text that is no number, ends up as the full length, so the entry then
        // names a single address.
        bits = static_cast<unsigned>(std::atoi(std::string(entry.substr(slash + 1)).c_str()));
        if (bits == 0) bits = static_cast<unsigned>(size * 8);
    }
    std::array<unsigned char, 16> a{}, b{};
    // inet_pton needs terminated strings, hence the copies. An entry that is a name or belongs to
    // the other family fails to parse and so does not match.
    if (inet_pton(family, std::string(host).c_str(), a.data()) != 1 ||
        inet_pton(family, network.c_str(), b.data()) != 1)
        return false;
    return prefix_matches(a.data(), b.data(), size, bits);
}

}  // namespace

// An IPv6 host must come without its brackets, or it would be treated as a name.
bool no_proxy_names(std::string_view host, std::string_view list) {
    if (list.empty()) return false;
    if (list == "*") return true;
    // Only the success of the parse matters here; the bytes are thrown away and
    // address_entry_names parses the host again.
    std::array<unsigned char, 16> scratch{};
    int family = 0;
    if (inet_pton(AF_INET, std::string(host).c_str(), scratch.data()) == 1) {
        family = AF_INET;
    } else if (inet_pton(AF_INET6, std::string(host).c_str(), scratch.data()) == 1) {
        family = AF_INET6;
    } else if (!host.empty() && host.back() == '.') {
        // Entries lose their final dot below as well, so "example.com." and "example.com" match
        // either way round.
        host.remove_suffix(1);
    }
    const auto separator = [](char c) { return c == ',' || c == ' ' || c == '\t'; };
    std::size_t i = 0;
    while (i < list.size()) {
        while (i < list.size() && separator(list[i])) ++i;
        const std::size_t start = i;
        while (i < list.size() && !separator(list[i])) ++i;
        std::string_view entry = list.substr(start, i - start);
        // Separators at the end of the list leave one empty entry.
        if (entry.empty()) continue;
        if (family != 0) {
            if (address_entry_names(family, host, entry)) return true;
            continue;
        }
        if (entry.back() == '.') entry.remove_suffix(1);
        // A leading dot makes no difference: ".example.com" matches example.com itself as well as
        // its subdomains.
        if (!entry.empty() && entry.front() == '.') entry.remove_prefix(1);
        if (entry.empty()) continue;
        if (entry.size() == host.size() && ascii_iequals(entry, host)) return true;
        if (entry.size() < host.size() && host[host.size() - entry.size() - 1] == '.' &&
            ascii_iequals(entry, host.substr(host.size() - entry.size())))
            return true;
    }
    return false;
}

// The lookup is passed in, so the choice does not depend on the process environment. The result
// carries the name of the variable that decided it along with the address to show.
std::optional<EnvironmentProxy> environment_proxy(const UrlOrigin& origin,
                                                  const EnvironmentLookup& lookup) {
    const char* no_proxy = set_value(lookup, "no_proxy");
    if (!no_proxy) no_proxy = set_value(lookup, "NO_PROXY");
    std::string_view host = origin.host;
    // libcurl gives an IPv6 host in brackets, which inet_pton would refuse.
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    if (no_proxy && no_proxy_names(host, no_proxy)) return std::nullopt;
    // The scheme's own variable, in lower case; its upper-case form except for http, which a
    // web server's CGI environment could set from a request's Proxy header.
    std::vector<std::string> names{ascii_lower(origin.scheme) + "_proxy"};
    if (names[0] != "http_proxy") {
        std::string upper = names[0];
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        names.push_back(std::move(upper));
    }
    // The general variables come last, so one set for the scheme wins over them.
    names.emplace_back("all_proxy");
    names.emplace_back("ALL_PROXY");
    for (const std::string& name : names) {
        if (const char* value = set_value(lookup, name.c_str()))
            return EnvironmentProxy{name, proxy_address(value)};
    }
    return std::nullopt;
}

// An address that cannot be parsed gives the same empty result as one for which no proxy is set.
std::optional<EnvironmentProxy> environment_proxy(const std::string& url) {
    const std::optional<UrlOrigin> origin = url_origin(url);
    if (!origin) return std::nullopt;
    return environment_proxy(*origin, [](const char* name) { return std::getenv(name); });
}

}  // namespace tf
