// Certificate verification against a self-signed TLS server made at test time, directly and
// through a tunnelling proxy named in the environment.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

#include "app/http/poll.h"
#include "base/text.h"
#include "tests/app/http/http_fixture.h"
#include "tests/support/proxy_environment.h"

namespace tf::test {
namespace {

class TlsTest : public HttpTest {};

TEST_F(TlsTest, VerificationOnAndOff) {
    // The server below loads cert.pem and key.pem in its constructor, so the certificate has to
    // exist by then; ASSERT ends the test if it could not be made.
    ASSERT_TRUE(make_self_signed_certificate());
    const std::string dir = temp_dir();
    LoopbackServer server(std::make_unique<httplib::SSLServer>((dir + "/cert.pem").c_str(),
                                                               (dir + "/key.pem").c_str()),
                          [](httplib::Server& s, LoopbackServer&) {
                              s.Get("/", [](const httplib::Request&, httplib::Response& res) {
                                  res.set_content("secure", "text/plain");
                              });
                          });

    Request r;
    r.url = server.base("https") + "/";
    send_and_wait(r);
    EXPECT_EQ(r.status, RequestStatus::Error);
    EXPECT_EQ(r.response.data,
              "Failed to verify the SSL certificate. To ignore this warning and force a response, "
              "toggle the \"Disable SSL Verification\" option in settings.\n"
              "Or alternatively, set up a CA store if this is a self-signed certificate.");
    // The handshake failed before any HTTP answer, so there is no status code.
    EXPECT_EQ(r.response.status_code, 0);

    // The same request is sent again with only the setting changed, so the success shows that
    // verification alone was what failed.
    config_.disable_ssl_verification = true;
    send_and_wait(r);
    ASSERT_EQ(r.status, RequestStatus::Success) << r.response.data;
    EXPECT_EQ(r.response.data, "secure");
    EXPECT_FALSE(r.response.over_plaintext);
}

// A proxy that tunnels: answers CONNECT to a port on loopback and relays bytes both ways until
// either side closes.
std::unique_ptr<RawServer> tunnelling_proxy() {
    return std::make_unique<RawServer>([](int fd, const std::string& request) {
        const std::size_t colon = request.find(':');
        const std::size_t space = request.find(' ', colon);
        if (request.rfind("CONNECT ", 0) != 0 || colon == std::string::npos) return;
        const int port = std::atoi(request.substr(colon + 1, space - colon - 1).c_str());
        const int up = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(up, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ::close(up);
            return;
        }
        // The 200 is sent only once the far side is connected; after it the client starts TLS and
        // the bytes are relayed unread.
        send_all(fd, "HTTP/1.1 200 Connection established\r\n\r\n");
        // p[0] is the client and p[1] the server, so p[1 - i] is the other end.
        pollfd p[2] = {{fd, POLLIN, 0}, {up, POLLIN, 0}};
        char buf[16384];
        // Five seconds without traffic make poll return 0, which ends the relay too, so a stalled
        // connection cannot hold it for ever.
        for (bool open = true; open && ::poll(p, 2, 5000) > 0;) {
            for (int i = 0; i < 2 && open; ++i) {
                // POLLHUP is let through so that recv runs and returns 0, which clears open.
                if (!(p[i].revents & (POLLIN | POLLHUP))) continue;
                const ssize_t n = ::recv(p[i].fd, buf, sizeof buf, 0);
                // A short send would lose bytes, so it ends the relay as a close does.
                // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE, which would kill the test
                // process.
                open = n > 0 &&
                       ::send(p[1 - i].fd, buf, static_cast<std::size_t>(n), MSG_NOSIGNAL) == n;
            }
        }
        ::close(up);
    });
}

// The failure's toast shows one line of a long text: the proxy's variable must be in it.
TEST_F(TlsTest, AFailedVerificationThroughAProxyNamesTheVariableWhereTheToastShowsIt) {
    ASSERT_TRUE(make_self_signed_certificate());
    const std::string dir = temp_dir();
    LoopbackServer server(std::make_unique<httplib::SSLServer>((dir + "/cert.pem").c_str(),
                                                               (dir + "/key.pem").c_str()),
                          [](httplib::Server& s, LoopbackServer&) {
                              s.Get("/", [](const httplib::Request&, httplib::Response& res) {
                                  res.set_content("secure", "text/plain");
                              });
                          });
    const std::unique_ptr<RawServer> proxy = tunnelling_proxy();
    ProxyEnvironment environment;
    environment.set({{"https_proxy", proxy->base()}});
    // Failures left from earlier sends are taken out first, so that the single one counted below
    // belongs to this request.
    http_take_failures();
    Request r;
    // A long name uses up room in the line, so the texts looked for below must come early in the
    // reason.
    r.name = std::string(40, 'n');
    r.url = server.base("https") + "/";
    send_and_wait(r);
    ASSERT_EQ(r.status, RequestStatus::Error);
    // One request at the proxy proves that https_proxy was followed; a direct connection would
    // fail verification too.
    ASSERT_EQ(proxy->requests().size(), 1u) << "through the proxy";
    EXPECT_EQ(r.response.failure,
              "SSL peer certificate or SSH remote key was not OK (proxy "
              "from https_proxy)");
    EXPECT_TRUE(r.response.data.starts_with("Failed to verify the SSL certificate."))
        << r.response.data;
    const std::vector<TransferFailure> failures = http_take_failures();
    ASSERT_EQ(failures.size(), 1u);
    // What the toast keeps of "<name>" failed: <reason>.
    const std::string shown = display_name("\"" + r.name + "\" failed: " + failures[0].reason);
    EXPECT_NE(shown.find("set in the environment variable https_proxy."), std::string::npos)
        << shown;
    EXPECT_NE(shown.find("Failed to verify the SSL certificate."), std::string::npos) << shown;
}

}  // namespace
}  // namespace tf::test
