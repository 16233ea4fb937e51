// The top bar and its workspace menu, the Settings dialog and the About and Keyboard
// Shortcuts dialogs on the real frame turn, with what they write read back.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

#include "app/actions/app_state.h"
#include "app/model/config.h"
#include "app/shell/about_dialog.h"
#include "app/shell/dialog.h"
#include "app/shell/links.h"
#include "app/shell/shell_state.h"
#include "app/shell/topbar.h"
#include "app/views/record_dialogs.h"
#include "app/views/ui_cookie_manager.h"
#include "app/widgets/theme.h"
#include "app/widgets/toast.h"
#include "base/version.h"
#include "engine/text/ui_text.h"
#include "engine/widgets/ui_floating.h"
#include "engine/widgets/ui_widget_text.h"
#include "tests/app/shell/shell_ui_fixture.h"

namespace tf::testing {
namespace {

using quarn::Box;

class TopBarTest : public ShellUiTest {
protected:
    std::string config_text() const { return read_file(data_ / "config.json"); }
};

TEST_F(TopBarTest, OneWorkspaceMenuAndItsSubmenu) {
    settle();
    click_text("Personal Workspace");
    ASSERT_EQ(quarn::ui_state.open_popup_id, WORKSPACE_SELECTOR_POPUP);
    // One row: the lock and, not hovered, the check mark.
    EXPECT_NE(text(icon_glyph(ICON::Lock)), nullptr);
    EXPECT_NE(text(icon_glyph(ICON::Check)), nullptr);
    EXPECT_NE(text("Create Workspace"), nullptr);
    // Hovering the row swaps the check for the actions icon; a click on it opens the submenu,
    // which has no Delete for the first workspace; a second click closes it.
    ui_->move_mouse(quarn::test::UiDriver::centre(ui_->find_all_by_text("Personal Workspace")[1]));
    settle();
    click_text(icon_glyph(ICON::ThreeDots));
    EXPECT_EQ(shell_state.workspace_menu_expanded_id, ws().id);
    settle();
    EXPECT_NE(text("Rename"), nullptr);
    EXPECT_NE(text("Cookies"), nullptr);
    EXPECT_EQ(ui_->find_all_by_text("Delete").size(), 0u);
    click_text(icon_glyph(ICON::ThreeDots));
    EXPECT_TRUE(shell_state.workspace_menu_expanded_id.is_zero());
    // The Move picker lists no other workspace.
    record_dialogs_state.move_target_workspace_index = -1;
    ui_dialog_open(MOVE_COLLECTION_DIALOG);
    quarn::ui_popup_open(WORKSPACE_MOVE_PICKER);
    redraw();
    EXPECT_EQ(ui_->find_all_by_text("Personal Workspace").size(), 1u) << "only the top bar's";
}

TEST_F(TopBarTest, SwitchingTheWorkspaceSavesAndRenameOpensFilled) {
    add_workspace("Second");
    redraw();
    const int before = store_changes();
    click_text("Personal Workspace");
    click_text("Second");
    EXPECT_EQ(state.records.active_workspace_index, 1);
    EXPECT_EQ(quarn::ui_state.open_popup_id, 0u);
    EXPECT_GT(store_changes(), before) << "the workspaces were saved";
    // Rename from the submenu: the dialog opens with the name in its field.
    click_text("Second");  // the top bar's button
    ui_->move_mouse(quarn::test::UiDriver::centre(ui_->find_all_by_text("Second").back()));
    settle();
    click_text(icon_glyph(ICON::ThreeDots));
    click_text("Rename");
    EXPECT_EQ(ui_active_dialog(), RENAME_WORKSPACE_DIALOG);
    EXPECT_EQ(shell_state.workspace_name_text, "Second");
    EXPECT_EQ(shell_state.workspace_dialog_index, 1);
    EXPECT_TRUE(shell_state.workspace_menu_expanded_id.is_zero());
}

// An open submenu takes the keys it shows: its first item has the focus, drawn, and Enter
// acts on it; Down moves within the submenu; the workspace list behind takes none.
TEST_F(TopBarTest, TheOpenSubmenuTakesTheKeys) {
    add_workspace("Team");
    redraw();
    struct Case {
        std::vector<quarn::Scancode> keys;
        const char* item;
        std::uint32_t dialog;
    } cases[] = {
        {{quarn::Scancode::ENTER}, "Rename", RENAME_WORKSPACE_DIALOG},
        {{quarn::Scancode::DOWN, quarn::Scancode::DOWN, quarn::Scancode::ENTER},
         "Delete",
         DELETE_WORKSPACE_DIALOG},
        {{quarn::Scancode::DOWN, quarn::Scancode::SPACE}, "Cookies", COOKIE_MANAGER_DIALOG},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        click_text("Personal Workspace");
        ASSERT_EQ(quarn::ui_state.open_popup_id, WORKSPACE_SELECTOR_POPUP);
        ui_->move_mouse(quarn::test::UiDriver::centre(ui_->find_all_by_text("Team").back()));
        settle();
        click_text(icon_glyph(ICON::ThreeDots));
        ASSERT_NE(text("Rename"), nullptr);
        // The focus is drawn on the submenu's first item.
        EXPECT_TRUE(quarn::ui_state.focus_visible);
        const Box* rename = text("Rename");
        EXPECT_EQ(quarn::ui_state.focus_key, rename ? rename->parent->key : 0u);
        for (quarn::Scancode k : c.keys) ui_->key(k);
        settle();
        EXPECT_EQ(ui_active_dialog(), c.dialog);
        EXPECT_EQ(state.records.active_workspace_index, 0) << "the list behind took no key";
        if (c.dialog != COOKIE_MANAGER_DIALOG) {
            EXPECT_EQ(shell_state.workspace_dialog_index, 1);
        }
        ui_dialog_close();
        settle();
    }
}

// The menu reopened by Enter after Escape shows the submenu kept from before, and its keys
// stay in the menu: Down, Up and Tab move through the menu's own rows and pass the submenu by
// (Down past "Create Workspace" stays there); Right on the submenu's row gives the submenu
// the focus, Down and Tab then stay in it, and Left gives the focus back to the row. With two
// workspaces and with three, the submenu kept beside the second.
TEST_F(TopBarTest, AMenuReopenedKeepsItsKeysInTheMenu) {
    using quarn::Scancode;
    const Scancode D = Scancode::DOWN, U = Scancode::UP, T = Scancode::TAB, L = Scancode::LEFT,
                   R = Scancode::RIGHT;
    struct Case {
        std::vector<Scancode> keys;
        const char* focused;
    };
    const std::vector<Case> two = {
        {{}, "Personal Workspace"},
        {{D}, "Team"},
        {{D, D}, "Create Workspace"},
        {{D, D, D}, "Create Workspace"},
        {{D, D, D, D}, "Create Workspace"},
        {{D, D, U}, "Team"},
        {{T, T}, "Create Workspace"},
        {{T, T, T}, "Personal Workspace"},
        {{R}, "Personal Workspace"},
        {{D, R}, "Rename"},
        {{D, R, D, D}, "Delete"},
        {{D, R, D, D, D}, "Delete"},
        {{D, R, T, T, T}, "Rename"},
        {{D, R, D, L}, "Team"},
        {{D, R, L, U}, "Personal Workspace"},
        {{D, R, L, D}, "Create Workspace"},
    };
    const std::vector<Case> three = {
        {{D, D}, "Third"},
        {{D, D, D}, "Create Workspace"},
        {{D, D, D, D}, "Create Workspace"},
        {{T, T, T, T}, "Personal Workspace"},
        {{D, R, D, D}, "Delete"},
        {{D, D, D, U, U}, "Team"},
    };
    // The focused box shows `label` (a row, an item or a button holding that text).
    auto focus_on = [&](std::string_view label) {
        for (const Box* b : ui_->find_all_by_text(label)) {
            for (const Box* p = b; p; p = p->parent) {
                if (p->key != 0 && p->key == quarn::ui_state.focus_key) return true;
            }
        }
        return false;
    };
    add_workspace("Team");
    for (const std::vector<Case>* cases : {&two, &three}) {
        SCOPED_TRACE(cases == &two ? "two workspaces" : "three workspaces");
        if (cases == &three) add_workspace("Third");
        redraw();
        // The submenu of Team, opened by its "..." and left by Escape.
        click_text("Personal Workspace");
        ui_->move_mouse(quarn::test::UiDriver::centre(ui_->find_all_by_text("Team").back()));
        settle();
        click_text(icon_glyph(ICON::ThreeDots));
        ASSERT_NE(text("Rename"), nullptr);
        ui_->key(Scancode::ESCAPE);
        settle();
        ASSERT_EQ(quarn::ui_state.open_popup_id, 0u);
        ui_->move_mouse({900, 500});
        settle();
        for (const Case& c : *cases) {
            std::string name;
            for (Scancode k : c.keys) name += std::to_string(static_cast<int>(k)) + " ";
            SCOPED_TRACE(name + "-> " + c.focused);
            // Enter on the workspace button, which has the focus back.
            ui_->key(Scancode::ENTER);
            settle();
            ASSERT_EQ(quarn::ui_state.open_popup_id, WORKSPACE_SELECTOR_POPUP);
            ASSERT_NE(text("Rename"), nullptr) << "the submenu shows again";
            for (Scancode k : c.keys) {
                ui_->key(k);
                settle();
            }
            EXPECT_TRUE(focus_on(c.focused));
            ui_->key(Scancode::ESCAPE);
            settle();
            ASSERT_EQ(quarn::ui_state.open_popup_id, 0u);
        }
        shell_state.workspace_menu_expanded_id = {};
    }
    // Enter on a workspace row reached by keys switches to it.
    ui_->key(Scancode::ENTER);
    settle();
    ui_->key(Scancode::DOWN);
    settle();
    ui_->key(Scancode::ENTER);
    settle();
    EXPECT_EQ(state.records.active_workspace_index, 1);
}

// The submenu's items stay inside it in either language: "Umbenennen" is wider than the
// 100 px the English labels need, and the submenu grows for it.
TEST_F(TopBarTest, TheSubmenuHoldsItsLabelsInEitherLanguage) {
    add_workspace("Team");
    shell_state.workspace_menu_expanded_id = ws(1).id;
    for (Language language : {Language::English, Language::German}) {
        SCOPED_TRACE(language == Language::German ? "German" : "English");
        i18n_use_language(language);
        quarn::ui_popup_open(WORKSPACE_SELECTOR_POPUP);
        redraw();
        for (const char* label : {"Rename", "Cookies", "Delete"}) {
            const Box* text = this->text(i18n_get(label));
            ASSERT_NE(text, nullptr) << label;
            const Box* menu = text;
            while (menu && menu->parent != quarn::ui_state.popup_root) menu = menu->parent;
            ASSERT_NE(menu, nullptr);
            EXPECT_LE(text->rect.x1, menu->rect.x1 - 8) << i18n_get(label) << " reaches past it";
        }
        quarn::ui_popup_close();
        redraw();
    }
}

TEST_F(TopBarTest, TheLogoOpensAboutAndWithoutATextureDrawsNothing) {
    shell_state.logo_texture = 0;
    settle();
    click_text("Tallowfern");
    EXPECT_EQ(ui_active_dialog(), ABOUT_DIALOG);
    for (const auto* d : ui_->renderer().draws()) EXPECT_FALSE(d->textured);
}

// The workspace button fits its name while there is room; a name wider than the room the logo
// and the Settings button leave shrinks the button (the name cut with an ellipsis) instead of
// pushing Settings out of the 1000 px window, in either language.
TEST_F(TopBarTest, ALongWorkspaceNameShrinksItsButtonAndSettingsStaysInTheWindow) {
    const std::string settings_glyph(icon_glyph(ICON::Settings));
    const std::string long_name = "A workspace with a very long name " + std::string(200, 'x');
    settle();
    const Box* settings = text(settings_glyph);
    ASSERT_NE(settings, nullptr);
    const float settings_x0 = settings->rect.x0;
    for (const Language language : {Language::English, Language::German}) {
        SCOPED_TRACE(static_cast<int>(language));
        i18n_use_language(language);
        for (const std::string& name : {std::string("Personal Workspace"), long_name}) {
            SCOPED_TRACE(name);
            ws().name = name;
            redraw();
            const Box* label = text(name);
            settings = text(settings_glyph);
            ASSERT_TRUE(label && settings);
            const Box* button = label->parent;
            ASSERT_NE(button, nullptr);
            // Settings keeps its place at the right end, beside the button, never under it.
            EXPECT_EQ(settings->rect.x0, settings_x0);
            EXPECT_LE(settings->rect.x1, 1000 - 18);
            EXPECT_LE(button->rect.x1, settings->rect.x0);
            const float natural =
                quarn::wt_measure(name, label->font_size, label->font_weight,
                                  label->line_height_mult, quarn::ui_font_slot_of(label->font))[0];
            const float shown = label->rect.x1 - label->rect.x0;
            if (name == long_name) {
                EXPECT_LT(shown, natural - 100);  // cut, not just squeezed by a pixel
                EXPECT_GT(shown, 100);            // and still readable
            } else {
                EXPECT_GE(shown, natural - 0.5f);  // a short name keeps its full width
            }
        }
    }
}

TEST(SettingsCommit, NumberFields) {
    struct Case {
        const char* typed;
        std::int64_t current, lo, hi;
        std::int64_t value;
        const char* shown;
    } cases[] = {
        {"9999999", 5000, 0, 3'600'000, 3'600'000, "3600000"},
        {"0", 5000, 0, 3'600'000, 0, "0"},
        {"", 5000, 0, 3'600'000, 5000, "5000"},
        {"007", 5000, 0, 3'600'000, 7, "7"},
        {"0", 4, 1, 16, 1, "1"},
        {"99", 4, 1, 16, 16, "16"},
        {"", 4, 1, 16, 4, "4"},
    };
    for (const Case& c : cases) {
        std::string text = c.typed;
        EXPECT_EQ(settings_commit_number(text, c.current, c.lo, c.hi), c.value) << c.typed;
        EXPECT_EQ(text, c.shown) << c.typed;
    }
}

class SettingsTest : public TopBarTest {
protected:
    void SetUp() override {
        TopBarTest::SetUp();
        settle();
        click(ui_->find_all_by_text(icon_glyph(ICON::Settings)).front());
        ASSERT_EQ(ui_active_dialog(), SETTINGS_DIALOG);
    }
    // The number field right of `label`.
    Box* field(std::string_view label) {
        Box* l = text(label);
        return l ? l->parent->last : nullptr;
    }
};

TEST_F(SettingsTest, TabWidthIsClampedRestoredAndReachesTheTextEngine) {
    click(field("Tab Width (spaces)"));
    ui_->key(quarn::Scancode::A, {quarn::Scancode::LEFT_CTRL});
    ui_->type("0");
    ui_->key(quarn::Scancode::ENTER);
    settle();
    EXPECT_EQ(state.config.tab_width, 1);
    EXPECT_EQ(quarn::ui_text_tab_width(), 1);
    EXPECT_NE(config_text().find("\"tab_width\":1"), std::string::npos);
    // Emptied, then the focus leaves: the previous value comes back.
    click(field("Tab Width (spaces)"));
    ui_->key(quarn::Scancode::BACKSPACE);
    settle();
    EXPECT_EQ(shell_state.settings_tab_width_text, "");
    click_text("Settings");  // elsewhere in the dialog
    EXPECT_EQ(shell_state.settings_tab_width_text, "1");
    EXPECT_EQ(state.config.tab_width, 1);
}

// However the dialog is closed while a number is being typed, what was typed applies, the
// same way as leaving the field: the setting, config.json and the next opening show it.
TEST_F(SettingsTest, EveryWayOfClosingAppliesWhatWasTyped) {
    const std::vector<std::pair<const char*, std::function<void()>>> closers = {
        {"Escape",
         [&] {
             for (int i = 0; i < 2 && ui_active_dialog() != 0; ++i) {
                 ui_->key(quarn::Scancode::ESCAPE);
                 settle();
             }
         }},
        {"backdrop",
         [&] {  // left of the panel
             ui_->move_mouse({20, 300});
             turn();
             ui_->press();
             turn();
             ui_->release();
             settle();
         }},
        {"from outside, the field still focused",
         [&] {
             ui_dialog_close();
             redraw();
         }},
    };
    std::int64_t typed = 1000;
    for (const auto& [name, close] : closers) {
        SCOPED_TRACE(name);
        for (const char* label : {"Request Timeout (ms)", "Tab Width (spaces)"}) {
            const bool timeout = label[0] == 'R';
            ++typed;
            const std::int64_t width = typed % 16 + 1;
            click(field(label));
            ui_->key(quarn::Scancode::A, {quarn::Scancode::LEFT_CTRL});
            ui_->type(std::to_string(timeout ? typed : width));
            settle();
            close();
            ASSERT_EQ(ui_active_dialog(), 0u);
            if (timeout) {
                EXPECT_EQ(state.config.timeout_ms, typed);
                EXPECT_NE(config_text().find("\"timeout_ms\":" + std::to_string(typed)),
                          std::string::npos);
            } else {
                EXPECT_EQ(state.config.tab_width, width);
                EXPECT_EQ(quarn::ui_text_tab_width(), width);
                EXPECT_NE(config_text().find("\"tab_width\":" + std::to_string(width)),
                          std::string::npos);
            }
            click(ui_->find_all_by_text(icon_glyph(ICON::Settings)).front());
            ASSERT_EQ(ui_active_dialog(), SETTINGS_DIALOG);
            EXPECT_EQ(shell_state.settings_timeout_text, std::to_string(state.config.timeout_ms));
            EXPECT_EQ(shell_state.settings_tab_width_text, std::to_string(state.config.tab_width));
        }
    }
}

TEST_F(SettingsTest, EveryChangeRewritesTheFileAndGermanShowsNextFrame) {
    struct stat before {};
    // A theme row, a checkbox, the language: each one a new config.json.
    click_text("Light");
    click_text("Dark");
    EXPECT_EQ(state.config.theme, Theme::Dark);
    EXPECT_NE(config_text().find("\"theme\":1"), std::string::npos);
    ::stat((data_ / "config.json").c_str(), &before);
    click(text("Follow Redirects")->parent->last);
    EXPECT_TRUE(state.config.follow_redirects);
    EXPECT_NE(config_text().find("\"follow_redirects\":true"), std::string::npos);
    click_text("English");
    click_text("Deutsch");
    EXPECT_NE(config_text().find("\"language\":1"), std::string::npos);
    EXPECT_NE(text("Einstellungen"), nullptr);
    EXPECT_NE(text("Deutsch"), nullptr);
    EXPECT_NE(text("Dark"), nullptr) << "theme names stay as they are";
}

// The toasts shown so far with `kind`, oldest first.
std::vector<std::string> toasts_of(ToastKind kind) {
    std::vector<std::string> out;
    for (const Toast& t : toast_state.toasts) {
        if (t.kind == kind) out.push_back(t.message);
    }
    return out;
}

// A change that cannot be written (config.json is a folder) is told by an Error toast at once;
// the loop then wakes by itself to try again, writes the file once nothing is in the way,
// and tells that once.
TEST_F(SettingsTest, AChangeThatCannotBeWrittenIsToldAndWrittenByALaterTry) {
    fs::create_directories(data_ / "config.json");
    click(text("Follow Redirects")->parent->last);
    ASSERT_TRUE(state.config.follow_redirects);
    EXPECT_EQ(toasts_of(ToastKind::Error),
              std::vector<std::string>{"Your settings could not be saved: Is a directory"});

    fs::remove(data_ / "config.json");
    // No input from here on: the toast's frames go on, and the try comes when its time has.
    for (int i = 0; i < 400 && config_text().empty(); ++i) {
        turn();
        ui_->advance_ms(16);
    }
    EXPECT_NE(config_text().find("\"follow_redirects\":true"), std::string::npos);
    settle();
    EXPECT_EQ(toasts_of(ToastKind::Success),
              std::vector<std::string>{"Your settings are saved again."});
}

// Ending the run while the settings still cannot be written says so in a message box (and
// the log), with why; when the last try writes them, nothing is said.
TEST_F(SettingsTest, EndingTheRunWhileTheSettingsCannotBeWrittenSaysSo) {
    fs::create_directories(data_ / "config.json");
    click(text("Follow Redirects")->parent->last);
    quarn::HeadlessBackend& os = ui_->os();
    LogRecorder log;
    shutdown_save_settings();
    shutdown_tell_unsaved(true);
    EXPECT_EQ(os.last_error_caption, "Tallowfern");
    EXPECT_EQ(os.last_error_text,
              "Tallowfern could not save everything before closing:\n\n"
              "Your settings could not be saved: Is a directory");
    EXPECT_TRUE(std::any_of(log.lines.begin(), log.lines.end(), [](const LogRecorder::Line& l) {
        return l.level == LogLevel::Error &&
               l.text.rfind("Closing with changes that could not be saved:", 0) == 0;
    }));

    fs::remove(data_ / "config.json");
    os.last_error_text.clear();
    shutdown_save_settings();
    shutdown_tell_unsaved(true);
    EXPECT_EQ(os.last_error_text, "");
    EXPECT_NE(config_text().find("\"follow_redirects\":true"), std::string::npos);
}

class SettingsLoadTest : public DataFolderTest {};

// The start-up's settings load and fill: the active tab index reset, and the Settings dialog's two
// text buffers filled from the settings as read (tab width clamped).
TEST_F(SettingsLoadTest, FillsTheSettingsTexts) {
    struct Case {
        const char* file;  // nullptr: no config.json
        const char* tab_text;
        const char* timeout_text;
    } cases[] = {
        {nullptr, "4", "5000"},
        {R"({"tab_width": 40})", "16", "5000"},
        {R"({"tab_width": -7})", "1", "5000"},
        {R"({"timeout_ms": -5})", "4", "-5"},
        {"// comment\n{'timeout_ms': +10, /* c */ tab_width: 3,}", "3", "10"},
    };
    TempDir dir;
    const char* old = std::getenv("XDG_DATA_HOME");
    const std::optional<std::string> old_xdg = old ? std::optional<std::string>(old) : std::nullopt;
    setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
    for (const Case& c : cases) {
        std::filesystem::remove_all(dir / "tallowfern");
        if (c.file) write_file(dir / "tallowfern" / "config.json", c.file);
        state.active_tab_index = 3;
        shell_state.settings_tab_width_text = "x";
        shell_state.settings_timeout_text = "x";
        EXPECT_TRUE(load_config_and_initialize_state());
        settings_texts_fill(state.config);
        EXPECT_EQ(state.active_tab_index, -1);
        EXPECT_EQ(shell_state.settings_tab_width_text, c.tab_text) << (c.file ? c.file : "none");
        EXPECT_EQ(shell_state.settings_timeout_text, c.timeout_text) << (c.file ? c.file : "none");
    }
    if (old_xdg) {
        setenv("XDG_DATA_HOME", old_xdg->c_str(), 1);
    } else {
        unsetenv("XDG_DATA_HOME");
    }
}

class AboutTest : public TopBarTest {};

TEST_F(AboutTest, ValuesStart72PixelsFromTheRowInBothLanguages) {
    for (Language l : {Language::English, Language::German}) {
        i18n_use_language(l);
        ui_dialog_open(ABOUT_DIALOG);
        redraw();
        for (std::string_view value : {std::string_view("v0.5.0"), commit_id()}) {
            Box* v = text(value);
            ASSERT_NE(v, nullptr) << value;
            EXPECT_EQ(v->rect.x0 - v->parent->rect.x0, 72) << value;
        }
        ui_dialog_close();
    }
}

// Every page shows its sentence, its copyright line, its whole licence text (scrolled) and its
// licence link; the text keeps one
// height whatever the page (the dialog never moves under the pointer), and the whole dialog,
// tabs and footer, stays inside the default window in both languages.
TEST_F(AboutTest, EveryLicenceTabWithItsSentenceCopyrightAndLink) {
    for (Language l : {Language::English, Language::German}) {
        SCOPED_TRACE(l == Language::German ? "German" : "English");
        i18n_use_language(l);
        ui_dialog_open(ABOUT_DIALOG);
        redraw();
        float text_height = -1;
        for (std::int64_t i = 0; i < LICENCE_TAB_COUNT; ++i) {
            const LicenceTab& tab = LICENCE_TABS[i];
            SCOPED_TRACE(tab.name);
            // Library names stay as they are; the fonts' tab is named in the language.
            const std::string_view name = i18n_get(tab.name);
            if (l == Language::German) {
                EXPECT_NE(name, "Fonts");
            }
            click_text(name);
            EXPECT_EQ(shell_state.about_dialog_tab, i);
            Box* sentence = text(i18n_get(tab.sentence));
            ASSERT_NE(sentence, nullptr);
            if (!tab.copyright.empty()) {
                EXPECT_NE(text(tab.copyright), nullptr);
            }
            std::string link(i18n_get("%s License"));
            link.replace(link.find("%s"), 2, name);
            EXPECT_NE(text(link), nullptr) << link;

            const Box* column = sentence->parent;
            // The whole licence text, in the same scroll box.
            const Box* whole = text(tab.text);
            ASSERT_NE(whole, nullptr);
            EXPECT_EQ(whole->parent, column);
            EXPECT_TRUE(column->flags.has(quarn::Flag::ScrollableY));
            const float h = column->rect.y1 - column->rect.y0;
            EXPECT_LE(h, LICENCE_TEXT_MAX_HEIGHT);
            if (text_height < 0) text_height = h;
            EXPECT_EQ(h, text_height);
            for (std::string_view inside :
                 {i18n_get("Close"), i18n_get("Report Bug"), i18n_get(LICENCE_TABS[0].name),
                  i18n_get(LICENCE_TABS[LICENCE_TAB_COUNT - 1].name)}) {
                const Box* b = text(inside);
                ASSERT_NE(b, nullptr) << inside;
                EXPECT_GE(b->rect.y0, 0) << inside;
                EXPECT_LE(b->rect.y1, 600) << inside;
            }
        }
        ui_dialog_close();
    }
    // Kept across closing and opening.
    ui_dialog_open(ABOUT_DIALOG);
    redraw();
    EXPECT_NE(text(i18n_get(LICENCE_TABS[LICENCE_TAB_COUNT - 1].sentence)), nullptr);
    for (const LicenceTab& t : LICENCE_TABS) {
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(TF_SOURCE_DIR) /
                                            "assets/licenses" / (std::string(t.name) + ".txt")))
            << t.name;
    }
}

