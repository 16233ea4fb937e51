// The response viewer's boxes for one frame: the outer box and its font, the line-number
// gutter, the content box and its scroll position, the rows in view with their colours, the
// line numbers and the scrollbars. Shared by the viewer's files.
#pragma once

#include "app/views/ui_response_viewer_input.h"

namespace tf {

// One frame of one viewer: what the input half shares (RvFrame) and what only drawing needs.
struct RvDraw {
    RvFrame f;
    const ResponseViewerOptions* o = nullptr;
    quarn::Box* outer = nullptr;
    quarn::Vec4f text_color{};
    double pad_right = 0, pad_bottom = 0;
    quarn::Box* gutter = nullptr;
    double gutter_width = 0;
    double content_w = 0;  // real extent of the content, px
    RvRowRange vis;
    RvColumnRange columns;
};

// The outer box and its font, the line height and column width; its padding goes to the
// rows. Everything inside takes the outer box's font.
void rv_open_outer_box(RvDraw& d);
void rv_close_outer_box(const RvDraw& d);

// The line-number gutter's box, wide enough for the largest line number.
void rv_create_gutter(RvDraw& d);

// The content box, the viewport it had in the previous frame, the columns per row and the
// wrap index for them.
void rv_create_content_box(RvDraw& d);

// The wheel and the last frame's scrollbar drags, taken into the position in real pixels.
void rv_take_scroll_moves(ResponseViewerState* s, const quarn::Box* content);

// The content's size, the position clamped to it, the engine's scaled offsets, and the rows
// and columns in view.
void rv_place_scroll(RvDraw& d);

// The rows in view, each with its selection highlight under it and its colours.
void rv_draw_rows(const RvDraw& d);

// The numbers of the lines that start in view, in the gutter.
void rv_draw_line_numbers(const RvDraw& d);

// Scrollbars, scaled by the proxy extent; a drag is taken into the position next frame.
void rv_draw_scrollbars(const RvDraw& d);

}  // namespace tf
