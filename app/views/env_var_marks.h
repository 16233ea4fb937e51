// Marks over {{name}} placeholders wherever request text is typed: green-tinted when the
// selected environment of the active workspace defines the variable, red-tinted when not,
// with a tooltip giving the value or why there is none. Single-line inputs get chips drawn
// over their text; text areas get highlight spans they draw themselves. Nothing here
// changes a record.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/widgets/ui_text_area.h"

namespace tf {

// The tooltip of one mark.
struct EnvVarHighlightInfo {
    std::string label;  // "{{" + trimmed name + "}}"
    std::string text;   // the value, or why there is none
    bool resolved = false;
};

// One span and one info per placeholder of `slice`, which starts at byte `base` of the
// whole text (span offsets are into the whole text). Both lists are emptied first.
void build_env_var_highlights(std::string_view slice, std::int64_t base,
                              std::vector<quarn::TextAreaHighlight>& spans,
                              std::vector<EnvVarHighlightInfo>& infos);

// Chips over the placeholders of a single-line input's text, children of its text box
// (nothing when the box is nil, or while texts are literal); chip ids are
// "env_var_hl_<id>_<offset>". `text` is the part the input laid out, which starts at byte
// `base` of its whole text (TextInputResult::shown_start).
void draw_env_var_highlights(quarn::Box* text_box, std::string_view text, std::string_view id,
                             std::size_t base = 0);

// While one lives, draw_env_var_highlights marks nothing: the texts drawn meanwhile are used
// as they stand, never resolved (an environment's names and values are inserted literally).
class LiteralTexts {
public:
    LiteralTexts();
    ~LiteralTexts();
    LiteralTexts(const LiteralTexts&) = delete;
    LiteralTexts& operator=(const LiteralTexts&) = delete;

private:
    bool outer_;
};

// One chip from x0 to x1 inside the current parent (an input's text box).
void draw_input_highlight_chip(float x0, float x1, bool resolved, std::string_view label,
                               std::string_view text, std::string_view chip_id);

// The tooltip of a mark anchored at `anchor`.
void draw_highlight_tooltip(bool resolved, std::string_view label, std::string_view text,
                            quarn::Box* anchor, std::uint32_t key);

// The monospace font of code and bodies.
quarn::FontHandle editor_mono_font();

}  // namespace tf
