// bench_viewer: the response viewer through the UI test driver (real text engine, no GPU) on
// a 1 MB and a 100 MB pretty JSON body in the Pretty viewer (colours and line numbers on),
// scrolled to the bottom and far right; then a 100 MB minified single line and 1 M lines of
// mixed Arabic and Latin. Prints one "name value unit" line each and "result <ratio>", the
// 100 MB / 1 MB ratio of the frame CPU time.
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/http/pretty.h"
#include "app/actions/app_state.h"
#include "app/views/ui_response_viewer.h"
#include "bench/bench_json.h"
#include "engine/testing/ui_test_driver.h"

namespace {

using namespace quarn;
using Clock = std::chrono::steady_clock;

double thread_cpu_us() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e6 + static_cast<double>(ts.tv_nsec) / 1e3;
}

long rss_kib() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    return 0;
}

double ms_since(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

struct Figures {
    double first_frame_ms = 0;
    double ready_ms = 0;
    double longest_frame_ms = 0;  // while indexing and colouring
    long rss_mib = 0;
    double frame_us = 0;  // CPU per frame, settled, scrolled as asked
};

class Bench {
public:
    quarn::test::UiDriver ui{{1000, 600}, quarn::test::DriverText::Real};
    std::uint32_t key = ui_id("bench_viewer");

    void draw(const std::string& text, const tf::ResponseViewerOptions& o) {
        ui_set_next_pref_width(size_pct(1));
        ui_set_next_pref_height(size_pct(1));
        ui_set_next_font(4);
        ui_set_next_font_size(14);
        ui_set_next_text_color({0, 0, 0, 1});
        ui_set_next_background_color({1, 1, 1, 1});
        ui_set_next_padding({8, 8, 8, 8});
        tf::draw_response_viewer(key, &text, o);
    }

    Figures run(const std::string& text, const tf::ResponseViewerOptions& o, bool far_right,
                double scroll_y_fraction) {
        Figures f;
        tf::response_viewer_free(key);
        auto build = [&] { draw(text, o); };
        auto t0 = Clock::now();
        double c0 = thread_cpu_us();
        ui.frame(build);
        f.first_frame_ms = (thread_cpu_us() - c0) / 1000;
        f.longest_frame_ms = f.first_frame_ms;
        while (!tf::response_viewer_ready(key)) {
            c0 = thread_cpu_us();
            ui.frame(build);
            f.longest_frame_ms = std::max(f.longest_frame_ms, (thread_cpu_us() - c0) / 1000);
            // A frame loop waits for vsync; without a GPU, a short sleep stands in for it.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        f.ready_ms = ms_since(t0);
        tf::ResponseViewerState* s = tf::rv_state_find(key);
        ui.frame(build);
        const double bottom = s->axes[1].max * scroll_y_fraction;
        s->scroll_y = bottom;
        if (far_right) s->scroll_x = 1e18;
        for (int i = 0; i < 5; ++i) ui.frame(build);
        f.rss_mib = rss_kib() / 1024;
        f.frame_us = 1e100;
        for (int batch = 0; batch < 9; ++batch)
            f.frame_us = std::min(f.frame_us, settled_batch(text, o, bottom));
        return f;
    }

    // CPU per frame of 30 settled frames one row apart (so every frame builds other rows).
    double settled_batch(const std::string& text, const tf::ResponseViewerOptions& o,
                         double bottom) {
        tf::ResponseViewerState* s = tf::rv_state_find(key);
        const double c0 = thread_cpu_us();
        for (int i = 0; i < 30; ++i) {
            s->scroll_y = bottom - ((i & 1) ? 19 : 0);
            ui.frame([&] { draw(text, o); });
        }
        return (thread_cpu_us() - c0) / 30;
    }
};

void print(const char* name, const Figures& f) {
    std::printf(
        "%s: first frame %.1f ms CPU, colours ready after %.0f ms (longest frame meanwhile %.1f "
        "ms CPU), RSS %ld MiB, settled frame %.0f us CPU\n",
        name, f.first_frame_ms, f.ready_ms, f.longest_frame_ms, f.rss_mib, f.frame_us);
}

std::string pretty_json(std::size_t bytes) {
    std::string pretty;
    tf::prettify_json(tf::bench::generate_json_document(bytes * 6 / 10, false), pretty, "  ");
    return pretty;
}

}  // namespace

int main() {
    constexpr std::size_t MB = 1000 * 1000;
    Bench b;
    {
        // Glyphs and caches are made once per process: warm them before measuring.
        const std::string warm = pretty_json(20000);
        tf::ResponseViewerOptions o;
        o.color_json = true;
        o.show_line_numbers = true;
        b.run(warm, o, true, 1.0);
    }
    tf::ResponseViewerOptions pretty_options;
    pretty_options.color_json = true;
    pretty_options.show_line_numbers = true;

    const std::uint32_t small_key = ui_id("bench_viewer_1MB");
    const std::uint32_t large_key = ui_id("bench_viewer_100MB");
    const std::string small = pretty_json(MB);
    b.key = small_key;
    const Figures f1 = b.run(small, pretty_options, true, 1.0);
    print("pretty_json_1MB", f1);

    double ratio = 0;
    {
        const std::string large = pretty_json(100 * MB);
        b.key = large_key;
        const Figures f100 = b.run(large, pretty_options, true, 1.0);
        std::printf("(100 MB body: %zu bytes)\n", large.size());
        print("pretty_json_100MB", f100);
        // The two settled frames measured in alternating batches, fastest of fifteen each, so
        // that other work on the machine weighs on both alike.
        double best_small = 1e100, best_large = 1e100;
        for (int round = 0; round < 15; ++round) {
            b.key = small_key;
            best_small = std::min(
                best_small,
                b.settled_batch(small, pretty_options, tf::rv_state_find(small_key)->axes[1].max));
            b.key = large_key;
            best_large = std::min(
                best_large,
                b.settled_batch(large, pretty_options, tf::rv_state_find(large_key)->axes[1].max));
        }
        std::printf("settled frame, alternating: 1 MB %.0f us, 100 MB %.0f us CPU\n", best_small,
                    best_large);
        ratio = best_large / best_small;
        tf::response_viewer_free(large_key);
    }
    b.key = ui_id("bench_viewer");
    {
        const std::string line = tf::bench::generate_json_document(100 * MB, false);
        tf::ResponseViewerOptions o;
        o.color_json = true;
        const Figures f = b.run(line, o, false, 1.0);
        // The middle of the line, far from both ends.
        tf::ResponseViewerState* s = tf::rv_state_find(b.key);
        s->scroll_x = s->axes[0].max / 2;
        b.ui.frame([&] { b.draw(line, o); });
        double best = 1e100;
        for (int batch = 0; batch < 9; ++batch) {
            const double c0 = thread_cpu_us();
            for (int i = 0; i < 30; ++i) {
                s->scroll_x = s->axes[0].max / 2 + ((i & 1) ? 40 : 0);
                b.ui.frame([&] { b.draw(line, o); });
            }
            best = std::min(best, (thread_cpu_us() - c0) / 30);
        }
        print("minified_line_100MB", f);
        std::printf("minified_line_100MB scrolled to its middle: frame %.0f us\n", best);
    }
    {
        std::string mixed;
        mixed.reserve(60 * MB);
        for (int i = 0; i < 1000000; ++i) {
            mixed += "row ";
            mixed += std::to_string(i);
            mixed += (i & 1)
                         ? " \xd9\x85\xd8\xb1\xd8\xad\xd8\xa8\xd8\xa7 \xd8\xa8\xd9\x83 latin text\n"
                         : " plain latin text only\n";
        }
        tf::ResponseViewerOptions o;
        o.show_line_numbers = true;
        const Figures f = b.run(mixed, o, false, 0.5);
        print("arabic_latin_1M_lines", f);
    }
    tf::response_viewers_free_all();
    std::printf("result %.2f\n", ratio);
    return 0;
}
