// The thread that writes config.json, so that a change of a setting never waits for the disk
// (the atomic replace syncs the file, which can take a long time while the store's writer
// commits a large transaction).
//
// The main thread makes the text (config_save_text) and hands it over; the thread writes it
// (config_write). One slot: a text not yet written is replaced by a newer one, so the file
// always ends with the newest settings and the texts are written in the order they were made.
// The outcome of every write is handed back and told on the main thread (save_config's
// report, app/actions/tree_saves).
//
// Without a running writer (tools, most tests) the settings are written on the calling thread.
#pragma once

#include <string>
#include <vector>

#include "app/model/config.h"

namespace tf {

inline constexpr const char* SETTINGS_WRITER_THREAD_NAME = "settings writer";

// What became of one handed-over text.
struct SettingsWriteOutcome {
    bool ok = false;
    std::string reason;  // why it failed ("Is a directory")
};

// Starts the thread; `wake` (may be null) is called on that thread after each write, so that
// the main thread tells the outcome in its next frame.
void settings_writer_start(void (*wake)());
bool settings_writer_running();
// Hands a text over; it replaces one that waits unwritten.
void settings_writer_post(ConfigSaveText save);
// Waits until the text handed over has been written (never while held).
void settings_writer_flush();
// Writes what waits, then ends the thread.
void settings_writer_stop();
// The outcomes since the last call, oldest first (main thread).
std::vector<SettingsWriteOutcome> settings_writer_take_outcomes();

// Tests: while held, the thread starts no write (as a disk that does not answer would keep
// it); what is handed over meanwhile waits in the slot.
void settings_writer_hold(bool held);

}  // namespace tf
