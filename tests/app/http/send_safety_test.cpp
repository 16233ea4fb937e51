// Where a send may go: only http and https addresses, typed, from an environment or as a
// redirect target; and no credentials for another host after a redirect.
#include <cstdlib>
#include <functional>

#include "app/http/curl_command.h"

#include "tests/app/http/http_fixture.h"

namespace tf::test {
namespace {

constexpr const char* ONLY_HTTP = "Only http and https addresses can be sent";

// Redirects to the address in ?u=, and records what arrives under /rec/.
void redirect_routes(httplib::Server& s, LoopbackServer& self) {
    s.Get("/to", [&self](const httplib::Request& req, httplib::Response& res) {
        self.record(req);
        res.status = std::stoi(req.has_param("code") ? req.get_param_value("code") : "302");
        res.set_header("Location", req.get_param_value("u"));
    });
    s.Get("/rec/.*", [&self](const httplib::Request& req, httplib::Response& res) {
        self.record(req);
        res.set_content("ok", "text/plain");
    });
}

class SendSafetyTest : public HttpTest {
protected:
    // A request to /to that redirects to `target`.
    static Request redirecting(LoopbackServer& server, const std::string& target,
                               const char* code = "302") {
        Request r;
        r.url = server.base() + "/to";
        QueryParam u, c;
        u.key = "u";
        u.value = target;
        c.key = "code";
        c.value = code;
        r.query_params = {u, c};
        return r;
    }
    static RequestHeader header(const char* key, const char* value) {
        RequestHeader h;
        h.key = key;
        h.value = value;
        return h;
    }
    static std::string got(const Recorded& rec, const char* name) {
        return rec.headers.count(name) ? rec.headers.find(name)->second : std::string("-");
    }
};

TEST_F(SendSafetyTest, OtherSchemesAreRefusedBeforeAnythingIsSent) {
    // A raw server stands for any local service that a gopher or dict request would reach.
    RawServer service([](int, const std::string&) {});
    const std::string port = std::to_string(service.port());
    set_variable("base", "file:///etc");
    const char* urls[] = {
        "file:///etc/hostname",  "FILE:///dev/zero", "file:/etc/hostname", "{{base}}/hostname",
        "ftp.example.invalid/x",  // libcurl would guess ftp from the host name
    };
    std::vector<std::string> all(std::begin(urls), std::end(urls));
    all.push_back("gopher://127.0.0.1:" + port + "/_GET%20/%20HTTP/1.0%0d%0aX-Injected:%201");
    all.push_back("dict://127.0.0.1:" + port + "/d:x");
    all.push_back("ftp://127.0.0.1:" + port + "/");
    all.push_back("telnet://127.0.0.1:" + port);
    for (const std::string& url : all) {
        SCOPED_TRACE(url);
        Request r;
        r.url = url;
        send(r);  // refused at once: no outcome to wait for
        HttpLock lock = http_lock();
        EXPECT_EQ(r.status, RequestStatus::Error);
        EXPECT_EQ(r.response.data, ONLY_HTTP);
        EXPECT_EQ(r.response.status_code, 0);
        EXPECT_FALSE(holds_handles(r));
        EXPECT_FALSE(request_start_time(lock, r.id).has_value());
    }
    EXPECT_TRUE(service.requests().empty()) << service.requests().front();
}

// A header that cannot go on the wire as shown: a NUL in its value would cut it there (the
// rest, perhaps a smuggled header, silently dropped), another control character but the tab
// (DEL, escape) is no part of an HTTP field value and a server may read it otherwise, a name that
// is no HTTP token (':', blanks, controls, bytes past ASCII) would read as another name or another
// line. The send refuses it with the header's name before anything leaves, and the cURL text says
// the same instead of carrying a raw NUL or a line curl would read otherwise.
TEST_F(SendSafetyTest, HeadersThatCannotGoOnTheWireAsShownAreRefused) {
    RawServer service([](int fd, const std::string&) {
        send_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
    });
    const std::string nul("v1\0X-Injected: nul", 18);
    set_variable("nul", nul);
    set_variable("colon", "X-A:B");
    set_variable("esc", "\x1b[31mred");
    const auto name_refusal = [](const char* name) {
        return std::string("Header name \"") + name +
               "\" contains a character that is not allowed in header names";
    };
    const struct {
        const char* label;
        std::function<void(Request&)> setup;
        std::string refusal;
    } cases[] = {
        {"NUL in a value",
         [&](Request& r) {
             r.headers = {header("X-Nul", "")};
             r.headers[0].value = nul;
         },
         "Header \"X-Nul\" contains a NUL character"},
        {"NUL from a variable", [](Request& r) { r.headers = {header("X-Var", "{{nul}}")}; },
         "Header \"X-Var\" contains a NUL character"},
        {"NUL in a token",
         [](Request& r) {
             r.auth.type = AuthType::Token;
             r.auth.bearer_token = "t{{nul}}";
         },
         "Header \"Authorization\" contains a NUL character"},
        {"DEL in a value", [](Request& r) { r.headers = {header("X-Del", "a\177b")}; },
         "Header \"X-Del\" contains a control character"},
        {"escape from a variable", [](Request& r) { r.headers = {header("X-Esc", "{{esc}}")}; },
         "Header \"X-Esc\" contains a control character"},
        {"bell in a token",
         [](Request& r) {
             r.auth.type = AuthType::Token;
             r.auth.bearer_token = "t\x07";
         },
         "Header \"Authorization\" contains a control character"},
        {"unit separator in an API key value",
         [](Request& r) {
             r.auth.type = AuthType::ApiKey;
             r.auth.api_key_key = "X-Key";
             r.auth.api_key_value = "v\x1f";
         },
         "Header \"X-Key\" contains a control character"},
        {"':' in a name", [](Request& r) { r.headers = {header("X-Col: on", "c")}; },
         name_refusal("X-Col: on")},
        {"':' from a variable", [](Request& r) { r.headers = {header("{{colon}}", "1")}; },
         name_refusal("X-A:B")},
        {"blank in a name", [](Request& r) { r.headers = {header("X Y", "1")}; },
         name_refusal("X Y")},
        {"tab in a name", [](Request& r) { r.headers = {header("X\tY", "1")}; },
         name_refusal("X Y")},
        {"letter past ASCII", [](Request& r) { r.headers = {header("X-\u00c4", "1")}; },
         name_refusal("X-\u00c4")},
        {"'@' (curl would read a file)",
         [](Request& r) { r.headers = {header("@/etc/hosts", "")}; }, name_refusal("@/etc/hosts")},
        {"blank in an API key name",
         [](Request& r) {
             r.auth.type = AuthType::ApiKey;
             r.auth.api_key_key = "X Key";
             r.auth.api_key_value = "v";
         },
         name_refusal("X Key")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Request r;
        r.auth.type = AuthType::NoAuth;
        r.url = service.base() + "/refused";
        c.setup(r);
        const std::string& refusal = c.refusal;
        std::string said;
        EXPECT_FALSE(send_request(r, context(), &said));
        EXPECT_EQ(said, refusal);
        EXPECT_EQ(r.status, RequestStatus::Initial);
        EXPECT_FALSE(holds_handles(r));
        const std::string command = build_request_curl_command(r, context());
        EXPECT_EQ(command, "# " + refusal);
        EXPECT_EQ(command.find('\0'), std::string::npos);
    }

    // Every character HTTP allows in a name, and a value with a tab and letters past ASCII,
    // go out as shown; they are the only request that reached the server.
    Request ok;
    ok.auth.type = AuthType::NoAuth;
    ok.url = service.base() + "/sent";
    ok.headers = {header("X-Tok!#$%&'*+.^_`|~9", "a\tb \u00e9")};
    send_and_wait(ok);
    EXPECT_EQ(ok.status, RequestStatus::Success) << ok.response.data;
    const std::vector<std::string> arrived = service.requests();
    ASSERT_EQ(arrived.size(), 1u);
    EXPECT_TRUE(arrived[0].starts_with("GET /sent ")) << arrived[0];
    EXPECT_NE(arrived[0].find("\r\nX-Tok!#$%&'*+.^_`|~9: a\tb \u00e9\r\n"), std::string::npos)
        << arrived[0];
}

TEST_F(SendSafetyTest, HttpAddressesWithAndWithoutSchemeStillGo) {
    shared_server().clear();
    const std::vector<std::string> urls = {
        shared_server().base() + "/rec/a",
        "127.0.0.1:" + std::to_string(shared_server().port()) + "/rec/b"};
    for (const std::string& url : urls) {
        SCOPED_TRACE(url);
        Request r;
        r.url = url;
        send_and_wait(r);
        EXPECT_EQ(r.status, RequestStatus::Success) << r.response.data;
        EXPECT_EQ(r.response.data, "ok");
    }
    EXPECT_EQ(shared_server().recorded().size(), 2u);
}

TEST_F(SendSafetyTest, RedirectsToOtherSchemesAreRefused) {
    LoopbackServer server(std::make_unique<httplib::Server>(), redirect_routes);
    RawServer service([](int, const std::string&) {});
    const std::string port = std::to_string(service.port());
    config_.follow_redirects = true;
    const std::vector<std::string> targets = {
        "ftp://127.0.0.1:" + port + "/", "file:///etc/hostname",
        "gopher://127.0.0.1:" + port + "/_x", "x-unknown://h/"};
    for (const std::string& target : targets) {
        SCOPED_TRACE(target);
        Request r = redirecting(server, target);
        send_and_wait(r);
        EXPECT_EQ(r.status, RequestStatus::Error);
        EXPECT_EQ(r.response.data, ONLY_HTTP);
        EXPECT_EQ(r.response.status_code, 0);
        EXPECT_FALSE(holds_handles(r));
    }
    EXPECT_TRUE(service.requests().empty());

    // Not followed: the redirect is the response, whatever it points at.
    config_.follow_redirects = false;
    Request r = redirecting(server, "file:///etc/hostname");
    send_and_wait(r);
    EXPECT_EQ(r.status, RequestStatus::Success) << r.response.data;
    EXPECT_EQ(r.response.status_code, 302);
}

TEST_F(SendSafetyTest, CredentialsDoNotFollowARedirectToAnotherHost) {
    LoopbackServer server(std::make_unique<httplib::Server>(), redirect_routes);
    config_.follow_redirects = true;
    const std::string port = std::to_string(server.port());
    struct Case {
        const char* name;
        std::string target;
        bool credentials_arrive;
    } cases[] = {
        {"same host", "http://127.0.0.1:" + port + "/rec/same", true},
        {"relative", "/rec/relative", true},
        {"another host", "http://localhost:" + port + "/rec/other", false},
    };
    for (const Case& c : cases) {
        for (const char* code : {"302", "307"}) {
            SCOPED_TRACE(std::string(c.name) + " " + code);
            server.clear();
            Request r = redirecting(server, c.target, code);
            r.headers = {header("Authorization", "Bearer row"),
                         header("Proxy-Authorization", "Basic cHJveHk="),
                         header("Cookie", "session=1"), header("x-key", "row-key"),
                         header("X-Other", "kept")};
            r.auth.type = AuthType::ApiKey;
            r.auth.api_key_add_to = ApiKeyAddTo::Header;
            r.auth.api_key_key = "X-Key";
            r.auth.api_key_value = "{{tok}}";
            send_and_wait(r);
            ASSERT_EQ(r.status, RequestStatus::Success) << r.response.data;
            const std::vector<Recorded> got_all = server.recorded();
            ASSERT_EQ(got_all.size(), 2u);
            const Recorded& first = got_all[0];
            EXPECT_EQ(got(first, "Authorization"), "Bearer row");
            EXPECT_EQ(got(first, "Proxy-Authorization"), "Basic cHJveHk=");
            EXPECT_EQ(got(first, "Cookie"), "session=1");
            EXPECT_EQ(got(first, "X-Key"), "secret");
            const Recorded& after = got_all[1];
            EXPECT_EQ(got(after, "X-Other"), "kept");
            const std::string none = "-";
            EXPECT_EQ(got(after, "Authorization"), c.credentials_arrive ? "Bearer row" : none);
            EXPECT_EQ(got(after, "Proxy-Authorization"),
                      c.credentials_arrive ? "Basic cHJveHk=" : none);
            EXPECT_EQ(got(after, "Cookie"), c.credentials_arrive ? "session=1" : none);
            EXPECT_EQ(got(after, "X-Key"), c.credentials_arrive ? "secret" : none);
        }
    }
}

TEST_F(SendSafetyTest, AuthorizationFromTheAuthTabStaysBehindToo) {
    LoopbackServer server(std::make_unique<httplib::Server>(), redirect_routes);
    config_.follow_redirects = true;
    const std::string other = "http://localhost:" + std::to_string(server.port()) + "/rec/o";
    for (AuthType type : {AuthType::Token, AuthType::Basic}) {
        SCOPED_TRACE(static_cast<int>(type));
        server.clear();
        Request r = redirecting(server, other);
        r.auth.type = type;
        r.auth.bearer_token = "t0k";
        r.auth.basic_username = "u";
        r.auth.basic_password = "p";
        send_and_wait(r);
        ASSERT_EQ(r.status, RequestStatus::Success) << r.response.data;
        const std::vector<Recorded> got_all = server.recorded();
        ASSERT_EQ(got_all.size(), 2u);
        EXPECT_NE(got(got_all[0], "Authorization"), "-");
        EXPECT_EQ(got(got_all[1], "Authorization"), "-");
    }

    // Back to the first host after a detour: the credentials stay off for the transfer.
    server.clear();
    const std::string back = "http://127.0.0.1:" + std::to_string(server.port()) + "/rec/back";
    Request r =
        redirecting(server, "http://localhost:" + std::to_string(server.port()) + "/to?u=" + back);
    r.auth.type = AuthType::Token;
    r.auth.bearer_token = "t0k";
    send_and_wait(r);
    ASSERT_EQ(r.status, RequestStatus::Success) << r.response.data;
    const std::vector<Recorded> got_all = server.recorded();
    ASSERT_EQ(got_all.size(), 3u);
    EXPECT_EQ(got(got_all[0], "Authorization"), "Bearer t0k");
    EXPECT_EQ(got(got_all[1], "Authorization"), "-");
    EXPECT_EQ(got(got_all[2], "Authorization"), "-");

    // A later send starts with every header again.
    server.clear();
    r = redirecting(server, "/rec/same");
    r.auth.type = AuthType::Token;
    r.auth.bearer_token = "t0k";
    send_and_wait(r);
    ASSERT_EQ(server.recorded().size(), 2u);
    EXPECT_EQ(got(server.recorded()[1], "Authorization"), "Bearer t0k");
}

TEST_F(SendSafetyTest, CredentialsDoNotFollowFromHttpsDownToHttp) {
    ASSERT_TRUE(make_self_signed_certificate());
    const std::string dir = temp_dir();
    LoopbackServer secure(std::make_unique<httplib::SSLServer>((dir + "/cert.pem").c_str(),
                                                               (dir + "/key.pem").c_str()),
                          redirect_routes);
    LoopbackServer plain(std::make_unique<httplib::Server>(), redirect_routes);
    config_.follow_redirects = true;
    config_.disable_ssl_verification = true;
    Request r;
    r.url = secure.base("https") + "/to";
    QueryParam u;
    u.key = "u";
    u.value = plain.base() + "/rec/down";
    r.query_params = {u};
    r.headers = {header("Cookie", "s=1"), header("Proxy-Authorization", "Basic eA=="),
                 header("X-Other", "kept")};
    r.auth.type = AuthType::ApiKey;
    r.auth.api_key_add_to = ApiKeyAddTo::Header;
    r.auth.api_key_key = "X-Key";
    r.auth.api_key_value = "k";
    send_and_wait(r);
    ASSERT_EQ(r.status, RequestStatus::Success) << r.response.data;
    ASSERT_EQ(secure.recorded().size(), 1u);
    EXPECT_EQ(got(secure.recorded()[0], "Cookie"), "s=1");
    EXPECT_EQ(got(secure.recorded()[0], "X-Key"), "k");
    ASSERT_EQ(plain.recorded().size(), 1u);
    for (const char* name : {"Cookie", "Proxy-Authorization", "X-Key"})
        EXPECT_EQ(got(plain.recorded()[0], name), "-") << name;
    EXPECT_EQ(got(plain.recorded()[0], "X-Other"), "kept");
}

}  // namespace
}  // namespace tf::test
