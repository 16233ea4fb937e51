// Cookie jars with real libcurl transfers against a loopback server.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "app/http/cookies.h"
#include "tests/support/loopback.h"
#include "tests/support/process.h"

namespace tf {
namespace {

class CurlGlobal : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_EQ(curl_global_init(CURL_GLOBAL_DEFAULT), CURLE_OK); }
    void TearDown() override { curl_global_cleanup(); }
};
const auto* const curl_global = ::testing::AddGlobalTestEnvironment(new CurlGlobal);

Cookie make_cookie(std::string domain, std::string path, std::string name, std::string value) {
    Cookie c;
    c.domain = std::move(domain);
    c.path = std::move(path);
    c.name = std::move(name);
    c.value = std::move(value);
    return c;
}

std::vector<std::string> names_of(const std::vector<Cookie>& cookies) {
    std::vector<std::string> names;
    for (const auto& c : cookies) names.push_back(c.name + "=" + c.value + "@" + c.path);
    return names;
}

class CookieJarTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (auto& jar : jars_) {
            jar = cookie_jar_create(ulid_generate());
            ASSERT_NE(jar, nullptr);
        }
        // /set?c=<Set-Cookie value> sets that cookie; /echo records the Cookie header.
        server_.server().Get("/set", [](const httplib::Request& req, httplib::Response& res) {
            for (std::size_t i = 0; i < req.get_param_value_count("c"); ++i) {
                res.set_header("Set-Cookie", req.get_param_value("c", i));
            }
        });
        server_.server().Get(R"(/echo.*)", [this](const httplib::Request& req, httplib::Response&) {
            std::lock_guard lock(mutex_);
            seen_cookie_ = req.get_header_value("Cookie");
        });
        ASSERT_TRUE(server_.start());
    }
    // The jars of two workspaces.
    CookieJar* jar_of(int i) { return jars_[i].get(); }

    // One transfer with the jar's cookie engine, as a send attaches it.
    void perform(CookieJar* jar, const std::string& path) {
        EasyHandle easy(curl_easy_init());
        ASSERT_TRUE(easy);
        curl_easy_setopt(easy.get(), CURLOPT_URL, (server_.base_url() + path).c_str());
        curl_easy_setopt(easy.get(), CURLOPT_COOKIEFILE, "");
        curl_easy_setopt(easy.get(), CURLOPT_SHARE, jar->share.get());
        ASSERT_EQ(curl_easy_perform(easy.get()), CURLE_OK);
    }

    std::string seen_cookie() {
        std::lock_guard lock(mutex_);
        return seen_cookie_;
    }

    std::shared_ptr<CookieJar> jars_[2];
    test::LoopbackServer server_;
    std::mutex mutex_;
    std::string seen_cookie_;
};

TEST_F(CookieJarTest, SetCookieLandsInJarAndGoesOutWithTheNextTransfer) {
    CookieJar* jar = jar_of(0);
    ASSERT_NE(jar, nullptr);
    perform(jar, "/set?c=sid%3Dabc%3B%20HttpOnly&c=empty%3D&c=deep%3D1%3B%20Path%3D%2Fecho%2Fx");
    const CookieListing listing = cookie_jar_cookies(jar);
    ASSERT_TRUE(listing.read);
    auto names = names_of(listing.cookies);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"deep=1@/echo/x", "empty=@/", "sid=abc@/"}));
    const auto sid = std::find_if(listing.cookies.begin(), listing.cookies.end(),
                                  [](const Cookie& c) { return c.name == "sid"; });
    ASSERT_NE(sid, listing.cookies.end());
    EXPECT_TRUE(sid->http_only);
    EXPECT_EQ(sid->domain, "127.0.0.1");

    perform(jar, "/echo/x/y");
    const std::string sent = seen_cookie();
    EXPECT_NE(sent.find("sid=abc"), std::string::npos) << sent;
    EXPECT_NE(sent.find("deep=1"), std::string::npos) << sent;
    EXPECT_NE(sent.find("empty="), std::string::npos) << sent;

    // The header computed from the jar names the same cookies for that URL, and only the
    // path-less ones elsewhere.
    const std::string header = cookie_header_for_url(jar, server_.base_url() + "/echo/x/y");
    EXPECT_EQ(header.size(), sent.size()) << header << " vs " << sent;
    const std::string top = cookie_header_for_url(jar, server_.base_url() + "/");
    EXPECT_EQ(top.find("deep"), std::string::npos) << top;
    EXPECT_NE(top.find("sid=abc"), std::string::npos) << top;
    EXPECT_EQ(cookie_header_for_url(nullptr, server_.base_url()), "");
}

