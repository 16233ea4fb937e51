// The tab bar on the real frame turn: widths, cut titles, closing by middle click and by the
// context menu (through the unsaved-changes dialog), Duplicate, the glide, the grow-in keyed
// by the tab's serial, and the environment selector.
#include "app/shell/tab_bar.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "app/actions/app_state.h"
#include "app/actions/session_schedule.h"
#include "app/actions/tabs.h"
#include "app/actions/tree.h"
#include "app/shell/dialog.h"
#include "app/shell/dialog_bodies.h"
#include "app/shell/shell_state.h"
#include "app/views/url_input.h"
#include "app/widgets/theme.h"
#include "base/text.h"
#include "engine/platform/os.h"
#include "engine/ui/ui_anim.h"
#include "engine/widgets/ui_widget_text.h"
#include "tests/app/shell/shell_ui_fixture.h"

namespace tf::testing {
namespace {

using quarn::Box;
using quarn::MouseButton;

class TabBarTest : public ShellUiTest {
protected:
    // The column of the tab whose title is `name`: the title's ancestor right inside the strip.
    Box* tab_column(std::string_view name) const {
        for (Box* t : ui_->find_all_by_text(name)) {
            for (Box* b = t; b && b->parent; b = b->parent) {
                if (b->parent->flags.has(quarn::Flag::ScrollableX)) return b;
            }
        }
        return nullptr;
    }
    void hover(std::string_view name) {
        Box* c = tab_column(name);
        ASSERT_NE(c, nullptr) << name;
        ui_->move_mouse(quarn::test::UiDriver::centre(c));
        settle();
    }
    void press_on(std::string_view name, MouseButton b) {
        hover(name);
        ui_->press(b);
        ui_->release(b);
        settle();
    }
    static float m(std::string_view t, float size, float weight) {
        return quarn::wt_measure(t, static_cast<quarn::FontSize>(size), weight, 1, -1)[0];
    }
};

TEST_F(TabBarTest, WidthFollowsTheFormulaAndLongTitlesAreCutWithATooltip) {
    open_request("Short");
    Request& long_one = open_request("A title much longer than eighty pixels");
    state.active_tab_index = 0;
    settle();
    for (const TabItem& tab : state.tabs) {
        const float g = m(method_label(tab.request->method), 10, 900);
        const float t = std::min(m(tab.request->name, 14, 400), 80.0f);
        EXPECT_EQ(measure_tab_item_width(tab, false), g + 16 + t + 12 + 16 + 17 + 12);
        EXPECT_EQ(measure_tab_item_width(tab, true),
                  m(icon_glyph(ICON::Close), 14, 400) + 4 + 4 + 3 + g + 16 + t + 12 + 8 + 12);
        Box* column = tab_column(tab.request->name);
        ASSERT_NE(column, nullptr);
        EXPECT_EQ(column->rect.x1 - column->rect.x0, measure_tab_item_width(tab, false));
    }
    Box* title = text(long_one.name);
    EXPECT_EQ(title->rect.x1 - title->rect.x0, 80);
    // Hovered past the delay: the full title in a tooltip; a short title never has one.
    hover(long_one.name);
    ui_->advance_ms(600);
    settle();
    EXPECT_EQ(ui_->find_all_by_text(long_one.name).size(), 2u);
    hover("Short");
    ui_->advance_ms(600);
    settle();
    EXPECT_EQ(ui_->find_all_by_text("Short").size(), 1u);
}

TEST_F(TabBarTest, MiddleClickClosesACleanTabAndAsksForAModifiedOne) {
    open_request("Clean");
    open_request("Edited", nullptr, true);
    state.active_tab_index = 1;
    settle();
    press_on("Clean", MouseButton::MIDDLE);
    EXPECT_EQ(tabs_text(), "[Edited]");
    press_on("Edited", MouseButton::MIDDLE);
    EXPECT_EQ(ui_active_dialog(), CLOSE_TAB_CONFIRM_DIALOG);
    EXPECT_NE(text("Save changes to \"Edited\"?"), nullptr);
    click_text("Discard Changes");
    EXPECT_EQ(ui_active_dialog(), 0u);
    EXPECT_EQ(tabs_text(), "");
}

// Closing happens after the strip is built, so the tab after the closed one is not left out
// of that frame, and the next frame shows the strip without it.
TEST_F(TabBarTest, TheCloseButtonKeepsTheNextTabDrawnInTheFrameOfTheClick) {
    open_request("First");
    open_request("Second");
    open_request("Third");
    state.active_tab_index = 2;
    settle();
    hover("First");
    Box* close = text(icon_glyph(ICON::Close));
    ASSERT_NE(close, nullptr);
    ui_->move_mouse(quarn::test::UiDriver::centre(close));
    settle();
    ui_->press();
    turn();
    ui_->release();
    ASSERT_TRUE(turn());  // the frame that sees the click
    EXPECT_EQ(tabs_text(), "Second [Third]");
    EXPECT_NE(tab_column("Second"), nullptr);
    EXPECT_NE(tab_column("Third"), nullptr);
    EXPECT_GE(settle(), 1);
    EXPECT_EQ(tab_column("First"), nullptr);
    EXPECT_NE(tab_column("Second"), nullptr);
}

// A click whose move reaches the frame with its press (a tap, a busy frame, a quick hand) is
// taken on the tab bar as it was on screen: where a tab shows its close button only while
// hovered, the press takes the tab, which the close button then appearing under the held
// press does not take from it. A click on the close button that showed still closes.
TEST_F(TabBarTest, AClickThatComesWithItsMoveTakesTheTabOnScreen) {
    for (const bool rested : {false, true}) {
        for (int held = 1; held <= 3; ++held) {
            SCOPED_TRACE(std::string(rested ? "hovered first" : "the move in the press's frame") +
                         ", frames held " + std::to_string(held));
            while (!state.tabs.empty()) free_tab(0);
            open_request("First");
            open_request("Second");
            state.active_tab_index = 1;
            ui_->move_mouse({500, 400});
            redraw();
            hover("First");
            Box* close = text(icon_glyph(ICON::Close));
            ASSERT_NE(close, nullptr);
            const quarn::Vec2f at = quarn::test::UiDriver::centre(close);
            ui_->move_mouse({500, 400});
            settle();
            ASSERT_EQ(text(icon_glyph(ICON::Close)), nullptr);
            ui_->move_mouse(at);
            if (rested) settle();
            ui_->press();
            for (int i = 0; i < held; ++i) turn();
            ui_->release();
            settle();
            EXPECT_EQ(tabs_text(), rested ? "[Second]" : "[First] Second");
        }
    }
}

TEST_F(TabBarTest, ContextMenuItems) {
    struct Case {
        const char* item;
        const char* after;  // tabs_text() once done
    } cases[] = {
        {"Close tab", "[a] c"},
        {"Close other tabs", "[b]"},
        {"Close all tabs", ""},
        {"Duplicate", "a b c [b (Copy)]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        tabs_reset();
        for (const char* n : {"a", "b", "c"}) open_request(n);
        state.active_tab_index = 0;
        redraw();
        press_on("b", MouseButton::RIGHT);
        ASSERT_EQ(quarn::ui_state.open_popup_id, TAB_CONTEXT_MENU_POPUP);
        click_text(c.item);
        EXPECT_EQ(quarn::ui_state.open_popup_id, 0u);
        EXPECT_EQ(tabs_text(), c.after);
    }
    // The copy is an unsaved, modified request of its own.
    const Request& copy = *state.tabs.back().request;
    EXPECT_TRUE(copy.is_modified);
    EXPECT_EQ(copy.collection, nullptr);
    EXPECT_NE(copy.id, state.tabs[1].request->id);
}

TEST_F(TabBarTest, CloseOtherTabsKeepsTheTabActiveAlsoAfterTheUnsavedChangesDialog) {
    open_request("a", nullptr, true);
    open_request("b");
    open_request("c", nullptr, true);
    state.active_tab_index = 0;
    settle();
    press_on("b", MouseButton::RIGHT);
    click_text("Close other tabs");
    EXPECT_EQ(ui_active_dialog(), CLOSE_TAB_CONFIRM_DIALOG);
    EXPECT_NE(text("You have 2 tabs with unsaved changes. Do you want to save them?"), nullptr);
    click_text("Discard Changes");
    EXPECT_EQ(tabs_text(), "[b]");
}

TEST_F(TabBarTest, RenameFromTheMenuAndTheDuplicateSuffixInGerman) {
    open_request("a");
    state.active_tab_index = 0;
    settle();
    press_on("a", MouseButton::RIGHT);
    click_text("Rename");
    EXPECT_EQ(ui_active_dialog(), RENAME_TAB_DIALOG);
    EXPECT_EQ(shell_state.rename_tab_text, "a");
    EXPECT_NE(text("Rename Request"), nullptr);
    ui_->type("x");  // the whole name was selected
    ui_->key(quarn::Scancode::ENTER);
    settle();
    EXPECT_EQ(ui_active_dialog(), 0u);
    EXPECT_EQ(tabs_text(), "[x]");
    EXPECT_TRUE(state.tabs[0].request->is_modified);

    i18n_use_language(Language::German);
    duplicate_request_tab(0);
    EXPECT_EQ(state.tabs.back().request->name, "x (Kopie)");
}

// The rename dialog keeps the tab it was opened for: a tab closed while the dialog is open
// takes its Rename with it, and one that moved is still the one renamed.
TEST_F(TabBarTest, RenameFollowsItsTabWhenTabsCloseMeanwhile) {
    struct Case {
        std::int64_t closed;  // index of the tab closed while the dialog is open
        std::string_view after;
    };
    for (const Case& c : {Case{1, "a [c]"}, Case{0, "x [c]"}}) {
        SCOPED_TRACE(c.after);
        while (!state.tabs.empty()) free_tab(0);
        open_request("a");
        open_request("b");
        open_request("c");
        state.active_tab_index = 2;
        redraw();
        press_on("b", MouseButton::RIGHT);
        click_text("Rename");
        ASSERT_EQ(ui_active_dialog(), RENAME_TAB_DIALOG);
        free_tab(c.closed);
        ui_->type("x");
        ui_->key(quarn::Scancode::ENTER);
        settle();
        EXPECT_EQ(ui_active_dialog(), 0u);
        EXPECT_EQ(tabs_text(), c.after);
    }
}

TEST_F(TabBarTest, GlideBringsTheActiveTabIntoViewAndStops) {
    // Ten tabs do not fit: the strip scrolls to show the active one.
    for (int i = 0; i < 10; ++i) open_request("tab" + std::to_string(i));
    state.active_tab_index = 0;
    settle_timed();
    struct Case {
        std::int64_t active;
        const char* edge;  // "left", "right" (the tab's edge meets the strip's) or "stay"
    } cases[] = {
        {9, "right"}, {8, "stay"}, {0, "left"}, {1, "stay"}, {5, "right"}, {2, "left"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.active);
        Box* strip = tab_column("tab0")->parent;
        const float before = strip->scroll_offset[0];
        state.active_tab_index = c.active;
        quarn::request_redraw();
        settle_timed();
        EXPECT_FALSE(shell_state.tab_bar_scrolling) << "the glide ended";
        EXPECT_FALSE(turn()) << "and asks for no more frames";
        strip = tab_column("tab0")->parent;
        const Box* tab = tab_column("tab" + std::to_string(c.active));
        EXPECT_GE(tab->rect.x0, strip->rect.x0);
        EXPECT_LE(tab->rect.x1, strip->rect.x1);
        const std::string_view edge = c.edge;
        if (edge == "left") {
            EXPECT_EQ(tab->rect.x0, strip->rect.x0);
        } else if (edge == "right") {
            EXPECT_EQ(tab->rect.x1, strip->rect.x1);
        } else {
            EXPECT_EQ(strip->scroll_offset[0], before);
        }
    }
}

TEST_F(TabBarTest, AVerticalOrHorizontalWheelOverTheStripScrollsIt) {
    for (int i = 0; i < 10; ++i) open_request("tab" + std::to_string(i));
    state.active_tab_index = 0;
    settle_timed();
    Box* strip = tab_column("tab0")->parent;
    ASSERT_EQ(strip->scroll_offset[0], 0);
    ui_->move_mouse(quarn::test::UiDriver::centre(tab_column("tab1")));
    settle();
    // Down and up on the usual wheel, then right on a sideways one.
    ui_->wheel({0, -1});
    settle_timed();
    strip = tab_column("tab0")->parent;
    const float down = strip->scroll_offset[0];
    EXPECT_GT(down, 0);
    ui_->wheel({0, 1});
    settle_timed();
    EXPECT_EQ(tab_column("tab0")->parent->scroll_offset[0], 0);
    ui_->wheel({-1, 0});
    settle_timed();
    EXPECT_GT(tab_column("tab0")->parent->scroll_offset[0], 0);
    // Never past the last tab.
    for (int i = 0; i < 50; ++i) {
        ui_->wheel({0, -1});
        settle_timed();
    }
    strip = tab_column("tab0")->parent;
    EXPECT_EQ(tab_column("tab9")->rect.x1, strip->rect.x1);
}

TEST_F(TabBarTest, TheActiveTabStaysWholeInViewAfterAResize) {
    for (int i = 0; i < 10; ++i) open_request("tab" + std::to_string(i));
    state.active_tab_index = 9;
    settle_timed();
    // A wider sidebar and a narrower window leave less room: the active tab is still whole.
    for (float sidebar : {450.0f, 600.0f}) {
        state.config.sidebar_width = sidebar;
        quarn::request_redraw();
        settle_timed();
        const Box* strip = tab_column("tab0")->parent;
        const Box* tab = tab_column("tab9");
        EXPECT_GE(tab->rect.x0, strip->rect.x0) << sidebar;
        EXPECT_LE(tab->rect.x1, strip->rect.x1) << sidebar;
    }
    // The smallest window, with the sidebar as narrow as it goes.
    state.config.sidebar_width = 350;
    quarn::request_redraw();
    settle_timed();
    ui_->resize(quarn::MIN_WINDOW_WIDTH, quarn::MIN_WINDOW_HEIGHT);
    settle_timed();
    const Box* strip = tab_column("tab0")->parent;
    const Box* tab = tab_column("tab9");
    EXPECT_GE(tab->rect.x0, strip->rect.x0);
    EXPECT_LE(tab->rect.x1, strip->rect.x1);
}

// The strip keeps the active tab whole, with its unsaved dot and, under the pointer, its
// close button, whatever changes its width or place: a rename by Ctrl+R and an edit after
// it, a tab before it renamed wider, the language, the window and the sidebar.
TEST_F(TabBarTest, TheActiveTabStaysWholeWhenItsWidthOrPlaceChanges) {
    const std::string long_name = "Monthly invoices of every customer";
    struct Case {
        const char* change;
        std::int64_t active;
        std::function<void()> run;
    };
    const auto rename_by_menu = [&](std::int64_t index) {
        Box* column = nullptr;
        for (Box* b = text(display_name(tab_title(state.tabs[static_cast<std::size_t>(index)])));
             b && b->parent; b = b->parent) {
            if (b->parent->flags.has(quarn::Flag::ScrollableX)) column = b;
        }
        ASSERT_NE(column, nullptr);
        ui_->move_mouse(quarn::test::UiDriver::centre(column));
        settle();
        ui_->press(MouseButton::RIGHT);
        ui_->release(MouseButton::RIGHT);
        settle();
        click_text("Rename");
        ASSERT_EQ(ui_active_dialog(), RENAME_TAB_DIALOG);
        ui_->type(long_name);
        ui_->key(quarn::Scancode::ENTER);
        settle_timed();
    };
    const Case cases[] = {
        {"Ctrl+R on the last tab, a long name, then an edit", 7,
         [&] {
             ui_->key(quarn::Scancode::R, {quarn::Scancode::LEFT_CTRL});
             settle();
             ASSERT_EQ(ui_active_dialog(), RENAME_TAB_DIALOG);
             ui_->type(long_name);
             ui_->key(quarn::Scancode::ENTER);
             settle_timed();
             Request& r = *state.tabs[7].request;
             quarn::ui_focus_text_input(url_input_id(r));
             settle();
             ui_->type("x");
             settle_timed();
             ASSERT_EQ(r.url.back(), 'x');
         }},
        {"a tab before the active one renamed wider", 7, [&] { rename_by_menu(6); }},
        {"the language", 7,
         [&] {
             state.config.language = Language::German;
             i18n_use_language(Language::German);
             quarn::request_redraw();
             settle_timed();
         }},
        {"a narrower window", 7,
         [&] {
             ui_->resize(quarn::MIN_WINDOW_WIDTH, 600);
             settle_timed();
         }},
        {"a wider sidebar", 7,
         [&] {
             state.config.sidebar_width = 450;
             quarn::request_redraw();
             settle_timed();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        while (!state.tabs.empty()) free_tab(0);
        ui_->resize(1000, 600);
        state.config.sidebar_width = 300;
        state.config.language = Language::English;
        i18n_use_language(Language::English);
        for (int i = 0; i < 8; ++i) open_request("tab" + std::to_string(i));
        state.active_tab_index = c.active;
        ui_->move_mouse({5, 590});
        quarn::request_redraw();
        settle_timed();
        Box* strip = tab_column("tab0") ? tab_column("tab0")->parent : nullptr;
        ASSERT_NE(strip, nullptr);
        ASSERT_GT(strip->scroll_offset[0], 0) << "the eight tabs do not fit";
        c.run();
        ASSERT_FALSE(HasFatalFailure());
        ui_->move_mouse({5, 590});
        settle_timed();
        const std::string title = display_name(tab_title(state.tabs[7]));
        Box* tab = tab_column(title);
        ASSERT_NE(tab, nullptr);
        strip = tab->parent;
        EXPECT_GE(tab->rect.x0, strip->rect.x0);
        EXPECT_LE(tab->rect.x1, strip->rect.x1);
        if (state.tabs[7].request->is_modified) {
            const Box* dot = ui_->find_if([&](const Box* b) {
                bool inside = false;
                for (const Box* a = b; a; a = a->parent) inside = inside || a == tab;
                return inside && b->size[0] == 8 && b->size[1] == 8;
            });
            ASSERT_NE(dot, nullptr) << "the unsaved dot";
            EXPECT_LE(dot->rect.x1, strip->rect.x1) << "the unsaved dot shows";
        }
        // Under the pointer its close button shows whole.
        ui_->move_mouse(quarn::test::UiDriver::centre(tab));
        settle_timed();
        const Box* close = ui_->find_if([](const Box* b) {
            return b->flags.has(quarn::Flag::MouseClickable) && b->first &&
                   b->first->display_string == icon_glyph(ICON::Close);
        });
        ASSERT_NE(close, nullptr);
        EXPECT_LE(close->rect.x1, tab_column(title)->parent->rect.x1) << "the close button";
    }
}

TEST_F(TabBarTest, OverTheCloseButtonOfACutTitleOnlyItsOwnTooltipShows) {
    Request& r = open_request("A title much longer than eighty pixels");
    state.active_tab_index = 0;
    settle();
    hover(r.name);
    Box* close = ui_->find_if([](const Box* b) {
        return b->flags.has(quarn::Flag::MouseClickable) && b->first &&
               b->first->display_string == icon_glyph(ICON::Close);
    });
    ASSERT_NE(close, nullptr);
    ui_->move_mouse(quarn::test::UiDriver::centre(close));
    settle();
    ui_->advance_ms(600);
    settle();
    EXPECT_EQ(ui_->find_all_by_text("Close Tab").size(), 1u);
    EXPECT_EQ(ui_->find_all_by_text(r.name).size(), 1u) << "the title, without its tooltip";
}

TEST_F(TabBarTest, GrowInIsKeyedByTheTabAndTheLoopGoesIdleAfterIt) {
    new_request_tab();
    state.active_tab_index = 0;
    const std::int64_t first = state.tabs[0].serial;
    ASSERT_TRUE(turn());
    ui_->advance_ms(90);
    ASSERT_TRUE(turn());  // half-way
    const float half = tab_column("Untitled")->rect.x1 - tab_column("Untitled")->rect.x0;
    EXPECT_GT(half, 0);
    EXPECT_LT(half, measure_tab_item_width(state.tabs[0], false));

    // Closed while growing, another one opens: it starts from nothing, whatever address its
    // request got.
    free_tab(0);
    new_request_tab();
    state.active_tab_index = 0;
    EXPECT_NE(state.tabs[0].serial, first);
    ASSERT_TRUE(turn());
    EXPECT_EQ(shell_state.entering_tabs.count(first), 0u);
    EXPECT_EQ(tab_column("Untitled")->rect.x1 - tab_column("Untitled")->rect.x0, 0);

    // It grows for 180 ms, then no frame is built any more.
    for (int i = 0; i < 30 && turn(); ++i) ui_->advance_ms(16);
    EXPECT_TRUE(shell_state.entering_tabs.empty());
    EXPECT_FALSE(shell_state.tab_bar_scrolling);
    EXPECT_FALSE(turn());
}

TEST_F(TabBarTest, EnvironmentSelector) {
    Environment* dev = add_environment("Dev");
    add_environment("Prod");
    settle();
    EXPECT_NE(text("No Environment"), nullptr);
    const int before = store_changes();
    // The one already selected: nothing saved.
    click_text("No Environment");
    ASSERT_EQ(quarn::ui_state.open_popup_id, ENVIRONMENT_SELECTOR_POPUP);
    click(ui_->find_all_by_text("No Environment").back());
    EXPECT_EQ(quarn::ui_state.open_popup_id, 0u);
    EXPECT_EQ(store_changes(), before);
    // Another one: selected and saved.
    click_text("No Environment");
    click_text("Dev");
    EXPECT_EQ(ws().selected_environment_id, dev->id);
    EXPECT_GT(store_changes(), before);
    EXPECT_NE(text("Dev"), nullptr) << "the selector shows it";
}

TEST_F(TabBarTest, AnOpenRequestWhoseFolderIsDeletedShowsTheUnsavedDot) {
    // Its tab stays open as a request that was never saved: the dot says so.
    Collection* top = add_collection("Accounts");
    Collection* folder = add_collection("Admin", top);
    Request& stored = add_stored(*folder, "List admins", "https://example.test/admins");
    open_request("List admins", &stored);
    open_request("Elsewhere");
    const auto dot = [&] {
        const Box* column = tab_column("List admins");
        if (!column) return false;
        return ui_->find_if([&](const Box* b) {
            bool inside = false;
            for (const Box* a = b; a; a = a->parent) inside = inside || a == column;
            return inside && b->size[0] == 8 && b->size[1] == 8 &&
                   b->flags.has(quarn::Flag::DrawBackground);
        }) != nullptr;
    };
    ui_->move_mouse({5, 590});
    redraw();
    ASSERT_FALSE(dot()) << "saved, no dot";
    delete_collection(*folder);
    redraw();
    ASSERT_NE(tab_column("List admins"), nullptr) << "the tab stays open";
    EXPECT_TRUE(dot());
    // The next frames and a save of the session keep it.
    save_session_now();
    settle_timed();
    EXPECT_TRUE(dot());
}

// Whatever changes the tabs or the room they have, the strip ends showing every tab from the
// first when they all fit, and otherwise the active tab whole, never scrolled further than
// the tabs fill. Each change is made before a frame is built, as keys sent together arrive.
TEST_F(TabBarTest, TheStripShowsEveryTabThatFitsAndTheActiveOneWhole) {
    struct Case {
        const char* change;
        int tabs;  // open before the change, named by `name`
        const char* name;
        float window, sidebar;
        std::function<void()> run;
    };
    const auto keys = [&](std::initializer_list<quarn::Scancode> codes) {
        for (quarn::Scancode c : codes) ui_->key(c, {quarn::Scancode::LEFT_CTRL});
    };
    const Case cases[] = {
        {"Ctrl+W and Ctrl+T together on the last of eight tabs", 8, "Untitled", 1000, 300,
         [&] {
             keys({quarn::Scancode::W, quarn::Scancode::T});
         }},
        {"Ctrl+W and Ctrl+T together on the last of three tabs", 3, "Untitled", 800, 350,
         [&] {
             keys({quarn::Scancode::W, quarn::Scancode::T});
         }},
        {"a new tab, and the tab before it closed in the same frame", 6, "Untitled", 1000, 300,
         [&] {
             new_focused_request_tab();
             free_tab(static_cast<std::int64_t>(state.tabs.size()) - 2);
         }},
        {"the last tab closed and another opened in its place by the menu", 5, "Users", 1000, 450,
         [&] {
             free_tab(static_cast<std::int64_t>(state.tabs.size()) - 1);
             duplicate_request_tab(0);
             state.tabs.back().request->name = "Users";
         }},
        {"the tabs after the active one closed until all fit", 6, "Untitled", 1000, 300,
         [&] {
             state.active_tab_index = 2;
             while (state.tabs.size() > 3) free_tab(3);
         }},
        {"the first tabs closed until all fit", 5, "Untitled", 1000, 300,
         [&] {
             free_tab(0);
             free_tab(0);
         }},
        {"a wider window, where three tabs fit", 3, "Untitled", 800, 300,
         [&] { ui_->resize(1000, 600); }},
        {"a narrower sidebar, where three tabs fit", 3, "Untitled", 1000, 450,
         [&] { state.config.sidebar_width = 300; }},
        {"the active tab renamed shorter, where all then fit", 3, "Untitled", 1000, 350,
         [&] { state.tabs[2].request->name = "a"; }},
        {"a wider window and a wider sidebar, which leave the same room", 4, "Untitled", 800, 300,
         [&] {
             ui_->resize(1000, 600);
             turn();
             state.config.sidebar_width = 550;
         }},
        {"German, where the names grow", 3, "Untitled", 1000, 300,
         [&] {
             state.config.language = Language::German;
             i18n_use_language(Language::German);
             for (TabItem& t : state.tabs) t.request->name = "Unbenannte Anfrage";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        while (!state.tabs.empty()) free_tab(0);
        state.config.language = Language::English;
        i18n_use_language(Language::English);
        ui_->resize(c.window, 600);
        state.config.sidebar_width = c.sidebar;
        ui_->move_mouse({5, 590});
        for (int i = 0; i < c.tabs; ++i) open_request(c.name);
        state.active_tab_index = c.tabs - 1;
        quarn::request_redraw();
        settle_timed();
        c.run();
        quarn::request_redraw();
        settle_timed();
        ASSERT_FALSE(state.tabs.empty());
        EXPECT_FALSE(shell_state.tab_bar_scrolling) << "the glide ended";

        const Box* first = tab_column(display_name(tab_title(state.tabs[0])));
        ASSERT_NE(first, nullptr);
        const Box* strip = first->parent;
        const float width = strip->rect.x1 - strip->rect.x0;
        float total = 0;
        for (const TabItem& t : state.tabs) total += measure_tab_item_width(t, false);
        if (total <= strip->max_size[0]) {
            EXPECT_EQ(strip->scroll_offset[0], 0) << "every tab fits";
            EXPECT_EQ(first->rect.x0, strip->rect.x0) << "the first tab shows whole";
        } else {
            EXPECT_LE(strip->scroll_offset[0], total - width) << "no room left after the tabs";
        }
        const std::int64_t a = state.active_tab_index;
        ASSERT_GE(a, 0);
        const Box* active = strip->first;
        for (std::int64_t k = 0; k < a && active; ++k) active = active->next;
        ASSERT_NE(active, nullptr);
        EXPECT_GE(active->rect.x0, strip->rect.x0) << "the active tab shows whole";
        EXPECT_LE(active->rect.x1, strip->rect.x1) << "the active tab shows whole";
    }
}

}  // namespace
}  // namespace tf::testing
