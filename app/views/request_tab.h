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
// Asks that the request's editor, just chosen (a text body type, the Body or Docs tab, the
// description's Edit), be brought into view once laid out.
void request_reveal_editor(const Request& request);
// Told by an editor the height it shows in the request half (measure_body_content_height):
// when a reveal is pending for the request and less than EDITOR_REVEAL_HEIGHT shows, the
// request half grows by the difference, as far as the response half's room allows.
void request_editor_shown(Request& request, float shown_height);

// A 40 px row of options tabs, one per name (shown as written, untranslated; the box id is
// the name's hash), the `active` one underlined in the accent colour. Returns the index of
// the tab clicked this frame, or -1.
int draw_options_tabs(std::span<const std::string_view> names, std::size_t active);

// Eight dots running round a circle once every 900 ms.
void draw_loading_spinner();

}  // namespace tf
