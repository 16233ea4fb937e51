// The text-editing state behind every editable text widget: a caret and anchor over a
// caller-owned UTF-8 buffer, the 32 editing commands, clipboard callbacks, and an undo/redo
// history of snapshots grouped by time and capped by count and by bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

enum class TextEditCommand : int {
    None = 0,
    Undo,
    Redo,
    New_Line,
    Cut,
    Copy,
    Paste,
    Select_All,
    Backspace,
    Delete,
    Delete_Word_Left,
    Delete_Word_Right,
    Left,
    Right,
    Up,
    Down,
    Word_Left,
    Word_Right,
    Start,
    End,
    Line_Start,
    Line_End,
    Select_Left,
    Select_Right,
    Select_Up,
    Select_Down,
    Select_Word_Left,
    Select_Word_Right,
    Select_Start,
    Select_End,
    Select_Line_Start,
    Select_Line_End,
};

// One undo or redo step: a text and the selection before a change. A step of a short text
// holds the text whole. A step of a long one holds only where its text differs from the text
// of the step above it in its list (the text now, for the newest step): it reads `text`
// instead of the bytes [at, at + over) of that text. So taking a step of a long text copies
// nothing, and the newest step follows the edits after it, keeping the bytes they replace.
struct TextEditSnapshot {
    std::string text;
    int selection[2] = {0, 0};
    bool whole = true;
    std::size_t at = 0, over = 0;
    std::size_t size = 0;  // the length of the step's text
};

using TextEditSetClipboard = bool (*)(void* user, std::string_view text);
using TextEditGetClipboard = bool (*)(void* user, std::string* text);

// History limits: the oldest snapshots are dropped once either is passed; the newest
// snapshot is always kept so that one step back works even for a huge text.
inline constexpr std::size_t TEXT_EDIT_UNDO_MAX_COUNT = 100;
inline constexpr std::size_t TEXT_EDIT_UNDO_MAX_BYTES = 32u * 1024u * 1024u;
inline constexpr std::int64_t TEXT_EDIT_UNDO_TIMEOUT_NS = 300'000'000;
// Texts from this length on are kept in steps by their differences; shorter ones whole.
inline constexpr std::size_t TEXT_EDIT_WHOLE_STEP_BELOW = 1u << 20;

// The last change made through the state: the bytes [start, old_end) of the text before it
// became the bytes [start, new_end) of the text after it.
struct TextEditChange {
    std::size_t start = 0, old_end = 0, new_end = 0;
};

struct TextEditState {
    int selection[2] = {0, 0};         // [0] the caret, [1] the anchor; byte offsets
    int line_start = 0, line_end = 0;  // inputs of Line_Start / Line_End
    std::string* builder = nullptr;    // the edited buffer
    int up_index = 0, down_index = 0;  // inputs of Up / Down

    std::vector<TextEditSnapshot> undo;
    std::vector<TextEditSnapshot> redo;
    // The lengths of the texts the steps of each list stand for (what the byte cap counts,
    // however the steps are held).
    std::size_t undo_bytes = 0, redo_bytes = 0;
    std::size_t undo_max_count = TEXT_EDIT_UNDO_MAX_COUNT;
    std::size_t undo_max_bytes = TEXT_EDIT_UNDO_MAX_BYTES;

    std::int64_t current_time = 0;    // ns, set by the widget before each event
    std::int64_t last_edit_time = 0;  // ns of the last change
    std::int64_t undo_timeout = TEXT_EDIT_UNDO_TIMEOUT_NS;

    // Changes made through this state (insertions, deletions, undo, redo): a widget compares
    // it before and after its input to learn whether the text changed, without a copy.
    std::uint64_t edit_count = 0;
    TextEditChange last_change;

    // The buffer and its length as this state last left them: steps held by their
    // differences read the text, which must not have been changed from outside meanwhile.
    const std::string* known_builder = nullptr;
    std::size_t known_length = 0;

    TextEditSetClipboard set_clipboard = nullptr;
    TextEditGetClipboard get_clipboard = nullptr;
    void* clipboard_user_data = nullptr;
};

// Selection ends clamped to the buffer, lower first.
void text_edit_sorted_selection(const TextEditState& s, int* lo, int* hi);
bool text_edit_has_selection(const TextEditState& s);
void text_edit_clamp_selection(TextEditState& s);

void text_edit_update_time(TextEditState& s, std::int64_t now_ns);
// Inserts the text at the caret, replacing the selection; the caret ends after it.
void text_edit_input_text(TextEditState& s, std::string_view text);
// Deletes the selected bytes (recording undo); false when nothing was selected.
bool text_edit_selection_delete(TextEditState& s);
// Records an undo snapshot of the current text and selection and clears the redo list.
void text_edit_undo_state_push(TextEditState& s);
void text_edit_undo(TextEditState& s);
void text_edit_redo(TextEditState& s);
// Forgets the whole history.
void text_edit_clear_all(TextEditState& s);
// The buffer was changed from outside the state (the widget saw a new version of it): the
// steps that read the text as it was can no longer be taken and are dropped.
void text_edit_note_outside_change(TextEditState& s);
void text_edit_perform_command(TextEditState& s, TextEditCommand cmd);

// Byte offsets of the code point before / after pos (UTF-8 continuation bytes skipped).
int text_edit_prev_rune(std::string_view text, int pos);
int text_edit_next_rune(std::string_view text, int pos);
int text_edit_word_left(std::string_view text, int pos);
int text_edit_word_right(std::string_view text, int pos);

}  // namespace quarn
