// The saves of the tree of workspaces (with the request contents that go with it) and of the
// settings file: what is written, and what each answer of the store's gate (app/actions/
// save_gate) means for it. Main thread.
#pragma once

namespace tf {

// Saves what the notes since the last save describe (app/actions/tree_notes): only the rows an
// edit touched, written off the frame's thread (app/actions/store_writer); without a note, the
// whole tree (a change no note describes). Does nothing while a server instance is configured.
// A failed write is told and tried again until it succeeds (app/actions/save_retry).
void save_workspaces();
// The same, but nothing without a note (the save that waited for an import, a retry).
void save_tree_changes();

// While a hold lives the saves of the tree wait (noted, not handed over): a delete made while
// a large collection is copied off the frame is written in one transaction with the copy.
// Ending the last hold makes the save that waited, unless `save` is false (a reset, or the
// caller saves next).
void tree_saves_hold();
void tree_saves_end_hold(bool save);

// Writes state.config to config.json (config_save). A failure is told (the save health) and
// tried again until a save succeeds (app/actions/save_retry). While the settings writer runs
// (app/actions/settings_writer) the text is made here and the file written on its thread:
// true then means handed over, and the outcome is told by settings_take_save_outcomes.
bool save_config();
// Tells the outcomes of the settings writer's ended writes (save_outcome). Main thread, once
// per frame.
void settings_take_save_outcomes();
// Shutdown: the settings written once more, after whatever the writer still held, the writer
// ended and the outcomes told.
void settings_save_at_exit();

}  // namespace tf
