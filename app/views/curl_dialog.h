// The body of the cURL Command dialog: the last built command text (views_state) in a text
// area and a Copy button. The text holds credentials: it is never logged.
#pragma once

#include <cstdint>

namespace tf {

// How long the button reads "Copied!" after a click.
inline constexpr std::int64_t CURL_COPIED_NS = 2'000'000'000;

void draw_curl_command_dialog();

}  // namespace tf
