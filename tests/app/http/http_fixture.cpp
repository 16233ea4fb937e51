/*
 * Provides the servers the HTTP tests talk to, the set-up around each test, and the main that runs
 * them. A raw socket server answers each connection on a thread of its own through a handler that
 * writes the bytes itself, while a shared loopback server offers fixed routes with plain, streamed
 * and unusual responses. The global environment creates that shared server and starts the HTTP
 * side before the tests, and takes both down in reverse order. Tests send a request and then poll
 * its state under the HTTP lock until it is what they wait for.
 */
#include "tests/app/http/http_fixture.h"

#include <arpa/inet.h>
#include <poll.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/http/http_text.h"

namespace tf::test {

// A socket may take only part of the bytes, so the loop goes on from where the last send stopped.
// MSG_NOSIGNAL turns a closed peer into a false return instead of a SIGPIPE, which would end the
// test program.
bool send_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

RawServer::RawServer(Handler handler) : handler_(std::move(handler)) {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port, so servers don't collide; getsockname below reads
    // the choice back.
    addr.sin_port = 0;
    ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listen_fd_, 16);
    socklen_t len = sizeof addr;
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    accept_thread_ = std::thread([this] {
        while (true) {
            const int fd = ::accept(listen_fd_, nullptr, nullptr);
            // accept fails once the destructor shuts the listening socket down, which is how this
            // thread ends.
            if (fd < 0) return;
            std::lock_guard<std::mutex> lock(mutex_);
            connections_.emplace_back([this, fd] { serve(fd); });
        }
    });
}

RawServer::~RawServer() {
    ::shutdown(listen_fd_, SHUT_RDWR);
    ::close(listen_fd_);
    accept_thread_.join();
    // The accept thread is gone by now, so no connection can be added. The threads are moved out
    // and joined without the lock, because serve takes the same mutex to record its request and a
    // join under it would deadlock.
    std::vector<std::thread> connections;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        connections.swap(connections_);
    }
    for (auto& t : connections) t.join();
}

std::vector<std::string> RawServer::requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

// Reads one request, records it, hands the socket to the handler and closes it, so a connection
// carries a single exchange. A peer that closes or stays silent for five seconds ends the reading,
// and whatever had arrived is still recorded and handled.
void RawServer::serve(int fd) {
    std::string request;
    char buf[4096];
    std::size_t header_end = std::string::npos;
    std::size_t want = 0;
    while (true) {
        if (header_end != std::string::npos && request.size() >= want) break;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 5000) <= 0) break;
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        request.append(buf, static_cast<std::size_t>(n));
        if (header_end == std::string::npos) {
            header_end = request.find("\r\n\r\n");
            if (header_end != std::string::npos) {
                std::size_t length = 0;
                const auto cl = request.find("Content-Length: ");
                // A match beyond the head would be body text and is ignored.
                if (cl != std::string::npos && cl < header_end)
                    length = std::strtoul(request.c_str() + cl + 16, nullptr, 10);
                // The head, its four-byte blank line and the body: a head of 100 bytes with a
                // length of 20 gives 124. With no length found, the request is complete at the
                // blank line.
                want = header_end + 4 + length;
                // A client that asks before sending its body (Expect: 100-continue) is told to go
                // on.
                if (ascii_lower(request.substr(0, header_end)).find("\r\nexpect: 100-continue") !=
                    std::string::npos)
                    send_all(fd, "HTTP/1.1 100 Continue\r\n\r\n");
            }
        }
    }
    {
        // Recorded before the handler answers, so a test that has seen the response also finds the
        // request in requests().
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(request);
    }
    handler_(fd, request);
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
}

