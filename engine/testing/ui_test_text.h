// A text engine for tests: every code point advances a fixed number of pixels, lines are
// font size x line-height multiplier high, wrapping breaks at spaces.
#pragma once
// Used by the UI test driver and by tests; not by the program.

#include <string>
#include <vector>

#include "engine/ui/ui.h"

namespace quarn::test {

class FixedTextEngine : public UiTextEngine {
public:
    float advance = 8;  // pixels per code point
    bool init_result = true;
    bool started = false;
    int slots = 4;

    bool init() override {
        started = init_result;
        return init_result;
    }
    void shutdown() override { started = false; }
    bool initialised() const override { return started; }
    int font_slot_count() const override { return slots; }

    static int code_points(std::string_view s) {
        int n = 0;
        for (unsigned char c : s) n += (c & 0xC0) != 0x80;
        return n;
    }
    Vec2f measure(std::string_view text, int px, float, float lh, int) override {
        float w = advance * static_cast<float>(code_points(text));
        return {static_cast<float>(static_cast<int>(w + 0.999f)), static_cast<float>(px) * lh};
    }
    Vec2f measure_wrapped(std::string_view text, float max_width, int px, float, float lh,
                          int) override {
        // Greedy word wrap on spaces.
        int lines = 1;
        float line_w = 0;
        float widest = 0;
        std::size_t i = 0;
        while (i < text.size()) {
            std::size_t j = text.find(' ', i);
            if (j == std::string_view::npos) j = text.size();
            float word = advance * static_cast<float>(code_points(text.substr(i, j - i)));
            float need = line_w == 0 ? word : line_w + advance + word;
            if (line_w > 0 && need > max_width) {
                ++lines;
                line_w = word;
            } else {
                line_w = need;
            }
            if (line_w > widest) widest = line_w;
            i = j + 1;
        }
        return {widest, static_cast<float>(lines) * static_cast<float>(px) * lh};
    }

    // Drawing: records what the UI core asks for.
    struct Queued {
        std::string text;
        float clip_x0, clip_x1;
    };
    std::vector<Queued> queue;
    std::vector<std::vector<Queued>> flushes;
    int clears = 0;
    void clear_queue() override {
        ++clears;
        queue.clear();
    }
    void draw_box_string(const Box* box, float x0, float x1) override {
        queue.push_back({std::string(box->display_string), x0, x1});
    }
    void flush(const float*) override {
        flushes.push_back(queue);
        queue.clear();
    }
};

}  // namespace quarn::test
