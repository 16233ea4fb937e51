// The frame protocol driven with scripted input: clicks, hover, wheel, drag and drop, popups
// and dialogs, redraw detection, keyboard activation, the text focus.
#include <gtest/gtest.h>

#include "engine/testing/ui_test_driver.h"
#include "engine/ui/ui.h"

namespace quarn {
namespace {

using test::UiDriver;

// Two clickable buttons side by side, 100 x 40 at (0, 0) and (100, 0).
struct TwoButtons {
    Signal a, b;
    BoxFlags extra{};
    void build() {
        for (int i = 0; i < 2; ++i) {
            ui_set_next_pref_width(size_px(100));
            ui_set_next_pref_height(size_px(40));
            Box* box = ui_create_box_with_id(Flag::MouseClickable | extra, i + 1);
            (i == 0 ? a : b) = ui_signal_from_box(box);
        }
    }
    std::function<void()> fn() {
        return [this] { build(); };
    }
};

std::string flags_of(const Signal& s) {
    std::string out;
    const char* names[] = {"P", "R", "C", "H", "M", "A"};
    for (int i = 0; i < 6; ++i) {
        if (s.flags & (1u << i)) out += names[i];
    }
    return out;
}

TEST(UiFrame, PressAndReleaseOnOneBoxAcrossFrames) {
    UiDriver ui;
    TwoButtons t;
    ui.frame(t.fn());
    ui.move_mouse({50, 20});
    ui.frame(t.fn());
    EXPECT_EQ(flags_of(t.a), "HM");
    ui.press();
    ui.frame(t.fn());
    EXPECT_EQ(flags_of(t.a), "PHMA");
    ui.frame(t.fn());
    EXPECT_EQ(flags_of(t.a), "HMA");
    ui.release();
    ui.frame(t.fn());
    EXPECT_EQ(flags_of(t.a), "RCHM");
    ui.frame(t.fn());
    EXPECT_EQ(flags_of(t.a), "HM");  // a click lasts one build
    EXPECT_EQ(flags_of(t.b), "");
}

TEST(UiFrame, PressAndReleaseInOneFrame) {
    UiDriver ui;
    TwoButtons t;
    ui.frame(t.fn());
    ui.click_at({150, 20});
    ui.frame(t.fn());
    EXPECT_EQ(flags_of(t.b), "RCHM");
    EXPECT_EQ(flags_of(t.a), "");
}

TEST(UiFrame, ReleaseOverAnotherBoxIsNoClickAndHeldPressBlocksHover) {
    UiDriver ui;
    TwoButtons t;
    ui.frame(t.fn());
    ui.move_mouse({50, 20});
    ui.press();
    ui.frame(t.fn());
    ui.move_mouse({150, 20});
    ui.frame(t.fn());
    EXPECT_EQ(flags_of(t.a), "A");  // still active, no longer hovered
    EXPECT_EQ(flags_of(t.b), "");   // not hot while the press is held on a
    ui.release();
    ui.frame(t.fn());
    EXPECT_EQ(flags_of(t.a), "");
    EXPECT_EQ(flags_of(t.b), "HM");
}

TEST(UiFrame, NewBoxHasNoMouseFlagsInItsFirstFrame) {
    UiDriver ui;
    TwoButtons t;
    ui.move_mouse({50, 20});
    ui.frame(t.fn());
    EXPECT_EQ(flags_of(t.a), "");
    ui.frame(t.fn());
    EXPECT_EQ(flags_of(t.a), "HM");
}

TEST(UiFrame, HoveredChainOfClickableAncestors) {
    UiDriver ui;
    Signal outer, inner, plain_parent;
    auto build = [&] {
        ui_set_next_pref_width(size_px(300));
        ui_set_next_pref_height(size_px(100));
        Box* o = ui_create_box_with_id(Flag::MouseClickable, 1);
        push_parent(o);
        ui_set_next_pref_width(size_px(200));
        ui_set_next_pref_height(size_px(100));
        Box* p = ui_create_box_with_id({}, 2);
        push_parent(p);
        ui_set_next_pref_width(size_px(50));
        Box* i = ui_create_box_with_id(Flag::MouseClickable, 3);
        pop_parent();
        pop_parent();
        outer = ui_signal_from_box(o);
        plain_parent = ui_signal_from_box(p);
        inner = ui_signal_from_box(i);
    };
    ui.frame(build);
    ui.move_mouse({10, 10});
    ui.frame(build);
    EXPECT_EQ(flags_of(inner), "HM");
    // The plain parent is hovered; the chain stops there because it is no clickable target.
    EXPECT_EQ(flags_of(plain_parent), "HM");
    EXPECT_EQ(flags_of(outer), "");
}

struct ScrollList {
    std::uint32_t key = 0;
    Box* list = nullptr;
    int rows = 10;
    BoxFlags axes = Flag::ScrollableY;
    float row_width = 0;  // 0: the list's width down, 100 px across
    void build() {
        ui_set_next_pref_width(size_px(200));
        ui_set_next_pref_height(size_px(100));
        ui_set_next_layout_axis(axes.has(Flag::ScrollableY) ? Axis::Y : Axis::X);
        list = ui_create_box_with_id(axes | Flag::ClipToBounds, 77);
        key = list->key;
        push_parent(list);
        for (int i = 0; i < rows; ++i) {
            float w = row_width > 0 ? row_width : axes.has(Flag::ScrollableY) ? 200 : 100;
            ui_set_next_pref_width(size_px(w));
            ui_set_next_pref_height(size_px(50));
            ui_create_box_with_id({}, i);
        }
        pop_parent();
    }
    std::function<void()> fn() {
        return [this] { build(); };
    }
};

TEST(UiFrame, WheelScrollsAndIsClamped) {
    UiDriver ui;
    ScrollList s;  // content 500, inner 100: offsets 0..400
    ui.frame(s.fn());
    ui.move_mouse({100, 50});
    ui.wheel({0, 1});  // towards the start: stays at 0
    ui.frame(s.fn());
    EXPECT_EQ(s.list->scroll_offset[1], 0);
    ui.wheel({0, -2});
    ui.frame(s.fn());
    EXPECT_EQ(s.list->scroll_offset[1], 80);
    for (int i = 0; i < 20; ++i) {
        ui.wheel({0, -1});
        ui.frame(s.fn());
    }
    // Past the end: pulled back by the layout of the same frame.
    EXPECT_EQ(s.list->scroll_offset[1], 400);
    EXPECT_EQ(ui_state.scroll_offsets[s.key][1], 400);
}

TEST(UiFrame, VerticalAndHorizontalWheelInOneFrameBothScroll) {
    UiDriver ui;
    ScrollList s;
    s.axes = Flag::ScrollableX | Flag::ScrollableY;
    s.row_width = 400;  // 200 x 100 showing 400 x 500 of rows: scrolls both ways
    ui.frame(s.fn());
    ui.move_mouse({100, 50});
    ui.wheel({0, -1});  // a diagonal turn, as it arrives: one event per axis
    ui.wheel({-1, 0});
    ui.frame(s.fn());
    EXPECT_EQ(s.list->scroll_offset, (Vec2f{40, 40}));
}

// Every notch counts, however the turns are split over the wheel events of one frame (a slow
// frame, a fast wheel): four notches scroll four steps.
TEST(UiFrame, TheWheelTurnsOfOneFrameAddUp) {
    const std::vector<std::vector<float>> cases = {
        {-4}, {-1, -1, -1, -1}, {-2, -2}, {-3, 1, -2}, {-0.5f, -0.5f, -3}};
    for (const std::vector<float>& turns : cases) {
        UiDriver ui;
        ScrollList s;  // content 500, inner 100: offsets 0..400
        ui.frame(s.fn());
        ui.move_mouse({100, 50});
        ui.frame(s.fn());
        for (float t : turns) ui.wheel({0, t});
        ui.frame(s.fn());
        EXPECT_EQ(s.list->scroll_offset[1], 160) << turns.size() << " events";
    }
}

TEST(UiFrame, ShiftWheelScrollsHorizontally) {
    UiDriver ui;
    ScrollList s;
    s.axes = Flag::ScrollableX;  // ten 100 px columns in 200 px
    ui.frame(s.fn());
    ui.move_mouse({100, 50});
    ui.key_down(Scancode::LEFT_SHIFT);
    ui.wheel({0, -1});
    ui.frame(s.fn());
    EXPECT_EQ(s.list->scroll_offset[0], 40);
    ui.key_up(Scancode::LEFT_SHIFT);
    ui.wheel({0, -1});  // without Shift a vertical turn finds no vertical scroller
    ui.frame(s.fn());
    EXPECT_EQ(s.list->scroll_offset[0], 40);
}

TEST(UiFrame, DragThreshold) {
    UiDriver ui;
    TwoButtons t;
    auto build = [&] {
        t.build();
        if (t.a.pressed()) {
            DragState& d = ui_state.drag_state;
            d.phase = 1;
            d.source_key = t.a.box->key;
            d.kind = 3;
            d.start_position = ui_state.mouse_position;
            d.threshold = 5;
        }
    };
    // A busy program (or a quick hand) may read the moves and the release in one frame:
    // the press is still dragged by the distance it went.
    struct Case {
        Vec2f to;
        bool dragged;
        bool release_with_move;             // the release reaches the frame of the move
    } cases[] = {{{52, 23}, false, false},  // L1 distance 5
                 {{54, 22}, true, false},   // 6
                 {{52, 23}, false, true},
                 {{54, 22}, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "to " << c.to[0] << "," << c.to[1]
                     << (c.release_with_move ? ", released with the move" : ""));
        ui.frame(build);
        ui.move_mouse({50, 20});
        ui.press();
        ui.frame(build);
        EXPECT_EQ(ui_state.drag_state.phase, 1);
        ui.move_mouse(c.to);
        if (!c.release_with_move) {
            ui.frame(build);
            EXPECT_EQ(ui_state.drag_state.phase, c.dragged ? 2 : 1);
        }
        ui.release();
        ui.frame(build);
        EXPECT_EQ(ui_state.drag_state.phase, c.dragged ? 2 : 0);
        EXPECT_EQ(ui_state.drag_state.dropped, c.dragged);
        EXPECT_EQ(ui_state.drag_state.kind, c.dragged ? 3u : 0u);  // a plain press is cleared
        ui.frame(build);
        EXPECT_FALSE(ui_state.drag_state.dropped);  // dropped for exactly one build
        EXPECT_EQ(ui_state.drag_state.phase, 0);
    }
}

// A dialog with a popup inside; the popup is one 100 x 100 box at (300, 300).
struct PopupInDialog {
    std::uint32_t dialog = ui_id("test_dialog"), popup = ui_id("test_popup");
    Box* catcher = nullptr;
    void build() {
        catcher = nullptr;
        if (ui_state.popup_root && ui_state.popup_root->first) catcher = ui_state.popup_root->first;
        if (ui_state.open_popup_id == popup) {
            push_parent(ui_state.popup_root);
            ui_set_next_fixed_x(300);
            ui_set_next_fixed_y(300);
            ui_set_next_pref_width(size_px(100));
            ui_set_next_pref_height(size_px(100));
            ui_create_box_with_id(Flag::MouseClickable | Flag::OccludesBelow, 1);
            pop_parent();
        }
    }
    std::function<void()> fn() {
        return [this] { build(); };
    }
};

TEST(UiFrame, EscapeClosesPopupAndDialogTogether) {
    UiDriver ui;
    PopupInDialog p;
    ui_state.active_dialog_id = p.dialog;
    ui_state.open_popup_id = p.popup;
    ui_state.saved_focus_key = 1234;
    ui.frame(p.fn());
    ui.key(Scancode::ESCAPE);
    ui.frame(p.fn());
    EXPECT_EQ(ui_state.open_popup_id, 0u);
    EXPECT_EQ(ui_state.active_dialog_id, 0u);
    EXPECT_EQ(ui_state.focus_key, 1234u);  // back to what opened them
}

TEST(UiFrame, ClickOutsidePopupClosesOnlyThePopup) {
    struct Case {
        bool dialog_open;
        bool restores;
    } cases[] = {{true, false}, {false, true}};
    for (const Case& c : cases) {
        UiDriver ui;
        PopupInDialog p;
        ui_state.active_dialog_id = c.dialog_open ? p.dialog : 0;
        ui_state.open_popup_id = p.popup;
        ui_state.saved_focus_key = 1234;
        ui_state.saved_focus_visible = true;
        ui.frame(p.fn());
        ui.frame(p.fn());
        ASSERT_NE(p.catcher, nullptr);
        EXPECT_EQ(p.catcher->key, ui_state.click_catcher_key);
        EXPECT_EQ(p.catcher->rect, (Rect{0, 0, 1000, 600}));
        // A click inside the popup lands on it, not on the catcher.
        ui.click_at({350, 350});
        ui.frame(p.fn());
        ui.frame(p.fn());
        EXPECT_EQ(ui_state.open_popup_id, p.popup);
        ui.click_at({10, 10});
        ui.frame(p.fn());  // the release makes the click
        ui.frame(p.fn());  // the next build sees it and closes
        EXPECT_EQ(ui_state.open_popup_id, 0u);
        EXPECT_EQ(ui_state.active_dialog_id, c.dialog_open ? p.dialog : 0u);
        EXPECT_EQ(ui_state.focus_key == 1234u, c.restores);
        if (c.restores) {
            EXPECT_TRUE(ui_state.focus_visible);
        }
    }
}

TEST(UiFrame, RedrawOnlyWhenTheTreeChanges) {
    UiDriver ui;
    float width = 100;
    auto build = [&] {
        ui_set_next_pref_width(size_px(width));
        ui_set_next_background_color({1, 0, 0, 1});
        ui_create_box_with_id(Flag::DrawBackground, 0);
    };
    EXPECT_TRUE(ui.frame(build));    // the first frame compares with 0: drawn
    EXPECT_TRUE(engine.frame_due);   // and asks for one more frame
    EXPECT_TRUE(ui.frame(build));    // which the loop draws, as any due frame
    EXPECT_FALSE(engine.frame_due);  // identical: it asks for nothing
    EXPECT_FALSE(ui.frame(build));   // input alone, identical tree: not drawn
    EXPECT_EQ(ui.renderer().draws().size(), 2u);
    width = 120;
    EXPECT_TRUE(ui.frame(build));
    EXPECT_TRUE(engine.frame_due);
    EXPECT_TRUE(ui.frame(build));
    EXPECT_FALSE(ui.frame(build));
    EXPECT_EQ(ui.frames_drawn(), 4);
    EXPECT_EQ(ui.os().swaps, 4);
    // With nothing due, the program's turn builds nothing at all.
    EXPECT_FALSE(ui.turn(build));
    EXPECT_EQ(ui.frames_built(), 6);
}

TEST(UiFrame, HashCoversVisibleFieldsOnly) {
    struct Case {
        const char* name;
        std::function<void(Box*)> change;
        bool visible;
    } cases[] = {
        {"text", [](Box* b) { ui_box_equip_display_string(b, "y"); }, true},
        {"colour", [](Box* b) { b->background_color[0] = 0.5f; }, true},
        {"flags", [](Box* b) { b->flags |= Flag::DrawBorder; }, true},
        {"radius", [](Box* b) { b->border_radius = 2; }, true},
        {"padding", [](Box* b) { b->padding[0] = 3; }, false},
        {"custom data", [](Box* b) { b->custom_draw_data = b; }, false},
    };
    for (const Case& c : cases) {
        UiDriver ui;
        bool apply = false;
        auto build = [&] {
            ui_set_next_pref_width(size_px(50));
            Box* b = ui_create_box_with_id(Flag::DrawBackground, 0);
            ui_box_equip_display_string(b, "x");
            if (apply) c.change(b);
        };
        ui.settle(build);
        apply = true;
        EXPECT_EQ(ui.frame(build), c.visible) << c.name;
    }
}

TEST(UiFrame, KeyboardActivationAndMouseFocus) {
    UiDriver ui;
    TwoButtons t;
    t.extra = Flag::KeyboardClickable;
    ui.frame(t.fn());
    ui_state.focus_key = t.a.box->key;
    ui.key_down(Scancode::ENTER);
    ui.key_down(Scancode::SPACE);
    ui.one_frame(t.fn());
    EXPECT_EQ(flags_of(t.a), "PRC");
    EXPECT_EQ(flags_of(t.b), "");
    // The second press comes in a frame of its own, and clicks again.
    ui.one_frame(t.fn());
    EXPECT_EQ(flags_of(t.a), "PRC");
    ui.key_up(Scancode::ENTER);
    ui.key_up(Scancode::SPACE);
    ui.frame(t.fn());
    EXPECT_EQ(flags_of(t.a), "") << "releases click nothing";
    // While a text widget has the text focus, Enter does not click.
    ui_state.text_focus_id = 99;
    ui.key(Scancode::ENTER);
    ui.begin_frame();
    ui_state.text_focus_changed = true;  // the widget holding the focus is built
    t.build();
    ui.end_frame();
    EXPECT_EQ(flags_of(t.a), "");
    ui_state.text_focus_id = 0;
    // A mouse click moves the keyboard focus without the ring.
    ui_state.focus_visible = true;
    ui.click(t.b.box);
    ui.frame(t.fn());
    EXPECT_EQ(ui_state.focus_key, t.b.box->key);
    EXPECT_FALSE(ui_state.focus_visible);
}

TEST(UiFrame, MouseClickOnPlainBoxLeavesKeyboardFocus) {
    UiDriver ui;
    TwoButtons t;
    ui.frame(t.fn());
    ui_state.focus_key = 4242;
    ui.click(t.a.box);
    ui.frame(t.fn());
    EXPECT_TRUE(t.a.clicked());
    EXPECT_EQ(ui_state.focus_key, 4242u);
}

TEST(UiFrame, TextFocusNeedsItsWidgetEveryFrame) {
    UiDriver ui;
    std::string buf = "hello";
    const std::uint32_t id = ui_id("field");
    bool build_widget = true;
    bool request_late = false;
    auto build = [&] {
        if (build_widget) {
            TextInputState* s = ui_text_input_state_from_id(id, &buf);
            (void)s;
            if (ui_state.focus_request == id) {
                ui_state.focus_request = 0;
                ui_state.text_focus_id = id;
            }
            ui_text_focus_confirm(id);
        }
        if (request_late) ui_state.focus_request = id;  // after the widget: lost
    };
    ui_state.focus_request = id;
    ui.frame(build);
    EXPECT_EQ(ui_state.text_focus_id, id);
    EXPECT_EQ(ui_state.focus_request, 0u);
    build_widget = false;
    ui.frame(build);
    EXPECT_EQ(ui_state.text_focus_id, 0u);  // not built: the focus is dropped
    build_widget = true;
    request_late = true;
    ui.frame(build);
    EXPECT_EQ(ui_state.focus_request, 0u);
    request_late = false;
    ui.frame(build);
    EXPECT_EQ(ui_state.text_focus_id, 0u);
}

TEST(UiFrame, FocusTextInputAndConfirmation) {
    UiDriver ui;
    const std::uint32_t a = ui_id("a"), b = ui_id("b");
    std::uint32_t confirmed_by = 0;  // the widget that confirms its focus in the build
    auto build = [&] { ui_text_focus_confirm(confirmed_by); };
    ui.frame(build);
    ui_focus_text_input(a, true);
    EXPECT_TRUE(engine.frame_due);
    EXPECT_EQ(ui_state.text_focus_id, a);
    EXPECT_EQ(ui_state.focus_request, a);
    EXPECT_EQ(ui_state.select_all_request, a);
    confirmed_by = b;  // another widget's confirmation keeps nothing
    ui.frame(build);
    EXPECT_EQ(ui_state.text_focus_id, 0u);
    ui_state.select_all_request = 0;
    confirmed_by = a;
    ui.frame([&] {
        ui_focus_text_input(a);  // a request made during the build holds for the build
        build();
    });
    EXPECT_EQ(ui_state.text_focus_id, a);
    EXPECT_EQ(ui_state.select_all_request, 0u);
    ui.frame(build);
    EXPECT_EQ(ui_state.text_focus_id, a);  // confirmed in every build: kept
    ui_focus_text_input(0);
    EXPECT_EQ(ui_state.text_focus_id, 0u);
    EXPECT_EQ(ui_state.focus_request, 0u);
}

TEST(UiFrame, ShutdownFreesTheWidgetMaps) {
    UiDriver ui;
    ui.frame();
    ui_state.scrollbars[1] = {10, 100, 20, 400};
    ui_state.tooltips[2] = {5, 1};
    ui_shutdown();
    EXPECT_TRUE(ui_state.scrollbars.empty());
    EXPECT_TRUE(ui_state.tooltips.empty());
    ASSERT_TRUE(ui_init());  // the driver shuts the UI down again at its end
}

TEST(UiFrame, TextInputStateRegistry) {
    UiDriver ui;
    std::string a = "abc", b = "something else";
    ui.os().now = 5'000'000'000;
    TextInputState* s = ui_text_input_state_from_id(7, &a);
    EXPECT_EQ(s->edit.selection[0], 3);  // all selected, caret at the end
    EXPECT_EQ(s->edit.selection[1], 0);
    EXPECT_EQ(s->edit.builder, &a);
    EXPECT_EQ(s->caret_reset_ns, engine_clock_ns());
    EXPECT_EQ(s->edit.undo_timeout, 300'000'000);
    EXPECT_EQ(ui_text_input_state_from_id(7, &b), s);  // the buffer counts only at creation
    EXPECT_EQ(s->edit.builder, &a);
    EXPECT_EQ(ui_text_input_state_find(8), nullptr);
    // The clipboard callbacks are the platform's.
    s->edit.selection[0] = 3;
    s->edit.selection[1] = 1;
    text_edit_perform_command(s->edit, TextEditCommand::Copy);
    EXPECT_EQ(ui.os().clipboard, "bc");
    // The pump asks for the caret time of the focused widget.
    ui_state.text_focus_id = 7;
    std::int64_t reset = 0;
    EXPECT_TRUE(ui_platform_hooks().focused_caret_reset_time(&reset));
    EXPECT_EQ(reset, s->caret_reset_ns);
    ui_state.text_focus_id = 0;
}

TEST(UiFrame, InputEventsLastOneBuild) {
    UiDriver ui;
    std::size_t seen = 0;
    auto build = [&] { seen = ui_state.input_events.size(); };
    ui.key_down(Scancode::A);  // press recorded, release not
    ui.type("é");
    ui.key_up(Scancode::A);
    ui.frame(build);
    EXPECT_EQ(seen, 2u);
    ui.frame(build);  // the release's frame
    EXPECT_EQ(seen, 0u);
    ui.frame(build);
    EXPECT_EQ(seen, 0u);
}

TEST(UiFrameDeath, StartupStopsWhenTheUiCannotStart) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            static test::FixedTextEngine failing;
            failing.init_result = false;  // the text engine cannot start
            ui_set_text_engine(&failing);
            os_set_ui_hooks(ui_platform_hooks());
            init_with_backend("t", std::make_unique<HeadlessBackend>());
            std::exit(0);  // not reached
        },
        ::testing::ExitedWithCode(1), "Failed to initialize the user interface");
}

