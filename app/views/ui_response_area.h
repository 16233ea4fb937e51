// The response half of a request tab: the tabs ("Pretty" or "SSE", "Raw", "Headers"), the
// status code, time and size, the "Show escaped unicode" and "Wrap" switches, and the
// active tab's content: the body viewer, the live event list or the headers table.
#pragma once

#include <cstdint>
#include <string>

#include "app/model/records.h"

namespace tf {

// The first tab's visibility and label, and the tab shown, for a response of `kind`.
struct ResponseTabs {
    bool first_visible = false;
    bool event_stream = false;  // the first tab is "SSE"
    RequestResponseTab effective = RequestResponseTab::Body;
};
ResponseTabs response_tabs(const Request& request);

// The whole area for `request`, drawn into the current parent; what it keeps across frames
// belongs to the tab with serial `tab_serial`. Reads a Running response with the HTTP lock
// held; changes only the tab choice, the two switches and the expanded events.
void draw_request_response(Request& request, std::int64_t tab_serial);

// Frees what the response views keep for the tab with serial `owner` (viewer states, text
// copies, event lists); the shell calls it as each tab goes.
void response_views_free_owner(std::int64_t owner);
// Shutdown, after the engine: every viewer state, text copy and event list.
void response_views_free_all();

// Box ids, for tests.
std::uint32_t response_tab_id(const Ulid& id, RequestResponseTab tab);
std::uint32_t response_view_id(const Ulid& id, RequestResponseTab tab);
std::string response_headers_table_id(const Ulid& id);

}  // namespace tf