TEST_F(AboutTest, ShortcutListIsAsTallAsItsRowsUpTo420) {
    for (Language l : {Language::English, Language::German}) {
        i18n_use_language(l);
        ui_dialog_open(SHORTCUTS_DIALOG);
        redraw();
        Box* first = text(i18n_get("Toggle shortcuts dialogs"));
        ASSERT_NE(first, nullptr);
        // row text -> lines column -> row -> list
        Box* list = first->parent->parent->parent;
        const float h = list->rect.y1 - list->rect.y0;
        EXPECT_EQ(h, shortcut_list_height());
        EXPECT_LE(h, 420);
        EXPECT_GT(list->content_size[1], h - 1) << "the rows fill or overflow it";
        // The keys are named as the language's keyboards (and the status bar's hint) name
        // them.
        const bool german = l == Language::German;
        for (const auto& [en, de] : {std::pair{"Ctrl+Up", "Strg+Hoch"},
                                     {"Ctrl+Down", "Strg+Runter"},
                                     {"Ctrl+Shift+I", "Strg+Umschalt+I"},
                                     {"Ctrl+Enter", "Strg+Eingabe"},
                                     {"Ctrl+Shift+Tab", "Strg+Umschalt+Tab"}}) {
            EXPECT_EQ(ui_->find_all_by_text(german ? de : en).size(), 1u) << en;
            EXPECT_EQ(ui_->find_all_by_text(german ? en : de).size(), 0u) << en;
        }
        // The key cap of Ctrl+/ is how the status bar's hint begins.
        const std::string cap = german ? "Strg+/" : "Ctrl+/";
        EXPECT_EQ(ui_->find_all_by_text(cap).size(), 1u);
        EXPECT_EQ(i18n_get("Ctrl+/ for shortcuts").substr(0, cap.size()), cap);
        ui_dialog_close();
    }
}

