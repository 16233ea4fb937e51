// The response viewer's index-and-colour worker, which makes a large text's index and colours
// on a thread of its own: the top shows at once, the worker's index equals one made in one go,
// the frame loop sleeps while it works, and texts past 2^24 px scroll exactly. In a suite of
// its own that the thread sanitizer runs.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/logic/json_colors.h"
#include "app/views/ui_response_viewer.h"
#include "tests/app/views/viewer_fixture.h"

namespace tf {
namespace {

// The role the whole-text lexer gives each byte of `json` (-1 outside every span).
std::vector<int> roles_by_byte(const std::string& json) {
    std::vector<JsonSpan> spans;
    lex_json(json, spans);
    std::vector<int> roles(json.size(), -1);
    for (const JsonSpan& sp : spans)
        for (std::uint32_t b = sp.start; b < sp.end; ++b) roles[b] = static_cast<int>(sp.role);
    return roles;
}

// The role whose Light colour a row's span shows (-2 when no role has it).
int role_of_colour(const Vec4f& fg) {
    for (int r = 0; r < JSON_ROLE_COUNT; ++r) {
        const auto c = json_role_color(static_cast<JsonRole>(r), Theme::Light);
        if (fg == Vec4f{c[0], c[1], c[2], c[3]}) return r;
    }
    return -2;
}

// The same whether the text is copied for the worker or shared with it read-only.
TEST_F(Viewer, LargeTextShowsAtOnceAndColoursWhenReady) {
    std::string json = "[\n";
    while (json.size() < 6u << 20) json += "  {\"id\": 12345, \"name\": \"something\"},\n";
    json += "  null\n]";
    options.color_json = true;
    for (const bool as_shared : {false, true}) {
        SCOPED_TRACE(as_shared ? "shared" : "copied");
        response_viewers_free_all();
        draw_shared = as_shared;
        text = as_shared ? std::string() : json;
        shared = as_shared ? SharedText(json) : SharedText();
        frame();
        frame();
        ASSERT_NE(row(0), nullptr);
        EXPECT_EQ(row(1)->display_string, "  {\"id\": 12345, \"name\": \"something\"},");
        EXPECT_FALSE(response_viewer_ready(key));
        EXPECT_FALSE(row(1)->text_color_spans.empty()) << "the top shows without colours";
        settle();
        EXPECT_FALSE(row(1)->text_color_spans.empty());
        EXPECT_EQ(st().index.length, json.size());
        // The worker's index, made in slices, is the one made in one go.
        RvIndex fresh;
        rv_index_sync(fresh, json, st().index.key, st().index.tab_width);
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
        st().scroll_y = 0;  // the next round starts at the top
        frame();
    }
}

// The colours of the rows drawn are worked out from lexer states kept along the text: every
// byte of every row shown gets the colour the whole-text lexer gives it, at the top, in the
// middle, after a step of one row down and up (rows kept from the frame before), and at the end.
TEST_F(Viewer, RowsShowTheColoursTheWholeTextLexerGives) {
    std::string json = "{\n  \"items\": [\n";
    for (int i = 0; json.size() < 3u << 20; ++i) {
        json += "    {\"id\": " + std::to_string(i) +
                ", \"s\": \"a\\\"b\\\\ \\u00e9\", \"ok\": " + (i % 2 ? "true" : "null") +
                ", \"v\": {{var}}, \"n\": -1.5e3},\n";
        if (i % 500 == 0) json += "    \"" + std::string(50, 'x') + "\",     {{p}},    \"y\",\n";
    }
    json += "    0\n  ]\n}\n";
    text = json;
    options.color_json = true;
    settle();
    const std::vector<int> want = roles_by_byte(json);
    const std::uint32_t lines = rv_line_count(st().index);
    const double lh = std::ceil(ui.text_engine().measure_exact("0", PX, 400, 1, MONO - 1)[1]);
    for (const std::uint32_t top : {0u, lines / 2, lines / 2 + 1, lines / 2, lines - 10}) {
        SCOPED_TRACE("top row " + std::to_string(top));
        st().scroll_y = lh * top;
        frame();
        int checked = 0;
        for (std::uint32_t r = top; r < std::min(lines, top + 30); ++r) {
            const Box* b = row(r);
            if (!b) continue;
            const RvLine line = rv_line(st().index, r);
            ASSERT_EQ(b->display_string, json.substr(line.start, line.end - line.start));
            std::vector<int> got(b->display_string.size(), -1);
            for (const auto& span : b->text_color_spans)
                for (auto k = span.start; k < span.end; ++k) got[k] = role_of_colour(span.fg);
            for (std::size_t k = 0; k < got.size(); ++k)
                ASSERT_EQ(got[k], want[line.start + k]) << "row " << r << " byte " << k;
            ++checked;
        }
        EXPECT_GE(checked, 10);
    }
}

// A body of one long line (minified JSON) scrolled sideways far into it: the row shows the
// colours the whole-text lexer gives those bytes, worked out from a state kept near them.
TEST_F(Viewer, ARowFarIntoOneLongLineShowsTheWholeTextColours) {
    std::string json = "[";
    for (int i = 0; json.size() < 3u << 20; ++i)
        json += "{\"k" + std::to_string(i) + "\":[" + std::to_string(i * 7) +
                ",\"v\\\"w\",true,null],\"s\":\"" + std::string(i % 40, 'x') + "\"},";
    json += "0]";
    text = json;
    options.color_json = true;
    settle();
    const std::vector<int> want = roles_by_byte(json);
    for (const double column : {1000.0, 1.5e6, 3.0e6}) {
        SCOPED_TRACE("column " + std::to_string(column));
        st().scroll_x = cw * column;
        frame();
        const Box* b = row(0);
        ASSERT_NE(b, nullptr);
        const std::string shown(b->display_string);
        ASSERT_GT(shown.size(), 40u);
        const std::size_t at = json.find(shown);
        ASSERT_NE(at, std::string::npos);
        ASSERT_EQ(json.find(shown, at + 1), std::string::npos) << "the row's bytes are not unique";
        ASSERT_FALSE(b->text_color_spans.empty());
        std::vector<int> got(shown.size(), -1);
        for (const auto& span : b->text_color_spans)
            for (auto k = span.start; k < span.end; ++k) got[k] = role_of_colour(span.fg);
        for (std::size_t k = 0; k < shown.size(); ++k)
            ASSERT_EQ(got[k], want[at + k]) << "byte " << k;
    }
}

// A shared read-only text is read by the worker where it is: the worker holds the text rather
// than a copy of it, keeps it alive while it runs (also once its holder let go of it for
// another response and the viewer went with its tab), and lets go of it when it ends.
TEST_F(Viewer, TheWorkerReadsASharedTextWhereItIsAndKeepsItAliveUntilItEnds) {
    std::string json = "[\n";
    while (json.size() < 6u << 20) json += "  {\"id\": 12345, \"name\": \"something\"},\n";
    json += "  null\n]";
    shared = std::move(json);
    draw_shared = true;
    options.color_json = true;
    const std::weak_ptr<const std::string> weak = shared.share();
    std::mutex m;
    std::condition_variable cv;
    int entered = 0;
    bool open = false;
    response_viewer_set_worker_gate([&] {
        std::unique_lock lock(m);
        ++entered;
        cv.notify_all();
        cv.wait(lock, [&] { return open; });
    });
    frame();
    {
        std::unique_lock lock(m);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(60), [&] { return entered == 1; }))
            << "no worker started in the first frame";
    }
    frame();
    ASSERT_NE(row(1), nullptr);  // the top shows meanwhile
    EXPECT_EQ(row(1)->display_string, "  {\"id\": 12345, \"name\": \"something\"},");
    EXPECT_FALSE(response_viewer_ready(key));
    EXPECT_EQ(weak.use_count(), 2) << "the holder and the worker hold the one text";
    shared.clear();
    response_viewer_free(key);
    EXPECT_FALSE(weak.expired()) << "the text went while the worker was to read it";
    {
        std::lock_guard lock(m);
        open = true;
    }
    cv.notify_all();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!weak.expired() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(weak.expired()) << "the worker kept the text after it ended";
    response_viewers_free_all();
    response_viewer_set_worker_gate({});
    EXPECT_EQ(entered, 1);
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
    const auto idle_by = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!response_viewer_ready(key) && std::chrono::steady_clock::now() < idle_by &&
           ui.turn([&] { build(); })) {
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