TEST_F(CookieJarTest, TwoWorkspacesKeepTheirCookiesApart) {
    CookieJar* a = jar_of(0);
    CookieJar* b = jar_of(1);
    perform(a, "/set?c=only_a%3D1");
    perform(b, "/set?c=only_b%3D2");
    EXPECT_EQ(names_of(cookie_jar_cookies(a).cookies), std::vector<std::string>{"only_a=1@/"});
    EXPECT_EQ(names_of(cookie_jar_cookies(b).cookies), std::vector<std::string>{"only_b=2@/"});
    perform(b, "/echo");
    EXPECT_EQ(seen_cookie(), "only_b=2");
}

TEST_F(CookieJarTest, RebuildDeletesAddsReplacesAndEdits) {
    CookieJar* jar = jar_of(0);
    perform(jar, "/set?c=a%3D1&c=b%3D2&c=empty%3D&c=sp%3D%22v%20%20%22");
    auto list = [&] {
        auto n = names_of(cookie_jar_cookies(jar).cookies);
        std::sort(n.begin(), n.end());
        return n;
    };
    ASSERT_EQ(list(), (std::vector<std::string>{"a=1@/", "b=2@/", "empty=@/", "sp=\"v  \"@/"}));

    // Delete: every other cookie comes back, the empty value and the trailing blanks too.
    cookie_jar_rebuild(jar, {make_cookie("127.0.0.1", "/", "a", "ignored")}, nullptr);
    EXPECT_EQ(list(), (std::vector<std::string>{"b=2@/", "empty=@/", "sp=\"v  \"@/"}));

    // Removal needs name, domain and path all equal.
    cookie_jar_rebuild(jar, {make_cookie("127.0.0.1", "/other", "b", "")}, nullptr);
    cookie_jar_rebuild(jar, {make_cookie("127.0.0.2", "/", "b", "")}, nullptr);
    EXPECT_EQ(list(), (std::vector<std::string>{"b=2@/", "empty=@/", "sp=\"v  \"@/"}));

    // Add with the same name, domain and path replaces.
    const Cookie b3 = make_cookie("127.0.0.1", "/", "b", "3");
    cookie_jar_rebuild(jar, {b3}, &b3);
    EXPECT_EQ(list(), (std::vector<std::string>{"b=3@/", "empty=@/", "sp=\"v  \"@/"}));

    // Edit b's path to /p where another cookie already has name b: both go, the edited one
    // is added last.
    const Cookie other = make_cookie("127.0.0.1", "/p", "b", "old");
    cookie_jar_rebuild(jar, {other}, &other);
    const Cookie edited = make_cookie("127.0.0.1", "/p", "b", "3");
    cookie_jar_rebuild(jar, {b3, edited}, &edited);
    const auto cookies = cookie_jar_cookies(jar).cookies;
    EXPECT_EQ(std::count_if(cookies.begin(), cookies.end(),
                            [](const Cookie& c) { return c.name == "b"; }),
              1);
    EXPECT_EQ(list(), (std::vector<std::string>{"b=3@/p", "empty=@/", "sp=\"v  \"@/"}));

    perform(jar, "/echo");
    EXPECT_EQ(seen_cookie().find("b=3"), std::string::npos);  // /p does not reach /echo
}

// Transfers on another thread and the main thread's listing and rebuilding share the cookie
// data only through the jar's lock callbacks; ThreadSanitizer watches this test.
TEST_F(CookieJarTest, TransfersAndListingOnTwoThreads) {
    CookieJar* jar = jar_of(0);
    constexpr int TRANSFERS = 40;
    std::atomic<bool> done{false};
    std::atomic<int> transfers{0};
    std::thread worker([&] {
        for (int i = 0; i < TRANSFERS; ++i) {
            EasyHandle easy(curl_easy_init());
            const std::string url = fmt::format("{}/set?c=n{}%3D{}", server_.base_url(), i % 5, i);
            curl_easy_setopt(easy.get(), CURLOPT_URL, url.c_str());
            curl_easy_setopt(easy.get(), CURLOPT_COOKIEFILE, "");
            curl_easy_setopt(easy.get(), CURLOPT_SHARE, jar->share.get());
            if (curl_easy_perform(easy.get()) == CURLE_OK) transfers.fetch_add(1);
            jar->dirty.exchange(true);
        }
        done.store(true);
    });
    // The main thread keeps listing and rebuilding for as long as the transfers run.
    const Cookie keep = make_cookie("127.0.0.1", "/", "kept", "1");
    int rounds = 0;
    while (!done.load() || rounds < 10) {
        EXPECT_TRUE(cookie_jar_cookies(jar).read);
        cookie_jar_rebuild(jar, {keep}, &keep);
        jar->dirty.exchange(false);
        ++rounds;
    }
    worker.join();
    EXPECT_EQ(transfers.load(), TRANSFERS);
    const auto cookies = cookie_jar_cookies(jar).cookies;
    EXPECT_TRUE(std::any_of(cookies.begin(), cookies.end(),
                            [](const Cookie& c) { return c.name == "kept"; }));
}

}  // namespace
}  // namespace tf
