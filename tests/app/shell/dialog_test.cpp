// The dialog frame through the UI driver's real frame turn: what an open dialog puts on the
// dialog layer, what closes it and what does not, and the keyboard focus around it.
#include "app/shell/dialog.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "app/actions/app_state.h"
#include "app/actions/tabs.h"
#include "app/shell/frame_loop.h"
#include "app/shell/shell_state.h"
#include "engine/testing/ui_test_driver.h"
#include "engine/ui/ui.h"
#include "engine/widgets/ui_floating.h"
#include "engine/widgets/ui_line_input.h"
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

// A screen whose button (clicked, or pressed from the keyboard while focused) and Ctrl+N open
// a name dialog with its field focused and selected, as the program's openers do. As in
// Create Workspace, Enter on a blank name closes the dialog; a name is taken by `take`.
namespace opener {
const std::uint32_t DIALOG = quarn::ui_id("opener_test_dialog");
const std::uint32_t INPUT = quarn::ui_id("opener_test_input");
const std::uint32_t SCREEN_INPUT = quarn::ui_id("opener_test_screen_input");
std::string name;
std::string screen_text;
std::string taken;
int takes = 0;
void take(std::string_view n) {
    taken = n;
    ++takes;
}
bool always() {
    return true;
}
void body() {
    draw_name_dialog({"Rename", "Name", INPUT, &name, "Save", &take, &always, true});
}
}  // namespace opener

class DialogOpenerTest : public DialogTest {
protected:
    void SetUp() override {
        start();
        opener::name.clear();
        opener::screen_text.clear();
        opener::taken.clear();
        opener::takes = 0;
    }
    void build_screen() {
        // The chord first, as the program's shortcut block comes before the screen.
        auto open = [] {
            ui_dialog_open(opener::DIALOG);
            quarn::ui_focus_text_input(opener::INPUT, true);
        };
        if (quarn::shortcut_try_consume({quarn::Keycode::N, quarn::CHORD_CTRL}, false)) open();
        quarn::ui_set_next_pref_width(quarn::size_px(200));
        quarn::ui_text_input_core(opener::SCREEN_INPUT, &opener::screen_text, {});
        quarn::ui_set_next_pref_width(quarn::size_px(120));
        quarn::ui_set_next_pref_height(quarn::size_px(30));
        screen_button = quarn::ui_create_box_with_id(
            Flag::MouseClickable | Flag::KeyboardClickable | Flag::DrawBackground,
            quarn::ui_id("screen_button"));
        if (quarn::ui_signal_from_box(screen_button).clicked()) open();
        draw_dialog(opener::DIALOG, 400, 150, &opener::body);
    }
    void frame() {
        ui->frame([this] { build_screen(); });
    }
    void settle() {
        ui->settle([this] { build_screen(); });
    }
};

// The key that opens a dialog does not act in it too: Enter would take the name (or close
// the dialog on a blank one) in the frame it opened, unseen; Space would type a blank.
TEST_F(DialogOpenerTest, TheKeyOrClickThatOpensADialogDoesNotActInIt) {
    struct Case {
        const char* opener;
        std::function<void(UiDriver&, const Box*)> script;
    };
    const Case cases[] = {
        {"Enter on the focused button",
         [](UiDriver& d, const Box*) { d.key(quarn::Scancode::ENTER); }},
        {"keypad Enter on the focused button",
         [](UiDriver& d, const Box*) { d.key(quarn::Scancode::KP_ENTER); }},
        {"Space on the focused button",
         [](UiDriver& d, const Box*) {
             d.key_down(quarn::Scancode::SPACE);
             d.type(" ");
             d.key_up(quarn::Scancode::SPACE);
         }},
        {"a click with a blank typed just before it",
         [](UiDriver& d, const Box* b) {
             d.type(" ");
             d.click(b);
         }},
    };
    for (const Case& c : cases) {
        for (const char* prefilled : {"  Padded  ", ""}) {
            SCOPED_TRACE(std::string(c.opener) + " over \"" + prefilled + "\"");
            ui_dialog_close();
            opener::name = prefilled;
            opener::takes = 0;
            frame();
            ASSERT_EQ(ui_active_dialog(), 0u);
            ui_state.focus_key = screen_button->key;
            c.script(*ui, screen_button);
            settle();
            EXPECT_EQ(ui_active_dialog(), opener::DIALOG) << "opened, and still open";
            EXPECT_EQ(opener::takes, 0);
            EXPECT_EQ(opener::name, prefilled);
            EXPECT_EQ(ui_state.text_focus_id, opener::INPUT);
            // The next key is the dialog's.
            ui->type("Bravo");
            settle();
            EXPECT_EQ(opener::name, "Bravo");
            ui->key(quarn::Scancode::ENTER);
            settle();
            EXPECT_EQ(opener::taken, "Bravo");
            EXPECT_EQ(ui_active_dialog(), 0u);
        }
    }
}

// What was typed after the opening chord, in its frame, is not lost: it is the dialog's, in
// the next frame.
TEST_F(DialogOpenerTest, TextTypedAfterTheOpeningChordLandsInTheDialog) {
    frame();
    quarn::ui_focus_text_input(opener::SCREEN_INPUT);
    frame();
    ASSERT_EQ(ui_state.text_focus_id, opener::SCREEN_INPUT);
    ui->key_down(quarn::Scancode::LEFT_CTRL);
    ui->key_down(quarn::Scancode::N);
    ui->type("ab");
    ui->key_up(quarn::Scancode::N);
    ui->key_up(quarn::Scancode::LEFT_CTRL);
    settle();
    EXPECT_EQ(ui_active_dialog(), opener::DIALOG);
    EXPECT_EQ(opener::name, "ab");
    EXPECT_EQ(opener::screen_text, "");
}

// A double click on a button that opens a dialog: its second click lands on the new backdrop,
// and must not close the dialog, since its press began before the dialog opened. A click that
// begins on the backdrop later still closes it.
TEST_F(DialogOpenerTest, TheSecondClickOfADoubleClickDoesNotCloseWhatTheFirstOpened) {
    frame();
    ui->double_click(screen_button);
    settle();
    EXPECT_EQ(ui_active_dialog(), opener::DIALOG);
    // A third press of the same run still belongs to the gesture that opened it.
    ui->press(quarn::MouseButton::LEFT, 3);
    ui->release();
    settle();
    EXPECT_EQ(ui_active_dialog(), opener::DIALOG);
    ui->click_at(UiDriver::centre(screen_button));
    settle();
    EXPECT_EQ(ui_active_dialog(), 0u);
    // Opened from the keyboard, then a double click on the backdrop: its first click closes.
    ui_state.focus_key = screen_button->key;
    ui->key(quarn::Scancode::ENTER);
    settle();
    ASSERT_EQ(ui_active_dialog(), opener::DIALOG);
    ui->move_mouse({10, 500});
    ui->press();
    ui->release();
    ui->press(quarn::MouseButton::LEFT, 2);
    ui->release();
    settle();
    EXPECT_EQ(ui_active_dialog(), 0u);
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
