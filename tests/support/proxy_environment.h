// The proxy variables libcurl reads, set for one test and put back afterwards, and a port on
// loopback where nothing listens.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <string>

namespace tf::test {

inline const char* const PROXY_VARIABLES[] = {"http_proxy",  "HTTP_PROXY", "https_proxy",
                                              "HTTPS_PROXY", "all_proxy",  "ALL_PROXY",
                                              "no_proxy",    "NO_PROXY"};

// Sets the proxy variables of one case, every other one unset; puts back what the process
// had when it goes.
class ProxyEnvironment {
public:
    ProxyEnvironment() {
        for (const char* name : PROXY_VARIABLES) {
            if (const char* value = std::getenv(name)) saved_[name] = value;
        }
    }
    ~ProxyEnvironment() {
        for (const char* name : PROXY_VARIABLES) {
            const auto it = saved_.find(name);
            if (it == saved_.end()) {
                ::unsetenv(name);
            } else {
                ::setenv(name, it->second.c_str(), 1);
            }
        }
    }
    void set(const std::map<std::string, std::string>& values) {
        for (const char* name : PROXY_VARIABLES) ::unsetenv(name);
        for (const auto& [name, value] : values) ::setenv(name.c_str(), value.c_str(), 1);
    }

private:
    std::map<std::string, std::string> saved_;
};

// A port on 127.0.0.1 where nothing listens: bound, then closed again.
inline int dead_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

}  // namespace tf::test
