// A cpp-httplib server (plain or TLS) on 127.0.0.1 with a free port, listening on a thread
// of its own, that can record what arrives. The loopback server of every HTTP test.
#pragma once

#include <httplib.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tf::test {

struct Recorded {
    std::string method;
    std::string target;
    httplib::Headers headers;
    std::string body;
    httplib::MultipartFormDataMap files;
};

class LoopbackServer {
public:
    using Routes = std::function<void(httplib::Server&, LoopbackServer&)>;

    // A plain HTTP server: set the routes on server(), then start().
    LoopbackServer();
    // Registers `routes` on `server` and starts at once.
    LoopbackServer(std::unique_ptr<httplib::Server> server, const Routes& routes);
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;
    ~LoopbackServer();

    httplib::Server& server() { return *server_; }
    // Binds and listens; false when the server does not come up.
    bool start();
    void stop();
    int port() const { return port_; }
    std::string base(const char* scheme = "http") const;
    std::string base_url() const { return base(); }

    void record(const httplib::Request& req);
    std::vector<Recorded> recorded();
    void clear();

private:
    std::unique_ptr<httplib::Server> server_;
    int port_ = -1;
    std::thread thread_;
    std::mutex mutex_;
    std::vector<Recorded> recorded_;
};

}  // namespace tf::test
