// The global shortcut block through the real frame turn: which chords act with nothing open,
// with a dialog open, with the switcher open and while typing; the switcher driven by the
// keyboard and committed by releasing Ctrl; Esc during a drag.
#include <gtest/gtest.h>

#include "app/actions/tabs.h"
#include "app/model/lifecycle.h"
#include "app/shell/dialog.h"
#include "app/shell/frame_loop.h"
#include "app/shell/shell_state.h"
#include "app/shell/shortcuts.h"
#include "app/shell/startup.h"
#include "app/shell/tab_bar.h"
#include "app/views/record_dialogs.h"
#include "app/views/ui_cookie_manager.h"
#include "app/views/views_state.h"
#include "base/text.h"
#include "engine/platform/keyboard.h"
#include "engine/testing/ui_test_driver.h"
#include "engine/widgets/ui_floating.h"
#include "engine/widgets/ui_line_input.h"
#include "tests/support/tabs_fixture.h"

namespace tf::testing {
namespace {

using quarn::FrameTurnHooks;
using quarn::Scancode;
using quarn::ui_state;
using quarn::test::DriverText;
using quarn::test::UiDriver;

// Id of the extra text input the fixture builds; giving it the focus is how a test puts the shell
// in the typing state.
const std::uint32_t INPUT_ID = quarn::ui_id("shortcuts_test_input");

// Three request tabs a, b and c with c active, over the shell's own frame hooks. A test queues
// keys on ui_, runs frame turns through hooks_, then reads the result from the global state,
// shell_state and ui_state. In tabs_text() the brackets mark the active tab; mru_text() lists the
// most recently used tab last.
class ShortcutsTest : public TabsTest {
protected:
    void SetUp() override {
        TabsTest::SetUp();
        ui_ = std::make_unique<UiDriver>(quarn::Vec2f{1000, 600}, DriverText::Fixed);
        session_schedule_set_clock(&engine_session_clock());
        // hooks_ is the fixture's own set, so a test can replace build alone and keep the rest of
        // the shell's turn, such as the drain that handles shortcuts before the build.
        hooks_ = shell_frame_hooks();
        // The screen has no input of its own yet: the shell's build plus one.
        hooks_.build = [this] {
            shell_build_frame();
            // Characters that reach this input land in typed_, which lets a test prove that a
            // chord typed nothing.
            quarn::ui_text_input(INPUT_ID, &typed_, {});
        };
        for (const char* n : {"a", "b", "c"}) open_request(n);
        state.active_tab_index = 2;  // used in the order a b c
        settle();
    }
    // Also called by tests in the middle of a loop, followed by SetUp(), to start a case afresh;
    // the two must stay repeatable as a pair. The driver goes before the state underneath it.
    void TearDown() override {
        ui_.reset();
        TabsTest::TearDown();
    }
    // Turns frames until one builds nothing. The limit of 20 keeps a screen that asks for a frame
    // every turn from hanging the test; reaching it is not reported.
    void settle() {
        for (int i = 0; i < 20 && quarn::frame_turn(hooks_).built; ++i) {
        }
    }
    // Presses `key` with the modifiers held, and keeps them held.
    void chord(Scancode key, std::initializer_list<Scancode> held) {
        // The modifiers go down first and stay down, since letting go of Ctrl would commit an open
        // switcher before the test could look at it. Pair with release().
        for (Scancode m : held) ui_->key_down(m);
        ui_->key(key);
        settle();
    }
    void release(std::initializer_list<Scancode> held) {
        for (Scancode m : held) ui_->key_up(m);
        settle();
    }
    // The highlight is a position in switcher_items, not a tab index: with the items 2 1 0, "open
    // 1" means tab 1, which is b, and "open 2" means tab 0, which is a.
    static std::string switcher_text() {
        if (!shell_state.switcher_open) return "closed";
        return "open " + std::to_string(shell_state.switcher_highlight);
    }

