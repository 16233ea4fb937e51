// The record dialogs on the real frame turn: the name dialogs as one table (typed names,
// blanks, Enter), Move, Save to Collection cancelled in the middle of a close, and the
// active tab after the deletes; what they stored is read back from the store.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "app/actions/app_state.h"
#include "app/actions/tabs.h"
#include "app/model/lifecycle.h"
#include "app/shell/dialog.h"
#include "app/shell/dialog_bodies.h"
#include "app/shell/shell_state.h"
#include "app/shell/topbar.h"
#include "app/views/record_dialogs.h"
#include "app/views/ui_cookie_manager.h"
#include "app/widgets/theme.h"
#include "engine/widgets/ui_floating.h"
#include "engine/widgets/ui_widget_text.h"
#include "tests/app/shell/shell_ui_fixture.h"

namespace tf::testing {
namespace {

using quarn::Scancode;

// Drives the record dialogs as a user would: each test puts the target record into
// `record_dialogs_state`, `shell_state` or the close flow, opens a dialog, types or clicks, and
// lets frames run. The result is then checked in three places: the active dialog, the in-memory
// records and tabs, and the rows of the store. All of that state is shared, so a test that loops
// over cases must set its targets again for each one, and some loops build on what the case before
// left behind.
class RecordDialogsTest : public ShellUiTest {
protected:
    // Reads the database file and not the records in memory, so a dialog that changed only the
    // model fails here. The expected strings carry a newline after each row.
    std::string db(const std::string& sql) const {
        return sqlite_column(data_ / "tallowfern.db", sql);
    }
    // Works on whichever field has the focus, so the caller focuses it first. Ctrl+A and Backspace
    // remove the name a rename dialog starts with; without them the typed text would be added to
    // it. The text settles before Enter, so the key submits the finished name.
    void type_and(std::string_view typed, bool enter) {
        ui_->key(Scancode::A, {Scancode::LEFT_CTRL});
        ui_->key(Scancode::BACKSPACE);
        if (!typed.empty()) ui_->type(typed);
        settle();
        if (enter) {
            ui_->key(Scancode::ENTER);
            settle();
        }
    }
};

// The cases run in order on one store, and each expectation builds on the ones before: the count
// stays 2 because "Team" was created first, and "users" is listed beside "v2" because the rename
// came earlier. Moving or dropping a case changes what the later ones must expect.
TEST_F(RecordDialogsTest, NameDialogs) {
    Collection* api = add_collection("api");
    add_stored(*api, "list");
    add_environment("dev");
    struct Case {
        const char* what;
        std::uint32_t dialog;
        std::uint32_t input;
        const char* typed;
        bool enter;  // else the button
        // Whether no dialog is active afterwards. A blank name does not decide this alone: in
        // Create Workspace Enter closes the dialog while the button leaves it open, and in Rename
        // Collection a blank Enter leaves it open.
        bool closes;
        const char* sql;  // what the store holds afterwards
        const char* expect;
    } cases[] = {
        {"create workspace", CREATE_WORKSPACE_DIALOG, CREATE_WORKSPACE_NAME_INPUT, "  Team  ", true,
         true, "SELECT name FROM workspaces ORDER BY rowid", "Personal Workspace\nTeam\n"},
        {"create workspace, blank, Enter closes", CREATE_WORKSPACE_DIALOG,
         CREATE_WORKSPACE_NAME_INPUT, " \t ", true, true, "SELECT count(*) FROM workspaces", "2\n"},
        {"create workspace, blank, button stays", CREATE_WORKSPACE_DIALOG,
         CREATE_WORKSPACE_NAME_INPUT, "   ", false, false, "SELECT count(*) FROM workspaces",
         "2\n"},
        {"rename collection", RENAME_COLLECTION_DIALOG, RENAME_COLLECTION_NAME_INPUT, "v2", false,
         true, "SELECT name FROM collections", "v2\n"},
        {"rename collection, blank Enter", RENAME_COLLECTION_DIALOG, RENAME_COLLECTION_NAME_INPUT,
         "  ", true, false, "SELECT name FROM collections", "v2\n"},
        {"new collection", CREATE_COLLECTION_DIALOG, CREATE_COLLECTION_NAME_INPUT, " users ", true,
         true, "SELECT name FROM collections ORDER BY name", "users\nv2\n"},
        {"create environment", CREATE_ENVIRONMENT_DIALOG, CREATE_ENVIRONMENT_NAME_INPUT, "prod",
         false, true, "SELECT name FROM environments ORDER BY name", "dev\nprod\n"},
        {"rename environment", RENAME_ENVIRONMENT_DIALOG, RENAME_ENVIRONMENT_NAME_INPUT, "stage",
         true, true, "SELECT name FROM environments ORDER BY name", "prod\nstage\n"},
        {"rename request", RENAME_REQUEST_DIALOG, RENAME_REQUEST_NAME_INPUT, "all", true, true,
         "SELECT name FROM requests", "all\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every target is set for every case, whichever of them the dialog uses, so that no case
        // depends on what the previous dialog left here.
        record_dialogs_state.dialog_collection = api;
        record_dialogs_state.dialog_request_collection = api;
        record_dialogs_state.dialog_request_id = api->requests[0].id;
        record_dialogs_state.new_collection_parent = nullptr;
        // Index 0 is still "dev" after "prod" was added behind it, so the rename to "stage" leaves
        // "prod" and "stage".
        record_dialogs_state.environment_dialog_index = 0;
        ui_dialog_open(c.dialog);
        // The focus is given directly to the field under test, since `type_and` sends its keys to
        // whatever is focused.
        quarn::ui_focus_text_input(c.input);
        redraw();
        type_and(c.typed, c.enter);
        if (!c.enter) {
            // The confirming button reads "Create" or "Save" depending on the dialog. The "Save"
            // matches go after the "Create" ones and the last match is clicked, so a "Create"
            // found elsewhere on the screen does not win over a rename dialog's "Save".
            const std::vector<quarn::Box*> buttons = [&] {
                std::vector<quarn::Box*> b = ui_->find_all_by_text("Create");
                for (quarn::Box* s : ui_->find_all_by_text("Save")) b.push_back(s);
                return b;
            }();
            ASSERT_FALSE(buttons.empty());
            click(buttons.back());
        }
        EXPECT_EQ(ui_active_dialog() == 0, c.closes);
        EXPECT_EQ(db(c.sql), c.expect);
        // A case with a refused name leaves its dialog open; closing it here lets the next case
        // start without one.
        ui_dialog_close();
    }
}

TEST_F(RecordDialogsTest, MoveNeedsAnotherWorkspaceAndCarriesTheSelection) {
    Environment* dev = add_environment("dev");
    // The environment is selected so that the move has a selection to carry along.
    ws().selected_environment_id = dev->id;
    record_dialogs_state.environment_dialog_index = 0;
    // One workspace: the target is -1 and Move does nothing.
    record_dialogs_state.move_target_workspace_index = -1;
    ui_dialog_open(MOVE_ENVIRONMENT_DIALOG);
    redraw();
    click_text("Move");
    // A click on a disabled button shows only in that the dialog is still open.
    EXPECT_EQ(ui_active_dialog(), MOVE_ENVIRONMENT_DIALOG) << "disabled";
    // A second one, picked in the picker.
    add_workspace("Other");
    // Draws the open dialog once with two workspaces, before the picker is opened on top of it.
    redraw();
    quarn::ui_popup_open(WORKSPACE_MOVE_PICKER);
    redraw();
    click_text("Other");
    // The first workspace has index 0, so "Other" is 1.
    EXPECT_EQ(record_dialogs_state.move_target_workspace_index, 1);
    click_text("Move");
    EXPECT_EQ(ui_active_dialog(), 0u);
    EXPECT_TRUE(ws(0).environments.empty());
    ASSERT_EQ(ws(1).environments.size(), 1u);
    // The selection has to leave with the environment: a zero id means none is selected, and an
    // old id kept here would name an environment this workspace no longer has.
    EXPECT_TRUE(ws(0).selected_environment_id.is_zero());
    EXPECT_EQ(ws(1).selected_environment_id, dev->id);
    // The join follows the stored `workspace_id`, so it shows that the move reached the database
    // too.
    EXPECT_EQ(db("SELECT w.name FROM environments e JOIN workspaces w ON w.id = e.workspace_id"),
              "Other\n");
}

TEST_F(RecordDialogsTest, SaveToCollectionCancelledInTheMiddleOfAClose) {
    Collection* api = add_collection("api");
    Request& stored = add_stored(*api, "kept");
    // The three tabs take three ways through one close: tab 0 has changes but no collection, tab 1
    // has changes and a stored request to write them to, and tab 2 has nothing to save.
    Request& unsaved = open_request("new one", nullptr, true);
    Request& saved = open_request("kept", &stored, true);
    // Changed only in the tab, so finding this URL in the store later proves that the close flow
    // saved it.
    saved.url = "http://changed.test/";
    open_request("clean");
    state.active_tab_index = 2;
    redraw();
    const std::int64_t all[] = {0, 1, 2};
    close_tabs(all, 0);
    redraw();
    ASSERT_EQ(ui_active_dialog(), CLOSE_TAB_CONFIRM_DIALOG);
    click_text("Save");
    // The first has no collection: Save to Collection asks, its name selected.
    ASSERT_EQ(ui_active_dialog(), SAVE_REQUEST_DIALOG);
    EXPECT_EQ(shell_state.save_request_name_text, "new one");
    // The flow remembers which tab it is asking about, so Cancel can hold back that one alone.
    EXPECT_EQ(request_of_tab(state.close_flow.save_dialog_tab), &unsaved);
    click_text("Cancel");
    // That tab stays; the other is saved into its collection; the clean one closes.
    EXPECT_EQ(ui_active_dialog(), 0u);
    // `tabs_text` puts the active tab in brackets. Tab 2 was active and is gone, so the tab that
    // stayed has become the active one.
    EXPECT_EQ(tabs_text(), "[new one]");
    EXPECT_EQ(db("SELECT url FROM request_contents c JOIN requests r ON r.id = c.request_id"
                 " WHERE r.name = 'kept'")
                      .find("changed.test") != std::string::npos,
              true);
}

// A click on a collection in Save to Collection's list takes the text focus from the name
// field; Enter still saves, the first time.
TEST_F(RecordDialogsTest, EnterSavesAfterACollectionWasPickedInTheList) {
    add_collection("api");
    open_request("new one", nullptr, true);
    redraw();
    show_close_flow_dialog(open_save_request_dialog(state.tabs[0].serial, false));
    settle();
    ASSERT_EQ(ui_active_dialog(), SAVE_REQUEST_DIALOG);
    click_text("api");
    // The pick must have landed before Enter is pressed, since the request is expected in the
    // picked collection.
    ASSERT_NE(shell_state.save_dialog_collection, nullptr);
    ui_->key(Scancode::ENTER);
    settle();
    EXPECT_EQ(ui_active_dialog(), 0u);
    EXPECT_EQ(db("SELECT r.name FROM requests r JOIN collections c ON c.id = r.collection_id "
                 "WHERE c.name = 'api'"),
              "new one\n");
}

TEST_F(RecordDialogsTest, ActiveTabAfterARemoval) {
    struct Case {
        const char* what;
        std::function<void()> setup;  // opens tabs and sets the dialog's target
        std::uint32_t dialog;
        // Either "ws N", the expected active workspace index, or the expected `tabs_text` with the
        // active tab in brackets; without brackets no tab is active.
        const char* after;
    };
    const Case cases[] = {
        {"workspace before the active one",
         [this] {
             add_workspace("B");
             add_workspace("C");
             // Workspace 1 is removed below the active 2, so the active index drops to 1 and still
             // means "C".
             state.records.active_workspace_index = 2;
             shell_state.workspace_dialog_index = 1;
         },
         DELETE_WORKSPACE_DIALOG, "ws 1"},
        {"the active workspace, the last one",
         [this] {
             add_workspace("B");
             // Nothing follows the removed workspace, so the index steps back from 1 to 0.
             state.records.active_workspace_index = 1;
             shell_state.workspace_dialog_index = 1;
         },
         DELETE_WORKSPACE_DIALOG, "ws 0"},
        {"the active workspace, others follow",
         [this] {
             add_workspace("B");
             add_workspace("C");
             // The index stays 1 and now means "C", which moved into the gap.
             state.records.active_workspace_index = 1;
             shell_state.workspace_dialog_index = 1;
         },
         DELETE_WORKSPACE_DIALOG, "ws 1"},
        {"workspace after the active one",
         [this] {
             add_workspace("B");
             // A removal behind the active workspace leaves its index alone.
             state.records.active_workspace_index = 0;
             shell_state.workspace_dialog_index = 1;
         },
         DELETE_WORKSPACE_DIALOG, "ws 0"},
        {"collection with its request and its own tab open",
         [this] {
             Collection* c = add_collection("api");
             Request& r = add_stored(*c, "get");
             open_request("x");
             open_request("get", &r);
             open_collection(c);
             // The tabs are "x", "get" and the collection's own. The delete closes the
             // collection's tab, the active one, but keeps the tab of its request, and the active
             // tab becomes the left neighbour, "get".
             state.active_tab_index = 2;
             record_dialogs_state.dialog_collection = c;
         },
         DELETE_COLLECTION_DIALOG, "x [get]"},
        {"environment left of the active tab",
         [this] {
             open_environment(add_environment("dev"));
             open_request("x");
             // The environment's tab 0 closes and "x" slides from 1 to 0; the index has to follow
             // so that "x" stays active.
             state.active_tab_index = 1;
             record_dialogs_state.environment_dialog_index = 0;
         },
         DELETE_ENVIRONMENT_DIALOG, "[x]"},
        {"environment at the active tab",
         [this] {
             open_request("x");
             open_environment(add_environment("dev"));
             open_request("y");
             // The active tab closes between two others, and the one to its left takes over, not
             // "y", which moves into its place.
             state.active_tab_index = 1;
             record_dialogs_state.environment_dialog_index = 0;
         },
         DELETE_ENVIRONMENT_DIALOG, "[x] y"},
        {"environment first and active",
         [this] {
             open_environment(add_environment("dev"));
             open_request("x");
             // There is no tab to the left of the closed one, so none becomes active although "x"
             // stays open.
             state.active_tab_index = 0;
             record_dialogs_state.environment_dialog_index = 0;
         },
         DELETE_ENVIRONMENT_DIALOG, "x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what the previous case left: its tabs, then every workspace but the first.
        // Collections and environments of the first workspace are not cleared here; each case
        // deletes the one it added, so index 0 names the new environment every time.
        tabs_reset();
        while (state.records.workspaces.size() > 1) state.records.workspaces.pop_back();
        state.records.active_workspace_index = 0;
        c.setup();
        ui_dialog_open(c.dialog);
        redraw();
        click_text("Delete");
        EXPECT_EQ(ui_active_dialog(), 0u);
        EXPECT_EQ(record_dialogs_state.dialog_collection, nullptr) << "no dialog target left freed";
        // For a workspace case the number after the three characters of "ws " is compared: "ws 1"
        // gives 1.
        if (std::string_view(c.after).starts_with("ws ")) {
            EXPECT_EQ(state.records.active_workspace_index, std::atoi(c.after + 3));
        } else {
            EXPECT_EQ(tabs_text(), c.after);
        }
        EXPECT_TRUE(shell_state.entering_tabs.empty());
    }
    // Looks at the state the last case left, so "environment first and active" has to stay at the
    // end of the table.
    EXPECT_EQ(state.active_tab_index, -1) << "no tab active while one stays open";
}

// Ctrl+W prefers the right neighbour: closing "b" in a, b, c activates "c", and only the last tab,
// "c", falls back to the left one, "b". Deleting a record goes the other way, as
// `ActiveTabAfterARemoval` shows, so the two paths must not be merged without care.
TEST_F(RecordDialogsTest, ClosingTheActiveTab) {
    struct Case {
        std::int64_t active;
        const char* after;
    } cases[] = {{1, "a [c]"}, {2, "a [b]"}};
    for (const Case& c : cases) {
        tabs_reset();
        for (const char* n : {"a", "b", "c"}) open_request(n);
        state.active_tab_index = c.active;
        redraw();
        ui_->key(Scancode::W, {Scancode::LEFT_CTRL});
        settle();
        EXPECT_EQ(tabs_text(), c.after) << c.active;
    }
}

// A double click on the sidebar's "New" opens New Collection once, and its second press
// leaves the name field focused, caret and all: what is typed then goes in.
TEST_F(RecordDialogsTest, ADoubleClickOnNewLeavesTheNameFieldFocused) {
    add_collection("api");  // the list's header shows "New"
    settle();
    const quarn::Box* add = text(i18n_get("New"));
    ASSERT_NE(add, nullptr);
    ui_->double_click(add);
    settle();
    ASSERT_EQ(ui_active_dialog(), CREATE_COLLECTION_DIALOG);
    EXPECT_EQ(quarn::ui_state.text_focus_id, CREATE_COLLECTION_NAME_INPUT);
    // Typed without another click, so the text arrives only if the second press left the field its
    // focus.
    ui_->type("api");
    settle();
    EXPECT_EQ(record_dialogs_state.collection_name_text, "api");
    EXPECT_EQ(quarn::ui_state.text_focus_id, CREATE_COLLECTION_NAME_INPUT);
}

// However a dialog is closed, the focus goes back to the control that opened it: a button
// clicked keeps the keyboard focus, a field the user typed in gets its caret back.
TEST_F(RecordDialogsTest, ClosingADialogGivesTheFocusBackToItsOpener) {
    // The one request tab supplies both the URL field to return to and the request that Ctrl+R
    // renames.
    Request& r = open_request("r");
    state.active_tab_index = 0;
    settle();
    for (const bool by_escape : {true, false}) {
        SCOPED_TRACE(by_escape ? "Escape" : "Enter in its field");
        auto close = [&] {
            ui_->key(by_escape ? Scancode::ESCAPE : Scancode::ENTER);
            settle();
            EXPECT_EQ(ui_active_dialog(), 0u);
        };
        // The settings button.
        const quarn::Box* gear = text(icon_glyph(ICON::Settings));
        // The glyph is only the picture inside the button. The keyboard focus belongs to the
        // clickable box around it, so the loop climbs to that box and its key is the one compared.
        ASSERT_NE(gear, nullptr);
        while (gear && !gear->flags.has(quarn::Flag::KeyboardClickable)) gear = gear->parent;
        ASSERT_NE(gear, nullptr);
        const std::uint32_t gear_key = gear->key;
        click(gear);
        ASSERT_EQ(ui_active_dialog(), SETTINGS_DIALOG);
        // Only the Escape pass closes the settings dialog by key, as Enter is meant for a dialog
        // with a name field.
        if (by_escape) {
            close();
            EXPECT_EQ(quarn::ui_state.focus_key, gear_key);
        }
        // In the Enter pass the settings dialog is still open here and must go before Ctrl+R is
        // tried.
        if (ui_active_dialog() != 0) ui_dialog_close();
        // The URL field, and the rename dialog opened by Ctrl+R from it.
        quarn::ui_focus_text_input(url_input_id(r));
        settle();
        ui_->key(Scancode::R, {Scancode::LEFT_CTRL});
        settle();
        ASSERT_NE(ui_active_dialog(), 0u);
        close();
        EXPECT_EQ(quarn::ui_state.text_focus_id, url_input_id(r));
        ui_->type("z");
        settle();
        EXPECT_EQ(r.url.back(), 'z');
        // Drops the text focus, so the next pass clicks the settings button with no field focused.
        quarn::ui_focus_text_input(0);
        settle();
    }
}

}  // namespace
}  // namespace tf::testing

namespace tf::testing {
namespace {

// Every box of the panel below `box` that leaves the content column or cuts its one-line text,
// as "text: why" lines.
void collect_misfits(const quarn::Box* box, const quarn::Rect& inner, std::string& out) {
    // Goes through the siblings at this level; the call at the end of the loop body takes each
    // one's children, also when the box itself was already reported.
    for (const quarn::Box* b = box->first; b; b = b->next) {
        const std::string what = b->display_string.empty() ? "box" : std::string(b->display_string);
        // Only the left and right edges are compared, with half a pixel allowed for rounding: with
        // `inner.x0` at 100, a box starting at 99.6 passes and one at 99.4 is reported.
        if (b->rect.x0 < inner.x0 - 0.5f || b->rect.x1 > inner.x1 + 0.5f) {
            out += what + ": leaves the panel\n";
        }
        // Wrapping text can continue on another line, so its full width says nothing about being
        // cut.
        if (b->flags.has(quarn::Flag::DrawText) && !b->flags.has(quarn::Flag::TextWrap) &&
            !b->display_string.empty()) {
            const float need = quarn::wt_measure(b->display_string, b->font_size, b->font_weight, 1,
                                                 static_cast<int>(b->font) - 1)[0];
            // The width left for the text once the left and right padding are taken off. With 100
            // of room, text needing 101 still passes and 101.5 counts as cut.
            const float room = b->rect.x1 - b->rect.x0 - b->padding[0] - b->padding[2];
            if (need > room + 1) out += what + ": cut\n";
        }
        collect_misfits(b, inner, out);
    }
}

// German texts are longer: every dialog body still fits its panel and cuts none of its texts.
TEST_F(RecordDialogsTest, EveryDialogFitsItsPanelInBothLanguages) {
    add_workspace("Team");
    Collection* api = add_collection("api");
    Request& list = add_stored(*api, "list");
    add_environment("dev");
    open_request("new", nullptr, true);
    open_request("other", nullptr, true);
    // Every target that a dialog might read is filled before the loop, since the loop opens
    // whatever the registry holds and does not know which record a dialog needs.
    record_dialogs_state.dialog_collection = api;
    record_dialogs_state.dialog_request_collection = api;
    record_dialogs_state.dialog_request_id = list.id;
    record_dialogs_state.environment_dialog_index = 0;
    shell_state.workspace_dialog_index = 1;
    record_dialogs_state.move_target_workspace_index = 1;
    shell_state.rename_tab_serial = state.tabs[0].serial;
    state.close_flow.save_dialog_tab = state.tabs[0].serial;
    // These dialogs are skipped in the loop below.
    const std::set<std::uint32_t> elsewhere = {COOKIE_MANAGER_DIALOG, COOKIE_EDIT_DIALOG,
                                               CURL_COMMAND_DIALOG};
    for (Language l : {Language::English, Language::German}) {
        i18n_use_language(l);
        // One and then two tabs to save, so that a dialog whose content depends on their number is
        // measured both ways.
        for (std::size_t modified : {1u, 2u}) {
            state.close_flow.tabs_to_save = {state.tabs[0].serial};
            if (modified == 2) state.close_flow.tabs_to_save.push_back(state.tabs[1].serial);
            // Taking the dialogs from the registry means that a newly registered one is measured
            // without a change here, but it may need its target set above.
            for (const DialogEntry& e : dialog_registry()) {
                if (elsewhere.count(e.id)) continue;
                SCOPED_TRACE(std::string(e.name) + (l == Language::German ? " de " : " en ") +
                             std::to_string(modified));
                ui_dialog_open(e.id);
                redraw();
                // The dialog layer holds the backdrop, then the panel.
                ASSERT_NE(quarn::ui_state.dialog_root->first, nullptr);
                const quarn::Box* panel = quarn::ui_state.dialog_root->first->next;
                ASSERT_NE(panel, nullptr);
                const quarn::Box* column = panel->first;
                ASSERT_NE(column, nullptr);
                // The content area is the column less 24 px on each side: a column from 0 to 480
                // leaves 24 to 456.
                const quarn::Rect inner{column->rect.x0 + 24, column->rect.y0 + 24,
                                        column->rect.x1 - 24, column->rect.y1 - 24};
                std::string misfits;
                collect_misfits(column, inner, misfits);
                EXPECT_EQ(misfits, "");
                // Closed and drawn once without it, so that the next pass finds the next dialog's
                // boxes in the layer.
                ui_dialog_close();
                redraw();
            }
        }
    }
    state.close_flow.tabs_to_save.clear();
    state.close_flow.save_dialog_tab = 0;
}

// A dialog opened with the mouse gives the keyboard focus to its first control; when that is
// a button (Cancel in the Delete and unsaved-changes dialogs), its focus is drawn, since
// Enter presses it; Enter there cancels and deletes nothing.
TEST_F(RecordDialogsTest, TheFocusedButtonOfADialogIsDrawnFocused) {
    add_workspace("Team");
    Collection* api = add_collection("api");
    Request& list = add_stored(*api, "list");
    add_environment("dev");
    open_request("new", nullptr, true);
    record_dialogs_state.dialog_collection = api;
    record_dialogs_state.dialog_request_collection = api;
    record_dialogs_state.dialog_request_id = list.id;
    record_dialogs_state.environment_dialog_index = 0;
    shell_state.workspace_dialog_index = 1;
    // The dialogs whose first control is Cancel.
    const std::uint32_t dialogs[] = {DELETE_WORKSPACE_DIALOG, DELETE_COLLECTION_DIALOG,
                                     DELETE_REQUEST_DIALOG, DELETE_ENVIRONMENT_DIALOG,
                                     CLOSE_TAB_CONFIRM_DIALOG};
    for (std::uint32_t d : dialogs) {
        SCOPED_TRACE(d);
        state.close_flow.tabs_to_close = {state.tabs[0].serial};
        state.close_flow.tabs_to_save = {state.tabs[0].serial};
        // No focus and no focus ring before the dialog opens, so whatever is found afterwards was
        // set by opening it.
        quarn::ui_state.focus_key = 0;
        quarn::ui_state.focus_visible = false;
        ui_dialog_open(d);
        redraw();
        const quarn::Box* cancel = text(i18n_get("Cancel"));
        ASSERT_NE(cancel, nullptr);
        bool focused = false;
        // The focus may sit on a box around the label, so the whole chain of parents is searched.
        // Boxes with key 0 are passed over, because they would match a `focus_key` of 0, which
        // means that nothing is focused.
        for (const quarn::Box* b = cancel; b; b = b->parent) {
            focused |= b->key != 0 && b->key == quarn::ui_state.focus_key;
        }
        EXPECT_TRUE(focused) << "Cancel holds the focus";
        EXPECT_TRUE(quarn::ui_state.focus_visible) << "and it is drawn";
        ui_->key(Scancode::ENTER);
        settle();
        EXPECT_EQ(ui_active_dialog(), 0u);
    }
    // Counted once after all the passes, so a delete in any of them shows: the first workspace and
    // "Team", one collection with its request, one environment and the unsaved tab must all
    // remain.
    EXPECT_EQ(state.records.workspaces.size(), 2u);
    EXPECT_EQ(ws().collections.size(), 1u);
    EXPECT_EQ(api->requests.size(), 1u);
    EXPECT_EQ(ws().environments.size(), 1u);
    EXPECT_EQ(state.tabs.size(), 1u);
}

}  // namespace
}  // namespace tf::testing
