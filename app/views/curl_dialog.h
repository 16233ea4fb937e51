// The cURL Command dialog: its opening (the request's command, built by the actions, into
// views_state) and its body, that text in a text area and a Copy button. The text holds
// credentials: it is never logged.
#pragma once

#include <cstdint>
#include <string>

#include "app/model/records.h"
#include "app/widgets/dialog_frame.h"

namespace tf {

// The dialog's id in the shell's registry of dialogs.
inline constexpr DialogId CURL_COMMAND_DIALOG = ui_dialog_id("curl_command_dialog");

// How long the button reads "Copied!" after a click.
inline constexpr std::int64_t CURL_COPIED_NS = 2'000'000'000;

// Opens the dialog on the cURL command of `request`: built at once into
// views_state.curl_command_text, or, for a large body, off the frame while the dialog waits.
void open_curl_command_dialog(const Request& request);
// Makes `text` the command of the dialog's opening, which it shows.
void set_curl_command_text(std::string text);
void draw_curl_command_dialog();

}  // namespace tf
