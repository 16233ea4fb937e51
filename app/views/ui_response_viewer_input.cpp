/*
 * Turns presses, drags and keys on the content box into two byte offsets, the caret and the
 * anchor, and paints the text between them row by row. Pointer positions become offsets through
 * one hit test, so press and drag agree on the geometry. The offsets, click count and scroll
 * position live in the viewer's state across frames, while the focus flag is worked out anew by
 * the input pass. That pass therefore has to run before any row is highlighted, and needs the
 * content box to exist already.
 */
#include "app/views/ui_response_viewer_input.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/widgets/ui_line_input.h"

namespace tf {

using namespace quarn;

namespace {

constexpr std::uint32_t LEFT_BIT = mouse_button_bit(MouseButton::LEFT);
// The press test adds 1 to this, so a gap of exactly this length still counts as a repeat.
constexpr std::int64_t MULTI_PRESS_NS = 400'000'000;
constexpr Vec4f DEFAULT_HIGHLIGHT{0.24f, 0.52f, 1.0f, 0.35f};

bool held(Scancode c) {
    return engine.input.keys_held.get(static_cast<std::int64_t>(c));
}

// True when at least one of `bits` is set, so a mask of Ctrl and Meta accepts either key.
bool has(ModifierMask m, ModifierMask bits) {
    return (m & bits) != ModifierMask::NONE;
}

// The word around `p`, looked for within its line.
std::pair<std::int64_t, std::int64_t> word_around(const RvFrame& f, std::uint32_t p) {
    const RvLine line = rv_line_around(f.s->index, p);
    const std::string_view s = f.text.substr(line.start, line.end - line.start);
    // The search sees only the line, so its result is shifted back: in a line starting at 100, a
    // word at 5 to 9 becomes 105 to 109.
    const auto [a, b] = ui_text_word_range_at(s, static_cast<int>(p - line.start));
    return {line.start + static_cast<std::int64_t>(a), line.start + static_cast<std::int64_t>(b)};
}

// Unit 1 is a word and any other value a line; callers handle 0, plain characters, themselves.
std::pair<std::int64_t, std::int64_t> unit_around(const RvFrame& f, std::int64_t unit,
                                                  std::uint32_t p) {
    if (unit == 1) return word_around(f, p);
    const RvLine line = rv_line_around(f.s->index, p);
    return {line.start, line.end};
}

// The caret and anchor stay as they are, so a later Shift press can still extend from the old
// anchor.
void give_up_focus(RvFrame& f) {
    ui_state.text_focus_id = 0;
    f.focused = false;
}

}  // namespace

std::uint32_t rv_hit(const RvFrame& f, Vec2f mouse) {
    RvHitGeometry g;
    g.x0 = f.rect.x0;
    g.y0 = f.rect.y0;
    g.x1 = f.rect.x1;
    g.y1 = f.rect.y1;
    // Taken from the state rather than from f.sx and f.sy, which are filled in only when the
    // scroll is placed.
    g.scroll_x = f.s->scroll_x;
    g.scroll_y = f.s->scroll_y;
    g.row_height = f.lh;
    g.column_width = f.cw;
    g.padding_left = f.pad_left;
    g.padding_top = f.pad_top;
    g.wrap = f.wrap;
    g.columns_per_row = f.cols;
    UiTextEngine* te = ui_text_engine();
    const RvIndexFromX from_x = [&](std::string_view s, double x, bool cached) -> std::size_t {
        if (!te) return 0;
        // A negative index is raised to 0 first, since the cast to an unsigned type would make it
        // huge.
        return static_cast<std::size_t>(std::max(
            0, te->index_from_x(s, static_cast<float>(x), f.px, f.weight, f.slot, cached)));
    };
    std::string scratch;
    return rv_offset_from_point(f.s->index, f.text, mouse[0], mouse[1], g, from_x, scratch);
}

void rv_input(RvFrame& f) {
    UiState& u = ui_state;
    ResponseViewerState* s = f.s;
    const Signal sig = ui_signal_from_box(f.content);
    // Focus and hover.
    ui_box_set_hover_cursor(f.content, CursorKind::IBEAM);
    f.focused = u.text_focus_id == f.key;
    if (f.focused) {
        ui_text_focus_confirm(f.key);
        // A left press that is not on the content box drops the focus, and the drag and key steps
        // are skipped.
        if (!sig.pressed() && (engine.input.mouse_buttons_pressed & LEFT_BIT)) {
            give_up_focus(f);
            return;
        }
    }
    const std::int64_t now = engine_clock();
    // Press.
    if (sig.pressed()) {
        const std::uint32_t p = rv_hit(f, u.mouse_position);
        const bool shift = held(Scancode::LEFT_SHIFT) || held(Scancode::RIGHT_SHIFT);
        bool single = true;
        // The press that brings the focus is always a single one, however soon it follows another.
        if (!f.focused) {
            u.text_focus_id = f.key;
            ui_text_focus_confirm(f.key);
            f.focused = true;
        } else if (now - s->last_press_ns < MULTI_PRESS_NS + 1) {
            // Quick presses cycle: a count of 1 gives k = 1 and selects a word, 2 gives a line,
            // and 3 gives k = 0, a plain caret with the count back at 1.
            const std::int64_t k = s->click_count % 3;
            s->click_count = k + 1;
            single = false;
            if (k == 0) {
                s->select_unit = 0;
                s->caret = s->anchor = p;
            } else {
                s->select_unit = k == 1 ? 1 : 2;
                const auto [a, b] = unit_around(f, s->select_unit, p);
                // The unit first pressed is remembered so that a drag can grow from it in both
                // directions.
                s->origin_start = a;
                s->origin_end = b;
                s->caret = b;
                s->anchor = a;
            }
        }
        if (single) {
            s->click_count = 1;
            s->select_unit = 0;
            s->caret = p;
            if (!shift) s->anchor = p;
        }
        s->last_press_ns = now;
        request_redraw();
    }
    // Drag.
    if (f.focused && sig.active()) {
        const std::uint32_t p = rv_hit(f, u.mouse_position);
        if (s->select_unit == 0) {
            s->caret = p;
        } else {
            const auto [a, b] = unit_around(f, s->select_unit, p);
            // The first unit stays selected whichever way the drag goes. With an origin of 10 to
            // 15, reaching a word at 20 to 26 selects 10 to 26, and one at 3 to 7 selects 15 back
            // to 3.
            if (p >= s->origin_end) {
                s->caret = b;
                s->anchor = s->origin_start;
            } else {
                s->caret = a;
                s->anchor = s->origin_end;
            }
        }
        if (f.rect_known) {
            const Vec2f m = u.mouse_position;
            // Within 24 px of an edge or beyond it, each frame scrolls one row. Only the lower
            // bound is kept here; rv_place_scroll clamps the upper one.
            if (m[1] < f.rect.y0 + 24) {
                s->scroll_y = std::max(s->scroll_y - f.lh, 0.0);
            } else if (m[1] > f.rect.y1 - 24) {
                s->scroll_y += f.lh;
            }
            if (!f.wrap) {
                if (m[0] < f.rect.x0 + 24) {
                    s->scroll_x = std::max(s->scroll_x - 4 * f.cw, 0.0);
                } else if (m[0] > f.rect.x1 - 24) {
                    s->scroll_x += 4 * f.cw;
                }
            }
        }
        // Asks for another frame, so scrolling goes on while the button is held and the mouse
        // rests.
        request_redraw();
    }
    // Keys.
    if (!f.focused) return;
    const ModifierMask mods = MODIFIERS_CTRL | MODIFIERS_META;
    for (const UiInputEvent& e : u.input_events) {
        if (e.kind != UiInputEventKind::Key) continue;
        if (e.scancode == Scancode::A && has(e.modifiers, mods)) {
            // Select all spans the whole text, including what is not indexed yet, whereas a hit
            // reaches only the indexed part.
            s->caret = static_cast<std::int64_t>(f.full.size());
            s->anchor = 0;
        } else if ((e.scancode == Scancode::C || e.scancode == Scancode::X) &&
                   has(e.modifiers, mods)) {
            // The caret lies before the anchor after a backward drag, so the two are put in order
            // first. X copies just as C does and leaves the text alone.
            const std::int64_t a = std::min(s->caret, s->anchor);
            const std::int64_t b = std::max(s->caret, s->anchor);
            if (a < b) {
                backend_clipboard_copy(nullptr, f.full.substr(static_cast<std::size_t>(a),
                                                              static_cast<std::size_t>(b - a)));
            }
        } else if (e.scancode == Scancode::ESCAPE &&
                   !has(e.modifiers,
                        MODIFIERS_SHIFT | MODIFIERS_CTRL | MODIFIERS_ALT | MODIFIERS_META)) {
            give_up_focus(f);
            return;
        }
    }
}

void rv_row_highlight(const RvFrame& f, const RvRowBox& rb, const ResponseViewerOptions& o) {
    const ResponseViewerState* s = f.s;
    if (!f.focused || s->caret == s->anchor) return;
    const auto mn = static_cast<std::uint64_t>(std::min(s->caret, s->anchor));
    const auto mx = static_cast<std::uint64_t>(std::max(s->caret, s->anchor));
    const RvRowSelection sel =
        rv_row_selection(rb.seg.start, rb.seg.end, rb.line_end, rb.last_line, mn, mx);
    // An empty range still goes on when the row's line break is selected, so blank lines show in
    // the selection.
    if (sel.start >= sel.end && !sel.line_break) return;
    UiTextEngine* te = ui_text_engine();
    if (!te) return;
    std::vector<Vec2f> ranges;
    ranges.reserve(4);
    if (sel.start < sel.end) {
        int a, b;
        // A right-to-left row displays its line's bytes unchanged, so plain subtraction gives the
        // index; other rows go through the display offset, which takes the tab width into account.
        if (rb.rtl) {
            a = static_cast<int>(sel.start - rb.seg.start);
            b = static_cast<int>(sel.end - rb.seg.start);
        } else {
            a = static_cast<int>(rv_display_offset(f.text, rb.seg, sel.start, f.tab_width));
            b = static_cast<int>(rv_display_offset(f.text, rb.seg, sel.end, f.tab_width));
        }
        te->selection_ranges_visual(rb.display, a, b, ranges, f.px, f.weight, f.slot, rb.rtl);
    }
    if (sel.line_break) {
        // A selected line break shows as a strip past the end of the text, 0.4 of a column wide: 4
        // px for a 10 px column.
        const float xe = te->x_from_index(rb.display, static_cast<int>(rb.display.size()), f.px,
                                          f.weight, f.slot, rb.rtl);
        ranges.push_back({xe, xe + static_cast<float>(0.4 * f.cw)});
    }
    const auto& hc = o.highlight_color;
    // All four components at zero mean that no colour was given.
    const Vec4f color = (hc[0] == 0 && hc[1] == 0 && hc[2] == 0 && hc[3] == 0)
                            ? DEFAULT_HIGHLIGHT
                            : Vec4f{hc[0], hc[1], hc[2], hc[3]};
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        const float x0 = ranges[i][0], x1 = ranges[i][1];
        if (!(x0 < x1)) continue;
        char id[64];
        // The range's number keeps ids apart when one row has several pieces: the second piece of
        // row 12 is rv_sel_12_1.
        std::snprintf(id, sizeof id, "rv_sel_%llu_%zu", static_cast<unsigned long long>(rb.row), i);
        // Row positions are relative to the viewport, so the content box's scroll offset is added
        // to cancel its own scrolling.
        ui_set_next_fixed_x(static_cast<float>(f.proxy[0] + rb.x + x0), f.loc);
        ui_set_next_fixed_y(static_cast<float>(f.proxy[1] + rb.y), f.loc);
        ui_set_next_pref_width(size_px(x1 - x0), f.loc);
        ui_set_next_pref_height(size_px(static_cast<float>(f.lh)), f.loc);
        ui_set_next_background_color(color, f.loc);
        ui_create_box_with_id(Flag::DrawBackground, rv_child_id(f.key, id), f.loc);
    }
}

}  // namespace tf
