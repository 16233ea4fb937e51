// The Cookies dialog and the cookie editor in the real frame turn, over a workspace's real
// jar and store: list heights, add, edit with a rename, replace, Cancel, Delete, Clear All.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>

#include "app/actions/app_state.h"
#include "app/actions/cookie_jars.h"
#include "app/actions/tree_saves.h"
#include "app/http/cookies.h"
#include "app/logic/cookie_editor_state.h"
#include "app/model/i18n.h"
#include "app/shell/frame_loop.h"
#include "app/store/repository.h"
#include "app/views/ui_cookie_manager.h"
#include "app/views/views_state.h"
#include "app/widgets/theme.h"
#include "app/widgets/toast.h"
#include "base/civil_time.h"
#include "base/text.h"
#include "engine/testing/ui_test_driver.h"
#include "engine/widgets/ui_floating.h"
#include "tests/support/data_folder.h"

namespace tf::testing {
namespace {

using quarn::Box;
using quarn::ui_state;
using quarn::test::DriverText;
using quarn::test::UiDriver;

// Runs the Cookies dialog and the cookie editor through whole frame turns, over the jar of one
// stored workspace. Tests fill the jar with add(), open the dialog, press its buttons, and compare
// the live jar from cookies() or the store's content from stored_names(). The editor's draft is
// global and is often written directly; a build must follow, so that the buttons are drawn for the
// new draft before a click. stored_names() restarts the state, so the dialog has to be set up
// again after it.
class CookieDialogsTest : public DataFolderTest {
protected:
    void SetUp() override {
        DataFolderTest::SetUp();
        open_loaded_store();
        state.records.workspaces.emplace_back();
        state.records.workspaces.back().id = ulid_generate();
        state.records.workspaces.back().name = "One";
        state.records.active_workspace_index = 0;
        save_workspaces();
        views_state.cookie_manager_workspace_index = 0;
        ui_ = std::make_unique<UiDriver>(quarn::Vec2f{1000, 800}, DriverText::Real);
    }
    void TearDown() override {
        ui_.reset();
        DataFolderTest::TearDown();
    }
    void build(int n = 2) {
        for (int i = 0; i < n; ++i) {
            quarn::frame_turn(shell_frame_hooks(), quarn::FrameTurnKind::Build);
        }
    }
    CookieJar* jar() { return cookie_jar_for_workspace(state.records.workspaces[0]); }
    std::vector<Cookie> cookies() { return cookie_jar_cookies(jar()).cookies; }
    void add(const std::string& name, const std::string& value = "v") {
        Cookie c;
        c.domain = "example.test";
        c.path = "/";
        c.name = name;
        c.value = value;
        // The empty list takes nothing out, so repeated calls add up: after c0 and c1 the jar
        // holds both. The jar is then written out, because stored_names() reads it back from the
        // store.
        cookie_jar_rebuild(jar(), {}, &c);
        cookie_jar_persist(jar());
    }
    void open_manager() {
        quarn::ui_dialog_open(COOKIE_MANAGER_DIALOG);
        build();
    }
    void click_text(std::string_view text) {
        Box* b = ui_->find_by_text(text);
        // A failed ASSERT leaves only this helper: the calling test goes on, and its later checks
        // may fail because the click never came.
        ASSERT_NE(b, nullptr) << text;
        // Press and release in frames of their own, as a person's click comes.
        ui_->move_mouse(UiDriver::centre(b));
        ui_->press();
        build(1);
        ui_->release();
        build();
    }
    // The stored cookie names, in order, after a restart.
    std::vector<std::string> stored_names() {
        // The records in memory are dropped and read again, so a name returned here was really
        // written. References to workspaces taken before the call are stale; jar() looks the jar
        // up afresh.
        restart_state();
        open_loaded_store();
        std::vector<std::string> names;
        for (const Cookie& c :
             cookie_jar_cookies(cookie_jar_for_workspace(state.records.workspaces[0])).cookies) {
            names.push_back(c.name);
        }
        return names;
    }
    Box* list_box() {
        return ui_->find_if([](const Box* b) {
            return b->flags.has(quarn::Flag::ScrollableY) && b->first && b->first->key != 0 &&
                   b->parent && b->parent->parent;
        });
    }

