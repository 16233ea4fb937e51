// Scrollbars, the split divider, tooltips and popups, driven with scripted input on the fake
// clock: geometry from the drawn frame drives the next drag, the tooltip timer and the wake
// deadline, clicks outside popups.
#include <gtest/gtest.h>

#include <string>

#include "engine/testing/ui_test_driver.h"
#include "engine/widgets/ui_floating.h"
#include "engine/widgets/ui_line_input.h"
#include "engine/widgets/ui_widgets.h"
#include "tests/engine/ui/ui_fixture.h"

namespace quarn {
namespace {

using test::UiDriver;

// A 200 x 300 scroll column at the window's top-left holding `content` px, and a 10 px
// vertical scrollbar right of it over its full height.
struct ScrollFixture {
    float content = 1000;
    Box* area = nullptr;
    Box* bar = nullptr;
    void build() {
        ui_set_next_pref_width(size_px(200));
        ui_set_next_pref_height(size_px(300));
        area = ui_scroll_column();
        ui_set_next_pref_width(size_px(200));
        ui_set_next_pref_height(size_px(content));
        ui_create_box_with_id({}, 1);
        pop_parent();
        ui_set_next_fixed_x(200);
        ui_set_next_fixed_y(0);
        ui_set_next_pref_width(size_px(10));
        ui_set_next_pref_height(size_px(300));
        ui_set_next_background_color({0, 0, 0, 0});  // exactly 0: the defaults apply
        ui_set_next_border_color({0, 0, 0, 0});
        bar = ui_scrollbar_y_for(area, 42);
    }
    std::function<void()> fn() {
        return [this] { build(); };
    }
    float offset() const { return ui_state.scroll_offsets[area->key][1]; }
    const ScrollbarGeometry& geometry() const { return ui_state.scrollbars[bar->key]; }
};

TEST(UiScrollbar, GeometryFromTheDrawnFrame) {
    struct Case {
        float content;
        ScrollbarGeometry want;
    } cases[] = {
        // Visible 300 of 1000: thumb 90 of a 300 px track, 700 px of scrolling.
        {1000, {0, 300, 90, 700}},
        // Very long content: the thumb stops at 1.5 x the bar's width (15 > 12).
        {100000, {0, 300, 15, 99700}},
        // Content that fits: no thumb, zero geometry.
        {200, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        UiDriver ui;
        ScrollFixture f;
        f.content = c.content;
        ui.settle(f.fn());
        const ScrollbarGeometry& g = f.geometry();
        EXPECT_EQ(g.track_start, c.want.track_start) << c.content;
        EXPECT_EQ(g.track_length, c.want.track_length) << c.content;
        EXPECT_FLOAT_EQ(g.thumb_length, c.want.thumb_length) << c.content;
        EXPECT_EQ(g.max_scroll, c.want.max_scroll) << c.content;
    }
}

TEST(UiScrollbar, ThumbAndTrackAreDrawnWithDefaults) {
    UiDriver ui;
    ScrollFixture f;
    ui.settle(f.fn());
    ui.renderer().calls.clear();
    // Force one more drawn frame and look at the instances of the bar.
    ui_state.last_tree_hash ^= 1;
    ui.frame(f.fn());
    std::vector<RectInstance> bar_rects;
    for (const auto* d : ui.renderer().draws()) {
        for (const RectInstance& r : d->instances) {
            if (r.rect[0] == 200) bar_rects.push_back(r);
        }
    }
    ASSERT_EQ(bar_rects.size(), 2u);
    EXPECT_FLOAT_EQ(bar_rects[0].color00[3], 0.2f);   // the track
    EXPECT_FLOAT_EQ(bar_rects[1].color00[3], 0.55f);  // the thumb
    EXPECT_EQ(bar_rects[1].rect[3] - bar_rects[1].rect[1], 90);
    EXPECT_EQ(bar_rects[0].border[2], 4);
}

TEST(UiScrollbar, PressOffTheThumbCentresItAndDragsPinAtTheEnds) {
    UiDriver ui;
    ScrollFixture f;
    ui.settle(f.fn());
    ui_state.scroll_offsets[f.area->key] = {0, 700};  // thumb at the bottom: 210..300
    ui.settle(f.fn());
    ASSERT_EQ(f.offset(), 700);
    // A press at y 50, above the thumb: the thumb's centre jumps to the pointer.
    ui.move_mouse({205, 50});
    ui.press();
    ui.frame(f.fn());
    EXPECT_FLOAT_EQ(f.offset(), (50 - 45) / 210.0f * 700);
    // Past the top end: pinned at 0; past the bottom end: pinned at the maximum.
    ui.move_mouse({205, 0});
    ui.frame(f.fn());
    EXPECT_EQ(f.offset(), 0);
    ui.move_mouse({400, 599});
    ui.frame(f.fn());
    EXPECT_EQ(f.offset(), 700);
    ui.release();
    ui.frame(f.fn());
    ui.move_mouse({205, 100});
    ui.frame(f.fn());
    EXPECT_EQ(f.offset(), 700);
}

TEST(UiScrollbar, PressOnTheThumbKeepsTheGrabPoint) {
    UiDriver ui;
    ScrollFixture f;
    ui.settle(f.fn());
    ui.move_mouse({205, 30});  // inside the thumb (0..90), 30 px below its top
    ui.press();
    ui.frame(f.fn());
    EXPECT_EQ(f.offset(), 0);
    ui.move_mouse({205, 30 + 21});
    ui.frame(f.fn());
    EXPECT_FLOAT_EQ(f.offset(), 21 / 210.0f * 700);
}

TEST(UiScrollbar, NoDragBeforeGeometryExists) {
    UiDriver ui;
    ScrollFixture f;
    // Frames laid out but never drawn: the bar is a target, yet has no geometry.
    for (int i = 0; i < 2; ++i) {
        ui.begin_frame();
        f.build();
        ui.end_frame(false);
    }
    ASSERT_EQ(ui_state.scrollbars.count(f.bar->key), 0u);
    ui.move_mouse({205, 250});
    ui.press();
    ui.begin_frame();
    f.build();
    ui.end_frame(false);
    EXPECT_EQ(f.offset(), 0);
}

TEST(UiScrollbar, SetScrollOffsetStoresTheClampedValue) {
    UiDriver ui;
    ScrollFixture f;
    ui.settle(f.fn());
    ui_state.scroll_offsets[f.area->key] = {7, 0};
    ui.frame([&] {
        f.build();
        ui_set_scroll_offset_y(f.area, -20);
        EXPECT_EQ(f.area->scroll_offset[1], -20);  // this frame's value as given
    });
    EXPECT_EQ(ui_state.scroll_offsets[f.area->key][1], 0);
    ui.frame([&] {
        f.build();
        ui_set_scroll_offset_y(f.area, 250);
    });
    EXPECT_EQ(f.offset(), 250);
    EXPECT_EQ(f.area->first->rect.y0, -250);
}

TEST(UiScrollbar, NilTargetIsLogged) {
    UiDriver ui;
    Box* bar = reinterpret_cast<Box*>(1);
    std::string log =
        UiFrameTest::capture([&] { ui.frame([&] { bar = ui_scrollbar_x_for(nullptr, 1); }); });
    EXPECT_EQ(bar, nullptr);
    EXPECT_NE(log.find("ui_scrollbar_x_for called with nil target"), std::string::npos);
}

// A row: a pane `width` wide, then a vertical divider (350..600, 7 px handle).
struct DividerFixture {
    float width = 400;
    Box* handle = nullptr;
    void build() {
        ui_set_next_pref_width(size_px(1000));
        ui_set_next_pref_height(size_px(600));
        ui_row(1);
        ui_set_next_pref_width(size_px(width));
        ui_set_next_pref_height(size_pct(1));
        ui_create_box_with_id({}, 2);
        ui_split_divider(true, &width, 350, 600, 7, {}, &handle);
        pop_parent();
    }
    std::function<void()> fn() {
        return [this] { build(); };
    }
};

TEST(UiSplitDivider, DragPinsAtTheLimitsAndFollowsOffTheHandle) {
    UiDriver ui;
    DividerFixture f;
    ui.settle(f.fn());
    EXPECT_EQ(f.handle->rect.x0, 397);
    EXPECT_EQ(f.handle->rect.x1, 404);
    ui.move_mouse({400, 300});
    ui.frame(f.fn());
    EXPECT_EQ(engine.cursor_kind, CursorKind::RESIZE_EW);
    ui.press();
    ui.frame(f.fn());
    struct Step {
        float x, want;
    } steps[] = {{380, 380}, {200, 350}, {900, 600}, {450, 450}, {10, 350}};
    for (const Step& s : steps) {
        ui.move_mouse({s.x, 50});  // far from the handle vertically too
        ui.frame(f.fn());
        EXPECT_EQ(f.width, s.want) << s.x;
    }
    ui.release();
    ui.frame(f.fn());
    ui.move_mouse({500, 50});
    ui.frame(f.fn());
    EXPECT_EQ(f.width, 350);
}

TEST(UiSplitDivider, ByAxisAHorizontalLineDragsUpAndDown) {
    UiDriver ui;
    float height = 200;
    SplitDivider d;
    auto build = [&] {
        ui_set_next_pref_width(size_px(600));
        ui_set_next_pref_height(size_px(600));
        ui_column(1);
        ui_set_next_pref_width(size_pct(1));
        ui_set_next_pref_height(size_px(height));
        ui_create_box_with_id({}, 2);
        d = ui_split_divider(Axis::Y, &height, 100, 300, 5);
        pop_parent();
    };
    ui.settle(build);
    EXPECT_EQ(d.line->rect, (Rect{0, 200, 600, 201}));
    EXPECT_EQ(d.grab->rect, (Rect{0, 198, 600, 203}));
    ui.move_mouse({300, 200});
    ui.press();
    ui.frame(build);
    EXPECT_EQ(engine.cursor_kind, CursorKind::RESIZE_NS);
    ui.move_mouse({10, 260});
    ui.frame(build);
    EXPECT_EQ(height, 260);
    ui.move_mouse({10, 590});
    ui.frame(build);
    EXPECT_EQ(height, 300);
}

// An anchor box and its text tooltip, asked for only while the anchor is hovered.
struct TooltipFixture {
    Rect place{0, 100, 100, 140};
    bool ask = true;
    Box* anchor = nullptr;
    Box* tip = nullptr;
    void build() {
        ui_set_next_fixed_x(place.x0);
        ui_set_next_fixed_y(place.y0);
        ui_set_next_pref_width(size_px(place.x1 - place.x0));
        ui_set_next_pref_height(size_px(place.y1 - place.y0));
        anchor = ui_create_box_with_id(Flag::MouseClickable, 5);
        tip = nullptr;
        if (ask && ui_signal_from_box(anchor).hovering())
            tip = ui_tooltip_text(77, "Tip text", anchor);  // 64 x 16 -> box 80 x 26
    }
    std::function<void()> fn() {
        return [this] { build(); };
    }
    bool shown() const { return tip && tip->parent == ui_state.tooltip_root; }
};

TEST(UiTooltip, ShowsAfterHalfASecondThroughTheWakeDeadline) {
    UiDriver ui;
    TooltipFixture f;
    ui.frame(f.fn());
    ui.move_mouse({50, 120});
    ui.frame(f.fn());
    const std::int64_t hover_start = engine_clock_ns();
    ASSERT_NE(f.tip, nullptr);
    EXPECT_FALSE(f.shown());
    EXPECT_EQ(engine.wake_deadline, hover_start + TOOLTIP_DELAY_NS);
    // 499 ms later (a build forced as input would): still hidden, the deadline unchanged.
    ui.advance_ms(499);
    engine.frame_due = true;
    ui.frame(f.fn());
    EXPECT_FALSE(f.shown());
    EXPECT_EQ(engine.wake_deadline, hover_start + TOOLTIP_DELAY_NS);
    // A plain turn with no input: the pump sleeps until the deadline, 1 ms, and the frame
    // it builds shows the tooltip.
    EXPECT_TRUE(ui.turn(f.fn()));
    EXPECT_EQ(ui.os().waits.back(), 1);
    EXPECT_EQ(engine_clock_ns(), hover_start + TOOLTIP_DELAY_NS);
    EXPECT_TRUE(f.shown());
    // The first frame its owner does not ask, it is gone; asked again, the timer restarts.
    f.ask = false;
    ui.frame(f.fn());
    EXPECT_EQ(ui_state.tooltip_root->first, nullptr);
    f.ask = true;
    engine.frame_due = true;
    ui.frame(f.fn());
    EXPECT_FALSE(f.shown());
}

Rect shown_tooltip_rect(UiDriver& ui, TooltipFixture& f) {
    ui.frame(f.fn());
    ui.move_mouse({(f.place.x0 + f.place.x1) / 2, (f.place.y0 + f.place.y1) / 2});
    ui.frame(f.fn());
    ui.advance_ms(500);
    engine.frame_due = true;
    ui.frame(f.fn());
    EXPECT_TRUE(f.shown());
    return f.tip ? f.tip->rect : Rect{};
}

TEST(UiTooltip, TextTooltipPlacementAtTheWindowsEdges) {
    struct Case {
        const char* name;
        Rect anchor;
        Rect want;
    } cases[] = {
        {"above, centred", {200, 100, 300, 140}, {210, 64, 290, 90}},
        {"below near the top", {200, 0, 300, 30}, {210, 40, 290, 66}},
        {"pushed left at the right edge", {760, 100, 800, 140}, {716, 64, 796, 90}},
        {"pushed right at the left edge", {0, 100, 20, 140}, {4, 64, 84, 90}},
    };
    for (const Case& c : cases) {
        UiDriver ui({800, 600});
        TooltipFixture f;
        f.place = c.anchor;
        Rect r = shown_tooltip_rect(ui, f);
        EXPECT_EQ(r, c.want) << c.name;
    }
}

TEST(UiTooltip, ContainerBelowTheAnchorAndHiddenInPlace) {
    UiDriver ui;
    Box* anchor = nullptr;
    Box* tip = nullptr;
    auto build = [&] {
        ui_set_next_fixed_x(30);
        ui_set_next_fixed_y(50);
        ui_set_next_pref_width(size_px(100));
        anchor = ui_create_box_with_id(Flag::MouseClickable, 5);
        if (!ui_signal_from_box(anchor).hovering()) return;
        tip = ui_tooltip(9, anchor);
        ui_text("inside");
        pop_parent();
    };
    ui.frame(build);
    ui.move_mouse({50, 60});
    ui.frame(build);
    ASSERT_NE(tip, nullptr);
    EXPECT_EQ(tip->rect.x1 - tip->rect.x0, 0);  // hidden: 0 x 0 and clipping
    EXPECT_TRUE(tip->flags.has(Flag::ClipToBounds));
    ui.advance_ms(500);
    engine.frame_due = true;
    ui.frame(build);
    EXPECT_EQ(tip->parent, ui_state.tooltip_root);
    EXPECT_EQ(tip->rect.x0, 30);
    EXPECT_EQ(tip->rect.y0, 50 + 30 + 10);
    EXPECT_EQ(tip->rect.x1 - tip->rect.x0, 48);  // "inside"
    EXPECT_EQ(tip->border_radius, 4);
}

// A button "Below" under where the popup will show, a focusable "Opener" and popup 3.
struct PopupFixture {
    ButtonStyle style{};
    ButtonResult below, opener, item;
    bool popup_built = false;
    void build() {
        ui_set_next_pref_width(size_px(200));
        ui_set_next_pref_height(size_px(40));
        opener = ui_button_styled_with_icons("Opener", style, "", "", true);
        ui_set_next_pref_width(size_px(200));
        ui_set_next_pref_height(size_px(40));
        below = ui_button_styled_with_icons("Below", style, "", "", true);
        popup_built = false;
        if (ui_popup_begin(3, opener.box)) {
            popup_built = true;
            ui_set_next_pref_width(size_px(100));
            ui_set_next_pref_height(size_px(30));
            item = ui_button_styled_with_icons("Item", style, "", "", true);
            pop_parent();
        }
    }
    std::function<void()> fn() {
        return [this] { build(); };
    }
};

TEST(UiPopup, ClickOutsideClosesWithoutReachingBelowAndRestoresFocus) {
    UiDriver ui;
    PopupFixture f;
    ui.frame(f.fn());
    ui.key(Scancode::TAB);
    ui.frame(f.fn());
    const std::uint32_t focused = ui_state.focus_key;
    ASSERT_EQ(focused, f.opener.box->key);
    ui_popup_open(3);
    EXPECT_EQ(ui_state.focus_key, 0u);
    ui.settle(f.fn());
    ASSERT_TRUE(f.popup_built);
    EXPECT_EQ(f.item.box->rect.y0, 40);  // under the opener's last rect
    // "Below" (y 40..80) is partly under the popup item; click it right of the popup.
    ui.click_at({150, 60});
    ui.frame(f.fn());
    EXPECT_EQ(ui_state.open_popup_id, 0u);
    EXPECT_FALSE(f.below.clicked);
    EXPECT_FALSE(f.popup_built);
    EXPECT_EQ(ui_state.focus_key, focused);
}

TEST(UiPopup, ClickInsideReachesItsContent) {
    UiDriver ui;
    PopupFixture f;
    ui.frame(f.fn());
    ui_popup_open(3);
    ui.settle(f.fn());
    ui.click(f.item.box);
    ui.frame(f.fn());
    EXPECT_TRUE(f.item.clicked);
    EXPECT_EQ(ui_state.open_popup_id, 3u);
    ui_popup_close();
    ui.frame(f.fn());
    EXPECT_FALSE(f.popup_built);
}

TEST(UiPopup, WithoutAnchorItOpensAtThePointer) {
    UiDriver ui;
    Box* box = nullptr;
    auto build = [&] {
        if (ui_popup_begin(8, nullptr)) {
            box = ui_top_parent();
            ui_text("menu");
            pop_parent();
        }
    };
    ui.move_mouse({300, 200});
    ui.frame(build);
    ui_popup_open(8);
    ui.frame(build);
    ui.frame(build);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->rect.x0, 300);
    EXPECT_EQ(box->rect.y0, 200);
    // Opening again keeps the first anchor; Escape closes it.
    ui.move_mouse({10, 10});
    ui.frame(build);
    ui_popup_open(8);
    ui.frame(build);
    EXPECT_EQ(box->rect.x0, 300);
    ui.key(Scancode::ESCAPE);
    ui.frame(build);
    EXPECT_EQ(ui_state.open_popup_id, 0u);
}

// A popup item picked by a key closes the popup and hands the focus on to a field built later
// in the same build (`to_field`), or leaves it to the button that had it before the popup
// opened, also built later: neither acts on the key that picked. Letters typed after that
// key in the same frame reach the field in the next.
TEST(UiPopup, TheKeyThatPickedActsNowhereElse) {
    struct Case {
        const char* name;
        Scancode key;
        bool to_field;
    } cases[] = {
        {"Enter, to a field", Scancode::ENTER, true},
        {"Enter, back to a button", Scancode::ENTER, false},
        {"Space, back to a button", Scancode::SPACE, false},
        {"keypad Enter, to a field", Scancode::KP_ENTER, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UiDriver ui;
        ButtonStyle style{};
        std::string text;
        int picked = 0, submitted = 0, after_clicked = 0;
        ButtonResult after;
        auto build = [&] {
            ui_set_next_pref_width(size_px(200));
            ui_set_next_pref_height(size_px(40));
            ButtonResult opener = ui_button_styled_with_icons("Opener", style, "", "", true);
            if (ui_popup_begin(5, opener.box)) {
                ui_set_next_pref_width(size_px(100));
                ui_set_next_pref_height(size_px(30));
                if (ui_button_styled_with_icons("Item", style, "", "", true).clicked) {
                    ++picked;
                    ui_popup_close();
                    if (c.to_field) ui_focus_text_input(77);
                }
                pop_parent();
            }
            ui_set_next_pref_width(size_px(200));
            ui_set_next_pref_height(size_px(30));
            submitted += ui_text_input(77, &text, TextInputOptions{}).submitted ? 1 : 0;
            ui_set_next_pref_width(size_px(200));
            ui_set_next_pref_height(size_px(40));
            after = ui_button_styled_with_icons("After", style, "", "", true);
            after_clicked += after.clicked ? 1 : 0;
        };
        ui.settle(build);
        // The focus on "After" when the popup opens.
        for (int i = 0; i < 4 && ui_state.focus_key != after.box->key; ++i) {
            ui.key(Scancode::TAB);
            ui.settle(build);
        }
        ASSERT_EQ(ui_state.focus_key, after.box->key);
        ASSERT_EQ(ui_state.text_focus_id, 0u);
        ui_popup_open(5);
        ui.settle(build);
        ASSERT_NE(ui_state.focus_key, 0u) << "the popup's item has the focus";
        ui.key(c.key);
        if (c.to_field) ui.type("q");
        ui.settle(build);
        EXPECT_EQ(picked, 1);
        EXPECT_EQ(ui_state.open_popup_id, 0u);
        EXPECT_EQ(submitted, 0) << "the field took the key that picked";
        EXPECT_EQ(after_clicked, 0) << "the button took the key that picked";
        if (c.to_field) {
            EXPECT_EQ(ui_state.text_focus_id, 77u);
            EXPECT_EQ(text, "q");
        } else {
            EXPECT_EQ(ui_state.focus_key, after.box->key);
            EXPECT_EQ(text, "");
        }
        // The next Enter acts where the focus now is.
        ui.key(Scancode::ENTER);
        ui.settle(build);
        EXPECT_EQ(submitted, c.to_field ? 1 : 0);
        EXPECT_EQ(after_clicked, c.to_field ? 0 : 1);
    }
}

// Callers style a popup box before ui_popup_begin. While the popup is closed (or its anchor
// is not laid out yet) those values must not land on the boxes that follow, not even when the
// same style is set twice in a row (the first value must not stay on the stack).
TEST(UiPopup, StyleForAClosedPopupReachesNoOtherBox) {
    UiDriver ui;
    Box* after = nullptr;
    Box* later = nullptr;
    Box* menu = nullptr;
    auto style = [] {
        ui_set_next_flags(Flag::DrawBorder | Flag::ClipToBounds);
        ui_set_next_background_color({0, 1, 0, 1});  // the default is magenta
        ui_set_next_pref_width(size_px(240));
    };
    auto build = [&] {
        ui_set_next_pref_width(size_px(50));
        ui_set_next_pref_height(size_px(20));
        Box* anchor = ui_create_box_with_id(Flag::MouseClickable, 11);
        for (std::uint32_t id : {21u, 22u}) {  // two closed popups in a row
            style();
            if (ui_popup_begin(id, anchor)) pop_parent();
        }
        style();
        menu = ui_floating_menu_begin(nullptr, 23, 100);
        if (menu) pop_parent();
        after = ui_create_box_with_id({}, 12);
        ui_text("text after the popups");
        later = ui_create_box_with_id({}, 13);
    };
    auto check = [&] {
        EXPECT_EQ(menu, nullptr);
        for (Box* b : {after, later}) {
            EXPECT_FALSE(b->flags.has(Flag::ClipToBounds));
            EXPECT_FALSE(b->flags.has(Flag::DrawBorder));
            EXPECT_EQ(b->background_color[1], 0.0f);
            EXPECT_NE(b->pref_size[0].value, 240.0f);
        }
    };
    // Open, but in the first frame its anchor has no rectangle yet.
    ui_popup_open(21);
    ui.frame(build);
    check();
    ui_popup_close();
    ui.frame(build);
    check();
}

// Styles set for a popup's box reach it when it is open and sized by the caller, and are
// dropped when it is closed, so the box after it never takes them.
TEST(UiPopup, StylesForThePopupNeverLandOnTheNextBox) {
    UiDriver ui;
    Box* popup = nullptr;
    Box* next = nullptr;
    auto build = [&] {
        popup = nullptr;
        ui_set_next_background_color({1, 0, 0, 1});
        ui_set_next_pref_width(size_px(240));
        ui_set_next_flags(Flag::DrawBorder);
        if (ui_popup_begin(9, nullptr)) {
            popup = ui_top_parent();
            ui_text("item");
            pop_parent();
        }
        next = ui_create_box_with_id({}, 99);
    };
    ui.frame(build);
    EXPECT_EQ(popup, nullptr);
    EXPECT_NE(next->background_color, (Vec4f{1, 0, 0, 1}));
    EXPECT_NE(next->pref_size[0].value, 240);
    EXPECT_FALSE(next->flags.has(Flag::DrawBorder));
    ui_popup_open(9);
    ui.frame(build);
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->background_color, (Vec4f{1, 0, 0, 1}));
    EXPECT_EQ(popup->pref_size[0].value, 240);
    EXPECT_TRUE(popup->flags.has(Flag::DrawBorder));
    EXPECT_FALSE(next->flags.has(Flag::DrawBorder));
}

TEST(UiDropdown, UnderItsAnchorAsWideAsItAndRecordedAsCompanion) {
    UiDriver ui;
    Box* anchor = nullptr;
    Box* list = nullptr;
    bool show = true;
    auto build = [&] {
        ui_set_next_fixed_x(50);
        ui_set_next_fixed_y(20);
        ui_set_next_pref_width(size_px(120));
        anchor = ui_create_box_with_id(Flag::MouseClickable, 1);
        list = nullptr;
        if (!show) return;
        list = ui_anchored_dropdown_begin(anchor, 555, 2, 0);
        if (list) {
            ui_text("one");
            pop_parent();
        }
    };
    ui.frame(build);  // the anchor has no rect yet
    EXPECT_EQ(list, nullptr);
    ui.frame(build);
    ui.frame(build);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->rect, (Rect{50, 54, 170, 70}));
    EXPECT_EQ(ui_state.text_input_companion_area.owner, 555u);
    EXPECT_TRUE(ui_text_input_companion_area_contains(555, {60, 60}));
    EXPECT_FALSE(ui_text_input_companion_area_contains(556, {60, 60}));
    // The anchor gone: the record no longer names the input.
    show = false;
    ui.frame([&] { list = ui_anchored_dropdown_begin(nullptr, 555, 2, 0); });
    EXPECT_EQ(ui_state.text_input_companion_area.owner, 0u);
}

TEST(UiFocusRequest, FocusTextInputPostsTheRequests) {
    UiDriver ui;
    ui_focus_text_input(1234, true);
    EXPECT_EQ(ui_state.text_focus_id, 1234u);
    EXPECT_EQ(ui_state.focus_request, 1234u);
    EXPECT_EQ(ui_state.select_all_request, 1234u);
    ui_focus_text_input(99, false);
    EXPECT_EQ(ui_state.select_all_request, 1234u);
    EXPECT_EQ(ui_state.focus_request, 99u);
    // Nobody built the input: the text focus does not outlive the frame.
    ui.frame();
    EXPECT_EQ(ui_state.text_focus_id, 0u);
    EXPECT_EQ(ui_state.focus_request, 0u);
}

// A menu shown beside its row (that asked for the focus) holds the keys only while its popup
// is open: when its item
// closes the popup in the build that drew the menu, the vanished item takes no focus; a dialog
// opened in its place keeps the caret in its field, which takes what is typed, and a plain
// close puts the focus back.
TEST(UiFloatingMenu, AMenuClosedInItsBuildNoLongerHoldsTheKeys) {
    constexpr std::uint32_t POPUP = 21, DIALOG = 61, FIELD_INPUT = 777;
    for (const bool dialog : {true, false}) {
        SCOPED_TRACE(dialog ? "a dialog opened" : "the popup closed");
        UiDriver ui;
        bool choose = false;
        std::string name;
        Box* anchor = nullptr;
        Box* item = nullptr;
        auto sized = [](BoxFlags flags, std::uint32_t id) {
            ui_set_next_pref_width(size_px(80));
            ui_set_next_pref_height(size_px(20));
            return ui_create_box_with_id(flags, id);
        };
        const BoxFlags clickable = Flag::MouseClickable | Flag::KeyboardClickable;
        auto build = [&] {
            item = nullptr;
            anchor = sized(clickable, 11);
            if (ui_popup_begin(POPUP, anchor)) {
                Box* row = sized(clickable, 31);
                if (Box* menu = ui_floating_menu_begin(row, 41, 100)) {
                    ui_nav_confine(menu, row);
                    ui_nav_enter(menu);
                    item = sized(clickable, 51);
                    pop_parent();
                }
                pop_parent();
                if (choose) {
                    choose = false;
                    ui_popup_close();
                    if (dialog) {
                        ui_dialog_open(DIALOG);
                        ui_focus_text_input(FIELD_INPUT);
                    }
                }
            }
            if (ui_state.active_dialog_id == DIALOG) {
                push_parent(ui_state.dialog_root);
                ui_set_next_pref_width(size_px(200));
                ui_set_next_pref_height(size_px(30));
                ui_text_input(FIELD_INPUT, &name, {});
                sized(clickable, 71);  // a button after the field
                pop_parent();
            }
        };
        ui.frame(build);
        ui_state.focus_key = anchor->key;
        ui_popup_open(POPUP);
        ui.frame(build);  // the popup and its row
        ui.frame(build);  // the menu beside the row, whose item takes the focus
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(ui_state.focus_key, item->key);
        const std::uint32_t item_key = item->key;
        choose = true;
        ui.frame(build);
        EXPECT_NE(ui_state.focus_key, item_key) << "the vanished item holds no focus";
        if (dialog) {
            EXPECT_EQ(ui_state.text_focus_id, FIELD_INPUT);
            ui.type("ab");
            ui.frame(build);
            EXPECT_EQ(name, "ab");
            ui_dialog_close();
        } else {
            EXPECT_EQ(ui_state.focus_key, anchor->key) << "the focus is back where it was";
        }
    }
}

}  // namespace
}  // namespace quarn
