// Every screen fits: the real screen on the real text engine, at the default window and at
// the smallest one, in English and in German, with each editor tab, each dialog and each menu
// shown in turn; no label is cut unless it is meant to shrink (names in rows).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/actions/app_state.h"
#include "app/actions/cookie_jars.h"
#include "app/http/cookies.h"
#include "app/model/i18n.h"
#include "app/shell/dialog.h"
#include "app/shell/shell_state.h"
#include "app/shell/tab_bar.h"
#include "app/shell/topbar.h"
#include "app/views/record_dialogs.h"
#include "app/views/ui_cookie_manager.h"
#include "app/views/views_state.h"
#include "app/widgets/theme.h"
#include "engine/platform/os.h"
#include "engine/testing/ui_fit_check.h"
#include "engine/widgets/ui_floating.h"
#include "tests/app/shell/shell_ui_fixture.h"
#include "tests/support/wcag_contrast.h"

namespace tf::testing {
namespace {

using quarn::ui_state;
using quarn::test::describe;
using quarn::test::find_cut_labels;
using test::wcag_contrast;

struct WindowCase {
    const char* name;
    float width, height;
};
// The default window and the smallest one the program allows.
const WindowCase WINDOWS[] = {{"default", 1000, 600},
                              {"smallest", quarn::MIN_WINDOW_WIDTH, quarn::MIN_WINDOW_HEIGHT}};

class FitTest : public ShellUiTest {
protected:
    Collection* coll = nullptr;
    Request* tab_request = nullptr;
    Environment* env = nullptr;

    void SetUp() override {
        ShellUiTest::SetUp();
        add_workspace("Second");
        coll = add_collection("Accounts");
        coll->is_expanded = true;
        Request& stored = add_stored(*coll, "List users", "https://example.test/users?page=1");
        env = add_environment("Staging");
        ws().selected_environment_id = env->id;
        Request& r = open_request("List users", &stored);
        tab_request = &r;
        open_request("Create user");
        open_collection(coll);
        state.active_tab_index = 0;
        // A finished response with every control of the response toolbar showing.
        r.status = RequestStatus::Success;
        Response& resp = r.response;
        resp.status_code = 200;
        resp.time.total = 1234567;
        resp.size = 123456;
        resp.data = "{\"name\":\"\\u00e4\"}";
        resp.pretty_data = "{\n  \"name\": \"\\u00e4\"\n}";
        resp.raw_data = resp.data;
        resp.raw_pretty_data = resp.pretty_data.str();
        resp.has_escaped_unicode = true;
        resp.headers.push_back({"content-type", "application/json"});
        Cookie k;
        k.domain = "example.test";
        k.path = "/";
        k.name = "session";
        k.value = "abc";
        k.secure = true;
        k.http_only = true;
        k.expires = 4102444800;  // 2100-01-01
        cookie_jar_rebuild(cookie_jar_for_workspace(ws()), {}, &k);
    }

    // What each screen is checked for; by default, that no label is cut.
    std::function<std::string()> check_ = [this] { return describe(find_cut_labels(*ui_)); };

    // The screen is checked as it stands once settled, its transitions ended: turns 16 ms
    // apart until one builds nothing. (With the clock held, a transition never ends and every
    // screen took the 40 turns of settle(), the same frame each time.)
    void show(std::string_view what, std::vector<std::string>& failures) {
        quarn::request_redraw();
        settle_timed();
        const std::string found = check_();
        if (!found.empty()) failures.push_back(std::string(what) + ":\n" + found);
    }

