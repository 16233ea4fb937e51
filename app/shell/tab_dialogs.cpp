// The rename-tab and unsaved-changes dialogs, and the hooks through which the tab actions
// open and close them.
#include <string>

#include "app/actions/tabs.h"
#include "app/actions/app_state.h"
#include "app/model/i18n.h"
#include "app/shell/dialog.h"
#include "app/shell/dialog_bodies.h"
#include "app/shell/tab_bar.h"
#include "app/widgets/buttons.h"
#include "app/widgets/text_input.h"
#include "app/widgets/theme.h"
#include "base/log.h"
#include "base/text.h"
#include "engine/widgets/ui_widgets.h"

using quarn::pop_parent;
using quarn::size_children;
using quarn::size_pct;
using quarn::size_px;

namespace tf {

void draw_rename_dialog() {
    ShellState& sh = state.shell;
    const std::int64_t index = sh.rename_tab_index;
    TF_ENSURE(index >= 0 && index < static_cast<std::int64_t>(state.tabs.size()),
              "Invalid tab index for rename dialog");
    TabItem& tab = state.tabs[static_cast<std::size_t>(index)];
    switch (tab.kind) {
        case TabKind::Request:
            dialog_title(i18n_get("Rename Request"));
            break;
        case TabKind::Collection:
            dialog_title(i18n_get("Rename Collection"));
            break;
        case TabKind::Environment:
            dialog_title(i18n_get("Rename Environment"));
            break;
        case TabKind::None:
            TF_ENSURE(false, "Invalid tab index for rename dialog");
    }
    quarn::ui_spacer(size_px(16));
    quarn::ui_set_next_pref_width(size_pct(1.0f));
    quarn::TextInputOptions options;
    options.placeholder = i18n_get("Name");
    options.max_len = 64;
    const quarn::TextInputResult input =
        draw_text_input(RENAME_TAB_NAME_INPUT, &sh.rename_tab_text, options);
    quarn::ui_spacer(size_px(16));
    const bool named = !trim(sh.rename_tab_text).empty();
    quarn::ui_set_next_pref_width(size_pct(1.0f));
    const bool save =
        draw_button_with_box(i18n_get("Save"), ButtonVariant::Primary, ButtonSize::Medium, named)
            .clicked;
    if (named && (save || input.submitted)) {
        rename_tab(tab, sh.rename_tab_text);
        ui_dialog_close();
    }
}

void draw_unsaved_changes_dialog() {
    const std::size_t n = state.close_flow.tabs_to_save.size();
    if (n == 0) return;
    if (n == 1) {
        dialog_title(dialog_format_name(i18n_get("Save changes to \"%s\"?"),
                                        state.close_flow.tabs_to_save.front()->name));
        quarn::ui_spacer(size_px(16));
        dialog_muted_wrapped(i18n_get("Your changes will be lost if you don't save them."));
    } else {
        dialog_title(i18n_get("Do you want to save?"));
        quarn::ui_spacer(size_px(16));
        std::string text(
            i18n_get("You have %d tabs with unsaved changes. Do you want to save them?"));
        if (const auto p = text.find("%d"); p != std::string::npos) {
            text.replace(p, 2, std::to_string(n));
        }
        dialog_muted_wrapped(text);
    }
    quarn::ui_spacer(size_px(16));
    quarn::ui_set_next_pref_width(size_pct(1.0f));
    quarn::ui_set_next_pref_height(size_children());
    quarn::ui_set_next_align_y(quarn::Align::Center);
    quarn::ui_row();
    const bool cancel =
        draw_button_with_box(i18n_get("Cancel"), ButtonVariant::LinkColored, ButtonSize::Medium)
            .clicked;
    quarn::ui_spacer({quarn::SizeKind::PercentOfParent, 1.0f, 0.0f});
    const bool discard = draw_button_with_box(i18n_get("Discard Changes"),
                                              ButtonVariant::SecondaryColored, ButtonSize::Medium)
                             .clicked;
    quarn::ui_spacer(size_px(16));
    const bool save =
        draw_button_with_box(i18n_get("Save"), ButtonVariant::Primary, ButtonSize::Medium).clicked;
    pop_parent();
    if (cancel) {
        unsaved_changes_cancel();
    } else if (discard) {
        unsaved_changes_discard();
    } else if (save) {
        save_and_close_pending_tabs();
    }
}

void install_tab_dialogs() {
    TabDialogs d;
    d.open_unsaved_changes = [] { ui_dialog_open(CLOSE_TAB_CONFIRM_DIALOG); };
    d.close_unsaved_changes = [] {
        if (ui_active_dialog() == CLOSE_TAB_CONFIRM_DIALOG) ui_dialog_close();
    };
    d.open_save_to_collection = [] {
        // The name starts as the request's own; no collection is picked yet.
        state.shell.save_dialog_collection = nullptr;
        if (const Request* r = state.close_flow.save_dialog_request)
            state.shell.save_request_name_text = r->name;
        state.shell.save_picker_expanded.clear();
        ui_dialog_open(SAVE_REQUEST_DIALOG);
        quarn::ui_focus_text_input(SAVE_REQUEST_NAME_INPUT, true);
    };
    d.close_save_to_collection = [] {
        state.shell.save_dialog_collection = nullptr;
        if (ui_active_dialog() == SAVE_REQUEST_DIALOG) ui_dialog_close();
    };
    set_tab_dialogs(std::move(d));
    set_focus_text_input_hook([](std::uint32_t key) { quarn::ui_focus_text_input(key, false); });
}

}  // namespace tf
