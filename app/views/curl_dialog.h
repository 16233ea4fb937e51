// The cURL Command dialog: its opening (the request's command, built by the actions, into
// views_state) and its body, that text in a text area and a Copy button. The text holds
// credentials: it is never logged.
#pragma once

#include <cstdint>

#include "app/model/records.h"
#include "app/widgets/dialog_frame.h"

namespace tf {

// The dialog's id in the shell's registry of dialogs.
inline constexpr DialogId CURL_COMMAND_DIALOG = ui_dialog_id("curl_command_dialog");

// How long the button reads "Copied!" after a click.
inline constexpr std::int64_t CURL_COPIED_NS = 2'000'000'000;

// Puts the cURL command of `request` (curl_command_for) into views_state.curl_command_text
// and opens the dialog.
void open_curl_command_dialog(const Request& request);
void draw_curl_command_dialog();

}  // namespace tf
