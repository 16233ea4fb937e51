// Helpers of the cookie and cURL-text tests: a loopback HTTP server, a scratch folder and
// running a program with an argument vector.
#pragma once

#include <httplib.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/files.h"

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

// A fresh folder under the system's temporary folder, removed with its contents at the end.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

struct ProcessResult {
    int exit_code = -1;  // -1 when it could not start or did not exit normally
    std::string out;
    std::string err;
};

// Runs argv[0] (looked up on PATH) with no shell in between, in `cwd` when not empty,
// capturing its standard output and error. `env`, when given, is the whole environment
// ("NAME=value" entries) of the program instead of ours.
ProcessResult run_process(const std::vector<std::string>& argv, const std::string& cwd = {},
                          const std::vector<std::string>* env = nullptr);

// XDG_DATA_HOME of the test program: a scratch folder made before main.
const std::filesystem::path& data_home();

void write_file(const std::filesystem::path& path, const std::string& data);

}  // namespace tf::test
