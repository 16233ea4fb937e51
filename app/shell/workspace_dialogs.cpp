// The dialogs that create, rename and delete workspaces.
#include <string>
#include <string_view>

#include "app/actions/app_state.h"
#include "app/actions/creators.h"
#include "app/actions/tree.h"
#include "app/model/i18n.h"
#include "app/shell/dialog_bodies.h"
#include "app/shell/shell_state.h"
#include "app/shell/topbar.h"
#include "app/widgets/dialog_frame.h"

namespace tf {

namespace {

// A condition that holds in every case, for the two tables below, whose callbacks add no check of
// their own.
bool always() {
    return true;
}

// Both tables point at the same shell_state.workspace_name_text, so text typed for one dialog is
// also what the other would find there.
const NameDialog CREATE_WORKSPACE = {i18n_noop("Create Workspace"),
                                     i18n_noop("Workspace name"),
                                     CREATE_WORKSPACE_NAME_INPUT,
                                     &shell_state.workspace_name_text,
                                     i18n_noop("Create"),
                                     [](std::string_view name) { create_workspace(name); },
                                     always,
                                     true};
// The callback reads workspace_dialog_index when it runs, not when this table is built, so the
// index must still mean the same workspace when the new name is saved.
const NameDialog RENAME_WORKSPACE = {
    i18n_noop("Rename Workspace"),
    i18n_noop("Workspace name"),
    RENAME_WORKSPACE_NAME_INPUT,
    &shell_state.workspace_name_text,
    i18n_noop("Save"),
    [](std::string_view name) { rename_workspace(shell_state.workspace_dialog_index, name); },
    always,
    false};

// The name of the workspace the dialog is about, or an empty view when the index is out of range:
// with three workspaces, 0 to 2 give a name, while -1 and 3 do not.
std::string_view workspace_name() {
    const std::int64_t k = shell_state.workspace_dialog_index;
    if (k < 0 || k >= static_cast<std::int64_t>(state.records.workspaces.size())) return {};
    return state.records.workspaces[static_cast<std::size_t>(k)].name;
}

}  // namespace

void draw_create_workspace_dialog() {
    draw_name_dialog(CREATE_WORKSPACE);
}
void draw_rename_workspace_dialog() {
    draw_name_dialog(RENAME_WORKSPACE);
}

void draw_delete_workspace_dialog() {
    // As with renaming, the index is looked up again when the callback runs, so it must not change
    // while the dialog is open.
    draw_delete_dialog(workspace_name(),
                       i18n_noop("This will permanently remove the workspace and all of its "
                                 "collections. This action cannot be undone."),
                       [] { delete_workspace(shell_state.workspace_dialog_index); });
}

}  // namespace tf
