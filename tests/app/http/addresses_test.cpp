// Where a transfer may go: origins as libcurl reads them, the schemes sent, when credentials
// follow a redirect, which header lines are credentials and which encodings are decoded.
#include "app/http/addresses.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <map>
#include <string>

namespace tf {
namespace {

TEST(UrlOrigin, ReadsAddressesAsLibcurlDoes) {
    struct Case {
        const char* url;
        const char* scheme;
        const char* host;
        // A port the address leaves out is filled in from the scheme, such as 80 for http. It is 0
        // where there is none to fill in, as for file or an unknown scheme.
        long port;
    } cases[] = {
        {"http://Example.COM/x", "http", "example.com", 80},
        {"https://h:8443/a?b", "https", "h", 8443},
        {"example.com/x", "http", "example.com", 80},  // no scheme: libcurl guesses http
        {"127.0.0.1:8080/x", "http", "127.0.0.1", 8080},
        {"ftp.example.com/x", "ftp", "ftp.example.com", 21},  // ... or ftp from the host
        {"file:///etc/hostname", "file", "", 0},
        {"FILE:///etc/hostname", "file", "", 0},
        {"gopher://127.0.0.1:6379/_x", "gopher", "127.0.0.1", 6379},
        {"dict://127.0.0.1:1/x", "dict", "127.0.0.1", 1},
        {"x-unknown://h/", "x-unknown", "h", 0},
        {"http://[::1]:9/", "http", "[::1]", 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const auto o = url_origin(c.url);
        // The assertion ends the test here, because the checks below dereference the optional. The
        // cases after a failed one are then not run.
        ASSERT_TRUE(o.has_value());
        EXPECT_EQ(o->scheme, c.scheme);
        EXPECT_EQ(o->host, c.host);
        EXPECT_EQ(o->port, c.port);
    }
    // A space in the host and an empty text give no origin at all, rather than one with empty
    // fields.
    EXPECT_FALSE(url_origin("http://a b/").has_value());
    EXPECT_FALSE(url_origin("").has_value());
}

TEST(UrlOrigin, RedirectTargetsReadAgainstTheirBase) {
    struct Case {
        const char* location;
        const char* scheme;
        const char* host;
        long port;
    } cases[] = {
        {"/z", "http", "a", 8080},
        {"z?q=1", "http", "a", 8080},
        {"//b/z", "http", "b", 80},
        {"https://a/", "https", "a", 443},
        {"ftp://a/f", "ftp", "a", 21},
        {"file:///etc/passwd", "file", "", 0},
        {"HTTP://LOCALHOST:9/", "http", "localhost", 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.location);
        const auto o = redirect_origin("http://a:8080/x/y", c.location);
        ASSERT_TRUE(o.has_value());
        EXPECT_EQ(o->scheme, c.scheme);
        EXPECT_EQ(o->host, c.host);
        EXPECT_EQ(o->port, c.port);
    }
}

TEST(UrlOrigin, OnlyHttpAndHttpsAreSent) {
    // The scheme is matched without regard to case.
    for (const char* s : {"http", "https", "HTTP", "Https"}) EXPECT_TRUE(scheme_is_sendable(s));
    // "httpx" would pass a mere prefix comparison, and the empty scheme must not count as http
    // here.
    for (const char* s : {"file", "ftp", "gopher", "dict", "ldap", "smtp", "", "httpx", "ws"})
        EXPECT_FALSE(scheme_is_sendable(s)) << s;
}

TEST(UrlOrigin, CredentialsStayWithTheFirstHost) {
    const UrlOrigin first{"http", "127.0.0.1", 80};
    const UrlOrigin secure{"https", "127.0.0.1", 443};
    struct Case {
        UrlOrigin from;
        UrlOrigin to;
        bool keeps;
    } cases[] = {
        {first, {"http", "127.0.0.1", 80}, true},
        {first, {"http", "localhost", 80}, false},  // another name for the same machine
        {first, {"http", "127.0.0.1", 8080}, false},
        {first, secure, true},  // moved to https on the usual ports
        {first, {"https", "127.0.0.1", 8443}, false},
        {secure, {"https", "127.0.0.1", 443}, true},
        {secure, {"http", "127.0.0.1", 80}, false},  // down from https to http
        {secure, {"http", "127.0.0.1", 443}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from.scheme + "://" + c.from.host + " -> " + c.to.scheme + "://" +
                     c.to.host + ":" + std::to_string(c.to.port));
        EXPECT_EQ(redirect_keeps_credentials(c.from, c.to), c.keeps);
    }
}

// Names are compared whole and without regard to case, after spaces around them are dropped, so "
// X-KEY " covers "x-key" but "X-Key" does not cover "X-Keys". An empty api_key_name adds no header
// to the fixed ones.
TEST(UrlOrigin, CredentialHeaderLines) {
    struct Case {
        const char* line;
        const char* api_key_name;
        bool credential;
    } cases[] = {
        {"Authorization: Bearer t", "", true},
        {"authorization: x", "", true},
        {"Proxy-Authorization: Basic eA==", "", true},
        {"COOKIE: a=1", "", true},
        {"  Cookie  : a=1", "", true},
        {"X-Key: k", "X-Key", true},
        {"x-key: k", " X-KEY ", true},
        {"X-Key: k", "", false},
        {"X-Keys: k", "X-Key", false},
        {"X-Other: 1", "X-Key", false},
        {"Accept-Encoding:", "", false},
        {"Cookies: a", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(header_line_is_credential(c.line, c.api_key_name), c.credential);
    }
}

TEST(UrlOrigin, DecodableContentEncodings) {
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    // The gzip and deflate cases below hold only if libcurl was built with zlib, so the test stops
    // here without it.
    ASSERT_TRUE(info->features & CURL_VERSION_LIBZ) << "libcurl without zlib";
    struct Case {
        const char* value;
        bool decodable;
    } cases[] = {
        {"gzip", true},      {"GZIP", true},      {"x-gzip", true},          {"deflate", true},
        {"identity", true},  {"", true},          {"gzip, identity", true},  {" ,gzip,, ", true},
        {"compress", false}, {"x-custom", false}, {"gzip, x-custom", false}, {"chunked", false},
        {"gz ip", false},
    };
    // A list is decodable only if each of its encodings is: "gzip, x-custom" fails on its second
    // name. Empty members are passed over, as in " ,gzip,, ", but a space inside a name is not
    // removed.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(content_encoding_is_decodable(c.value), c.decodable);
    }
    // Brotli and zstd are optional in libcurl, so the expected answer comes from the running
    // library's feature bits. Comparing with 0 turns the masked bit into a bool.
    EXPECT_EQ(content_encoding_is_decodable("br"), (info->features & CURL_VERSION_BROTLI) != 0);
    EXPECT_EQ(content_encoding_is_decodable("zstd"), (info->features & CURL_VERSION_ZSTD) != 0);
}

TEST(EnvironmentProxy, TheVariableLibcurlReadsForEachScheme) {
    using Env = std::map<std::string, std::string>;
    struct Case {
        const char* url;
        Env env;
        const char* variable;  // nullptr: no proxy
        const char* address;
    } cases[] = {
        {"http://h/", {}, nullptr, ""},
        {"http://h/", {{"http_proxy", "http://p:3128"}}, "http_proxy", "p:3128"},
        {"http://h/", {{"HTTP_PROXY", "http://p:3128"}}, nullptr, ""},
        {"HTTP://h/", {{"http_proxy", "p:3128"}}, "http_proxy", "p:3128"},
        {"h/x", {{"http_proxy", "p"}}, "http_proxy", "p"},  // no scheme: http
        {"https://h/", {{"HTTPS_PROXY", "http://p:1"}}, "HTTPS_PROXY", "p:1"},
        {"https://h/", {{"https_proxy", "p:1"}, {"HTTPS_PROXY", "q:2"}}, "https_proxy", "p:1"},
        {"https://h/", {{"http_proxy", "p:1"}}, nullptr, ""},
        {"https://h/", {{"https_proxy", ""}, {"all_proxy", "a:1"}}, "all_proxy", "a:1"},
        {"http://h/", {{"all_proxy", "a:1"}, {"ALL_PROXY", "b:2"}}, "all_proxy", "a:1"},
        {"http://h/", {{"ALL_PROXY", "socks5://b:1080"}}, "ALL_PROXY", "b:1080"},
        {"http://h/", {{"http_proxy", "http://u:pw@p:8080/x"}}, "http_proxy", "p:8080"},
        {"http://h/", {{"http_proxy", "p:1"}, {"no_proxy", "h"}}, nullptr, ""},
        {"http://h/", {{"http_proxy", "p:1"}, {"NO_PROXY", "h"}}, nullptr, ""},
        {"http://h/",
         {{"http_proxy", "p:1"}, {"no_proxy", "x"}, {"NO_PROXY", "h"}},
         "http_proxy",
         "p:1"},
        {"http://[::1]:9/", {{"http_proxy", "p:1"}, {"no_proxy", "::1"}}, nullptr, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url + std::string(" ") + std::to_string(c.env.size()));
        const auto origin = url_origin(c.url);
        ASSERT_TRUE(origin.has_value());
        // The lookup reads the case's map instead of the process environment, so proxy settings on
        // the machine can't change the result. It returns nullptr for an unset variable but "" for
        // one set to nothing, and the case with an empty https_proxy expects the search to go on
        // to all_proxy.
        const auto proxy = environment_proxy(*origin, [&](const char* name) -> const char* {
            const auto it = c.env.find(name);
            return it == c.env.end() ? nullptr : it->second.c_str();
        });
        // Without an expected variable there must be no proxy, and the checks below would have
        // nothing to dereference.
        if (!c.variable) {
            EXPECT_FALSE(proxy.has_value());
            continue;
        }
        ASSERT_TRUE(proxy.has_value());
        EXPECT_EQ(proxy->variable, c.variable);
        EXPECT_EQ(proxy->address, c.address);
    }
}

TEST(EnvironmentProxy, NoProxyListsAsLibcurlReadsThem) {
    struct Case {
        const char* host;
        const char* list;
        bool named;
    } cases[] = {
        {"example.com", "", false},
        {"example.com", "*", true},
        {"example.com", "*,other", false},  // a star only alone
        {"example.com", "example.com", true},
        {"EXAMPLE.com", "example.COM", true},
        {"www.example.com", "example.com", true},
        {"www.example.com", ".example.com", true},
        {"example.com", ".example.com", true},
        {"example.com.", "example.com", true},
        {"example.com", "example.com.", true},
        {"nonexample.com", "example.com", false},
        {"example.com", "www.example.com", false},
        {"b", "a, b", true},
        {"b", "a b", true},
        {"b", "a,,\tb", true},
        {"10.1.2.3", "10.0.0.0/8", true},
        {"11.1.2.3", "10.0.0.0/8", false},
        {"10.1.2.3", "10.1.2.3", true},
        {"10.1.2.3", "10.1.2.4", false},
        {"10.1.2.3", "10.1.2.0/24", true},
        {"10.1.2.3", "10.1.3.0/24", false},
        {"10.1.2.3", "10.1.2.2/31", true},
        {"10.1.2.3", "example.com", false},
        {"::1", "::1", true},
        {"::1", "::/0", false},  // a length of 0 counts as none: the whole address
        {"10.1.2.3", "10.0.0.0/0", false},
        {"2001:db8::5", "2001:db8::/32", true},
        {"2001:db9::5", "2001:db8::/32", false},
    };
    for (const Case& c : cases) {
        // Host and list are both printed on failure, as several cases share a host.
        EXPECT_EQ(no_proxy_names(c.host, c.list), c.named) << c.host << " in \"" << c.list << "\"";
    }
}

}  // namespace
}  // namespace tf
