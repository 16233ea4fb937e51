// Sections: states and their lifetime; colouring on a worker; index upkeep in slices; small
// helpers; the frame (boxes, rows, gutter, scrollbars).
#include "app/views/ui_response_viewer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <thread>
#include <unordered_map>
#include <utility>

#include "app/actions/app_state.h"
#include "app/logic/json_colors.h"
#include "app/views/ui_response_viewer_input.h"
#include "app/views/views_state.h"
#include "base/background_release.h"
#include "base/large_pages.h"
#include "base/log.h"
#include "engine/platform/os.h"
#include "engine/ui/ui_frame_turn.h"
#include "engine/widgets/ui_floating.h"
#include "engine/widgets/ui_widget_text.h"

namespace tf {

using namespace quarn;

void sse_event_reset_expanded(const Ulid& id) {
    views_state.sse_expanded_events.erase(id);
}

// ---- States and their lifetime ---------------------------------------------------------

// The index and colours of a large text, made on a worker that never reads a text that may
// grow, be cleared or be freed meanwhile: a shared read-only text is read where it is, the
// worker keeping it alive until it ends; any other text is copied first, in slices on the main
// thread, and the worker starts once the copy is whole. The worker lets go of the text when
// done and wakes the frame loop, whose next frame takes the results.
struct RvLexJob {
    RvTextKey key;
    std::uint32_t length = 0;
    int tab_width = 1;
    bool want_index = false;
    bool want_colors = false;
    std::shared_ptr<const std::string> shared;  // the text, when its holders share it
    std::string copy;                           // the text, copied, otherwise
    std::string_view text;                      // what the worker reads
    RvIndex index;
    JsonLexMarks colors;
    bool started = false;  // main thread: the copy is whole and the worker runs
    std::atomic<bool> done{false};
    std::atomic<bool> abandoned{false};  // no viewer wants the results: stop early
    std::thread worker;

