// The sidebar's context menus. Menus change nothing but the duplicates and new requests they
// make: names, moves and deletions are the work of the record dialogs, which the menus open
// through their openers (app/views/record_dialogs.h).
#include <string>

#include "app/actions/app_state.h"
#include "app/actions/collection_copies.h"
#include "app/actions/tabs.h"
#include "app/actions/tree.h"
#include "app/model/i18n.h"
#include "app/views/import_export.h"
#include "app/views/record_dialogs.h"
#include "app/views/ui_sidebar.h"
#include "app/views/views_state.h"
#include "app/widgets/menus.h"
#include "base/text.h"
#include "engine/widgets/ui_floating.h"
#include "engine/widgets/ui_widgets.h"

namespace tf {

using namespace quarn;

namespace {

// Gates the Move to Workspace items: with a single workspace there is nowhere to move a record to.
bool several_workspaces() {
    return state.records.workspaces.size() > 1;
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

// Pops the column, then the popup, so it may run only after menu_begin returned true.
void menu_end() {
    pop_parent();
    pop_parent();
}

// The id stays fixed while the label is translated, so an item keeps its identity in every
// language. The danger flag is set for the Delete items.
bool item(std::string_view id, std::string_view label, bool danger = false) {
    return draw_context_menu_item(id, label, danger);
}

void gap() {
    ui_spacer(size_px(4));
}

}  // namespace

void draw_collection_context_menu() {
    Collection* c = views_state.context_menu_collection;
    // The null test comes first: with no collection, menu_begin is not called and nothing is left
    // pushed without its menu_end.
    if (!c || !menu_begin(COLLECTION_MENU, 176)) return;
    if (item("ctx_new_request", i18n_get("New Request"))) {
        create_collection_request(*c);
        // Choosing an item does not leave the function. The remaining items are still built in
        // this frame and menu_end still runs, which keeps the parent stack balanced.
        ui_popup_close();
    }
    gap();
    if (item("ctx_new_folder", i18n_get("New Folder"))) {
        // ui_popup_close takes no popup id, so it runs before the opener and cannot act on
        // anything the dialog opens.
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
        // The gap sits inside the condition so that leaving the item out does not double the
        // spacing: six items have five gaps, seven have six.
        gap();
        if (item("ctx_coll_move", i18n_get("Move to Workspace"))) {
            ui_popup_close();
            open_collection_move_dialog(*c);
        }
    }
    gap();
    if (item("ctx_coll_delete", i18n_get("Delete"), true)) {
        ui_popup_close();
        open_collection_delete_dialog(*c);
    }
    menu_end();
}

void draw_request_context_menu() {
    Collection* c = views_state.context_menu_collection;
    // The id is copied into a local, so the items below all act on the same request even if the
    // view state changes meanwhile.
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
        open_request_delete_dialog(*c, id);
    }
    menu_end();
}

// The popup id is the same for every environment, so the index passed in alone decides which one
// the items act on. It counts within the active workspace.
void draw_environment_context_menu(std::int64_t index) {
    Workspace* ws = active_workspace();
    // The index is checked against the list as it is now, before anything is pushed. With three
    // environments 0 to 2 pass, while -1 and 3 draw nothing.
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
            open_environment_move_dialog(index);
        }
    }
    gap();
    if (item("ctx_env_export", i18n_get("Export"))) {
        ui_popup_close();
        // The cast and the lookup rely on the range check at the top. The list holds pointers,
        // hence the dereference.
        Environment& e = *ws->environments[static_cast<std::size_t>(index)];
        export_environment_to_file(e);
    }
    gap();
    if (item("ctx_env_delete", i18n_get("Delete"), true)) {
        ui_popup_close();
        open_environment_delete_dialog(index);
    }
    menu_end();
}

}  // namespace tf
