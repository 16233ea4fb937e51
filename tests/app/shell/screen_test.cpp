// The window's screen as the frame turn builds it: the rectangles of the bars, the sidebar
// and the main area, the divider's limits, a narrow window, the empty state.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/model/i18n.h"
#include "app/shell/frame_loop.h"
#include "app/shell/localization.h"
#include "app/shell/screen.h"
#include "app/widgets/theme.h"
#include "base/version.h"
#include "engine/testing/ui_test_driver.h"
#include "tests/support/data_folder.h"

namespace tf::testing {
namespace {

using quarn::Box;
using quarn::Rect;
using quarn::test::DriverText;
using quarn::test::UiDriver;

// The tests look for this exact English text and take its presence as the sign that the empty
// state is on screen, so it must match the wording the screen draws.
const char* const EMPTY_HINT = "Open a new request tab using Ctrl+T or by pressing the + button";

// The tests set the shared `state` directly or feed the driver mouse input, call build(), then
// read rectangles and colours from the box tree. They look boxes up again after each build rather
// than keep pointers from an earlier one.
class ScreenTest : public DataFolderTest {
protected:
    void SetUp() override {
        DataFolderTest::SetUp();
        ui_ = std::make_unique<UiDriver>(quarn::Vec2f{1000, 600}, DriverText::Real);
    }
    void TearDown() override {
        // The driver goes before the base fixture's teardown, the reverse of SetUp. The language
        // is global, so without the reset German would carry over into later tests.
        ui_.reset();
        i18n_use_language(Language::English);
        DataFolderTest::TearDown();
    }
    // Two built frames of the real turn: the second sees the input of the first.
    void build() {
        quarn::frame_turn(shell_frame_hooks(), quarn::FrameTurnKind::Build);
        quarn::frame_turn(shell_frame_hooks(), quarn::FrameTurnKind::Build);
    }

    // The screen's root column: the status bar's parent.
    Box* root_column() const {
        // Climbs two levels from the version text, to the status bar and then the root, so another
        // box wrapped around that text would make this return the wrong one. Null when the text
        // isn't drawn.
        Box* version = ui_->find_by_text(VERSION_TEXT);
        return version ? version->parent->parent : nullptr;
    }
    // Counts from zero along the sibling list. A null parent or a list that is too short gives
    // null, so calls can be nested.
    static Box* child(Box* b, int i) {
        Box* c = b ? b->first : nullptr;
        while (c && i-- > 0) c = c->next;
        return c;
    }

