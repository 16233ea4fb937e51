// Cookie lines against the real curl tool: what `curl -c` writes reads back into the same
// lines, and lines we write are what `curl -b` reads and sends.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <mutex>
#include <set>
#include <sstream>

#include "app/http/cookies.h"
#include "tests/support/loopback.h"
#include "tests/support/process.h"

namespace tf {
namespace {

// std::getline drops the newline and yields no extra empty line for a final one, so "a\nb\n" gives
// "a" and "b". Any other character of a line stays, which the exact comparison with
// cookie_format_line needs.
std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A multiset makes the order of the pairs irrelevant while a pair sent twice still counts twice.
// For "a=1; b=2" the separator is found at 3, "a=1" is stored, start moves to 5, and the rest,
// "b=2", is stored before the loop ends.
std::multiset<std::string> split_cookie_header(const std::string& header) {
    std::multiset<std::string> pairs;
    std::size_t start = 0;
    // The test for an empty header keeps the result empty when no cookie was sent. Without it,
    // start 0 is not past size 0 and one empty pair would be stored.
    while (start <= header.size() && !header.empty()) {
        const auto sep = header.find("; ", start);
        pairs.insert(header.substr(start, sep == std::string::npos ? sep : sep - start));
        if (sep == std::string::npos) break;
        start = sep + 2;
    }
    return pairs;
}

class CurlCookieFile : public ::testing::Test {
protected:
    void SetUp() override {
        server_.server().Get("/set", [](const httplib::Request&, httplib::Response& res) {
            res.set_header("Set-Cookie", "sid=abc; HttpOnly; Path=/");
            res.set_header("Set-Cookie", "empty=; Path=/");
            // The request goes to tf.test, so curl may accept this Domain attribute. It makes a
            // cookie for subdomains too, while the cookies without the attribute belong to the
            // host alone.
            res.set_header("Set-Cookie", "dom=d; Domain=tf.test; Path=/api");
            res.set_header("Set-Cookie", "exp=e; Expires=Tue, 01 Jan 2069 00:00:00 GMT; Path=/");
            res.set_header("Set-Cookie", "quoted=\"a b\"; Path=/");
            res.set_content("ok", "text/plain");
        });
        server_.server().Get("/api/echo", [this](const httplib::Request& req, httplib::Response&) {
            // The handler runs on a thread of the server while the test body reads the same
            // string, so both sides take mutex_.
            std::lock_guard lock(mutex_);
            seen_cookie_ = req.get_header_value("Cookie");
        });
        ASSERT_TRUE(server_.start());
    }

    std::string host_url(const std::string& path) const {
        return "http://tf.test:" + std::to_string(server_.port()) + path;
    }
    // The value for curl's --resolve is host:port:address. It sends tf.test to the loopback server
    // without a name lookup, and the port must be the one in host_url or curl ignores the entry.
    std::string resolve() const {
        return "tf.test:" + std::to_string(server_.port()) + ":127.0.0.1";
    }

    std::string seen_cookie() {
        std::lock_guard lock(mutex_);
        return seen_cookie_;
    }

