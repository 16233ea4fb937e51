// The sidebar's context menus and the dialogs they open. Menus change nothing but the
// duplicates and new requests they make: names, moves and deletions are the dialogs' work;
// the menus fill the dialog buffers and open the dialog by its id.
#include <string>

#include "app/actions/app_state.h"
#include "app/actions/collection_copies.h"
#include "app/actions/tabs.h"
#include "app/actions/tree.h"
#include "app/model/i18n.h"
#include "app/views/import_export.h"
#include "app/views/ui_sidebar.h"
#include "app/views/views_state.h"
#include "app/widgets/menus.h"
#include "base/text.h"
#include "engine/widgets/ui_floating.h"
#include "engine/widgets/ui_widgets.h"

namespace tf {

using namespace quarn;

namespace {

std::uint32_t dialog(std::string_view name) {
    return fnv1a32(name);
}

bool several_workspaces() {
    return state.records.workspaces.size() > 1;
}

// The first workspace other than the active one.
std::int64_t other_workspace() {
    return state.records.active_workspace_index == 0 ? 1 : 0;
}

// The popup and its column; false (nothing pushed) while the popup is closed.
bool menu_begin(std::string_view popup, float width) {
    context_menu_style();
    if (!ui_popup_begin(fnv1a32(popup), nullptr)) return false;
    ui_set_next_pref_width(size_px(width));
    ui_set_next_pref_height(size_children());
    ui_set_next_padding({8, 8, 8, 8});
    ui_column();
    return true;
}

void menu_end() {
    pop_parent();
    pop_parent();
}

bool item(std::string_view id, std::string_view label, bool danger = false) {
    return draw_context_menu_item(id, label, danger);
}

void gap() {
    ui_spacer(size_px(4));
}

}  // namespace

void open_new_collection_dialog(Collection* parent) {
    views_state.new_collection_parent = parent;
    views_state.collection_name_text.clear();
    ui_dialog_open(dialog("create_collection_dialog"));
    ui_focus_text_input(fnv1a32("create_collection_name_input"));
}

void open_collection_rename_dialog(Collection& collection) {
    views_state.dialog_collection = &collection;
    views_state.collection_name_text = collection.name;
    ui_dialog_open(dialog("rename_collection_dialog"));
    ui_focus_text_input(fnv1a32("rename_collection_name_input"), true);
}

void open_request_rename_dialog(Collection& collection, Ulid id) {
    views_state.dialog_request_collection = &collection;
    views_state.dialog_request_id = id;
    views_state.request_name_text.clear();
    if (const Request* r = find_request_in(collection, id)) views_state.request_name_text = r->name;
    ui_dialog_open(dialog("rename_request_dialog"));
    ui_focus_text_input(fnv1a32("rename_request_name_input"), true);
}

void open_create_environment_dialog() {
    views_state.environment_name_text.clear();
    ui_dialog_open(dialog("create_environment_dialog"));
    ui_focus_text_input(fnv1a32("create_environment_name_input"));
}

void open_environment_rename_dialog(std::int64_t index) {
    views_state.environment_dialog_index = index;
    views_state.environment_name_text.clear();
    const Workspace* ws = active_workspace();
    if (ws && index >= 0 && index < static_cast<std::int64_t>(ws->environments.size())) {
        views_state.environment_name_text = ws->environments[static_cast<std::size_t>(index)]->name;
    }
    ui_dialog_open(dialog("rename_environment_dialog"));
    ui_focus_text_input(fnv1a32("rename_environment_name_input"), true);
}

void draw_collection_context_menu() {
    Collection* c = views_state.context_menu_collection;
    if (!c || !menu_begin(COLLECTION_MENU, 176)) return;
    if (item("ctx_new_request", i18n_get("New Request"))) {
        create_collection_request(*c);
        ui_popup_close();
    }
    gap();
    if (item("ctx_new_folder", i18n_get("New Folder"))) {
        ui_popup_close();
        open_new_collection_dialog(c);
    }
    gap();
    if (item("ctx_coll_rename", i18n_get("Rename"))) {
        ui_popup_close();
        open_collection_rename_dialog(*c);
    }
    gap();
    if (item("ctx_coll_duplicate", i18n_get("Duplicate"))) {
        duplicate_collection(*c);
        ui_popup_close();
    }
    gap();
    if (item("ctx_coll_export", i18n_get("Export"))) {
        ui_popup_close();
        export_collection_to_file(*c);
    }
    if (several_workspaces()) {
        gap();
        if (item("ctx_coll_move", i18n_get("Move to Workspace"))) {
            ui_popup_close();
            views_state.move_target_workspace_index = other_workspace();
            views_state.dialog_collection = c;
            ui_dialog_open(dialog("move_collection_dialog"));
        }
    }
    gap();
    if (item("ctx_coll_delete", i18n_get("Delete"), true)) {
        ui_popup_close();
        views_state.dialog_collection = c;
        ui_dialog_open(dialog("delete_collection_dialog"));
    }
    menu_end();
}

void draw_request_context_menu() {
    Collection* c = views_state.context_menu_collection;
    const Ulid id = views_state.context_menu_request_id;
    if (!c || !menu_begin(REQUEST_MENU, 120)) return;
    if (item("ctx_req_rename", i18n_get("Rename"))) {
        ui_popup_close();
        open_request_rename_dialog(*c, id);
    }
    gap();
    if (item("ctx_req_duplicate", i18n_get("Duplicate"))) {
        duplicate_collection_request(*c, id);
        ui_popup_close();
    }
    gap();
    if (item("ctx_req_delete", i18n_get("Delete"), true)) {
        ui_popup_close();
        views_state.dialog_request_collection = c;
        views_state.dialog_request_id = id;
        ui_dialog_open(dialog("delete_request_dialog"));
    }
    menu_end();
}

void draw_environment_context_menu(std::int64_t index) {
    Workspace* ws = active_workspace();
    if (!ws || index < 0 || index >= static_cast<std::int64_t>(ws->environments.size())) return;
    if (!menu_begin(ENVIRONMENT_MENU, 176)) return;
    if (item("ctx_env_rename", i18n_get("Rename"))) {
        ui_popup_close();
        open_environment_rename_dialog(index);
    }
    if (several_workspaces()) {
        gap();
        if (item("ctx_env_move", i18n_get("Move to Workspace"))) {
            ui_popup_close();
            views_state.environment_dialog_index = index;
            views_state.move_target_workspace_index = other_workspace();
            ui_dialog_open(dialog("move_environment_dialog"));
        }
    }
    gap();
    if (item("ctx_env_export", i18n_get("Export"))) {
        ui_popup_close();
        Environment& e = *ws->environments[static_cast<std::size_t>(index)];
        export_environment_to_file(e);
    }
    gap();
    if (item("ctx_env_delete", i18n_get("Delete"), true)) {
        ui_popup_close();
        views_state.environment_dialog_index = index;
        ui_dialog_open(dialog("delete_environment_dialog"));
    }
    menu_end();
}

}  // namespace tf