// Rects of the last layout by key: boxes clipped out of view and unclickable ones included,
// a box absent from the last build not found.
TEST(UiFrame, BoxRectByKeyAnswersFromTheLastLayout) {
    UiDriver ui;
    bool third = true;
    std::uint32_t keys[3] = {};
    auto build = [&] {
        ui_set_next_pref_width(size_px(100));
        ui_set_next_pref_height(size_px(50));
        ui_set_next_layout_axis(Axis::Y);
        Box* clip = ui_create_box_with_id(Flag::ClipToBounds, ui_id("clip"));
        push_parent(clip);
        for (int i = 0; i < 3; ++i) {
            if (i == 2 && !third) break;
            ui_set_next_pref_width(size_px(80));
            ui_set_next_pref_height(size_px(40));
            keys[i] = ui_create_box_with_id({}, ui_id("row") + static_cast<std::uint32_t>(i))->key;
        }
        pop_parent();
    };
    ui.frame(build);
    Rect r;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(ui_box_rect_by_key(keys[i], &r)) << i;
        EXPECT_EQ(r, (Rect{0, 40.0f * i, 80, 40.0f * i + 40})) << i;
    }
    third = false;
    ui.frame(build);
    EXPECT_TRUE(ui_box_rect_by_key(keys[1], &r));
    EXPECT_FALSE(ui_box_rect_by_key(keys[2], &r));
    EXPECT_FALSE(ui_box_rect_by_key(0x12345u, nullptr));
}

