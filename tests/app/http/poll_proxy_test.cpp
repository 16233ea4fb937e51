// Transfers through a proxy that libcurl takes from the environment: a tiny forwarding proxy
// and a port where nothing listens, both on loopback. A failure says it went through a proxy
// and names the variable; a transfer that libcurl sends directly says nothing of one.
#include <curl/curl.h>

#include <cstdlib>
#include <map>
#include <optional>

#include "tests/app/http/http_fixture.h"
#include "tests/support/proxy_environment.h"

namespace tf::test {
namespace {

// A plain-HTTP proxy: takes a request for an absolute address, fetches it from its server
// and answers with what came back.
std::unique_ptr<RawServer> forwarding_proxy() {
    return std::make_unique<RawServer>([](int fd, const std::string& request) {
        const std::size_t space = request.find(' ');
        const std::size_t end = request.find(' ', space + 1);
        const std::string target = request.substr(space + 1, end - space - 1);
        std::string reply = "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n";
        const std::string scheme = "http://";
        const std::size_t slash = target.find('/', scheme.size());
        if (target.compare(0, scheme.size(), scheme) == 0 && slash != std::string::npos) {
            httplib::Client client(target.substr(0, slash));
            if (auto res = client.Get(target.substr(slash))) {
                reply = "HTTP/1.1 " + std::to_string(res->status) +
                        " OK\r\nContent-Type: text/plain\r\nX-Via: test-proxy\r\nContent-Length: " +
                        std::to_string(res->body.size()) + "\r\nConnection: close\r\n\r\n" +
                        res->body;
            }
        }
        send_all(fd, reply);
    });
}

class ProxyTest : public HttpTest {};

TEST_F(ProxyTest, AFailureThroughAProxyFromTheEnvironmentSaysSoAndNamesTheVariable) {
    ProxyEnvironment environment;
    const std::unique_ptr<RawServer> proxy = forwarding_proxy();
    const std::string proxy_at = "127.0.0.1:" + std::to_string(proxy->port());
    const std::string dead_at = "127.0.0.1:" + std::to_string(dead_port());
    const std::string server = shared_server().base_url() + "/rec/proxy";
    const std::string server_by_name =
        "http://localhost:" + std::to_string(shared_server().port()) + "/rec/proxy";
    const std::string dead_server = "http://" + dead_at + "/";
    // Plain HTTP is all that listens there: sent direct, it would fail another way.
    const std::string secure = "https://127.0.0.1:" + std::to_string(shared_server().port()) + "/";
    struct Case {
        const char* what;
        std::map<std::string, std::string> env;
        std::string url;
        // The variable the failure names; empty: the transfer went direct or by a proxy that
        // answered, and says nothing of a proxy.
        const char* named;
        bool through_proxy;  // the forwarding proxy saw the request
    } cases[] = {
        {"no proxy, a dead server", {}, dead_server, "", false},
        {"a dead proxy", {{"http_proxy", "http://" + dead_at}}, server, "http_proxy", false},
        {"a dead proxy without a scheme", {{"http_proxy", dead_at}}, server, "http_proxy", false},
        {"a dead proxy with credentials",
         {{"http_proxy", "http://user:secret@" + dead_at}},
         server,
         "http_proxy",
         false},
        {"a working proxy", {{"http_proxy", "http://" + proxy_at}}, server, "", true},
        {"HTTP_PROXY is never read", {{"HTTP_PROXY", "http://" + dead_at}}, server, "", false},
        {"https_proxy is not for http", {{"https_proxy", "http://" + dead_at}}, server, "", false},
        {"ALL_PROXY", {{"ALL_PROXY", "http://" + dead_at}}, server, "ALL_PROXY", false},
        {"all_proxy before ALL_PROXY",
         {{"all_proxy", "http://" + dead_at}, {"ALL_PROXY", "http://" + proxy_at}},
         server,
         "all_proxy",
         false},
        {"the scheme's own before all_proxy",
         {{"http_proxy", "http://" + proxy_at}, {"all_proxy", "http://" + dead_at}},
         server,
         "",
         true},
        {"an empty variable is not set",
         {{"http_proxy", ""}, {"ALL_PROXY", "http://" + dead_at}},
         server,
         "ALL_PROXY",
         false},
        {"no_proxy names the host",
         {{"http_proxy", "http://" + dead_at}, {"no_proxy", "127.0.0.1"}},
         server,
         "",
         false},
        {"NO_PROXY names its network",
         {{"http_proxy", "http://" + dead_at}, {"NO_PROXY", "10.0.0.1, 127.0.0.0/8"}},
         server,
         "",
         false},
        {"no_proxy names another host",
         {{"http_proxy", "http://" + dead_at}, {"no_proxy", "example.com,.test"}},
         server,
         "http_proxy",
         false},
        {"no_proxy names the host's domain",
         {{"http_proxy", "http://" + dead_at}, {"no_proxy", ".localhost"}},
         server_by_name,
         "",
         false},
        {"no_proxy before NO_PROXY",
         {{"http_proxy", "http://" + dead_at}, {"no_proxy", "example.com"}, {"NO_PROXY", "*"}},
         server,
         "http_proxy",
         false},
        {"a star names every host",
         {{"http_proxy", "http://" + dead_at}, {"no_proxy", "*"}},
         server,
         "",
         false},
        {"https through HTTPS_PROXY",
         {{"HTTPS_PROXY", "http://" + dead_at}},
         secure,
         "HTTPS_PROXY",
         false},
        {"https_proxy before HTTPS_PROXY",
         {{"https_proxy", "http://" + dead_at}, {"HTTPS_PROXY", "http://" + proxy_at}},
         secure,
         "https_proxy",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        environment.set(c.env);
        const std::size_t proxied_before = proxy->requests().size();
        Request r;
        r.url = c.url;
        send_and_wait(r);
        const bool proxied = proxy->requests().size() > proxied_before;
        EXPECT_EQ(proxied, c.through_proxy);
        const std::string named = c.named;
        const bool dead_end = named != "" || c.url == dead_server || c.url == secure;
        if (!dead_end) {
            EXPECT_EQ(r.status, RequestStatus::Success) << r.response.data;
            EXPECT_EQ(r.response.data, "ok");
            continue;
        }
        ASSERT_EQ(r.status, RequestStatus::Error);
        const bool mentions_proxy = r.response.data.find("proxy") != std::string::npos ||
                                    r.response.failure.find("proxy") != std::string::npos;
        if (named.empty()) {
            EXPECT_FALSE(mentions_proxy) << r.response.data;
            continue;
        }
        // libcurl's own text names the proxy's port as if it were the server's; the note
        // after it says where that address came from.
        EXPECT_NE(r.response.data.find(dead_at.substr(dead_at.find(':') + 1)), std::string::npos)
            << r.response.data;
        const std::string note = "\nThe request went through the proxy " + dead_at +
                                 ", set in the environment variable " + named + ".";
        EXPECT_TRUE(r.response.data.ends_with(note)) << r.response.data;
        EXPECT_EQ(r.response.failure, std::string(curl_easy_strerror(CURLE_COULDNT_CONNECT)) +
                                          " (proxy from " + named + ")");
        EXPECT_EQ(r.response.data.find("secret"), std::string::npos) << "no password shown";
    }
}

}  // namespace
}  // namespace tf::test
