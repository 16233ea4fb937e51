// bench_sse MB CHUNKS [line]  streams an MB-megabyte event stream in CHUNKS chunks from a
//                             loopback server and prints the poll thread's CPU milliseconds
//                             for the transfer; with "line" the stream is one long "event:"
//                             line
#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "app/http/poll.h"
#include "app/http/send.h"
#include "app/http/sse.h"
#include "app/actions/app_state.h"

// Measures what receiving a server-sent event stream costs the poll thread in CPU time. The whole
// stream is built in memory first, then a loopback server thread hands it out in slices while the
// client fetches it with one request. The thread's CPU clock is read on both sides of that
// transfer, and the received body and events are checked against the source before the result sets
// the exit code.
int main(int argc, char** argv) {
    if (argc != 3 && !(argc == 4 && std::string(argv[3]) == "line")) {
        std::fprintf(stderr, "usage: bench_sse MB CHUNKS [line]\n");
        return 2;
    }
    const std::size_t bytes = std::stoull(argv[1]) * 1000 * 1000;
    const std::size_t chunks = std::stoull(argv[2]);
    std::string stream;
    // The slack holds the last event's overshoot past the target size, so appending does not
    // reallocate.
    stream.reserve(bytes + 256);
    std::size_t events = 0;
    if (argc == 4) stream = "event: ";
    // Fills up to exactly the target size without a newline, so the event loop below adds nothing
    // in this mode.
    while (argc == 4 && stream.size() < bytes)
        stream.append(std::min<std::size_t>(4096, bytes - stream.size()), 't');
    while (stream.size() < bytes) {
        stream += "event: tick\ndata: {\"n\":" + std::to_string(events) +
                  ",\"text\":\"the quick brown fox jumps over the lazy dog\"}\n\n";
        ++events;
    }
    stream.resize(bytes);  // the last event may stay open
    // Rounded up so that the remainder needs no extra chunk: 1,000,000 bytes in 3 chunks gives
    // 333,334, 333,334 and 333,332.
    const std::size_t chunk = (bytes + chunks - 1) / chunks;

    httplib::Server server;
    server.set_tcp_nodelay(true);
    server.Get("/stream", [&](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider(
            "text/event-stream", [&](size_t offset, httplib::DataSink& sink) {
                // The offset counts the bytes already sent; at the end of the stream the provider
                // finishes the response.
                if (offset >= stream.size()) {
                    sink.done();
                    return true;
                }
                // A short pause, so that the client sees the chunks one by one.
                std::this_thread::sleep_for(std::chrono::microseconds(50));
                return sink.write(stream.data() + offset, std::min(chunk, stream.size() - offset));
            });
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread listener([&] { server.listen_after_bind(); });

    std::string error;
    if (!tf::http_start(nullptr, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    tf::state.config.timeout_ms = 0;
    tf::Request r;
    r.url = "http://127.0.0.1:" + std::to_string(port) + "/stream";
    const std::int64_t cpu0 = tf::http_poll_thread_cpu_ns();
    tf::send_request(r, {tf::state.config});
    const bool done = tf::http_wait_for_request(r, std::chrono::minutes(5));
    const std::int64_t cpu1 = tf::http_poll_thread_cpu_ns();
    int rc = 0;
    // The events collected during the transfer must equal those from parsing the whole text at
    // once.
    if (!done || r.status != tf::RequestStatus::Success || r.response.data != stream ||
        r.response.sse_events != tf::sse_parse_events(stream)) {
        std::fprintf(stderr, "bench_sse: the stream did not arrive whole\n");
        rc = 1;
    }
    tf::http_cleanup();
    server.stop();
    listener.join();
    std::printf("%.2f\n", (cpu1 - cpu0) / 1e6);
    return rc;
}