    test::LoopbackServer server_;
    test::ScratchDir dir_;
    std::mutex mutex_;
    std::string seen_cookie_;
};

TEST_F(CurlCookieFile, LinesWrittenByCurlReadBackAndLinesWeWriteAreSent) {
    const auto jar_in = dir_ / "curl-wrote.txt";
    auto r = test::run_process({"curl", "-s", "-o", "/dev/null", "--resolve", resolve(), "-c",
                                jar_in.string(), host_url("/set")});
    ASSERT_EQ(r.exit_code, 0) << r.err;

    std::vector<Cookie> cookies;
    for (const auto& line : split_lines(test::read_file(jar_in))) {
        const auto cookie = cookie_parse_line(line);
        if (!cookie) {
            // Only comments and blank lines may be skipped.
            EXPECT_TRUE(line.empty() || (line[0] == '#' && !line.starts_with("#HttpOnly_")))
                << line;
            continue;
        }
        // Every cookie line curl writes is exactly what we write for the record read.
        EXPECT_EQ(cookie_format_line(*cookie), line);
        cookies.push_back(*cookie);
    }
    // This stops the test before the lookups below, which count on each of the five cookies being
    // there.
    ASSERT_EQ(cookies.size(), 5u);
    auto find = [&](const std::string& name) -> const Cookie& {
        auto it = std::find_if(cookies.begin(), cookies.end(),
                               [&](const Cookie& c) { return c.name == name; });
        EXPECT_NE(it, cookies.end()) << name;
        return *it;
    };
    EXPECT_TRUE(find("sid").http_only);
    EXPECT_EQ(find("sid").domain, "tf.test");
    EXPECT_FALSE(find("sid").include_subdomains);
    EXPECT_EQ(find("empty").value, "");
    EXPECT_TRUE(find("dom").include_subdomains);
    EXPECT_EQ(find("dom").path, "/api");
    // The first day of 2069 is 36160 days after the epoch (99 years of 365 days plus 25 leap
    // days), and 36160 * 86400 is 3124224000.
    EXPECT_EQ(find("exp").expires, 3124224000);
    EXPECT_EQ(find("quoted").value, "\"a b\"");

    // Write the records back as a cookie file of our own and let curl send them.
    std::string file = "# Netscape HTTP Cookie File\n";
    // cookie_format_line returns the line without an ending, as the comparison with the split
    // lines above shows, so the newline is added here.
    for (const auto& c : cookies) file += cookie_format_line(c) + "\n";
    const auto jar_out = dir_ / "we-wrote.txt";
    test::write_file(jar_out, file);
    r = test::run_process({"curl", "-s", "-o", "/dev/null", "--resolve", resolve(), "-b",
                           jar_out.string(), host_url("/api/echo")});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // The path /api/echo lies under both / and /api, so all five cookies are due. The value is
    // read only after curl has exited, when the handler has stored it.
    const auto sent = split_cookie_header(seen_cookie());
    EXPECT_EQ(sent, (std::multiset<std::string>{"sid=abc", "empty=", "dom=d", "exp=e",
                                                "quoted=\"a b\""}));
    // The header we compute for the same URL carries the same pairs.
    EXPECT_EQ(split_cookie_header(
                  cookie_header_for_cookies(cookies, host_url("/api/echo"), std::time(nullptr))),
              sent);
}

// Four records go into one file, and curl has to send just two: "no" fails on its path and "old"
// on its expiry, 1000 seconds after the epoch. The header we compute must leave out the same two.
TEST_F(CurlCookieFile, CurlReadsEmptyValueAndSubdomainLinesWeWrite) {
    Cookie sub;
    sub.domain = ".tf.test";
    sub.include_subdomains = true;
    sub.path = "/";
    sub.name = "wide";
    sub.value = "w";
    // The other records start as copies of sub and change only what they test, so the path "/" and
    // the unset expiry carry over here, and the ".tf.test" domain carries over to the two below.
    Cookie empty = sub;
    empty.domain = "tf.test";
    empty.include_subdomains = false;
    empty.name = "blank";
    empty.value = "";
    Cookie other_path = sub;
    other_path.path = "/elsewhere";
    other_path.name = "no";
    Cookie expired = sub;
    expired.expires = 1000;
    expired.name = "old";
    const std::vector<Cookie> cookies = {sub, empty, other_path, expired};

    // This file has no "# Netscape" line at its top, unlike the one in the test above. curl reads
    // the cookies all the same.
    std::string file;
    for (const auto& c : cookies) file += cookie_format_line(c) + "\n";
    const auto path = dir_ / "jar.txt";
    test::write_file(path, file);
    auto r = test::run_process({"curl", "-s", "-o", "/dev/null", "--resolve", resolve(), "-b",
                                path.string(), host_url("/api/echo")});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(split_cookie_header(seen_cookie()), (std::multiset<std::string>{"wide=w", "blank="}));
    EXPECT_EQ(split_cookie_header(
                  cookie_header_for_cookies(cookies, host_url("/api/echo"), std::time(nullptr))),
              split_cookie_header(seen_cookie()));
}

}  // namespace
}  // namespace tf
