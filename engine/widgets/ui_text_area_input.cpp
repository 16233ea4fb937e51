// The text area's input: focus handling, the pointer (press, multi-press, drag with
// auto-scroll), key events, typed text, deletions, and the end of input (change report,
// caret into view). Every edit updates the line index in place.
#include <algorithm>
#include <cmath>

#include "base/text.h"
#include "engine/widgets/ui_line_input.h"
#include "engine/widgets/ui_text_area.h"
#include "engine/widgets/ui_text_area_internal.h"
#include "engine/widgets/ui_widget_text.h"

namespace quarn {

namespace {

using C = TextEditCommand;

bool any_key(std::initializer_list<Scancode> codes) {
    for (const UiInputEvent& e : ui_state.input_events) {
        if (e.kind != UiInputEventKind::Key) continue;
        for (Scancode c : codes) {
            if (e.scancode == c) return true;
        }
    }
    return false;
}

void take_focus(TaFrame& f) {
    UiState& u = ui_state;
    u.text_focus_id = f.id;
    u.focus_key = f.outer->key;
    u.focus_visible = false;
    ui_text_focus_confirm(f.id);
    u.tab_captured = true;
    f.r.focus_gained = true;
    f.focused = true;
}

void lose_focus(TaFrame& f) {
    ui_state.text_focus_id = 0;
    f.r.focus_lost = true;
    f.focused = false;
}

void select(TaFrame& f, int caret, int anchor) {
    f.s->edit.selection[0] = caret;
    f.s->edit.selection[1] = anchor;
}

int mouse_offset(TaFrame& f) {
    return ui_text_area_mouse_offset(f.s, f.text(), ui_state.mouse_position, f.rect, f.scroll[0],
                                     f.sy, f.line_height, f.px, f.weight, f.slot, f.wrap,
                                     ta_wrap_width(f), {f.padding[0], f.padding[1]});
}

std::pair<int, int> unit_range(TaFrame& f, int unit, int offset) {
    return unit == 1 ? ui_text_word_range_at(f.text(), offset)
                     : ui_text_line_range_at(f.text(), offset);
}

// Replaces the selection with text (filtered or not) and updates the index by the bytes
// that changed. Nothing when the insertion was refused.
void insert(TaFrame& f, std::string_view text, bool filtered) {
    TextEditState& ed = f.s->edit;
    int lo, hi;
    text_edit_sorted_selection(ed, &lo, &hi);
    const std::uint64_t before = ed.edit_count;
    const int len_before = f.len();
    ui_text_input_insert_clamped(f.s, f.o->max_len, text, filtered ? f.o->filter : nullptr);
    if (ed.edit_count == before) return;
    ta_note_edit(f, lo, hi, len_before);
    const std::string_view now_text = f.text();
    const int n = f.len();
    if (n < lo) return;
    const int caret = std::clamp(ed.selection[0], lo, n);
    ui_text_area_apply_local_replace(
        f.s, now_text, lo, hi,
        now_text.substr(static_cast<std::size_t>(lo), static_cast<std::size_t>(caret - lo)), f.px,
        f.weight, f.slot, f.wrap);
}

// Backspace, Delete or Cut, with the index updated by the removed range.
void remove(TaFrame& f, C cmd) {
    TextEditState& ed = f.s->edit;
    if (cmd != C::Cut) f.s->preferred_x = -1;
    const std::string_view t = f.text();
    int lo, hi;
    text_edit_sorted_selection(ed, &lo, &hi);
    int a = lo, b = hi;
    if (lo == hi) {
        if (cmd == C::Delete) {
            b = text_edit_next_rune(t, lo);
        } else if (cmd == C::Backspace) {
            a = text_edit_prev_rune(t, lo);
        }
    }
    const std::uint64_t before = ed.edit_count;
    const int len_before = f.len();
    text_edit_perform_command(ed, cmd);
    if (ed.edit_count != before) ta_note_edit(f, a, b, len_before);
    if (a < b && ed.edit_count != before)
        ui_text_area_apply_local_replace(f.s, f.text(), a, b, "", f.px, f.weight, f.slot, f.wrap);
}

// Undo and redo give back an earlier text: the index and the layout follow the bytes where
// it differs from the text before, as for any other edit.
void history(TaFrame& f, C cmd) {
    TextEditState& ed = f.s->edit;
    const std::uint64_t before = ed.edit_count;
    const int len_before = f.len();
    text_edit_perform_command(ed, cmd);
    if (ed.edit_count == before) return;
    const TextEditChange& c = ed.last_change;
    const auto start = static_cast<int>(c.start), old_end = static_cast<int>(c.old_end);
    ta_note_edit(f, start, old_end, len_before);
    const std::string_view now_text = f.text();
    ui_text_area_apply_local_replace(f.s, now_text, start, old_end,
                                     now_text.substr(c.start, c.new_end - c.start), f.px, f.weight,
                                     f.slot, f.wrap);
}

double caret_line_x(TaFrame& f, int caret, int line) {
    return ta_x_in_line(f.s, f.text(), line, caret - ta_line_start(f.s, line), f.font());
}

int index_in_line(TaFrame& f, int line, double x) {
    return ta_line_start(f.s, line) + ta_index_in_line(f.s, f.text(), line, x, f.font());
}

// One key event; false ends the frame's event processing (Escape).
bool key_event(TaFrame& f, const UiInputEvent& e, int page_step) {
    TextInputState* s = f.s;
    TextEditState& ed = s->edit;
    const bool read_only = f.o->read_only;
    const bool shift = any(e.modifiers & MODIFIERS_SHIFT);
    // Prepare: the caret's line and the targets of the line-aware commands.
    ui_text_area_sync_index(s, f.text());
    const int n = f.len();
    const int lines = static_cast<int>(s->line_starts.size());
    const int c = std::clamp(ed.selection[0], 0, n);
    const int k = ui_text_area_line_of(s, c);
    ed.line_start = ta_line_start(s, k);
    ed.line_end = ta_line_end(s, n, k);
    if (s->preferred_x < 0) s->preferred_x = static_cast<float>(caret_line_x(f, c, k));
    ed.up_index = k > 0 ? index_in_line(f, k - 1, s->preferred_x) : 0;
    ed.down_index = k + 1 < lines ? index_in_line(f, k + 1, s->preferred_x) : n;

    if (any(e.modifiers & (MODIFIERS_CTRL | MODIFIERS_META))) {
        switch (e.keycode) {
            case Keycode::A:
                text_edit_perform_command(ed, C::Select_All);
                break;
            case Keycode::C:
                text_edit_perform_command(ed, C::Copy);
                break;
            case Keycode::X:
                if (read_only) {
                    text_edit_perform_command(ed, C::Copy);
                } else {
                    remove(f, C::Cut);
                }
                break;
            case Keycode::V:
                // The text may come later, from a slow clipboard owner (ta_keyboard); the
                // keys after it wait for it (ui_paste_begin_build).
                if (!read_only) {
                    std::string pasted;
                    if (ui_text_input_paste(f.id, &pasted)) insert(f, pasted, true);
                }
                break;
            case Keycode::Z:
                if (!read_only) history(f, shift ? C::Redo : C::Undo);
                break;
            case Keycode::Y:
                if (!read_only) history(f, C::Redo);
                break;
            case Keycode::LEFT:
            case Keycode::RIGHT: {
                const std::string_view t = f.text();
                int to = e.keycode == Keycode::LEFT ? ui_text_prev_word_boundary(t, c)
                                                    : ui_text_next_word_boundary(t, c);
                ed.selection[0] = to;
                if (!shift) ed.selection[1] = to;
                s->preferred_x = -1;
                break;
            }
            case Keycode::BACKSPACE:
            case Keycode::DELETE: {
                if (read_only) break;
                const bool back = e.keycode == Keycode::BACKSPACE;
                if (!text_edit_has_selection(ed)) {
                    ed.selection[1] = back ? ui_text_prev_word_boundary(f.text(), c)
                                           : ui_text_next_word_boundary(f.text(), c);
                }
                remove(f, back ? C::Backspace : C::Delete);
                break;
            }
            case Keycode::HOME:
                text_edit_perform_command(ed, shift ? C::Select_Start : C::Start);
                break;
            case Keycode::END:
                text_edit_perform_command(ed, shift ? C::Select_End : C::End);
                break;
            default:
                break;
        }
        return true;
    }
    switch (e.keycode) {
        case Keycode::LEFT:
        case Keycode::RIGHT: {
            s->preferred_x = -1;
            const bool left = e.keycode == Keycode::LEFT;
            text_edit_perform_command(ed, shift ? (left ? C::Select_Left : C::Select_Right)
                                                : (left ? C::Left : C::Right));
            break;
        }
        case Keycode::UP:
            text_edit_perform_command(ed, shift ? C::Select_Up : C::Up);
            break;
        case Keycode::DOWN:
            text_edit_perform_command(ed, shift ? C::Select_Down : C::Down);
            break;
        case Keycode::HOME:
            s->preferred_x = -1;
            text_edit_perform_command(ed, shift ? C::Select_Line_Start : C::Line_Start);
            break;
        case Keycode::END:
            s->preferred_x = -1;
            text_edit_perform_command(ed, shift ? C::Select_Line_End : C::Line_End);
            break;
        case Keycode::PAGE_UP:
        case Keycode::PAGE_DOWN: {
            const int step = e.keycode == Keycode::PAGE_UP ? -page_step : page_step;
            const int target = std::clamp(k + step, 0, std::max(lines - 1, 0));
            ed.selection[0] = index_in_line(f, target, s->preferred_x);
            if (!shift) ed.selection[1] = ed.selection[0];
            break;
        }
        case Keycode::ENTER:
        case Keycode::KP_ENTER:
        case Keycode::ENTER_2:
            if (read_only) break;
            insert(f, "\n", false);
            s->preferred_x = -1;
            break;
        case Keycode::TAB: {
            if (read_only) break;
            if (f.o->insert_spaces) {
                std::string spaces(static_cast<std::size_t>(tf::clamp_tab_width(wt_tab_width())),
                                   ' ');
                insert(f, spaces, false);
            } else {
                insert(f, "\t", false);
            }
            s->preferred_x = -1;
            break;
        }
        case Keycode::BACKSPACE:
            if (!read_only) remove(f, C::Backspace);
            break;
        case Keycode::DELETE:
            if (!read_only) remove(f, C::Delete);
            break;
        case Keycode::ESCAPE:
            lose_focus(f);
            return false;
        default:
            break;
    }
    return true;
}

}  // namespace

void ta_focus(TaFrame& f) {
    UiState& u = ui_state;
    TextInputState* s = f.s;
    // Focused since the last frame, and the selection before this frame's input.
    f.focused = u.text_focus_id == f.id;
    f.sel_at_focus[0] = s->edit.selection[0];
    f.sel_at_focus[1] = s->edit.selection[1];
    // A request made by this frame's click (a menu item opening a dialog) must survive
    // that same press below, which happened outside the area.
    const bool requested = u.focus_request == f.id;
    if (requested) {
        u.focus_request = 0;
        u.text_focus_id = f.id;
        u.focus_key = f.outer->key;
        u.focus_visible = false;
        s->caret_reset_ns = f.now;
        f.r.focus_gained = true;
        f.focused = true;
    }
    if (u.select_all_request == f.id) {
        u.select_all_request = 0;
        select(f, f.len(), 0);
    }
    const auto activation = {Scancode::ENTER, Scancode::SPACE, Scancode::KP_ENTER,
                             Scancode::KP_SPACE, Scancode::ENTER_2};
    if (!f.focused) {
        // Enter, Space or typed text on the keyboard-focused area focuses it; the keys and
        // the text then count, so no typed character is lost (a click on nothing leaves the
        // keyboard focus on the area but drops its text focus).
        const bool pressed = (engine.input.mouse_buttons_pressed & LEFT_BIT) != 0;
        if (u.focus_key == f.outer->key && u.text_focus_id == 0 && !pressed &&
            (any_key(activation) || ui_text_typed_this_frame())) {
            u.text_focus_id = f.id;
            s->caret_reset_ns = f.now;
            f.r.focus_gained = true;
            f.focused = true;
        }
    } else if (any_key({Scancode::ESCAPE})) {
        // Escape gives the focus up and shows the keyboard focus on the area.
        lose_focus(f);
        u.focus_visible = true;
    }
    // A focused area keeps the Tab key; a press outside the content ends the focus.
    if (f.focused) {
        ui_text_focus_confirm(f.id);
        u.tab_captured = true;
        if ((engine.input.mouse_buttons_pressed & LEFT_BIT) && !u.press_in_dialog_opener &&
            u.hot_key != f.content->key && !requested) {
            lose_focus(f);
        }
    }
}

void ta_pointer(TaFrame& f) {
    TextInputState* s = f.s;
    ui_box_set_hover_cursor(f.content, CursorKind::IBEAM);
    const Signal sig = ui_signal_from_box(f.content);
    // A press and release that reach one frame (a touchpad tap) count as a press too.
    const bool tapped = sig.clicked() && (engine.input.mouse_buttons_pressed & LEFT_BIT);
    if (sig.pressed() || tapped) {
        const int offset = mouse_offset(f);
        const BitArray& held = engine.input.keys_held;
        const bool shift = held.get(static_cast<std::int64_t>(Scancode::LEFT_SHIFT)) ||
                           held.get(static_cast<std::int64_t>(Scancode::RIGHT_SHIFT));
        int press = 1;  // 1 single, 2 word, 3 line
        if (!f.focused) {
            take_focus(f);
        } else if (f.now - s->last_click_ns < MULTI_CLICK_NS + 1) {
            s->click_count = s->click_count % 3 + 1;
            press = s->click_count;
            if (press == 1) {
                s->drag_unit = 0;
                select(f, offset, offset);
                press = 0;  // done: Shift is not considered here
            }
        }
        if (press == 1) {
            s->click_count = 1;
            s->drag_unit = 0;
            if (shift) {
                s->edit.selection[0] = offset;
            } else {
                select(f, offset, offset);
            }
        } else if (press >= 2) {
            s->drag_unit = press - 1;
            auto [a, b] = unit_range(f, s->drag_unit, offset);
            s->drag_unit_start = a;
            s->drag_unit_end = b;
            select(f, b, a);
        }
        s->last_click_ns = f.now;
        s->caret_reset_ns = f.now;
        s->preferred_x = -1;
        request_redraw();
    }
    if (!f.focused || !sig.active()) return;
    // Held: the selection follows the pointer by the unit of the press.
    const int offset = mouse_offset(f);
    if (s->drag_unit == 0) {
        s->edit.selection[0] = offset;
    } else {
        auto [a, b] = unit_range(f, s->drag_unit, offset);
        if (offset < s->drag_unit_end) {
            select(f, a, s->drag_unit_end);
        } else {
            select(f, b, s->drag_unit_start);
        }
    }
    // Auto-scroll near the edges; clamped by the layout step.
    const Vec2f m = ui_state.mouse_position;
    if (m[1] < f.rect.y0 + 24) {
        f.sy = std::max(f.sy - f.line_height, 0.0);
    } else if (m[1] > f.rect.y1 - 24) {
        f.sy += f.line_height;
    }
    if (!f.wrap) {
        const float step = std::max(static_cast<float>(f.px), 8.0f);
        if (m[0] < f.rect.x0 + 24) {
            f.scroll[0] = std::max(f.scroll[0] - step, 0.0f);
        } else if (m[0] > f.rect.x1 - 24) {
            f.scroll[0] += step;
        }
    }
    request_redraw();
}

void ta_keyboard(TaFrame& f) {
    TextInputState* s = f.s;
    TextEditState& ed = s->edit;
    if (!f.focused) return;
    // The text of an earlier paste whose clipboard owner answered only now goes in at the
    // caret before this frame's keys, which were typed after it and waited for it.
    if (std::string late; ui_text_input_take_late_paste(f.id, &late) && !f.o->read_only) {
        ed.current_time = f.now;
        if (ed.undo_timeout <= 0) ed.undo_timeout = TEXT_EDIT_UNDO_TIMEOUT_NS;
        insert(f, late, true);
    }
    if (ui_state.input_events.empty()) return;
    // Page Up and Page Down move by the visible rows less one.
    const int page_step = std::max(static_cast<int>(f.h / f.line_height), 2) - 1;
    for (const UiInputEvent& e : ui_state.input_events) {
        // The edit clock, by which edits close in time undo together.
        ed.current_time = f.now;
        if (ed.undo_timeout <= 0) ed.undo_timeout = TEXT_EDIT_UNDO_TIMEOUT_NS;
        if (e.kind == UiInputEventKind::Text) {
            // Every printable text counts, whatever modifiers are held: AltGr characters
            // arrive with Ctrl+Alt or Right Alt, and shortcuts produce no text.
            if (f.o->read_only || !ui_text_is_printable(e.text)) continue;
            insert(f, e.text, true);
            s->preferred_x = -1;
            continue;
        }
        if (!key_event(f, e, page_step)) break;
    }
}

void ta_note_edit(TaFrame& f, int start, int end, int len) {
    f.kept_prefix = std::min<std::int64_t>(f.kept_prefix, std::max(start, 0));
    f.kept_suffix = std::min<std::int64_t>(f.kept_suffix, std::max(len - end, 0));
}

void ta_end_of_input(TaFrame& f, std::uint64_t edits_before, const int sel_before[2]) {
    TextInputState* s = f.s;
    TextEditState& ed = s->edit;
    // The index follows the edits, and the edit range is reported.
    ui_text_area_sync_index(s, f.text());
    text_edit_clamp_selection(ed);
    f.r.changed = ed.edit_count != edits_before;
    if (f.r.changed) {
        // An edit that recorded no range counts as a change of everything.
        const std::int64_t old_len = f.len_at_start, new_len = f.len();
        std::int64_t prefix = f.kept_prefix == INT64_MAX ? 0 : f.kept_prefix;
        std::int64_t suffix = f.kept_suffix == INT64_MAX ? 0 : f.kept_suffix;
        prefix = std::min({prefix, old_len, new_len});
        suffix = std::min({suffix, old_len - prefix, new_len - prefix});
        f.r.edit_start = prefix;
        f.r.edit_old_end = old_len - suffix;
        f.r.edit_new_end = new_len - suffix;
    }
    const bool moved = ed.selection[0] != sel_before[0] || ed.selection[1] != sel_before[1];
    if (f.r.changed || moved) s->caret_reset_ns = f.now;
    f.r.focused = f.focused;
    // The caret into view.
    const bool since_focus =
        ed.selection[0] != f.sel_at_focus[0] || ed.selection[1] != f.sel_at_focus[1];
    if (!f.focused || f.o->read_only || !(f.r.focus_gained || f.r.changed || since_focus)) return;
    f.caret_follow = true;
    const int caret = ed.selection[0];
    const int k = ui_text_area_line_of(s, caret);
    const double t = static_cast<double>(k) * f.line_height + f.padding[1];
    const double shown_h = f.h - ta_hbar_room(f);
    if (f.sy > t) {
        f.sy = t;
    } else if (t + f.line_height > f.sy + shown_h) {
        f.sy = t + f.line_height - shown_h;
    }
    if (!f.wrap) {
        const double x = caret_line_x(f, caret, k) + f.padding[0];
        const double margin = std::max(0.75f * static_cast<float>(f.px), 8.0f);
        const double scroll = f.scroll[0];
        if (x - scroll < margin) {
            f.scroll[0] = static_cast<float>(std::max(x - margin, 0.0));
        } else if (x - scroll > f.w - margin) {
            f.scroll[0] = static_cast<float>(std::max(x - (f.w - margin), 0.0));
        }
    }
}

}  // namespace quarn
