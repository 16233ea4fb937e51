// bench_bomb ENCODING MIB TYPE TIMEOUT_MS CANCEL_MS [CANCEL_AT_MIB [kept]]
//   A server in a child process (its memory is not counted) sends MIB MiB of zeros, or of
//   "data: x" events when TYPE is "events" (text/event-stream), compressed in ENCODING
//   ("gzip", "deflate", "br", "zstd", or nested as "gzip, gzip"), as one response; when TYPE
//   is "line", an event stream of one event whose "event:" line is MIB MiB long, sent as it
//   is (ENCODING "identity"). This process fetches it through send_request and the poll
//   thread with the time-out TIMEOUT_MS (0: none), while this thread plays the frame loop:
//   every millisecond it takes the HTTP lock, as a frame does, and with CANCEL_MS > 0 it
//   cancels the request that long after the send, with CANCEL_AT_MIB > 0 once that much of
//   the body has arrived. With "kept" a small request goes first, and the response comes on
//   the connection kept from it. Prints one line:
//   "<peak RSS MB> <seconds to the outcome> <ms from the cancel to the outcome, or -1>
//    <longest lock wait ms> <body MB received> <events> <ms from the cancel until the server
//    saw the connection go, or -1> <CPU ms of this process in the half second after the
//    outcome> <outcome>".
//   TF_BENCH_TRACE=1 lists every lock wait over 5 ms.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "app/actions/app_state.h"
#include "app/http/poll.h"
#include "app/http/send.h"
#include "bench/bench_proc.h"
#include "tests/app/http/bombs.h"

using tf::bench::send_all;
using tf::bench::status_kib;