    std::unique_ptr<UiDriver> ui_;
    FrameTurnHooks hooks_;
    std::string typed_;
};

TEST_F(ShortcutsTest, ChordsByWhatIsOpen) {
    // The values index both expected[] and context_names[], so the three must keep the same order.
    enum Context { Nothing, Dialog, Switcher, Typing };
    struct Case {
        Scancode key;
        bool shift;
        // With the switcher open on "open 1" (b), Tab moves to 2 and Shift+Tab to 0, W closes the
        // highlighted b and leaves "a [c]", and Escape closes the switcher without committing, so
        // c stays active. With nothing open, Shift+Tab starts at the far end, 2.
        const char* expected[4];  // tabs, then the switcher, per context
    } cases[] = {
        {Scancode::T,
         false,
         {"a b c [Untitled] closed", "a b [c] closed", "a b [c] open 1",
          "a b c [Untitled] closed"}},
        {Scancode::W, false, {"a [b] closed", "a b [c] closed", "a [c] closed", "a [b] closed"}},
        {Scancode::TAB,
         false,
         {"a b [c] open 1", "a b [c] closed", "a b [c] open 2", "a b [c] open 1"}},
        // The exact modifiers count: Ctrl+Shift+Tab never fires Ctrl+Tab.
        {Scancode::TAB,
         true,
         {"a b [c] open 2", "a b [c] closed", "a b [c] open 0", "a b [c] open 2"}},
        {Scancode::DOWN,
         false,
         {"a b [c] closed", "a b [c] closed", "a b [c] open 2", "a b [c] closed"}},
        {Scancode::UP,
         false,
         {"a b [c] closed", "a b [c] closed", "a b [c] open 0", "a b [c] closed"}},
        {Scancode::ESCAPE,
         false,
         {"a b [c] closed", "a b [c] closed", "a b [c] closed", "a b [c] closed"}},
    };
    const char* context_names[] = {"nothing open", "dialog open", "switcher open", "typing"};
    for (const Case& c : cases) {
        for (int context = Nothing; context <= Typing; ++context) {
            // The chords open, close and switch tabs, so each combination needs fresh ones.
            // TearDown() comes first because the test framework has already run SetUp().
            TearDown();
            SetUp();
            // The dialog is nothing but an id here: a nonzero active_dialog_id is enough for the
            // global chords to be held back.
            if (context == Dialog) ui_state.active_dialog_id = quarn::ui_id("some_dialog");
            if (context == Typing) quarn::ui_focus_text_input(INPUT_ID);
            // Ctrl is held from here to the end of the round, so the chord below passes at most
            // Shift. In the switcher context the Tab that follows opens it at position 1.
            ui_->key_down(Scancode::LEFT_CTRL);
            if (context == Switcher) ui_->key(Scancode::TAB);
            settle();
            if (context == Switcher) {
                ASSERT_EQ(switcher_text(), "open 1");
            }
            chord(c.key, c.shift ? std::initializer_list<Scancode>{Scancode::LEFT_SHIFT}
                                 : std::initializer_list<Scancode>{});
            // Compared while Ctrl is still down: after the release the switcher would be committed
            // and read "closed" in every row.
            EXPECT_EQ(tabs_text() + " " + switcher_text(), c.expected[context])
                << quarn::enum_name(c.key) << (c.shift ? " with Shift" : "") << ", "
                << context_names[context];
            if (context == Typing) {
                EXPECT_EQ(typed_, "") << "Ctrl chords type nothing";
            }
            if (c.key == Scancode::T && context == Nothing) {
                EXPECT_EQ(ui_state.text_focus_id, url_input_id(*state.tabs.back().request))
                    << "the new tab's address has the focus";
            }
            // ui_state is global, so the made-up dialog is taken away by hand before the keys are
            // let go.
            ui_state.active_dialog_id = 0;
            ui_->key_up(Scancode::LEFT_SHIFT);
            release({Scancode::LEFT_CTRL});
        }
    }
}

// Each way a dialog or popup closes, followed at once by each global chord: the chord acts
// in the first frame after the close (the routes of the chords held back by the dialog were
// kept), whichever frame the close itself happened in.
TEST_F(ShortcutsTest, GlobalChordsActInTheFirstFrameAfterADialogOrPopupCloses) {
    // The values index closer_names[], and the loop below runs from the first to the last, so a
    // new closer belongs between them or the bounds must change.
    enum Closer { EscapeKey, BackdropClick, RenameReturn, PopupEscape, PopupClickOutside };
    const char* closer_names[] = {"Escape", "backdrop click", "Return in the rename dialog",
                                  "Escape on a popup", "click outside a popup"};
    struct Chord {
        Scancode key;
        // Read after Ctrl has been released, which is why Tab expects "a [b] c none": the switcher
        // opened on b and was committed by the release.
        const char* expected;  // tabs, then what is open
    } chords[] = {
        {Scancode::T, "a b c [Untitled] none"},
        {Scancode::W, "a [b] none"},
        {Scancode::R, "a b [c] rename"},
        // Releasing Ctrl commits the switcher to the tab it highlighted.
        {Scancode::TAB, "a [b] c none"},
        {Scancode::SLASH, "a b [c] shortcuts"},
    };
    // The switcher is asked first, then the two dialogs the chords can open. Another dialog or a
    // popup left open reads "other", so a close that failed does not pass for "none".
    auto open_text = [] {
        if (shell_state.switcher_open) return std::string("switcher");
        if (ui_active_dialog() == RENAME_TAB_DIALOG) return std::string("rename");
        if (ui_active_dialog() == SHORTCUTS_DIALOG) return std::string("shortcuts");
        if (ui_active_dialog() != 0 || ui_state.open_popup_id != 0) return std::string("other");
        return std::string("none");
    };
    for (int closer = EscapeKey; closer <= PopupClickOutside; ++closer) {
        for (const Chord& c : chords) {
            TearDown();
            SetUp();
            const bool popup = closer == PopupEscape || closer == PopupClickOutside;
            if (popup) {
                quarn::ui_popup_open(quarn::ui_id("some_menu"));
            } else {
                open_tab_rename_dialog(2);
            }
            // Open for longer than a route lives unregistered.
            for (int i = 0; i < 8; ++i) ui_->frame(hooks_.build);
            ASSERT_EQ(open_text(), popup ? "other" : "rename");
            // Return goes in before Ctrl is pressed; with Ctrl down it would be the chord
            // Ctrl+Enter instead of the dialog's Return.
            if (closer == RenameReturn) ui_->key(Scancode::ENTER);
            ui_->key_down(Scancode::LEFT_CTRL);
            switch (closer) {
                case EscapeKey:
                case PopupEscape:
                    // The chord may share the frame of the Escape.
                    ui_->key_down(Scancode::ESCAPE);
                    ui_->key(c.key);
                    ui_->key_up(Scancode::ESCAPE);
                    break;
                case BackdropClick:
                case PopupClickOutside:
                    // A point 10 pixels from the right and bottom edges of the 1000 by 600 window,
                    // outside both the dialog and the popup.
                    ui_->click_at({990, 590});
                    ui_->key(c.key);
                    break;
                case RenameReturn:
                    ui_->key(c.key);
                    break;
            }
            // Ctrl goes up before the test settles, so the chord has to act on the keys as they
            // were queued, with no settled frame between the close and the chord.
            ui_->key_up(Scancode::LEFT_CTRL);
            settle();
            EXPECT_EQ(tabs_text() + " " + open_text(), c.expected)
                << closer_names[closer] << ", then Ctrl+" << quarn::enum_name(c.key);
        }
    }
}

TEST_F(ShortcutsTest, ReleasingCtrlCommitsTheSwitcherWithNothingElseDue) {
    chord(Scancode::TAB, {Scancode::LEFT_CTRL});
    ASSERT_EQ(switcher_text(), "open 1");
    // Tab indices, most recently used first: c, b, a. The highlight starts at 1, the tab used
    // before the active one, so a quick Ctrl+Tab goes back to it.
    EXPECT_EQ(shell_state.switcher_items, (std::vector<std::int64_t>{2, 1, 0}));
    // Only the key-up arrives; the commit happens in the drain, before the build.
    ui_->key_up(Scancode::LEFT_CTRL);
    // One turn instead of settle(): the key-up alone has to bring about the commit, without help
    // from later frames.
    quarn::frame_turn(hooks_);
    EXPECT_EQ(tabs_text() + " " + switcher_text(), "a [b] c closed");
    EXPECT_EQ(mru_text(), "a c b");
    // The next Ctrl+Tab lists b c a and highlights c.
    chord(Scancode::TAB, {Scancode::LEFT_CTRL});
    EXPECT_EQ(shell_state.switcher_items, (std::vector<std::int64_t>{1, 2, 0}));
    // The right Ctrl commits as well; a released Shift does nothing.
    ui_->key_down(Scancode::LEFT_SHIFT);
    release({Scancode::LEFT_SHIFT});
    EXPECT_EQ(switcher_text(), "open 1");
    ui_->key_down(Scancode::RIGHT_CTRL);
    // Position 1 of the items 1 2 0 is tab 2, so the commit makes c active again.
    release({Scancode::LEFT_CTRL, Scancode::RIGHT_CTRL});
    EXPECT_EQ(tabs_text() + " " + switcher_text(), "a b [c] closed");
}

TEST_F(ShortcutsTest, WhileTheSwitcherIsOpenTheMruStaysPut) {
    chord(Scancode::TAB, {Scancode::LEFT_CTRL});
    chord(Scancode::TAB, {});  // Ctrl still held: highlight a
    EXPECT_EQ(switcher_text(), "open 2");
    // Moving the highlight does not count as using a tab. The order changes once, at the commit:
    // position 2 is tab 0, so a moves to the end and "a b c" becomes "b c a".
    EXPECT_EQ(mru_text(), "a b c");
    release({Scancode::LEFT_CTRL});
    EXPECT_EQ(tabs_text(), "[a] b c");
    EXPECT_EQ(mru_text(), "b c a");
}

TEST_F(ShortcutsTest, EscCancelsADragUnlessTyping) {
    // The round without typing comes first, because nothing in the loop takes the focus away
    // again.
    for (bool typing : {false, true}) {
        ui_state.drag_state.phase = 2;
        ui_state.drag_state.kind = 7;
        if (typing) quarn::ui_focus_text_input(INPUT_ID);
        ui_->key(Scancode::ESCAPE);
        quarn::frame_turn(hooks_);
        // While an input has the focus, Escape does not reach the drag and the phase stays at 2;
        // otherwise it drops to 0.
        EXPECT_EQ(ui_state.drag_state.phase, typing ? 2 : 0) << typing;
        // The drag was put into global state by hand and survives the typing round, so it is
        // cleared here.
        ui_state.drag_state = quarn::DragState{};
    }
}

TEST_F(ShortcutsTest, CtrlLFocusesTheUrlInputOfTheActiveRequestWithItsTextSelected) {
    Request& r = *state.tabs[2].request;
    r.url = "http://example.test/";
    settle();
    chord(Scancode::L, {Scancode::LEFT_CTRL});
    release({Scancode::LEFT_CTRL});
    EXPECT_EQ(ui_state.text_focus_id, url_input_id(r));
    quarn::TextInputState* input = quarn::ui_text_input_state_find(url_input_id(r));
    ASSERT_NE(input, nullptr);
    // Typing replaces the whole selected text.
    ui_->type("x");
    settle();
    // The selection is checked by its effect: had the chord only placed the caret, the old address
    // would still surround the letter.
    EXPECT_EQ(r.url, "x");
}

TEST_F(ShortcutsTest, CtrlShiftIReindentsTheBodyOnlyFromTheBodyEditor) {
    Request& r = *state.tabs[2].request;
    r.body.type = BodyType::JSON;
    r.body.text = "  {\"a\":1}  ";
    // Must equal the id the shortcut compares the focus with; if the two drift apart, the last
    // step below finds the body unchanged.
    const std::uint32_t body_id = fnv1a32("body_editor_" + u128_to_decimal(r.id.value));
    std::string url = "http://example.test/";
    // The body input edits typed_, not r.body.text, so a change of the body can come only from the
    // shortcut. The lambda refers to locals of this test and must not run after it returns.
    hooks_.build = [&] {
        shell_build_frame();
        quarn::ui_text_input(url_input_id(r), &url, {});
        quarn::ui_text_input(body_id, &typed_, {});
    };
    struct Step {
        std::uint32_t focus;
        const char* body;
    } steps[] = {
        {url_input_id(r), "  {\"a\":1}  "},  // the URL input: nothing
        {0, "  {\"a\":1}  "},                // no focus: nothing
        {body_id, "{\n\t\"a\": 1\n}"},
    };
    // The steps share one request, so the one that rewrites the body has to be last: the outer
    // blanks go and the member gets its own line, indented by a tab.
    for (const Step& s : steps) {
        quarn::ui_focus_text_input(s.focus);
        settle();
        chord(Scancode::I, {Scancode::LEFT_CTRL, Scancode::LEFT_SHIFT});
        release({Scancode::LEFT_SHIFT, Scancode::LEFT_CTRL});
        EXPECT_EQ(r.body.text, s.body) << s.focus;
    }
    EXPECT_TRUE(r.is_modified);
}

TEST_F(ShortcutsTest, CtrlEnterSendsNothingWithoutAUrlOrFromAnotherInput) {
    Request& r = *state.tabs[2].request;
    r.url = "";
    const std::uint32_t body_id = fnv1a32("body_editor_" + u128_to_decimal(r.id.value));
    hooks_.build = [&] {
        shell_build_frame();
        quarn::ui_text_input(body_id, &typed_, {});
        quarn::ui_text_input(INPUT_ID, &r.name, {});
    };
    // The two rounds differ in what holds the send back: first the body editor has the focus but
    // the URL is empty, then the URL is set at the end of the round and the focus is in another
    // input.
    for (std::uint32_t focus : {body_id, INPUT_ID}) {
        quarn::ui_focus_text_input(focus);
        settle();
        for (Scancode enter : {Scancode::ENTER, Scancode::KP_ENTER}) {
            chord(enter, {Scancode::LEFT_CTRL});
            release({Scancode::LEFT_CTRL});
            // A send that had started would have moved the status away from Initial.
            EXPECT_EQ(r.status, RequestStatus::Initial);
        }
        r.url = "http://127.0.0.1:9/";  // from the other input, a URL changes nothing
    }
}

TEST_F(ShortcutsTest, CtrlSlashOpensTheShortcutsDialogAndClosesItFromInside) {
    chord(Scancode::SLASH, {Scancode::LEFT_CTRL});
    release({Scancode::LEFT_CTRL});
    EXPECT_EQ(ui_active_dialog(), SHORTCUTS_DIALOG);
    chord(Scancode::T, {Scancode::LEFT_CTRL});  // dead while the dialog is open
    release({Scancode::LEFT_CTRL});
    EXPECT_EQ(tabs_text(), "a b [c]");
    // The same chord that opened the dialog still works inside it, while Ctrl+T above is held
    // back.
    chord(Scancode::SLASH, {Scancode::LEFT_CTRL});
    release({Scancode::LEFT_CTRL});
    EXPECT_EQ(ui_active_dialog(), 0u);
}

TEST_F(ShortcutsTest, CtrlNOpensTheCreateDialogOfTheSidebarsTabWithAnEmptyName) {
    struct Case {
        SidebarTab tab;
        std::uint32_t dialog;
        std::string* name;
    } cases[] = {
        {SidebarTab::Collections, CREATE_COLLECTION_DIALOG,
         &record_dialogs_state.collection_name_text},
        {SidebarTab::Environments, CREATE_ENVIRONMENT_DIALOG,
         &record_dialogs_state.environment_name_text},
    };
    for (const Case& c : cases) {
        state.config.sidebar_tab = c.tab;
        *c.name = "left from a cancelled attempt";
        // A parent left over from an earlier use. The chord has to clear it, or the new collection
        // would land under "Parent".
        record_dialogs_state.new_collection_parent = add_collection("Parent");
        chord(Scancode::N, {Scancode::LEFT_CTRL});
        release({Scancode::LEFT_CTRL});
        EXPECT_EQ(ui_active_dialog(), c.dialog);
        EXPECT_EQ(*c.name, "");
        if (c.tab == SidebarTab::Collections) {
            EXPECT_EQ(record_dialogs_state.new_collection_parent, nullptr)
                << "a top-level collection";
        }
        // An open dialog holds back the global chords, so the next round's Ctrl+N needs this one
        // closed.
        ui_dialog_close();
        settle();
    }
}

TEST_F(ShortcutsTest, TheStatusBarOpensTheCookieManagerOfTheActiveWorkspace) {
    // A stale index that opening from the status bar has to overwrite with the active workspace's.
    views_state.cookie_manager_workspace_index = 5;  // another workspace's, shown before
    settle();
    quarn::Box* cookies = ui_->find_by_text("Cookies");
    ASSERT_NE(cookies, nullptr);
    ui_->click(cookies);
    settle();
    EXPECT_EQ(ui_active_dialog(), COOKIE_MANAGER_DIALOG);
    EXPECT_EQ(views_state.cookie_manager_workspace_index, state.records.active_workspace_index);
}

// Uses no fixture and builds no frame, so the scopes have to be there without one. The last id,
// registered by nobody, shows that the check can also answer no.
TEST(ShortcutScopes, BothFixedScopesArePresentFromTheStart) {
    EXPECT_TRUE(shortcut_scope_present(TAB_SWITCHER_SHORTCUT_SCOPE));
    EXPECT_TRUE(shortcut_scope_present(KEY_AUTOCOMPLETE_SHORTCUT_SCOPE));
    EXPECT_FALSE(shortcut_scope_present(0x12345678));
}

}  // namespace
}  // namespace tf::testing
