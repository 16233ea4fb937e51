// Sections: expanded events; where the events come from; heights and the window in view;
// the frame.
#include "app/views/ui_sse_events.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/actions/app_state.h"
#include "app/http/sse.h"
#include "app/logic/response_text.h"
#include "app/logic/sse_empties.h"
#include "app/model/i18n.h"
#include "app/views/env_var_marks.h"
#include "app/views/readonly_texts.h"
#include "app/views/views_state.h"
#include "app/widgets/scrollbar.h"
#include "app/widgets/theme.h"
#include "base/background_release.h"
#include "base/held_memory.h"
#include "base/text.h"
#include "engine/platform/os.h"
#include "engine/widgets/ui_floating.h"
#include "engine/widgets/ui_widget_text.h"
#include "engine/widgets/ui_widgets.h"

namespace tf {

using namespace quarn;

namespace {

std::string id_text(const char* name, const Ulid& id, std::int64_t index) {
    return fmt::format("{}_{}_{}", name, u128_to_decimal(id.value), index);
}

}  // namespace

std::uint32_t sse_event_box_id(const Ulid& id, std::int64_t index) {
    return fnv1a32(id_text("sse_event", id, index));
}
std::uint32_t sse_event_preview_id(const Ulid& id, std::int64_t index) {
    return fnv1a32(id_text("sse_event_preview", id, index));
}
std::uint32_t sse_event_text_id(const Ulid& id, std::int64_t index) {
    return fnv1a32(id_text("sse_event_text", id, index));
}

// ---- Expanded events ---------------------------------------------------------------------

void sse_event_toggle_expanded(const Ulid& id, std::int64_t index) {
    auto& outer = views_state.sse_expanded_events;
    auto it = outer.find(id);
    if (it == outer.end()) {
        outer[id].insert(index);
    } else if (it->second.erase(index) == 0) {
        it->second.insert(index);
    } else if (it->second.empty()) {
        outer.erase(it);
    }
    request_redraw();
}

bool sse_event_is_expanded(const Ulid& id, std::int64_t index) {
    const auto& outer = views_state.sse_expanded_events;
    const auto it = outer.find(id);
    return it != outer.end() && it->second.count(index) != 0;
}

// ---- Where the events come from ----------------------------------------------------------

namespace {

// Work on a large list (parsing the raw text, finding the events without data) takes about
// this long per frame at most; what is left goes on in the frames after.
constexpr auto LIST_WORK_BUDGET = std::chrono::milliseconds(4);
// Bytes of the raw text parsed between two looks at the clock.
constexpr std::size_t PARSE_SLICE_BYTES = std::size_t(1) << 20;

using ListDeadline = std::chrono::steady_clock::time_point;

// Per request tab (keyed by its serial): the events parsed from the raw text (only while
// escaped Unicode is shown), and the data-less events of whichever list is shown, which are
// shorter.
struct SseListCache {
    // The raw text's events, parsed forward only, a few slices a frame.
    bool escaped = false;
    std::uint64_t escaped_generation = 0;
    std::uint64_t escaped_list = 0;  // tells this parse's list from those before it
    std::size_t escaped_parsed = 0;  // bytes of the raw text parsed so far
    SseStreamParser parser;
    SseEventList escaped_events;
    // The events without data of the list shown.
    SseEmpties empties;
    // The height of the collapsed list at the last frame, for keeping the events in view
    // where they are while new ones arrive above them.
    double last_base_total = -1;
    double last_total = -1;
    float last_head = 0;
};

// By tab serial.
std::unordered_map<std::int64_t, SseListCache>& caches() {
    static std::unordered_map<std::int64_t, SseListCache> map;
    return map;
}

// About what the cache holds on the heap (not counting the texts of its events).
std::uint64_t cache_bytes(const SseListCache& cache) {
    return deque_bytes<SseEvent>(cache.escaped_events.size()) +
           cache.empties.indices.capacity() * sizeof(std::uint32_t);
}

// The events parsed from the raw text go, off the frame's thread when there are many.
void release_escaped_events(SseListCache& cache) {
    const std::uint64_t bytes = deque_bytes<SseEvent>(cache.escaped_events.size());
    release_in_background_value(std::exchange(cache.escaped_events, SseEventList()), bytes);
}

// The list shown, and what tells it from every other list the tab showed: the response's own
// events under their generation (even), or one parse of the raw text (odd). While it stays
// the same, the events listed stay where they are and only the last one may change.
struct ShownList {
    const SseEventList* events = nullptr;
    std::uint64_t identity = 0;
    bool complete = true;  // false while the last event may still change
};

ShownList events_of(Request& request, SseListCache& cache, bool running, ListDeadline deadline) {
    Response& r = request.response;
    if (!(r.has_escaped_unicode && r.show_escaped_unicode)) {
        if (cache.escaped) {
            cache.escaped = false;
            cache.parser.reset();
            release_escaped_events(cache);
        }
        return {&r.sse_events, r.events_generation << 1, !running};
    }
    if (!cache.escaped || cache.escaped_generation != r.generation) {
        static std::uint64_t lists = 0;
        cache.escaped = true;
        cache.escaped_generation = r.generation;
        cache.escaped_list = ++lists;
        cache.escaped_parsed = 0;
        cache.parser.reset();
        release_escaped_events(cache);
    }
    // The raw text of a large stream takes many frames: its events show as they are parsed,
    // as if the stream arrived again.
    const std::string_view raw = r.raw_data;
    do {
        cache.escaped_parsed = std::min(raw.size(), cache.escaped_parsed + PARSE_SLICE_BYTES);
        cache.parser.feed(raw.substr(0, cache.escaped_parsed), cache.escaped_events);
    } while (cache.escaped_parsed < raw.size() && std::chrono::steady_clock::now() < deadline);
    const bool parsed = cache.escaped_parsed == raw.size();
    if (!parsed) request_redraw();
    return {&cache.escaped_events, (cache.escaped_list << 1) | 1, parsed && !running};
}

// ---- Heights and the window in view ------------------------------------------------------

constexpr float EVENT_PADDING = 10;
constexpr float TAG_HEIGHT = 24;
constexpr float GAP = 8;
constexpr float EXPANDED_HEIGHT = 180;
constexpr float LIST_PADDING = 12;

// Heights of one list for this frame. Events are placed from the bottom (the oldest) up, so
// that the offsets of the events already there do not change as new ones arrive on top.
struct EventHeights {
    const SseEventList* events = nullptr;
    const std::vector<std::uint32_t>* empties = nullptr;  // walked events without data
    bool last_unwalked_empty = false;    // the last event, not walked yet, has no data
    std::vector<std::int64_t> expanded;  // sorted, only events with data
    double empty_slot = 0;               // event box and the gap after it
    double data_slot = 0;

