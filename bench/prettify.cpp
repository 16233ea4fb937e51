// bench_prettify generate FILE MB   writes the generated JSON document (about MB megabytes)
// bench_prettify run FILE           prints prettify_json's throughput on it in MB/s
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "app/http/pretty.h"
#include "bench/bench_json.h"

// Generating and timing are separate runs, so one file can be measured repeatedly. A timing run
// reads the whole file into memory before the clock starts, which keeps disk speed out of the
// figure.
int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "generate") {
        const std::size_t bytes = std::strtoull(argv[3], nullptr, 10) * 1000 * 1000;
        std::ofstream(argv[2], std::ios::binary) << tf::bench::generate_json_document(bytes, false);
        return 0;
    }
    if (argc == 3 && std::string(argv[1]) == "run") {
        std::ifstream in(argv[2], std::ios::binary);
        std::stringstream buf;
        buf << in.rdbuf();
        const std::string doc = buf.str();
        std::string out;
        double best = 1e100;
        for (int round = 0; round < 5; ++round) {
            const auto t0 = std::chrono::steady_clock::now();
            tf::prettify_json(doc, out, "  ");
            const double s =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            // The fastest of five rounds counts, so a round slowed by other load on the machine
            // does not lower the result.
            if (s < best) best = s;
        }
        if (out.empty()) {
            std::fprintf(stderr, "bench_prettify: no pretty text\n");
            return 1;
        }
        // Megabytes are decimal, as in generate: 50,000,000 bytes in a best round of 0.1 s print
        // 500.0.
        std::printf("%.1f\n", doc.size() / 1e6 / best);
        return 0;
    }
    std::fprintf(stderr, "usage: bench_prettify generate FILE MB | run FILE\n");
    return 2;
}
