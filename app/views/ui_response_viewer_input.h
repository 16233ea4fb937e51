// The response viewer's input half, shared by its two files: keyboard focus, presses by
// characters, words and lines, drags with auto-scroll, the keys (select all, copy, give up the
// focus) and the selection highlight of a row.
#pragma once

#include <cstdint>
#include <string_view>

#include "app/views/ui_response_viewer.h"

namespace tf {

// Everything one frame of one viewer works with.
struct RvFrame {
    std::uint32_t key = 0;
    quarn::UiSrcLoc loc;
    ResponseViewerState* s = nullptr;
    std::string_view text;  // the indexed part of the text
    std::string_view full;  // the whole text (what Copy takes)
    bool wrap = false;
    int tab_width = 4;

    quarn::FontSize px = 14;
    float weight = 400;
    quarn::FontHandle font = 0;
    int slot = -1;
    float line_mult = 1;
    double pad_left = 0, pad_top = 0;
    double lh = 1, cw = 1;

    quarn::Box* content = nullptr;
    bool rect_known = false;
    quarn::Rect rect{};  // the content box as the previous frame laid it out
    double vw = 1, vh = 1;
    std::int64_t cols = 1;  // columns per row
    double sx = 0, sy = 0;  // scroll position of this frame's rows, px
    quarn::Vec2f proxy{0, 0};

    bool focused = false;
};

// One row as drawn: its visual row, line, bytes, display text and position relative to the
// viewport's top-left corner.
struct RvRowBox {
    std::uint64_t row = 0;
    std::uint32_t line = 0;
    RvSegment seg;
    std::string_view display;
    double x = 0, y = 0;
    bool rtl = false;
    std::uint32_t line_end = 0;
    bool last_line = false;
};

// Focus, press, drag, auto-scroll and keys; may move the selection and s->scroll_x/y.
void rv_input(RvFrame& f);

// The selection boxes of a row (created before the row's text box).
void rv_row_highlight(const RvFrame& f, const RvRowBox& row, const ResponseViewerOptions& o);

// The byte offset under a window position with this frame's geometry.
std::uint32_t rv_hit(const RvFrame& f, quarn::Vec2f mouse);

}  // namespace tf
