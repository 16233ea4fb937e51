/*
 * Runs an HTTP server on a thread of its own and keeps a copy of each request handed to record().
 * start() binds the port, gives the blocking accept loop to the thread and waits until the server
 * reports that it runs; stop() ends that loop and joins the thread. One mutex guards the recorded
 * list, since handlers and the test reach it from different threads.
 */
#include "tests/support/loopback.h"

#include <chrono>

namespace tf::test {

LoopbackServer::LoopbackServer() : server_(std::make_unique<httplib::Server>()) {}

LoopbackServer::LoopbackServer(std::unique_ptr<httplib::Server> server, const Routes& routes)
    : server_(std::move(server)) {
    routes(*server_, *this);
    start();
}

LoopbackServer::~LoopbackServer() {
    stop();
}

bool LoopbackServer::start() {
    // A closing server waits this long for kept-alive connections to go quiet.
    server_->set_keep_alive_timeout(1);
    server_->set_tcp_nodelay(true);
    // Binding happens on the caller's thread, so port_ is set before anything listens; a failed
    // bind returns before a thread exists.
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) return false;
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // stop() before the server runs would leave its thread in accept() for ever.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!server_->is_running() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return server_->is_running();
}

void LoopbackServer::stop() {
    // Without a running thread there is nothing to end, so a second call does nothing.
    if (thread_.joinable()) {
        server_->stop();
        thread_.join();
    }
}

std::string LoopbackServer::base(const char* scheme) const {
    return std::string(scheme) + "://127.0.0.1:" + std::to_string(port_);
}

void LoopbackServer::record(const httplib::Request& req) {
    std::lock_guard<std::mutex> lock(mutex_);
    recorded_.push_back({req.method, req.target, req.headers, req.body, req.files});
}

std::vector<Recorded> LoopbackServer::recorded() {
    // Gives a copy made under the lock, which the test can read while requests still arrive.
    std::lock_guard<std::mutex> lock(mutex_);
    return recorded_;
}

void LoopbackServer::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    recorded_.clear();
}

}  // namespace tf::test
