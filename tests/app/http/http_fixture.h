// Servers and helpers for the transfer tests: the shared loopback server, a raw socket
// server for responses cpp-httplib cannot produce, and a fixture with the HTTP layer started
// and an environment.
#pragma once

#include <httplib.h>

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/http/poll.h"
#include "app/http/send.h"
#include "app/http/transfer.h"
#include "app/model/config.h"
#include "tests/support/loopback.h"

namespace tf::test {

// The server every test shares (started with the test program):
//   any method /rec/...      records the request, answers "ok"
//   GET /json                JSON with escapes ('\u00e9', '\u0022')
//   GET /plain-escapes       text/plain 'caf\u00e9 cr\u00e8me'
//   GET /ascii-escapes       text/plain 'x\u0041\u0042'
//   GET /binary-escapes      no text: a NUL, then escapes
//   GET /empty-json          empty application/json body
//   GET /slow                "first" at once, then a byte every 20 ms for 10 s
//   GET /sse  n=N ms=D        N events, one small chunk every D ms, then the end
//   GET /redirect            302 to /json
//   GET /cookies             two Set-Cookie, two Vary
//   GET /huge-header         a 60 000-byte header value
LoopbackServer& shared_server();

bool send_all(int fd, std::string_view bytes);

// Accepts connections on 127.0.0.1 and hands each, with the raw request text, to `handler`,
// which writes whatever bytes it likes; the connection is closed when the handler returns.
class RawServer {
public:
    using Handler = std::function<void(int fd, const std::string& request)>;
    explicit RawServer(Handler handler);
    ~RawServer();
    int port() const { return port_; }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::vector<std::string> requests();

private:
    void serve(int fd);
    Handler handler_;
    int listen_fd_ = -1;
    int port_ = 0;
    std::thread accept_thread_;
    std::mutex mutex_;
    std::vector<std::thread> connections_;
    std::vector<std::string> requests_;
};

// The raw request with its multipart boundary (random per request) named BOUNDARY throughout.
std::string with_fixed_boundary(std::string raw);

// Whether the request still holds a handle of a run (easy handle, header list, form, body
// file); none once the run has ended.
inline bool holds_handles(const Request& r) {
    if (!r.transfer) return false;
    const TransferHandles& h = r.transfer->handles;
    return h.easy || h.headers || h.form || h.body_file;
}

// Starts the HTTP layer once per test program.
class HttpEnvironment : public ::testing::Environment {
public:
    void SetUp() override;
    void TearDown() override;
};

// Default settings and an environment that defines `user` and `tok`; sends use them and no
// cookie jar.
class HttpTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    void set_variable(const std::string& name, const std::string& value);
    SendContext context() const { return {config_, &env_, nullptr}; }
    void send(Request& r) { send_request(r, context()); }
    // Sends and waits for the outcome; fails the test when it does not come in time.
    void send_and_wait(Request& r, std::chrono::milliseconds limit = std::chrono::seconds(10));
    // Waits until `ready` holds for the request (checked under the HTTP lock).
    bool wait_until(const Request& r, const std::function<bool(const Request&)>& ready,
                    std::chrono::milliseconds limit = std::chrono::seconds(10));
    // Waits until the running request has received at least `bytes` body bytes.
    bool wait_for_bytes(const Request& r, std::size_t bytes,
                        std::chrono::milliseconds limit = std::chrono::seconds(10));
    std::string temp_dir();
    // A self-signed certificate for 127.0.0.1 made with openssl in temp_dir(): cert.pem and
    // key.pem there; false when openssl failed.
    bool make_self_signed_certificate();
    std::string write_temp_file(const std::string& name, const std::string& bytes);

    Config config_;
    Environment env_;
    std::string temp_dir_;
};

}  // namespace tf::test
