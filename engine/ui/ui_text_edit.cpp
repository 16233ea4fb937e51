#include "engine/ui/ui_text_edit.h"

#include <algorithm>

namespace quarn {

namespace {

int text_len(const TextEditState& s) {
    return s.builder ? static_cast<int>(s.builder->size()) : 0;
}

int clamp_pos(const TextEditState& s, int p) {
    int n = text_len(s);
    return p < 0 ? 0 : (p > n ? n : p);
}

bool is_space(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Drops the oldest snapshots past either limit, keeping the newest.
void trim(std::vector<TextEditSnapshot>& list, std::size_t& bytes, std::size_t max_count,
          std::size_t max_bytes) {
    std::size_t drop = 0;
    std::size_t remaining = bytes;
    while (list.size() - drop > 1 && (list.size() - drop > max_count || remaining > max_bytes)) {
        remaining -= list[drop].text.size();
        ++drop;
    }
    if (drop > 0) {
        list.erase(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(drop));
        bytes = remaining;
    }
}

void push_snapshot(TextEditState& s, std::vector<TextEditSnapshot>& list, std::size_t& bytes) {
    TextEditSnapshot snap;
    if (s.builder) snap.text = *s.builder;
    snap.selection[0] = clamp_pos(s, s.selection[0]);
    snap.selection[1] = clamp_pos(s, s.selection[1]);
    bytes += snap.text.size();
    list.push_back(std::move(snap));
    trim(list, bytes, s.undo_max_count, s.undo_max_bytes);
}

void clear_redo(TextEditState& s) {
    s.redo.clear();
    s.redo_bytes = 0;
}

// Before every change: a snapshot when the last change is more than the timeout ago (or
// when there is no history yet, so the first change can always be undone).
void undo_check(TextEditState& s) {
    if (s.undo_timeout <= 0 || s.undo.empty() ||
        s.current_time - s.last_edit_time > s.undo_timeout) {
        text_edit_undo_state_push(s);
    }
    s.last_edit_time = s.current_time;
}

void remove_range(TextEditState& s, int lo, int hi) {
    if (!s.builder || lo >= hi) return;
    undo_check(s);
    s.builder->erase(static_cast<std::size_t>(lo), static_cast<std::size_t>(hi - lo));
    ++s.edit_count;
    s.selection[0] = s.selection[1] = lo;
}

void move_to(TextEditState& s, int pos) {
    s.selection[0] = s.selection[1] = clamp_pos(s, pos);
}
void select_to(TextEditState& s, int pos) {
    s.selection[0] = clamp_pos(s, pos);
}

std::string_view view(const TextEditState& s) {
    return s.builder ? std::string_view(*s.builder) : std::string_view();
}

void restore(TextEditState& s, TextEditSnapshot&& snap) {
    if (s.builder) {
        *s.builder = std::move(snap.text);
        ++s.edit_count;
    }
    s.selection[0] = clamp_pos(s, snap.selection[0]);
    s.selection[1] = clamp_pos(s, snap.selection[1]);
}

}  // namespace

int text_edit_prev_rune(std::string_view text, int pos) {
    if (pos > static_cast<int>(text.size())) pos = static_cast<int>(text.size());
    if (pos <= 0) return 0;
    --pos;
    while (pos > 0 && (static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80) --pos;
    return pos;
}

int text_edit_next_rune(std::string_view text, int pos) {
    int n = static_cast<int>(text.size());
    if (pos < 0) pos = 0;
    if (pos >= n) return n;
    ++pos;
    while (pos < n && (static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80) ++pos;
    return pos;
}

int text_edit_word_left(std::string_view text, int pos) {
    pos = std::clamp(pos, 0, static_cast<int>(text.size()));
    while (pos > 0 && is_space(static_cast<unsigned char>(text[pos - 1]))) --pos;
    while (pos > 0 && !is_space(static_cast<unsigned char>(text[pos - 1]))) --pos;
    return pos;
}

int text_edit_word_right(std::string_view text, int pos) {
    int n = static_cast<int>(text.size());
    pos = std::clamp(pos, 0, n);
    while (pos < n && is_space(static_cast<unsigned char>(text[pos]))) ++pos;
    while (pos < n && !is_space(static_cast<unsigned char>(text[pos]))) ++pos;
    return pos;
}

void text_edit_sorted_selection(const TextEditState& s, int* lo, int* hi) {
    int a = clamp_pos(s, s.selection[0]);
    int b = clamp_pos(s, s.selection[1]);
    *lo = a < b ? a : b;
    *hi = a < b ? b : a;
}

bool text_edit_has_selection(const TextEditState& s) {
    int lo, hi;
    text_edit_sorted_selection(s, &lo, &hi);
    return lo != hi;
}

void text_edit_clamp_selection(TextEditState& s) {
    s.selection[0] = clamp_pos(s, s.selection[0]);
    s.selection[1] = clamp_pos(s, s.selection[1]);
}

void text_edit_update_time(TextEditState& s, std::int64_t now_ns) {
    s.current_time = now_ns;
}

void text_edit_undo_state_push(TextEditState& s) {
    push_snapshot(s, s.undo, s.undo_bytes);
    clear_redo(s);
}

void text_edit_undo(TextEditState& s) {
    if (s.undo.empty()) return;
    push_snapshot(s, s.redo, s.redo_bytes);
    TextEditSnapshot snap = std::move(s.undo.back());
    s.undo.pop_back();
    s.undo_bytes -= snap.text.size();
    restore(s, std::move(snap));
}

void text_edit_redo(TextEditState& s) {
    if (s.redo.empty()) return;
    push_snapshot(s, s.undo, s.undo_bytes);
    TextEditSnapshot snap = std::move(s.redo.back());
    s.redo.pop_back();
    s.redo_bytes -= snap.text.size();
    restore(s, std::move(snap));
}

void text_edit_clear_all(TextEditState& s) {
    s.undo.clear();
    s.undo.shrink_to_fit();
    s.undo_bytes = 0;
    s.redo.clear();
    s.redo.shrink_to_fit();
    s.redo_bytes = 0;
}

bool text_edit_selection_delete(TextEditState& s) {
    int lo, hi;
    text_edit_sorted_selection(s, &lo, &hi);
    if (lo == hi) return false;
    remove_range(s, lo, hi);
    return true;
}

void text_edit_input_text(TextEditState& s, std::string_view text) {
    if (!s.builder || text.empty()) return;
    int lo, hi;
    text_edit_sorted_selection(s, &lo, &hi);
    undo_check(s);
    s.builder->replace(static_cast<std::size_t>(lo), static_cast<std::size_t>(hi - lo), text);
    ++s.edit_count;
    move_to(s, lo + static_cast<int>(text.size()));
}

void text_edit_perform_command(TextEditState& s, TextEditCommand cmd) {
    std::string_view t = view(s);
    int caret = clamp_pos(s, s.selection[0]);
    int lo, hi;
    text_edit_sorted_selection(s, &lo, &hi);
    switch (cmd) {
        case TextEditCommand::None:
            break;
        case TextEditCommand::Undo:
            text_edit_undo(s);
            break;
        case TextEditCommand::Redo:
            text_edit_redo(s);
            break;
        case TextEditCommand::New_Line:
            text_edit_input_text(s, "\n");
            break;
        case TextEditCommand::Copy:
            if (s.set_clipboard) s.set_clipboard(s.clipboard_user_data, t.substr(lo, hi - lo));
            break;
        case TextEditCommand::Cut:
            if (s.set_clipboard && s.set_clipboard(s.clipboard_user_data, t.substr(lo, hi - lo))) {
                text_edit_selection_delete(s);
            }
            break;
        case TextEditCommand::Paste:
            if (s.get_clipboard) {
                std::string pasted;
                if (s.get_clipboard(s.clipboard_user_data, &pasted))
                    text_edit_input_text(s, pasted);
            }
            break;
        case TextEditCommand::Select_All:
            s.selection[0] = text_len(s);
            s.selection[1] = 0;
            break;
        case TextEditCommand::Backspace:
            if (!text_edit_selection_delete(s))
                remove_range(s, text_edit_prev_rune(t, caret), caret);
            break;
        case TextEditCommand::Delete:
            if (!text_edit_selection_delete(s))
                remove_range(s, caret, text_edit_next_rune(t, caret));
            break;
        case TextEditCommand::Delete_Word_Left:
            if (!text_edit_selection_delete(s))
                remove_range(s, text_edit_word_left(t, caret), caret);
            break;
        case TextEditCommand::Delete_Word_Right:
            if (!text_edit_selection_delete(s)) {
                remove_range(s, caret, text_edit_word_right(t, caret));
            }
            break;
        case TextEditCommand::Left:
            move_to(s, lo != hi ? lo : text_edit_prev_rune(t, caret));
            break;
        case TextEditCommand::Right:
            move_to(s, lo != hi ? hi : text_edit_next_rune(t, caret));
            break;
        case TextEditCommand::Up:
            move_to(s, s.up_index);
            break;
        case TextEditCommand::Down:
            move_to(s, s.down_index);
            break;
        case TextEditCommand::Word_Left:
            move_to(s, text_edit_word_left(t, caret));
            break;
        case TextEditCommand::Word_Right:
            move_to(s, text_edit_word_right(t, caret));
            break;
        case TextEditCommand::Start:
            move_to(s, 0);
            break;
        case TextEditCommand::End:
            move_to(s, text_len(s));
            break;
        case TextEditCommand::Line_Start:
            move_to(s, s.line_start);
            break;
        case TextEditCommand::Line_End:
            move_to(s, s.line_end);
            break;
        case TextEditCommand::Select_Left:
            select_to(s, text_edit_prev_rune(t, caret));
            break;
        case TextEditCommand::Select_Right:
            select_to(s, text_edit_next_rune(t, caret));
            break;
        case TextEditCommand::Select_Up:
            select_to(s, s.up_index);
            break;
        case TextEditCommand::Select_Down:
            select_to(s, s.down_index);
            break;
        case TextEditCommand::Select_Word_Left:
            select_to(s, text_edit_word_left(t, caret));
            break;
        case TextEditCommand::Select_Word_Right:
            select_to(s, text_edit_word_right(t, caret));
            break;
        case TextEditCommand::Select_Start:
            select_to(s, 0);
            break;
        case TextEditCommand::Select_End:
            select_to(s, text_len(s));
            break;
        case TextEditCommand::Select_Line_Start:
            select_to(s, s.line_start);
            break;
        case TextEditCommand::Select_Line_End:
            select_to(s, s.line_end);
            break;
    }
}

}  // namespace quarn