    // Events not walked yet, but the last one, count as events with data.
    std::size_t empties_before(std::size_t k) const {
        std::size_t n = static_cast<std::size_t>(
            std::lower_bound(empties->begin(), empties->end(), static_cast<std::uint32_t>(k)) -
            empties->begin());
        if (last_unwalked_empty && k >= events->size()) ++n;
        return n;
    }
    // The height of events [0, k), as if none were expanded.
    double below_collapsed(std::size_t k) const {
        const std::size_t e = empties_before(k);
        return static_cast<double>(k - e) * data_slot + static_cast<double>(e) * empty_slot;
    }
    // The height of events [0, k).
    double below(std::size_t k) const {
        const auto x = static_cast<std::size_t>(
            std::lower_bound(expanded.begin(), expanded.end(), static_cast<std::int64_t>(k)) -
            expanded.begin());
        return below_collapsed(k) + static_cast<double>(x) * (GAP + EXPANDED_HEIGHT);
    }
    // The event whose slot holds the height `h` counted from the bottom (clamped).
    std::size_t at(double h) const {
        const std::size_t n = events->size();
        std::size_t lo = 0, hi = n;  // the first k with below(k) > h, less one
        while (lo < hi) {
            const std::size_t mid = lo + (hi - lo) / 2;
            if (below(mid + 1) > h) {
                hi = mid;
            } else {
                lo = mid + 1;
            }
        }
        return std::min(lo, n == 0 ? 0 : n - 1);
    }
};

// ---- The frame ---------------------------------------------------------------------------

float line_height(std::string_view text, FontSize px, float weight, FontHandle font) {
    return std::ceil(wt_measure(text, px, weight, 1.0f, ui_font_slot_of(font))[1]);
}

void draw_status_note(std::string_view text, float height) {
    ui_set_next_pref_width(size_pct(1));
    ui_set_next_pref_height(size_px(height));
    ThemeRgba bg = theme_color(ThemeColor::AccentSubtle);
    bg[3] = 0.12f;
    ui_set_next_background_color(bg);
    ui_set_next_border_color(theme_color(ThemeColor::Accent));
    ui_set_next_border_thickness(1);
    ui_set_next_border_radius(8);
    ui_set_next_align_y(Align::Center);
    ui_set_next_layout_axis(Axis::X);
    ui_set_next_padding({10, 10, 10, 10});
    Box* row = ui_create_box_with_id(Flag::DrawBackground | Flag::DrawBorder | Flag::ClipToBounds,
                                     fnv1a32(text));
    push_parent(row);
    ui_push_text_color(theme_color(ThemeColor::AccentText));
    ui_text_sized(icon_glyph(ICON::Info), 20);
    ui_spacer(size_px(16));
    ui_set_next_font_weight(650);
    ui_text_sized(text, 14);
    ui_pop_text_color();
    pop_parent();
}

void draw_type_tag(std::string_view type) {
    ui_set_next_pref_width(size_children());
    ui_set_next_pref_height(size_px(TAG_HEIGHT));
    ThemeRgba bg = theme_color(ThemeColor::AccentSubtle);
    bg[3] = 0.18f;
    ui_set_next_background_color(bg);
    ui_set_next_border_color(theme_color(ThemeColor::Accent));
    ui_set_next_border_thickness(1);
    ui_set_next_border_radius(4);
    ui_set_next_align_y(Align::Center);
    ui_set_next_layout_axis(Axis::X);
    ui_set_next_padding({8, 0, 8, 0});
    Box* tag = ui_create_box_with_id(Flag::DrawBackground | Flag::DrawBorder, 0);
    push_parent(tag);
    ui_set_next_font_weight(650);
    ui_set_next_text_color(theme_color(ThemeColor::AccentText));
    ui_text_sized(sse_event_preview(type), 12);
    pop_parent();
}

void draw_event(Request& request, std::int64_t tab_serial, std::uint64_t list,
                const SseEvent& event, std::int64_t i, bool expanded, float preview_height) {
    const Ulid& id = request.id;
    ui_set_next_pref_width(size_pct(1));
    ui_set_next_pref_height(size_children());
    ui_set_next_background_color(theme_color(ThemeColor::Surface));
    ui_set_next_border_color(theme_color(ThemeColor::Border));
    ui_set_next_border_thickness(1);
    ui_set_next_border_radius(8);
    ui_set_next_layout_axis(Axis::Y);
    ui_set_next_padding({EVENT_PADDING, EVENT_PADDING, EVENT_PADDING, EVENT_PADDING});
    Box* box = ui_create_box_with_id(Flag::DrawBackground | Flag::DrawBorder | Flag::ClipToBounds,
                                     sse_event_box_id(id, i));
    push_parent(box);
    ui_set_next_pref_width(size_pct(1));
    ui_set_next_pref_height(size_children());
    ui_set_next_layout_axis(Axis::Y);
    Box* click = ui_create_box_with_id(Flag::MouseClickable | Flag::ClipToBounds,
                                       sse_event_preview_id(id, i));
    ui_box_set_hover_cursor(click, CursorKind::HAND);
    const Signal sig = ui_signal_from_box(click);
    push_parent(click);
    draw_type_tag(event.type);
    if (!event.data.empty()) {
        ui_spacer(size_px(GAP));
        ui_set_next_font(editor_mono_font());
        ui_set_next_text_color(theme_color(ThemeColor::Text));
        ui_set_next_pref_height(size_px(preview_height));
        ui_text_sized(sse_event_preview(event.data), 14);
        if (expanded) {
            ui_spacer(size_px(GAP));
            ui_set_next_font(editor_mono_font());
            ui_set_next_font_size(14);
            ui_set_next_pref_width(size_pct(1));
            ui_set_next_pref_height(size_px(EXPANDED_HEIGHT));
            ui_set_next_text_color(theme_color(ThemeColor::Text));
            ui_set_next_background_color(theme_color(ThemeColor::Panel));
            ui_set_next_border_radius(8);
            ui_set_next_border_color(theme_color(ThemeColor::Border));
            ui_set_next_border_thickness(0.5f);
            ui_set_next_padding({12, 12, 12, 12});
            ResponseViewerOptions options;
            options.wrap = true;
            options.highlight_color = theme_color(ThemeColor::Selection);
            // The viewer reads the event's own data where it lies: a large one is not copied.
            draw_readonly_response_viewer_text(sse_event_text_id(id, i), event.data, options,
                                               {tab_serial, list});
        }
    }
    pop_parent();
    pop_parent();
    if (sig.clicked()) sse_event_toggle_expanded(id, i);
}

}  // namespace

void draw_sse_pretty_events(Request& request, std::int64_t tab_serial) {
    const bool running = request.status == RequestStatus::Running;
    SseListCache& cache = caches()[tab_serial];
    const ListDeadline deadline = std::chrono::steady_clock::now() + LIST_WORK_BUDGET;
    const ShownList list = events_of(request, cache, running, deadline);
    const SseEventList& events = *list.events;
    sse_settle_empties(cache.empties, events, list.identity, list.complete, deadline);
    // A list not walked to its end yet: the rest in the frames after this one.
    const std::size_t settled =
        !list.complete && !events.empty() ? events.size() - 1 : events.size();
    if (cache.empties.walked < settled) request_redraw();

    const FontHandle mono = editor_mono_font();
    const FontHandle ui_font = ui_state.stacks.font.value();
    const float preview_height = line_height("0", 14, 400, mono);
    const float note_height =
        2 * EVENT_PADDING + std::max(line_height(icon_glyph(ICON::Info), 20, 400, ui_font),
                                     line_height("Connection", 14, 650, ui_font));

    EventHeights h;
    h.events = &events;
    h.empties = &cache.empties.indices;
    h.last_unwalked_empty = cache.empties.walked < events.size() && events.back().data.empty();
    h.empty_slot = 2 * EVENT_PADDING + TAG_HEIGHT + GAP;
    h.data_slot = h.empty_slot + GAP + preview_height;
    if (const auto it = views_state.sse_expanded_events.find(request.id);
        it != views_state.sse_expanded_events.end()) {
        for (const std::int64_t i : it->second) {
            if (i >= 0 && static_cast<std::size_t>(i) < events.size() &&
                !events[static_cast<std::size_t>(i)].data.empty())
                h.expanded.push_back(i);
        }
        std::sort(h.expanded.begin(), h.expanded.end());
    }

    const std::string rid = u128_to_decimal(request.id.value);
    ui_set_next_pref_width(size_pct(1));
    ui_set_next_pref_height(size_pct(1));
    ui_row();
    ui_set_next_pref_width(size_pct(1));
    ui_set_next_pref_height(size_pct(1));
    ui_set_next_layout_axis(Axis::Y);
    ui_set_next_padding({LIST_PADDING, LIST_PADDING, LIST_PADDING, LIST_PADDING});
    Box* scroll = ui_create_box_with_id(Flag::ScrollableY | Flag::ClipToBounds,
                                        fnv1a32("sse_events_scroll_" + rid));
    push_parent(scroll);
    float head = LIST_PADDING;
    if (!running) {
        draw_status_note(i18n_get("Connection closed."), note_height);
        ui_spacer(size_px(GAP));
        head += note_height + GAP;
    }

    // The window of events in view (with a margin), from the last layout's viewport.
    const std::size_t n = events.size();
    const double total = h.below(n);
    double view_height = ui_state.window_size[1];
    Rect view;
    const bool view_known = ui_box_rect_by_key(scroll->key, &view);
    if (view_known) view_height = view.y1 - view.y0;
    // New events go on top. While the list is scrolled away from the newest, a press on it
    // is under way or an expanded event is in view, what is in view stays where it is, so it
    // can be read and clicked.
    const double base_total = h.below_collapsed(n);
    const std::uint32_t left = mouse_button_bit(MouseButton::LEFT);
    const bool pressing =
        ((engine.input.mouse_buttons_held | engine.input.mouse_buttons_released) & left) != 0 &&
        view_known && engine.input.mouse_position[0] >= view.x0 &&
        engine.input.mouse_position[0] < view.x1 && engine.input.mouse_position[1] >= view.y0 &&
        engine.input.mouse_position[1] < view.y1;
    bool expanded_in_view = false;
    if (cache.last_total >= 0) {
        // The view of the last frame, as heights from the bottom of the events.
        const double hi = cache.last_total - (scroll->scroll_offset[1] - cache.last_head);
        const double lo = hi - view_height;
        for (const std::int64_t i : h.expanded) {
            const auto k = static_cast<std::size_t>(i);
            if (h.below(k + 1) > lo && h.below(k) < hi) {
                expanded_in_view = true;
                break;
            }
        }
    }
    const double added = base_total + head - (cache.last_base_total + cache.last_head);
    if (cache.last_base_total >= 0 && added > 0 &&
        (scroll->scroll_offset[1] > 0 || pressing || expanded_in_view))
        ui_set_scroll_offset_y(scroll, static_cast<float>(scroll->scroll_offset[1] + added));
    cache.last_base_total = base_total;
    cache.last_total = total;
    cache.last_head = head;
    const double margin = 2 * h.data_slot;
    const double top = std::max(0.0, scroll->scroll_offset[1] - head - margin);
    const double bottom = scroll->scroll_offset[1] - head + view_height + margin;
    std::size_t newest = 0, oldest = 0;  // the events built: indices [oldest, newest]
    if (n > 0 && bottom > 0 && top < total) {
        newest = h.at(total - top);
        oldest = h.at(std::max(0.0, total - bottom));
        if (total - bottom < 0) oldest = 0;
    }
    if (n > 0 && !(bottom > 0 && top < total)) {
        ui_spacer(size_px(static_cast<float>(total)));
    } else if (n > 0) {
        const double above = total - h.below(newest + 1);
        if (above > 0) ui_spacer(size_px(static_cast<float>(above)));
        for (std::size_t k = newest + 1; k-- > oldest;) {
            const auto i = static_cast<std::int64_t>(k);
            draw_event(request, tab_serial, list.identity, events[k], i,
                       sse_event_is_expanded(request.id, i), preview_height);
            ui_spacer(size_px(GAP));
        }
        const double under = h.below(oldest);
        if (under > 0) ui_spacer(size_px(static_cast<float>(under)));
    }
    draw_status_note(i18n_get("Connection established."), note_height);
    pop_parent();
    ui_spacer(size_px(4));
    SCROLLBAR_V(scroll, fnv1a32("sse_pretty_scroll_" + rid));
    ui_spacer(size_px(2));
    pop_parent();
}

void sse_events_free_owner(std::int64_t owner) {
    auto it = caches().find(owner);
    if (it == caches().end()) return;
    SseListCache gone = std::move(it->second);
    caches().erase(it);
    const std::uint64_t bytes = cache_bytes(gone);
    release_in_background_value(std::move(gone), bytes);
}

void sse_events_free_all() {
    caches().clear();
}

SseListProbe sse_events_probe(std::int64_t tab_serial) {
    const auto it = caches().find(tab_serial);
    if (it == caches().end()) return {};
    const SseEmpties& found = it->second.empties;
    return {true, found.source ? found.source->size() : 0, found.walked, found.starts};
}

}  // namespace tf
