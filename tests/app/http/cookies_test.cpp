/*
 * Checks the text form of a cookie and the choice of cookies for a URL against fixed tables, with
 * no server, file or clock involved. One table is used in both directions: a record is formatted
 * into a line, and that line is parsed back into an equal record. A second table feeds the parser
 * line endings, wrong field counts and bad numbers that formatting would not produce. The last
 * table gives cookies, a URL and a fixed time, and compares the resulting header as a whole
 * string, so the order of the pairs counts too. The tests share only the helper that builds
 * records.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <optional>

#include "app/http/cookies.h"

namespace tf {
namespace {

// Takes each field as an argument so that a table row states the whole record, and the equality
// checks below leave no field to a default.
Cookie make_cookie(std::string domain, bool subdomains, std::string path, bool secure,
                   std::int64_t expires, bool http_only, std::string name, std::string value) {
    Cookie c;
    c.domain = std::move(domain);
    c.include_subdomains = subdomains;
    c.path = std::move(path);
    c.secure = secure;
    c.expires = expires;
    c.http_only = http_only;
    c.name = std::move(name);
    c.value = std::move(value);
    return c;
}

// The line serves twice, as the expected output of formatting and as the input for reading back.
struct FormatCase {
    Cookie cookie;
    const char* line;
};

TEST(CookieLine, FormatAndReadBack) {
    // The fields of a line are domain, subdomain flag, path, secure flag, expiry, name and value,
    // with one TAB between them. The http-only flag has no field of its own and becomes the prefix
    // "#HttpOnly_" on the domain. The "max" row uses the largest 64-bit signed number, so an
    // expiry that passes through a narrower type or a double fails here.
    const FormatCase cases[] = {
        {make_cookie(".localhost", true, "/", false, 86400, true, "sid", "abc"),
         "#HttpOnly_.localhost\tTRUE\t/\tFALSE\t86400\tsid\tabc"},
        {make_cookie("example.com", false, "/api", true, 0, false, "a", "1"),
         "example.com\tFALSE\t/api\tTRUE\t0\ta\t1"},
        {make_cookie("h", false, "/", false, -1, false, "neg", "v"),
         "h\tFALSE\t/\tFALSE\t-1\tneg\tv"},
        // An empty value ends the line in a TAB; it must read back as the same cookie.
        {make_cookie("h", false, "/", false, 0, false, "empty", ""),
         "h\tFALSE\t/\tFALSE\t0\tempty\t"},
        // Trailing and leading blanks of a value are part of it.
        {make_cookie("h", false, "/", false, 0, false, "sp", "  v  "),
         "h\tFALSE\t/\tFALSE\t0\tsp\t  v  "},
        {make_cookie("h", false, "/", false, 9223372036854775807, false, "max", "x"),
         "h\tFALSE\t/\tFALSE\t9223372036854775807\tmax\tx"},
        {make_cookie("h\xC3\xA9", false, "/\xE2\x82\xAC", false, 1, false, "n", "caf\xC3\xA9"),
         "h\xC3\xA9\tFALSE\t/\xE2\x82\xAC\tFALSE\t1\tn\tcaf\xC3\xA9"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cookie_format_line(c.cookie), c.line);
        // The literal line is parsed, not the string formatted above, so a formatting error cannot
        // hide a parsing error or cause one.
        const auto back = cookie_parse_line(c.line);
        ASSERT_TRUE(back.has_value()) << c.line;
        EXPECT_EQ(*back, c.cookie) << c.line;
    }
}

// An expected value of nullopt means that the line has to be rejected.
struct ParseCase {
    const char* name;
    std::string line;
    std::optional<Cookie> expected;
};

TEST(CookieLine, ParseTable) {
    // Expected records differ from "h FALSE / FALSE 0 n v" only where a case says so.
    struct Diff {
        // The defaults describe the plain record, so a row names only what differs from it.
        // Designated initializers must follow the order of declaration, which is why http_only
        // comes before domain in the rows that set both.
        bool subdomains = false;
        bool secure = false;
        std::int64_t expires = 0;
        bool http_only = false;
        const char* domain = "h";
        const char* name = "n";
        const char* value = "v";
    };
    // Returns an optional so that a row can hold either a record or nullopt. The path is fixed to
    // "/" because no row varies it.
    auto expect = [](Diff d) {
        return std::optional<Cookie>(make_cookie(d.domain, d.subdomains, "/", d.secure, d.expires,
                                                 d.http_only, d.name, d.value));
    };
    const std::optional<Cookie> base = expect({});
    // The number of TABs decides most rejections. Five TABs give six fields and an empty value,
    // six give the full seven, and seven give eight fields and no cookie, even when the last field
    // is empty. An expiry must be a number to its last character and fit into 64 bits, which
    // 99999999999999999999 does not.
    const ParseCase cases[] = {
        {"plain", "h\tFALSE\t/\tFALSE\t0\tn\tv", base},
        {"true lower case", "h\ttrue\t/\tTrue\t0\tn\tv",
         expect({.subdomains = true, .secure = true})},
        {"yes and 1 are false", "h\tyes\t/\t1\t0\tn\tv", base},
        {"CR LF ending", "h\tFALSE\t/\tFALSE\t0\tn\tv\r\n", base},
        {"LF ending", "h\tFALSE\t/\tFALSE\t0\tn\tv\n", base},
        {"empty value with CR LF", "h\tFALSE\t/\tFALSE\t0\tn\t\r\n", expect({.value = ""})},
        {"six fields: empty value", "h\tFALSE\t/\tFALSE\t0\tn", expect({.value = ""})},
        {"TAB after the value makes eight fields", "h\tFALSE\t/\tFALSE\t0\tn\tv \t", std::nullopt},
        {"http-only marker", "#HttpOnly_x\tFALSE\t/\tFALSE\t0\tn\tv",
         expect({.http_only = true, .domain = "x"})},
        {"marker is case-sensitive", "#httponly_x\tFALSE\t/\tFALSE\t0\tn\tv", std::nullopt},
        {"comment", "# Netscape HTTP Cookie File", std::nullopt},
        {"comment with seven fields", "#h\tFALSE\t/\tFALSE\t0\tn\tv", std::nullopt},
        {"empty line", "", std::nullopt},
        {"only line break", "\r\n", std::nullopt},
        {"eight fields", "h\tFALSE\t/\tFALSE\t0\tn\tv\tw", std::nullopt},
        {"five fields", "h\tFALSE\t/\tFALSE\t0", std::nullopt},
        {"expiry not a number", "h\tFALSE\t/\tFALSE\tsoon\tn\tv", std::nullopt},
        {"expiry with trailing junk", "h\tFALSE\t/\tFALSE\t12x\tn\tv", std::nullopt},
        {"expiry empty", "h\tFALSE\t/\tFALSE\t\tn\tv", std::nullopt},
        {"expiry overflows", "h\tFALSE\t/\tFALSE\t99999999999999999999\tn\tv", std::nullopt},
        {"negative expiry", "h\tFALSE\t/\tFALSE\t-5\tn\tv", expect({.expires = -5})},
        {"empty name and value", "h\tFALSE\t/\tFALSE\t0\t\t", expect({.name = "", .value = ""})},
    };
    for (const auto& c : cases) {
        const auto got = cookie_parse_line(c.line);
        // Comparing presence first reports a wrongly accepted or rejected line by its name. The
        // records are compared only when both exist, since an empty optional must not be
        // dereferenced.
        EXPECT_EQ(got.has_value(), c.expected.has_value()) << c.name;
        if (got && c.expected) {
            EXPECT_EQ(*got, *c.expected) << c.name;
        }
    }
}

// Only the CR LF is taken off the end. A general trim of the line would also remove the two blanks
// that belong to the value.
TEST(CookieLine, TrailingBlanksOfValueSurvive) {
    const auto got = cookie_parse_line("h\tFALSE\t/\tFALSE\t0\tn\tv  \r\n");
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->value, "v  ");
}

// An expected "" means that no cookie applies to the URL.
struct HeaderCase {
    const char* name;
    std::vector<Cookie> cookies;
    const char* url;
    const char* expected;
};

TEST(CookieHeaderForUrl, Table) {
    // A fixed time keeps the expiry rows independent of the day the test runs. A cookie expiring
    // at now + 1 is still sent, one expiring exactly at now is not, and an expiry of 0 marks a
    // session cookie, which is sent.
    const std::int64_t now = 1'700'000'000;
    // Leaves out the http-only flag, which no row varies, and passes false for it.
    auto c = [](std::string domain, bool sub, std::string path, bool secure, std::int64_t expires,
                std::string name, std::string value) {
        return make_cookie(std::move(domain), sub, std::move(path), secure, expires, false,
                           std::move(name), std::move(value));
    };
    // Domains and paths match only at a boundary. With the subdomain flag ".b.c" reaches a.b.c but
    // not ab.c, and without it just b.c itself. Path "/api" covers /api and /api/x but not /apis,
    // while "/api/" does not cover /api. Host and scheme are compared without case, paths with
    // case. A URL without a scheme still has a host and a path but does not count as https, so a
    // secure cookie stays out.
    const HeaderCase cases[] = {
        {"host-only matches its host",
         {c("b.c", false, "/", false, 0, "a", "1")},
         "http://b.c/",
         "a=1"},
        {"host compared without case",
         {c("b.c", false, "/", false, 0, "a", "1")},
         "http://B.C/x",
         "a=1"},
        {"non-ASCII host folded",
         {c("\xC3\xA9.c", false, "/", false, 0, "a", "1")},
         "http://\xC3\x89.C/",
         "a=1"},
        {"leading dot without flag: host itself",
         {c(".b.c", false, "/", false, 0, "a", "1")},
         "http://b.c/",
         "a=1"},
        {"leading dot without flag: no subdomain",
         {c(".b.c", false, "/", false, 0, "a", "1")},
         "http://a.b.c/",
         ""},
        {"domain cookie reaches subdomain",
         {c(".b.c", true, "/", false, 0, "a", "1")},
         "http://a.b.c/",
         "a=1"},
        {"domain cookie reaches upper-case subdomain",
         {c(".b.c", true, "/", false, 0, "a", "1")},
         "http://X.B.C/",
         "a=1"},
        {"domain cookie never a suffix without dot",
         {c(".b.c", true, "/", false, 0, "a", "1")},
         "http://ab.c/",
         ""},
        {"empty domain", {c("", true, "/", false, 0, "a", "1")}, "http://b.c/", ""},
        {"lone dot domain", {c(".", true, "/", false, 0, "a", "1")}, "http://b.c/", ""},
        {"empty host", {c("b.c", false, "/", false, 0, "a", "1")}, "http:///x", ""},
        {"secure over https", {c("h", false, "/", true, 0, "s", "1")}, "https://h/", "s=1"},
        {"secure over upper-case HTTPS",
         {c("h", false, "/", true, 0, "s", "1")},
         "HTTPS://h/",
         "s=1"},
        {"secure not over http", {c("h", false, "/", true, 0, "s", "1")}, "http://h/", ""},
        {"secure not without scheme", {c("h", false, "/", true, 0, "s", "1")}, "h/", ""},
        {"session cookie", {c("h", false, "/", false, 0, "a", "1")}, "h", "a=1"},
        {"not yet expired", {c("h", false, "/", false, now + 1, "a", "1")}, "h", "a=1"},
        {"expires now", {c("h", false, "/", false, now, "a", "1")}, "h", ""},
        {"expired", {c("h", false, "/", false, now - 100, "a", "1")}, "h", ""},
        {"userinfo and port", {c("h", false, "/x", false, 0, "a", "1")}, "u:p@h:8080/x", "a=1"},
        {"IPv6 literal", {c("::1", false, "/x", false, 0, "a", "1")}, "http://[::1]:8080/x", "a=1"},
        {"localhost",
         {c("localhost", false, "/", false, 0, "a", "1")},
         "http://localhost:3000/api",
         "a=1"},
        {"127.0.0.1",
         {c("127.0.0.1", false, "/", false, 0, "a", "1")},
         "http://127.0.0.1:9/",
         "a=1"},
        {"path /api on /api", {c("h", false, "/api", false, 0, "a", "1")}, "http://h/api", "a=1"},
        {"path /api on /api/x",
         {c("h", false, "/api", false, 0, "a", "1")},
         "http://h/api/x",
         "a=1"},
        {"path /api not on /apis",
         {c("h", false, "/api", false, 0, "a", "1")},
         "http://h/apis",
         ""},
        {"path /api/ on /api/x",
         {c("h", false, "/api/", false, 0, "a", "1")},
         "http://h/api/x",
         "a=1"},
        {"path /api/ not on /api",
         {c("h", false, "/api/", false, 0, "a", "1")},
         "http://h/api",
         ""},
        {"query is no part of path",
         {c("h", false, "/api", false, 0, "a", "1")},
         "http://h/api?x=/y",
         "a=1"},
        {"fragment is no part of path",
         {c("h", false, "/api", false, 0, "a", "1")},
         "http://h/api#frag",
         "a=1"},
        {"host alone has path /", {c("h", false, "/", false, 0, "a", "1")}, "h", "a=1"},
        {"path case-sensitive", {c("h", false, "/API", false, 0, "a", "1")}, "http://h/api", ""},
        {"empty cookie path", {c("h", false, "", false, 0, "a", "1")}, "http://h/x", "a=1"},
        {"URL trimmed",
         {c("h", false, "/x", false, 0, "a", "1")},
         " \t\xC2\xA0http://h/x\xE3\x80\x80\n",
         "a=1"},
        {"same name, two paths, jar order",
         {c("h", false, "/a", false, 0, "n", "deep"), c("h", false, "/", false, 0, "n", "top")},
         "http://h/a/b",
         "n=deep; n=top"},
        {"values copied as stored",
         {c("h", false, "/", false, 0, "q", "\"x y\""), c("h", false, "/", false, 0, "e", "")},
         "http://h/",
         "q=\"x y\"; e="},
        {"none matches", {c("other", false, "/", false, 0, "a", "1")}, "http://h/", ""},
        {"no cookies", {}, "http://h/", ""},
    };
    for (const auto& tc : cases) {
        // A failed row does not stop the loop, so one run reports each row that is wrong.
        EXPECT_EQ(cookie_header_for_cookies(tc.cookies, tc.url, now), tc.expected) << tc.name;
    }
}

}  // namespace
}  // namespace tf
