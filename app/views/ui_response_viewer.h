// The response body viewer: a read-only, virtualised text view for texts of any size (response
// bodies raw or pretty, the data of expanded events), with an optional line-number gutter,
// JSON colours, mouse selection by characters, words and lines, and copying.
//
// Only the rows in the viewport get boxes. The index behind them
// (app/logic/response_viewer_index.h) is kept per viewer key and follows its text by the text's
// identity (the buffer) and a generation the caller bumps whenever that buffer gets another text; a
// text that only grew extends it. A large text's first slice is indexed at once (the top shows),
// the rest of its index and its colours are made by a worker (on the text itself when it is
// shared read-only, else on a copy) and show when ready; the colours are kept as lexer states
// along the text (JsonLexMarks) and worked out for the rows drawn. The scroll position is kept in
// whole pixels as a double, rows are placed relative to the first visible row and the engine's
// scroll extent is scaled, so bodies of hundreds of MB scroll to the end exactly.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/logic/json_lex.h"
#include "app/logic/response_viewer_index.h"
#include "app/model/ulid.h"
#include "base/shared_text.h"
#include "engine/ui/ui.h"

namespace tf {

// Forgets which events of request `id` the event list shows expanded: every send of the
// request starts with them collapsed.
void sse_event_reset_expanded(const Ulid& id);

struct ResponseViewerOptions {
    bool wrap = false;               // long lines wrap at the viewport width
    bool show_line_numbers = false;  // the line-number gutter
    bool color_json = false;         // colour with the JSON lexer's spans
    // Selection colour; all four 0 means the default (0.24, 0.52, 1.0, 0.35).
    std::array<float, 4> highlight_color{};
    // Bumped by the caller whenever `text`'s buffer gets a new text (a new transfer); while it
    // stays the same the text may only grow.
    std::uint64_t generation = 0;
    // The serial of the tab the viewer belongs to (0: none): response_viewers_free_owner
    // frees every viewer of it.
    std::int64_t owner = 0;
    // The text is read where it lies and never copied: without colours, a large one is indexed
    // on the frame's thread a slice at a time within the frame's budget, instead of on a worker
    // that would need a copy it can keep. For a text that may go between frames (an event of a
    // response), which no worker may read; the caller keeps its bytes as they are while
    // `generation` stays, apart from growing at the end.
    bool in_place = false;
};

struct ResponseViewerResult {
    bool focused = false;
    quarn::Box* box = nullptr;
};

struct RvLexJob;

struct ResponseViewerState {
    // Selection and presses.
    std::int64_t caret = 0;
    std::int64_t anchor = 0;
    std::int64_t last_press_ns = 0;
    std::int64_t click_count = 0;
    std::int64_t select_unit = 0;  // 0 characters, 1 words, 2 lines
    std::int64_t origin_start = 0;
    std::int64_t origin_end = 0;

    RvIndex index;
    // Colours for the text key and the length they were lexed at: lexer states along the text,
    // from which the rows drawn are coloured (valid: made for the whole text; a large text's
    // first part is coloured at once, before its worker is done).
    JsonLexMarks colors;
    bool colors_valid = false;
    RvTextKey colors_key;
    std::uint32_t colors_length = 0;
    // The colours of the rows drawn last (by their bytes) and where their lexing stopped, so
    // that scrolling lexes only the rows that came into view.
    struct ColourRow {
        std::uint32_t start = 0;
        std::uint32_t end = 0;
        std::vector<JsonSpan> spans;
    };
    std::vector<ColourRow> colour_rows;
    std::uint64_t colour_rows_build = 0;  // the colours' build they were made from
    JsonLexCursor colour_cursor;
    // The worker making a large text's index and colours.
    std::shared_ptr<RvLexJob> lex_job;

    // Scroll position in whole pixels, and what the engine's (scaled) offsets were set to.
    double scroll_x = 0;
    double scroll_y = 0;
    quarn::Vec2f proxy_written{0, 0};
    quarn::Vec2f bar_drag{-1, -1};  // a scrollbar's drag of the last frame, proxy units
    std::uint32_t content_key = 0;
    RvScrollAxis axes[2];
    bool index_pending = false;    // part of the text is not indexed yet
    bool colours_pending = false;  // the text's colours are still being made

    // The large text whose showing and readiness were logged.
    RvTextKey told_key;
    bool told_ready = false;

    std::int64_t owner = 0;        // tab serial
    std::uint64_t last_frame = 0;  // frame counter of the last draw
    std::uint64_t generation = 0;  // the text's generation the last draw showed
    bool initialized = false;
};

// The viewer for this frame. The caller sets the outer box's style first (sizes, font, font
// size, weight, line-height multiplier, text and background colours, border, padding). The
// text must stay unchanged and alive during the call; a nil text logs an error and draws
// nothing.
ResponseViewerResult draw_response_viewer(std::uint32_t key, const std::string* text,
                                          const ResponseViewerOptions& options,
                                          quarn::UiSrcLoc loc = {});
// The same for a shared read-only text: a large one's worker reads it where it is, without a
// copy, and keeps it alive until it ends (also when the tab closes or another text replaces
// it meanwhile).
ResponseViewerResult draw_response_viewer(std::uint32_t key, const SharedText& text,
                                          const ResponseViewerOptions& options,
                                          quarn::UiSrcLoc loc = {});

// The key's state, created on first use.
ResponseViewerState* rv_state_from_id(std::uint32_t key);
// The key's state, or nullptr.
ResponseViewerState* rv_state_find(std::uint32_t key);
// Frees one viewer's state (its indexes, spans and any colouring in progress).
void response_viewer_free(std::uint32_t key);
// Frees every viewer drawn with `owner` (its tab closed).
void response_viewers_free_owner(std::int64_t owner);
// Frees the states not drawn for the longest time while more than `keep` exist (viewers of
// events and other transient texts).
void response_viewers_trim(std::size_t keep);
// Shutdown: frees every state and waits for colouring still in progress.
void response_viewers_free_all();
std::size_t response_viewers_count();

// Tests: `gate` runs at the start of every index-and-colour worker started after this call
// (an empty one: none).
void response_viewer_set_worker_gate(std::function<void()> gate);

// Whether the viewer's index and colours are complete for the text it last drew.
bool response_viewer_ready(std::uint32_t key);

// The child id of an inner box: the name pushed onto the viewer key.
inline std::uint32_t rv_child_id(std::uint32_t key, std::string_view name) {
    return quarn::ui_id_push(key, name);
}

// Texts up to this size are indexed and coloured in the frame that first shows them; larger
// ones in slices and on a worker.
inline constexpr std::size_t RV_SYNC_BYTES = 256u << 10;

}  // namespace tf