    std::unique_ptr<UiDriver> ui_;
};

TEST_F(ScreenTest, BarsSidebarDividerAndMainAreaTileTheWindow) {
    struct Case {
        float width, height, sidebar;
    } cases[] = {{1000, 600, 350}, {1280, 800, 480}, {1000, 600, 600}, {1280, 800, 600},
                 {800, 600, 475},  {500, 400, 350},  {300, 200, 600}};
    for (const Case& c : cases) {
        // Set directly rather than by a drag, so each case starts from a chosen width whether or
        // not the window has room for it.
        state.config.sidebar_width = c.sidebar;
        ui_->resize(c.width, c.height);
        build();
        Box* root = root_column();
        ASSERT_NE(root, nullptr);
        const float w = c.width, h = c.height;
        EXPECT_EQ(root->rect, (Rect{0, 0, w, h})) << w;
        EXPECT_EQ(child(root, 0)->rect, (Rect{0, 0, w, 64})) << "top bar " << w;
        EXPECT_EQ(child(root, 1)->rect, (Rect{0, 64, w, 65})) << "line " << w;
        Box* main_row = child(root, 2);
        EXPECT_EQ(main_row->rect, (Rect{0, 65, w, h - 29})) << w;
        EXPECT_EQ(child(root, 3)->rect, (Rect{0, h - 29, w, h - 28})) << "line " << w;
        EXPECT_EQ(child(root, 4)->rect, (Rect{0, h - 28, w, h})) << "status bar " << w;
        // The sidebar keeps its width while the main area keeps its room beside it, and gives
        // way down to its narrowest in a narrower window; then the main area gives up the rest.
        const float sidebar =
            std::min(c.sidebar, std::max(w - 1 - MAIN_AREA_MIN_WIDTH, SIDEBAR_MIN_WIDTH));
        EXPECT_EQ(child(main_row, 0)->rect, (Rect{0, 65, sidebar, h - 29})) << w;
        EXPECT_EQ(child(main_row, 1)->rect, (Rect{sidebar, 65, sidebar + 1, h - 29})) << w;
        // Only the drawn width shrinks. If the reduced value were written back, the sidebar would
        // stay narrow after the window widened again.
        EXPECT_EQ(state.config.sidebar_width, c.sidebar) << "the chosen width is kept";
        Box* main_area = child(main_row, 2);
        const float main_x0 = sidebar + 1;
        EXPECT_EQ(main_area->rect.x0, main_x0) << w;
        // With a 350 px sidebar in the 300 px window, main_x0 is 351, past the window's edge; the
        // main area then has zero width, not a negative one.
        EXPECT_EQ(main_area->rect.x1, std::max(w, main_x0)) << w;
        EXPECT_EQ(child(main_area, 0)->rect.y1 - child(main_area, 0)->rect.y0, 40) << "tab bar";
    }
}

TEST_F(ScreenTest, TheDividerDragsTheSidebarWithin350And600AndLightsUpWhenHovered) {
    ui_->resize(1400, 600);  // room for the widest sidebar beside the main area
    build();
    Box* main_row = child(root_column(), 2);
    Box* line = child(main_row, 1);
    ASSERT_NE(line, nullptr);
    const auto border = theme_color(ThemeColor::Border);
    const auto accent = theme_color(ThemeColor::Accent);
    EXPECT_EQ(line->background_color, border);

    // The divider is one pixel wide and starts at x equal to the sidebar's width, so this point
    // hits it only while that width is 350.
    ui_->move_mouse({350, 300});
    build();
    EXPECT_EQ(child(child(root_column(), 2), 1)->background_color, accent);

    struct Drag {
        // The drags run in sequence, each from where the last ended: 350 to 600 (900 is cut), 600
        // to 350 (0 is raised), then 350 to 470.
        float to, expected;
    } drags[] = {{900, 600}, {0, 350}, {470, 470}};
    for (const Drag& d : drags) {
        const float from = state.config.sidebar_width;
        ui_->move_mouse({from, 300});
        build();
        ui_->press();
        // Each input step gets its own build, so the press is handled with the pointer still on
        // the divider, before the move arrives.
        build();
        ui_->move_mouse({d.to, 300});
        build();
        ui_->release();
        build();
        EXPECT_EQ(state.config.sidebar_width, d.expected) << d.to;
    }
    ui_->move_mouse({800, 300});
    build();
    EXPECT_EQ(child(child(root_column(), 2), 1)->background_color, border);
    EXPECT_EQ(child(child(root_column(), 2), 0)->rect.x1, 470);
    // In a window that leaves less, the drag stops where the main area's room begins.
    ui_->resize(1000, 600);
    build();
    ui_->move_mouse({470, 300});
    build();
    ui_->press();
    build();
    ui_->move_mouse({900, 300});
    build();
    ui_->release();
    build();
    // The 1 is the divider's own pixel. Unlike a mere resize, a drag stores the limited width in
    // the config.
    EXPECT_EQ(state.config.sidebar_width, 1000 - 1 - MAIN_AREA_MIN_WIDTH);
}

TEST_F(ScreenTest, TheEmptyStateHintIsCentredWithTheIconAboveIt) {
    build();
    const Box* hint = ui_->find_by_text(EMPTY_HINT);
    ASSERT_NE(hint, nullptr);
    const Box* column = hint->parent;
    ASSERT_NE(column, nullptr);
    const Box* icon = column->first;
    // Fails if the hint itself is the column's first child, which would mean there is no icon
    // before it to measure.
    ASSERT_NE(icon, hint);
    EXPECT_GT(icon->rect.y1 - icon->rect.y0, 100) << "the large icon is drawn whole";
    EXPECT_LE(icon->rect.y1, hint->rect.y0);
    // The hint alone is centred, not the icon and hint as a group, so the icon's height must not
    // push the text down.
    const float hint_centre = (hint->rect.y0 + hint->rect.y1) / 2;
    const float area_centre = (column->rect.y0 + column->rect.y1) / 2;
    EXPECT_NEAR(hint_centre, area_centre, 1.0f);
}

TEST_F(ScreenTest, TheEmptyStateFollowsTheLanguage) {
    init_localization();
    build();
    EXPECT_NE(ui_->find_by_text(EMPTY_HINT), nullptr);
    // The switch shows at the next build, with the same driver and window.
    i18n_use_language(Language::German);
    build();
    EXPECT_EQ(ui_->find_by_text(EMPTY_HINT), nullptr);
    EXPECT_NE(ui_->find_by_text(
                  "Öffnen Sie einen neuen Anfrage-Tab mit Strg+T oder über die Schaltfläche +"),
              nullptr);
    EXPECT_NE(ui_->find_by_text("Strg+/ für Tastenkürzel"), nullptr);
}

TEST_F(ScreenTest, AnActiveTabReplacesTheEmptyState) {
    build();
    EXPECT_NE(ui_->find_by_text(EMPTY_HINT), nullptr);
    TabItem tab;
    tab.kind = TabKind::Request;
    tab.request = std::make_unique<Request>();
    state.tabs.push_back(std::move(tab));
    state.active_tab_index = 0;
    build();
    EXPECT_EQ(ui_->find_by_text(EMPTY_HINT), nullptr);
    // The list still holds one tab, so this shows that the empty state depends on the active index
    // pointing at a tab, not on the list being empty.
    state.active_tab_index = 3;  // out of range: the empty state again
    build();
    EXPECT_NE(ui_->find_by_text(EMPTY_HINT), nullptr);
}

}  // namespace
}  // namespace tf::testing
