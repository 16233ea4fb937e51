// The response viewer test fixture: a viewer filling an 800 x 400 window of the UI test
// driver, drawn with the real text engine, and the presses, frames and boxes the viewer tests
// use. Shared by the single-threaded viewer tests and those that run its index-and-colour
// worker (a suite the thread sanitizer also runs).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "app/actions/app_state.h"
#include "app/views/ui_response_viewer.h"
#include "app/widgets/theme.h"
#include "engine/testing/ui_test_driver.h"
#include "engine/text/ui_text.h"

namespace tf {

using namespace quarn;
using quarn::test::DriverText;
using quarn::test::UiDriver;

using Sel = std::pair<std::int64_t, std::int64_t>;
constexpr FontHandle MONO = 4;
constexpr FontSize PX = 14;
constexpr float PAD = 8;

// A viewer filling an 800 x 400 window, drawn with the real text engine.
class Viewer : public ::testing::Test {
protected:
    UiDriver ui{{800, 400}, DriverText::Real};
    std::string text;
    // With `draw_shared` the viewer is handed `shared` (a text its holders share read-only)
    // instead of `text`.
    SharedText shared;
    bool draw_shared = false;
    ResponseViewerOptions options;
    const std::uint32_t key = ui_id("test_viewer");
    const UiSrcLoc loc{__FILE__, __LINE__, "viewer"};
    ResponseViewerResult result;
    double cw = 0;

    void SetUp() override {
        ui_text_set_tab_width(4);
        state.config.theme = Theme::Light;
        theme_set_active(Theme::Light);
        cw = ui.text_engine().measure_exact("0", PX, 400, 1, MONO - 1)[0];
    }
    void TearDown() override { response_viewers_free_all(); }

    void build() {
        ui_set_next_pref_width(size_pct(1));
        ui_set_next_pref_height(size_pct(1));
        ui_set_next_font(MONO);
        ui_set_next_font_size(PX);
        ui_set_next_text_color({0, 0, 0, 1});
        ui_set_next_background_color({1, 1, 1, 1});
        ui_set_next_padding({PAD, PAD, PAD, PAD});
        result = draw_shared ? draw_response_viewer(key, shared, options, loc)
                             : draw_response_viewer(key, &text, options, loc);
    }
    void frame() {
        ui.frame([&] { build(); });
    }
    // Frames until the index and colours are complete.
    void settle() {
        for (int i = 0; i < 2000 && !response_viewer_ready(key); ++i) {
            frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        frame();
        ASSERT_TRUE(response_viewer_ready(key));
    }
    ResponseViewerState& st() { return *rv_state_find(key); }
    ResponseViewerState* st_or_null() { return rv_state_find(key); }
    Box* child(std::string_view name) const {
        return ui.find_by_key(ui_box_key(rv_child_id(key, name), loc.file, loc.line));
    }
    Box* row(std::uint64_t r) const { return child("rv_row_" + std::to_string(r)); }
    // The window point of column `col` (plus a fraction) on visual row `r`.
    Vec2f at(std::uint64_t r, double col) const {
        const Box* b = row(r);
        EXPECT_NE(b, nullptr) << "row " << r;
        if (!b) return {0, 0};
        return {static_cast<float>(b->rect.x0 + cw * col), (b->rect.y0 + b->rect.y1) / 2};
    }
    void press_at(Vec2f p, double ms_after_last = 1000) {
        ui.advance_ms(ms_after_last);
        ui.move_mouse(p);
        ui.press();
        frame();
        ui.release();
        frame();
    }
    // `n` presses 100 ms apart at p, the last one held.
    void presses_held(Vec2f p, int n) {
        for (int i = 0; i < n; ++i) {
            ui.advance_ms(100);
            ui.move_mouse(p);
            ui.press();
            frame();
            if (i + 1 < n) {
                ui.release();
                frame();
            }
        }
    }
    std::pair<std::int64_t, std::int64_t> selection() {
        return {std::min(st().caret, st().anchor), std::max(st().caret, st().anchor)};
    }
    std::vector<Box*> selection_boxes() const {
        std::vector<Box*> out;
        for (int r = 0; r < 40; ++r) {
            for (int i = 0; i < 4; ++i) {
                if (Box* b = child("rv_sel_" + std::to_string(r) + "_" + std::to_string(i)))
                    out.push_back(b);
            }
        }
        return out;
    }
};

}  // namespace tf
