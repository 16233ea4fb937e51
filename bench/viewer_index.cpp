// bench_viewer_index: indexes 100 MB of pretty JSON and a 100 MB single-line body with the
// response viewer's index, rebuilds the wrap index from the stored column counts, and lexes
// the pretty text; prints one "name value unit" line each, best of three runs, and the memory
// the pretty text's index holds.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "app/http/pretty.h"
#include "app/logic/json_lex.h"
#include "app/logic/response_viewer_index.h"
#include "bench/bench_json.h"

namespace {

template <class F>
double best_ms(F&& f) {
    double best = 1e100;
    for (int round = 0; round < 3; ++round) {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        best = std::min(
            best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                      .count());
    }
    return best;
}

}  // namespace

int main() {
    constexpr std::size_t MB100 = 100 * 1000 * 1000;
    const std::string minified = tf::bench::generate_json_document(MB100, true);
    std::string pretty;
    tf::prettify_json(tf::bench::generate_json_document(MB100 * 6 / 10, false), pretty, "  ");
    pretty.resize(std::min(pretty.size(), MB100));

    tf::RvIndex ix;
    std::uint64_t generation = 0;
    const double index_pretty = best_ms([&] {
        tf::rv_index_sync(ix, pretty, {&pretty, ++generation}, 4);
    });
    const double lines = ix.line_starts.size();
    // What the index of the pretty text holds (its arrays' used size).
    ix.line_starts.shrink_to_fit();
    ix.line_flags.shrink_to_fit();
    const double index_bytes = static_cast<double>(
        ix.line_starts.bytes() + ix.line_columns.size() * sizeof(tf::RvLineColumns) +
        ix.line_flags.bytes() + ix.checkpoints.size() * sizeof(tf::RvCheckpoint));
    const double wrap = best_ms([&] {
        ix.wrap_columns = 0;  // forces a rebuild, as a resize does
        tf::rv_build_wrap_index(ix, 120);
    });
    const double index_line = best_ms([&] {
        tf::rv_index_sync(ix, minified, {&minified, ++generation}, 4);
    });
    std::vector<tf::JsonSpan> spans;
    const double lex = best_ms([&] { tf::lex_json(pretty, spans); });

    std::printf("index_pretty_100MB %.1f ms (%.0f lines, %.0f MB/s)\n", index_pretty, lines,
                pretty.size() / 1e3 / index_pretty);
    std::printf("index_pretty_memory %.1f MB (%.2f bytes a line)\n", index_bytes / 1e6,
                index_bytes / lines);
    std::printf("index_single_line_100MB %.1f ms (%zu checkpoints)\n", index_line,
                ix.checkpoints.size());
    std::printf("wrap_rebuild %.1f ms\n", wrap);
    std::printf("lex_pretty_100MB %.1f ms (%zu spans)\n", lex, spans.size());
    std::printf("result %.1f\n", index_pretty * MB100 / pretty.size());
    return 0;
}
