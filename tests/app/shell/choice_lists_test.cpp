// Every popup list that shows a chosen value opens with the keyboard focus on that value, so
// that the Return that follows the opening keeps it: the method, the authorization type, the
// environment, the theme, the language, a multipart field's type, the workspace menu and the
// Move dialogs' workspace picker, each opened on the real screen with a value that is not its
// first row. A scan of the sources finds every popup the program builds and fails for one
// that is neither in that table nor named as a menu without a chosen value.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "app/actions/app_state.h"
#include "app/model/config.h"
#include "app/model/lifecycle.h"
#include "app/shell/dialog.h"
#include "app/shell/shell_state.h"
#include "app/views/record_dialogs.h"
#include "app/widgets/theme.h"
#include "base/text.h"
#include "engine/widgets/ui_floating.h"
#include "tests/app/shell/shell_ui_fixture.h"
#include "tests/support/files.h"

namespace tf::testing {
namespace {

using quarn::Box;
using quarn::Scancode;

class ChoiceListsTest : public ShellUiTest {
protected:
    // The box on the popup layer that shows `label`, and the keyboard target that holds it.
    static Box* popup_row(std::string_view label) {
        Box* found = nullptr;
        std::function<void(Box*)> walk = [&](Box* b) {
            for (Box* c = b->first; c; c = c->next) {
                if (c->display_string == label) found = c;
                walk(c);
            }
        };
        if (quarn::ui_state.popup_root) walk(quarn::ui_state.popup_root);
        for (Box* p = found; p; p = p->parent) {
            if (p->flags.has(quarn::Flag::KeyboardClickable)) return p;
        }
        return nullptr;
    }
    // The last box showing `label` outside the popup layer (the list's button: the body type
    // "File" comes before a multipart row's "File").
    Box* button_text(std::string_view label) const {
        Box* last = nullptr;
        for (Box* b : ui_->find_all_by_text(label)) {
            bool in_popup = false;
            for (const Box* p = b; p; p = p->parent) in_popup |= p == quarn::ui_state.popup_root;
            if (!in_popup) last = b;
        }
        return last;
    }
};

struct ChoiceList {
    const char* name;
    std::function<void()> set_up;         // a chosen value that is not the first row
    std::function<std::string()> chosen;  // the label of its row
    std::function<void()> open;
    std::function<std::string()> value;  // what the list's owner holds
};

TEST_F(ChoiceListsTest, EveryListOfAChosenValueOpensOnItAndReturnKeepsIt) {
    Collection* c = add_collection("C");
    Request& stored = add_stored(*c, "r", "http://127.0.0.1:9/x");
    Request* request = &open_request("r", &stored);
    state.active_tab_index = 0;
    // Tall enough to show a multipart row below the body's type radios.
    ui_->resize(1000, 900);
    settle();
    auto click_button = [&](const std::string& label) { click(button_text(label)); };
    const ChoiceList lists[] = {
        {"method", [&] { request->method = HttpMethod::Patch; },
         [] { return std::string("PATCH"); },
         [&] {
             // The rightmost PATCH: the sidebar's tags lie left of the method button.
             Box* method = nullptr;
             for (Box* b : ui_->find_all_by_text("PATCH")) {
                 if (!method || b->rect.x0 > method->rect.x0) method = b;
             }
             click(method);
         },
         [&] { return std::string(enum_name(request->method)); }},
        {"authorization type",
         [&] {
             request->active_options_tab = RequestOptionsTab::Authorization;
             request->auth.type = AuthType::Token;
         },
         [] { return std::string("Prefixed Token"); }, [&] { click_button("Prefixed Token"); },
         [&] { return std::to_string(static_cast<int>(request->auth.type)); }},
        {"multipart field type",
         [&] {
             request->active_options_tab = RequestOptionsTab::Body;
             request->body.type = BodyType::Form;
             FormField f;
             f.id = 7;
             f.key = "upload";
             f.is_file = true;
             f.file_paths.push_back("/tmp/a.png");
             request->body.structured.push_back(f);
         },
         [] { return std::string("File"); }, [&] { click_button("File"); },
         [&] { return std::string(request->body.structured[0].is_file ? "file" : "text"); }},
        {"environment",
         [&] {
             add_environment("Dev");
             Environment* prod = add_environment("Prod");
             ws().selected_environment_id = prod->id;
         },
         [] { return std::string("Prod"); }, [&] { click_button("Prod"); },
         [&] { return u128_to_decimal(ws().selected_environment_id.value); }},
        {"workspace menu",
         [&] {
             add_workspace("Team");
             add_workspace("Third");
             state.records.active_workspace_index = 1;
         },
         [] { return std::string("Team"); }, [&] { click_button("Team"); },
         [&] { return std::to_string(state.records.active_workspace_index); }},
        {"theme",
         [&] {
             // The last theme: far down a list that scrolls.
             state.config.theme = static_cast<Theme>(THEME_COUNT - 1);
             theme_set_active(state.config.theme);
             redraw();
             click(ui_->find_all_by_text(icon_glyph(ICON::Settings)).front());
         },
         [] { return std::string(enum_name(static_cast<Theme>(THEME_COUNT - 1))); },
         [&] { click_button(std::string(enum_name(static_cast<Theme>(THEME_COUNT - 1)))); },
         [&] { return std::string(enum_name(state.config.theme)); }},
        {"language",
         [&] {
             state.config.language = Language::German;
             i18n_use_language(Language::German);
             redraw();
             click(ui_->find_all_by_text(icon_glyph(ICON::Settings)).front());
         },
         [] { return std::string("Deutsch"); }, [&] { click_button("Deutsch"); },
         [&] { return std::to_string(static_cast<int>(state.config.language)); }},
        {"workspace picker of a Move dialog",
         [&] {
             ASSERT_EQ(state.records.workspaces.size(), 3u) << "those of the workspace menu";
             state.records.active_workspace_index = 0;
             record_dialogs_state.move_target_workspace_index = 2;
             ui_dialog_open(MOVE_COLLECTION_DIALOG);
         },
         [] { return std::string("Third"); }, [&] { click_button("Third"); },
         [&] { return std::to_string(record_dialogs_state.move_target_workspace_index); }},
    };
    for (const ChoiceList& l : lists) {
        SCOPED_TRACE(l.name);
        l.set_up();
        redraw();
        const std::string before = l.value();
        l.open();
        ASSERT_NE(quarn::ui_state.open_popup_id, 0u) << "the list opened";
        settle();
        const Box* row = popup_row(l.chosen());
        ASSERT_NE(row, nullptr) << "a row shows the chosen value";
        EXPECT_EQ(quarn::ui_state.focus_key, row->key) << "the list opens on the chosen value";
        // Whole in view, also far down a list that scrolls.
        Box* list = quarn::ui_state.popup_root->first;
        ASSERT_NE(list, nullptr);
        EXPECT_GE(row->rect.y0, list->rect.y0);
        EXPECT_LE(row->rect.y1, list->rect.y1);
        ui_->key(Scancode::ENTER);
        settle();
        EXPECT_EQ(l.value(), before) << "the Return that follows the opening keeps the value";
        // Closed (the workspace menu stays open on its active row), and the next case starts
        // on the plain screen.
        if (quarn::ui_state.open_popup_id != 0) {
            ui_->key(Scancode::ESCAPE);
            settle();
        }
        if (ui_active_dialog() != 0) {
            ui_dialog_close();
            settle();
        }
        ASSERT_EQ(quarn::ui_state.open_popup_id, 0u);
        // Back to English and the first workspace for the next case.
        state.config.language = Language::English;
        i18n_use_language(Language::English);
        state.records.active_workspace_index = 0;
    }
}

// Where the program builds a popup, and what each one is: a list of a chosen value is driven
// by the test above, a menu of actions has none. A popup added anywhere under app/ fails here
// until it is named, so that a new list of a chosen value cannot miss the table above.
TEST(ChoiceListsScan, EveryPopupIsAListDrivenAboveOrAMenuWithoutAChosenValue) {
    const std::map<std::string, std::vector<std::string>> known = {
        {"app/views/url_input.cpp", {"method (choice)"}},
        {"app/views/request_auth_tab.cpp", {"authorization type (choice)"}},
        {"app/views/multipart_table.cpp", {"field type (choice)", "file list (actions)"}},
        {"app/views/record_dialogs.cpp", {"workspace picker of a Move dialog (choice)"}},
        {"app/views/ui_sidebar_menus.cpp", {"collection, request, environment menus (actions)"}},
        {"app/views/kv_table.cpp", {"header key suggestions (follow the typed key)"}},
        {"app/shell/topbar.cpp",
         {"workspace actions submenu (actions)", "workspace menu (choice)"}},
        {"app/shell/tab_bar.cpp", {"tab menu (actions)", "environment (choice)"}},
        {"app/shell/settings_dialog.cpp", {"theme and language, one helper (choice)"}},
    };
    namespace fs = std::filesystem;
    const std::regex call(R"(\bui_(popup_begin|floating_menu_begin|anchored_dropdown_begin)\s*\()");
    std::map<std::string, std::size_t> found;
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(TF_SOURCE_DIR) / "app")) {
        if (!entry.is_regular_file() || entry.path().extension() != ".cpp") continue;
        const std::string text = test::read_file(entry.path());
        const auto n = static_cast<std::size_t>(
            std::distance(std::sregex_iterator(text.begin(), text.end(), call), {}));
        if (n > 0) found[fs::relative(entry.path(), TF_SOURCE_DIR).string()] = n;
    }
    for (const auto& [file, n] : found) {
        const auto it = known.find(file);
        const std::size_t named = it == known.end() ? 0 : it->second.size();
        EXPECT_EQ(n, named) << file
                            << " builds a popup not named here: a list of a chosen value joins "
                               "EveryListOfAChosenValueOpensOnItAndReturnKeepsIt";
    }
    for (const auto& [file, lists] : known) {
        EXPECT_TRUE(found.count(file)) << file << " builds no popup any more";
    }
}

}  // namespace
}  // namespace tf::testing