// A clickable row (300 x 100, the hand) holding a clickable field (0..100, the text cursor)
// and a clickable button without a cursor of its own (100..200); the last third of the row is
// bare. The build's hand-set cursor stands when no hovered box asks for one.
struct CursorRow {
    bool field_cursor = true;
    CursorKind by_hand = CursorKind::ARROW;
    void build() {
        engine.cursor_kind = by_hand;
        ui_set_next_pref_width(size_px(300));
        ui_set_next_pref_height(size_px(100));
        ui_set_next_layout_axis(Axis::X);
        Box* row = ui_create_box_with_id(Flag::MouseClickable, ui_id("row"));
        push_parent(row);
        ui_set_next_pref_width(size_px(100));
        ui_set_next_pref_height(size_px(100));
        Box* field = ui_create_box_with_id(Flag::MouseClickable, ui_id("field"));
        // The inner box asks before its row does: depth decides, not the order of the calls.
        if (field_cursor) ui_box_set_hover_cursor(field, CursorKind::IBEAM);
        ui_set_next_pref_width(size_px(100));
        ui_set_next_pref_height(size_px(100));
        ui_create_box_with_id(Flag::MouseClickable, ui_id("button"));
        pop_parent();
        ui_box_set_hover_cursor(row, CursorKind::HAND);
    }
    std::function<void()> fn() {
        return [this] { build(); };
    }
};

