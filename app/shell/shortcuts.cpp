#include "app/shell/shortcuts.h"

#include <array>
#include <vector>

#include "app/actions/app_state.h"
#include "app/actions/format_body.h"
#include "app/actions/tabs.h"
#include "app/model/lifecycle.h"
#include "app/shell/dialog.h"
#include "app/shell/dialog_bodies.h"
#include "app/shell/shell_state.h"
#include "app/shell/switcher.h"
#include "app/shell/tab_bar.h"
#include "app/shell/transfers.h"
#include "app/views/kv_table.h"
#include "app/views/record_dialogs.h"
#include "app/views/request_body_tab.h"
#include "app/views/request_tab.h"
#include "engine/ui/ui.h"

using quarn::CHORD_CTRL;
using quarn::CHORD_SHIFT;
using quarn::Keycode;
using quarn::ShortcutChord;
using quarn::ui_set_shortcut_routing;
using quarn::ui_state;

namespace tf {

namespace {

// Marked before main runs, for the whole run.
struct ScopeFlags {
    std::array<std::uint32_t, 2> present{};
    ScopeFlags() { present = {TAB_SWITCHER_SHORTCUT_SCOPE, KEY_AUTOCOMPLETE_SHORTCUT_SCOPE}; }
};
const ScopeFlags g_scope_flags;

bool ctrl(Keycode key, std::uint8_t extra = 0) {
    return ui_set_shortcut_routing({key, static_cast<std::uint8_t>(CHORD_CTRL | extra)}, 0);
}

// A chord of the open switcher, taken without routing: while the list is open these chords
// are its own and it registers them first in the frame. A route would pass to its scope only
// in the frame after the one in which the list opened, and a press that landed there (the
// second Ctrl+Tab, queued behind the first) was lost.
bool switcher_ctrl(Keycode key, std::uint8_t extra = 0) {
    return ui_set_shortcut_routing({key, static_cast<std::uint8_t>(CHORD_CTRL | extra)},
                                   quarn::SHORTCUT_DIRECT);
}

// The active tab's request, or nullptr when the active tab is no request tab.
Request* active_request() {
    const std::int64_t i = state.active_tab_index;
    if (i < 0 || i >= static_cast<std::int64_t>(state.tabs.size())) return nullptr;
    TabItem& tab = state.tabs[static_cast<std::size_t>(i)];
    return tab.kind == TabKind::Request ? tab.request.get() : nullptr;
}

// Whether the text focus is in one of the request's inputs that send with Ctrl+Enter.
bool focus_in_url_or_body(const Request& request) {
    const std::uint32_t focus = ui_state.text_focus_id;
    return focus != 0 && (focus == url_input_id(request) || focus == body_editor_id(request));
}

void close_one_tab(std::int64_t index) {
    const std::int64_t indices[] = {index};
    close_tabs(indices, 0);
}

// A: only the switcher's keys while it is open.
void switcher_block() {
    ShellState& sh = shell_state;
    quarn::ui_push_shortcut_scope(TAB_SWITCHER_SHORTCUT_SCOPE);
    if (switcher_ctrl(Keycode::TAB)) tab_switcher_move(1);
    if (switcher_ctrl(Keycode::TAB, CHORD_SHIFT)) tab_switcher_move(-1);
    if (switcher_ctrl(Keycode::DOWN)) tab_switcher_move(1);
    if (switcher_ctrl(Keycode::UP)) tab_switcher_move(-1);
    if (switcher_ctrl(Keycode::W) && sh.switcher_open) {
        const auto n = static_cast<std::int64_t>(sh.switcher_items.size());
        const std::int64_t h = sh.switcher_highlight;
        const std::int64_t index =
            h >= 0 && h < n ? sh.switcher_items[static_cast<std::size_t>(h)] : -1;
        if (index >= 0 && index < static_cast<std::int64_t>(state.tabs.size())) {
            close_one_tab(index);
            if (sh.switcher_open) tab_switcher_end(false);
        }
    }
    if (switcher_ctrl(Keycode::ESCAPE) && sh.switcher_open) tab_switcher_end(false);
    quarn::ui_pop_shortcut_scope();
}

// B: Ctrl+/ opens the shortcuts list from the plain screen and closes it from inside.
// `act` false (the switcher was open): registered, doing nothing.
void shortcuts_dialog_toggle(bool act) {
    if (ctrl(Keycode::SLASH) && act && ui_active_dialog() != SHORTCUTS_DIALOG) {
        ui_dialog_open(SHORTCUTS_DIALOG);
    }
    if (ui_active_dialog() != SHORTCUTS_DIALOG) return;
    quarn::ui_push_shortcut_scope(SHORTCUTS_DIALOG);
    if (ctrl(Keycode::SLASH) && act) ui_dialog_close();
    quarn::ui_pop_shortcut_scope();
}

// C: the global chords. `act` false (the switcher was open): each is registered, so that its
// route is still the plain screen's when the list closes (a Ctrl+Tab or Ctrl+T pressed in the
// frame that releases Ctrl acts), and does nothing.
void global_block(bool act) {
    // Registered whether or not it acts.
    auto chord = [act](Keycode key, std::uint8_t extra = 0) { return ctrl(key, extra) && act; };
    if (chord(Keycode::T)) new_focused_request_tab();
    if (chord(Keycode::N)) {
        if (state.config.sidebar_tab == SidebarTab::Collections) {
            open_new_collection_dialog(nullptr);
        } else if (state.config.sidebar_tab == SidebarTab::Environments) {
            open_create_environment_dialog();
        }
    }
    if (chord(Keycode::W) && state.active_tab_index != -1) close_one_tab(state.active_tab_index);
    if (chord(Keycode::R) && state.active_tab_index != -1) {
        open_tab_rename_dialog(state.active_tab_index);
    }
    if (chord(Keycode::S)) {
        if (Request* r = active_request(); r && r->is_modified) {
            show_close_flow_dialog(save_request_tab_or_ask(
                state.tabs[static_cast<std::size_t>(state.active_tab_index)].serial));
        }
    }
    if (chord(Keycode::L)) {
        if (Request* r = active_request()) {
            request_show_url_row(*r);  // the field that takes the focus is seen
            quarn::ui_focus_text_input(url_input_id(*r), true);
        }
    }
    if (chord(Keycode::TAB)) tab_switcher_start(1);
    if (chord(Keycode::TAB, CHORD_SHIFT)) tab_switcher_start(-1);
    // Every Enter key registers every frame; any one of them sends once.
    bool send = false;
    for (Keycode enter : {Keycode::ENTER, Keycode::ENTER_2, Keycode::KP_ENTER}) {
        send = chord(enter) || send;
    }
    if (send) {
        Request* r = active_request();
        if (r && !r->url.empty() && focus_in_url_or_body(*r)) request_tab_send(*r);
    }
    if (chord(Keycode::I, CHORD_SHIFT)) {
        Request* r = active_request();
        if (r && ui_state.text_focus_id != 0 && ui_state.text_focus_id == body_editor_id(*r)) {
            format_request_body(*r);
        }
    }
}

// D: Esc drops a drag that has not been dropped yet, unless a text input has the focus.
void drag_cancel() {
    quarn::DragState& drag = ui_state.drag_state;
    if (drag.phase == 0 || ui_state.text_focus_id != 0) return;
    if (quarn::shortcut_try_consume({Keycode::ESCAPE, 0}, false)) drag = quarn::DragState{};
}

// E: Up and Down move the highlight of an open key-completion list.
void autocomplete_keys() {
    request_editor_completion_keys(shell_state.switcher_open);
}

}  // namespace

bool shortcut_scope_present(std::uint32_t scope) {
    for (std::uint32_t s : g_scope_flags.present) {
        if (s == scope) return true;
    }
    return false;
}

void register_global_shortcuts() {
    // While the switcher is open its keys are the only ones that act; the plain screen's are
    // registered all the same, so that they work in the frame in which the list closes.
    const bool switcher_open = shell_state.switcher_open;
    if (switcher_open) switcher_block();
    shortcuts_dialog_toggle(!switcher_open);
    global_block(!switcher_open);
    if (!switcher_open) drag_cancel();
    autocomplete_keys();
}

}  // namespace tf
