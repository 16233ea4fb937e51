// Shared by the text area's files: line access and the text questions it asks, all through
// the UI's text interface.
#pragma once

#include <cmath>
#include <string_view>
#include <vector>

#include "engine/ui/ui.h"

namespace quarn {

// Line k: from its start to the next line's start minus the "\n" (or the text's end), minus
// a trailing "\r".
inline std::string_view ta_line_text(const TextInputState* s, std::string_view text, int k) {
    const std::vector<std::uint32_t>& ls = s->line_starts;
    if (k < 0 || k >= static_cast<int>(ls.size())) return {};
    std::size_t a = std::min<std::size_t>(ls[static_cast<std::size_t>(k)], text.size());
    std::size_t b = static_cast<std::size_t>(k) + 1 < ls.size()
                        ? ls[static_cast<std::size_t>(k) + 1] - 1
                        : text.size();
    b = std::min(std::max(b, a), text.size());
    std::string_view line = text.substr(a, b - a);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

// The end of line k (its "\n" excluded; the text's length for the last line), "\r" kept.
inline int ta_line_end(const TextInputState* s, int text_len, int k) {
    const std::vector<std::uint32_t>& ls = s->line_starts;
    if (k + 1 < static_cast<int>(ls.size()))
        return static_cast<int>(ls[static_cast<std::size_t>(k) + 1]) - 1;
    return text_len;
}

inline int ta_line_start(const TextInputState* s, int k) {
    const std::vector<std::uint32_t>& ls = s->line_starts;
    if (k < 0 || ls.empty()) return 0;
    return static_cast<int>(ls[std::min<std::size_t>(static_cast<std::size_t>(k), ls.size() - 1)]);
}

Vec2f ta_measure_exact(std::string_view text, FontSize font_size, float weight, int slot);

// ---- long lines (ui_text_area_long.cpp): measured, drawn and hit-tested by pieces ---------

// Lines longer than this are handled by pieces of about TA_PIECE_BYTES; right-to-left lines up
// to TA_BIDI_WHOLE_BYTES still go whole.
inline constexpr int TA_LONG_LINE_BYTES = 4096;
inline constexpr int TA_PIECE_BYTES = 1024;
inline constexpr int TA_BIDI_WHOLE_BYTES = 65536;

struct TaFont {
    FontSize px = 16;
    float weight = 400;
    int slot = -1;
};

// The pieces of line k, measured on first use; nil for a line shaped whole.
const TextAreaLongLine* ta_long_line(TextInputState* s, std::string_view text, int k,
                                     const TaFont& font);
// Width of line k, the x of byte `index` of it, and the byte of it nearest to x.
float ta_line_width(TextInputState* s, std::string_view text, int k, const TaFont& font);
// x in double: far into a 10 MB line a float no longer holds a pixel.
double ta_x_in_line(TextInputState* s, std::string_view text, int k, int index, const TaFont& font);
int ta_index_in_line(TextInputState* s, std::string_view text, int k, double x, const TaFont& font);
// The bytes [from, to) of line k that cover the x range [x0, x1] (whole pieces), and the x
// where they start; the whole line for a line shaped whole.
struct TaSlice {
    int from = 0, to = 0;
    double x = 0;
};
TaSlice ta_line_slice(TextInputState* s, std::string_view text, int k, double x0, double x1,
                      const TaFont& font);
// Keeps the pieces in step with a local replace: lines [first, old_last] of the old text
// became [first, new_last]; the bytes [start, end) of the old text became `inserted_len`
// bytes. An edit inside one line re-measures only the pieces it touched.
void ta_long_lines_replace(TextInputState* s, std::string_view new_text, int first, int old_last,
                           int new_last, int start, int end, int inserted_len, const TaFont& font);

// Everything one frame of one area works with, filled in step order.
struct TaFrame {
    std::uint32_t id = 0;
    std::string* buffer = nullptr;
    const TextAreaOptions* o = nullptr;
    UiSrcLoc loc;
    TextInputState* s = nullptr;
    TextAreaResult r;
    std::int64_t now = 0;
    bool wrap = false;
    int lines = 1;  // line count at the start of the frame

    // Looks of the outer box.
    FontSize px = 16;
    int slot = -1;
    float weight = 400;
    float line_mult = 1;
    Vec4f text_color{};
    Vec4f padding{};  // left, top, right, bottom
    float line_height = 16;
    float border = 0;

    Box* outer = nullptr;
    Box* gutter = nullptr;
    Box* content = nullptr;
    float gutter_w = 0;

    // The content box as the previous frame laid it out.
    bool rect_known = false;
    Rect rect{};
    float w = 1, h = 1;
    float inner_w = 1;
    Vec2f scroll{0, 0};  // x: the content's horizontal offset; y: see sy
    // The vertical scroll in real pixels, and the content box's scaled offset for it: boxes
    // in the content are placed at proxy_y + (their y in the content - sy) (content_y).
    double sy = 0;
    float proxy_y = 0;

    bool focused = false;
    // The caret moved into view this frame: the scroll areas around the area follow it.
    bool caret_follow = false;
    // The frame's edits so far, as the bytes kept at the start and at the end of the text
    // (INT64_MAX: no edit recorded yet).
    int len_at_start = 0;
    std::int64_t kept_prefix = INT64_MAX, kept_suffix = INT64_MAX;
    int sel_at_focus[2] = {0, 0};  // the selection before the focus handling

    // Layout results; content_h is real, sizing_h the scaled extent the engine is given.
    float content_w = 0;
    double content_h = 0;
    float sizing_h = 0;
    int rows = 1;
    int first = 0, last = -1;

    std::string_view text() const { return *buffer; }
    TaFont font() const { return {px, weight, slot}; }
    int len() const { return static_cast<int>(buffer->size()); }
};

// The engine position in the content box of a y in the content (real pixels): relative to
// the scroll, so that it stays exact however far down the content it lies.
inline float ta_content_y(const TaFrame& f, double y) {
    return static_cast<float>(static_cast<double>(f.proxy_y) + (y - f.sy));
}

// Room at the bottom of the view that the horizontal scrollbar covers while the lines are
// wider than the view (unwrapped areas): the rows scroll clear of it.
inline float ta_hbar_room(const TaFrame& f) {
    const bool bar = !f.wrap && f.s->widest_line + f.padding[0] + f.padding[2] > f.w + 1;
    return bar ? 8 + f.border : 0;
}

// The vertical scroll taken from the content box at the start of the frame: a wheel turn
// (the box's offset moved from the one written last frame) by its pixels, a scrollbar drag
// of the last frame by its place (ui_text_area_layout.cpp).
void ta_take_scroll(TaFrame& f);
// After the scrollbars: a drag moved the box's offset, for which the rows were not placed;
// it is kept for the next frame and the offset put back.
void ta_keep_scrollbar_drag(TaFrame& f);

// The width wrapped lines break at: the inner width to the nearest multiple of 4 px (halves
// away from zero), so that a small change of the area's width keeps the layout cache. The
// rows drawn and the mouse mapping wrap at the same width as the cache counts them.
inline float ta_wrap_width(const TaFrame& f) {
    return std::round(f.inner_w * 0.25f) * 4;
}

// Focus handling; pointer; keys and text; the end of input (ui_text_area_input.cpp).
void ta_focus(TaFrame& f);
void ta_pointer(TaFrame& f);
void ta_keyboard(TaFrame& f);
void ta_end_of_input(TaFrame& f, std::uint64_t edits_before, const int sel_before[2]);
// Records that the bytes [start, end) of the text (`len` bytes long before the edit) were
// replaced; undo and redo, which swap the whole text, pass 0, len, len.
void ta_note_edit(TaFrame& f, int start, int end, int len);
// The layout cache, scroll clamp and visible window (ui_text_area_layout.cpp).
void ta_layout(TaFrame& f);
// Visual row -> (line, row within the line).
void ta_row_map(const TaFrame& f, int row, int* line, int* row_in_line);

}  // namespace quarn
