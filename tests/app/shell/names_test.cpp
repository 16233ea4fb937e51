// Record names on the real screen: a name of megabytes is shaped only as far as it is shown,
// and a name holding "##" or "###" is shown whole everywhere (no label-id reading of what a
// person typed).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "app/actions/app_state.h"
#include "app/actions/cookie_jars.h"
#include "app/http/cookies.h"
#include "app/shell/dialog.h"
#include "app/shell/tab_bar.h"
#include "app/shell/topbar.h"
#include "app/views/ui_cookie_manager.h"
#include "app/views/views_state.h"
#include "app/widgets/toast.h"
#include "base/text.h"
#include "engine/widgets/ui_floating.h"
#include "tests/app/shell/shell_ui_fixture.h"

namespace tf::testing {
namespace {

using quarn::Box;
using quarn::ui_state;

class NamesTest : public ShellUiTest {
protected:
    // A workspace, collection, request and selected environment named from `stem`, with the
    // collection expanded and the request and collection open as tabs.
    void name_everything(const std::string& ws_name, const std::string& coll,
                         const std::string& req, const std::string& env) {
        ws().name = ws_name;
        Collection* c = add_collection(coll);
        c->is_expanded = true;
        Request& stored = add_stored(*c, req);
        Environment* e = add_environment(env);
        ws().selected_environment_id = e->id;
        open_request(req, &stored);
        open_collection(c);
        state.active_tab_index = 0;
    }
    void add_cookie(const std::string& name, const std::string& value) {
        Cookie k;
        k.domain = "example.test";
        k.path = "/";
        k.name = name;
        k.value = value;
        CookieJar* jar = cookie_jar_for_workspace(ws());
        ASSERT_NE(jar, nullptr);
        cookie_jar_rebuild(jar, {}, &k);
    }
    // The longest string any box of the last tree holds.
    std::size_t longest_box_text() const {
        std::size_t longest = 0;
        ui_->find_if([&](const Box* b) {
            longest = std::max(longest, b->display_string.size());
            return false;
        });
        return longest;
    }
    void open_popup(std::uint32_t popup, std::string_view button_text) {
        click_text(button_text);
        ASSERT_EQ(ui_state.open_popup_id, popup) << button_text;
    }
    void close_popup() {
        quarn::ui_popup_close();
        redraw();
    }
};

TEST_F(NamesTest, AHugeNameIsShapedOnlyAsFarAsItIsShown) {
    // Megabytes, as a careless import brings them; the bound below is a few kilobytes.
    const std::size_t huge = 4u << 20;
    const std::string big(huge, 'n');
    name_everything(big, big, big, big);
    add_cookie("sid", big);
    settle();
    const std::size_t bound = 4 * DISPLAY_NAME_MAX_CODE_POINTS + 64;
    EXPECT_LT(ui_->text_calls().longest_measured, bound);
    EXPECT_LT(longest_box_text(), bound);
    // The sidebar row shows the start of the name with an ellipsis.
    EXPECT_NE(text(display_name(big)), nullptr);

    // The menus and lists that show names, one after the other.
    open_popup(ENVIRONMENT_SELECTOR_POPUP, display_name(big));
    EXPECT_LT(longest_box_text(), bound);
    close_popup();
    quarn::ui_popup_open(WORKSPACE_SELECTOR_POPUP);
    redraw();
    EXPECT_LT(longest_box_text(), bound);
    close_popup();
    state.config.sidebar_tab = SidebarTab::Environments;
    views_state.cookie_manager_workspace_index = 0;
    ui_dialog_open(COOKIE_MANAGER_DIALOG);
    redraw();
    EXPECT_NE(text("sid"), nullptr) << "the cookie manager is open";
    EXPECT_LT(longest_box_text(), bound);
    // Hovering the cut tab title asks for its tooltip: cut as well.
    ui_dialog_close();
    redraw();
    ui_->move_mouse(quarn::test::UiDriver::centre(ui_->find_all_by_text(display_name(big))[1]));
    settle();
    ui_->advance_ms(700);
    settle();
    EXPECT_LT(ui_->text_calls().longest_measured, bound);
    EXPECT_LT(longest_box_text(), bound);

    // A toast naming the record.
    show_toast(ToastKind::Success, "Imported " + big);
    settle();
    EXPECT_NE(text(display_name("Imported " + big)), nullptr);
    EXPECT_LT(longest_box_text(), bound);

    // The records keep every byte.
    EXPECT_EQ(ws().name.size(), huge);
    EXPECT_EQ(ws().collections[0]->name.size(), huge);
    EXPECT_EQ(ws().collections[0]->requests[0].name.size(), huge);
    EXPECT_EQ(ws().environments[0]->name.size(), huge);
    EXPECT_EQ(state.tabs[0].request->name.size(), huge);
}

TEST_F(NamesTest, NamesWithLabelIdMarksAreShownWhole) {
    const std::string w = "Team##ops", c = "Coll###x", r = "Get##a###b", e = "Prod##eu";
    name_everything(w, c, r, e);
    add_cookie("sid##1", "v###2");
    settle();
    // Top bar, sidebar rows, tab titles and the environment selector.
    EXPECT_NE(text(w), nullptr);
    EXPECT_EQ(ui_->find_all_by_text(c).size(), 2u) << "sidebar row and tab title";
    EXPECT_EQ(ui_->find_all_by_text(r).size(), 2u) << "sidebar row and tab title";
    EXPECT_NE(text(e), nullptr) << "the environment selector";
    EXPECT_EQ(text("Prod"), nullptr);

    // The selector still opens its list, which shows the name whole too.
    open_popup(ENVIRONMENT_SELECTOR_POPUP, e);
    EXPECT_EQ(ui_->find_all_by_text(e).size(), 2u);
    close_popup();
    click_text(w);
    ASSERT_EQ(ui_state.open_popup_id, WORKSPACE_SELECTOR_POPUP);
    EXPECT_EQ(ui_->find_all_by_text(w).size(), 2u);
    close_popup();

    // The environments list of the sidebar.
    state.config.sidebar_tab = SidebarTab::Environments;
    redraw();
    EXPECT_EQ(ui_->find_all_by_text(e).size(), 2u) << "sidebar row and selector";

    // The cookie manager: name, value and the workspace's name.
    views_state.cookie_manager_workspace_index = 0;
    ui_dialog_open(COOKIE_MANAGER_DIALOG);
    redraw();
    EXPECT_NE(text("sid##1"), nullptr);
    EXPECT_NE(text("v###2"), nullptr);
    EXPECT_EQ(ui_->find_all_by_text(w).size(), 2u) << "top bar and dialog header";
}

}  // namespace
}  // namespace tf::testing
