#include "app/shell/startup.h"

#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <span>
#include <thread>

#include "app/actions/app_state.h"
#include "app/actions/cookie_jars.h"
#include "app/actions/jobs.h"
#include "app/actions/request_send.h"
#include "app/actions/save_retry.h"
#include "app/actions/session_save.h"
#include "app/actions/session_save_thread.h"
#include "app/actions/session_schedule.h"
#include "app/actions/settings_writer.h"
#include "app/actions/store_writer.h"
#include "app/actions/tree_saves.h"
#include "app/actions/workspaces_load.h"
#include "app/http/poll.h"
#include "app/model/config.h"
#include "app/model/hash.h"
#include "app/model/i18n.h"
#include "app/model/lifecycle.h"
#include "app/shell/data_lock.h"
#include "app/shell/dialog.h"
#include "app/shell/dialog_bodies.h"
#include "app/shell/hooks.h"
#include "app/shell/localization.h"
#include "app/shell/notices.h"
#include "app/shell/shell_state.h"
#include "app/shell/startup_tabs.h"
#include "app/shell/transfers.h"
#include "app/store/save_health.h"
#include "app/store/store.h"
#include "app/views/request_editor_state.h"
#include "app/views/ui_response_area.h"
#include "app/views/ui_response_viewer.h"
#include "app/views/views_state.h"
#include "app/widgets/theme.h"
#include "app/widgets/toast.h"
#include "base/background_release.h"
#include "base/log.h"
#include "base/startup_marks.h"
#include "base/text.h"
#include "base/version.h"
#include "base/worker_thread.h"
#include "engine/gpu/texture.h"
#include "engine/platform/crash_reporting.h"
#include "engine/platform/os.h"
#include "engine/platform/os_backend.h"
#include "engine/text/ui_text_startup.h"

using quarn::crash_reporting_close;
using quarn::crash_reporting_init;
using quarn::CrashReportingOptions;
using quarn::deinit;
using quarn::engine;
using quarn::engine_clock;
using quarn::init;
using quarn::request_redraw;
using quarn::request_wake_at;
using quarn::set_display_lost_handler;
using quarn::show_error_box_without_window;
using quarn::ui_engine_shutdown;
using quarn::ui_text_install;
using quarn::ui_text_register_embedded_fonts;
using quarn::ui_text_set_tab_width;

// The embedded logo (assets/logo.png).
extern const unsigned char tf_asset_logo[];
extern const std::size_t tf_asset_logo_size;

