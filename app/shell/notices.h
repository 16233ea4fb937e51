// Messages for the user that start-up prepares before there is a screen to show them on;
// each is taken once and shown as a toast on the first frame.
#pragma once

#include <optional>
#include <string>

namespace tf {

// "Your settings file could not be read; it was kept as <path>." in the active language, once
// after a start whose config.json failed to parse and was renamed; nullopt otherwise.
std::optional<std::string> take_settings_kept_notice();

// Shows every notice start-up prepared as an Error toast. Called at the end of start-up, so
// the toasts enter with the first frame.
void show_startup_notices();

}  // namespace tf
