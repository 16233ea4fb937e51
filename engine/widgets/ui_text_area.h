// The multi-line text area: one call per frame builds the widget for a caller-owned UTF-8
// buffer and edits it in place from the frame's pointer, key and text input. Only the
// visible rows are built; a line index (byte offset of every line start) is kept per id and
// updated in place by the area's own edits, and an incremental layout cache measures at most
// 4000 lines per frame, so a text of many megabytes costs the same per frame as a short one.
// A line past 4 KiB is kept in pieces of about 1 KiB with their x positions: only the pieces
// around the visible columns are shaped and drawn, and an edit re-measures only the pieces
// it touched, so one 10 MB line costs about as much as a short one (without wrap).
//
// Outside changes: a caller that changes the buffer itself bumps `buffer_version` in the
// options (or passes another buffer); the area then rebuilds its index and clamps the
// selection to code-point starts. A sampled signature of the text is kept as a second check
// for callers that do not count. The area's own edits are counted (`edit_count`).
// A caller that makes a large text on a thread builds its line index there too
// (tf::line_index_build, tagged with the buffer version the text will have) and passes it in
// `line_index`: the frame that meets the new text then takes that index instead of scanning
// the text.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/line_index.h"
#include "base/text_span.h"
#include "engine/ui/ui.h"

