// The UI core's cost per frame: a synthetic screen of 2,000 boxes built, laid out and
// paint-walked (changed frame), and the same screen built when unchanged (not drawn).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "engine/testing/ui_test_driver.h"
#include "engine/ui/ui.h"

namespace {

using namespace tf;
using namespace quarn;

// Takes the place of a GPU renderer: every call does nothing except draw_instances, which adds up
// the instances handed to it, so the walk that produces them is still timed while drawing costs
// nothing.
class NullRenderer : public UiRenderer {
public:
    std::size_t instances = 0;
    void begin(Vec2f, const float*) override {}
    void bind_ui_program(const float*) override {}
    void set_scissor(bool, const Rect&) override {}
    void draw_instances(const RectInstance*, std::size_t n, bool, std::uint32_t, int) override {
        instances += n;
    }
    void unbind() override {}
    void end() override {}
};

// Measures like the test engine but queues and draws nothing: the text engine's own cost is
// not the UI core's.
class NullText : public test::FixedTextEngine {
public:
    NullText() { started = true; }
    void clear_queue() override {}
    void draw_box_string(const Box*, float, float) override {}
    void flush(const float*) override {}
};

// Filled once by Engine before the first frame and only read afterwards. The longest text, "cell
// 399", needs 9 bytes with its terminator, so 16 are enough.
char g_labels[400][16];

// 2,000 boxes: a sidebar and a scrolling table of 99 rows x (row + 4 cells + 4 labels),
// with borders, backgrounds, clipping and text, as the application's screens are made.
int build_screen() {
    // Counts the boxes as they are created; the row loop below stops by it, so each creation needs
    // its increment.
    int n = 0;
    ui_set_next_pref_width(size_px(240));
    ui_set_next_pref_height(size_pct(1));
    ui_set_next_layout_axis(Axis::Y);
    ui_set_next_background_color({0.1f, 0.1f, 0.12f, 1});
    Box* side = ui_create_box_with_id(Flag::DrawBackground | Flag::ClipToBounds, 0);
    ++n;
    push_parent(side);
    for (int i = 0; i < 50; ++i) {
        ui_set_next_pref_width(size_pct(1));
        ui_set_next_pref_height(size_px(24));
        ui_set_next_text_color({0.9f, 0.9f, 0.9f, 1});
        Box* item = ui_create_box_with_id(
            Flag::DrawText | Flag::MouseClickable | Flag::KeyboardClickable, i);
        ui_box_equip_display_string(item, g_labels[i]);
        // The result is dropped: the call is here so that the frame also pays for looking up each
        // clickable box's input.
        ui_signal_from_box(item);
        ++n;
    }
    pop_parent();
    ui_set_next_pref_width(size_children());
    ui_set_next_pref_height(size_pct(1));
    ui_set_next_layout_axis(Axis::Y);
    ui_set_next_padding({8, 8, 8, 8});
    Box* table = ui_create_box_with_id(Flag::ScrollableY | Flag::ClipToBounds, 1);
    ++n;
    push_parent(table);
    // A row adds 9 boxes: itself, 4 cells and 4 labels. The sidebar, its 50 items and the table
    // make 52, so 216 rows fit and the count ends at 52 + 216 * 9 = 1996. Change the 9 together
    // with the row's contents.
    for (int r = 0; n + 9 <= 2000; ++r) {
        ui_set_next_pref_width(size_children());
        ui_set_next_pref_height(size_px(28));
        ui_set_next_layout_axis(Axis::X);
        ui_set_next_background_color({0.15f, 0.15f, 0.18f, 1});
        ui_set_next_border_color({0.3f, 0.3f, 0.35f, 1});
        ui_set_next_border_thickness(1);
        Box* row =
            ui_create_box_with_id(Flag::DrawBackground | Flag::DrawBorder | Flag::MouseClickable,
                                  static_cast<std::uint32_t>(r));
        ++n;
        ui_signal_from_box(row);
        push_parent(row);
        for (int c = 0; c < 4; ++c) {
            ui_set_next_pref_width(size_px(c == 0 ? 200.0f : 120.0f, 0.5f));
            ui_set_next_pref_height(size_pct(1));
            ui_set_next_padding({6, 0, 6, 0});
            ui_set_next_align_y(Align::Center);
            Box* cell =
                ui_create_box_with_id(Flag::ClipToBounds, static_cast<std::uint32_t>(r * 4 + c));
            ++n;
            push_parent(cell);
            ui_set_next_pref_width(size_text(0));
            ui_set_next_pref_height(size_text(0));
            ui_set_next_text_color({0.85f, 0.85f, 0.9f, 1});
            Box* label =
                ui_create_box_with_id(Flag::DrawText, static_cast<std::uint32_t>(r * 4 + c));
            // The remainder keeps the index inside g_labels: row 100, column 0 gives 400 and
            // reuses label 0.
            ui_box_equip_display_string(label, g_labels[(r * 4 + c) % 400]);
            ++n;
            pop_parent();
        }
        pop_parent();
    }
    pop_parent();
    return n;
}

// The driver is the first member, so it exists before the constructor body installs the text
// engine and the renderer, and it is destroyed after both.
struct Engine {
    test::UiDriver driver{{1600, 1000}};
    NullRenderer renderer;
    NullText text;
    Engine() {
        ui_set_text_engine(&text);
        for (int i = 0; i < 400; ++i) std::snprintf(g_labels[i], sizeof g_labels[i], "cell %d", i);
        ui_set_renderer(&renderer);
        // Builds one frame up front, so that the timed loops start with a previous frame already
        // there.
        driver.frame([] { build_screen(); });
    }
};

Engine& engine_once() {
    // Both benchmarks share this one engine, and the library may call each function several times
    // while it settles the iteration count; the static keeps the setup to one run.
    static Engine e;
    return e;
}

void BM_FrameChanged(benchmark::State& state) {
    Engine& e = engine_once();
    int boxes = 0;
    for (auto _ : state) {
        e.driver.begin_frame();
        boxes = build_screen();
        e.driver.end_frame(false);
        // Called directly, so each iteration pays for building and replaying the commands even
        // though the screen's contents are the same every time.
        ui_draw_build_commands();
        ui_draw_replay(ui_state.projection.data());
    }
    state.counters["boxes"] = boxes;
    // The sum over the loop divided by the iterations, which gives instances per frame.
    state.counters["instances"] = benchmark::Counter(static_cast<double>(e.renderer.instances),
                                                     benchmark::Counter::kAvgIterations);
    // The renderer outlives this call; without the reset, a run of 100 iterations after one of 10
    // would report 110 frames' instances divided by 100.
    e.renderer.instances = 0;
}
BENCHMARK(BM_FrameChanged)->Unit(benchmark::kMillisecond);

void BM_FrameUnchanged(benchmark::State& state) {
    Engine& e = engine_once();
    int drawn = 0;
    for (auto _ : state) drawn += e.driver.frame([] { build_screen(); }) ? 1 : 0;
    // A plain total over all iterations, not an average: 0 means that no frame of the run was
    // drawn.
    state.counters["drawn"] = drawn;
}
BENCHMARK(BM_FrameUnchanged)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
