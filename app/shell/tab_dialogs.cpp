// The rename-tab and unsaved-changes dialogs, and the shell's side of the close flow: opening
// and closing its dialogs as the tab actions ask.
#include <string>

#include "app/actions/app_state.h"
#include "app/actions/tabs.h"
#include "app/model/i18n.h"
#include "app/model/lifecycle.h"
#include "app/shell/dialog.h"
#include "app/shell/dialog_bodies.h"
#include "app/shell/shell_state.h"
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

// The typed name lives in the shell state rather than in this function, so it survives from frame
// to frame; the tab's record changes only on a confirmed save, and dismissing the dialog leaves it
// as it was.
void draw_rename_dialog() {
    ShellState& sh = shell_state;
    // The tab is found by its serial on every frame: one closed meanwhile ends the dialog
    // without renaming anything, one moved is still the one renamed.
    const std::int64_t index = find_tab_by_serial(sh.rename_tab_serial);
    if (index < 0) {
        ui_dialog_close();
        return;
    }
    // The lookup above returned a non-negative index, so the cast cannot wrap. The reference is
    // taken anew each frame, because the tab list may have changed since the last one.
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
    // Trimming serves this test only: a name of nothing but spaces counts as empty and disables
    // Save, while the rename receives the text exactly as typed.
    const bool named = !trim(sh.rename_tab_text).empty();
    quarn::ui_set_next_pref_width(size_pct(1.0f));
    const bool save =
        draw_button_with_box(i18n_get("Save"), ButtonVariant::Primary, ButtonSize::Medium, named)
            .clicked;
    // Submitting from the text field bypasses the button's enabled state, so the name has to be
    // tested here again.
    if (named && (save || input.submitted)) {
        rename_tab(tab, sh.rename_tab_text);
        ui_dialog_close();
    }
}

void draw_unsaved_changes_dialog() {
    // A Save that waited for a tab still opening goes on once it is open.
    if (const CloseFlowDialog next = close_flow_resume_save(); next != CloseFlowDialog::Unchanged) {
        show_close_flow_dialog(next);
        // The resumed save may have ended the flow or moved on to the collection picker. This body
        // then no longer belongs to the dialog in front, so nothing more of it is drawn.
        if (ui_active_dialog() != CLOSE_TAB_CONFIRM_DIALOG) return;
    }
    // Counted after the resume above, which may have changed the list.
    const std::size_t n = state.close_flow.tabs_to_save.size();
    if (n == 0) return;
    if (n == 1) {
        const Request* r = request_of_tab(state.close_flow.tabs_to_save.front());
        dialog_title(dialog_format_name(i18n_get("Save changes to \"%s\"?"), r ? r->name : ""));
        quarn::ui_spacer(size_px(16));
        dialog_muted_wrapped(i18n_get("Your changes will be lost if you don't save them."));
    } else {
        dialog_title(i18n_get("Do you want to save?"));
        quarn::ui_spacer(size_px(16));
        // The translation is copied into a string of its own so that the count can replace the two
        // characters of the placeholder: with n = 3 it reads "You have 3 tabs…". A translation
        // without the placeholder is shown unaltered.
        std::string text(
            i18n_get("You have %d tabs with unsaved changes. Do you want to save them?"));
        if (const auto p = text.find("%d"); p != std::string::npos) {
            text.replace(p, 2, std::to_string(n));
        }
        dialog_muted_wrapped(text);
    }
    // Zero means that no tab is being waited for; any other value is the tab whose request must
    // finish opening before the save can go on.
    const std::int64_t waits_for = close_flow_waits_for();
    if (waits_for != 0) {
        // Save was answered; the request of this tab is still being opened.
        const Request* r = request_of_tab(waits_for);
        quarn::ui_spacer(size_px(8));
        dialog_muted_wrapped(
            dialog_format_name(i18n_get("Saving once \"%s\" has opened…"), r ? r->name : ""));
    }
    quarn::ui_spacer(size_px(16));
    quarn::ui_set_next_pref_width(size_pct(1.0f));
    quarn::ui_set_next_pref_height(size_children());
    quarn::ui_set_next_align_y(quarn::Align::Center);
    quarn::ui_row();
    const bool cancel =
        draw_button_with_box(i18n_get("Cancel"), ButtonVariant::LinkColored, ButtonSize::Medium)
            .clicked;
    // Takes the width the three buttons leave, which keeps Cancel at the left and pushes Discard
    // Changes and Save to the right.
    quarn::ui_spacer({quarn::SizeKind::PercentOfParent, 1.0f, 0.0f});
    const bool discard = draw_button_with_box(i18n_get("Discard Changes"),
                                              ButtonVariant::SecondaryColored, ButtonSize::Medium)
                             .clicked;
    quarn::ui_spacer(size_px(16));
    // Disabled while a save is already waiting, so it can't be answered twice; Cancel and Discard
    // Changes stay available as ways out of the wait.
    const bool save = draw_button_with_box(i18n_get("Save"), ButtonVariant::Primary,
                                           ButtonSize::Medium, waits_for == 0)
                          .clicked;
    pop_parent();
    // The clicks are acted on only after the row is popped, so the dialog changes once its layout
    // is complete. At most one answer is taken per frame.
    if (cancel) {
        show_close_flow_dialog(unsaved_changes_cancel());
    } else if (discard) {
        show_close_flow_dialog(unsaved_changes_discard());
    } else if (save) {
        show_close_flow_dialog(save_and_close_pending_tabs());
    }
}

