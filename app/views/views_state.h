// The views' state across frames: the sidebar's search text and what it shows, the row whose
// context menu is open, the drag record and the row that last held the keyboard focus (kept
// built while the tree is windowed); the collection tab's description buffer; the Cookies
// dialog's workspace and its cookie editor; the cURL text; the expanded server-sent events.
// The record dialogs keep their own state (app/views/record_dialogs.h). The main thread owns
// it; nothing below the views reads it.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "app/logic/cookie_editor_state.h"
#include "app/logic/sidebar_search.h"
#include "app/model/records.h"
#include "app/model/sidebar_drag.h"

namespace tf {

struct ViewsState {
    std::string sidebar_search;
    // What the Collections tab shows for that text, worked out when the text or the tree
    // changes, not in every frame.
    SidebarSearchCache sidebar_search_cache;
    Collection* context_menu_collection = nullptr;
    Ulid context_menu_request_id;
    std::int64_t environment_menu_index = -1;
    SidebarDragState sidebar_drag;
    const void* focused_row_record = nullptr;  // a Collection, or the holder of the request
    Ulid focused_row_request_id;               // zero for a collection row
    // The collection tab: the description buffer every collection tab edits, the collection
    // it was last filled from, and edit (true) or preview mode, one mode for all of them.
    std::string collection_description_buffer;
    Ulid collection_description_synced_id;
    bool collection_description_editing = false;

    // Workspace whose cookies the Cookies dialog shows (set by whoever opens it).
    std::int64_t cookie_manager_workspace_index = 0;
    // The Add Cookie / Edit Cookie dialog, kept from one opening to the next.
    CookieEditorState cookie_editor;

    // The cURL command of the dialog's opening `curl_command_opening` (set_curl_command_text),
    // counted so that the dialog copies it only when it is new; while that opening's command
    // is built off the frame (`curl_command_building`) it is empty and nothing is shown.
    std::string curl_command_text;
    std::uint64_t curl_command_version = 0;
    std::uint64_t curl_command_opening = 0;
    bool curl_command_building = false;
    // Expanded server-sent-event rows per request id (response view).
    std::unordered_map<Ulid, std::unordered_set<std::int64_t>> sse_expanded_events;
    // The method button pressed while its address had the caret (0: none): the method list
    // it opens gives the caret back to the address.
    std::uint32_t method_press_caret_button = 0;
    // Handle of the fourth registered font (monospace: bodies, code, the cURL text).
    std::int64_t monospace_font = 0;
};

extern ViewsState views_state;

// The monospace font's handle, which the start-up sets once the font is registered.
std::int64_t views_monospace_font();
void views_set_monospace_font(std::int64_t handle);

// The one cookie editor of the program, and its reset to a new process's state.
CookieEditorState& cookie_editor();
void cookie_editor_reset();

// A collection about to be freed: no row, menu, drag or dialog target of the views names it
// any more.
void views_forget_collection(const Collection* collection);
// An environment about to be freed: a drag that names it ends.
void views_forget_environment(const Environment* environment);

}  // namespace tf
