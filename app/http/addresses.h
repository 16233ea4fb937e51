// Where a transfer may go and what follows it there: the schemes the program sends, the
// origin of an address as libcurl reads it, which header lines carry credentials, and the
// content encodings the linked libcurl can decode.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tf {

// Scheme (lower case), host (lower case) and port (the scheme's default when none is
// written) of an address, read by libcurl's own URL parser.
struct UrlOrigin {
    std::string scheme;
    std::string host;
    long port = 0;
};

// The origin of `url` as libcurl would read it for a transfer: an address without a scheme
// gets the one libcurl guesses ("ftp.example.com" is ftp, anything else http). nullopt when
// libcurl cannot read it (the transfer then fails with libcurl's own message).
std::optional<UrlOrigin> url_origin(const std::string& url);

// The origin of `location` (a redirect target, possibly relative) read against `base`, the
// address it came from. nullopt when it cannot be resolved.
std::optional<UrlOrigin> redirect_origin(const std::string& base, const std::string& location);

// Only http and https are sent; every other scheme libcurl knows (file, ftp, gopher, …) is
// refused.
bool scheme_is_sendable(std::string_view scheme);

// Whether a redirect from the first address of a transfer to `next` may carry the user's
// credentials: the same host and port, never from https down to http. A plain http address
// that moves to https on the same host keeps them.
bool redirect_keeps_credentials(const UrlOrigin& first, const UrlOrigin& next);

// Whether a header line ("Name: value") carries credentials that must not follow a redirect
// to another host: Authorization, Proxy-Authorization, Cookie, and the API key's header name
// (`api_key_name`, empty when the API key does not go into a header). Names compare without
// case and surrounding blanks.
bool header_line_is_credential(std::string_view line, std::string_view api_key_name);

// Whether every token of a Content-Encoding value is one the linked libcurl decodes (gzip,
// deflate, br, zstd as built in, and identity). An empty value is decodable.
bool content_encoding_is_decodable(std::string_view value);

// A proxy that libcurl takes from the environment for a transfer.
struct EnvironmentProxy {
    std::string variable;  // the variable's name as it was read ("http_proxy", "ALL_PROXY", …)
    std::string address;   // its host and port as written, without user name or password
};

// Reads an environment variable: its value, or nullptr when it is not set.
using EnvironmentLookup = std::function<const char*(const char*)>;

// The proxy libcurl takes from the environment for a transfer to `origin`, in libcurl's
// order: the scheme's own variable (`http_proxy`; for https `https_proxy`, then
// `HTTPS_PROXY`; libcurl never reads `HTTP_PROXY`), then `all_proxy`, then `ALL_PROXY`; none
// when `no_proxy` (else `NO_PROXY`) names the host. An empty variable counts as not set.
std::optional<EnvironmentProxy> environment_proxy(const UrlOrigin& origin,
                                                  const EnvironmentLookup& lookup);
// The same for the address `url`, from the process's environment.
std::optional<EnvironmentProxy> environment_proxy(const std::string& url);

// Whether a NO_PROXY list names `host` (lower case, an IPv6 address without brackets), as
// libcurl reads the list: "*" alone names every host; otherwise entries apart by commas or
// blanks; a name entry names the host and its subdomains (a leading or trailing dot is
// ignored); an address entry, with an optional "/bits" prefix length, names addresses.
bool no_proxy_names(std::string_view host, std::string_view list);

}  // namespace tf
