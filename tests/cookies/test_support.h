// Helpers of the cookie and cURL-text tests: a loopback HTTP server and a private data folder.
#pragma once

#include <httplib.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/process.h"

namespace tf::test {

// An httplib server on 127.0.0.1 with a free port, listening on its own thread.
class LoopbackServer {
public:
    httplib::Server server;

    LoopbackServer() = default;
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;
    ~LoopbackServer() { stop(); }

    // Call after the routes are set.
    bool start();
    void stop();
    int port() const { return port_; }
    std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    int port_ = -1;
    std::thread thread_;
};

// XDG_DATA_HOME of the test program: a scratch folder made before main.
const std::filesystem::path& data_home();

void write_file(const std::filesystem::path& path, const std::string& data);

}  // namespace tf::test
