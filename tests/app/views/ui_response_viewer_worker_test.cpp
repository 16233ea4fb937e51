// The response viewer's index-and-colour worker, which makes a large text's index and colours
// on a thread of its own: the top shows at once, the worker's index equals one made in one go,
// the frame loop sleeps while it works, and texts past 2^24 px scroll exactly. In a suite of
// its own that the thread sanitizer runs.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "app/views/ui_response_viewer.h"
#include "tests/app/views/viewer_fixture.h"

namespace tf {
namespace {

TEST_F(Viewer, LargeTextShowsAtOnceAndColoursWhenReady) {
    text = "[\n";
    while (text.size() < 6u << 20) text += "  {\"id\": 12345, \"name\": \"something\"},\n";
    text += "  null\n]";
    options.color_json = true;
    frame();
    frame();
    ASSERT_NE(row(0), nullptr);
    EXPECT_EQ(row(1)->display_string, "  {\"id\": 12345, \"name\": \"something\"},");
    EXPECT_FALSE(response_viewer_ready(key));
    settle();
    EXPECT_FALSE(row(1)->text_color_spans.empty());
    EXPECT_EQ(st().index.length, text.size());
    // The worker's index, made in slices of its copy, is the one made in one go.
    RvIndex fresh;
    rv_index_sync(fresh, text, st().index.key, st().index.tab_width);
    EXPECT_EQ(st().index.line_starts, fresh.line_starts);
    EXPECT_EQ(st().index.line_columns, fresh.line_columns);
    EXPECT_EQ(st().index.line_flags, fresh.line_flags);
    EXPECT_EQ(st().index.checkpoints, fresh.checkpoints);
    EXPECT_EQ(st().index.widest_columns, fresh.widest_columns);
    // Scrolled to the end: the last line shows.
    st().scroll_y = 1e12;
    frame();
    const std::uint32_t lines = rv_line_count(st().index);
    ASSERT_NE(row(lines - 1), nullptr);
    EXPECT_EQ(row(lines - 1)->display_string, "]");
    EXPECT_FALSE(row(lines - 1)->text_color_spans.empty());
}

// While the worker colours a large text the frame loop sleeps: the worker's wake brings the
// one frame that takes the colours, instead of a frame asked for every frame meanwhile.
TEST_F(Viewer, TheColouringWorkerWakesTheFrameLoopInsteadOfKeepingItBusy) {
    text = "[";
    while (text.size() < 24u << 20) text += "{\"id\": 12345, \"name\": \"something\"}, ";
    text += "null]";
    options.color_json = true;
    // The index and the copy for the worker are made a slice per frame, each frame asking for
    // the next; the first turn that builds nothing is the loop asleep while the worker lexes.
    frame();
    for (int i = 0; i < 2000 && !response_viewer_ready(key) && ui.turn([&] { build(); }); ++i) {
    }
    // Lexing 24 MB takes far longer than the frames before it: a loop that asks for a frame
    // every frame meanwhile never goes idle and only ends with the colours.
    ASSERT_FALSE(response_viewer_ready(key)) << "the frame loop never slept while the worker lexed";
    int built = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!response_viewer_ready(key) && std::chrono::steady_clock::now() < deadline) {
        if (ui.turn([&] { build(); })) ++built;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(response_viewer_ready(key));
    EXPECT_LE(built, 4) << "frames built while the worker lexed";
    frame();
    EXPECT_FALSE(row(0)->text_color_spans.empty());
}

TEST_F(Viewer, RowsPastTwoToThe24PixelsKeepTheirPlaceAndTheWheelStepsExactly) {
    const int n = 1'500'000;
    text.reserve(static_cast<std::size_t>(n) * 9);
    for (int i = 1; i <= n; ++i) {
        text += std::to_string(i);
        text += '\n';
    }
    text.pop_back();
    options.show_line_numbers = true;
    settle();
    st().scroll_y = 1e12;
    frame();
    const double lh = std::ceil(ui.text_engine().measure_exact("0", PX, 400, 1, MONO - 1)[1]);
    ASSERT_GT(lh * n, 1 << 24);
    const Box* content = child("rv_content");
    const Box* last = row(n - 1);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->display_string, std::to_string(n));
    // The last row ends at the padding above the viewport's bottom, to the pixel.
    EXPECT_EQ(last->rect.y0 + lh + PAD, content->rect.y1);
    for (std::uint64_t r = n - 10; r + 1 < static_cast<std::uint64_t>(n); ++r)
        EXPECT_EQ(row(r + 1)->rect.y0 - row(r)->rect.y0, lh);
    EXPECT_EQ(child("rv_num_" + std::to_string(n - 1))->display_string, std::to_string(n));
    // One notch of the wheel moves 40 px, also where the engine's offset is scaled down.
    const double middle = std::round(st().axes[1].max / 2);
    st().scroll_y = middle;
    frame();
    content = child("rv_content");
    ui.move_mouse({content->rect.x0 + 50, content->rect.y0 + 50});
    ui.wheel({0, -1});
    frame();
    EXPECT_EQ(st().scroll_y, middle + 40);
    ui.wheel({0, 1});
    frame();
    EXPECT_EQ(st().scroll_y, middle);
    // Dragging the scrollbar's thumb to the bottom reaches the last line.
    const Box* vbar = child("rv_vbar");
    ASSERT_NE(vbar, nullptr);
    ui.move_mouse({(vbar->rect.x0 + vbar->rect.x1) / 2, vbar->rect.y0 + 200});
    ui.press();
    frame();
    vbar = child("rv_vbar");
    ui.move_mouse({(vbar->rect.x0 + vbar->rect.x1) / 2, vbar->rect.y1 + 50});
    frame();
    ui.release();
    frame();
    frame();
    EXPECT_EQ(st().scroll_y, st().axes[1].max);
}

}  // namespace
}  // namespace tf