// Puts BOUNDARY wherever the multipart boundary named in the head occurs, so captured requests
// compare equal despite differing boundaries. Text without a boundary in its head comes back
// unchanged. Content-Length keeps its old number even when the replacement changes the size.
std::string with_fixed_boundary(std::string raw) {
    const std::size_t b = raw.find("boundary=");
    if (b == std::string::npos || b > raw.find("\r\n\r\n")) return raw;
    const std::size_t end = raw.find("\r\n", b);
    const std::string boundary = raw.substr(b + 9, end - b - 9);
    for (std::size_t p = raw.find(boundary); p != std::string::npos;
         p = raw.find(boundary, p + 8)) {
        raw.replace(p, boundary.size(), "BOUNDARY");
    }
    return raw;
}

namespace {

// Set only between HttpEnvironment's SetUp and TearDown; shared_server() dereferences it
// unchecked, so it must not be called outside that span.
LoopbackServer* g_shared = nullptr;

void shared_routes(httplib::Server& s, LoopbackServer& self) {
    auto record = [&self](const httplib::Request& req, httplib::Response& res) {
        self.record(req);
        res.set_content("ok", "text/plain");
    };
    s.Get("/rec/.*", record);
    s.Post("/rec/.*", record);
    s.Put("/rec/.*", record);
    s.Delete("/rec/.*", record);
    s.Patch("/rec/.*", record);
    s.Options("/rec/.*", record);
    s.Get("/json", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"a":[1,2],"s":"caf\u00e9 \u0022q\u0022 cr\u00e8me"})",
                        "Application/JSON; charset=UTF-8");
    });
    s.Get("/plain-escapes", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"(caf\u00e9 cr\u00e8me)", "text/plain");
    });
    s.Get("/ascii-escapes", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"(x\u0041\u0042)", "text/plain");
    });
    s.Get("/binary-escapes", [](const httplib::Request&, httplib::Response& res) {
        // The body starts with a zero byte, so its length comes from sizeof, less the terminator;
        // taken as a C string it would be empty.
        static const char body[] = "\0 caf\\u00e9 cr\\u00e8me";
        res.set_content(std::string(body, sizeof body - 1), "application/octet-stream");
    });
    // Already formatted as the pretty text would be; with ?nl a line break follows it.
    s.Get("/pretty-json", [](const httplib::Request& req, httplib::Response& res) {
        std::string body = "{\n  \"a\": [\n    1,\n    2\n  ]\n}";
        if (req.has_param("nl")) body += "\n";
        res.set_content(body, "application/json");
    });
    // A JSON text (one string) of exactly N bytes.
    s.Get(R"(/json-of-size/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
        const std::size_t n = std::stoul(req.matches[1]);
        // The two quotes count towards the size: 10 gives eight x's. The number must be at least
        // 2, as the subtraction is unsigned.
        res.set_content("\"" + std::string(n - 2, 'x') + "\"", "application/json");
    });
    s.Get("/empty-json", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("", "application/json");
    });
    s.Get("/slow", [](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("text/plain", [](size_t offset, httplib::DataSink& sink) {
            if (offset == 0) return sink.write("first", 5);
            // The offset counts bytes sent, so after "first" come dots at offsets 5 to 500: 496 of
            // them, about ten seconds in all. A client that leaves earlier ends the stream through
            // is_writable.
            if (offset > 500) {
                sink.done();
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            return sink.is_writable() && sink.write(".", 1);
        });
    });
    s.Get("/sse", [](const httplib::Request& req, httplib::Response& res) {
        const int n = std::stoi(req.get_param_value("n"));
        const int ms = std::stoi(req.get_param_value("ms"));
        // Counts events, which the byte offset can't tell. It is shared because the provider runs
        // after this handler has returned and can't change its own const captures.
        auto sent = std::make_shared<int>(0);
        res.set_chunked_content_provider(
            "text/event-stream", [n, ms, sent](size_t, httplib::DataSink& sink) {
                if (*sent == n) {
                    sink.done();
                    return true;
                }
                if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
                const std::string ev = "event: tick\ndata: " + std::to_string(*sent) + "\n\n";
                ++*sent;
                // Two writes per event, so events also arrive cut in the middle.
                return sink.write(ev.data(), 7) && sink.write(ev.data() + 7, ev.size() - 7);
            });
    });
    s.Get("/redirect", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("X-Before", "1");
        res.set_redirect("/json");
    });
    s.Get("/cookies", [](const httplib::Request&, httplib::Response& res) {
        // set_header adds a line rather than replacing one, so both cookies and both Vary values
        // go out separately.
        res.set_header("Set-Cookie", "a=1; Path=/");
        res.set_header("Set-Cookie", "b=2");
        res.set_header("Vary", "Accept");
        res.set_header("Vary", "Origin");
        res.set_content("c", "text/plain");
    });
    s.Get("/huge-header", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("X-Big", std::string(60000, 'h'));
        res.set_content("big", "text/plain");
    });
}

}  // namespace

