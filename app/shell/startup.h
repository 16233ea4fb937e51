// The program's start-up and shutdown, step by step in the order main runs them. Each
// step is its own function so that tests can run a step alone and later steps (crash
// reporting, localisation, the store session, the engine, libcurl) slot in between.
#pragma once

#include <string>

#include "app/actions/session_schedule.h"

namespace tf {

// Start-up, in this order. A step that returns false has reported its failure; the
// program must then release what the earlier steps made and end.

// Console logger and the file logger on `log_path` (created afresh). When the file cannot
// be opened prints "[ERROR] Failed to open log file: <error>" to standard output and goes on
// with the console logger alone.
bool startup_loggers(const std::string& log_path = "tallowfern.log");
// Finds the data folder ($XDG_DATA_HOME/tallowfern or ~/.local/share/tallowfern).
bool startup_data_folder();
// Creates the data folder, notes whether it can be written, and takes its lock
// (data_lock.h). When another process holds it: logs "Tallowfern is already running with
// this data folder" at Error (to standard error: main runs this before the log file is
// opened), shows it in a message box when there is a display, and returns false having
// written nothing in the folder or the working folder.
bool startup_lock_data_folder();
// Crash reporting with its database folder ".sentry-native" in the data folder; stops the
// program with a fatal message when it cannot start, unless the data folder cannot be
// written (then a warning, and the run goes on without crash reports).
void startup_crash_reporting();
// Creates the modification-hash state.
bool startup_hash_state();
// Settings defaults, config.json, language, then the workspaces. app_startup loads the
// German catalogue (init_localization) just before.
void startup_settings();
// The shell needs a workspace: when none could be loaded, an unsaved default one, with an
// error in the log and an Error toast on the first frame, and the store left untouched for
// this run. A data folder that cannot be written gets its own Error toast naming the folder
// instead, whether or not anything could be loaded.
void startup_require_workspace();
// The saved session's tabs reopened, then the session-save schedule armed.
void startup_session();

// The window title: "Tallowfern ", the version text, "-" and the build's commit id.
std::string window_title();
// The engine: window, OpenGL context, input; clear colour := the theme's Panel colour, the
// first frame requested, the pump allowed to wait. Ends the process (exit code 1) when no window or
// context can be made. main runs it after app_startup, so that the steps before it stay testable
// without a display.
void startup_engine();

// The logo into shell_state.logo_texture (0, logged, when it does not decode), once, with a
// frame asked for. The frame loop runs it after the first frame was shown: on a software
// renderer the first texture upload costs more than the rest of the first frame, and the
// logo is all it would delay.
void startup_logo();

// libcurl, the multi handle and the poll thread that drives every transfer, with start
// times on the engine clock. main runs it after the first frame turn, so that the first
// frame never waits for libcurl. False (logged) when any of them cannot start (libcurl
// cannot be opened, for one): sends would then never finish, so the program must end (app_abandon).
bool startup_http();

// Runs every start-up step before the engine in order; false when the program must end.
// The same as app_startup_begin, startup_settings, startup_session, app_startup_finish.
bool app_startup();
// The steps up to the settings (data folder and lock, then loggers, crash reporting, hash
// state, catalogue, file commands); false when the program must end.
bool app_startup_begin();
// Reads the settings (startup_settings without the workspaces), then loads the workspaces
// on a worker thread, so that main can make the window meanwhile (the saved tabs are made by
// app_startup_finish, before the first frame). Nothing may touch the records, tabs or session
// until startup_records_join (app_startup_finish).
void startup_records_begin();
// Waits until that worker has loaded the records, and joins it.
void startup_records_join();
// The frame loop's step once the first frame is on the screen: starts the job that reads the
// contents of the saved tabs still opening (through a store connection of its own), or a
// document of an older build whole; the frame's poll of the jobs fills (or opens) the tabs
// once they are read. Main thread; idempotent.
void startup_session_read();
// While a document of an older build is read whole, the tabs it holds are yet to arrive and
// would move what is on the screen: the window takes no click until then.
bool startup_session_takes_no_clicks();
// Polls the jobs as the frame loop does: true once the saved tabs still opening were filled
// (or a document read whole opened, and the session saves armed) since the last call. Main
// thread (tests).
bool startup_session_poll();
// Joins the records' worker, then startup_require_workspace, the saved tabs (their small
// document read and every tab made) and the start-up notices.
void app_startup_finish();

// Shutdown, in this order.
// The threads that gave way to the frame loop (and what gives way later) run at its priority
// again: the quit now waits for their work.
void shutdown_take_back_priority();
// Stops and joins the poll thread: from here on nothing but the main thread touches the
// requests, the transfers and the cookie jars.
void shutdown_stop_poll_thread();
// Every job ended as its kind's row says (jobs_quit), then the open tabs written to the store,
// whether or not saving was armed (but not over a document of an older build whose read did
// not end while no tab was opened: it stays as the store holds it).
void shutdown_save_session();
// The tree tried once more when its last save failed.
void shutdown_save_tree();
// Removes and frees the transfers still attached; their requests keep status and texts.
void shutdown_detach_transfers();
// Persists every dirty cookie jar, then frees every jar.
void shutdown_cookie_jars();
// config.json written once more, after whatever the settings writer still held; the writer
// ends and its outcomes are told.
void shutdown_save_settings();
// When saves still fail (the tree, the open tabs, the settings or the cookies), or a run that
// saves nothing refused changes, says so: an Error line in the log and, when `show` and a
// window system runs, a message box that the user closes, naming each kind and why.
void shutdown_tell_unsaved(bool show);
// Window and OpenGL context, engine state (nothing when the engine never started).
void shutdown_engine();
// The multi handle and libcurl (nothing when HTTP never started).
void shutdown_http();
// Frees every tab's request and every workspace, then closes the store.
void shutdown_records();
// Frees the hash state, releases the data-folder lock, forgets the path, then destroys the
// loggers.
void shutdown_release();

// Runs every shutdown step in order, with the window taken off the screen first.
void app_shutdown();

// The display connection broke: every shutdown step but the engine's (the window system
// and the OpenGL context cannot be used any more). The engine then ends the process with
// exit code 1. startup_engine registers it with the engine.
void app_shutdown_without_display();

// After a start-up failure past app_startup: releases what start-up made (HTTP, engine,
// records, store, loggers) without writing the session, the cookies or the settings.
void app_abandon();

// The session-save schedule's clock: the engine clock, waking the event pump at its
// deadlines (startup_engine installs it).
SessionClock& engine_session_clock();

// The data folder found at start-up (empty before).
const std::string& app_data_dir();
// False when start-up found the data folder not writable (a read-only mount or folder).
bool app_data_dir_writable();

}  // namespace tf
