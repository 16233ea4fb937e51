// Pastes into text widgets: the read of the clipboard that never holds the frame, the late
// text of an owner that answers after the frame, and the order of the keys around a paste
// (what is typed after Ctrl+V waits behind the pasted text).
#include <iterator>

#include "engine/platform/os.h"
#include "engine/ui/ui.h"

namespace quarn {

namespace {

// Ctrl+V (or Win+V, with or without other modifiers): the key a text widget pastes on.
bool is_paste_key(const UiInputEvent& e) {
    return e.kind == UiInputEventKind::Key && e.keycode == Keycode::V &&
           any(e.modifiers & (MODIFIERS_CTRL | MODIFIERS_META));
}

// The keys and text after the frame's first paste key wait for the next frame.
void hold_after_paste_key(UiState& u) {
    std::vector<UiInputEvent>& events = u.input_events;
    for (std::size_t i = 0; i + 1 < events.size(); ++i) {
        if (!is_paste_key(events[i])) continue;
        u.input_behind_paste.assign(std::make_move_iterator(events.begin() + i + 1),
                                    std::make_move_iterator(events.end()));
        events.resize(i + 1);
        // They are handed out by the next frame, whether or not the paste waits.
        request_redraw();
        return;
    }
}

}  // namespace

void ui_paste_begin_build() {
    UiState& u = ui_state;
    std::vector<UiInputEvent>& behind = u.input_behind_paste;
    // The answer of a paste that waited for the clipboard's owner: for its widget when that
    // still holds the text focus (it takes it in this build), else dropped.
    if (u.paste_waiting_id != 0) {
        std::string text;
        const ClipboardRead read = backend_clipboard_paste_answer(&text);
        if (read != ClipboardRead::Pending) {
            const bool for_widget = !u.paste_forfeited && u.text_focus_id == u.paste_waiting_id;
            if (read == ClipboardRead::Text && for_widget) {
                u.paste_ready_id = u.paste_waiting_id;
                u.paste_ready_text = std::move(text);
            } else if (read == ClipboardRead::Text && !u.paste_drop_told) {
                report_clipboard_problem(ClipboardProblem::PasteDropped,
                                         "the field lost the focus before the text came");
            }
            u.paste_waiting_id = 0;
            u.paste_forfeited = u.paste_drop_told = false;
        } else if (!u.paste_forfeited) {
            // Still waiting: this frame's keys and text wait behind it too (once its field
            // has lost the focus they go where the focus is now).
            behind.insert(behind.end(), std::make_move_iterator(u.input_events.begin()),
                          std::make_move_iterator(u.input_events.end()));
            u.input_events.clear();
            return;
        }
    }
    // What waited goes first (after the pasted text, which its widget inserts before it
    // reads the keys), then what came since.
    if (!behind.empty()) {
        behind.insert(behind.end(), std::make_move_iterator(u.input_events.begin()),
                      std::make_move_iterator(u.input_events.end()));
        std::swap(behind, u.input_events);
        behind.clear();
    }
    hold_after_paste_key(u);
}

void ui_paste_end_build() {
    UiState& u = ui_state;
    // The field of a waiting paste lost the focus (a click elsewhere, or it was not built):
    // the keys typed into it after Ctrl+V have no place to go now and are dropped, and the
    // user told; later keys go where the focus went.
    if (u.paste_waiting_id != 0 && !u.paste_forfeited && u.text_focus_id != u.paste_waiting_id) {
        u.paste_forfeited = true;
        if (!u.input_behind_paste.empty()) {
            const std::size_t n = u.input_behind_paste.size();
            u.input_behind_paste.clear();
            u.paste_drop_told = true;
            report_clipboard_problem(ClipboardProblem::TypingDropped,
                                     "the field lost the focus before the text came; " +
                                         std::to_string(n) +
                                         " key and text events typed after it were dropped");
        }
    }
    // A late paste its widget did not take (it was not built, or lost the focus first).
    if (u.paste_ready_id != 0) {
        u.paste_ready_id = 0;
        u.paste_ready_text = {};
        report_clipboard_problem(ClipboardProblem::PasteDropped,
                                 "the field lost the focus before the text came");
    }
}

bool ui_text_input_paste(std::uint32_t id, std::string* text) {
    UiState& u = ui_state;
    text->clear();
    if (u.paste_waiting_id != 0) {
        // The read under way lands here instead (its old field lost the focus).
        u.paste_waiting_id = id;
        u.paste_forfeited = u.paste_drop_told = false;
        return false;
    }
    switch (backend_clipboard_paste_begin(text)) {
        case ClipboardRead::Text:
            return true;
        case ClipboardRead::Pending:
            u.paste_waiting_id = id;
            return false;
        default:
            return false;
    }
}

bool ui_text_input_take_late_paste(std::uint32_t id, std::string* text) {
    UiState& u = ui_state;
    if (u.paste_ready_id == 0 || u.paste_ready_id != id) return false;
    *text = std::move(u.paste_ready_text);
    u.paste_ready_id = 0;
    u.paste_ready_text = {};
    return true;
}

}  // namespace quarn