LoopbackServer& shared_server() {
    return *g_shared;
}

void HttpEnvironment::SetUp() {
    g_shared = new LoopbackServer(std::make_unique<httplib::Server>(), shared_routes);
    std::string error;
    ASSERT_TRUE(http_start(nullptr, &error)) << error;
}

void HttpEnvironment::TearDown() {
    // The server is still there while http_cleanup runs.
    http_cleanup();
    delete g_shared;
    g_shared = nullptr;
}

void HttpTest::SetUp() {
    config_ = Config{};
    config_.timeout_ms = 10000;
    env_ = Environment{};
    env_.id.value = 11;
    set_variable("user", "alice");
    set_variable("tok", "secret");
}

void HttpTest::TearDown() {
    if (!temp_dir_.empty()) std::filesystem::remove_all(temp_dir_);
}

// Appends without looking for the name, so setting "user" again leaves two rows, SetUp's first.
void HttpTest::set_variable(const std::string& name, const std::string& value) {
    EnvironmentVariableField f;
    f.variable = name;
    f.value = value;
    env_.variables.push_back(f);
}

// A missed limit is a fatal failure, but ASSERT leaves only this helper; the calling test carries
// on.
void HttpTest::send_and_wait(Request& r, std::chrono::milliseconds limit) {
    send(r);
    ASSERT_TRUE(http_wait_for_request(r, limit)) << "no outcome for " << r.url;
}

// Calls ready with the HTTP lock held, and lets the lock go before sleeping so that others can
// take it between polls. With a limit of zero, ready is not called and the result is false.
bool HttpTest::wait_until(const Request& r, const std::function<bool(const Request&)>& ready,
                          std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        {
            HttpLock lock = http_lock();
            if (ready(r)) return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

bool HttpTest::wait_for_bytes(const Request& r, std::size_t bytes,
                              std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        {
            HttpLock lock = http_lock();
            // At least, not exactly: several bytes can arrive between two polls.
            if (request_bytes_received(lock, r) >= static_cast<std::int64_t>(bytes)) return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

std::string HttpTest::temp_dir() {
    if (temp_dir_.empty()) {
        // mkdtemp writes the chosen name over the X's, so it needs a writable buffer. The folder
        // is made on first use and TearDown removes it.
        std::string pattern = (std::filesystem::temp_directory_path() / "tf_http_XXXXXX").string();
        temp_dir_ = ::mkdtemp(pattern.data());
    }
    return temp_dir_;
}

// False when the openssl command fails, for instance because the tool isn't installed. The address
// is given as a subjectAltName because clients check an IP address against that, and -nodes leaves
// the key without a passphrase to ask for.
bool HttpTest::make_self_signed_certificate() {
    const std::string dir = temp_dir();
    const std::string cmd =
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1"
        " -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout " +
        dir + "/key.pem -out " + dir + "/cert.pem >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

std::string HttpTest::write_temp_file(const std::string& name, const std::string& bytes) {
    const std::string path = temp_dir() + "/" + name;
    // The temporary stream closes at the end of this statement, so the file is written out before
    // its path is returned.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

}  // namespace tf::test

// GoogleTest takes ownership of the environment registered here and deletes it itself.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new tf::test::HttpEnvironment);
    return RUN_ALL_TESTS();
}
