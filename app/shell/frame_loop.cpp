#include "app/shell/frame_loop.h"

#include "app/actions/cookie_jars.h"
#include "app/actions/session_schedule.h"
#include "app/actions/tabs.h"
#include "app/model/app_state.h"
#include "engine/ui/ui_frame_turn.h"

using quarn::engine;
using quarn::frame_turn;
using quarn::FrameTurnHooks;
using quarn::Keycode;
using quarn::OsEvent;
using quarn::OsEventKind;
namespace tf {

void frame_loop_run() {
    FrameTurnHooks hooks;
    hooks.on_event = [](const OsEvent& e) {
        // Releasing Ctrl commits the tab switcher's choice.
        if (e.kind == OsEventKind::KEY_RELEASED && state.shell.switcher_open &&
            (e.key.keycode == Keycode::LEFT_CTRL || e.key.keycode == Keycode::RIGHT_CTRL)) {
            tab_switcher_end(true);
        }
    };
    hooks.after_drain = [] {
        // Whatever made a tab active makes it the most recent one.
        if (!state.shell.switcher_open && state.active_tab_index >= 0 &&
            state.active_tab_index < static_cast<std::int64_t>(state.tabs.size())) {
            touch_tab_mru(state.tabs[static_cast<std::size_t>(state.active_tab_index)].payload());
        }
    };
    hooks.build = [] {
        // Jars the poll thread marked dirty when a transfer ended (each written once however
        // often it was marked). The screen is built here once the views exist.
        cookie_jars_persist_dirty();
    };
    hooks.before_frame_end = [] { session_save_check(); };
    hooks.after_frame_end = [] { session_save_after_frame(); };
    while (!engine.quit_requested) frame_turn(hooks);
}

}  // namespace tf
