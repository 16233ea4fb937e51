// Sections: states and their lifetime; one frame of a viewer. The index and colours are made
// in ui_response_viewer_worker, the boxes of a frame in ui_response_viewer_draw.
#include "app/views/ui_response_viewer.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <unordered_map>
#include <utility>

#include "app/views/ui_response_viewer_draw.h"
#include "app/views/ui_response_viewer_worker.h"
#include "app/views/views_state.h"
#include "base/background_release.h"
#include "base/log.h"
#include "engine/widgets/ui_widget_text.h"

namespace tf {

using namespace quarn;

void sse_event_reset_expanded(const Ulid& id) {
    views_state.sse_expanded_events.erase(id);
}

// ---- States and their lifetime ---------------------------------------------------------

namespace {

std::unordered_map<std::uint32_t, std::unique_ptr<ResponseViewerState>>& viewers() {
    static std::unordered_map<std::uint32_t, std::unique_ptr<ResponseViewerState>> map;
    return map;
}

// A viewer's state goes with its index and colours, off the frame's thread when large; its
// worker is retired first (it never runs on a state that is gone).
void free_state(std::unique_ptr<ResponseViewerState>& s) {
    if (!s) return;
    rv_retire_job(s->lex_job);
    const std::uint64_t bytes = rv_index_bytes(s->index) + s->colors.bytes();
    release_in_background_value(std::move(s), bytes);
}

}  // namespace

ResponseViewerState* rv_state_from_id(std::uint32_t key) {
    auto& slot = viewers()[key];
    if (!slot) slot = std::make_unique<ResponseViewerState>();
    return slot.get();
}

ResponseViewerState* rv_state_find(std::uint32_t key) {
    auto it = viewers().find(key);
    return it == viewers().end() ? nullptr : it->second.get();
}

void response_viewer_free(std::uint32_t key) {
    auto it = viewers().find(key);
    if (it == viewers().end()) return;
    free_state(it->second);
    viewers().erase(it);
}

void response_viewers_free_owner(std::int64_t owner) {
    if (!owner) return;
    auto& map = viewers();
    for (auto it = map.begin(); it != map.end();) {
        if (it->second && it->second->owner == owner) {
            free_state(it->second);
            it = map.erase(it);
        } else {
            ++it;
        }
    }
}

void response_viewers_trim(std::size_t keep) {
    auto& map = viewers();
    while (map.size() > keep) {
        auto oldest = map.begin();
        for (auto it = map.begin(); it != map.end(); ++it) {
            if (it->second->last_frame < oldest->second->last_frame) oldest = it;
        }
        free_state(oldest->second);
        map.erase(oldest);
    }
}

void response_viewers_free_all() {
    for (auto& [key, s] : viewers()) free_state(s);
    viewers().clear();
    rv_drop_retired_jobs();
}

std::size_t response_viewers_count() {
    return viewers().size();
}

bool response_viewer_ready(std::uint32_t key) {
    const ResponseViewerState* s = rv_state_find(key);
    return s && s->initialized && !s->index_pending && !s->colours_pending;
}

// ---- The frame -------------------------------------------------------------------------

namespace {

// The state kept across frames: a new text starts at the top, with nothing selected.
ResponseViewerState* frame_state(std::uint32_t key, std::int64_t len,
                                 const ResponseViewerOptions& o) {
    ResponseViewerState* s = rv_state_from_id(key);
    s->owner = o.owner;
    s->last_frame = ui_state.frame_counter;
    if (!s->initialized) {
        s->initialized = true;
        s->caret = s->anchor = 0;
    } else if (s->generation != o.generation) {
        // Another text (a fresh response): it starts at the top, with nothing selected.
        s->caret = s->anchor = 0;
        s->scroll_x = s->scroll_y = 0;
    }
    s->generation = o.generation;
    s->caret = std::clamp<std::int64_t>(s->caret, 0, len);
    s->anchor = std::clamp<std::int64_t>(s->anchor, 0, len);
    return s;
}

// For the large-body benchmark: when a large text first shows, and when its index and colours
// are complete.
void log_large_text(ResponseViewerState* s, std::size_t size, RvTextKey tkey) {
    if (size <= RV_SYNC_BYTES) return;
    if (!(s->told_key == tkey)) {
        s->told_key = tkey;
        s->told_ready = false;
        log(LogLevel::Debug, "Response viewer shows a text of", size, "bytes");
    }
    if (!s->told_ready && !s->index_pending && !s->colours_pending) {
        s->told_ready = true;
        log(LogLevel::Debug, "Response viewer index and colours done for", size, "bytes");
    }
}

ResponseViewerResult draw_viewer(std::uint32_t key, const std::string* text_ptr,
                                 const std::shared_ptr<const std::string>* shared,
                                 const ResponseViewerOptions& o, UiSrcLoc loc) {
    if (!text_ptr) {
        log(LogLevel::Error, "ui_response_viewer called with nil builder");
        return {};
    }
    rv_reap_retired_jobs();
    std::string_view text = *text_ptr;
    if (text.size() > UINT32_MAX) text = text.substr(0, UINT32_MAX);
    ResponseViewerState* s = frame_state(key, static_cast<std::int64_t>(text.size()), o);

    // Tab width, the line index and the colours (of a large text on a worker; the frame loop
    // may sleep meanwhile, as the worker wakes it when done).
    const int t = std::max(1, wt_tab_width());
    const RvTextKey tkey{text_ptr, o.generation};
    const auto deadline = std::chrono::steady_clock::now() + RV_SLICE_BUDGET;
    rv_sync_text(s, text, shared, tkey, t, o.color_json, o.in_place, deadline);
    log_large_text(s, text.size(), tkey);

    RvDraw d;
    d.o = &o;
    RvFrame& f = d.f;
    f.key = key;
    f.loc = loc;
    f.s = s;
    f.text = text.substr(0, s->index.length);
    f.full = text;
    f.wrap = o.wrap;
    f.tab_width = t;
    rv_open_outer_box(d);
    if (o.show_line_numbers) rv_create_gutter(d);
    rv_create_content_box(d);
    rv_take_scroll_moves(s, f.content);
    rv_input(f);
    rv_place_scroll(d);
    rv_draw_rows(d);
    if (d.gutter) rv_draw_line_numbers(d);
    if (f.rect_known) rv_draw_scrollbars(d);
    rv_close_outer_box(d);
    return {f.focused, d.outer};
}

}  // namespace

ResponseViewerResult draw_response_viewer(std::uint32_t key, const std::string* text,
                                          const ResponseViewerOptions& options, UiSrcLoc loc) {
    return draw_viewer(key, text, nullptr, options, loc);
}

ResponseViewerResult draw_response_viewer(std::uint32_t key, const SharedText& text,
                                          const ResponseViewerOptions& options, UiSrcLoc loc) {
    return draw_viewer(key, &text.str(), &text.share(), options, loc);
}

}  // namespace tf
