#include "app/shell/frame_loop.h"

#include "app/actions/app_state.h"
#include "app/actions/cookie_jars.h"
#include "app/actions/imports.h"
#include "app/actions/jobs.h"
#include "app/actions/save_retry.h"
#include "app/actions/session_schedule.h"
#include "app/actions/tabs.h"
#include "app/shell/notices.h"
#include "app/shell/screen.h"
#include "app/shell/shell_state.h"
#include "app/shell/shortcuts.h"
#include "app/shell/startup.h"
#include "app/shell/switcher.h"
#include "app/shell/transfers.h"
#include "app/widgets/theme.h"
#include "engine/platform/os.h"
#include "engine/ui/ui.h"

using quarn::engine;
using quarn::FrameTurnHooks;
using quarn::OsEvent;
using quarn::OsEventKind;
using quarn::Scancode;
using quarn::ui_state;

namespace tf {

namespace {

void on_event(const OsEvent& e) {
    if (e.kind == OsEventKind::MOUSE_MOVED) {
        shell_state.switcher_mouse_moved = true;
    } else if (e.kind == OsEventKind::KEY_RELEASED && shell_state.switcher_open &&
               (e.key.scancode == Scancode::LEFT_CTRL || e.key.scancode == Scancode::RIGHT_CTRL)) {
        // By scancode, so that a layout that moves Ctrl's key code still commits.
        tab_switcher_end(true);
    }
}

void after_drain() {
    // The work off the frame that has ended, of every kind in JOB_KINDS (app/actions/jobs.h),
    // is taken before this frame is built.
    jobs_poll();
    // Whatever made a tab active makes it the most recent one; while the switcher is shown
    // its order stays put.
    if (!shell_state.switcher_open && state.active_tab_index >= 0 &&
        state.active_tab_index < static_cast<std::int64_t>(state.tabs.size())) {
        touch_tab_mru(state.tabs[static_cast<std::size_t>(state.active_tab_index)].serial);
    }
}

void before_frame_end() {
    session_save_check();
}

void after_frame_end() {
    session_save_after_frame();
    // Saves that failed are tried again when their time has come.
    save_retry_run_due();
    // A save that failed or works again after failures (from this frame, or the saving
    // thread, which wakes the loop) is told on the next frame.
    show_save_notices();
    if (engine.frames_drawn > 0) {
        // The saved tabs are read only now, so that they cannot slow the first frame.
        startup_session_read();
        startup_logo();
    }
    // Only moves of the next drain count for the switcher's highlight.
    shell_state.switcher_mouse_moved = false;
}

FrameTurnHooks make_hooks() {
    FrameTurnHooks hooks;
    hooks.on_event = on_event;
    hooks.after_drain = after_drain;
    hooks.build = shell_build_frame;
    hooks.before_frame_end = before_frame_end;
    hooks.after_frame_end = after_frame_end;
    return hooks;
}

}  // namespace

void shell_build_frame() {
    if (!ui_state.initialised) {
        // A window-less run (tests of the shell's steps) still writes what transfers marked.
        cookie_jars_persist_dirty();
        show_transfer_failures();
        return;
    }
    // The widgets draw in the theme the settings name.
    theme_set_active(state.config.theme);
    // Takes effect from the next build on: ui_begin_build copies it.
    quarn::default_font_weight = 500;
    register_global_shortcuts();
    // Jars the poll thread marked dirty when a transfer ended (each written once however
    // often it was marked).
    cookie_jars_persist_dirty();
    show_transfer_failures();
    ui_state.draw.focus_ring_color = theme_color(ThemeColor::Accent);
    quarn::ui_push_text_color(theme_color(ThemeColor::Text));
    draw_screen();
    quarn::ui_pop_text_color();
}

const FrameTurnHooks& shell_frame_hooks() {
    static const FrameTurnHooks hooks = make_hooks();
    return hooks;
}

void frame_loop_first_turn() {
    if (!engine.quit_requested) quarn::frame_turn(shell_frame_hooks());
}

void frame_loop_run() {
    const FrameTurnHooks& hooks = shell_frame_hooks();
    // A close request waits for a running import: what it read is stored and added before
    // the program ends. The window goes at once meanwhile, as for any quit.
    while (!engine.quit_requested || import_running()) {
        if (engine.quit_requested) quarn::hide_window();
        quarn::frame_turn(hooks);
    }
}

}  // namespace tf
