// bench_big_response: the helpers of the big_response benchmark (bench/big_response.py).
//
//   bench_big_response serve MIB...    serves on 127.0.0.1 (a free port, printed first) one
//                                      JSON body of each size at /MIB, formatted as the program
//                                      formats JSON (two-space indent), so that its pretty text
//                                      is the body itself, and the same records minified (one
//                                      line, no white space) at /MIBm; prints each path and
//                                      its size; runs until its standard input closes
//   bench_big_response fetch URL       downloads URL with a plain libcurl program storing into
//                                      one growing buffer; prints "<seconds> <bytes>"
//   bench_big_response seed DATA_HOME URL...
//                                      writes a data folder with one open request tab per URL
//                                      (the first active) and the time-out off
#include <curl/curl.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/actions/app_state.h"
#include "app/actions/session_save.h"
#include "app/actions/session_schedule.h"
#include "app/actions/tabs.h"
#include "app/actions/tree_saves.h"
#include "app/actions/workspaces_load.h"
#include "app/model/config.h"
#include "app/store/store.h"

namespace {

// About 1 MiB of records, each ending in ",\n", at depth one of the top array.
std::string make_block() {
    std::string block;
    for (int i = 0; block.size() < (std::size_t{1} << 20); ++i) {
        const std::string n = std::to_string(i);
        block += "  {\n    \"id\": " + n + ",\n    \"name\": \"item " + n +
                 "\",\n    \"email\": \"user" + n +
                 "@example.com\",\n    \"active\": true,\n    \"score\": " + n +
                 ".5,\n    \"tags\": [\n      \"alpha\",\n      \"beta\"\n    ],\n"
                 "    \"address\": {\n      \"city\": \"Springfield\",\n      \"zip\": \"" +
                 n + "\"\n    }\n  },\n";
    }
    return block;
}

// The same records with no white space outside strings, each ending in ",".
std::string make_minified_block() {
    std::string block;
    for (int i = 0; block.size() < (std::size_t{1} << 20); ++i) {
        const std::string n = std::to_string(i);
        block += "{\"id\":" + n + ",\"name\":\"item " + n + "\",\"email\":\"user" + n +
                 "@example.com\",\"active\":true,\"score\":" + n +
                 ".5,\"tags\":[\"alpha\",\"beta\"],\"address\":{\"city\":\"Springfield\","
                 "\"zip\":\"" +
                 n + "\"}},";
    }
    return block;
}

// A body: head, the block `mib` times, tail.
struct BodyShape {
    std::string_view head;
    const std::string* block;
    std::string_view tail;
    std::size_t total(std::size_t mib) const {
        return head.size() + mib * block->size() + tail.size();
    }
};

int serve(const std::vector<std::size_t>& sizes_mib) {
    static const std::string block = make_block();
    static const std::string minified = make_minified_block();
    const BodyShape formatted_shape{"[\n", &block, "  {}\n]"};
    const BodyShape minified_shape{"[", &minified, "{}]"};
    httplib::Server server;
    // A slow reader (a loaded machine, a program busy formatting) must not end the body.
    server.set_write_timeout(600, 0);
    server.set_read_timeout(600, 0);
    std::vector<std::pair<std::string, std::size_t>> paths;
    for (const std::size_t mib : sizes_mib) {
        for (const auto& [suffix, shape] :
             {std::pair{"", formatted_shape}, {"m", minified_shape}}) {
            const std::size_t total = shape.total(mib);
            const std::string path = "/" + std::to_string(mib) + suffix;
            paths.emplace_back(path, total);
            server.Get(path, [total, shape](const httplib::Request&, httplib::Response& res) {
                res.set_content_provider(
                    total, "application/json",
                    [total, shape](std::size_t offset, std::size_t length,
                                   httplib::DataSink& sink) {
                        // The body is head, the block repeated, tail: write from offset.
                        const std::string_view head = shape.head, tail = shape.tail;
                        const std::string& body_block = *shape.block;
                        std::size_t end = std::min(total, offset + length);
                        while (offset < end) {
                            std::string_view part;
                            std::size_t at = 0;
                            if (offset < head.size()) {
                                part = head;
                                at = offset;
                            } else if (offset >= total - tail.size()) {
                                part = tail;
                                at = offset - (total - tail.size());
                            } else {
                                part = body_block;
                                at = (offset - head.size()) % body_block.size();
                            }
                            const std::size_t n = std::min(part.size() - at, end - offset);
                            if (!sink.write(part.data() + at, n)) return false;
                            offset += n;
                        }
                        return true;
                    });
            });
        }
    }
    const int port = server.bind_to_any_port("127.0.0.1");
    if (port <= 0) {
        std::fprintf(stderr, "bench_big_response: cannot listen\n");
        return 1;
    }
    std::printf("%d\n", port);
    for (const auto& [path, total] : paths) std::printf("%s %zu\n", path.c_str(), total);
    std::fflush(stdout);
    std::thread watch([&server] {
        std::string line;
        while (std::getline(std::cin, line)) {
        }
        server.stop();
    });
    server.listen_after_bind();
    watch.join();
    return 0;
}

size_t append(char* data, size_t size, size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

int fetch(const char* url) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    CURL* easy = curl_easy_init();
    std::string body;
    curl_easy_setopt(easy, CURLOPT_URL, url);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, append);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
    const auto t0 = std::chrono::steady_clock::now();
    const CURLcode rc = curl_easy_perform(easy);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    curl_easy_cleanup(easy);
    if (rc != CURLE_OK) {
        std::fprintf(stderr, "bench_big_response: %s\n", curl_easy_strerror(rc));
        return 1;
    }
    std::printf("%.3f %zu\n", s, body.size());
    return 0;
}

int seed(const char* home, const std::vector<std::string>& urls) {
    using namespace tf;
    setenv("XDG_DATA_HOME", home, 1);
    load_workspaces();
    if (!state.records.store_loaded) {
        std::fprintf(stderr, "bench_big_response: the store did not open\n");
        return 1;
    }
    state.config.timeout_ms = 0;
    save_config();
    for (const std::string& url : urls) {
        new_request_tab();
        Request& r = *state.tabs.back().request;
        r.name = url.substr(url.rfind('/') + 1) + " MiB";
        r.url = url;
    }
    state.active_tab_index = 0;
    touch_tab_mru(state.tabs.front().serial);
    session_save_arm();
    persist_session(SessionWrite::Complete);
    tabs_reset();
    records_reset();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "serve" && argc > 2) {
        std::vector<std::size_t> sizes;
        for (int i = 2; i < argc; ++i) sizes.push_back(std::strtoul(argv[i], nullptr, 10));
        return serve(sizes);
    }
    if (mode == "fetch" && argc == 3) return fetch(argv[2]);
    if (mode == "seed" && argc > 3)
        return seed(argv[2], std::vector<std::string>(argv + 3, argv + argc));
    std::fprintf(stderr,
                 "usage: bench_big_response serve MIB... | fetch URL | seed DATA_HOME URL...\n");
    return 2;
}
