#include "app/views/views_state.h"

namespace tf {

ViewsState views_state;

CookieEditorState& cookie_editor() {
    return views_state.cookie_editor;
}

void cookie_editor_reset() {
    views_state.cookie_editor = CookieEditorState{};
}

void views_forget_collection(const Collection* c) {
    ViewsState& v = views_state;
    if (v.context_menu_collection == c) v.context_menu_collection = nullptr;
    if (v.focused_row_record == c) v.focused_row_record = nullptr;
    SidebarDragState& d = v.sidebar_drag;
    if (d.collection == c || d.target_collection == c || d.target_request_collection == c) {
        d = SidebarDragState{};
    }
    if (v.new_collection_parent == c) v.new_collection_parent = nullptr;
    if (v.dialog_collection == c) v.dialog_collection = nullptr;
    if (v.dialog_request_collection == c) v.dialog_request_collection = nullptr;
}

void views_forget_environment(const Environment* e) {
    SidebarDragState& d = views_state.sidebar_drag;
    if (d.environment == e || d.target_environment == e) d = SidebarDragState{};
}

}  // namespace tf
