// The dialog frame through the UI driver's real frame turn: what an open dialog puts on the
// dialog layer, what closes it and what does not, and the keyboard focus around it.
#include "app/shell/dialog.h"

#include <gtest/gtest.h>

#include <set>

#include "app/actions/app_state.h"
#include "app/actions/tabs.h"
#include "app/shell/frame_loop.h"
#include "app/shell/shell_state.h"
#include "engine/testing/ui_test_driver.h"
#include "engine/ui/ui.h"
#include "tests/support/data_folder.h"

namespace tf {
namespace {

using quarn::Box;
using quarn::Flag;
using quarn::ui_state;
using quarn::Vec2f;
using quarn::test::UiDriver;

class DialogTest : public ::testing::Test {
protected:
    void TearDown() override { ui = nullptr; }

    void start(Vec2f window = {1000, 600}) {
        ui = nullptr;  // one engine at a time
        ui = std::make_unique<UiDriver>(window);
    }

    // The screen: one focusable box standing for any control, then the dialogs.
    void build() {
        quarn::ui_set_next_pref_width(quarn::size_px(120));
        screen_button = quarn::ui_create_box_with_id(
            Flag::MouseClickable | Flag::KeyboardClickable | Flag::DrawBackground,
            quarn::ui_id("screen_button"));
        draw_dialogs();
    }
    bool frame() {
        return ui->frame([this] { build(); });
    }
    // The boxes on the dialog layer after the last frame.
    static int layer_boxes() {
        int n = 0;
        for (Box* b = ui_state.dialog_root ? ui_state.dialog_root->first : nullptr; b; b = b->next)
            ++n;
        return n;
    }
    static Box* backdrop() { return ui_state.dialog_root ? ui_state.dialog_root->first : nullptr; }
    static Box* panel() { return backdrop() ? backdrop()->next : nullptr; }

