// The text area's cost per frame at 1,000 and 100,000 lines: a focused area with line
// numbers on the real text engine without a GPU (layout, hit tests, glyph emission on the
// CPU; replay into a renderer that draws nothing). After the layout has settled, frames that
// scroll by the wheel and frames that only blink the caret, mid-text; and frames that type.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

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

constexpr std::uint32_t AREA_ID = 0xBE4C;

// Mixed text as request bodies hold it: JSON, long and short lines, non-Latin letters.
std::string mixed_lines(int n) {
    static const char* lines[] = {
        "{",
        "  \"id\": 4711, \"name\": \"Gr\u00FC\u00DFe aus K\u00F6ln\", \"active\": true,",
        "  \"tags\": [\"alpha\", \"beta\", \"\u0645\u0631\u062D\u0628\u0627\"],",
        "  \"description\": \"A longer line of text that runs past the visible width of the "
        "area, so that the horizontal range is wider than the box\",",
        "",
        "  \"price\": 12.50, \"currency\": \"EUR\" \u20AC",
        "}",
    };
    std::string out;
    for (int i = 0; i < n; ++i) {
        out += lines[i % 7];
        if (i + 1 < n) out += '\n';
    }
    return out;
}

struct Area {
    std::unique_ptr<test::UiDriver> ui;
    NullRenderer renderer;
    std::string text;
    TextAreaOptions options;
    TextAreaResult r;
    int frames_to_settle = 0;

    explicit Area(int lines) {
        ui = std::make_unique<test::UiDriver>(Vec2f{1000, 700}, test::DriverText::Real);
        ui_set_renderer(&renderer);
        text = mixed_lines(lines);
        options.line_numbers = true;
        // The layout settles over frames that each lay out at most 4000 lines.
        do {
            ui->frame(build_fn());
            ++frames_to_settle;
        } while (r.layout_pending && frames_to_settle < 1000);
        // Focused, the caret mid-text and in view.
        ui_focus_text_input(AREA_ID, false);
        ui->frame(build_fn());
        TextInputState* s = ui_text_input_state_find(AREA_ID);
        // The same text in view at every size: a line index that is a multiple of 7.
        std::size_t line = s->line_starts.size() / 2 / 7 * 7;
        int mid = static_cast<int>(s->line_starts[line]);
        s->edit.selection[0] = s->edit.selection[1] = mid;
        ui->key(Scancode::RIGHT);
        ui->settle(build_fn());
    }
    ~Area() { ui_set_renderer(nullptr); }
    void build() {
        ui_set_next_fixed_x(0);
        ui_set_next_fixed_y(0);
        ui_set_next_pref_width(size_px(1000));
        ui_set_next_pref_height(size_px(700));
        ui_set_next_font(4);
        r = ui_text_area(AREA_ID, &text, options);
    }
    std::function<void()> build_fn() {
        return [this] { build(); };
    }
};

// Scroll frames (a wheel notch down, then up) and caret-blink frames (500 ms later), in
// turn: the steady cost of a settled, focused area.
void BM_TextAreaScrollAndBlink(benchmark::State& state) {
    Area a(static_cast<int>(state.range(0)));
    a.ui->move_mouse({500, 350});
    int i = 0;
    for (auto _ : state) {
        switch (i++ % 4) {
            case 0:
                a.ui->wheel({0, -1});
                break;
            case 1:
                a.ui->wheel({0, 1});
                break;
            default:
                a.ui->advance_ms(500);
                break;
        }
        a.ui->frame(a.build_fn());
    }
    state.counters["frames_to_settle"] = a.frames_to_settle;
}
BENCHMARK(BM_TextAreaScrollAndBlink)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// A frame that types one character mid-text (and the next one that deletes it again).
void BM_TextAreaTyping(benchmark::State& state) {
    Area a(static_cast<int>(state.range(0)));
    int i = 0;
    for (auto _ : state) {
        if (i++ % 2 == 0) {
            a.ui->type("x");
        } else {
            a.ui->key(Scancode::BACKSPACE);
        }
        a.ui->frame(a.build_fn());
    }
}
BENCHMARK(BM_TextAreaTyping)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