    std::unique_ptr<UiDriver> ui_;
};

TEST_F(CookieDialogsTest, ClearAllEndsWhereTheCookieRowsEnd) {
    add("sid");
    open_manager();
    Box* name = ui_->find_by_text("sid");
    ASSERT_NE(name, nullptr);
    Box* row = name;
    while (row && row->parent && !row->parent->flags.has(quarn::Flag::ScrollableY)) {
        row = row->parent;
    }
    ASSERT_NE(row, nullptr);
    // The label lies inside the button, so the search goes up to the clickable box: the button's
    // edge has to meet the row's, not the text's.
    Box* clear = ui_->find_by_text("Clear All");
    ASSERT_NE(clear, nullptr);
    while (clear && !clear->flags.has(quarn::Flag::MouseClickable)) clear = clear->parent;
    ASSERT_NE(clear, nullptr);
    EXPECT_EQ(clear->rect.x1, row->rect.x1);
}

TEST_F(CookieDialogsTest, TheListIsAsTallAsItsRowsAsDrawnUpTo320) {
    open_manager();
    EXPECT_NE(ui_->find_by_text("No cookies yet. They'll appear here as responses set them."),
              nullptr);
    // From one row to more than fit: the box ends where the last row ends, or at 320 px.
    for (int n = 1; n <= 8; ++n) {
        add("c" + std::to_string(n - 1));
        build();
        Box* first = ui_->find_by_text("c0");
        ASSERT_NE(first, nullptr);
        Box* scroll = first;
        while (scroll && !scroll->flags.has(quarn::Flag::ScrollableY)) scroll = scroll->parent;
        ASSERT_NE(scroll, nullptr);
        float rows = 0;
        int count = 0;
        // Rows and gaps are both children of the list. All heights are summed, but only a child
        // with children of its own counts as a row, so three cookies count three whatever gaps lie
        // between them.
        for (Box* row = scroll->first; row; row = row->next) {
            rows += row->rect.y1 - row->rect.y0;  // rows and the gaps between them
            if (row->child_count > 0) ++count;
        }
        EXPECT_EQ(count, n);
        const float height = scroll->rect.y1 - scroll->rect.y0;
        EXPECT_EQ(height, std::min(rows, 320.0f)) << n << " cookies";
        // cookie_list_height() works from the number of cookies alone, so a change to a row's
        // drawn height or to the gap must agree with it, or the box would cut off a row or end
        // below it.
        EXPECT_EQ(height, cookie_list_height(static_cast<std::size_t>(n)));
    }
}

// Tab through the Edit and Delete buttons of twelve cookies and Shift+Tab back: the list
// follows the focus, and shows the cookie of the focused button whole.
TEST_F(CookieDialogsTest, TabShowsTheFocusedCookieWhole) {
    for (int n = 0; n < 12; ++n) add("c" + std::to_string(n));
    open_manager();
    const Box* first = ui_->find_by_text(i18n_get("Edit"));
    ASSERT_NE(first, nullptr);
    while (first && !first->flags.has(quarn::Flag::KeyboardClickable)) first = first->parent;
    ASSERT_NE(first, nullptr);
    // The focus is set by hand on the first Edit button, so the walk starts at a known place. With
    // two buttons to a cookie, 23 Tabs reach the last Delete and the 24th leaves the list.
    ui_state.focus_key = first->key;
    // The furthest scroll seen, checked at the end: the list must really have moved for the
    // visibility checks to mean anything.
    float deepest = 0;
    auto check = [&](const std::string& when) {
        const Box* focused = ui_->find_by_key(ui_state.focus_key);
        ASSERT_NE(focused, nullptr) << when;
        const Box* scroll = focused;
        while (scroll && !scroll->flags.has(quarn::Flag::ScrollableY)) scroll = scroll->parent;
        if (!scroll) return;  // past the list: the buttons under it
        deepest = std::max(deepest, scroll->scroll_offset[1]);
        // The cookie's card: the box right inside the list.
        const Box* card = focused;
        while (card->parent != scroll) card = card->parent;
        EXPECT_GE(card->rect.y0, scroll->rect.y0) << when;
        EXPECT_LE(card->rect.y1, scroll->rect.y1) << when;
    };
    for (int i = 1; i <= 24; ++i) {
        ui_->key(quarn::Scancode::TAB);
        build(3);
        check("Tab " + std::to_string(i));
    }
    for (int i = 1; i <= 24; ++i) {
        ui_->key(quarn::Scancode::TAB, {quarn::Scancode::LEFT_SHIFT});
        build(3);
        check("Shift+Tab " + std::to_string(i));
    }
    EXPECT_GT(deepest, 100) << "the list followed the focus down";
}

TEST_F(CookieDialogsTest, AddEditWithRenameAndCancel) {
    open_manager();
    click_text("Add Cookie");
    EXPECT_EQ(ui_state.active_dialog_id, COOKIE_EDIT_DIALOG);
    EXPECT_EQ(ui_state.text_focus_id, cookie_edit_input_id(0));
    EXPECT_EQ(cookie_editor().path, "/");
    ui_->type("example.test");
    build();
    EXPECT_EQ(cookie_editor().domain, "example.test");
    click_text("Save");
    EXPECT_TRUE(cookies().empty());  // no name yet: Save is disabled
    // The draft is written directly from here on. The empty path and the padded value test what
    // Save does with them: the path becomes /, while the value keeps its spaces.
    cookie_editor().name = "sid";
    cookie_editor().value = "  spaced  ";
    cookie_editor().path = "";
    build();
    click_text("Save");
    EXPECT_EQ(ui_state.active_dialog_id, 0u);
    ASSERT_EQ(cookies().size(), 1u);
    EXPECT_EQ(cookies()[0].value, "  spaced  ");
    EXPECT_EQ(cookies()[0].path, "/");

    // Edit with a new name: one cookie, renamed.
    open_manager();
    click_text("Edit");
    EXPECT_FALSE(cookie_editor().is_new);
    // The name is part of what tells cookies apart, so saving under a new one has to take the old
    // cookie out as well; otherwise the jar would hold both sid and session.
    cookie_editor().name = "session";
    build();
    click_text("Save");
    ASSERT_EQ(cookies().size(), 1u);
    EXPECT_EQ(cookies()[0].name, "session");

    // Cancel after typing changes nothing.
    open_manager();
    click_text("Edit");
    cookie_editor().value = "changed";
    build();
    click_text("Cancel");
    EXPECT_EQ(cookies()[0].value, "  spaced  ");
    EXPECT_EQ(stored_names(), std::vector<std::string>{"session"});
}

// A click read in one pump (as xdotool gives it, or a fast tap): each field takes the text
// focus from the Domain field and keeps what is typed into it.
TEST_F(CookieDialogsTest, AClickReadInOneFrameGivesEachFieldTheFocus) {
    open_manager();
    click_text("Add Cookie");
    ASSERT_EQ(ui_state.text_focus_id, cookie_edit_input_id(0));
    const std::string typed[] = {"example.test", "/p", "sid", "v1", "12"};
    const char* labels[] = {"Domain", "Path", "Name", "Value",
                            "Expires (unix seconds, blank = session)"};
    // Domain has the focus when the editor opens, so it comes last: each click then has to move
    // the focus from another field.
    for (int field : {1, 2, 3, 4, 0}) {
        SCOPED_TRACE(field);
        // The field's framed input follows its label and a spacer.
        Box* label = ui_->find_by_text(labels[field]);
        ASSERT_NE(label, nullptr);
        Box* input = label->next ? label->next->next : nullptr;
        ASSERT_NE(input, nullptr);
        ui_->click_at(UiDriver::centre(input));  // move, press and release for one frame
        build(3);
        EXPECT_EQ(ui_state.text_focus_id, cookie_edit_input_id(field));
        ui_->type(typed[field]);
        build();
    }
    const CookieEditorState& e = cookie_editor();
    EXPECT_EQ(e.domain, typed[0]);
    // The field starts as / and the click leaves the caret behind it, so typing /p gives //p.
    EXPECT_EQ(e.path, "/" + typed[1]);
    EXPECT_EQ(e.name, typed[2]);
    EXPECT_EQ(e.value, typed[3]);
    EXPECT_EQ(e.expires_text, typed[4]);
}

TEST_F(CookieDialogsTest, FieldsWithControlCharactersOrBadExpiresCannotBeSaved) {
    // Each case puts one text into one field and says whether Save may go through.
    // 9223372036854775808 is one above the largest signed 64-bit number, so it is refused; blanks
    // around a number and underscores between its digits are accepted.
    struct Case {
        const char* field;
        std::string text;
        bool valid;
    } cases[] = {{"value", "a\tb", false},
                 {"name", "n\n", false},
                 {"domain", "ex\x7f.test", false},
                 {"expires", "12abc", false},
                 {"expires", "9223372036854775808", false},
                 {"expires", " 1_700_000_000 ", true},
                 {"value", " ok ", true}};
    for (const Case& c : cases) {
        open_manager();
        click_text("Add Cookie");
        CookieEditorState& e = cookie_editor();
        e.domain = "example.test";
        e.name = "n";
        std::string f = c.field;
        (f == "value"    ? e.value
         : f == "name"   ? e.name
         : f == "domain" ? e.domain
                         : e.expires_text) = c.text;
        build();
        click_text("Save");
        // Save closes the editor when it goes through and does nothing while disabled, so the id
        // of the open dialog tells the two apart.
        EXPECT_EQ(ui_state.active_dialog_id == 0, c.valid) << c.field << " " << c.text;
        // A refused case leaves the editor open, and an accepted one leaves a cookie: closing the
        // dialog and taking every cookie out lets the next case start afresh.
        quarn::ui_dialog_close();
        cookie_jar_rebuild(jar(), cookies(), nullptr);
    }
}

TEST_F(CookieDialogsTest, DeleteTheThirdOfFiveAndClearAll) {
    // c4 has an empty value, so the test also shows that such a cookie is kept through the
    // deletion and the restart.
    for (int i = 1; i <= 5; ++i) add("c" + std::to_string(i), i == 4 ? "" : "v");
    open_manager();
    // Index 2 is the third Delete button, that of c3, as the list shows the cookies in the jar's
    // order.
    ui_->click(ui_->find_all_by_text("Delete").at(2));
    build();
    std::vector<std::string> names;
    for (const Cookie& c : cookies()) names.push_back(c.name);
    EXPECT_EQ(names, (std::vector<std::string>{"c1", "c2", "c4", "c5"}));
    EXPECT_TRUE(toast_state.toasts.empty());  // a deletion says nothing
    EXPECT_EQ(stored_names(), (std::vector<std::string>{"c1", "c2", "c4", "c5"}));

    views_state.cookie_manager_workspace_index = 0;
    open_manager();
    click_text("Clear All");
    EXPECT_TRUE(cookies().empty());
    ASSERT_EQ(toast_state.toasts.size(), 1u);
    EXPECT_EQ(toast_state.toasts[0].kind, ToastKind::Success);
    EXPECT_EQ(toast_state.toasts[0].message, "Cookies cleared");
    EXPECT_TRUE(stored_names().empty());
}

TEST_F(CookieDialogsTest, AMissingWorkspaceShowsTheUnavailableNote) {
    // Only workspace 0 exists, so 5 is past the end: the dialog must show the note and offer no
    // way to add a cookie, as there is no jar to put it in.
    views_state.cookie_manager_workspace_index = 5;
    open_manager();
    EXPECT_NE(ui_->find_by_text("This workspace's cookies are unavailable."), nullptr);
    EXPECT_EQ(ui_->find_by_text("Add Cookie"), nullptr);
}

TEST_F(CookieDialogsTest, ExpiryTextsInEachThemesMutedAndErrorColours) {
    const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
    add("session");
    Cookie dated;
    dated.domain = "example.test";
    dated.path = "/";
    dated.name = "dated";
    dated.value = "v";
    dated.expires = now + 400 * 24 * 3600;
    cookie_jar_rebuild(jar(), {}, &dated);
    // A copy that differs only in its name and expiry: an hour in the past instead of 400 days
    // ahead. The jar keeps it and the list still shows it, marked as expired.
    Cookie expired = dated;
    expired.name = "expired";
    expired.expires = now - 3600;
    cookie_jar_rebuild(jar(), {}, &expired);
    // The colours as each theme has drawn them so far: a cookie in force muted, an expired
    // one in the error colour.
    struct Case {
        Theme theme;
        std::uint32_t alive;
        std::uint32_t expired;
    };
    const Case cases[] = {{Theme::Light, 0x666E7F, 0xF04438},
                          {Theme::Dark, 0xA4A7AE, 0xF97066},
                          {Theme::Matrix, 0x005E28, 0xFF3340},
                          {Theme::WarmGlow, 0x9A8880, 0xE07060}};
    for (const Case& c : cases) {
        SCOPED_TRACE(enum_name(c.theme));
        // Colours are taken when a frame is built, so the theme is set before open_manager()
        // builds; from the second round on the dialog is already open.
        state.config.theme = c.theme;
        open_manager();
        const std::string dated_text =
            "Expires " + civil_date_text(utc_date_from_unix_seconds(dated.expires));
        const std::pair<std::string_view, std::uint32_t> expected[] = {
            {"Session", c.alive}, {dated_text, c.alive}, {"Expired", c.expired}};
        for (const auto& [text, colour] : expected) {
            Box* b = ui_->find_by_text(text);
            ASSERT_NE(b, nullptr) << text;
            EXPECT_EQ(b->text_color, rgb_color(colour)) << text;
        }
    }
}

}  // namespace
}  // namespace tf::testing