namespace {

constexpr std::size_t MIB = std::size_t(1) << 20;

// 1 MiB of zeros, or of "data: x" events.
std::string unit_of(bool events) {
    if (!events) return std::string(MIB, '\0');
    std::string unit;
    while (unit.size() + 9 <= MIB) unit += "data: x\n\n";
    return unit;
}

// The steady clock in nanoseconds, the same in both processes.
std::int64_t monotonic_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// The body the server sends: `units` MiB as TYPE makes them, compressed (a line as it is).
std::string body_of(const std::string& encoding, std::size_t units, const std::string& type) {
    if (type == "line") {
        std::string body;
        body.reserve(units * MIB + 32);
        body = "event: ";
        body.append(units * MIB, 'x');
        body += "\ndata: 1\n\n";
        return body;
    }
    return tf::test::compressed_bomb(encoding, unit_of(type == "events"), units);
}

// Reads one request without a body from `fd`; false when none came.
bool read_request(int fd) {
    std::string request;
    char buf[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return false;
        request.append(buf, static_cast<std::size_t>(n));
    }
    return true;
}

// The child: makes the bomb, listens on 127.0.0.1, writes the port to `out`, serves one
// request (after a small one on the same connection when `kept`), then writes to `out` when
// the connection went ("gone <ns>") or the body was all sent ("sent <ns>"), and ends.
[[noreturn]] void serve(int out, const std::string& encoding, std::size_t units,
                        const std::string& type, bool kept) {
    const bool events = type != "zeros";
    const std::string body = body_of(encoding, units, type);
    const int listen_fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (body.empty() || ::bind(listen_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listen_fd, 4) != 0 ||
        ::getsockname(listen_fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        _exit(1);
    const std::string msg =
        std::to_string(ntohs(addr.sin_port)) + " " + std::to_string(body.size()) + "\n";
    if (write(out, msg.data(), msg.size()) < 0) _exit(1);
    const int fd = ::accept(listen_fd, nullptr, nullptr);
    if (fd < 0 || !read_request(fd)) _exit(1);
    if (kept &&
        (!send_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok") || !read_request(fd)))
        _exit(1);
    const std::string head = std::string("HTTP/1.1 200 OK\r\nContent-Type: ") +
                             (events ? "text/event-stream" : "application/octet-stream") +
                             (type == "line" ? "" : "\r\nContent-Encoding: " + encoding) +
                             "\r\nConnection: close\r\n\r\n";
    const bool sent = send_all(fd, head) && send_all(fd, body);
    const std::string end =
        std::string(sent ? "sent " : "gone ") + std::to_string(monotonic_ns()) + "\n";
    if (write(out, end.data(), end.size()) < 0) _exit(1);
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
    _exit(0);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 6) {
        std::fprintf(stderr,
                     "usage: bench_bomb ENCODING MIB zeros|events|line TIMEOUT_MS CANCEL_MS "
                     "[CANCEL_AT_MIB [kept]]\n");
        return 2;
    }
    const std::string encoding = argv[1];
    const std::size_t units = std::stoull(argv[2]);
    const std::string type = argv[3];
    const long timeout_ms = std::stol(argv[4]);
    const long cancel_ms = std::stol(argv[5]);
    const std::int64_t cancel_at = argc > 6 ? std::stoll(argv[6]) * std::int64_t(MIB) : 0;
    const bool kept = argc > 7 && std::string(argv[7]) == "kept";
    int to_parent[2];
    if (pipe(to_parent) != 0) return 1;
    const pid_t child = fork();
    if (child == 0) {
        close(to_parent[0]);
        serve(to_parent[1], encoding, units, type, kept);
    }
    close(to_parent[1]);
    char buf[64] = {};
    if (read(to_parent[0], buf, sizeof buf - 1) <= 0) {
        std::fprintf(stderr, "bench_bomb: the server could not make the bomb\n");
        return 1;
    }
    int port = 0;
    long long payload = 0;
    std::sscanf(buf, "%d %lld", &port, &payload);
    std::fprintf(stderr, "bench_bomb: %s, %lld bytes for %zu MiB\n", encoding.c_str(), payload,
                 units);

    std::string error;
    if (!tf::http_start(nullptr, &error)) return 1;
    tf::state.config.timeout_ms = timeout_ms;
    if (kept) {
        tf::Request first;
        first.url = "http://127.0.0.1:" + std::to_string(port) + "/first";
        tf::send_request(first, {tf::state.config});
        if (!tf::http_wait_for_request(first, std::chrono::seconds(30)) ||
            first.status != tf::RequestStatus::Success) {
            std::fprintf(stderr, "bench_bomb: the first request failed\n");
            return 1;
        }
    }
    auto r = std::make_unique<tf::Request>();
    r->url = "http://127.0.0.1:" + std::to_string(port) + "/bomb";
    std::ofstream("/proc/self/clear_refs") << "5";  // the peak (VmHWM) from here
    const auto t0 = std::chrono::steady_clock::now();
    tf::send_request(*r, {tf::state.config});
    const bool trace = std::getenv("TF_BENCH_TRACE") != nullptr;
    std::int64_t longest_ns = 0;
    std::int64_t received = 0;
    std::size_t event_count = 0;
    std::chrono::steady_clock::time_point cancelled_at{};
    std::int64_t cancelled_ns = 0;  // the same moment on the server's clock
    while (true) {
        const auto before = std::chrono::steady_clock::now();
        tf::HttpLock lock = tf::http_lock();
        const auto after = std::chrono::steady_clock::now();
        const std::int64_t waited =
            std::chrono::duration_cast<std::chrono::nanoseconds>(after - before).count();
        if (trace && waited > 5'000'000)
            std::fprintf(stderr, "wait %.1f ms at %lld bytes, %zu events, status %d\n",
                         waited / 1e6, static_cast<long long>(received), event_count,
                         static_cast<int>(r->status));
        longest_ns = std::max(longest_ns, waited);
        received = std::max(received, tf::request_bytes_received(lock, *r));
        event_count = std::max(event_count, r->response.sse_events.size());
        const bool running = r->status == tf::RequestStatus::Running;
        lock.unlock();
        if (!running) break;
        if (cancelled_at == std::chrono::steady_clock::time_point{} &&
            ((cancel_ms > 0 && after - t0 >= std::chrono::milliseconds(cancel_ms)) ||
             (cancel_at > 0 && received >= cancel_at))) {
            cancelled_at = std::chrono::steady_clock::now();
            cancelled_ns = monotonic_ns();
            tf::request_cancel(*r);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const auto end = std::chrono::steady_clock::now();
    // What the process still works after the outcome.
    timespec cpu0{};
    timespec cpu1{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu0);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu1);
    const double cpu_after_ms =
        (cpu1.tv_sec - cpu0.tv_sec) * 1e3 + (cpu1.tv_nsec - cpu0.tv_nsec) / 1e6;
    const bool was_cancelled = cancelled_at != std::chrono::steady_clock::time_point{};
    // When the server saw the connection go (it sends on until then).
    double gone_ms = -1;
    pollfd pfd{to_parent[0], POLLIN, 0};
    char line[64] = {};
    if (was_cancelled && ::poll(&pfd, 1, 10'000) == 1 &&
        read(to_parent[0], line, sizeof line - 1) > 0 && std::string(line).rfind("gone ", 0) == 0)
        gone_ms = (std::stoll(line + 5) - cancelled_ns) / 1e6;
    const long peak_kib = status_kib("VmHWM");
    std::string outcome = r->status == tf::RequestStatus::Success ? "Success" : "Error";
    const std::string text = r->response.data.substr(0, 60);
    if (was_cancelled && type != "zeros" && r->status != tf::RequestStatus::Success)
        outcome += ": cancelled, events kept: " +  // a cancelled stream keeps what it received
                   std::to_string(r->response.sse_events.size());
    else if (r->status != tf::RequestStatus::Success && text.find('\0') == std::string::npos)
        outcome += ": " + text;
    std::printf(
        "%.0f %.2f %.0f %.2f %.0f %zu %.0f %.0f %s\n", peak_kib / 1024.0,
        std::chrono::duration<double>(end - t0).count(),
        was_cancelled ? std::chrono::duration<double, std::milli>(end - cancelled_at).count()
                      : -1.0,
        longest_ns / 1e6, received / 1e6, event_count, gone_ms, cpu_after_ms, outcome.c_str());
    r.reset();
    tf::http_cleanup();
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    return 0;
}
