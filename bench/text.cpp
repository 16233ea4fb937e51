// One frame of text: 200 visible lines of mixed Latin, Arabic and icons drawn as labels
// through shaping, the shaped-line cache and glyph emission (CPU side; the GPU upload and
// draw are not part of it). "cached": the lines were shaped in an earlier frame;
// "uncached": the shaped-line cache is emptied before every frame.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "engine/text/ui_text.h"

namespace {

std::vector<std::string> make_lines() {
    std::vector<std::string> lines;
    const char* arabic[] = {"\u0645\u0631\u062D\u0628\u0627",
                            "\u0627\u0644\u0639\u0631\u0628\u064A\u0629",
                            "\u0628\u0627\u0644\u0639\u0627\u0644\u0645"};
    for (int i = 0; i < 200; ++i) {
        std::string icon = "\xEE\x80";
        icon += static_cast<char>(0x80 + i % 19);
        lines.push_back(icon + " GET /v1/items/" + std::to_string(i) +
                        "?page=" + std::to_string(i * 7) + " " + arabic[i % 3] + " \u00C4nderung " +
                        std::to_string(1000 + i) + " ms");
    }
    return lines;
}

struct Frame {
    std::vector<std::string> lines = make_lines();
    std::vector<quarn::Box> boxes;
    Frame() {
        quarn::ui_text_init({.gpu = false});
        quarn::ui_text_register_embedded_fonts(nullptr, nullptr);
        boxes.resize(lines.size());
        for (std::size_t i = 0; i < lines.size(); ++i) {
            quarn::Box& b = boxes[i];
            b = quarn::Box{};
            b.display_string = lines[i];
            float y = 4.0f + 22.0f * static_cast<float>(i % 40);
            float x = 10.0f + 480.0f * static_cast<float>(i / 40);
            b.rect = {x, y, x + 470, y + 22};
            b.size = {470, 22};
            b.max_size = {-1, -1};
            b.font_size = 15;
            b.font_weight = 500;
            b.line_height_mult = 1;
            b.text_color = {0, 0, 0, 1};
            b.flags = quarn::BoxFlags(quarn::Flag::DrawText);
        }
    }
    ~Frame() { quarn::ui_text_shutdown(); }
    void draw() {
        quarn::ui_text_begin_frame();
        quarn::ui_text_clear_queues();
        for (const quarn::Box& b : boxes) quarn::ui_text_draw_box_string(&b, -1e30f, 1e30f);
    }
};

void BM_TextFrameCached(benchmark::State& state) {
    Frame f;
    f.draw();  // shape once, build the glyph records
    for (auto _ : state) f.draw();
}
BENCHMARK(BM_TextFrameCached)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_TextFrameUncached(benchmark::State& state) {
    Frame f;
    f.draw();  // glyph records stay; only the shaping is repeated
    for (auto _ : state) {
        quarn::ui_text_clear_shaped_line_cache();
        f.draw();
    }
}
BENCHMARK(BM_TextFrameUncached)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
