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

// How many of the events that waited (behind a paste, or behind a command) this frame takes,
// by the rule the event pump applies to what it drains: typing goes together, and a command
// key (a press that types nothing, or a chord of Ctrl or Win) has a frame of its own with its
// own text: it waits when typing came before it, and what comes after it waits for the next
// frame. So a shortcut reads the field as the keys before it left it, Tab moves the focus
// before the letters after it are typed, and Escape gives the focus up before the next key.
// Nothing comes after a paste key in its frame: the keys after it wait for its text.
std::size_t frame_share(const std::vector<UiInputEvent>& events) {
    bool typed = false;
    for (std::size_t i = 0; i < events.size(); ++i) {
        const UiInputEvent& e = events[i];
        if (e.kind != UiInputEventKind::Key) {
            typed = true;
            continue;
        }
        if (any(modifier_of_keycode(e.keycode))) continue;  // modifiers act with another key
        const bool chord = any(e.modifiers & (MODIFIERS_CTRL | MODIFIERS_META));
        const bool has_text = i + 1 < events.size() &&
                              events[i + 1].kind == UiInputEventKind::Text &&
                              !key_types_no_text(e.scancode);
        if (e.repeat || (has_text && !chord)) {
            typed = true;
            continue;
        }
        if (typed) return i;
        if (is_paste_key(e)) return i + 1;
        return has_text ? i + 2 : i + 1;
    }
    return events.size();
}

// Moves the events from `from` on to the front of what waits. `next_frame`: they are handed
// out by the next frame (not so while a paste waits: its answer wakes the loop).
void hold_from(UiState& u, std::size_t from, bool next_frame = true) {
    std::vector<UiInputEvent>& events = u.input_events;
    if (from >= events.size()) return;
    u.input_behind_paste.insert(u.input_behind_paste.begin(),
                                std::make_move_iterator(events.begin() + from),
                                std::make_move_iterator(events.end()));
    events.resize(from);
    if (next_frame) request_redraw();
}

}  // namespace

void ui_paste_begin_build() {
    UiState& u = ui_state;
    std::vector<UiInputEvent>& behind = u.input_behind_paste;
    // What waited goes first, then what came since.
    if (!behind.empty()) {
        behind.insert(behind.end(), std::make_move_iterator(u.input_events.begin()),
                      std::make_move_iterator(u.input_events.end()));
        std::swap(behind, u.input_events);
        behind.clear();
    }
    // The answer of a paste that waited for the clipboard's owner: for its widget when that
    // still holds the text focus (it takes it in this build), else dropped.
    if (u.paste_waiting_id != 0) {
        std::string text;
        const ClipboardRead read = backend_clipboard_paste_answer(&text);
        if (read != ClipboardRead::Pending) {
            const bool for_widget = !u.paste_forfeited && u.text_focus_id == u.paste_waiting_id;
            const bool lands = read == ClipboardRead::Text && for_widget;
            if (lands) {
                u.paste_ready_id = u.paste_waiting_id;
                u.paste_ready_text = std::move(text);
            } else if (read == ClipboardRead::Text && !u.paste_drop_told) {
                report_clipboard_problem(ClipboardProblem::PasteDropped,
                                         "the field lost the focus before the text came");
            }
            u.paste_waiting_id = 0;
            u.paste_forfeited = u.paste_drop_told = false;
            // The pasted text is all this frame takes: every key after Ctrl+V, a shortcut
            // that reads the field (Ctrl+Enter sends it, Ctrl+S saves it) or one that moves
            // the focus included, acts in the frames after, on the field as it then shows.
            if (lands) {
                hold_from(u, 0);
                return;
            }
        } else if (!u.paste_forfeited) {
            // Still waiting: this frame's keys and text wait behind it too (once its field
            // has lost the focus they go where the focus is now).
            hold_from(u, 0, false);
            return;
        }
    }
    hold_from(u, frame_share(u.input_events));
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