    std::unique_ptr<UiDriver> ui;
    Box* screen_button = nullptr;
};

TEST_F(DialogTest, NoDialogOpenMakesNoBox) {
    start();
    frame();
    ASSERT_NE(ui_state.dialog_root, nullptr);
    EXPECT_EQ(layer_boxes(), 0);
    EXPECT_EQ(ui->find_if([](const Box* b) { return b->flags.has(Flag::OccludesBelow); }), nullptr);
    // An id that names no dialog draws nothing either.
    ui_dialog_open(quarn::ui_id("no_such_dialog"));
    frame();
    EXPECT_EQ(layer_boxes(), 0);
}

TEST_F(DialogTest, EachRegisteredDialogDrawsAloneWhereItsRowSays) {
    // The rename dialog names a tab.
    new_request_tab();
    shell_state.rename_tab_serial = state.tabs[0].serial;
    for (const Vec2f window : {Vec2f{1000, 600}, Vec2f{300, 500}}) {
        start(window);
        std::set<std::uint32_t> ids;
        for (const DialogEntry& e : dialog_registry()) {
            SCOPED_TRACE(std::string(e.name));
            ids.insert(e.id);
            ui_dialog_open(e.id);
            frame();
            ASSERT_EQ(layer_boxes(), 2);  // one backdrop, one panel
            const quarn::Rect b = backdrop()->rect;
            EXPECT_EQ(b.x0, 0);
            EXPECT_EQ(b.y0, 0);
            EXPECT_EQ(b.x1, window[0]);
            EXPECT_EQ(b.y1, window[1]);
            EXPECT_EQ(backdrop()->background_color, (quarn::Vec4f{0, 0, 0, 0.5f}));
            const quarn::Rect p = panel()->rect;
            EXPECT_EQ(p.x0, std::max(0.0f, std::floor((window[0] - e.width) / 2))) << p.x0;
            EXPECT_EQ(p.y0, e.top);
            EXPECT_EQ(p.x1 - p.x0, e.width);
            ASSERT_NE(panel()->first, nullptr);
            EXPECT_EQ(panel()->first->padding, (quarn::Vec4f{24, 24, 24, 24}));
            EXPECT_EQ(dialog_entry(e.id), &e);
        }
        EXPECT_EQ(ids.size(), 22u);
        ui_dialog_close();
        frame();
        EXPECT_EQ(layer_boxes(), 0);
    }
    tabs_reset();
    shell_state.entering_tabs.clear();
}

// A body standing for a real one: one box in the column, and a count of its calls.
int g_body_calls = 0;
void test_body() {
    ++g_body_calls;
    quarn::ui_set_next_pref_width(quarn::size_px(100));
    quarn::ui_set_next_pref_height(quarn::size_px(40));
    quarn::ui_create_box_with_id(Flag::DrawBackground, quarn::ui_id("test_body_box"));
}

TEST_F(DialogTest, TheBodyIsDrawnInsideThePaddedColumnOnlyWhileOpen) {
    start();
    const std::uint32_t id = quarn::ui_id("test_dialog");
    auto build_with_body = [&] { draw_dialog(id, 400, 150, &test_body); };
    g_body_calls = 0;
    ui->frame(build_with_body);
    EXPECT_EQ(g_body_calls, 0);
    ui_dialog_open(id);
    ui->frame(build_with_body);
    EXPECT_EQ(g_body_calls, 1);
    ASSERT_NE(panel(), nullptr);
    const Box* column = panel()->first;
    ASSERT_NE(column, nullptr);
    ASSERT_NE(column->first, nullptr);
    EXPECT_EQ(column->first->rect.x0, panel()->rect.x0 + 24);
    EXPECT_EQ(column->first->rect.y0, 150 + 24);
    EXPECT_EQ(column->rect.y1 - column->rect.y0, 24 + 40 + 24);  // the column fits the body
}

TEST_F(DialogTest, NarrowWindowPutsThePanelAtTheLeftEdge) {
    start({300, 600});
    ui_dialog_open(SETTINGS_DIALOG);  // 400 px wide
    frame();
    ASSERT_NE(panel(), nullptr);
    EXPECT_EQ(panel()->rect.x0, 0);
    EXPECT_EQ(panel()->rect.x1, 400);
    // Wider again: centred.
    ui->resize(1000, 600);
    frame();
    EXPECT_EQ(panel()->rect.x0, 300);
}

// A body 500 px tall, or as tall as a test makes it.
float g_tall_body_height = 500;
void tall_body() {
    quarn::ui_set_next_pref_width(quarn::size_px(100));
    quarn::ui_set_next_pref_height(quarn::size_px(g_tall_body_height));
    quarn::ui_create_box_with_id(Flag::DrawBackground, quarn::ui_id("tall_body_box"));
}

TEST_F(DialogTest, ATallPanelIsRaisedToEndAtTheWindowsBottom) {
    start({1000, 600});
    const std::uint32_t id = quarn::ui_id("tall_dialog");
    auto build_tall = [&] { draw_dialog(id, 400, 150, &tall_body); };
    ui_dialog_open(id);
    ui->settle(build_tall);
    ASSERT_NE(panel(), nullptr);
    EXPECT_EQ(panel()->rect.y1, 600);  // 548 px of panel: raised from 150 to 52
    EXPECT_EQ(panel()->rect.y0, 52);
    // A body that gets shorter (another licence tab) leaves it where it is.
    g_tall_body_height = 300;
    ui->settle(build_tall);
    EXPECT_EQ(panel()->rect.y0, 52);
    g_tall_body_height = 500;
    ui->resize(1000, 900);  // room enough again: at its top
    ui->settle(build_tall);
    EXPECT_EQ(panel()->rect.y0, 150);
    ui->resize(1000, 400);  // taller than the window: from the top edge
    ui->settle(build_tall);
    EXPECT_EQ(panel()->rect.y0, 0);
    EXPECT_FALSE(ui->turn(build_tall));  // and it stays there: the loop goes idle
}

TEST_F(DialogTest, ClicksOnThePanelKeepItOpenOnTheBackdropCloseItNextFrame) {
    start();
    ui_dialog_open(CREATE_WORKSPACE_DIALOG);
    frame();
    ASSERT_NE(panel(), nullptr);
    const quarn::Rect p = panel()->rect;
    // The middle, the padding corner and the column edge of the panel.
    for (const Vec2f at :
         {UiDriver::centre(panel()), Vec2f{p.x0 + 2, p.y0 + 2}, Vec2f{p.x1 - 1, p.y1 - 1}}) {
        ui->click_at(at);
        frame();
        frame();
        EXPECT_EQ(ui_active_dialog(), CREATE_WORKSPACE_DIALOG) << at[0] << "," << at[1];
    }
    // Outside the panel: the click lands on the backdrop, not on the screen below.
    ui->click_at({10, 10});
    frame();
    EXPECT_EQ(ui_active_dialog(), 0u);
    EXPECT_EQ(layer_boxes(), 0);
}

TEST_F(DialogTest, EscapeCloses) {
    start();
    ui_dialog_open(ABOUT_DIALOG);
    frame();
    ui->key(quarn::Scancode::ESCAPE);
    frame();
    EXPECT_EQ(ui_active_dialog(), 0u);
    EXPECT_EQ(layer_boxes(), 0);
}

TEST_F(DialogTest, FocusIsSavedOnceAndGivenBackAtTheEnd) {
    start();
    frame();
    ui_state.focus_key = screen_button->key;
    ui_state.focus_visible = true;
    ui_state.text_focus_id = 1234;
    frame();
    const std::uint32_t focused = ui_state.focus_key;
    ASSERT_NE(focused, 0u);

    // The unsaved-changes dialog, then Save to Collection in its place.
    ui_dialog_open(CLOSE_TAB_CONFIRM_DIALOG);
    EXPECT_EQ(ui_state.focus_key, 0u);
    EXPECT_EQ(ui_state.text_focus_id, 0u);
    frame();
    ui_dialog_open(SAVE_REQUEST_DIALOG);
    frame();
    EXPECT_EQ(ui_active_dialog(), SAVE_REQUEST_DIALOG);
    // Only the dialog's own controls can hold the focus meanwhile (its name field does).
    EXPECT_NE(ui_state.focus_key, focused);
    ui_dialog_close();
    EXPECT_EQ(ui_state.focus_key, focused);
    EXPECT_TRUE(ui_state.focus_visible);
    frame();
    EXPECT_EQ(ui_state.focus_key, focused);

    // Dismissed by a backdrop click: given back the same way.
    ui_dialog_open(SETTINGS_DIALOG);
    frame();
    ui->click_at({5, 590});
    frame();
    frame();
    EXPECT_EQ(ui_active_dialog(), 0u);
    EXPECT_EQ(ui_state.focus_key, focused);
}

TEST_F(DialogTest, OpeningAndClosingAskForAFrame) {
    start();
    ui->settle([this] { build(); });
    ui_dialog_open(SHORTCUTS_DIALOG);
    EXPECT_TRUE(ui->turn([this] { build(); }));
    EXPECT_EQ(layer_boxes(), 2);
    ui->settle([this] { build(); });
    ui_dialog_close();
    EXPECT_TRUE(ui->turn([this] { build(); }));
    EXPECT_EQ(layer_boxes(), 0);
}

// The dialog layer as the program's own frame turn builds it over the screen.
class ScreenDialogTest : public testing::DataFolderTest {
protected:
    void SetUp() override {
        DataFolderTest::SetUp();
        open_loaded_store();
        ui = std::make_unique<UiDriver>(Vec2f{1000, 600});
    }
    void TearDown() override {
        ui.reset();
        DataFolderTest::TearDown();
    }
    static void turn() { quarn::frame_turn(shell_frame_hooks(), quarn::FrameTurnKind::Build); }
    std::unique_ptr<UiDriver> ui;
};

TEST_F(ScreenDialogTest, DrawnAboveTheScreenAndOwningTheKeyboard) {
    turn();
    EXPECT_EQ(ui_state.dialog_root->first, nullptr);
    ui_dialog_open(SHORTCUTS_DIALOG);
    turn();
    const Box* backdrop = ui_state.dialog_root->first;
    ASSERT_NE(backdrop, nullptr);
    ASSERT_NE(backdrop->next, nullptr);
    EXPECT_EQ(backdrop->next->rect.x0, (1000 - 720) / 2);
    EXPECT_EQ(backdrop->next->rect.y0, 96);

    // Global chords are the dialog's to refuse: Ctrl+T opens no tab.
    ui->key(quarn::Scancode::T, {quarn::Scancode::LEFT_CTRL});
    turn();
    turn();
    EXPECT_TRUE(state.tabs.empty());

    ui->key(quarn::Scancode::ESCAPE);
    turn();
    EXPECT_EQ(ui_active_dialog(), 0u);
    ui->key(quarn::Scancode::T, {quarn::Scancode::LEFT_CTRL});
    turn();
    turn();
    EXPECT_EQ(state.tabs.size(), 1u);
}

}  // namespace
}  // namespace tf
