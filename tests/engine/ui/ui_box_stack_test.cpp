// Box keys, box creation from the stacks, and stack misuse messages.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "base/log.h"
#include "engine/ui/ui.h"
#include "tests/engine/ui/ui_fixture.h"
#include "tests/support/files.h"

using tf::fnv1a32;
using tf::TextAreaSyntaxSpan;

namespace quarn {
namespace {

TEST(UiKeys, Fnv1aValues) {
    struct Case {
        std::uint32_t got, want;
    } cases[] = {
        {fnv1a32(""), 0x811C9DC5u},
        {fnv1a32("a"), 0xE40C292Cu},
        {fnv1a32("foobar"), 0xBF9CF968u},
        {ui_id("settings_dialog"), 0x081AFAA9u},
        {ui_id_from(0x12345678u, "###button_text"), 0x387610A7u},
        // id bytes (LE), then the file path, then the line (LE)
        {ui_box_key(0, "/src/app/views/x.cpp", 42), 0x639ADDDBu},
        {ui_box_key(7, "/src/app/views/x.cpp", 42), 0xD47DB9F8u},
        {ui_box_key(0, "/src/app/views/x.cpp", 43), 0x136E9ECAu},
        {ui_box_key(0xFFFFFFFFu, "a.cpp", 1), 0xC145D572u},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

// A key made of several parts: splits of the same bytes, which one continued hash cannot tell
// apart, give different keys once each part is pushed on its own.
TEST(UiKeys, PartsThatRunTogetherStillGiveDifferentKeys) {
    // Each row must hold two splits of the same bytes, so that a1 + a2 equals b1 + b2; "table_1" +
    // "2" and "table_" + "12" both run together as "table_12". A row that breaks this fails the
    // equality check in the loop.
    struct Case {
        std::string_view a1, a2, b1, b2;
    } cases[] = {
        {"ab", "c", "a", "bc"},
        {"table_1", "2", "table_", "12"},  // a row number against the table's own digits
        {"x", "_cell", "x_cell", ""},      // a cell beside an input named like it
        {"", "link", "link", ""},
        {"headers_5_value_1", "rv_row_2", "headers_5_value_1rv", "_row_2"},
    };
    const std::uint32_t seed = ui_id("viewer");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a1) + "|" + std::string(c.a2));
        // This proves the premise of the row: chained ui_id_from calls carry on one hash and
        // collide. Only then does the inequality below show that ui_id_parts marks where a part
        // ends.
        EXPECT_EQ(ui_id_from(ui_id_from(seed, c.a1), c.a2),
                  ui_id_from(ui_id_from(seed, c.b1), c.b2));
        EXPECT_NE(ui_id_parts(seed, c.a1, c.a2), ui_id_parts(seed, c.b1, c.b2));
        // The same parts give the same key, whatever holds their text.
        EXPECT_EQ(ui_id_parts(seed, c.a1, c.a2),
                  ui_id_parts(seed, std::string(c.a1), std::string(c.a2).c_str()));
    }
    // Numbers that would print as the same digits ("1" "23" and "12" "3"), a number against
    // its text, an empty part against none, and the seed.
    EXPECT_NE(ui_id_parts(seed, "row", 1, 23), ui_id_parts(seed, "row", 12, 3));
    EXPECT_NE(ui_id_parts(seed, "row", 1), ui_id_parts(seed, "row", "1"));
    // The number 0 must not hash like an empty part.
    EXPECT_NE(ui_id_parts(seed, 0), ui_id_parts(seed, ""));
    EXPECT_NE(ui_id_parts(seed, "a", ""), ui_id_parts(seed, "a"));
    EXPECT_NE(ui_id_parts(seed, "a"), ui_id_parts(ui_id("other"), "a"));
    // Only the value of an integer counts, not its width or signedness, so a caller may change a
    // counter's type without changing its keys.
    EXPECT_EQ(ui_id_parts(seed, "row", std::int64_t{7}), ui_id_parts(seed, "row", 7u));
    // Evaluated at compile time, which keeps both functions usable in constant expressions. It
    // also fixes the definition: the parts are pushed one after another, left to right, starting
    // from the seed.
    static_assert(ui_id_parts(1u, "a", 2) == ui_id_push(ui_id_push(1u, "a"), 2));
}

// The source location that goes into the key is taken where ui_create_box_with_id is called, so
// boxes made through this helper share one file and line and differ only by id.
Box* make_at_one_line(std::uint32_t id) {
    return ui_create_box_with_id({}, id);
}

TEST_F(UiFrameTest, KeysFollowLineAndId) {
    begin();
    Box* a = make_at_one_line(3);
    Box* b = make_at_one_line(3);
    Box* c = make_at_one_line(4);
    // Must stay directly above the creation of d, since the + 1 stands for that next line.
    int line_d = __LINE__ + 1;
    Box* d = ui_create_box_with_id({}, 3);
    // Passes d's line explicitly although the call sits on another one; with the same file, line
    // and id the key has to match.
    Box* e = ui_create_box_with_id({}, 3, UiSrcLoc(__FILE__, line_d, "other_function"));
    EXPECT_EQ(a->key, b->key);
    EXPECT_NE(a->key, c->key);
    EXPECT_NE(a->key, d->key);
    EXPECT_EQ(d->key, e->key);  // the procedure name takes no part
    EXPECT_EQ(d->key, ui_box_key(3, __FILE__, line_d));
    end();
    // The next frame's box at the same line with the same id finds the same key.
    std::uint32_t before = a->key;
    begin();
    EXPECT_EQ(make_at_one_line(3)->key, before);
    end();
}

TEST_F(UiFrameTest, BoxTakesStackTops) {
    begin();
    // Zero is a value like any other here: setting it still makes the box float in x, so being set
    // is what counts and not being non-zero.
    ui_set_next_fixed_x(0);
    // A font size of 0 is raised to 1 on the box.
    ui_set_next_font_size(0);
    ui_set_next_fixed_width(120);
    ui_set_next_max_width(80);
    ui_set_next_background_color({0.1f, 0.2f, 0.3f, 0.4f});
    ui_set_next_padding({1, 2, 3, 4});
    ui_set_next_flags(Flag::DrawBorder);
    Box* a = ui_create_box_with_id(Flag::DrawBackground, 0);
    EXPECT_TRUE(a->flags.has(Flag::FloatingX));
    EXPECT_FALSE(a->flags.has(Flag::FloatingY));
    EXPECT_EQ(a->position[0], 0);
    EXPECT_EQ(a->font_size, 1);
    EXPECT_TRUE(a->flags.has(Flag::FixedWidth));
    EXPECT_EQ(a->size[0], 120);
    // A fixed width replaces the preferred one, so the preferred size is blanked. The height was
    // not fixed and keeps its default of 30 pixels.
    EXPECT_EQ(a->pref_size[0].kind, SizeKind::None);
    EXPECT_EQ(a->pref_size[0].strictness, 0);
    // The maximum is only recorded at creation: size[0] is still 120 although the maximum is 80.
    // On the other axis, -1 stands for no maximum set.
    EXPECT_EQ(a->max_size[0], 80);
    EXPECT_EQ(a->max_size[1], -1);
    EXPECT_EQ(a->pref_size[1].kind, SizeKind::Pixels);
    EXPECT_EQ(a->pref_size[1].value, 30);
    // Flags from set-next are combined with those passed to the call; neither replaces the other.
    EXPECT_TRUE(a->flags.has(Flag::DrawBorder) && a->flags.has(Flag::DrawBackground));
    EXPECT_EQ(a->background_color, (Vec4f{0.1f, 0.2f, 0.3f, 0.4f}));
    EXPECT_EQ(a->padding, (Vec4f{1, 2, 3, 4}));
    EXPECT_EQ(a->parent, ui_state.root_box);
    // Everything given with set-next was consumed by that one box.
    Box* b = ui_create_box_with_id({}, 0);
    EXPECT_EQ(b->flags.bits, 0u);
    // With the set-next values gone, the defaults show through: font size 16, width 250 and a
    // magenta background.
    EXPECT_EQ(b->font_size, 16);
    EXPECT_EQ(b->pref_size[0].value, 250);
    EXPECT_EQ(b->background_color, (Vec4f{1, 0, 1, 1}));
    EXPECT_EQ(b->prev, a);
    EXPECT_EQ(a->next, b);
    EXPECT_EQ(a->prev, ui_state.dialog_root);  // after the four layers made by the build
    EXPECT_EQ(ui_state.root_box->last, b);
    // Four layers made by the build plus a and b.
    EXPECT_EQ(ui_state.root_box->child_count, 6);
    // Pushed values apply until popped.
    ui_push_font_size(20);
    // Two boxes in a row, because a pushed value must survive the first one, unlike a set-next
    // value.
    EXPECT_EQ(ui_create_box_with_id({}, 1)->font_size, 20);
    EXPECT_EQ(ui_create_box_with_id({}, 2)->font_size, 20);
    ui_pop_font_size();
    EXPECT_EQ(ui_create_box_with_id({}, 3)->font_size, 16);
    std::string logs = end_capturing();
    EXPECT_EQ(logs.find("[ui-stack]"), std::string::npos) << logs;
}

TEST_F(UiFrameTest, DisplayStringAndSpansAreCopied) {
    begin();
    Box* a = ui_create_box_with_id(Flag::DrawText, 0);
    std::string text = "hello";
    ui_box_equip_display_string(a, text);
    // A box that merely viewed the caller's text would now read "jello".
    text[0] = 'j';
    EXPECT_EQ(a->display_string, "hello");
    TextAreaSyntaxSpan spans[2] = {{0, 2, {1, 0, 0, 1}}, {2, 5, {0, 1, 0, 1}}};
    ui_box_equip_text_color_spans(a, spans);
    spans[0].end = 9;
    ASSERT_EQ(a->text_color_spans.size(), 2u);
    EXPECT_EQ(a->text_color_spans[0].end, 2);
    ui_box_equip_text_color_spans(a, {});  // an empty list keeps what is there
    EXPECT_EQ(a->text_color_spans.size(), 2u);
    end();
}

// One deliberate misuse of the stacks. The build function runs inside its own frame, and the
// captured log must contain the expected pieces in order and none of the absent ones.
struct Misuse {
    const char* name;
    std::function<void()> build;
    // L1 and L2 inside these strings are placeholders, replaced by the recorded line numbers after
    // the build has run.
    std::vector<std::string> expected;  // substrings, in order
    std::vector<std::string> absent;
};

TEST_F(UiFrameTest, StackMisuseMessages) {
    // The lines named in messages are computed from __LINE__ inside each case.
    int l1 = 0, l2 = 0;
    // Filled by the build functions through reference captures and checked after the frame. Some
    // cases store a font size or a 0/1 answer here instead of a width.
    std::uint32_t second_width = 0, third_width = 0;
    std::vector<Misuse> cases = {
        {"two set-next before a box",
         [&] {
             l1 = __LINE__ + 1;
             ui_set_next_pref_width(size_px(10));
             l2 = __LINE__ + 1;
             ui_set_next_pref_width(size_px(20));
             second_width =
                 static_cast<std::uint32_t>(ui_create_box_with_id({}, 0)->pref_size[0].value);
             // The first box consumed only the 20 on top. The stranded 10 now acts like a pushed
             // value: this box sees it, and it is still there at the end of the frame, hence the
             // leak report.
             third_width =
                 static_cast<std::uint32_t>(ui_create_box_with_id({}, 1)->pref_size[0].value);
         },
         {"[ui-stack] STRANDED set_next: value set at ", "box_stack_test.cpp(L1) in operator()()",
          "before another set_next at ", "box_stack_test.cpp(L2) in operator()()",
          "[ui-stack] LEAK: 'pref_width' stack ended the frame 1 level(s) too deep — 1 push(es) "
          "this frame had no matching pop. Build finished at ",
          "[ui-stack]     unpopped ui_push at ", "box_stack_test.cpp(L1) in operator()()",
          "[ui-stack]   fix: add the matching pop"},
         {"OVER-POP", "UNDERFLOW"}},
        {"set-next then push",
         [&] {
             l1 = __LINE__ + 1;
             ui_set_next_font_size(11);
             // The push covers the waiting 11, so the first box gets 12. The pop removes the 12,
             // the second box gets 11, and the 11 is left over as a leak without a STRANDED
             // message.
             ui_push_font_size(12);
             second_width = static_cast<std::uint32_t>(ui_create_box_with_id({}, 0)->font_size);
             ui_pop_font_size();
             third_width = static_cast<std::uint32_t>(ui_create_box_with_id({}, 1)->font_size);
         },
         {"[ui-stack] LEAK: 'font_size' stack ended the frame 1 level(s) too deep",
          "unpopped ui_push at ", "box_stack_test.cpp(L1)"},
         {"STRANDED", "OVER-POP"}},
        {"pop too many",
         [&] {
             ui_push_text_color({0, 0, 0, 1});
             ui_pop_text_color();
             l1 = __LINE__ + 1;
             // The single push is already gone, so this pop finds an empty stack and is reported
             // on the spot with its own line.
             ui_pop_text_color();
         },
         {"[ui-stack] OVER-POP at ",
          "box_stack_test.cpp(L1) in operator()(): popped a stack "
          "that was already empty (extra ui_pop_* / pop_parent)."},
         {"LEAK", "UNDERFLOW"}},
        {"root popped off the parent stack",
         [&] {
             // The build itself put the root on this stack, so the pop succeeds and the shortfall
             // is noticed only when the frame ends. Until then, new boxes have no parent.
             pop_parent();
             Box* orphan = ui_create_box_with_id({}, 0);
             second_width = orphan->parent == nullptr ? 1 : 0;
         },
         {"[ui-stack] UNDERFLOW: 'parent' stack was popped 1 more time(s) than pushed this "
          "frame. Build finished at "},
         {"OVER-POP", "LEAK"}},
        {"pop_parent on an empty parent stack names pop_parent",
         [&] {
             pop_parent();
             // The first pop took the root, so this one meets an empty stack. The reported
             // location lies in pop_parent, not in the calling lambda.
             pop_parent();
         },
         {"OVER-POP at ", "in pop_parent(): popped a stack that was already empty"},
         {}},
    };
    for (Misuse& c : cases) {
        SCOPED_TRACE(c.name);
        std::string logs = capture([&] {
            begin();
            c.build();
            end();
        });
        // Moves past each match, so the pieces must appear in order, and a piece listed twice must
        // occur twice in the log.
        std::size_t at = 0;
        // Copied by value because the placeholders are rewritten in place: with l1 = 40, "cpp(L1)"
        // becomes "cpp(40)". Each tag is replaced once per string.
        for (std::string want : c.expected) {
            for (auto [tag, line] : {std::pair{"L1", l1}, std::pair{"L2", l2}}) {
                auto p = want.find(tag);
                if (p != std::string::npos) want.replace(p, 2, std::to_string(line));
            }
            auto p = logs.find(want, at);
            EXPECT_NE(p, std::string::npos) << "missing: " << want << "\nin:\n" << logs;
            if (p != std::string::npos) at = p + want.size();
        }
        for (const std::string& bad : c.absent) {
            EXPECT_EQ(logs.find(bad), std::string::npos) << bad << "\nin:\n" << logs;
        }
        // These checks are chosen by the case's name, so renaming a case in the table means
        // changing the string here too; otherwise its values go unchecked.
        if (std::string(c.name) == "two set-next before a box") {
            EXPECT_EQ(second_width, 20u);  // the second value goes to the next box
            EXPECT_EQ(third_width, 10u);   // the first to the boxes after it
        }
        if (std::string(c.name) == "set-next then push") {
            EXPECT_EQ(second_width, 12u);
            EXPECT_EQ(third_width, 11u);
        }
        if (std::string(c.name) == "root popped off the parent stack") {
            EXPECT_EQ(second_width, 1u);
        }
    }
}

TEST_F(UiFrameTest, PaddingOutsideBuild) {
    begin();
    ui_padding(1, 2, 3, 4);
    EXPECT_EQ(ui_state.root_box->padding, (Vec4f{1, 2, 3, 4}));
    end();
    // Outside a build nothing is on the parent stack; the line names the caller.
    ui_stacks_reset();
    std::string log_path = ::testing::TempDir() + "ui_padding_log.txt";
    ASSERT_TRUE(tf::log_init(log_path, nullptr));
    const int line = __LINE__ + 1;
    ui_padding(1, 1, 1, 1);
    // Closes the log before the file is read back.
    tf::log_shutdown();
    std::string logs = tf::test::read_file(log_path);
    EXPECT_NE(logs.find("ui_padding called outside ui_begin_build/ui_end_build scope"),
              std::string::npos);
    // The colon after the number keeps a longer line number with the same leading digits from
    // matching.
    EXPECT_NE(logs.find("ui_box_stack_test.cpp:" + std::to_string(line) + ":"), std::string::npos)
        << logs;
}

TEST_F(UiFrameTest, BoxWithoutSetNextPopsNothing) {
    begin();
    ui_push_background_color({0, 0, 1, 1});
    ui_create_box_with_id({}, 0);
    // Had creating the box popped the pushed colour, this would fail, and the explicit pop below
    // would log an OVER-POP.
    EXPECT_TRUE(ui_state.stacks.background_color.has_value());
    ui_pop_background_color();
    EXPECT_EQ(end_capturing().find("[ui-stack]"), std::string::npos);
}

TEST(UiArena, GrowsAndEmpties) {
    FrameArena a;
    ASSERT_TRUE(a.init());
    EXPECT_EQ(a.block_count(), 1u);
    auto* p = a.alloc_array<unsigned char>(1000);
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 1000; ++i) EXPECT_EQ(p[i], 0);
    // Dirties the memory so that the check after the reset proves the bytes are zeroed again, not
    // just still zero from the first time.
    p[0] = 7;
    // More than a block forces a second one.
    ASSERT_NE(a.alloc(2 * FrameArena::MIN_BLOCK), nullptr);
    EXPECT_EQ(a.block_count(), 2u);
    a.reset();
    EXPECT_EQ(a.block_count(), 1u);
    auto* q = a.alloc_array<unsigned char>(1000);
    // The same address shows that reset keeps the first block and starts again from its beginning,
    // so earlier pointers must not be used after a reset.
    EXPECT_EQ(q, p);
    EXPECT_EQ(q[0], 0);  // zero-filled again
    EXPECT_EQ(a.copy_string("abc"), "abc");
}

TEST(UiInit, ArenaFailureStopsInitAndIsReported) {
    UiInitOptions opt;
    opt.arena_block_size = std::size_t(1) << 62;  // cannot be mapped
    // Starts as true so that only a failing ui_init can turn it false.
    bool ok = true;
    std::string logs = UiFrameTest::capture([&] { ok = ui_init(opt); });
    EXPECT_FALSE(ok);
    EXPECT_FALSE(ui_state.initialised);
    EXPECT_NE(logs.find("Failed to allocate memory for UI"), std::string::npos);
    // ui_state is shared by the whole test program, so it is initialised again with default
    // options for the tests that follow.
    ASSERT_TRUE(ui_init());
}

}  // namespace
}  // namespace quarn
