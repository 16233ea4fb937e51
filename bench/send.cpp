// bench_send serve        serves GET /item/N on 127.0.0.1 (prints its port, runs until stdin
//                         closes)
// bench_send send BASE N  N sequential GETs of BASE/item/0 .. N-1 through send_request and the
//                         poll thread; prints the seconds from HTTP start-up to cleanup
#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

#include "app/http/poll.h"
#include "app/http/send.h"
#include "app/actions/app_state.h"

namespace {

int serve() {
    httplib::Server server;
    server.set_tcp_nodelay(true);
    server.set_keep_alive_max_count(1000000);
    server.Get(R"(/item/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content("{\"id\":" + std::string(req.matches[1]) + ",\"name\":\"item\"}",
                        "application/json");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread t([&] { server.listen_after_bind(); });
    std::printf("%d\n", port);
    std::fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    server.stop();
    t.join();
    return 0;
}

int send(const std::string& base, int n) {
    // Timed from libcurl's start-up to its cleanup: the sends, not the program's loading.
    const auto t0 = std::chrono::steady_clock::now();
    std::string error;
    if (!tf::http_start(nullptr, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    tf::state.config.timeout_ms = 10000;
    for (int i = 0; i < n; ++i) {
        tf::Request r;
        r.url = base + "/item/" + std::to_string(i);
        tf::send_request(r, {tf::state.config});
        if (!tf::http_wait_for_request(r, std::chrono::seconds(10)) ||
            r.status != tf::RequestStatus::Success) {
            std::fprintf(stderr, "request %d failed: %s\n", i, r.response.data.c_str());
            return 1;
        }
    }
    tf::http_cleanup();
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("%.4f\n", s);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]) == "serve") return serve();
    if (argc == 4 && std::string(argv[1]) == "send") return send(argv[2], std::stoi(argv[3]));
    std::fprintf(stderr, "usage: bench_send serve | send BASE N\n");
    return 2;
}
