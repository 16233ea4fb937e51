// The single-line text input: a clickable, keyboard-focusable box that edits a caller-owned
// UTF-8 buffer in place (caret, mouse selection by character, word or line, word-wise keys,
// clipboard, undo and redo through the per-id editing state, masking, a character filter and
// a length limit), scrolling horizontally to keep the caret in view. Also the word and
// insertion procedures that the multi-line text area shares.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "engine/ui/ui.h"

namespace quarn {

using TextFilter = bool (*)(char32_t code_point);

struct TextInputOptions {
    std::string_view placeholder;  // shown dimmed while the text is empty
    TextFilter filter = nullptr;   // code points it refuses are dropped from typed/pasted text
    int max_len = 0;               // in code points; 0 or less: no limit
    bool masked = false;           // secrets: shown as mask characters, never copied
    char32_t mask_rune = 0;        // 0: U+2022 (bullet)
};

struct TextInputResult {
    bool changed = false;    // the text differs from the text at the start of the call
    bool submitted = false;  // Enter, keypad Enter or ENTER_2
    bool focus_gained = false;
    bool focus_lost = false;  // a press elsewhere or Escape
    bool focused = false;     // holds the text focus after this frame
    Box* box = nullptr;       // the input box (twice)
    Box* text_box = nullptr;
    Box* content = nullptr;           // the row holding the label
    Box* label = nullptr;             // the text label, or the placeholder label when empty
    Box* placeholder = nullptr;       // nil when the text is not empty
    std::span<Box*> selection_boxes;  // frame memory
    Box* caret = nullptr;             // nil when no caret is drawn this frame
    // The bytes of the text the label holds, from shown_start: all of it; for a long text the
    // input does not hold the focus of, the start that fills the box; for a focused one, the
    // part around the caret (the label's x 0 is shown_start, the rest lies past the edges).
    std::size_t shown_start = 0;
    std::size_t shown_bytes = 0;
};

// A text from this length on is shown only in part while its input is not focused, and its
// changes are told by its edits rather than by a copy of it.
inline constexpr std::size_t TEXT_INPUT_LONG_BYTES = std::size_t(64) << 10;
// How much of such a text is shown: at a few pixels a character, far wider than any window.
inline constexpr std::size_t TEXT_INPUT_LONG_SHOWN_BYTES = 4096;
// How much of it is laid out around the caret while focused, and how near the caret may come
// to an edge of that part before it is laid out anew around the caret.
inline constexpr int TEXT_INPUT_WINDOW_BYTES = 8192;
inline constexpr int TEXT_INPUT_WINDOW_EDGE_BYTES = 1024;

// Press gap (ns) up to which presses count as one multi-press.
inline constexpr std::int64_t MULTI_CLICK_NS = 400'000'000;

TextInputResult ui_text_input_core(std::uint32_t id, std::string* builder,
                                   const TextInputOptions& options, UiSrcLoc loc = {});
// The same under the name screens use.
inline TextInputResult ui_text_input(std::uint32_t id, std::string* builder,
                                     const TextInputOptions& options, UiSrcLoc loc = {}) {
    return ui_text_input_core(id, builder, options, loc);
}

// Inserts text at the caret, replacing the selection, after the filter and the limit (the
// selection's code points are freed first). Invalid bytes count as one code point each.
void ui_text_input_insert_clamped(TextInputState* state, int max_len, std::string_view text,
                                  TextFilter filter);
// One mask rune per code point of the text, in the frame arena (empty for an invalid mask).
std::string_view ui_text_input_mask_string(std::string_view text, char32_t mask_rune);

// Word characters: "_", ASCII digits and letters, and every non-ASCII code point.
// The end of the next word from index (non-word characters skipped first).
int ui_text_next_word_boundary(std::string_view text, int index);
// The start of the word before index (non-word characters skipped first).
int ui_text_prev_word_boundary(std::string_view text, int index);
// The word around index; at its end or on a non-word character the character before counts.
std::pair<int, int> ui_text_word_range_at(std::string_view text, int index);
// The line around index: after the "\n" before it, up to the "\n" at or after it.
std::pair<int, int> ui_text_line_range_at(std::string_view text, int index);

// Code point helpers on UTF-8 (continuation bytes skipped; invalid bytes are one each).
int ui_text_rune_count(std::string_view text);
// The start of the code point holding byte p (p clamped to the text).
int ui_text_rune_start(std::string_view text, int p);
// Whether a typed text may be inserted: no code point below U+0020 and no U+007F.
bool ui_text_is_printable(std::string_view text);
// Whether this frame's input events hold some printable typed text.
bool ui_text_typed_this_frame();

}  // namespace quarn
