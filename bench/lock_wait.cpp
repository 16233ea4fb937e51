// bench_lock_wait MB [TIMEOUT_MS]
// bench_lock_wait event-line MB
// bench_lock_wait events COUNT
//   Serves an MB-megabyte chunked body (no Content-Length) on 127.0.0.1 and fetches it
//   through send_request and the poll thread, while this thread plays the frame loop: every
//   millisecond it takes the HTTP lock, as a frame does, and reads the size received so far
//   (and the events of an event stream, with the last one's texts).
//   Prints "<longest wait in ms> <transfer seconds> <peak RSS in MB> <longest wait in ms for a
//   lock that nobody else takes>" (the last is the machine's own noise).
//   With TIMEOUT_MS the body never ends and the transfer's time-out is TIMEOUT_MS; the second
//   figure is then the time at which the time-out fired. "event-line" sends a text/event-stream
//   of one event whose "event:" line is MB megabytes long; "events" one of COUNT small events.
//   TF_BENCH_TRACE=1 lists every wait over 5 ms, and the time-out's text.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "app/actions/app_state.h"
#include "app/http/poll.h"
#include "app/http/send.h"
#include "bench/bench_proc.h"

using tf::bench::send_all;
using tf::bench::status_kib;

// The text/event-stream body of a mode: one event whose "event:" line is `n` MB long, or `n`
// small events.
std::string stream_body(const std::string& mode, std::size_t n) {
    std::string body;
    if (mode == "event-line") {
        body.reserve(n * 1000 * 1000 + 32);
        body = "event: ";
        body.append(n * 1000 * 1000, 'x');
        body += "\ndata: 1\n\n";
    } else {
        body.reserve(n * 16);
        for (std::size_t i = 0; i < n; ++i) {
            body += "data: ";
            body += std::to_string(i);
            body += "\n\n";
        }
    }
    return body;
}

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr,
                     "usage: bench_lock_wait MB [TIMEOUT_MS] | event-line MB | events COUNT\n");
        return 2;
    }
    const std::string mode = argv[1];
    const bool stream = mode == "event-line" || mode == "events";
    if (stream && argc < 3) return 2;
    // An event stream's body is made whole beforehand and sent in pieces of 1 MiB.
    const std::string stream_text = stream ? stream_body(mode, std::stoull(argv[2])) : "";
    const std::size_t bytes = stream ? stream_text.size() : std::stoull(argv[1]) * 1000 * 1000;
    const long timeout_ms = !stream && argc > 2 ? std::stol(argv[2]) : 0;
    const std::string filler(1 << 20, 'x');
    const std::string_view body_of(stream ? std::string_view(stream_text) : filler);

    // A plain socket server: chunked encoding written from one buffer, so that the server
    // costs little beside the client.
    const int listen_fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(listen_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listen_fd, 4) != 0 ||
        ::getsockname(listen_fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        std::perror("bench_lock_wait: listen");
        return 1;
    }
    const int port = ntohs(addr.sin_port);
    std::thread listener([&] {
        const int fd = ::accept(listen_fd, nullptr, nullptr);
        if (fd < 0) return;
        std::string request;
        char buf[4096];
        while (request.find("\r\n\r\n") == std::string::npos) {
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) break;
            request.append(buf, static_cast<std::size_t>(n));
        }
        std::string head = std::string("HTTP/1.1 200 OK\r\nContent-Type: ") +
                           (stream ? "text/event-stream" : "application/octet-stream") +
                           "\r\nTransfer-Encoding: chunked\r\n\r\n";
        const std::size_t piece = std::size_t(1) << 20;
        const std::string chunk = "100000\r\n" + filler + "\r\n";
        bool ok = send_all(fd, head);
        for (std::size_t sent = 0; ok && (timeout_ms != 0 || sent < bytes);) {
            const std::size_t n = timeout_ms == 0 ? std::min(piece, bytes - sent) : piece;
            if (!stream && n == piece) {
                ok = send_all(fd, chunk);
            } else {
                const std::string_view part =
                    stream ? body_of.substr(sent, n) : body_of.substr(0, n);
                char size_line[32];
                std::snprintf(size_line, sizeof size_line, "%zx\r\n", n);
                ok = send_all(fd, size_line) && send_all(fd, part) && send_all(fd, "\r\n");
            }
            sent += n;
        }
        if (ok) send_all(fd, "0\r\n\r\n");
        ::shutdown(fd, SHUT_RDWR);
        ::close(fd);
    });

    std::string error;
    if (!tf::http_start(nullptr, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    tf::state.config.timeout_ms = timeout_ms;
    tf::Request r;
    r.url = "http://127.0.0.1:" + std::to_string(port) + "/body";
    const auto t0 = std::chrono::steady_clock::now();
    tf::send_request(r, {tf::state.config});
    std::int64_t longest_ns = 0;
    std::size_t seen = 0;
    std::size_t sink = 0;
    // The same timing around a lock nobody else takes: what the loaded machine's scheduling
    // alone adds to a wait.
    std::mutex idle_mutex;
    std::int64_t idle_longest_ns = 0;
    while (true) {
        {
            const auto before = std::chrono::steady_clock::now();
            const std::lock_guard<std::mutex> idle(idle_mutex);
            const auto after = std::chrono::steady_clock::now();
            idle_longest_ns = std::max<std::int64_t>(
                idle_longest_ns,
                std::chrono::duration_cast<std::chrono::nanoseconds>(after - before).count());
        }
        const auto before = std::chrono::steady_clock::now();
        tf::HttpLock lock = tf::http_lock();
        const auto after = std::chrono::steady_clock::now();
        const std::int64_t waited =
            std::chrono::duration_cast<std::chrono::nanoseconds>(after - before).count();
        if (getenv("TF_BENCH_TRACE") && waited > 5'000'000)
            std::fprintf(stderr, "wait %.1f ms at %zu bytes, status %d\n", waited / 1e6, seen,
                         static_cast<int>(r.status));
        longest_ns = std::max(longest_ns, waited);
        seen = std::max(seen, static_cast<std::size_t>(tf::request_bytes_received(lock, r)));
        if (!r.response.sse_events.empty()) {
            // What a frame of the event list reads: the count and the newest event.
            const tf::SseEvent& last = r.response.sse_events.back();
            sink += r.response.sse_events.size() + last.type.size() + last.data.size();
        }
        const bool running = r.status == tf::RequestStatus::Running;
        lock.unlock();
        if (!running) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    int rc = 0;
    const std::size_t want_events = mode == "events" ? std::stoull(argv[2]) : 1;
    if (stream && r.response.sse_events.size() != want_events) {
        std::fprintf(stderr, "bench_lock_wait: %zu events, not %zu (%zu)\n",
                     r.response.sse_events.size(), want_events, sink);
        rc = 1;
    }
    if (timeout_ms == 0 && (r.status != tf::RequestStatus::Success ||
                            r.response.size != static_cast<std::int64_t>(bytes))) {
        std::fprintf(
            stderr, "bench_lock_wait: the body did not arrive whole (status %d, %lld bytes): %s\n",
            static_cast<int>(r.status), static_cast<long long>(r.response.size),
            r.response.data
                .substr(r.response.data.size() - std::min<std::size_t>(200, r.response.data.size()))
                .c_str());
        rc = 1;
    }
    if (timeout_ms != 0 && getenv("TF_BENCH_TRACE"))
        std::fprintf(stderr, "%s\n", r.response.data.c_str());
    if (timeout_ms != 0 && r.status != tf::RequestStatus::Error) {
        std::fprintf(stderr, "bench_lock_wait: the time-out did not fire\n");
        rc = 1;
    }
    tf::http_cleanup();
    listener.join();
    ::close(listen_fd);
    std::printf("%.2f %.2f %ld %.2f\n", longest_ns / 1e6, seconds, status_kib("VmHWM") / 1024,
                idle_longest_ns / 1e6);
    return rc;
}
