#include "test_support.h"

#include <chrono>
#include <fstream>

namespace tf::test {

namespace {

// The program's data folder (and so its store) lives in a scratch folder for the whole test
// program: nothing may touch the user's own. Set before main, while no thread runs.
struct PrivateDataFolder {
    ScratchDir dir;
    PrivateDataFolder() { setenv("XDG_DATA_HOME", dir.path().c_str(), 1); }
};
const PrivateDataFolder private_data_folder;

}  // namespace

const std::filesystem::path& data_home() {
    return private_data_folder.dir.path();
}

bool LoopbackServer::start() {
    port_ = server.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) return false;
    thread_ = std::thread([this] { server.listen_after_bind(); });
    for (int i = 0; i < 500 && !server.is_running(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return server.is_running();
}

void LoopbackServer::stop() {
    if (thread_.joinable()) {
        server.stop();
        thread_.join();
    }
}

void write_file(const std::filesystem::path& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << data;
}

}  // namespace tf::test
