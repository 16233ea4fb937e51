// bench_memory MB [escapes]  fetches a generated MB-megabyte JSON document (with escaped
// Unicode when asked) from a server in a child process and prints the peak memory the
// transfer added, as a multiple of the body's size
#include <httplib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "app/actions/app_state.h"
#include "app/http/poll.h"
#include "app/http/send.h"
#include "bench/bench_json.h"
#include "bench/bench_proc.h"

using tf::bench::status_kib;

// Forks before http_start, so the server and its copy of the document live in the child and only
// the client's memory is measured here. Two pipes join the processes: to_parent carries the port
// and the document's size once, and to_child carries no data but ends the server when this side
// closes it.
int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_memory MB [escapes]\n");
        return 2;
    }
    const std::size_t bytes = std::stoull(argv[1]) * 1000 * 1000;
    const bool escapes = argc > 2 && std::string(argv[2]) == "escapes";
    int to_parent[2], to_child[2];
    if (pipe(to_parent) != 0 || pipe(to_child) != 0) return 1;
    const pid_t child = fork();
    if (child == 0) {
        // The server: its memory is not the measured process's.
        close(to_child[1]);
        close(to_parent[0]);
        const std::string doc = tf::bench::generate_json_document(bytes, escapes);
        httplib::Server server;
        server.Get("/doc", [&](const httplib::Request&, httplib::Response& res) {
            res.set_content(doc, "application/json");
        });
        const int port = server.bind_to_any_port("127.0.0.1");
        std::thread stopper([&] {
            char c;
            // No byte is ever sent: read returns 0 once every write end of to_child is closed,
            // which is why the child closes its own copy first.
            while (read(to_child[0], &c, 1) > 0) {
            }
            server.stop();
        });
        // Written only after the document is built and the port bound, so the parent's blocking
        // read waits for both.
        const std::string msg = std::to_string(port) + " " + std::to_string(doc.size()) + "\n";
        if (write(to_parent[1], msg.data(), msg.size()) < 0) return 1;
        server.listen_after_bind();
        stopper.join();
        _exit(0);
    }
    close(to_child[0]);
    // With this copy closed, the read below returns 0 instead of hanging if the child dies before
    // it writes.
    close(to_parent[1]);
    char buf[64] = {};
    if (read(to_parent[0], buf, sizeof buf - 1) <= 0) return 1;
    int port = 0;
    long long body = 0;
    std::sscanf(buf, "%d %lld", &port, &body);

    std::string error;
    if (!tf::http_start(nullptr, &error)) return 1;
    tf::state.config.timeout_ms = 0;
    auto request = std::make_unique<tf::Request>();
    request->url = "http://127.0.0.1:" + std::to_string(port) + "/doc";
    const long before = status_kib("VmRSS");
    std::ofstream("/proc/self/clear_refs") << "5";  // restart the peak (VmHWM) from here
    tf::send_request(*request, {tf::state.config});
    tf::http_wait_for_request(*request, std::chrono::minutes(5));
    const long peak = status_kib("VmHWM");
    // A transfer that skipped the formatting would report too low a peak, so the pretty text and
    // the escape flag must be there too.
    const bool ok = request->status == tf::RequestStatus::Success &&
                    !request->response.pretty_data.empty() &&
                    request->response.has_escaped_unicode == escapes;
    // Has to precede waitpid: the child exits only after this end closes, and the wait would
    // otherwise never return.
    close(to_child[1]);
    waitpid(child, nullptr, 0);
    if (!ok) {
        std::fprintf(stderr, "bench_memory: unexpected outcome\n");
        return 1;
    }
    const auto& resp = request->response;
    // The peaks are in KiB and body is in bytes: growth of 300,000 KiB for a 100,000,000-byte body
    // prints 3.07.
    std::printf("%.2f\n", (peak - before) * 1024.0 / body);
    std::printf(
        "peak %.1f MB for a %.1f MB body; kept: data %.1f, raw %.1f, pretty %.1f, raw pretty %.1f "
        "MB\n",
        (peak - before) * 1024.0 / 1e6, body / 1e6, resp.data.size() / 1e6,
        resp.raw_data.size() / 1e6, resp.pretty_data.size() / 1e6,
        resp.raw_pretty_data.size() / 1e6);
    tf::http_cleanup();
    return 0;
}
