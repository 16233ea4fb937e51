/*
 * Holds the one ViewsState that the views share, and drops the pointers in it to a collection or
 * environment that is about to be freed.
 */
#include "app/views/views_state.h"

#include "app/views/record_dialogs.h"

namespace tf {

ViewsState views_state;

std::int64_t views_monospace_font() {
    return views_state.monospace_font;
}

void views_set_monospace_font(std::int64_t handle) {
    views_state.monospace_font = handle;
}

CookieEditorState& cookie_editor() {
    return views_state.cookie_editor;
}

void cookie_editor_reset() {
    views_state.cookie_editor = CookieEditorState{};
}

void views_forget_collection(const Collection* c) {
    ViewsState& v = views_state;
    v.sidebar_search_cache.forget();
    if (v.context_menu_collection == c) v.context_menu_collection = nullptr;
    if (v.focused_row_record == c) v.focused_row_record = nullptr;
    SidebarDragState& d = v.sidebar_drag;
    // The drag is reset whole when the collection is its source or either target, so that no
    // half-cleared drag goes on. The pointers are only compared, never followed.
    if (d.collection == c || d.target_collection == c || d.target_request_collection == c) {
        d = SidebarDragState{};
    }
    record_dialogs_forget_collection(c);
}

void views_forget_environment(const Environment* e) {
    SidebarDragState& d = views_state.sidebar_drag;
    if (d.environment == e || d.target_environment == e) d = SidebarDragState{};
}

}  // namespace tf