TEST(UiFrame, TheInnermostHoveredBoxsCursorIsApplied) {
    struct Case {
        const char* name;
        Vec2f pointer;
        bool field_cursor;
        CursorKind by_hand;
        CursorKind expected;
    };
    const Case cases[] = {
        {"over the field", {50, 50}, true, CursorKind::ARROW, CursorKind::IBEAM},
        {"over the button, the row's", {150, 50}, true, CursorKind::ARROW, CursorKind::HAND},
        {"over the bare row", {250, 50}, true, CursorKind::ARROW, CursorKind::HAND},
        {"field without a cursor, the row's", {50, 50}, false, CursorKind::ARROW, CursorKind::HAND},
        {"over the row, past a hand-set cursor",
         {250, 50},
         true,
         CursorKind::WAIT,
         CursorKind::HAND},
        {"outside everything", {500, 300}, true, CursorKind::ARROW, CursorKind::ARROW},
        {"outside, the hand-set cursor stands",
         {500, 300},
         true,
         CursorKind::WAIT,
         CursorKind::WAIT},
    };
    for (const Case& c : cases) {
        UiDriver ui;
        CursorRow t;
        t.field_cursor = c.field_cursor;
        t.by_hand = c.by_hand;
        ui.frame(t.fn());
        ui.move_mouse(c.pointer);
        ui.frame(t.fn());
        EXPECT_EQ(engine.cursor_kind, c.expected) << c.name;
    }
}

TEST(UiFrame, HoverCursorFollowsThePointerAndAHeldPress) {
    UiDriver ui;
    CursorRow t;
    // A box new in this frame is not hovered yet.
    ui.move_mouse({50, 50});
    ui.frame(t.fn());
    EXPECT_EQ(engine.cursor_kind, CursorKind::ARROW);
    ui.frame(t.fn());
    EXPECT_EQ(engine.cursor_kind, CursorKind::IBEAM);
    // A press held on the field and dragged out: no other box is hovered, the arrow shows.
    ui.press();
    ui.frame(t.fn());
    ui.move_mouse({250, 50});
    ui.frame(t.fn());
    EXPECT_EQ(engine.cursor_kind, CursorKind::ARROW);
    ui.release();
    ui.frame(t.fn());
    EXPECT_EQ(engine.cursor_kind, CursorKind::HAND);
}

}  // namespace
}  // namespace quarn
