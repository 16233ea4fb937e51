// The sockets of runs: which socket carries a run's connection, so that a cancel shuts it
// down from the main thread at once, whatever the poll thread is busy with. libcurl tells of
// each socket it opens; a run on a connection kept from an earlier run is told only the
// addresses of the connection it got, and its socket is the kept one with those ends.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "app/http/transfer.h"

namespace tf {

namespace {

// The sockets libcurl opened for connections, each with the runs it carries now: one, none
// while the connection waits in libcurl's cache for the next run, or several sharing it
// (streams of one HTTP/2 connection). A socket is closed under this lock (libcurl closes its
// sockets through transfer_socket_closing), so a cancel that shuts a socket down under it
// never reaches a number that names something else by then.
struct SocketRuns {
    std::mutex mutex;
    std::unordered_map<curl_socket_t, std::vector<Transfer*>> runs;
};

SocketRuns& socket_runs() {
    static SocketRuns& s = *new SocketRuns;  // never destroyed: sockets close late
    return s;
}

// Whether one end of the socket (its own, or its peer's) has this address and port, written
// as libcurl writes them. A socket without such an address (a Unix-domain one) has none.
bool end_is(int fd, bool own, const char* address, int port) {
    sockaddr_storage a{};
    socklen_t len = sizeof a;
    auto* any = reinterpret_cast<sockaddr*>(&a);
    if ((own ? ::getsockname(fd, any, &len) : ::getpeername(fd, any, &len)) != 0) return false;
    char text[INET6_ADDRSTRLEN] = {};
    int found_port = -1;
    if (a.ss_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(&a);
        if (!::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) return false;
        found_port = ntohs(in->sin_port);
    } else if (a.ss_family == AF_INET6) {
        const auto* in = reinterpret_cast<const sockaddr_in6*>(&a);
        if (!::inet_ntop(AF_INET6, &in->sin6_addr, text, sizeof text)) return false;
        found_port = ntohs(in->sin6_port);
    } else {
        return false;
    }
    return found_port == port && address && std::strcmp(text, address) == 0;
}

void drop_run(std::vector<Transfer*>& runs, const Transfer* t) {
    runs.erase(std::remove(runs.begin(), runs.end(), t), runs.end());
}

}  // namespace

int transfer_socket_opened(void* transfer, curl_socket_t fd, curlsocktype purpose) {
    if (purpose != CURLSOCKTYPE_IPCXN) return CURL_SOCKOPT_OK;
    auto* t = static_cast<Transfer*>(transfer);
    SocketRuns& s = socket_runs();
    std::lock_guard lock(s.mutex);
    // A run is carried by one connection at a time (the one it left for a redirect stays in
    // libcurl's cache); when two addresses are tried at once, the ready connection says
    // which socket won.
    for (auto& [other, runs] : s.runs) drop_run(runs, t);
    s.runs[fd] = {t};
    t->socket = fd;
    return CURL_SOCKOPT_OK;
}

int transfer_connection_ready(void* transfer, char* peer_address, char* own_address, int peer_port,
                              int own_port) {
    auto* t = static_cast<Transfer*>(transfer);
    SocketRuns& s = socket_runs();
    std::lock_guard lock(s.mutex);
    for (auto& [fd, runs] : s.runs) {
        if (!end_is(fd, true, own_address, own_port) || !end_is(fd, false, peer_address, peer_port))
            continue;
        for (auto& [other, carried] : s.runs) {
            if (other != fd) drop_run(carried, t);
        }
        if (std::find(runs.begin(), runs.end(), t) == runs.end()) runs.push_back(t);
        t->socket = fd;
        break;
    }
    return CURL_PREREQFUNC_OK;
}

int transfer_socket_closing(void*, curl_socket_t fd) {
    SocketRuns& s = socket_runs();
    std::lock_guard lock(s.mutex);
    if (auto it = s.runs.find(fd); it != s.runs.end()) {
        const std::vector<Transfer*> runs = std::move(it->second);
        s.runs.erase(it);
        for (Transfer* t : runs) {
            if (t->socket != fd) continue;
            // Another socket opened for the run (two addresses tried at once) is its socket.
            t->socket = -1;
            for (const auto& [other, carried] : s.runs) {
                if (std::find(carried.begin(), carried.end(), t) != carried.end())
                    t->socket = other;
            }
        }
    }
    return ::close(fd);
}

void transfer_forget_socket(Transfer& t) {
    SocketRuns& s = socket_runs();
    std::lock_guard lock(s.mutex);
    // The sockets stay known while libcurl keeps their connections for later runs.
    for (auto& [fd, runs] : s.runs) drop_run(runs, &t);
    t.socket = -1;
}

void transfer_shut_socket(Transfer& t) {
    SocketRuns& s = socket_runs();
    std::lock_guard lock(s.mutex);
    if (t.socket < 0) return;
    // A connection that carries other runs too stays: the poll thread ends this run alone.
    const auto it = s.runs.find(t.socket);
    if (it != s.runs.end() && it->second.size() == 1 && it->second.front() == &t)
        ::shutdown(t.socket, SHUT_RDWR);
}

}  // namespace tf