    // The main screen with each editor and response tab, the other tab kinds and the sidebar's
    // two lists; then each menu and each dialog over it.
    void every_screen(std::vector<std::string>& failures) {
        const RequestOptionsTab editor_tabs[] = {
            RequestOptionsTab::Parameters, RequestOptionsTab::Body, RequestOptionsTab::Headers,
            RequestOptionsTab::Docs};
        state.active_tab_index = 0;
        for (RequestOptionsTab t : editor_tabs) {
            tab_request->active_options_tab = t;
            show("request tab, editor tab " + std::to_string(static_cast<int>(t)), failures);
        }
        tab_request->active_options_tab = RequestOptionsTab::Authorization;
        for (AuthType a : {AuthType::InheritFromParent, AuthType::NoAuth, AuthType::Basic,
                           AuthType::Token, AuthType::ApiKey}) {
            tab_request->auth.type = a;
            show("authorization " + std::to_string(static_cast<int>(a)), failures);
        }
        for (RequestResponseTab t :
             {RequestResponseTab::Pretty, RequestResponseTab::Body, RequestResponseTab::Headers}) {
            tab_request->active_response_tab = t;
            show("response tab " + std::to_string(static_cast<int>(t)), failures);
        }
        state.active_tab_index = 1;
        show("unsent request tab", failures);
        state.active_tab_index = 2;
        show("collection tab", failures);
        state.config.sidebar_tab = SidebarTab::Environments;
        show("environments list", failures);
        state.config.sidebar_tab = SidebarTab::Collections;
        state.active_tab_index = 0;

        // Menus.
        shell_state.tab_context_menu_tab = 0;
        quarn::ui_popup_open(TAB_CONTEXT_MENU_POPUP);
        show("tab context menu", failures);
        quarn::ui_popup_close();
        click_text("Staging");
        show("environment selector", failures);
        quarn::ui_popup_close();
        quarn::ui_popup_open(WORKSPACE_SELECTOR_POPUP);
        show("workspace menu", failures);
        quarn::ui_popup_close();

        // Dialogs, each with the record it is about.
        record_dialogs_state.dialog_collection = coll;
        record_dialogs_state.dialog_request_collection = coll;
        record_dialogs_state.dialog_request_id = coll->requests[0].id;
        record_dialogs_state.environment_dialog_index = 0;
        shell_state.workspace_dialog_index = 1;
        record_dialogs_state.move_target_workspace_index = 1;
        shell_state.rename_tab_serial = state.tabs[0].serial;
        views_state.cookie_manager_workspace_index = 0;
        state.close_flow.tabs_to_save = {state.tabs[0].serial};  // tab_request's tab
        state.close_flow.save_dialog_tab = state.tabs[0].serial;
        set_curl_command_text("curl https://example.test/users");
        for (std::uint32_t d :
             {SETTINGS_DIALOG,           COOKIE_MANAGER_DIALOG,     COOKIE_EDIT_DIALOG,
              CREATE_WORKSPACE_DIALOG,   RENAME_WORKSPACE_DIALOG,   DELETE_WORKSPACE_DIALOG,
              CREATE_COLLECTION_DIALOG,  RENAME_COLLECTION_DIALOG,  DELETE_COLLECTION_DIALOG,
              MOVE_COLLECTION_DIALOG,    RENAME_REQUEST_DIALOG,     DELETE_REQUEST_DIALOG,
              SAVE_REQUEST_DIALOG,       CLOSE_TAB_CONFIRM_DIALOG,  RENAME_TAB_DIALOG,
              CREATE_ENVIRONMENT_DIALOG, RENAME_ENVIRONMENT_DIALOG, DELETE_ENVIRONMENT_DIALOG,
              MOVE_ENVIRONMENT_DIALOG,   CURL_COMMAND_DIALOG,       ABOUT_DIALOG,
              SHORTCUTS_DIALOG}) {
            ui_dialog_open(d);
            show("dialog " + std::to_string(d), failures);
            ui_dialog_close();
        }
        state.close_flow.tabs_to_save.clear();
        state.close_flow.save_dialog_tab = 0;
        redraw();
    }
};

TEST_F(FitTest, TheResponseToolbarGivesUpLabelsBeforeAnythingIsCut) {
    // From a wide window down to the smallest: first the pills' "Time:"/"Size:" go, then the
    // check boxes' labels, then the time pill; the boxes and the size stay, nothing is cut.
    for (Language language : {Language::English, Language::German}) {
        i18n_use_language(language);
        for (float width : {1400.0f, 1200.0f, 1000.0f, 900.0f, 800.0f}) {
            SCOPED_TRACE(std::to_string(width) + (language == Language::German ? " de" : " en"));
            ui_->resize(width, 600);
            redraw();
            const auto has = [&](const std::function<bool(std::string_view)>& pred) {
                return ui_->find_if([&](const quarn::Box* b) { return pred(b->display_string); }) !=
                       nullptr;
            };
            const std::string_view time_word = i18n_get("Time: %s").substr(0, 4);
            const bool pill_labels =
                has([&](std::string_view t) { return t.substr(0, time_word.size()) == time_word; });
            const bool box_labels = text(i18n_get("Wrap")) != nullptr;
            EXPECT_TRUE(box_labels || !pill_labels) << "the pills give up their labels first";
            if (width == 1400) {
                EXPECT_TRUE(pill_labels && box_labels);
            }
            if (width == 800) {
                EXPECT_FALSE(pill_labels || box_labels);
            }
            EXPECT_TRUE(has([](std::string_view t) {
                return t.size() >= 8 && t.substr(t.size() - 8) == "120.6 KB";
            })) << "the size's value stays";
            EXPECT_EQ(find_cut_labels(*ui_).size(), 0u) << describe(find_cut_labels(*ui_));
        }
    }
}

TEST_F(FitTest, AFailurePillShortensBeforeTheCheckBoxesLoseTheirPlace) {
    // A failed transfer: the reason in a pill where the status would be, the advice below.
    const std::string reason = "SSL peer certificate or SSH remote key was not OK";
    tab_request->status = RequestStatus::Error;
    Response& resp = tab_request->response;
    resp.status_code = 0;
    resp.failure = reason;
    resp.data = "Failed to verify the SSL certificate.\nOr alternatively, set up a CA store.";
    resp.pretty_data.clear();
    resp.raw_data.clear();
    resp.raw_pretty_data.clear();
    resp.has_escaped_unicode = false;
    resp.headers.clear();
    tab_request->active_response_tab = RequestResponseTab::Body;
    for (Language language : {Language::English, Language::German}) {
        i18n_use_language(language);
        for (float width : {800.0f, 900.0f, 1000.0f, 1200.0f, 1600.0f}) {
            for (float sidebar : {350.0f, 475.0f, 600.0f}) {
                SCOPED_TRACE(std::to_string(width) + " wide, sidebar " + std::to_string(sidebar) +
                             (language == Language::German ? " de" : " en"));
                ui_->resize(width, 600);
                state.config.sidebar_width = sidebar;
                redraw();
                // The header row holds the tabs; the Wrap check box is its last child.
                const quarn::Box* row = text(i18n_get("Raw"));
                while (row && !(row->flags.has(quarn::Flag::ClipToBounds) && row->size[1] == 36))
                    row = row->parent;
                ASSERT_NE(row, nullptr);
                const quarn::Box* wrap = row->last;
                ASSERT_NE(wrap, nullptr);
                ASSERT_TRUE(wrap->flags.has(quarn::Flag::MouseClickable));
                const bool wrap_in_place =
                    wrap->rect.x1 <= row->rect.x1 - 12 + 0.5f && wrap->rect.x1 <= width + 0.5f;
                const quarn::Box* reason_box = text(reason);
                const bool pills = reason_box || text(i18n_get("Time: %s").substr(0, 4)) ||
                                   ui_->find_if([](const quarn::Box* b) {
                                       return b->display_string.ends_with(" ms");
                                   });
                // Whatever the width, the pills give way before the check box does.
                EXPECT_TRUE(wrap_in_place || !pills)
                    << "Wrap ends at " << wrap->rect.x1 << " in a row ending at " << row->rect.x1;
                if (sidebar == 350) {
                    EXPECT_TRUE(wrap_in_place) << "Wrap ends at " << wrap->rect.x1;
                    ASSERT_NE(reason_box, nullptr) << "the reason shows, at least in part";
                }
                if (reason_box) {
                    const quarn::Box* pill = reason_box->parent;
                    EXPECT_LE(pill->rect.x1, row->rect.x1 - 12 + 0.5f);
                    EXPECT_GE(reason_box->rect.x0, pill->rect.x0);
                    EXPECT_LE(reason_box->rect.x1, pill->rect.x1 + 0.5f);
                    const float whole = ui_->text_engine().measure(
                        reason, reason_box->font_size, reason_box->font_weight,
                        reason_box->line_height_mult, quarn::ui_font_slot_of(reason_box->font))[0];
                    const bool cut = reason_box->rect.x1 - reason_box->rect.x0 < whole - 0.5f;
                    if (width == 1600 && sidebar == 350) {
                        EXPECT_FALSE(cut) << "room for it all";
                    }
                    if (width == 800) {
                        EXPECT_TRUE(cut) << "no room for it all";
                    }
                }
                // Nothing in the row is cut but the reason, which ends in an ellipsis.
                std::vector<quarn::test::CutLabel> cut_in_row;
                for (const quarn::test::CutLabel& c : find_cut_labels(*ui_)) {
                    for (const quarn::Box* a = c.box; a; a = a->parent) {
                        if (a == row) cut_in_row.push_back(c);
                    }
                }
                EXPECT_TRUE(cut_in_row.empty()) << describe(cut_in_row);
            }
        }
    }
    // A cut reason shows whole as the pill's tooltip.
    i18n_use_language(Language::English);
    ui_->resize(800, 600);
    state.config.sidebar_width = 350;
    redraw();
    const quarn::Box* reason_box = text(reason);
    ASSERT_NE(reason_box, nullptr);
    ASSERT_EQ(ui_->find_all_by_text(reason).size(), 1u);
    ui_->move_mouse(quarn::test::UiDriver::centre(reason_box->parent));
    settle();
    ui_->advance_ms(600);
    redraw();
    EXPECT_EQ(ui_->find_all_by_text(reason).size(), 2u) << "the pill and its tooltip";
}

TEST_F(FitTest, EveryOffCheckBoxAndRadioButtonStandsOutWhereItIsInEveryTheme) {
    // An unchecked check box is an empty 20 px square, an unselected radio button a 16 px
    // circle with a thin ring, each the first child of its clickable row.
    int seen = 0;
    check_ = [&] {
        std::string found;
        std::vector<const quarn::Box*> controls;
        const std::function<void(const quarn::Box*)> walk = [&](const quarn::Box* b) {
            const quarn::Box* row = b->parent;
            const bool square = b->size[0] == 20 && b->size[1] == 20 && !b->first;
            const bool circle = b->size[0] == 16 && b->size[1] == 16 && b->border_thickness < 4;
            if (row && row->first == b && row->flags.has(quarn::Flag::MouseClickable) &&
                b->flags.has(quarn::Flag::DrawBorder) && (square || circle))
                controls.push_back(b);
            for (const quarn::Box* c = b->first; c; c = c->next) walk(c);
        };
        walk(ui_->root());
        for (const quarn::Box* b : controls) {
            ++seen;
            const quarn::Box* under = b->parent;
            while (under && !under->flags.has(quarn::Flag::DrawBackground)) under = under->parent;
            if (!under) continue;
            const double outside = wcag_contrast(b->border_color, under->background_color);
            const double inside = wcag_contrast(b->border_color, b->background_color);
            if (outside < 3 || inside < 3 || b->border_thickness < 1) {
                found += "  a control at (" + std::to_string(b->rect.x0) + ", " +
                         std::to_string(b->rect.y0) + "): " + std::to_string(outside) +
                         ":1 outside, " + std::to_string(inside) + ":1 inside, outline " +
                         std::to_string(b->border_thickness) + " px\n";
            }
        }
        return found;
    };
    for (int t = 0; t < THEME_COUNT; ++t) {
        state.config.theme = static_cast<Theme>(t);
        theme_set_active(state.config.theme);
        SCOPED_TRACE(std::string(enum_name(state.config.theme)));
        seen = 0;
        std::vector<std::string> failures;
        every_screen(failures);
        // The response area's Wrap, the bulk-edit switches, the settings, the body types.
        EXPECT_GE(seen, 10);
        std::string all;
        for (const std::string& f : failures) all += f;
        EXPECT_TRUE(failures.empty()) << all;
    }
}

TEST_F(FitTest, NoLabelIsCutOnAnyScreenInEitherLanguageOrWindow) {
    for (Language language : {Language::English, Language::German}) {
        i18n_use_language(language);
        for (const WindowCase& w : WINDOWS) {
            SCOPED_TRACE(std::string(w.name) +
                         (language == Language::German ? " German" : " English"));
            ui_->resize(w.width, w.height);
            settle();
            std::vector<std::string> failures;
            every_screen(failures);
            std::string all;
            for (const std::string& f : failures) all += f;
            EXPECT_TRUE(failures.empty()) << all;
        }
    }
}

}  // namespace
}  // namespace tf::testing
