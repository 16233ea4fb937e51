// Messages for the user that start-up prepares before there is a screen to show them on.
// The frame that first draws the screen takes each once and shows it as a toast.
#pragma once

#include <optional>
#include <string>

namespace tf {

// "Your settings file could not be read; it was kept as <path>." in the active language, once
// after a start whose config.json failed to parse and was renamed; nullopt otherwise.
std::optional<std::string> take_settings_kept_notice();

// Shows every notice start-up prepared as an Error toast. Called once the engine runs, so the
// toasts enter with the first frame.
void show_startup_notices();

}  // namespace tf
