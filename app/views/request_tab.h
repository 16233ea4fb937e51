// A request tab's main area: the request half (URL row with Send or Cancel and the cURL
// button, the options tabs and their content) above a draggable divider, and the response
// half below it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "app/model/records.h"
#include "engine/ui/ui.h"

namespace tf {

inline constexpr std::uint32_t REQUEST_SCROLLBAR_ID = 0xA184E017;
inline constexpr std::uint32_t SPINNER_ID = 0x95220637;
// Top bar, tab bar, their two borders and the status bar.
inline constexpr float REQUEST_AREA_CHROME = 134;

// Sends the request tab's request (send_request_tab): a send that starts collapses its
// expanded stream events, one refused shows why. The Send button, Enter in the address and
// Ctrl+Enter all come here.
void request_tab_send(Request& request);

// The main area of a request tab in the current parent, filling it; the halves share the
// window height less the program's bars. What the response views keep is filed under the
// tab's serial `tab_serial` and freed with the tab.
void draw_request_main_area(Request& request, std::int64_t tab_serial);
// The same in the rectangle `area` of the window (the screen that hosts the tab gives it).
void draw_request_tab(Request& request, std::int64_t tab_serial, const quarn::Rect& area);

// The height from `editor`'s top to the bottom of the request half (less its paddings), from
// the last layout; none while the request half is scrolled or before the boxes were laid out.
std::optional<float> measure_body_content_height(const Request& request, quarn::Box* editor);

// The least of an editor (body or description) that shows in the request half when it is
// chosen: a few lines. The request half grows for it, and the response half keeps
// RESPONSE_HALF_ROOM below the divider.
inline constexpr float EDITOR_REVEAL_HEIGHT = 100;
inline constexpr float RESPONSE_HALF_ROOM = 120;
// Asks that the controls of what was just chosen for the request (the tab itself when first
// shown, an options tab, a body type, an authorization type, the description's Edit or
// Preview, a new row) be brought into view once laid out: the controls the options tab's
// content names (request_reveal_mark), from the first one's top to the last one's bottom, or
// all of the content when it names none. The request half grows for them, only as far as
// leaves the response half RESPONSE_HALF_ROOM; where that is not enough, the request half's
// content scrolls to them (keeping the first one's top in view when not all of them fit).
// `later`: the content shows the change only from the next frame's build on (a row added
// after its table was drawn).
void request_reveal_controls(const Request& request, bool later = false);
// The same after "Add New" added a row at the end of a table: the new row (named by
// request_reveal_table) and the button below it show, however long the table is.
void request_reveal_added_row(const Request& request);
// Scrolls the request half of `request` back to its top when its URL row is not wholly in
// view, the next time the tab is drawn (the URL field is about to take the focus), and drops
// a reveal under way.
void request_show_url_row(const Request& request);
// Names `box` as a control a reveal brings into view: its first `least` pixels (an editor
// that fills the request half), or all of it when `least` is 0.
void request_reveal_mark(const Request& request, const quarn::Box* box, float least = 0);
// "Add New" under a table of the request half, named for a reveal (`id`: the button's id
// text); when clicked this frame, it asks that the row the caller adds show (request_reveal_
// added_row) and returns true.
bool draw_request_add_new(const Request& request, std::string_view id);
// Names a table of rows (draw_table) as a control a reveal brings into view: all of it, or
// only its last row when the reveal follows a row added there.
void request_reveal_table(const Request& request, const quarn::Box* table);
// The same for the bulk text that edits such a table's rows (draw_bulk_edit_textarea): all
// of the area, or only its last `last_line_room` pixels, where it shows the row just added
// (bulk_edit_show_last_row), when the reveal follows "Add New".
void request_reveal_bulk_text(const Request& request, const quarn::Box* area, float last_line_room);

// A 40 px row of options tabs, one per name (shown as written, untranslated; the box id is
// the name's hash), the `active` one underlined in the accent colour. Returns the index of
// the tab clicked this frame, or -1.
int draw_options_tabs(std::span<const std::string_view> names, std::size_t active);

// Eight dots running round a circle once every 900 ms.
void draw_loading_spinner();

}  // namespace tf