TEST(OpenLink, OnlyHttpAddressesReachXdgOpenAsOneArgument) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("tf-xdg-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::filesystem::path log = dir / "args";
    {
        // Each call writes its whole line at once: the two calls run side by side, and lines
        // written in pieces could interleave.
        std::ofstream stub(dir / "xdg-open");
        stub << "#!/bin/sh\nline=\nfor a in \"$@\"; do line=\"$line[$a]\"; done\n"
             << "printf '%s\\n' \"$line\" >> '" << log.string() << "'\n";
    }
    std::filesystem::permissions(dir / "xdg-open", std::filesystem::perms::owner_all);
    const std::string old_path = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", (dir.string() + ":" + old_path).c_str(), 1);

    const std::string_view refused[] = {"file:///etc/passwd",  "javascript:alert(1)",
                                        "ftp://example.test/", "https://a.test/ --help",
                                        "-https://a.test/",    ""};
    for (std::string_view url : refused) EXPECT_EQ(open_link(url), 0) << url;
    const std::string address = "https://example.test/a?b=c&d='e'";
    EXPECT_GT(open_link(address), 0);
    EXPECT_GT(open_link("http://example.test/"), 0);
    std::string got;
    // Up to 30 s: the two stub processes start slowly on a busy machine.
    for (int i = 0; i < 1500; ++i) {
        got = read_file(log);
        if (std::count(got.begin(), got.end(), '\n') >= 2) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    setenv("PATH", old_path.c_str(), 1);
    const bool a = got == "[" + address + "]\n[http://example.test/]\n";
    const bool b = got == "[http://example.test/]\n[" + address + "]\n";
    EXPECT_TRUE(a || b) << got;
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tf::testing

namespace tf::testing {
namespace {

TEST_F(TopBarTest, CtrlSlashTogglesTheShortcutsListWithOrWithoutTabs) {
    for (int tabs : {0, 1}) {
        SCOPED_TRACE(tabs);
        if (tabs) open_request("a");
        redraw();
        ui_->key(quarn::Scancode::SLASH, {quarn::Scancode::LEFT_CTRL});
        settle();
        EXPECT_EQ(ui_active_dialog(), SHORTCUTS_DIALOG);
        ui_->key(quarn::Scancode::T, {quarn::Scancode::LEFT_CTRL});
        settle();
        EXPECT_EQ(state.tabs.size(), static_cast<std::size_t>(tabs)) << "Ctrl+T is dead";
        ui_->key(quarn::Scancode::SLASH, {quarn::Scancode::LEFT_CTRL});
        settle();
        EXPECT_EQ(ui_active_dialog(), 0u);
    }
}

}  // namespace
}  // namespace tf::testing
