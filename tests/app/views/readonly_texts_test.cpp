// The read-only texts of the response area: header values copied for their text areas,
// bounded in number and bytes and kept while their source only grows; an event's data read
// where it lies, with its viewer indexing it anew only when it is another text.
#include "app/views/readonly_texts.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/actions/tabs.h"
#include "app/views/ui_response_viewer.h"
#include "engine/testing/ui_test_driver.h"
#include "engine/ui/ui_text_input.h"

namespace tf {
namespace {

// Copies not drawn lately are bounded, least recently drawn first; those drawn this frame
// stay.
TEST(ReadonlyTexts, BoundedByCountLeastRecentlyDrawnFirst) {
    quarn::test::UiDriver ui{{800, 400}, quarn::test::DriverText::Real};
    readonly_texts_free_all();
    const std::int64_t owner = next_tab_serial();
    auto draw = [&](int from, int to) {
        ui.frame([&] {
            for (int k = from; k < to; ++k)
                draw_readonly_text(static_cast<std::uint32_t>(1000 + k),
                                   "text " + std::to_string(k), {owner, 1});
        });
    };
    draw(0, 100);
    EXPECT_EQ(readonly_texts_count(), 100u) << "all drawn in one frame";
    for (int f = 0; f < 3; ++f) draw(100, 110);
    EXPECT_EQ(readonly_texts_count(), READONLY_TEXTS_KEEP);
    EXPECT_NE(readonly_text_find(1105), nullptr);
    EXPECT_EQ(ui_text_input_state_find(1000), nullptr) << "its text area's state went too";
    readonly_texts_free_owner(owner);
    EXPECT_EQ(readonly_texts_count(), 0u);
    EXPECT_EQ(readonly_texts_bytes(), 0u);
}

// A source that grows under one generation is appended to; a new generation with the same
// text keeps the copy (and its index); another text replaces it.
TEST(ReadonlyTexts, GrowsWithItsSourceAndIsReplacedOnlyWhenItDiffers) {
    quarn::test::UiDriver ui{{800, 400}, quarn::test::DriverText::Real};
    readonly_texts_free_all();
    const std::int64_t owner = next_tab_serial();
    const std::uint32_t key = 77;
    std::string text(5000, 'a');
    const std::string* copy = nullptr;
    auto draw = [&](std::uint64_t generation) {
        ui.frame([&] { draw_readonly_text(key, text, {owner, generation}); });
        copy = readonly_text_find(key);
    };
    draw(1);
    ASSERT_NE(copy, nullptr);
    text += "bbb";
    draw(1);
    EXPECT_EQ(*copy, text);
    draw(2);
    EXPECT_EQ(*copy, text);
    text = "other";
    draw(2);
    EXPECT_EQ(*copy, "other");
    readonly_texts_free_all();
}

// An event's text is read where it lies, not copied; its viewer indexes it anew exactly when
// the text it is given is not the one it saw, grown or not: another place, another source, a
// shorter text, or bytes the entry sampled that differ (all of a short text; the first and the
// last of a long one).
TEST(ReadonlyTexts, AnEventReadInPlaceIsIndexedAnewOnlyWhenItIsAnotherText) {
    quarn::test::UiDriver ui{{800, 400}, quarn::test::DriverText::Real};
    struct Case {
        const char* name;
        std::size_t length;  // of the text first drawn
        std::function<void(std::string&, std::string*&, std::uint64_t&)> change;
        bool anew;
    };
    std::string other;
    const std::vector<Case> cases = {
        {"the same", 10000, [](std::string&, std::string*&, std::uint64_t&) {}, false},
        {"grown at the end", 10000,
         [](std::string& t, std::string*&, std::uint64_t&) { t += "more\nlines"; }, false},
        {"a short one grown", 100, [](std::string& t, std::string*&, std::uint64_t&) { t += "x"; },
         false},
        {"its last bytes differ", 10000,
         [](std::string& t, std::string*&, std::uint64_t&) { t.back() = 'z'; }, true},
        {"its first bytes differ", 10000,
         [](std::string& t, std::string*&, std::uint64_t&) { t.front() = 'z'; }, true},
        {"a short one differs in the middle", 3000,
         [](std::string& t, std::string*&, std::uint64_t&) { t[1500] = 'z'; }, true},
        {"shorter", 10000, [](std::string& t, std::string*&, std::uint64_t&) { t.pop_back(); },
         true},
        {"another source", 10000, [](std::string&, std::string*&, std::uint64_t& g) { ++g; }, true},
        {"the same bytes at another place", 10000,
         [&other](std::string& t, std::string*& at, std::uint64_t&) {
             other = t;
             at = &other;
         },
         true},
    };
    const std::int64_t owner = next_tab_serial();
    const std::uint32_t key = 91;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        readonly_texts_free_all();
        std::string text;
        for (std::size_t i = 0; i < c.length; ++i) text.push_back(i % 61 == 60 ? '\n' : 'a');
        std::string* at = &text;
        std::uint64_t source = 5;
        auto draw = [&] {
            ui.frame([&] {
                ResponseViewerOptions options;
                options.wrap = true;
                draw_readonly_response_viewer_text(key, *at, options, {owner, source});
            });
        };
        draw();
        const ResponseViewerState* viewer = rv_state_find(key);
        ASSERT_NE(viewer, nullptr);
        const std::uint64_t generation = viewer->generation;
        EXPECT_EQ(viewer->index.key.source, &text);
        c.change(text, at, source);
        draw();
        EXPECT_EQ(viewer->generation != generation, c.anew);
        EXPECT_EQ(viewer->index.key.source, at);
        EXPECT_EQ(viewer->index.length, at->size());
        EXPECT_EQ(readonly_text_find(key), nullptr) << "no copy";
        EXPECT_EQ(readonly_texts_bytes(), 0u);
    }
    readonly_texts_free_all();
}

}  // namespace
}  // namespace tf
