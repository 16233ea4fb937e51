// What several benchmarks ask of the process and of a raw socket: a line of
// /proc/self/status, and a whole buffer sent on a socket.
#pragma once

#include <sys/socket.h>
#include <sys/types.h>

#include <fstream>
#include <string>
#include <string_view>

namespace tf::bench {

// The kB value of `field` ("VmRSS", "VmHWM") in /proc/self/status; -1 when it is not there.
inline long status_kib(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(in, line)) {
        if (line.rfind(key, 0) == 0) return std::stol(line.substr(key.size()));
    }
    return -1;
}

// Sends all of `bytes` on `fd`, going on after short sends; false when the peer went.
inline bool send_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace tf::bench
