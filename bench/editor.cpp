// The request body editor typing into a 10 MB JSON body: 200 characters typed at random
// places, one frame each, through the UI test driver with the real text engine (no GPU).
// Each frame includes the colour update of the edited body and request_mark_edited. The
// same again with the body minified onto one line (a 10 MB line: the text area measures and
// draws it by pieces). Prints median, worst and 95th percentile frame CPU time of both, and
// the 95th percentile of the pretty body as "result <ms>".
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "app/actions/app_state.h"
#include "app/model/records.h"
#include "app/views/request_body_tab.h"
#include "app/views/request_tab.h"
#include "engine/testing/ui_test_driver.h"
#include "engine/widgets/ui_text_area.h"

namespace {

using namespace quarn;

class NullRenderer : public UiRenderer {
public:
    void begin(Vec2f, const float*) override {}
    void bind_ui_program(const float*) override {}
    void set_scissor(bool, const Rect&) override {}
    void draw_instances(const RectInstance*, std::size_t, bool, std::uint32_t, int) override {}
    void unbind() override {}
    void end() override {}
};

constexpr std::size_t BODY_BYTES = 10 * 1000 * 1000;
constexpr int TYPED = 200;

// Objects as an API returns them, two-space indented (pretty) or without any white space.
std::string json_body(bool pretty) {
    const char* nl = pretty ? "\n" : "";
    auto ind = [&](int n) {
        return pretty ? std::string(static_cast<std::size_t>(n) * 2, ' ') : "";
    };
    const char* sp = pretty ? " " : "";
    std::string out = std::string("[") + nl;
    for (int i = 0; out.size() < BODY_BYTES; ++i) {
        if (i > 0) out += std::string(",") + nl;
        out += ind(1) + "{" + nl;
        out += ind(2) + "\"id\":" + sp + std::to_string(i) + "," + nl;
        out += ind(2) + "\"name\":" + sp + "\"Customer " + std::to_string(i) + "\"," + nl;
        out += ind(2) + "\"active\":" + sp + (i % 3 ? "true" : "false") + "," + nl;
        out += ind(2) + "\"balance\":" + sp + std::to_string(i * 17 % 10000) + ".25," + nl;
        out += ind(2) + "\"tags\":" + sp + "[\"a\"," + sp + "\"b\"," + sp + "null]," + nl;
        out += ind(2) + "\"address\":" + sp + "{" + nl + ind(3) + "\"city\":" + sp +
               "\"Springfield\"," + nl + ind(3) + "\"zip\":" + sp + "\"" +
               std::to_string(10000 + i % 89999) + "\"" + nl + ind(2) + "}" + nl;
        out += ind(1) + "}";
    }
    out += std::string(nl) + "]" + nl;
    return out;
}

double thread_cpu_ms() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

struct Figures {
    double median = 0, worst = 0, p95 = 0;
};

Figures run(bool pretty, int typed) {
    test::UiDriver ui({1400, 900}, test::DriverText::Real);
    NullRenderer renderer;
    ui_set_renderer(&renderer);
    tf::Request request;
    request.id = tf::Ulid(0x1234);
    request.body.type = tf::BodyType::JSON;
    request.body.text = json_body(pretty);
    request.active_options_tab = tf::RequestOptionsTab::Body;
    const std::int64_t tab_serial = tf::next_tab_serial();
    const auto build = [&] { tf::draw_request_tab(request, tab_serial, {0, 0, 1400, 900}); };
    // The line layout and the first lex spread over frames; let them finish (one line lays
    // out at once).
    for (int k = 0; k < (pretty ? 400 : 30); ++k) ui.frame(build);
    const std::uint32_t id = tf::body_editor_id(request);
    ui_focus_text_input(id, false);
    ui.frame(build);
    ui.settle(build, 50);
    std::mt19937 rng(2024);
    const std::string alphabet = "abcxyz0123456789 ,:\"{}[]";
    std::vector<double> frames;
    for (int t = 0; t < typed; ++t) {
        TextInputState* s = ui_text_input_state_find(id);
        const int at = static_cast<int>(rng() % request.body.text.size());
        s->edit.selection[0] = s->edit.selection[1] = at;
        ui.frame(build);  // the caret moves into view: not a typing frame
        const char c = alphabet[rng() % alphabet.size()];
        ui.type(std::string(1, c));
        const double t0 = thread_cpu_ms();
        ui.frame(build);
        frames.push_back(thread_cpu_ms() - t0);
        if (std::getenv("TF_BENCH_TRACE"))
            std::fprintf(stderr, "typed %c at %d: %.2f ms\n", c, at, frames.back());
    }
    ui_set_renderer(nullptr);
    std::sort(frames.begin(), frames.end());
    Figures f;
    f.median = frames[frames.size() / 2];
    f.worst = frames.back();
    f.p95 = frames[static_cast<std::size_t>(0.95 * static_cast<double>(frames.size() - 1))];
    return f;
}

}  // namespace

int main() {
    const Figures pretty = run(true, TYPED);
    std::printf("pretty 10 MB body: median %.2f ms, worst %.2f ms, p95 %.2f ms\n", pretty.median,
                pretty.worst, pretty.p95);
    std::fflush(stdout);
    const Figures minified = run(false, TYPED);
    std::printf(
        "minified 10 MB body (one line): keystroke median %.2f ms, worst %.2f ms, p95 %.2f ms\n",
        minified.median, minified.worst, minified.p95);
    std::printf("result %.2f\n", pretty.p95);
    return 0;
}
