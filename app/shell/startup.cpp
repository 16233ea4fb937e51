#include "app/shell/startup.h"
#include "app/shell/import_export.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <thread>
#include <utility>

#include "app/actions/cookie_jars.h"
#include "app/actions/session.h"
#include "app/actions/session_schedule.h"
#include "app/actions/tabs.h"
#include "app/actions/workspaces_load.h"
#include "app/http/poll.h"
#include "app/model/app_state.h"
#include "app/model/config.h"
#include "app/model/hash.h"
#include "app/model/i18n.h"
#include "app/model/lifecycle.h"
#include "app/shell/data_lock.h"
#include "app/shell/dialog.h"
#include "app/shell/dialog_bodies.h"
#include "app/shell/localization.h"
#include "app/shell/notices.h"
#include "app/shell/toast.h"
#include "app/shell/transfers.h"
#include "app/store/store.h"
#include "app/views/request_editor_state.h"
#include "app/views/ui_response_area.h"
#include "app/views/ui_response_viewer.h"
#include "app/widgets/theme.h"
#include "base/log.h"
#include "base/startup_marks.h"
#include "base/version.h"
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
    if (data_folder_lock(g_data_dir) != DataLockResult::HeldByAnother) return true;
    log(LogLevel::Error, "Tallowfern is already running with this data folder");
    // No settings are read yet (that would open a file in the folder), so the catalogue is
    // still the English one here.
    const std::string text(i18n_get("Tallowfern is already running with this data folder"));
    show_error_box_without_window("Tallowfern", text.c_str());
    return false;
}

void startup_crash_reporting() {
    CrashReportingOptions options;
    options.database_path = g_data_dir + "/.sentry-native";
    options.environment = "production";
    options.release = std::string(VERSION_TEXT);
    options.debug = false;
    TF_ENSURE(crash_reporting_init(options));
}

bool startup_hash_state() {
    if (!request_hash_state_create()) {
        log(LogLevel::Fatal, "Failed to create the request hash state");
        return false;
    }
    return true;
}

void startup_settings() {
    if (load_config_and_initialize_state()) load_workspaces();
}

namespace {

// The store's load and the session restore, on a worker while main makes the window and
// the GL context (on a software renderer the longest steps of start-up). The worker touches
// only the records, the tabs and the session state, which nothing on the main thread reads
// before startup_records_join.
std::thread g_records_loader;

void join_records_loader() {
    if (g_records_loader.joinable()) g_records_loader.join();
}

}  // namespace

void startup_records_begin() {
    const bool load = load_config_and_initialize_state();
    startup_mark("settings");
    // An exit while it runs (no display, no OpenGL 3.3) waits for it before the statics go.
    static const bool at_exit = std::atexit(join_records_loader) == 0;
    if (!at_exit) {
        if (load) load_workspaces();
        startup_session();
        return;
    }
    g_records_loader = std::thread([load] {
        if (load) load_workspaces();
        startup_session();
    });
}

void startup_records_join() {
    join_records_loader();
    startup_mark("records joined");
}

void startup_require_workspace() {
    // With no workspace loaded (store unopenable or unreadable, or a server instance set)
    // the run goes on with an unsaved stand-in; the store layer writes nothing this run.
    // The user learns it on the first frame.
    if (ensure_workspace_for_run()) {
        show_toast(
            ToastKind::Error,
            std::string(i18n_get(
                "Your saved data could not be loaded. Changes made now will not be saved.")));
    }
}

void startup_session() {
    session_restore_at_startup();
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
    state.shell.monospace_font = monospace;
    quarn::ui_text_register_fallback_font();
    ui_text_set_tab_width(
        static_cast<int>(std::clamp<std::int64_t>(state.config.tab_width, 1, 16)));
}

void startup_logo() {
    static bool attempted = false;
    if (attempted) return;
    attempted = true;
    quarn::OsBackend* backend = quarn::os_backend();
    if (!backend || !backend->has_gl()) return;
    std::string error;
    state.shell.logo_texture = quarn::load_texture_from_memory(
        std::span<const std::uint8_t>(tf_asset_logo, tf_asset_logo_size), &error);
    if (state.shell.logo_texture == 0)
        log(LogLevel::Error, "Failed to load embedded texture:", error);
}

void startup_engine() {
    // ui_init (run inside init) starts the text engine installed here.
    ui_text_install();
    init(window_title().c_str());
    // From here on a broken display connection still saves the user's work.
    set_display_lost_handler(&app_shutdown_without_display);
    startup_fonts();
    startup_mark("fonts");
    session_schedule_set_clock(&g_session_clock);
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
    startup_mark("http");
    set_request_editor_hooks(
        {shell_send_context,
         [](const Request& request) {
             shell_build_curl_command(request);
             ui_dialog_open(CURL_COMMAND_DIALOG);
         },
         [](std::string message) { show_toast(ToastKind::Error, std::move(message)); }, nullptr});
    return true;
}

bool app_startup_begin() {
    startup_mark("main");
    if (!startup_loggers()) return false;
    startup_mark("loggers");
    if (!startup_data_folder() || !startup_lock_data_folder()) {
        shutdown_release();
        return false;
    }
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
    set_tab_freed_hook(response_views_free_owner);
    install_file_commands();
    install_tab_dialogs();
    return true;
}

void app_startup_finish() {
    startup_records_join();
    startup_require_workspace();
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

void shutdown_stop_poll_thread() {
    http_stop_poll_thread();
}

void shutdown_save_session() {
    persist_session(SessionWrite::Complete);
}

void shutdown_detach_transfers() {
    http_detach_all_transfers();
}

void shutdown_cookie_jars() {
    cookie_jars_destroy();
}

void shutdown_http() {
    http_cleanup();
}

void shutdown_save_settings() {
    save_config();
}

void shutdown_records() {
    tabs_reset();
    response_views_free_all();
    records_reset();  // closes the store
}

void shutdown_engine() {
    set_display_lost_handler(nullptr);
    // The logo goes while its context still exists.
    quarn::free_texture(state.shell.logo_texture);
    state.shell.logo_texture = 0;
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
    log_shutdown();
}

void app_shutdown() {
    // The poll thread goes first: everything after it may free what it reads.
    shutdown_stop_poll_thread();
    shutdown_save_session();
    shutdown_detach_transfers();
    shutdown_cookie_jars();
    shutdown_save_settings();
    // The text and UI engines shut down here.
    shutdown_engine();
    shutdown_http();
    shutdown_records();
    shutdown_release();
}

void app_shutdown_without_display() {
    log(LogLevel::Error, "Lost the connection to the display server");
    join_records_loader();
    shutdown_stop_poll_thread();
    shutdown_save_session();
    shutdown_detach_transfers();
    shutdown_cookie_jars();
    shutdown_save_settings();
    shutdown_http();
    shutdown_records();
    shutdown_release();
}

void app_abandon() {
    join_records_loader();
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
