// Messages for the user that start-up prepares before there is a screen to show them on;
// each is taken once and shown as a toast on the first frame.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "app/store/save_health.h"

namespace tf {

// "Your settings file could not be read; it was kept as <path>." in the active language, once
// after a start whose config.json failed to parse and was renamed; nullopt otherwise.
std::optional<std::string> take_settings_kept_notice();

// "Your open tabs could not be read; they were kept in the store as <key>." in the active
// language, once after a start whose stored session could not be read (or, when not even
// its bytes could be read and kept, that nothing of them could be kept); when the document
// read but some request tabs' contents did not, "Open tabs that could not be read: <names>."
// and where what could be read of them is kept; nullopt otherwise.
std::optional<std::string> take_session_kept_notice();

// What became of the store found damaged (app/actions/store_repair), once: whether it is
// good news (a rebuild that left nothing out) and the text, in the active language.
std::optional<std::pair<bool, std::string>> take_store_repair_notice();
// Shows it as a toast (Success for good news, else Error); nothing when there is none.
void show_store_repair_notice();

// Shows every notice start-up prepared as an Error toast. Called at the end of start-up, so
// the toasts enter with the first frame.
void show_startup_notices();

// The texts of a save's notice (app/store/save_health) in the active language.
std::string save_notice_text(const SaveNotice& notice);
// What the user is told when the program ends with saves that still fail, or with changes
// that a run which saves nothing refused: a first line, an empty one, then one line per kind
// of save with why it is lost, in the active language. Empty when nothing is lost.
std::string unsaved_at_exit_text();
// Shows the notices of failed and recovered saves as toasts (Error and Success). Main thread,
// every frame.
void show_save_notices();

}  // namespace tf
