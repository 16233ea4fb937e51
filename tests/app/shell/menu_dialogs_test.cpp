// Dialogs opened from a menu take the keys: each way into them (a click on a menu item, Enter
// or Space on the focused item, a button of a menu whose submenu is open) leaves the dialog's
// name field with the caret, or its first button with the focus, so that a name typed and
// Enter act; what they did is read back from the store.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "app/actions/app_state.h"
#include "app/actions/tree_saves.h"
#include "app/shell/dialog.h"
#include "app/shell/shell_state.h"
#include "app/shell/topbar.h"
#include "app/views/record_dialogs.h"
#include "app/views/ui_cookie_manager.h"
#include "app/widgets/theme.h"
#include "engine/widgets/ui_floating.h"
#include "tests/app/shell/shell_ui_fixture.h"

namespace tf::testing {
namespace {

using quarn::Scancode;

// One thing the user does: type a text, press a key (with Ctrl), or click (or right-click)
// the last box showing a text, or the first one (the sidebar's, before a tab's).
struct Step {
    // The kind decides which other fields are read: Type, Click and RightClick use the text, Key
    // uses the scancode.
    enum Kind { Type, Key, Click, RightClick } kind;
    std::string text;
    Scancode key{};
    // One flag with two meanings, told apart by the kind: for Key it holds Ctrl down, for
    // RightClick it picks the first matching box instead of the last. Type and Click do not look
    // at it.
    bool ctrl_or_first = false;
};
// Sets the first two members and leaves the scancode and the flag at their default initialisers,
// which run() does not read for this kind.
Step typed(std::string t) {
    return {Step::Type, std::move(t)};
}
Step key(Scancode k, bool ctrl = false) {
    // The members are filled by position, so the unused text needs its own empty braces before the
    // scancode.
    return {Step::Key, {}, k, ctrl};
}
Step clicked(std::string t) {
    return {Step::Click, std::move(t)};
}
// With first left false the last match is clicked. A request that is also open in a tab shows its
// name twice, so "list" alone reaches the tab and "list", true reaches the sidebar row.
Step right_clicked(std::string t, bool first = false) {
    return {Step::RightClick, std::move(t), {}, first};
}

class MenuDialogsTest : public ShellUiTest {
protected:
    // Queries the database file itself and not the state in memory, so a change counts only once
    // it has been written. The rows come back as one string with a newline after each, which is
    // why the expected values end in "\n".
    std::string db(const std::string& sql) const {
        return sqlite_column(data_ / "tallowfern.db", sql);
    }
    // Plays the steps in order, each against the screen the one before it left. A failed ASSERT in
    // here ends run() alone and not the test that called it; that test then goes on to its own
    // check of the active dialog.
    void run(const std::vector<Step>& steps) {
        for (const Step& s : steps) {
            switch (s.kind) {
                case Step::Type:
                    ui_->type(s.text);
                    break;
                case Step::Key:
                    if (s.ctrl_or_first) {
                        // The braces list the keys held during the press; {key(Scancode::S, true)}
                        // thus becomes Ctrl+S.
                        ui_->key(s.key, {Scancode::LEFT_CTRL});
                    } else {
                        ui_->key(s.key);
                    }
                    break;
                case Step::Click:
                    click_text(s.text);
                    break;
                case Step::RightClick: {
                    // The boxes are looked up when the step is reached, so the search sees what
                    // the earlier steps brought onto the screen. The list must hold something
                    // before front() or back() may be used, hence the assertion.
                    const std::vector<quarn::Box*> all = ui_->find_all_by_text(s.text);
                    ASSERT_FALSE(all.empty()) << s.text;
                    ui_->move_mouse(
                        quarn::test::UiDriver::centre(s.ctrl_or_first ? all.front() : all.back()));
                    // The move is settled before the button goes down, so that the press finds the
                    // pointer already over the box.
                    settle();
                    ui_->press(quarn::MouseButton::RIGHT);
                    ui_->release(quarn::MouseButton::RIGHT);
                    break;
                }
            }
            // Settling after every step lets a menu or dialog opened by it be on the screen before
            // the next step looks for a text or sends a key.
            settle();
        }
    }
};

// The workspace menu of the top bar, with the submenu of the second workspace ("Team") open.
struct WorkspaceCase {
    // Doubles as the name of the test: the generator at the instantiation keeps its letters and
    // digits, so two cases must still differ once spaces and commas are gone.
    const char* what;
    std::vector<Step> on_submenu;  // picks the item
    // Compared with the active dialog between the two lists of steps, so a pick that opened the
    // wrong dialog, or none, stops the test before anything is typed.
    std::uint32_t dialog;          // that opens
    std::vector<Step> in_dialog;   // what the user does there
    const char* sql;               // what the store holds afterwards
    // Compared with the whole answer of the query, the newline after the last row included.
    const char* expect;
};

// GoogleTest finds this overload through the namespace of the type and uses it when it prints the
// parameter of a test; without it the message would show the raw bytes of the struct.
void PrintTo(const WorkspaceCase& c, std::ostream* os) {
    *os << c.what;
}

// The order by name makes the answer independent of the order of creation: "Third" comes after
// "Team" because of its spelling.
const char* const WORKSPACE_NAMES = "SELECT name FROM workspaces ORDER BY name";

// Joins the step player of the base with a WorkspaceCase for each test, which GetParam() hands
// out.
class WorkspaceMenuDialogsTest : public MenuDialogsTest,
                                 public ::testing::WithParamInterface<WorkspaceCase> {};

// Brings the screen to the same point for every case, with the submenu of "Team" open, and then
// lets the case pick an item, work in the dialog and name the query that shows the result.
TEST_P(WorkspaceMenuDialogsTest, TakeWhatIsTyped) {
    const WorkspaceCase& c = GetParam();
    add_workspace("Team");
    save_workspaces();
    // Both names must be in the file beforehand, so that the comparison at the end shows what the
    // dialog did and not a save that came late.
    ASSERT_EQ(db(WORKSPACE_NAMES), "Personal Workspace\nTeam\n");
    redraw();
    click_text("Personal Workspace");
    // The steps below look for texts inside this popup, so the test stops here if the click did
    // not open it.
    ASSERT_EQ(quarn::ui_state.open_popup_id, WORKSPACE_SELECTOR_POPUP);
    // The last box showing "Team" is taken as the row in the menu. The pointer is settled on it
    // before the dots are clicked.
    ui_->move_mouse(quarn::test::UiDriver::centre(ui_->find_all_by_text("Team").back()));
    settle();
    click_text(icon_glyph(ICON::ThreeDots));
    ASSERT_NE(text("Rename"), nullptr) << "the submenu is open";
    run(c.on_submenu);
    // ASSERT and not EXPECT: typing into another dialog, or into none, would only add misleading
    // failures further down.
    ASSERT_EQ(ui_active_dialog(), c.dialog);
    run(c.in_dialog);
    // An id of 0 stands for no active dialog. It is checked apart from the store, since a dialog
    // could write its change and yet stay open.
    EXPECT_EQ(ui_active_dialog(), 0u) << "the dialog did its work and closed";
    EXPECT_EQ(db(c.sql), c.expect);
}

// The join ties the cookie to its workspace by name, so a cookie saved under "Personal Workspace"
// would give 0 here. The name is looked for anywhere within the stored line.
const char* const TEAM_COOKIES =
    "SELECT count(*) FROM cookies JOIN workspaces ON workspaces.id = cookies.workspace_id "
    "WHERE workspaces.name = 'Team' AND cookies.line LIKE '%sid%'";

// In the cookie editor opened by Enter on "Add Cookie": the domain, Path kept, a name, Save.
const std::vector<Step> ADD_COOKIE = {key(Scancode::ENTER), typed("example.test"),
                                      key(Scancode::TAB),   key(Scancode::TAB),
                                      typed("sid"),         clicked("Save")};

// The key cases rely on the order of the submenu: Enter alone picks Rename, one Down reaches
// Cookies and two reach Delete, so a new item between them changes what these cases open. The
// expected "Renamed" is exactly what was typed, so typing has to replace the old name and not add
// to it. The delete cases press Tab before Enter because the dialog starts with the focus on its
// first button. "Create Workspace" belongs to the outer menu and is clicked while the submenu is
// still open.
INSTANTIATE_TEST_SUITE_P(
    Ways, WorkspaceMenuDialogsTest,
    ::testing::Values(WorkspaceCase{"rename by a click",
                                    {clicked("Rename")},
                                    RENAME_WORKSPACE_DIALOG,
                                    {typed("Renamed"), key(Scancode::ENTER)},
                                    WORKSPACE_NAMES,
                                    "Personal Workspace\nRenamed\n"},
                      WorkspaceCase{"rename by Enter",
                                    {key(Scancode::ENTER)},
                                    RENAME_WORKSPACE_DIALOG,
                                    {typed("Renamed"), key(Scancode::ENTER)},
                                    WORKSPACE_NAMES,
                                    "Personal Workspace\nRenamed\n"},
                      WorkspaceCase{"rename by Down, Up, Space",
                                    {key(Scancode::DOWN), key(Scancode::UP), key(Scancode::SPACE)},
                                    RENAME_WORKSPACE_DIALOG,
                                    {typed("Renamed"), key(Scancode::ENTER)},
                                    WORKSPACE_NAMES,
                                    "Personal Workspace\nRenamed\n"},
                      WorkspaceCase{"create while the submenu is open",
                                    {clicked("Create Workspace")},
                                    CREATE_WORKSPACE_DIALOG,
                                    {typed("Third"), key(Scancode::ENTER)},
                                    WORKSPACE_NAMES,
                                    "Personal Workspace\nTeam\nThird\n"},
                      WorkspaceCase{"delete by a click",
                                    {clicked("Delete")},
                                    DELETE_WORKSPACE_DIALOG,
                                    {key(Scancode::TAB), key(Scancode::ENTER)},
                                    WORKSPACE_NAMES,
                                    "Personal Workspace\n"},
                      WorkspaceCase{
                          "delete by Down, Down, Enter",
                          {key(Scancode::DOWN), key(Scancode::DOWN), key(Scancode::ENTER)},
                          DELETE_WORKSPACE_DIALOG,
                          {key(Scancode::TAB), key(Scancode::ENTER)},
                          WORKSPACE_NAMES,
                          "Personal Workspace\n"},
                      WorkspaceCase{"cookies by a click",
                                    {clicked("Cookies")},
                                    COOKIE_MANAGER_DIALOG,
                                    ADD_COOKIE,
                                    TEAM_COOKIES,
                                    "1\n"},
                      WorkspaceCase{"cookies by Down, Enter",
                                    {key(Scancode::DOWN), key(Scancode::ENTER)},
                                    COOKIE_MANAGER_DIALOG,
                                    ADD_COOKIE,
                                    TEAM_COOKIES,
                                    "1\n"}),
    [](const ::testing::TestParamInfo<WorkspaceCase>& info) {
        // Names of parameterised tests may hold only letters, digits and underscores, so the rest
        // is dropped: "rename by Down, Up, Space" becomes "renamebyDownUpSpace".
        std::string name;
        for (const char* p = info.param.what; *p; ++p) {
            // std::isalnum is undefined for negative values, which a plain char can have for
            // non-ASCII bytes; the cast rules that out.
            if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
        }
        return name;
    });

// The context menus of the sidebar's collections, requests and environments and of the tabs,
// over a collection "api" holding the request "list" (open in a tab), an environment "dev"
// and a second workspace "Team".
struct ContextCase {
    // More than a label: a text that begins with "environment" makes the test show the
    // environments in the sidebar, so a new environment case has to begin with that word.
    const char* what;
    // Holds the right click too, unlike WorkspaceCase, whose menu the test opens itself.
    std::vector<Step> open_and_pick;  // opens the menu and picks the item
    std::uint32_t dialog;             // that opens
    std::vector<Step> in_dialog;      // what the user does there
    const char* sql;                  // what the store holds afterwards
    const char* expect;
};

void PrintTo(const ContextCase& c, std::ostream* os) {
    *os << c.what;
}

class ContextMenuDialogsTest : public MenuDialogsTest,
                               public ::testing::WithParamInterface<ContextCase> {};

// Builds the same records for every case, so a query without a WHERE sees just the one collection,
// request or environment, plus whatever the dialog added.
TEST_P(ContextMenuDialogsTest, TakeWhatIsTyped) {
    const ContextCase& c = GetParam();
    Collection* api = add_collection("api");
    // The row of "list" is shown under its collection only when that is expanded, and the request
    // cases right-click this row.
    api->is_expanded = true;
    Request& list = add_stored(*api, "list");
    add_environment("dev");
    add_workspace("Team");
    save_workspaces();
    // The tab is opened on the stored request itself. That link is what lets the tab cases rename
    // the tab, save it and find the new name in the requests table.
    open_request("list", &list);
    state.active_tab_index = 0;
    // The sidebar shows one kind of record at a time, and "dev" must have a row there to be
    // right-clicked. The choice is made before the redraw below, which brings it onto the screen.
    if (std::string_view(c.what).starts_with("environment")) {
        state.config.sidebar_tab = SidebarTab::Environments;
    }
    redraw();
    run(c.open_and_pick);
    ASSERT_EQ(ui_active_dialog(), c.dialog);
    run(c.in_dialog);
    EXPECT_EQ(ui_active_dialog(), 0u) << "the dialog did its work and closed";
    EXPECT_EQ(db(c.sql), c.expect);
}

// The braces take the table name, which SQL does not allow as a bound parameter. Both tables that
// are put in have a workspace_id column for the join.
const char* const IN_TEAM =
    "SELECT count(*) FROM {} t JOIN workspaces w ON w.id = t.workspace_id WHERE w.name = 'Team'";

std::string in_team(const char* table) {
    // IN_TEAM is a plain const pointer and no constant expression, so fmt cannot check it while
    // compiling; fmt::runtime moves that check to the call.
    return fmt::format(fmt::runtime(IN_TEAM), table);
}

// The cases keep only the c_str() pointers of these two strings, so they have to live as long as
// the tests; a temporary from in_team() would leave the pointer dangling.
const std::string COLLECTIONS_IN_TEAM = in_team("collections");
const std::string ENVIRONMENTS_IN_TEAM = in_team("environments");
// Tab from "Cancel", which has the focus, to "Delete" or "Move", and press it.
const std::vector<Step> CONFIRM = {key(Scancode::TAB), key(Scancode::ENTER)};

// The number of Downs follows the order of each menu: Rename is third for a collection but first
// for an environment and a tab, and Delete is third for a request. The move cases choose no
// target, since "Team" is the only other workspace. The tab cases add Ctrl+S after the dialog has
// closed, and the query then reads the name from the saved request.
INSTANTIATE_TEST_SUITE_P(
    Ways, ContextMenuDialogsTest,
    ::testing::Values(ContextCase{"collection, new folder by a click",
                                  {right_clicked("api"), clicked("New Folder")},
                                  CREATE_COLLECTION_DIALOG,
                                  {typed("sub"), key(Scancode::ENTER)},
                                  "SELECT name FROM collections ORDER BY name",
                                  "api\nsub\n"},
                      ContextCase{"collection, rename by Down, Down, Enter",
                                  {right_clicked("api"), key(Scancode::DOWN), key(Scancode::DOWN),
                                   key(Scancode::ENTER)},
                                  RENAME_COLLECTION_DIALOG,
                                  {typed("v2"), key(Scancode::ENTER)},
                                  "SELECT name FROM collections",
                                  "v2\n"},
                      ContextCase{"collection, move by a click",
                                  {right_clicked("api"), clicked("Move to Workspace")},
                                  MOVE_COLLECTION_DIALOG,
                                  CONFIRM,
                                  COLLECTIONS_IN_TEAM.c_str(),
                                  "1\n"},
                      ContextCase{"collection, delete by a click",
                                  {right_clicked("api"), clicked("Delete")},
                                  DELETE_COLLECTION_DIALOG,
                                  CONFIRM,
                                  "SELECT count(*) FROM collections",
                                  "0\n"},
                      ContextCase{"request, rename by a click",
                                  {right_clicked("list", true), clicked("Rename")},
                                  RENAME_REQUEST_DIALOG,
                                  {typed("all"), key(Scancode::ENTER)},
                                  "SELECT name FROM requests",
                                  "all\n"},
                      ContextCase{"request, delete by Down, Down, Enter",
                                  {right_clicked("list", true), key(Scancode::DOWN),
                                   key(Scancode::DOWN), key(Scancode::ENTER)},
                                  DELETE_REQUEST_DIALOG,
                                  CONFIRM,
                                  "SELECT count(*) FROM requests",
                                  "0\n"},
                      ContextCase{"environment, rename by Enter",
                                  {right_clicked("dev"), key(Scancode::ENTER)},
                                  RENAME_ENVIRONMENT_DIALOG,
                                  {typed("stage"), key(Scancode::ENTER)},
                                  "SELECT name FROM environments",
                                  "stage\n"},
                      ContextCase{"environment, move by a click",
                                  {right_clicked("dev"), clicked("Move to Workspace")},
                                  MOVE_ENVIRONMENT_DIALOG,
                                  CONFIRM,
                                  ENVIRONMENTS_IN_TEAM.c_str(),
                                  "1\n"},
                      ContextCase{"environment, delete by a click",
                                  {right_clicked("dev"), clicked("Delete")},
                                  DELETE_ENVIRONMENT_DIALOG,
                                  CONFIRM,
                                  "SELECT count(*) FROM environments",
                                  "0\n"},
                      ContextCase{"tab, rename by a click, then saved",
                                  {right_clicked("list"), clicked("Rename")},
                                  RENAME_TAB_DIALOG,
                                  {typed("tabbed"), key(Scancode::ENTER), key(Scancode::S, true)},
                                  "SELECT name FROM requests",
                                  "tabbed\n"},
                      ContextCase{"tab, rename by Enter, then saved",
                                  {right_clicked("list"), key(Scancode::ENTER)},
                                  RENAME_TAB_DIALOG,
                                  {typed("tabbed"), key(Scancode::ENTER), key(Scancode::S, true)},
                                  "SELECT name FROM requests",
                                  "tabbed\n"}),
    [](const ::testing::TestParamInfo<ContextCase>& info) {
        // The same reduction as for the workspace cases: "tab, rename by Enter, then saved"
        // becomes "tabrenamebyEnterthensaved".
        std::string name;
        for (const char* p = info.param.what; *p; ++p) {
            if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
        }
        return name;
    });

}  // namespace
}  // namespace tf::testing