namespace tf {
namespace {
std::string g_data_dir;
bool g_data_dir_writable = true;
// What the lock met on its way, logged once the log file is open.
std::string g_lock_problem;

// The session-save schedule on the engine's clock, waking the pump at its deadlines.
class EngineSessionClock final : public SessionClock {
public:
    std::int64_t now_ns() override { return engine_clock(); }
    void wake_at(std::int64_t t) override { request_wake_at(t); }
};
EngineSessionClock g_session_clock;
}  // namespace

SessionClock& engine_session_clock() {
    return g_session_clock;
}

const std::string& app_data_dir() {
    return g_data_dir;
}

bool startup_loggers(const std::string& log_path) {
    std::string error;
    if (!log_init(log_path, &error)) {
        // An unwritable working folder costs the log file, not the program: the console
        // logger goes on alone.
        std::printf("[ERROR] Failed to open log file: %s\n", error.c_str());
        std::fflush(stdout);
    }
    return true;
}

bool startup_data_folder() {
    auto dir = get_config_dir();  // logs "Failed to get user's config directory:" itself
    if (!dir) return false;
    g_data_dir = *dir;
    return true;
}

bool startup_lock_data_folder() {
    ensure_config_dir(g_data_dir);  // the lock file needs its folder; the settings load too
    g_data_dir_writable = ::access(g_data_dir.c_str(), W_OK) == 0;
    // The user is told so once (startup_require_workspace); the settings' saves that fail
    // then are no news.
    if (!g_data_dir_writable) {
        save_health_set_saves_nothing(std::string(i18n_get("the data folder cannot be written")),
                                      SavesNothingScope::DataFolder);
    }
    const DataLockResult lock = data_folder_lock(g_data_dir, &g_lock_problem);
    if (lock != DataLockResult::HeldByAnother) return true;
    // No log file is open yet (the running program's would be wiped): standard error only.
    log(LogLevel::Error, "Tallowfern is already running with this data folder");
    // No settings are read yet (that would open a file in the folder), so the catalogue is
    // still the English one here.
    const std::string text(i18n_get("Tallowfern is already running with this data folder"));
    show_error_box_without_window("Tallowfern", text.c_str());
    return false;
}

bool app_data_dir_writable() {
    return g_data_dir_writable;
}

void startup_crash_reporting() {
    CrashReportingOptions options;
    options.database_path = g_data_dir + "/.sentry-native";
    options.environment = "production";
    options.release = std::string(VERSION_TEXT);
    options.debug = false;
    if (crash_reporting_init(options)) return;
    // A folder that cannot be written holds no crash reports either: the run goes on (and
    // tells the user about the folder) rather than ending here.
    TF_ENSURE(!g_data_dir_writable, "crash_reporting_init(options)");
    log(LogLevel::Warning, "Crash reports are off: the data folder cannot be written");
}

bool startup_hash_state() {
    if (!request_hash_state_create()) {
        log(LogLevel::Fatal, "Failed to create the request hash state");
        return false;
    }
    return true;
}

void startup_settings() {
    const bool load = load_config_and_initialize_state();
    settings_texts_fill(state.config);
    if (load) load_workspaces();
}

namespace {

// The store's load on a worker while main makes the window and the GL context (on a software
// renderer the longest steps of start-up). The worker touches only the records and the store
// connection until it says they are loaded (startup_records_join waits for that, and joins it).
// Then, before the first frame, the saved tabs are made (app/shell/startup_tabs).
struct RecordsLoader {
    std::thread thread;
    std::mutex mutex;
    std::condition_variable changed;
    bool records_loaded = false;  // under `mutex`
};
// Never destroyed, as a joinable thread destroyed at exit ends the program with an abort.
RecordsLoader& g_loader = *new RecordsLoader;

void join_records_loader() {
    if (g_loader.thread.joinable()) g_loader.thread.join();
}

}  // namespace

void startup_records_begin() {
    const bool load = load_config_and_initialize_state();
    settings_texts_fill(state.config);
    startup_mark("settings");
    // An exit while it runs (no display, no OpenGL 3.3) waits for it before the statics go.
    static const bool at_exit = std::atexit(join_records_loader) == 0;
    if (!at_exit) {
        if (load) load_workspaces();
        startup_session();
        return;
    }
    {
        std::lock_guard lock(g_loader.mutex);
        g_loader.records_loaded = false;
    }
    saved_tabs_expected();
    g_loader.thread = std::thread([load] {
        if (load) load_workspaces();
        {
            std::lock_guard lock(g_loader.mutex);
            g_loader.records_loaded = true;
        }
        g_loader.changed.notify_all();
    });
}

void startup_records_join() {
    if (g_loader.thread.joinable()) {
        std::unique_lock lock(g_loader.mutex);
        g_loader.changed.wait(lock, [] { return g_loader.records_loaded; });
    }
    // Its work is over: the thread ends at once (before the first frame).
    join_records_loader();
    startup_mark("records joined");
}

void startup_require_workspace() {
    // With no workspace loaded (store unopenable or unreadable, or a server instance set)
    // the run goes on with an unsaved stand-in; the store layer writes nothing this run.
    // The user learns it on the first frame, and at exit what that cost.
    const bool stand_in = ensure_workspace_for_run();
    const std::filesystem::path file =
        std::filesystem::path(g_data_dir) / std::string(STORE_FILE_NAME);
    // The latest saved changes may sit in a write-ahead log that could not be read.
    const bool log_unread = state.records.store_log_unread;
    static constexpr std::string_view FOLDER_TEXT =
        i18n_noop("The data folder %s cannot be written. Changes made now will not be saved.");
    static constexpr std::string_view FOLDER_LOG_TEXT = i18n_noop(
        "The data folder %s cannot be written. Changes made now will not be saved, "
        "and the latest saved changes, held only in the write-ahead log, are not "
        "shown.");
    static constexpr std::string_view FILE_TEXT =
        i18n_noop("The data file %s cannot be written. Changes made now will not be saved.");
    static constexpr std::string_view FILE_LOG_TEXT = i18n_noop(
        "The data file %s cannot be written. Changes made now will not be saved, and "
        "the latest saved changes, held only in the write-ahead log, are not shown.");
    if (!g_data_dir_writable) {
        // Whether or not anything loaded, nothing of this run can be saved.
        logf(LogLevel::Error, "The data folder %s cannot be written", g_data_dir);
        show_toast(ToastKind::Error,
                   log_sprintf(i18n_get(log_unread ? FOLDER_LOG_TEXT : FOLDER_TEXT), g_data_dir));
        save_health_set_saves_nothing(std::string(i18n_get("the data folder cannot be written")));
    } else if (state.records.store_file_read_only) {
        logf(LogLevel::Error, "The data file %s cannot be written", file.string());
        show_toast(ToastKind::Error,
                   log_sprintf(i18n_get(log_unread ? FILE_LOG_TEXT : FILE_TEXT), file.string()));
        save_health_set_saves_nothing(std::string(i18n_get("the data file cannot be written")));
    } else if (state.store_repair.notice_pending) {
        show_store_repair_notice();
    } else if (state.records.store_damaged) {
        // Whatever of it could be read is shown; the file is left as it is. The copy lies
        // beside it: its name is enough.
        const std::string& copy = state.records.store_damaged_copy;
        show_toast(
            ToastKind::Error,
            copy.empty()
                ? log_sprintf(i18n_get("The data file %s is damaged, and no copy of it could be "
                                       "kept. Nothing will be saved in this run."),
                              file.string())
                : log_sprintf(i18n_get("The data file %s is damaged; a copy of it is kept beside "
                                       "it as %s. Nothing is saved in this run; move the damaged "
                                       "file away to save again."),
                              file.string(), std::filesystem::path(copy).filename().string()));
        save_health_set_saves_nothing(std::string(i18n_get("the data file is damaged")));
    } else if (state.records.store_open_pending) {
        // The real reason (a full disk); the open is tried again on the save timer, and once
        // it works this run's work is saved with what the store holds.
        const std::string& reason = state.records.store_open_failure;
        show_toast(ToastKind::Error,
                   state.records.store_had_data
                       ? log_sprintf(i18n_get("Your saved data could not be opened: %s. Changes "
                                              "made now are kept and saved once it opens."),
                                     reason)
                       : log_sprintf(i18n_get("Your data cannot be saved yet: %s. Changes made "
                                              "now are kept and saved once that is possible."),
                                     reason));
        save_health_set_saves_nothing(reason);
        save_retry_later(SaveTarget::Tree);
    } else if (stand_in) {
        show_toast(
            ToastKind::Error,
            std::string(i18n_get(
                "Your saved data could not be loaded. Changes made now will not be saved.")));
        save_health_set_saves_nothing(std::string(i18n_get("your saved data could not be loaded")));
    }
}

std::string window_title() {
    return fmt::format("Tallowfern {}-{}", VERSION_TEXT, commit_id());
}

// The four embedded fonts, in their fixed order; the program cannot run without them.
void startup_fonts() {
    const char* failed_check = nullptr;
    std::int64_t monospace = 0;
    TF_ENSURE(ui_text_register_embedded_fonts(&monospace, &failed_check),
              failed_check ? failed_check : "?");
    views_set_monospace_font(monospace);
    quarn::ui_text_register_fallback_fonts();
    ui_text_set_tab_width(static_cast<int>(clamp_tab_width(state.config.tab_width)));
}

void startup_logo() {
    static bool attempted = false;
    if (attempted) return;
    attempted = true;
    quarn::OsBackend* backend = quarn::os_backend();
    if (!backend || !backend->has_gl()) return;
    std::string error;
    shell_state.logo_texture = quarn::load_texture_from_memory(
        std::span<const std::uint8_t>(tf_asset_logo, tf_asset_logo_size), &error);
    if (shell_state.logo_texture == 0)
        log(LogLevel::Error, "Failed to load embedded texture:", error);
}

void startup_engine() {
    // ui_init (run inside init) starts the text engine installed here.
    ui_text_install();
    init(window_title().c_str());
    // From here on a broken display connection still saves the user's work.
    set_display_lost_handler(&app_shutdown_without_display);
    quarn::set_clipboard_problem_handler(&show_clipboard_problem);
    startup_fonts();
    startup_mark("fonts");
    session_schedule_set_clock(&g_session_clock);
    // From here on the session is written by its own thread, which wakes the frame loop
    // when a save has ended so that a failure is told.
    session_saver_start([] { quarn::request_wake(); });
    // config.json likewise: a change of a setting never waits for the disk.
    settings_writer_start([] { quarn::request_wake(); });
    // The tree's writes (with the request contents that go with them) and the cookies'.
    start_store_writer([] { quarn::request_wake(); });
    // Work off the frame wakes the frame loop when it has ended.
    jobs_set_wake([] { quarn::request_wake(); });
    theme_set_active(state.config.theme);
    engine.clear_color = theme_color(ThemeColor::Panel);
    request_redraw();
    engine.waiting_allowed = true;
    // The logo follows the first frame (startup_logo, from the frame loop).
}

bool startup_http() {
    std::string error;
    if (!http_start(&shell_http_mediator(), &error)) {
        // Without the poll thread every send would stay Running for ever.
        logf(LogLevel::Fatal, "Cannot run without the HTTP poll thread: %v", error);
        return false;
    }
    return true;
}

bool app_startup_begin() {
    startup_mark("main");
    // Before SQLite's first use: a long text the records' load reads then costs few faults.
    sqlite_large_blocks_in_large_pages();
    sqlite_without_memory_statistics();
    // The lock comes before the log file: a second program must not wipe the running one's.
    if (!startup_data_folder() || !startup_lock_data_folder()) {
        shutdown_release();
        return false;
    }
    if (!startup_loggers()) return false;
    startup_mark("loggers");
    if (!g_lock_problem.empty()) log(LogLevel::Warning, "Data folder lock:", g_lock_problem);
    startup_crash_reporting();
    if (!startup_hash_state()) {
        shutdown_release();
        return false;
    }
    startup_mark("data folder");
    // Before the settings choose the language, so that a default workspace made while they
    // load is named in that language.
    init_localization();
    startup_mark("catalogue");
    // Every upward call, checked once: a missing one ends the start-up here.
    if (!install_shell_hooks()) {
        shutdown_release();
        return false;
    }
    return true;
}

void app_startup_finish() {
    startup_records_join();
    startup_require_workspace();
    saved_tabs_make();
    // A large delete that a crash or a quit left half removed is finished off the frame.
    finish_interrupted_deletes();
    // Shown on the first frame.
    show_startup_notices();
}

bool app_startup() {
    if (!app_startup_begin()) return false;
    startup_settings();
    startup_session();
    app_startup_finish();
    return true;
}

void shutdown_take_back_priority() {
    // The threads the quit waits for ran nicer than the frame loop so that no frame waited for
    // them; now the quit waits for them, and on a loaded machine the process would run on
    // unseen for a minute and more. The last session save and the store's last writes are made
    // by this thread whatever the system allows, and so is a JSON body's re-indent; the other
    // work finished before them (an open, an import, a collection's copy, an XML body's
    // re-indent) needs its priority raised again.
    if (!threads_take_back_priority() && jobs_any_live()) {
        log(LogLevel::Warning,
            "The work the quit finishes first keeps its lower priority: the system refused to "
            "raise it again");
    }
}

void shutdown_stop_poll_thread() {
    http_stop_poll_thread();
}

void shutdown_save_session() {
    const bool save = saved_tabs_before_last_save();
    // Every job ends as the row of its kind says (app/actions/jobs): the saved tabs' contents
    // still being read are given up (those tabs are saved as they were read, their content rows
    // kept), the opens, an import and a collection's copy are finished, bodies being re-indented
    // too (at this thread's priority where the work allows), an export and the rest are stopped,
    // and every thread of it is joined.
    jobs_quit();
    // The last save is written here, at this thread's priority: it supersedes what the saving
    // thread holds, which runs nicer and may not be raised again.
    session_saver_supersede();
    session_saver_stop();
    if (save) persist_session(SessionWrite::Complete);
}

void shutdown_save_tree() {
    save_retry_at_exit();
}

void shutdown_detach_transfers() {
    http_detach_all_transfers();
}

void shutdown_cookie_jars() {
    cookie_jars_destroy();
    // A quit waits for the writes under way and those handed over; a failed one is tried once
    // more, and what still fails is told in the quit box.
    stop_store_writer();
}

void shutdown_http() {
    http_cleanup();
}

void shutdown_save_settings() {
    settings_save_at_exit();
}

void shutdown_tell_unsaved(bool show) {
    const std::string text = unsaved_at_exit_text();
    if (text.empty()) return;
    log(LogLevel::Error, "Closing with changes that could not be saved:", text);
    if (quarn::OsBackend* backend = quarn::os_backend(); show && backend)
        backend->show_error_box("Tallowfern", text.c_str());
}

void shutdown_records() {
    tabs_reset();
    response_views_free_all();
    records_reset();  // closes the store
}

void shutdown_engine() {
    set_display_lost_handler(nullptr);
    quarn::set_clipboard_problem_handler(nullptr);
    // The logo goes while its context still exists.
    quarn::free_texture(shell_state.logo_texture);
    shell_state.logo_texture = 0;
    // The text engine's and the UI renderer's GL objects go while the context still exists
    // (a GL call after deinit has no context to go to).
    ui_engine_shutdown();
    deinit();
}

void shutdown_release() {
    request_hash_state_free();
    crash_reporting_close();
    data_folder_unlock();
    g_data_dir.clear();
    g_data_dir_writable = true;
    g_lock_problem.clear();
    log_shutdown();
}

void app_shutdown() {
    // The quit is decided: the window goes at once, while the writes below end (a large
    // store's last commit and checkpoint take a while). A failure is still told in a box.
    quarn::hide_window();
    shutdown_take_back_priority();
    // The poll thread goes first: everything after it may free what it reads.
    shutdown_stop_poll_thread();
    shutdown_save_session();
    shutdown_save_tree();
    shutdown_detach_transfers();
    shutdown_cookie_jars();
    shutdown_save_settings();
    // While the display is still open.
    shutdown_tell_unsaved(true);
    // The text and UI engines shut down here.
    shutdown_engine();
    shutdown_http();
    shutdown_records();
    shutdown_release();
}

void app_shutdown_without_display() {
    // The engine's log says how (the connection broke, or the window was destroyed).
    log(LogLevel::Error, "Lost the display: saving what can be saved before ending");
    shutdown_take_back_priority();
    join_records_loader();
    shutdown_stop_poll_thread();
    shutdown_save_session();
    shutdown_save_tree();
    shutdown_detach_transfers();
    shutdown_cookie_jars();
    shutdown_save_settings();
    // No window system to show it with.
    shutdown_tell_unsaved(false);
    shutdown_http();
    shutdown_records();
    shutdown_release();
}

void app_abandon() {
    join_records_loader();
    // Nothing of the jobs reaches the records: the run never got as far as using them.
    jobs_stop();
    saved_tabs_forget();
    session_saver_stop();
    settings_writer_stop();
    stop_store_writer();
    shutdown_stop_poll_thread();
    shutdown_detach_transfers();
    // Jars are freed unwritten: the run never got as far as using them.
    state.cookie_jars.clear();
    state.retired_cookie_jars.clear();
    shutdown_engine();
    shutdown_http();
    shutdown_records();
    shutdown_release();
}

}  // namespace tf