namespace {

// Drops the picked collection even when the dialog isn't showing, but closes a dialog only if it
// is this one, leaving any other open.
void close_save_to_collection() {
    shell_state.save_dialog_collection = nullptr;
    if (ui_active_dialog() == SAVE_REQUEST_DIALOG) ui_dialog_close();
}

}  // namespace

// Turns the outcome of a close-flow step into dialog changes. Each step of the flow in this file
// passes its result through here, so the flow itself never has to touch the dialogs.
void show_close_flow_dialog(CloseFlowDialog next) {
    switch (next) {
        case CloseFlowDialog::Unchanged:
            return;
        case CloseFlowDialog::UnsavedChanges:
            ui_dialog_open(CLOSE_TAB_CONFIRM_DIALOG);
            return;
        case CloseFlowDialog::SaveToCollection:
            // Asked afresh for every request: the name starts as the request's own, no
            // collection is picked and the picker is collapsed.
            close_save_to_collection();
            if (const Request* r = request_of_tab(state.close_flow.save_dialog_tab))
                shell_state.save_request_name_text = r->name;
            shell_state.save_picker_expanded.clear();
            ui_dialog_open(SAVE_REQUEST_DIALOG);
            quarn::ui_focus_text_input(SAVE_REQUEST_NAME_INPUT, true);
            return;
        case CloseFlowDialog::Closed:
            // The flow can end from either of its dialogs, so both are checked; an unrelated
            // dialog stays open.
            close_save_to_collection();
            if (ui_active_dialog() == CLOSE_TAB_CONFIRM_DIALOG) ui_dialog_close();
            return;
    }
}

// Starts the flow and shows whatever it asks for first, be it a question or nothing at all.
void close_tabs(std::span<const std::int64_t> indices, std::int64_t activate_after) {
    show_close_flow_dialog(begin_close_tabs(indices, activate_after));
}

void new_focused_request_tab() {
    // The tab must be created before the index below is computed: the new tab is taken to be the
    // last one, so going from four tabs to five gives index 4. The session is saved last, when
    // that tab is already the active one.
    quarn::ui_focus_text_input(url_input_id(new_request_tab()), false);
    state.active_tab_index = static_cast<std::int64_t>(state.tabs.size()) - 1;
    save_session_for_new_tab();
}

}  // namespace tf
