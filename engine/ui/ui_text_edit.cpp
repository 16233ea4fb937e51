/*
 * Edits a caller-owned UTF-8 string through a TextEditState: commands become caret moves,
 * selection changes, insertions, deletions, or steps through the undo and redo lists. An insertion
 * or deletion runs check_text, undo_check and replace_text in that order, so stale history is
 * dropped and a step taken before any byte changes. Undo and redo share take_step, which moves one
 * step between the lists. Steps of long texts hold only differences from the text above them, so
 * the buffer and the newest steps must change together. Offsets are bytes, and a null buffer reads
 * as empty.
 */
#include "engine/ui/ui_text_edit.h"

#include <algorithm>

namespace quarn {

namespace {

int text_len(const TextEditState& s) {
    return s.builder ? static_cast<int>(s.builder->size()) : 0;
}

// The length itself is a valid position, the one after the last byte. In a 5-byte text 9 becomes 5
// and -2 becomes 0. Only the range is checked, not whether the offset falls inside a code point.
int clamp_pos(const TextEditState& s, int p) {
    int n = text_len(s);
    return p < 0 ? 0 : (p > n ? n : p);
}

// Only ASCII white space separates words. The bytes of a multi-byte code point count as word
// bytes, so a word move does not stop between them.
bool is_space(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Drops the oldest snapshots past either limit, keeping the newest. (A step depends only on
// the steps above it, so the oldest can always go.)
void trim(std::vector<TextEditSnapshot>& list, std::size_t& bytes, std::size_t max_count,
          std::size_t max_bytes) {
    std::size_t drop = 0;
    std::size_t remaining = bytes;
    // At least one step stays, even over the byte limit. With a limit of 32 MiB, three steps of 20
    // MiB go from 60 to 40 to 20 and leave the newest. The steps are counted first and erased
    // together, so the rest shift once.
    while (list.size() - drop > 1 && (list.size() - drop > max_count || remaining > max_bytes)) {
        remaining -= list[drop].size;
        ++drop;
    }
    if (drop > 0) {
        list.erase(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(drop));
        bytes = remaining;
    }
}

void remember_text(TextEditState& s) {
    s.known_builder = s.builder;
    s.known_length = s.builder ? s.builder->size() : 0;
}

// The newest steps held by their differences read the text as this state left it; after a
// change from outside they cannot be taken (nor the steps below them that read them).
void drop_stale_steps(std::vector<TextEditSnapshot>& list, std::size_t& bytes) {
    // Stops at the first whole step from the top: it does not read the buffer, and the steps below
    // it read from it or from each other, so they remain usable.
    while (!list.empty() && !list.back().whole) {
        bytes -= list.back().size;
        list.pop_back();
    }
}

// Must run before the history is used or the text edited. It compares only the buffer's address
// and length; a change that keeps both has to be announced through text_edit_note_outside_change.
void check_text(TextEditState& s) {
    const std::size_t length = s.builder ? s.builder->size() : 0;
    if (s.builder == s.known_builder && length == s.known_length) return;
    drop_stale_steps(s.undo, s.undo_bytes);
    drop_stale_steps(s.redo, s.redo_bytes);
    remember_text(s);
}

// A step of the text now: a copy of a short text, none of a long one.
TextEditSnapshot step_of_text(const TextEditState& s) {
    TextEditSnapshot snap;
    snap.selection[0] = clamp_pos(s, s.selection[0]);
    snap.selection[1] = clamp_pos(s, s.selection[1]);
    snap.size = s.builder ? s.builder->size() : 0;
    if (snap.size < TEXT_EDIT_WHOLE_STEP_BELOW) {
        if (s.builder) snap.text = *s.builder;
    } else {
        // With at and over 0 and no bytes of its own, this step reads the current text unchanged.
        // size still holds the full length, so the byte limit counts it like a copy.
        snap.whole = false;
    }
    return snap;
}

// The step must stand for the text the list's newest step reads at this moment, because that older
// step will from now on read its bytes through the new one.
void push_snapshot(TextEditState& s, std::vector<TextEditSnapshot>& list, std::size_t& bytes,
                   TextEditSnapshot&& snap) {
    bytes += snap.size;
    list.push_back(std::move(snap));
    trim(list, bytes, s.undo_max_count, s.undo_max_bytes);
}

// The newest step of a list, when it reads the text, keeps reading the same text after the
// bytes [a, b) of it are replaced by `inserted` bytes: it takes the replaced bytes it lacks.
void follow_edit(const std::string& text, std::vector<TextEditSnapshot>& list, std::size_t a,
                 std::size_t b, std::size_t inserted) {
    // Only the newest step needs to follow: a whole one reads nothing, and older ones read the
    // step above them, whose text stays the same.
    if (list.empty() || list.back().whole) return;
    TextEditSnapshot& top = list.back();
    // Moves the empty range to the edit. Left at 0, it would have to grow across everything before
    // the edit, copying a million bytes for a change at offset 1,000,000.
    if (top.over == 0 && top.text.empty()) top.at = a;  // reads the text as it is
    std::size_t from = top.at, to = top.at + top.over;
    // Bytes outside the range are equal in both texts, so the gap up to the old range can be
    // copied from the current text.
    if (a < from) {
        top.text.insert(0, text, a, from - a);
        from = a;
    }
    if (b > to) {
        top.text.append(text, to, b - to);
        to = b;
    }
    top.at = from;
    // Converts the range to offsets after the edit. Replacing [10, 12) by 3 bytes on a fresh step
    // saves 2 bytes and gives at 10, over 3. Deleting [8, 11) next saves 2 more in front and gives
    // at 8, over 5 + 0 - 3 = 2.
    top.over = to - from + inserted - (b - a);
}

// Replaces the bytes [a, b) of the text, keeping the newest steps of both lists in step.
void replace_text(TextEditState& s, std::size_t a, std::size_t b, std::string_view inserted) {
    // Both lists must follow before the replacement, while the bytes to be saved are still in the
    // buffer. The redo list can be non-empty here, since undo_check clears it only when it pushes
    // a step.
    follow_edit(*s.builder, s.undo, a, b, inserted.size());
    follow_edit(*s.builder, s.redo, a, b, inserted.size());
    s.builder->replace(a, b - a, inserted);
    s.last_change = {a, b, a + inserted.size()};
    ++s.edit_count;
    // Records the new length, so the next check_text does not take this edit for an outside
    // change.
    remember_text(s);
}

void clear_redo(TextEditState& s) {
    s.redo.clear();
    s.redo_bytes = 0;
}

// Before every change: a snapshot when the last change is more than the timeout ago (or
// when there is no history yet, so the first change can always be undone).
void undo_check(TextEditState& s) {
    // A timeout of 0 or below gives each change its own step.
    if (s.undo_timeout <= 0 || s.undo.empty() ||
        s.current_time - s.last_edit_time > s.undo_timeout) {
        text_edit_undo_state_push(s);
    }
    // The gap is measured from the previous change, not from the start of the group. With a
    // timeout of 300 ms, changes at 0, 200 and 400 ms share one step, and one at 800 ms starts
    // another.
    s.last_edit_time = s.current_time;
}

void remove_range(TextEditState& s, int lo, int hi) {
    if (!s.builder || lo >= hi) return;
    // Comes before undo_check, which tests whether the undo list is empty: dropping stale steps
    // may empty it, and then this change needs a new step.
    check_text(s);
    undo_check(s);
    replace_text(s, static_cast<std::size_t>(lo), static_cast<std::size_t>(hi), {});
    s.selection[0] = s.selection[1] = lo;
}

void move_to(TextEditState& s, int pos) {
    s.selection[0] = s.selection[1] = clamp_pos(s, pos);
}
// Moves the caret and leaves the anchor, so the selection grows or shrinks around the anchor.
void select_to(TextEditState& s, int pos) {
    s.selection[0] = clamp_pos(s, pos);
}

// The view points into the buffer, so it must not be used after the text has changed.
std::string_view view(const TextEditState& s) {
    return s.builder ? std::string_view(*s.builder) : std::string_view();
}

// The bytes where two texts differ: the first and the ends after the common tail.
TextEditChange difference(std::string_view before, std::string_view after) {
    const std::size_t n = std::min(before.size(), after.size());
    const auto head = static_cast<std::size_t>(
        std::mismatch(before.begin(), before.begin() + static_cast<std::ptrdiff_t>(n),
                      after.begin())
            .first -
        before.begin());
    std::size_t tail = 0;
    // The bound keeps the tail from overlapping the head. For "aa" becoming "aaa" the head is 2
    // and the tail 0, giving {2, 2, 3}; unbounded, the tail would also count 2 and put the old end
    // before the start.
    while (tail < n - head && before[before.size() - 1 - tail] == after[after.size() - 1 - tail])
        ++tail;
    return {head, before.size() - tail, after.size() - tail};
}

// Takes the newest step of `from` as the text and selection, and leaves a step of the text
// before it as the newest of `to` (undo: from the undo list to the redo list; redo: back).
void take_step(TextEditState& s, std::vector<TextEditSnapshot>& from, std::size_t& from_bytes,
               std::vector<TextEditSnapshot>& to, std::size_t& to_bytes) {
    // The caller has checked that the list is not empty. No follow_edit is needed: the next step
    // of `from` reads the text being restored, and the newest of `to` reads the text that `back`
    // will stand for.
    TextEditSnapshot snap = std::move(from.back());
    from.pop_back();
    from_bytes -= snap.size;
    TextEditSnapshot back;
    back.selection[0] = clamp_pos(s, s.selection[0]);
    back.selection[1] = clamp_pos(s, s.selection[1]);
    if (s.builder) {
        std::string& text = *s.builder;
        back.size = text.size();
        if (snap.whole) {
            // The text now goes to the other list as it is, and the step's text takes its place.
            back.text = std::move(text);
            text = std::move(snap.text);
            s.last_change = difference(back.text, text);
        } else {
            if (back.size < TEXT_EDIT_WHOLE_STEP_BELOW) {
                back.text = text;
            } else {
                // The reverse difference, taken before the replacement. If the step puts "ab" in
                // place of "xyz" at [10, 13), `back` holds "xyz" to read instead of [10, 12).
                back.whole = false;
                back.at = snap.at;
                back.over = snap.text.size();
                back.text.assign(text, snap.at, snap.over);
            }
            s.last_change = {snap.at, snap.at + snap.over, snap.at + snap.text.size()};
            text.replace(snap.at, snap.over, snap.text);
        }
        ++s.edit_count;
    }
    // Clamped only now, because the limit is the length of the restored text.
    s.selection[0] = clamp_pos(s, snap.selection[0]);
    s.selection[1] = clamp_pos(s, snap.selection[1]);
    push_snapshot(s, to, to_bytes, std::move(back));
    remember_text(s);
}

}  // namespace

// Continuation bytes have the form 10xxxxxx. From offset 2 after a two-byte code point, offset 1
// is such a byte, so the result is 0.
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

// Skips the spaces before pos, then the word before them: in "foo bar  " 9 goes to 7, then to 4.
int text_edit_word_left(std::string_view text, int pos) {
    pos = std::clamp(pos, 0, static_cast<int>(text.size()));
    while (pos > 0 && is_space(static_cast<unsigned char>(text[pos - 1]))) --pos;
    while (pos > 0 && !is_space(static_cast<unsigned char>(text[pos - 1]))) --pos;
    return pos;
}

// Ends after a word, not at the start of the next: in "foo bar" 0 gives 3, and 3 gives 7.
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

// Compares the clamped ends, so in a 5-byte buffer ends at 7 and 9 both become 5 and count as no
// selection.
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
    check_text(s);
    push_snapshot(s, s.undo, s.undo_bytes, step_of_text(s));
    clear_redo(s);
    remember_text(s);
}

void text_edit_undo(TextEditState& s) {
    // Runs before the empty test because it may drop the remaining steps.
    check_text(s);
    if (s.undo.empty()) return;
    take_step(s, s.undo, s.undo_bytes, s.redo, s.redo_bytes);
}

void text_edit_redo(TextEditState& s) {
    check_text(s);
    if (s.redo.empty()) return;
    take_step(s, s.redo, s.redo_bytes, s.undo, s.undo_bytes);
}

void text_edit_clear_all(TextEditState& s) {
    s.undo.clear();
    s.undo.shrink_to_fit();
    s.undo_bytes = 0;
    s.redo.clear();
    s.redo.shrink_to_fit();
    s.redo_bytes = 0;
}

// Drops the steps without comparing address or length, so it also covers a change that kept both.
// Whole steps stay.
void text_edit_note_outside_change(TextEditState& s) {
    drop_stale_steps(s.undo, s.undo_bytes);
    drop_stale_steps(s.redo, s.redo_bytes);
    remember_text(s);
}

bool text_edit_selection_delete(TextEditState& s) {
    int lo, hi;
    text_edit_sorted_selection(s, &lo, &hi);
    if (lo == hi) return false;
    remove_range(s, lo, hi);
    return true;
}

void text_edit_input_text(TextEditState& s, std::string_view text) {
    // Empty input changes nothing, so a selection is kept rather than deleted.
    if (!s.builder || text.empty()) return;
    int lo, hi;
    text_edit_sorted_selection(s, &lo, &hi);
    check_text(s);
    undo_check(s);
    replace_text(s, static_cast<std::size_t>(lo), static_cast<std::size_t>(hi), text);
    // Follows the replacement because move_to clamps to the new length. Two bytes typed over [2,
    // 5) leave the caret at 4.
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
            // The selection is deleted only once the clipboard callback has returned true; without
            // a callback nothing is cut.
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
            // A false result means the text was not touched, so `t` and `caret` are still valid
            // for the single-rune deletion. At offset 0 the range is empty and no step is
            // recorded.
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
            // With a selection the caret goes to its edge without a further step: for [4, 9) Left
            // gives 4 and Right gives 9.
            move_to(s, lo != hi ? lo : text_edit_prev_rune(t, caret));
            break;
        case TextEditCommand::Right:
            move_to(s, lo != hi ? hi : text_edit_next_rune(t, caret));
            break;
        case TextEditCommand::Up:
            // Lines are not computed here: the vertical and line commands take offsets set in the
            // state beforehand, clamped to the text.
            move_to(s, s.up_index);
            break;
        case TextEditCommand::Down:
            move_to(s, s.down_index);
            break;
        case TextEditCommand::Word_Left:
            // Unlike Left and Right, word moves start from the caret even when there is a
            // selection.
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
