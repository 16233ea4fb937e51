// The URL field of a request tab: the method selector with its popup, and the URL input with
// chips over {{variables}} and :path parameters. Every URL edit rewrites the query rows and
// the path parameters at once.
#pragma once

#include <cstdint>

#include "app/model/records.h"
#include "engine/widgets/ui_line_input.h"

namespace tf {

inline constexpr std::uint32_t METHOD_POPUP_ID = 0xBEDC27FE;

// Draws into the current parent (the URL row); the URL input's result, for Enter.
quarn::TextInputResult draw_url_text_input(Request& request);

}  // namespace tf
