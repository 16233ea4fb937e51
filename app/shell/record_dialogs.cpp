// The dialogs that create, rename, delete and move workspaces, collections, requests and
// environments: one table-driven body for the seven name dialogs, one for the four deletes
// and one for the two moves.
#include <string>
#include <utility>

#include "app/actions/app_state.h"
#include "app/actions/creators.h"
#include "app/actions/tree.h"
#include "app/model/i18n.h"
#include "app/shell/dialog.h"
#include "app/shell/dialog_bodies.h"
#include "app/shell/shell_state.h"
#include "app/shell/topbar.h"
#include "app/views/views_state.h"
#include "app/widgets/buttons.h"
#include "app/widgets/text_input.h"
#include "app/widgets/theme.h"
#include "base/text.h"
#include "engine/widgets/ui_widgets.h"

using quarn::pop_parent;
using quarn::size_children;
using quarn::size_pct;
using quarn::size_px;

namespace tf {

namespace {

// ---- name dialogs ------------------------------------------------------------------------

bool always() {
    // For dialogs with no record pointer to check: they create something or address their record
    // by index.
    return true;
}
// Guards the action of Rename Collection, which dereferences this pointer without a check of its
// own.
bool has_dialog_collection() {
    return views_state.dialog_collection != nullptr;
}
bool has_request_collection() {
    return views_state.dialog_request_collection != nullptr;
}

// One row describes a whole name dialog; draw_name_dialog does the rest. Titles, placeholders and
// button texts are stored untranslated and looked up at each draw, so a change of language shows
// at once.
struct NameDialog {
    std::string_view title;
    std::string_view placeholder;
    std::uint32_t input_id;
    // The text being edited, owned by the shell or views state. Create and rename dialogs of one
    // kind share it, and drawing never resets it, so it has to hold the right text before the
    // dialog opens.
    std::string* buffer;
    std::string_view button;
    // Called only with a name that is not blank and only when target_set holds.
    void (*action)(std::string_view trimmed);
    // Checked at each draw: while it is false the button is disabled and Enter does not run the
    // action.
    bool (*target_set)();
    bool enter_on_blank;  // Enter closes the dialog even when the name is blank
};

// The draw functions at the end pick rows by position, so a row added or moved here means changing
// their indices too. The captureless lambdas convert to plain function pointers and read the
// dialog's target when they run, not when the table is built.
const NameDialog NAME_DIALOGS[] = {
    {i18n_noop("Create Workspace"), i18n_noop("Workspace name"), CREATE_WORKSPACE_NAME_INPUT,
     &shell_state.workspace_name_text, i18n_noop("Create"),
     [](std::string_view name) { create_workspace(name); }, always, true},
    {i18n_noop("Rename Workspace"), i18n_noop("Workspace name"), RENAME_WORKSPACE_NAME_INPUT,
     &shell_state.workspace_name_text, i18n_noop("Save"),
     [](std::string_view name) { rename_workspace(shell_state.workspace_dialog_index, name); },
     always, false},
    {i18n_noop("New Collection"), i18n_noop("Collection name"), CREATE_COLLECTION_NAME_INPUT,
     &views_state.collection_name_text, i18n_noop("Create"),
     [](std::string_view name) { create_collection(name, views_state.new_collection_parent); },
     always, false},
    {i18n_noop("Rename Collection"), i18n_noop("Collection name"), 0x3DD7A839,
     &views_state.collection_name_text, i18n_noop("Save"),
     [](std::string_view name) { rename_collection(*views_state.dialog_collection, name); },
     has_dialog_collection, false},
    {i18n_noop("Rename Request"), i18n_noop("Request name"), 0xBCA545B2,
     &views_state.request_name_text, i18n_noop("Save"),
     [](std::string_view name) {
         // The request is addressed by collection and id, so no pointer to the request itself is
         // held while the dialog is open.
         rename_collection_request(*views_state.dialog_request_collection,
                                   views_state.dialog_request_id, name);
     },
     has_request_collection, false},
    {i18n_noop("Create Environment"), i18n_noop("Environment name"), CREATE_ENVIRONMENT_NAME_INPUT,
     &views_state.environment_name_text, i18n_noop("Create"),
     [](std::string_view name) { create_environment(name); }, always, false},
    {i18n_noop("Rename Environment"), i18n_noop("Environment name"), 0xB20F9ADA,
     &views_state.environment_name_text, i18n_noop("Save"),
     [](std::string_view name) { rename_environment(views_state.environment_dialog_index, name); },
     always, false},
};

void draw_name_dialog(const NameDialog& d) {
    std::string& buffer = *d.buffer;
    dialog_title(i18n_get(d.title));
    quarn::ui_spacer(size_px(16));
    quarn::ui_set_next_pref_width({quarn::SizeKind::PercentOfParent, 1.0f, 0.0f});
    quarn::TextInputOptions options;
    options.placeholder = i18n_get(d.placeholder);
    options.max_len = 64;
    const quarn::TextInputResult input = draw_text_input(d.input_id, &buffer, options);
    // An own copy of the trimmed text, so the action's argument does not depend on the edit
    // buffer. "  Test " gives "Test"; only spaces gives an empty name, and the dialog is not
    // ready.
    const std::string name(trim(buffer));
    const bool ready = !name.empty() && d.target_set();
    // Enter on a blank name closes Create Workspace without creating anything; in the other
    // dialogs it has no effect and they stay open.
    if (input.submitted && (ready || d.enter_on_blank)) {
        if (ready) d.action(name);
        ui_dialog_close();
        // The dialog is closed, so its button is not drawn, and the action cannot run a second
        // time in this frame.
        return;
    }
    quarn::ui_spacer(size_px(16));
    quarn::ui_set_next_pref_width({quarn::SizeKind::PercentOfParent, 1.0f, 0.0f});
    // `ready` goes in to draw the button enabled or disabled and is tested again here, so the
    // action never runs on a blank name or a missing target.
    if (draw_button_with_box(i18n_get(d.button), ButtonVariant::Primary, ButtonSize::Medium, ready)
            .clicked &&
        ready) {
        d.action(name);
        ui_dialog_close();
    }
}

// ---- delete and move dialogs -------------------------------------------------------------

Workspace* dialog_workspace() {
    // The index is signed and may match no workspace: with 3 workspaces 0 to 2 are valid, while -1
    // and 3 give nullptr.
    const std::int64_t k = shell_state.workspace_dialog_index;
    if (k < 0 || k >= static_cast<std::int64_t>(state.records.workspaces.size())) return nullptr;
    return &state.records.workspaces[static_cast<std::size_t>(k)];
}

// The index counts within the active workspace, so the same number means another environment once
// a different workspace is active.
Environment* dialog_environment() {
    Workspace* w = active_workspace();
    const std::int64_t i = views_state.environment_dialog_index;
    if (!w || i < 0 || i >= static_cast<std::int64_t>(w->environments.size())) return nullptr;
    return w->environments[static_cast<std::size_t>(i)].get();
}

// Looks the request up by id at each draw; when the collection or the request is gone the name is
// empty. The view points into the record and must not be used after the record is deleted.
std::string_view dialog_request_name() {
    Collection* c = views_state.dialog_request_collection;
    if (!c) return {};
    Request* r = find_request_in(*c, views_state.dialog_request_id);
    return r ? std::string_view(r->name) : std::string_view();
}

std::string_view workspace_name() {
    const Workspace* w = dialog_workspace();
    return w ? std::string_view(w->name) : std::string_view();
}
std::string_view collection_name() {
    const Collection* c = views_state.dialog_collection;
    return c ? std::string_view(c->name) : std::string_view();
}
std::string_view environment_name() {
    const Environment* e = dialog_environment();
    return e ? std::string_view(e->name) : std::string_view();
}

// A dialog about an existing record: record_name supplies the name for the title and gives an
// empty one when the record is missing, message is translated when drawn, and action runs after
// the confirmation.
struct RecordDialog {
    std::string_view (*record_name)();
    std::string_view message;
    void (*action)();
};

// Rows are picked by position in the draw functions below.
const RecordDialog DELETE_DIALOGS[] = {
    {workspace_name,
     i18n_noop("This will permanently remove the workspace and all of its collections. This action "
               "cannot be undone."),
     [] { delete_workspace(shell_state.workspace_dialog_index); }},
    {collection_name, i18n_noop("Are you sure you want to permanently delete this collection?"),
     [] {
         // The pointer is taken out of the shared state before the collection is deleted, so
         // nothing that reads the state afterwards finds a pointer to a deleted record. A null
         // pointer makes the action do nothing.
         Collection* c = std::exchange(views_state.dialog_collection, nullptr);
         if (c) delete_collection(*c);
     }},
    {dialog_request_name, i18n_noop("Are you sure you want to permanently delete this request?"),
     [] {
         Collection* c = std::exchange(views_state.dialog_request_collection, nullptr);
         if (c) delete_request(*c, views_state.dialog_request_id);
     }},
    {environment_name, i18n_noop("Are you sure you want to permanently delete this environment?"),
     [] { delete_environment(views_state.environment_dialog_index); }},
};

// Both actions read the target index that draw_move_dialog has checked just before.
const RecordDialog MOVE_DIALOGS[] = {
    {collection_name,
     i18n_noop("Move this collection to another workspace. It will appear there as a top-level "
               "collection."),
     [] {
         // Cleared as in the delete dialog, so the views state keeps no pointer to a collection
         // that has left this workspace.
         Collection* c = std::exchange(views_state.dialog_collection, nullptr);
         if (c) move_collection_to_workspace(*c, views_state.move_target_workspace_index);
     }},
    {environment_name, i18n_noop("Move this environment to another workspace."),
     [] {
         move_environment_to_workspace(views_state.environment_dialog_index,
                                       views_state.move_target_workspace_index);
     }},
};

// Cancel and the confirming button at the row's left edge; true when the latter was clicked.
bool confirm_row(std::string_view confirm, bool enabled) {
    // Both buttons are drawn before either click is acted on, so the row is always complete and
    // its parent is popped before the dialog closes.
    quarn::ui_set_next_pref_width(size_pct(1.0f));
    quarn::ui_set_next_pref_height(size_children());
    quarn::ui_set_next_align_y(quarn::Align::Center);
    quarn::ui_row();
    const bool cancel =
        draw_button_with_box(i18n_get("Cancel"), ButtonVariant::LinkColored, ButtonSize::Medium)
            .clicked;
    quarn::ui_spacer(size_px(24));
    const bool ok =
        draw_button_with_box(confirm, ButtonVariant::Primary, ButtonSize::Medium, enabled).clicked;
    pop_parent();
    if (cancel) ui_dialog_close();
    // Cancel wins should both report a click in one frame, and a disabled button never confirms.
    // The caller closes the dialog after its action; only Cancel closes it here.
    return ok && enabled && !cancel;
}

// The title is drawn before the action runs, so the name it shows still belongs to a living
// record.
void draw_delete_dialog(const RecordDialog& d) {
    dialog_title(dialog_format_name(i18n_get("Delete \"%s\"?"), d.record_name()));
    quarn::ui_spacer(size_px(16));
    dialog_muted_wrapped(i18n_get(d.message));
    quarn::ui_spacer(size_px(16));
    if (confirm_row(i18n_get("Delete"), true)) {
        d.action();
        ui_dialog_close();
    }
}

void draw_move_dialog(const RecordDialog& d) {
    dialog_title(dialog_format_name(i18n_get("Move \"%s\""), d.record_name()));
    quarn::ui_spacer(size_px(16));
    dialog_muted_wrapped(i18n_get(d.message));
    quarn::ui_spacer(size_px(16));
    draw_workspace_picker();
    quarn::ui_spacer(size_px(16));
    const std::int64_t t = views_state.move_target_workspace_index;
    // A negative index means no target is chosen, and the active workspace is refused because the
    // record is already there. With workspace 0 active, 1 enables the button while -1 and 0 do
    // not.
    const bool enabled = t >= 0 && t != state.records.active_workspace_index;
    if (confirm_row(i18n_get("Move"), enabled)) {
        // The upper bound is checked only on confirmation: an index past the last workspace closes
        // the dialog without moving anything.
        if (t < static_cast<std::int64_t>(state.records.workspaces.size())) d.action();
        ui_dialog_close();
    }
}

}  // namespace

// The index here and in the functions below is the row's position in the table.
void draw_create_workspace_dialog() {
    draw_name_dialog(NAME_DIALOGS[0]);
}
void draw_rename_workspace_dialog() {
    draw_name_dialog(NAME_DIALOGS[1]);
}
void draw_new_collection_dialog() {
    draw_name_dialog(NAME_DIALOGS[2]);
}
void draw_rename_collection_dialog() {
    draw_name_dialog(NAME_DIALOGS[3]);
}
void draw_rename_request_dialog() {
    draw_name_dialog(NAME_DIALOGS[4]);
}
void draw_create_environment_dialog() {
    draw_name_dialog(NAME_DIALOGS[5]);
}
void draw_rename_environment_dialog() {
    draw_name_dialog(NAME_DIALOGS[6]);
}

void draw_delete_workspace_dialog() {
    draw_delete_dialog(DELETE_DIALOGS[0]);
}
void draw_delete_collection_dialog() {
    draw_delete_dialog(DELETE_DIALOGS[1]);
}
void draw_delete_request_dialog() {
    draw_delete_dialog(DELETE_DIALOGS[2]);
}
void draw_delete_environment_dialog() {
    draw_delete_dialog(DELETE_DIALOGS[3]);
}

void draw_move_collection_dialog() {
    draw_move_dialog(MOVE_DIALOGS[0]);
}
void draw_move_environment_dialog() {
    draw_move_dialog(MOVE_DIALOGS[1]);
}

}  // namespace tf