    ~RvLexJob() {
        if (worker.joinable()) worker.join();
    }
};

namespace {

std::function<void()>& worker_gate() {
    static std::function<void()> gate;
    return gate;
}

std::unordered_map<std::uint32_t, std::unique_ptr<ResponseViewerState>>& viewers() {
    static std::unordered_map<std::uint32_t, std::unique_ptr<ResponseViewerState>> map;
    return map;
}

// Jobs whose viewer no longer wants them: kept until their worker ends, so that dropping one
// never waits on the main thread.
std::vector<std::shared_ptr<RvLexJob>>& retired_jobs() {
    static std::vector<std::shared_ptr<RvLexJob>> jobs;
    return jobs;
}

// About what an index holds on the heap.
std::uint64_t index_bytes(const RvIndex& ix) {
    return ix.line_starts.size() * sizeof(std::uint64_t) +
           ix.line_columns.capacity() * sizeof(RvLineColumns) + ix.line_flags.size() +
           ix.checkpoints.capacity() * sizeof(RvCheckpoint) +
           ix.wrap_rows.capacity() * sizeof(std::uint64_t) + ix.bidi_lines.size() * 32;
}

// A job whose worker is done goes with the index and colours it made, off the frame's thread
// when large.
void release_job(std::shared_ptr<RvLexJob>& job) {
    const std::uint64_t bytes = index_bytes(job->index) + job->colors.bytes();
    release_in_background_value(std::move(job), bytes);
}

void retire_job(std::shared_ptr<RvLexJob>& job) {
    if (!job) return;
    job->abandoned.store(true, std::memory_order_relaxed);
    if (job->worker.joinable() && !job->done.load(std::memory_order_acquire)) {
        retired_jobs().push_back(std::move(job));
        return;
    }
    release_job(job);
}

void reap_retired_jobs() {
    auto& jobs = retired_jobs();
    for (auto it = jobs.begin(); it != jobs.end();) {
        if ((*it)->done.load(std::memory_order_acquire)) {
            release_job(*it);
            it = jobs.erase(it);
        } else {
            ++it;
        }
    }
}

// The index of a text no longer shown goes whole, off the frame's thread when large.
void release_index(RvIndex& ix) {
    const std::uint64_t bytes = index_bytes(ix);
    release_in_background_value(std::exchange(ix, RvIndex{}), bytes);
}

// A viewer's state goes with its index and colours, off the frame's thread when large; its
// worker is retired first (it never runs on a state that is gone).
void free_state(std::unique_ptr<ResponseViewerState>& s) {
    if (!s) return;
    retire_job(s->lex_job);
    const std::uint64_t bytes = index_bytes(s->index) + s->colors.bytes();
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
    retired_jobs().clear();  // joins the workers still running
}

std::size_t response_viewers_count() {
    return viewers().size();
}

namespace {

// ---- Index and colours, on a worker for a large text ----------------------------------

using Deadline = std::chrono::steady_clock::time_point;

// Work on a large text takes at most about this long per frame (at least one slice).
constexpr auto SLICE_BUDGET = std::chrono::milliseconds(6);
constexpr std::size_t COPY_SLICE_BYTES = 1u << 20;
constexpr std::size_t INDEX_SLICE_BYTES = 1u << 20;
// A text that grew by at most this much (a stream) is indexed further on the main thread.
constexpr std::size_t EXTEND_ON_MAIN_BYTES = 8u << 20;

// Room for the whole text's lines, estimated from the part indexed so far, so that the
// per-line arrays are not copied and faulted in again as they grow.
void reserve_for(RvIndex& ix, std::size_t length) {
    const double scale = static_cast<double>(length) / std::max<double>(ix.length, 1);
    const auto lines =
        static_cast<std::size_t>(static_cast<double>(ix.line_starts.size()) * scale * 1.1) + 64;
    const auto checkpoints =
        static_cast<std::size_t>(static_cast<double>(ix.checkpoints.size()) * scale * 1.1) + 64;
    const auto counted =
        static_cast<std::size_t>(static_cast<double>(ix.line_columns.size()) * scale * 1.1) + 64;
    ix.line_starts.reserve(lines);
    ix.line_columns.reserve(counted);
    ix.line_flags.reserve(lines);
    ix.checkpoints.reserve(checkpoints);
    advise_large_pages(ix.line_columns.data(), ix.line_columns.capacity() * sizeof(RvLineColumns));
}

// Gives back the room of an array reserved well beyond what it holds. A shrink copies the
// array into fresh memory, which costs more than the estimate's slack of a tenth is worth.
template <class T>
void shrink_if_slack(T& v) {
    if (v.capacity() - v.size() > v.size() / 4) v.shrink_to_fit();
}

void shrink_index(RvIndex& ix) {
    shrink_if_slack(ix.line_starts);
    shrink_if_slack(ix.line_columns);
    shrink_if_slack(ix.line_flags);
    shrink_if_slack(ix.checkpoints);
}

void run_job(RvLexJob* job, const std::function<void()>& gate) {
    if (gate) gate();
    const std::string_view text = job->text;
    if (job->want_index) {
        std::size_t done = 0;
        while (done < text.size() && !job->abandoned.load(std::memory_order_relaxed)) {
            const bool first = done == 0;
            done = std::min(text.size(), done + INDEX_SLICE_BYTES);
            rv_index_sync(job->index, text.substr(0, done), job->key, job->tab_width);
            if (first) reserve_for(job->index, text.size());
        }
        shrink_index(job->index);
    }
    if (job->want_colors && !job->abandoned.load(std::memory_order_relaxed)) {
        job->colors.build(text, SIZE_MAX,
                          [job] { return !job->abandoned.load(std::memory_order_relaxed); });
    }
    job->text = {};
    std::string().swap(job->copy);
    job->shared.reset();
    job->done.store(true, std::memory_order_release);
    // The frame loop sleeps while the worker runs: this wakes it to take the results.
    request_wake();
}

void start_worker(RvLexJob* job, std::string_view text) {
    job->text = text;
    job->started = true;
    job->worker = std::thread([job, gate = worker_gate()] { run_job(job, gate); });
}

// Copies more of the text into the job, for the rest of the frame's budget; starts the worker
// once the copy is whole. Until then the loop comes back for more without drawing: the frames
// it builds meanwhile draw only when something on the screen changed.
void continue_copy(RvLexJob* job, std::string_view text, Deadline deadline) {
    do {
        const std::size_t n =
            std::min<std::size_t>(COPY_SLICE_BYTES, job->length - job->copy.size());
        job->copy.append(text.substr(job->copy.size(), n));
    } while (job->copy.size() < job->length && std::chrono::steady_clock::now() < deadline);
    if (job->copy.size() == job->length) {
        start_worker(job, job->copy);
    } else {
        request_build();
    }
}

void drop_colors(ResponseViewerState* s) {
    s->colors.clear();
    s->colors_valid = false;
    s->colors_length = 0;
    s->colors_key = {};
}

// Indexes more of `text` on the main thread, for at most a few milliseconds; true while some
// is left.
bool extend_index(RvIndex& ix, std::string_view text, RvTextKey key, int tab_width,
                  Deadline deadline) {
    std::size_t done = ix.length;
    do {
        done = std::min(text.size(), done + INDEX_SLICE_BYTES);
        rv_index_sync(ix, text.substr(0, done), key, tab_width);
    } while (done < text.size() && std::chrono::steady_clock::now() < deadline);
    return done < text.size();
}

// Brings the index and (with `colors`) the colours up to date with `text`, setting the
// viewer's pending flags: a small text at once, a large one on a worker (its first slice is
// indexed at once, so the top shows), a text that grew a little on the main thread. `shared`
// holds `text` read-only when its holders share it (else nullptr): the worker then reads it
// without a copy.
void sync_text(ResponseViewerState* s, std::string_view text,
               const std::shared_ptr<const std::string>* shared, RvTextKey key, int tab_width,
               bool colors, Deadline deadline) {
    const auto len = static_cast<std::uint32_t>(text.size());
    RvIndex& ix = s->index;
    // Another text (a new response): the old one's index is not cleared here but let go whole.
    if (!(ix.key == key) && !ix.line_starts.empty()) release_index(ix);
    if (!colors || !(s->colors_key == key)) {
        // No colours wanted, or the old ones belong to another text.
        if (s->colors_valid || !s->colors.empty()) drop_colors(s);
    }
    if (RvLexJob* job = s->lex_job.get()) {
        if (!(job->key == key) || job->length > len || job->tab_width != tab_width ||
            (job->want_colors && !colors)) {
            retire_job(s->lex_job);
        } else if (job->done.load(std::memory_order_acquire)) {
            job->worker.join();
            if (job->want_index) ix = std::move(job->index);
            if (job->want_colors) {
                s->colors = std::move(job->colors);
                s->colors_key = key;
                s->colors_length = job->length;
                s->colors_valid = true;
            }
            s->lex_job.reset();
        }
    }
    const bool index_same = !ix.line_starts.empty() && ix.key == key &&
                            ix.tab_width == std::max(tab_width, 1) && len >= ix.length;
    bool index_done = index_same && ix.length == len;
    bool colors_done =
        !colors || (s->colors_valid && s->colors_key == key && s->colors_length == len);
    auto lex_here = [&] {
        s->colors.build(text);
        s->colors_key = key;
        s->colors_length = len;
        s->colors_valid = true;
        colors_done = true;
    };
    if (text.size() <= RV_SYNC_BYTES) {
        retire_job(s->lex_job);
        rv_index_sync(ix, text, key, tab_width);
        if (!colors_done) lex_here();
        s->index_pending = s->colours_pending = false;
        return;
    }
    if (RvLexJob* job = s->lex_job.get()) {
        if (!job->started) continue_copy(job, text, deadline);
    } else if (!index_done || !colors_done) {
        bool index_on_worker = false;
        if (!index_done) {
            if (index_same && len - ix.length <= EXTEND_ON_MAIN_BYTES) {
                index_done = !extend_index(ix, text, key, tab_width, deadline);
                // Rows appear as it goes: each slice is worth a frame.
                if (!index_done) request_redraw();
            } else {
                // The top shows at once; the rest comes from the worker.
                rv_index_sync(ix, text.substr(0, std::min<std::size_t>(len, INDEX_SLICE_BYTES)),
                              key, tab_width);
                index_on_worker = true;
            }
        }
        if (!colors_done && s->colors.empty()) {
            // The top shows coloured at once; the rest of the colours come from the worker.
            s->colors.build(text, INDEX_SLICE_BYTES);
            s->colors_key = key;
        }
        if (index_on_worker || !colors_done) {
            auto job = std::make_shared<RvLexJob>();
            job->key = key;
            job->length = len;
            job->tab_width = std::max(tab_width, 1);
            job->want_index = index_on_worker;
            job->want_colors = !colors_done;
            if (shared && *shared && (*shared)->data() == text.data()) {
                job->shared = *shared;
                s->lex_job = std::move(job);
                start_worker(s->lex_job.get(), text);
            } else {
                job->copy.reserve(len);
                advise_large_pages(job->copy.data(), job->copy.capacity());
                s->lex_job = std::move(job);
                continue_copy(s->lex_job.get(), text, deadline);
            }
        }
    }
    index_done = !ix.line_starts.empty() && ix.key == key && ix.length == len;
    s->index_pending = !index_done;
    s->colours_pending = !colors_done;
}

// ---- Small helpers -------------------------------------------------------------------

int font_slot(FontHandle h) {
    return ui_font_slot_of(h);
}

std::string row_id_text(const char* fmt, std::uint64_t a) {
    char buf[48];
    std::snprintf(buf, sizeof buf, fmt, static_cast<unsigned long long>(a));
    return buf;
}

}  // namespace

bool response_viewer_ready(std::uint32_t key) {
    const ResponseViewerState* s = rv_state_find(key);
    return s && s->initialized && !s->index_pending && !s->colours_pending;
}

// ---- The frame -------------------------------------------------------------------------

namespace {

// One frame of one viewer: what the input half shares (RvFrame) and what only drawing needs.
struct RvDraw {
    RvFrame f;
    const ResponseViewerOptions* o = nullptr;
    Box* outer = nullptr;
    Vec4f text_color{};
    double pad_right = 0, pad_bottom = 0;
    Box* gutter = nullptr;
    double gutter_width = 0;
    double content_w = 0;  // real extent of the content, px
    RvRowRange vis;
    RvColumnRange columns;
};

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

// The outer box and its font, the line height and column width; its padding goes to the
// rows. Everything inside takes the outer box's font.
void open_outer_box(RvDraw& d) {
    RvFrame& f = d.f;
    ui_set_next_layout_axis(Axis::X);
    Box* outer = ui_create_box_with_id(Flag::DrawBackground | Flag::DrawBorder | Flag::ClipToBounds,
                                       f.key, f.loc);
    d.outer = outer;
    f.px = std::max<FontSize>(outer->font_size, 1);
    f.weight = std::clamp(outer->font_weight, 1.0f, 1000.0f);
    f.font = outer->font;
    f.slot = font_slot(outer->font);
    f.line_mult = std::max(outer->line_height_mult, 0.01f);
    d.text_color = outer->text_color;
    f.pad_left = outer->padding[0];
    f.pad_top = outer->padding[1];
    d.pad_right = outer->padding[2];
    d.pad_bottom = outer->padding[3];
    outer->padding = {0, 0, 0, 0};

    f.lh = std::ceil(wt_measure_exact("0", f.px, f.weight, f.line_mult, f.slot)[1]);
    if (f.lh < 1) f.lh = std::max<double>(f.px, 1);
    f.cw = wt_measure_exact("0", f.px, f.weight, 1.0f, f.slot)[0];
    if (f.cw < 1) f.cw = std::max(f.px * 0.5, 1.0);

    push_parent(outer, f.loc);
    ui_push_font(f.font, f.loc);
    ui_push_font_size(f.px, f.loc);
    ui_push_font_weight(f.weight, f.loc);
    ui_push_line_height_mult(f.line_mult, f.loc);
}

void close_outer_box(const RvDraw& d) {
    const UiSrcLoc loc = d.f.loc;
    ui_pop_line_height_mult(loc);
    ui_pop_font_weight(loc);
    ui_pop_font_size(loc);
    ui_pop_font(loc);
    pop_parent();
}

// The line-number gutter's box, wide enough for the largest line number.
void create_gutter(RvDraw& d) {
    const RvFrame& f = d.f;
    const int digits = std::snprintf(nullptr, 0, "%u", rv_line_count(f.s->index));
    d.gutter_width = std::ceil(std::max(digits, 1) * f.cw + 16);
    ui_set_next_pref_width(size_px(static_cast<float>(d.gutter_width)), f.loc);
    ui_set_next_pref_height(size_pct(1.0f, 0), f.loc);
    Vec4f border = d.text_color;
    border[3] *= 0.12f;
    ui_set_next_border_color(border, f.loc);
    ui_set_next_border_thickness(1, f.loc);
    d.gutter = ui_create_box_with_id(Flag::ClipToBounds, rv_child_id(f.key, "rv_gutter"), f.loc);
}

// The content box, the viewport it had in the previous frame, the columns per row and the
// wrap index for them.
void create_content_box(RvDraw& d) {
    RvFrame& f = d.f;
    ui_set_next_pref_width(size_pct(1.0f, 0), f.loc);
    ui_set_next_pref_height(size_pct(1.0f, 0), f.loc);
    BoxFlags cflags = Flag::MouseClickable | Flag::ClipToBounds | Flag::ScrollableY;
    if (!f.wrap) cflags |= Flag::ScrollableX;
    f.content = ui_create_box_with_id(cflags, rv_child_id(f.key, "rv_content"), f.loc);
    f.s->content_key = f.content->key;

    Rect r;
    f.rect_known = ui_target_rect(f.content->key, &r, false);
    if (f.rect_known) {
        f.rect = r;
        f.vw = std::max<double>(r.x1 - r.x0, 1);
        f.vh = std::max<double>(r.y1 - r.y0, 1);
    } else {
        f.rect = {};
        f.vw = 1;
        f.vh = 20 * f.lh;
    }

    f.cols = std::max<std::int64_t>(
        1, static_cast<std::int64_t>(std::max(f.vw - f.pad_left - d.pad_right, 1.0) / f.cw));
    if (f.wrap) rv_build_wrap_index(f.s->index, f.cols);
}

// The wheel and the last frame's scrollbar drags, taken into the position in real pixels.
void take_scroll_moves(ResponseViewerState* s, const Box* content) {
    for (int a = 0; a < 2; ++a) {
        double& real = a == 0 ? s->scroll_x : s->scroll_y;
        if (s->bar_drag[a] >= 0) {
            const double to = rv_scroll_real(s->axes[a], s->bar_drag[a]);
            s->bar_drag[a] = -1;
            // A held thumb writes its place again each frame; only a move of the view counts
            // as a scrollbar step.
            auto placed = [&](double v) { return std::clamp(std::round(v), 0.0, s->axes[a].max); };
            if (placed(to) != placed(real)) frame_time_note("response viewer scrollbar");
            real = to;
        } else if (content->scroll_offset[a] != s->proxy_written[a]) {
            real += content->scroll_offset[a] - s->proxy_written[a];
            frame_time_note("response viewer wheel");
        }
    }
}

// The content's size, the position clamped to it, the engine's scaled offsets, and the rows
// and columns in view.
void place_scroll(RvDraw& d) {
    RvFrame& f = d.f;
    ResponseViewerState* s = f.s;
    const RvIndex& ix = s->index;
    const std::uint64_t rows = rv_row_count(ix, f.wrap);
    d.content_w = f.wrap
                      ? f.vw
                      : std::max(f.vw, f.pad_left + f.cw * static_cast<double>(ix.widest_columns) +
                                           d.pad_right);
    const double content_h = f.pad_top + f.lh * static_cast<double>(rows) + d.pad_bottom;
    s->axes[0] = rv_scroll_axis(d.content_w, f.vw);
    s->axes[1] = rv_scroll_axis(content_h, f.vh);
    Vec2f proxy{0, 0};
    for (int a = 0; a < 2; ++a) {
        double& real = a == 0 ? s->scroll_x : s->scroll_y;
        real = std::clamp(std::round(real), 0.0, s->axes[a].max);
        proxy[a] = rv_scroll_proxy(s->axes[a], real);
    }
    f.content->scroll_offset = proxy;
    ui_state.scroll_offsets[f.content->key] = proxy;
    s->proxy_written = proxy;
    f.proxy = proxy;
    f.sx = s->scroll_x;
    f.sy = s->scroll_y;
    d.vis = rv_visible_rows(rows, f.sy, f.pad_top, f.lh, f.vh);
    d.columns = rv_visible_columns(f.sx, f.pad_left, f.cw, f.vw);
}

// The colours of a row's bytes, from those of the last frame when it showed then, else worked
// out from the lexer states (going on from where the row before stopped); kept in `rows` for
// the next frame.
const std::vector<JsonSpan>& row_colours(ResponseViewerState* s, std::string_view text,
                                         const RvSegment& seg,
                                         std::vector<ResponseViewerState::ColourRow>& rows) {
    auto& last = s->colour_rows;
    const auto it = std::find_if(last.begin(), last.end(), [&](const auto& r) {
        return r.start == seg.start && r.end == seg.end;
    });
    ResponseViewerState::ColourRow row{seg.start, seg.end, {}};
    if (it != last.end()) {
        row.spans = std::move(it->spans);
    } else {
        s->colors.spans_in(text, seg.start, seg.end, row.spans, &s->colour_cursor);
    }
    rows.push_back(std::move(row));
    return rows.back().spans;
}

// The rows in view, each with its selection highlight under it and its colours, inside the
// content box after the box that gives the scroll extent.
void draw_rows(const RvDraw& d) {
    const RvFrame& f = d.f;
    const UiSrcLoc loc = f.loc;
    ResponseViewerState* s = f.s;
    RvIndex& ix = s->index;
    const bool wrap = f.wrap;
    const int t = f.tab_width;
    const std::string_view shown = f.text;
    push_parent(f.content, loc);
    ui_set_next_pref_width(size_px(static_cast<float>(s->axes[0].proxy_extent)), loc);
    ui_set_next_pref_height(size_px(static_cast<float>(s->axes[1].proxy_extent)), loc);
    ui_create_box_with_id(BoxFlags{}, rv_child_id(f.key, "rv_sizing"), loc);
    ui_push_text_color(d.text_color, loc);

    const Theme theme = state.config.theme;
    std::array<std::array<float, 4>, JSON_ROLE_COUNT> palette;
    for (int i = 0; i < JSON_ROLE_COUNT; ++i)
        palette[i] = json_role_color(static_cast<JsonRole>(i), theme);
    RvWalk walk;
    std::string scratch;
    std::vector<RvRowSpan> pieces;
    std::vector<TextAreaSyntaxSpan> colored;
    // The rows' colours of the last frame are taken over by the rows that still show.
    if (s->colour_rows_build != s->colors.build_id()) {
        s->colour_rows.clear();
        s->colour_rows_build = s->colors.build_id();
    }
    std::vector<ResponseViewerState::ColourRow> colour_rows;
    const std::string_view full = f.full;
    const std::uint32_t line_count = rv_line_count(ix);
    for (std::uint64_t row = d.vis.first; row <= d.vis.last; ++row) {
        const RvRowLine rl = rv_line_of_row(ix, row, wrap);
        const RvLine line = rv_line(ix, rl.line);
        // Relative to the viewport's top and left edges; whole pixels plus the column grid.
        const double y = f.pad_top + f.lh * static_cast<double>(row) - f.sy;
        const bool rtl = !wrap && rv_line_is_bidi(ix, shown, rl.line);
        RvSegment seg;
        std::string_view display;
        double x;
        if (rtl) {
            seg = {line.start, line.end, 0};
            display = shown.substr(line.start, line.end - line.start);
            x = f.pad_left - f.sx;
        } else {
            const std::int64_t first =
                wrap ? static_cast<std::int64_t>(rl.sub_row) * f.cols : d.columns.first;
            const std::int64_t end = wrap ? first + f.cols : d.columns.end;
            seg = rv_segment(ix, shown, rl.line, first, end, &walk);
            display = rv_display_slice(shown, seg.start, seg.end, seg.start_column, t, scratch);
            x = wrap ? f.pad_left + f.cw * static_cast<double>(seg.start_column - first)
                     : f.pad_left + f.cw * static_cast<double>(seg.start_column) - f.sx;
        }
        RvRowBox rb{row, rl.line, seg, display, x, y, rtl, line.end, rl.line + 1 == line_count};
        rv_row_highlight(f, rb, *d.o);
        colored.clear();
        if (!s->colors.empty()) {
            const std::vector<JsonSpan>& row_spans = row_colours(s, full, seg, colour_rows);
            rv_row_spans(row_spans, shown, seg, t, !rtl, pieces);
            for (const RvRowSpan& p : pieces)
                colored.push_back({p.start, p.end, palette[static_cast<int>(p.role)]});
        }
        BoxFlags rflags = Flag::DrawText | Flag::DisableTextTrunc;
        if (!rtl) rflags |= Flag::NoTextShapeCache;
        ui_set_next_fixed_x(static_cast<float>(f.proxy[0] + x), loc);
        ui_set_next_fixed_y(static_cast<float>(f.proxy[1] + y), loc);
        ui_set_next_pref_width(size_px(static_cast<float>(std::max(1.0, f.vw - x + 2 * f.cw))),
                               loc);
        ui_set_next_pref_height(size_px(static_cast<float>(f.lh)), loc);
        Box* rowbox =
            ui_create_box_with_id(rflags, rv_child_id(f.key, row_id_text("rv_row_%llu", row)), loc);
        ui_box_equip_display_string(rowbox, display);
        if (!colored.empty()) ui_box_equip_text_color_spans(rowbox, colored);
    }
    s->colour_rows = std::move(colour_rows);
    ui_pop_text_color(loc);
    pop_parent();
}

// The numbers of the lines that start in view, in the gutter.
void draw_line_numbers(const RvDraw& d) {
    const RvFrame& f = d.f;
    const UiSrcLoc loc = f.loc;
    const RvIndex& ix = f.s->index;
    push_parent(d.gutter, loc);
    Vec4f num = d.text_color;
    num[3] *= 0.45f;
    ui_push_text_color(num, loc);
    for (std::uint64_t row = d.vis.first; row <= d.vis.last; ++row) {
        const RvRowLine rl = rv_line_of_row(ix, row, f.wrap);
        if (rl.sub_row != 0) continue;
        const double y = f.pad_top + f.lh * static_cast<double>(row) - f.sy;
        ui_set_next_fixed_x(8, loc);
        ui_set_next_fixed_y(static_cast<float>(y), loc);
        ui_set_next_pref_width(size_px(static_cast<float>(std::max(d.gutter_width - 16, 1.0))),
                               loc);
        ui_set_next_pref_height(size_px(static_cast<float>(f.lh)), loc);
        ui_set_next_text_align(TextAlign::Right, loc);
        Box* b = ui_create_box_with_id(Flag::DrawText,
                                       rv_child_id(f.key, row_id_text("rv_num_%llu", row)), loc);
        char digits[16];
        const int n = std::snprintf(digits, sizeof digits, "%u", rl.line + 1);
        ui_box_equip_display_string(b, std::string_view(digits, static_cast<std::size_t>(n)));
    }
    ui_pop_text_color(loc);
    pop_parent();
}

// Scrollbars, scaled by the proxy extent. A drag moves the content box's offset now; the rows
// were placed for the old one, so the drag is taken into the position next frame.
void draw_scrollbars(const RvDraw& d) {
    const RvFrame& f = d.f;
    const UiSrcLoc loc = f.loc;
    Box* content = f.content;
    Vec4f bar_border = d.text_color;
    bar_border[3] = 0.35f;
    ui_set_next_fixed_x(static_cast<float>(d.gutter_width + f.vw - 8), loc);
    ui_set_next_fixed_y(0, loc);
    ui_set_next_pref_width(size_px(8), loc);
    ui_set_next_pref_height(size_px(static_cast<float>(f.vh)), loc);
    Box* vbar = ui_scrollbar_y_for(content, rv_child_id(f.key, "rv_vbar"), loc);
    if (vbar) {
        vbar->background_color = {0, 0, 0, 0};
        vbar->border_color = bar_border;
    }
    if (!f.wrap && d.content_w > f.vw + 1) {
        ui_set_next_fixed_x(static_cast<float>(d.gutter_width), loc);
        ui_set_next_fixed_y(static_cast<float>(f.vh - 8), loc);
        ui_set_next_pref_width(size_px(static_cast<float>(std::max(f.vw - 8, 1.0))), loc);
        ui_set_next_pref_height(size_px(8), loc);
        Box* hbar = ui_scrollbar_x_for(content, rv_child_id(f.key, "rv_hbar"), loc);
        if (hbar) {
            hbar->background_color = {0, 0, 0, 0};
            hbar->border_color = bar_border;
        }
    }
    ResponseViewerState* s = f.s;
    for (int a = 0; a < 2; ++a) {
        if (content->scroll_offset[a] != f.proxy[a]) {
            s->bar_drag[a] = content->scroll_offset[a];
            content->scroll_offset[a] = f.proxy[a];
            request_redraw();
        }
    }
}

ResponseViewerResult draw_viewer(std::uint32_t key, const std::string* text_ptr,
                                 const std::shared_ptr<const std::string>* shared,
                                 const ResponseViewerOptions& o, UiSrcLoc loc) {
    if (!text_ptr) {
        log(LogLevel::Error, "ui_response_viewer called with nil builder");
        return {};
    }
    reap_retired_jobs();
    std::string_view text = *text_ptr;
    if (text.size() > UINT32_MAX) text = text.substr(0, UINT32_MAX);
    ResponseViewerState* s = frame_state(key, static_cast<std::int64_t>(text.size()), o);

    // Tab width, the line index and the colours (of a large text on a worker; the frame loop
    // may sleep meanwhile, as the worker wakes it when done).
    const int t = std::max(1, wt_tab_width());
    const RvTextKey tkey{text_ptr, o.generation};
    const auto deadline = std::chrono::steady_clock::now() + SLICE_BUDGET;
    sync_text(s, text, shared, tkey, t, o.color_json, deadline);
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
    open_outer_box(d);
    if (o.show_line_numbers) create_gutter(d);
    create_content_box(d);
    take_scroll_moves(s, f.content);
    rv_input(f);
    place_scroll(d);
    draw_rows(d);
    if (d.gutter) draw_line_numbers(d);
    if (f.rect_known) draw_scrollbars(d);
    close_outer_box(d);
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

void response_viewer_set_worker_gate(std::function<void()> gate) {
    worker_gate() = std::move(gate);
}

}  // namespace tf
