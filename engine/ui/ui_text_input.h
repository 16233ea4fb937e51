// The registry of per-widget editing states: one TextInputState per text widget id, made on
// first use and kept until ui_shutdown, so caret, selection, undo history and line caches
// outlive the frames that rebuild the widget.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/ui/ui_text_edit.h"

namespace quarn {

// Text area: a line too long to shape whole every frame, cut into pieces of about 1 KiB at
// code-point starts, each with the x where it starts; the area measures, draws and hit-tests
// such a line only around the pieces it needs. `whole` marks a line that is shaped whole
// anyway (right-to-left text up to 64 KiB, which needs reordering as one paragraph).
struct TextAreaLongLine {
    int line = 0;
    std::uint32_t length = 0;            // the line's bytes as measured
    bool whole = false;                  // no pieces: shaped whole
    std::vector<std::uint32_t> offsets;  // piece starts in the line; entry 0 is 0
    std::vector<double> xs;              // x of each piece start
    double width = 0;
};

struct TextInputState {
    TextEditState edit;
    std::int64_t last_click_ns = 0;  // multi-click detection
    float last_mouse_x = 0;
    std::int64_t caret_reset_ns = 0;  // the caret blink counts from here
    int caret_phase = 0;              // whole 500 ms blink periods shown by the last frame
    int click_count = 0;              // 1, 2 or 3
    int drag_unit = 0;                // 0 character, 1 word, 2 line
    int drag_unit_start = 0, drag_unit_end = 0;
    std::vector<std::uint32_t> line_starts;
    std::uint64_t index_signature = 0;
    float preferred_x = -1;
    int layout_lines_done = 0;
    std::uint64_t layout_signature = 0;
    float layout_wrap_width = 0;
    int layout_tab_width = 0;  // the text engine's tab width the layout was measured with
    float widest_line = 0;
    std::vector<std::uint32_t> row_starts;
    int total_rows = 0;
    bool initialised = false;
    int visible_first = 0, visible_last = 0;
    int visible_text_len = 0;
    // Text area: the vertical scroll in whole pixels as a double (a float loses whole pixels
    // past 2^24, some 800,000 lines), and the scaled offset the content box was given for it
    // (its extent at most ~1 Mpx, so the box's float offset and the rows' positions relative
    // to it stay exact); a scrollbar's drag of the last frame in those units (-1: none); the
    // scale of the last frame (offset per real pixel) and the largest real and scaled offsets.
    double scroll_y = 0;
    float scroll_y_proxy = 0;
    float scroll_y_drag = -1;
    double scroll_y_ratio = 1, scroll_y_max = 0, scroll_y_proxy_max = 0;
    // Text area: what the index was built for besides the signature: the caller's buffer
    // version and buffer (an outside change shows in either).
    std::uint64_t index_version = 0;
    const std::string* index_buffer = nullptr;
    // Text area: the long lines measured so far, sorted by line, and the font they were
    // measured with; the bytes the last frame's rows showed (for the visible-range query).
    std::vector<TextAreaLongLine> long_lines;
    std::uint64_t long_lines_font = 0;
    int long_lines_tab_width = 0;
    int visible_bytes_start = -1, visible_bytes_end = -1;
    // Text area: its next build shows the last line from its start (ui_text_area_show_last_line).
    bool show_last_line = false;
    // Single line: the first byte of the part of a long text laid out around the caret while
    // focused, and whether the last frame laid out such a part.
    int line_window_start = 0;
    bool line_window = false;
};

// The state of the id, created (whole buffer selected, caret at its end) when there is none.
// The buffer is used only when the state is created.
TextInputState* ui_text_input_state_from_id(std::uint32_t id, std::string* buffer);
// The state of the id, or nil; never creates one.
TextInputState* ui_text_input_state_find(std::uint32_t id);

}  // namespace quarn