namespace quarn {

using tf::TextAreaSyntaxSpan;

// A range drawn as a rounded box behind the text.
struct TextAreaHighlight {
    std::int64_t start = 0;  // byte offsets, end exclusive
    std::int64_t end = 0;
    Vec4f bg{};
    Vec4f border{};
};
using HighlightSpan = TextAreaHighlight;

// Read every frame; a zeroed record is a plain editable area without gutter.
struct TextAreaOptions {
    std::string_view placeholder;                   // shown while the buffer is empty
    bool read_only = false;                         // no command that changes the text runs
    bool wrap = false;                              // wrap into visual rows; only with read_only
    bool line_numbers = false;                      // the line-number gutter
    bool (*filter)(char32_t code_point) = nullptr;  // typed and pasted text keeps what passes
    int max_len = 0;                                // code points for the whole text; 0 none
    bool insert_spaces = false;                     // Tab inserts spaces
    std::span<const TextAreaHighlight> highlights;
    std::span<const TextAreaSyntaxSpan> spans;    // text colours, sorted by start
    std::int64_t error_start = 0, error_end = 0;  // squiggle; none unless start < end
    Vec4f error_color{};
    BoxFlags extra_flags{};  // ORed into the outer box's flags
    // Bumped by the caller whenever it changes the buffer itself (0 = not counted).
    std::uint64_t buffer_version = 0;
    // An index of the buffer built elsewhere, tagged with the `buffer_version` it was built
    // for: when the area meets a text it has no index of, it takes this one (its lists are
    // moved out) if the tag and the text's signature match, and builds its own otherwise.
    tf::LineIndex* line_index = nullptr;
};

struct TextAreaResult {
    bool changed = false;       // the buffer changed through this frame's input
    bool focused = false;       // has the text focus after this frame's input
    bool focus_gained = false;  // became focused this frame
    bool focus_lost = false;    // lost the focus this frame
    Box* box = nullptr;         // the outer box (twice)
    Box* outer = nullptr;
    Box* content = nullptr;
    Box* gutter = nullptr;
    Box* placeholder = nullptr;
    Box* caret = nullptr;
    std::span<Box*> selection_boxes;  // frame memory
    bool layout_pending = false;      // lines are left for the layout of later frames
    int hovered_highlight = -1;       // index into highlights under the mouse, -1 none
    Box* hovered_highlight_box = nullptr;
    int hovered_error = -1;  // 0 when the squiggle is under the mouse
    Box* hovered_error_box = nullptr;
    std::uint64_t edit_count = 0;  // changes the area has made to this id's text so far
    // From the top of the text's last line to the area's bottom while the area shows the end
    // of its text: the part of the area that then holds the last line.
    float last_line_room = 0;
    // When `changed`: the bytes [edit_start, edit_old_end) of the text as the frame began
    // became [edit_start, edit_new_end) of the text now; the bytes around them are the same.
    std::int64_t edit_start = 0, edit_old_end = 0, edit_new_end = 0;
};

// Child ids: the area's id continued over these names.
inline constexpr std::string_view TA_GUTTER = "ta_gutter";
inline constexpr std::string_view TA_CONTENT = "ta_content";

// Builds the area for this frame. The caller may set style values for the next box (sizes,
// colours, font, padding, border): they apply to the outer box.
TextAreaResult ui_text_area(std::uint32_t id, std::string* buffer, const TextAreaOptions& options,
                            UiSrcLoc loc = {});

// The custom draw of squiggle boxes: a 1.5 px sine wave of period 6 px in the error colour.
void ui_text_area_draw_error_squiggle(Box* box, void* data);

// ---- the layout ---------------------------------------------------------------------------

// The time the layout of one area may take in a frame (it also stops after 4000 lines); a
// larger text is laid out over the next frames. Tests shorten it (0: 64 lines a frame).
inline constexpr std::int64_t TA_LAYOUT_BUDGET_NS = 3'000'000;
void ui_text_area_set_layout_budget(std::int64_t ns);

// ---- the line index -----------------------------------------------------------------------

// (n << 32) | FNV-1a over at most 192 sampled bytes (first, middle and last 64).
std::uint64_t ui_text_area_signature(std::string_view text);
// Brings line_starts up to date when the signature differs; returns the line count.
int ui_text_area_sync_index(TextInputState* state, std::string_view text);
// Takes `index` as the line index of `text` when it is tagged with `version` (not 0), fits
// the text, and the state holds no index of that text yet: the lists are swapped in, what
// the state held goes to the releasing thread, and `index` is left describing nothing.
bool ui_text_area_take_index(TextInputState* state, tf::LineIndex& index, std::string_view text,
                             std::uint64_t version);
// The full line-index builds the text areas have made so far (main thread).
std::uint64_t ui_text_area_index_builds();
// The line holding byte offset p: the last k with line_starts[k] <= p.
int ui_text_area_line_of(const TextInputState* state, int p);
// Updates the index (and, without wrap, the layout cache) after the bytes [start, end) of
// the old text were replaced by `inserted`, giving `new_text`.
void ui_text_area_apply_local_replace(TextInputState* state, std::string_view new_text, int start,
                                      int end, std::string_view inserted, FontSize font_size,
                                      float weight, int font_slot, bool wrap);

// ---- queries ------------------------------------------------------------------------------

// The byte offset under a mouse position (previous-frame content rect x0, y0, x1, y1), with
// the content scrolled by (scroll_x, scroll_y) real pixels.
int ui_text_area_mouse_offset(TextInputState* state, std::string_view text, Vec2f mouse,
                              const Rect& content_rect, double scroll_x, double scroll_y,
                              float line_height, FontSize font_size, float weight, int font_slot,
                              bool wrap, float inner_width, Vec2f padding);

struct TextAreaVisibleRange {
    bool ok = false;
    int start = 0, end = 0;
};
// The bytes of the lines around the area's last visible window (200 lines either side, and
// at most 64 KiB beyond the bytes its rows showed, which cuts long lines), clamped to the
// current text and to code-point starts. Not ok for an id never drawn. The
// form without text reads the buffer the area was last built with.
TextAreaVisibleRange ui_text_area_visible_range(std::uint32_t id, std::string_view text);
TextAreaVisibleRange ui_text_area_visible_range(std::uint32_t id);
// The number of changes the area has made to its text (0 for an id never built).
std::uint64_t ui_text_area_edit_count(std::uint32_t id);
// The next build of the area scrolls its view to the text's last line, shown from its start
// (a line added at the end by its caller). Nothing for an id never built.
void ui_text_area_show_last_line(std::uint32_t id);

}  // namespace quarn
