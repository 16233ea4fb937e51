// Sections: code points and words; insertion and masking; the input widget (state and box,
// focus, pointer, keys, scroll and children).
#include "engine/widgets/ui_line_input.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "base/log.h"
#include "base/utf8.h"
#include "engine/widgets/ui_floating.h"
#include "engine/widgets/ui_widget_text.h"
#include "engine/widgets/ui_widgets.h"

using tf::log_write;
using tf::LogLevel;
namespace quarn {

// ---- code points and words --------------------------------------------------------------

namespace {

bool word_byte(unsigned char c) {
    return c == '_' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           c >= 0x80;
}

int text_len(std::string_view t) {
    return static_cast<int>(t.size());
}

// One code point at i: (its value, the index after it); an invalid byte is U+FFFD, one byte.
std::pair<char32_t, int> rune_at(std::string_view t, int i) {
    tf::Utf8Rune r = tf::utf8_decode_lenient(t, static_cast<std::size_t>(i));
    if (r.len == 0) return {0xFFFD, i + 1};
    return {r.cp, i + static_cast<int>(r.len)};
}

int next_cp(std::string_view t, int i) {
    return i >= text_len(t) ? text_len(t) : rune_at(t, i).second;
}

int prev_cp(std::string_view t, int i) {
    if (i <= 0) return 0;
    --i;
    while (i > 0 && (static_cast<unsigned char>(t[static_cast<std::size_t>(i)]) & 0xC0) == 0x80)
        --i;
    return i;
}

bool word_at(std::string_view t, int i) {
    return i >= 0 && i < text_len(t) &&
           word_byte(static_cast<unsigned char>(t[static_cast<std::size_t>(i)]));
}

// UTF-8 of one code point into out (at most 4 bytes); false for one that has no encoding.
bool encode(char32_t cp, char* out, int* n) {
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    std::string bytes;
    tf::utf8_append(bytes, cp);
    std::memcpy(out, bytes.data(), bytes.size());
    *n = static_cast<int>(bytes.size());
    return true;
}

// Byte index of the first byte after `runes` code points.
int byte_of_rune(std::string_view t, int runes) {
    int i = 0;
    while (runes-- > 0 && i < text_len(t)) i = next_cp(t, i);
    return i;
}

}  // namespace

int ui_text_rune_count(std::string_view text) {
    int n = 0;
    for (int i = 0; i < text_len(text); i = next_cp(text, i)) ++n;
    return n;
}

int ui_text_rune_start(std::string_view text, int p) {
    p = std::clamp(p, 0, text_len(text));
    while (p > 0 && p < text_len(text) &&
           (static_cast<unsigned char>(text[static_cast<std::size_t>(p)]) & 0xC0) == 0x80)
        --p;
    return p;
}

bool ui_text_is_printable(std::string_view text) {
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7F) return false;
    }
    return true;
}

bool ui_text_typed_this_frame() {
    for (const UiInputEvent& e : ui_state.input_events) {
        if (e.kind == UiInputEventKind::Text && ui_text_is_printable(e.text)) return true;
    }
    return false;
}

int ui_text_next_word_boundary(std::string_view text, int index) {
    int i = std::clamp(index, 0, text_len(text));
    while (i < text_len(text) && !word_at(text, i)) i = next_cp(text, i);
    while (i < text_len(text) && word_at(text, i)) i = next_cp(text, i);
    return i;
}

int ui_text_prev_word_boundary(std::string_view text, int index) {
    int i = std::clamp(index, 0, text_len(text));
    while (i > 0 && !word_at(text, prev_cp(text, i))) i = prev_cp(text, i);
    while (i > 0 && word_at(text, prev_cp(text, i))) i = prev_cp(text, i);
    return i;
}

std::pair<int, int> ui_text_word_range_at(std::string_view text, int index) {
    const int n = text_len(text);
    if (n == 0) return {0, 0};
    int i = std::clamp(index, 0, n);
    if (i == n || !word_at(text, i)) {
        int before = prev_cp(text, i);
        if (i > 0 && word_at(text, before)) {
            i = before;
        } else {
            return {i, i};
        }
    }
    int s = i, e = i;
    while (s > 0 && word_at(text, prev_cp(text, s))) s = prev_cp(text, s);
    while (e < n && word_at(text, e)) e = next_cp(text, e);
    return {s, e};
}

std::pair<int, int> ui_text_line_range_at(std::string_view text, int index) {
    const int p = std::clamp(index, 0, text_len(text));
    std::size_t before =
        p > 0 ? text.rfind('\n', static_cast<std::size_t>(p - 1)) : std::string_view::npos;
    std::size_t after = text.find('\n', static_cast<std::size_t>(p));
    int ls = before == std::string_view::npos ? 0 : static_cast<int>(before) + 1;
    int le = after == std::string_view::npos ? text_len(text) : static_cast<int>(after);
    return {ls, le};
}

// ---- insertion and masking --------------------------------------------------------------

void ui_text_input_insert_clamped(TextInputState* state, int max_len, std::string_view text,
                                  TextFilter filter) {
    if (!state || text.empty() || !state->edit.builder) return;
    std::string kept;
    if (filter) {
        kept.reserve(text.size());
        for (int i = 0; i < text_len(text);) {
            auto [cp, next] = rune_at(text, i);
            if (filter(cp))
                kept.append(
                    text.substr(static_cast<std::size_t>(i), static_cast<std::size_t>(next - i)));
            i = next;
        }
        if (kept.empty()) return;
        text = kept;
    }
    if (max_len > 0) {
        const std::string_view all = *state->edit.builder;
        int lo, hi;
        text_edit_sorted_selection(state->edit, &lo, &hi);
        const int used = ui_text_rune_count(all) -
                         ui_text_rune_count(all.substr(static_cast<std::size_t>(lo),
                                                       static_cast<std::size_t>(hi - lo)));
        const int room = max_len - used;
        if (room <= 0) return;
        text = text.substr(0, static_cast<std::size_t>(byte_of_rune(text, room)));
    }
    text_edit_input_text(state->edit, text);
}

namespace {

// A single line holds no line break: CR and LF of pasted or typed text are dropped, as text
// fields of browsers do, so a value cannot carry a second line (a further header) with it.
void insert_one_line(TextInputState* state, int max_len, std::string_view text, TextFilter filter) {
    if (text.find_first_of("\r\n") == std::string_view::npos) {
        ui_text_input_insert_clamped(state, max_len, text, filter);
        return;
    }
    std::string line;
    line.reserve(text.size());
    for (const char c : text) {
        if (c != '\r' && c != '\n') line.push_back(c);
    }
    ui_text_input_insert_clamped(state, max_len, line, filter);
}

}  // namespace

std::string_view ui_text_input_mask_string(std::string_view text, char32_t mask_rune) {
    if (mask_rune == 0) mask_rune = 0x2022;
    char enc[4];
    int n = 0;
    if (!encode(mask_rune, enc, &n)) return {};
    const int count = ui_text_rune_count(text);
    if (count == 0) return {};
    const std::size_t bytes = static_cast<std::size_t>(count) * static_cast<std::size_t>(n);
    char* out = ui_frame_arena().alloc_array<char>(bytes);
    if (!out) return {};
    for (int i = 0; i < count; ++i)
        std::memcpy(out + static_cast<std::size_t>(i * n), enc, static_cast<std::size_t>(n));
    return {out, bytes};
}

// ---- the input widget -------------------------------------------------------------------

namespace {

bool shift_held() {
    const BitArray& k = engine.input.keys_held;
    return k.get(static_cast<std::int64_t>(Scancode::LEFT_SHIFT)) ||
           k.get(static_cast<std::int64_t>(Scancode::RIGHT_SHIFT));
}

std::uint32_t overlay_id(std::uint32_t id, int index) {
    std::uint32_t h = ui_id_from(id, "###text_input_selection_overlay");
    auto v = static_cast<std::uint32_t>(index);
    char b[4] = {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                 static_cast<char>(v >> 24)};
    return tf::fnv1a32_update(h, std::string_view(b, 4));
}

struct InputFrame {
    std::uint32_t id;
    TextInputState* s;
    const TextInputOptions& o;
    UiSrcLoc loc;
    Box* box;
    FontSize px;
    float weight;
    int slot;
    std::string_view mask{};  // one mask rune, UTF-8, when masked
    float mask_w = 0;         // its width
    // The bytes [w0, w1) of a long text laid out, its x 0 at w0; w1 < 0: all of the text.
    int w0 = 0;
    int w1 = -1;
};

std::string_view buffer(const InputFrame& f) {
    return *f.s->edit.builder;
}

std::string_view display(const InputFrame& f) {
    return f.o.masked ? ui_text_input_mask_string(buffer(f), f.o.mask_rune) : buffer(f);
}

// The start of a long text that fills an unfocused input, cut before a character, not in one:
// laying out megabytes would hold the frame for seconds.
std::string_view long_text_start(std::string_view text) {
    std::size_t n = TEXT_INPUT_LONG_SHOWN_BYTES;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    return text.substr(0, n);
}

// The end of the part of a long text laid out from `start`, cut before a character.
int window_end(std::string_view text, int start) {
    const int end = std::min(text_len(text), start + TEXT_INPUT_WINDOW_BYTES);
    return end >= text_len(text) ? end : ui_text_rune_start(text, end);
}

// What is laid out: all of the text, or the part of a long one.
std::string_view laid_out(const InputFrame& f) {
    if (f.w1 < 0) return buffer(f);
    return buffer(f).substr(static_cast<std::size_t>(f.w0), static_cast<std::size_t>(f.w1 - f.w0));
}

// The byte index under a text x.
int index_at(const InputFrame& f, float x) {
    if (!f.o.masked) return f.w0 + wt_index_from_x(laid_out(f), x, f.px, f.weight, f.slot);
    // Nearest boundary between mask runes; a tie takes the earlier one.
    const int count = ui_text_rune_count(buffer(f));
    int k = 0;
    if (f.mask_w > 0) {
        float q = x / f.mask_w;
        k = static_cast<int>(std::floor(q));
        if (q - static_cast<float>(k) > 0.5f) ++k;
    }
    return byte_of_rune(buffer(f), std::clamp(k, 0, count));
}

// The x of a byte index in display coordinates.
float x_of(const InputFrame& f, int index) {
    if (!f.o.masked) {
        const std::string_view part = laid_out(f);
        const int at = std::clamp(index - f.w0, 0, text_len(part));
        return wt_x_from_index(part, at, f.px, f.weight, f.slot);
    }
    const int runes = ui_text_rune_count(buffer(f).substr(0, static_cast<std::size_t>(index)));
    std::string_view m = ui_text_input_mask_string(
        buffer(f).substr(0, static_cast<std::size_t>(byte_of_rune(buffer(f), runes))),
        f.o.mask_rune);
    return wt_measure_exact(m, f.px, f.weight, 1, f.slot)[0];
}

void set_caret(TextEditState& e, int caret, int anchor) {
    e.selection[0] = caret;
    e.selection[1] = anchor;
}

void unit_select(TextInputState* s, std::pair<int, int> range, int index) {
    if (index < s->drag_unit_end) {
        set_caret(s->edit, range.first, s->drag_unit_end);
    } else {
        set_caret(s->edit, range.second, s->drag_unit_start);
    }
}

bool is_enter(Scancode s) {
    return s == Scancode::ENTER || s == Scancode::KP_ENTER || s == Scancode::ENTER_2;
}

// Ctrl or Win, with or without others.
bool command_held(ModifierMask m) {
    return any(m & (MODIFIERS_CTRL | MODIFIERS_META));
}

// One key event of a focused input; false ends the frame's event processing.
bool input_key(InputFrame& f, const UiInputEvent& e, TextInputResult& r) {
    TextEditState& ed = f.s->edit;
    const bool shift = any(e.modifiers & MODIFIERS_SHIFT);
    const std::string_view t = buffer(f);
    const int caret = std::clamp(ed.selection[0], 0, text_len(t));
    using C = TextEditCommand;
    if (command_held(e.modifiers)) {
        switch (e.keycode) {
            case Keycode::A:
                text_edit_perform_command(ed, C::Select_All);
                break;
            case Keycode::C:
                // A secret never reaches the clipboard.
                if (!f.o.masked) text_edit_perform_command(ed, C::Copy);
                break;
            case Keycode::X:
                if (!f.o.masked) text_edit_perform_command(ed, C::Cut);
                break;
            case Keycode::V: {
                // The text may come later, from a slow clipboard owner (keyboard_input); the
                // keys after it wait for it (ui_paste_begin_build).
                std::string pasted;
                if (ui_text_input_paste(f.id, &pasted))
                    insert_one_line(f.s, f.o.max_len, pasted, f.o.filter);
                break;
            }
            case Keycode::Y:
                text_edit_perform_command(ed, C::Redo);
                break;
            case Keycode::Z:
                text_edit_perform_command(ed, shift ? C::Redo : C::Undo);
                break;
            case Keycode::BACKSPACE:
                if (!text_edit_has_selection(ed))
                    ed.selection[1] = ui_text_prev_word_boundary(t, caret);
                text_edit_perform_command(ed, C::Backspace);
                break;
            case Keycode::DELETE:
                if (!text_edit_has_selection(ed))
                    ed.selection[1] = ui_text_next_word_boundary(t, caret);
                text_edit_perform_command(ed, C::Delete);
                break;
            case Keycode::HOME:
                text_edit_perform_command(ed, shift ? C::Select_Start : C::Start);
                break;
            case Keycode::END:
                text_edit_perform_command(ed, shift ? C::Select_End : C::End);
                break;
            case Keycode::LEFT:
            case Keycode::RIGHT: {
                int to = e.keycode == Keycode::LEFT ? ui_text_prev_word_boundary(t, caret)
                                                    : ui_text_next_word_boundary(t, caret);
                ed.selection[0] = to;
                if (!shift) ed.selection[1] = to;
                break;
            }
            default:
                break;
        }
        return true;
    }
    switch (e.keycode) {
        case Keycode::ENTER:
        case Keycode::KP_ENTER:
        case Keycode::ENTER_2:
            r.submitted = true;
            break;
        case Keycode::ESCAPE:
            ui_state.text_focus_id = 0;
            r.focus_lost = true;
            r.focused = false;
            return false;
        case Keycode::BACKSPACE:
            text_edit_perform_command(ed, C::Backspace);
            break;
        case Keycode::DELETE:
            text_edit_perform_command(ed, C::Delete);
            break;
        case Keycode::HOME:
            text_edit_perform_command(ed, shift ? C::Select_Start : C::Start);
            break;
        case Keycode::END:
            text_edit_perform_command(ed, shift ? C::Select_End : C::End);
            break;
        case Keycode::LEFT:
            text_edit_perform_command(ed, shift ? C::Select_Left : C::Left);
            break;
        case Keycode::RIGHT:
            text_edit_perform_command(ed, shift ? C::Select_Right : C::Right);
            break;
        default:
            break;
    }
    return true;
}

// Focus and select-all requests made for this input before this frame; true when the focus
// was requested.
bool take_requests(InputFrame& f, std::int64_t now, TextInputResult& r) {
    UiState& u = ui_state;
    const bool requested = u.focus_request == f.id;
    if (requested) {
        u.focus_request = 0;
        u.focus_key = f.box->key;
        u.focus_visible = false;
        f.s->caret_reset_ns = now;
        r.focus_gained = true;
    }
    if (u.select_all_request == f.id) {
        u.select_all_request = 0;
        set_caret(f.s->edit, text_len(buffer(f)), 0);
    }
    return requested;
}

struct FocusStep {
    bool focused = false;
    bool key_activated = false;  // taken from the keyboard in this frame
};

// The text focus this frame: kept, lost to a press outside the input, or taken from the
// keyboard.
FocusStep update_focus(InputFrame& f, bool was_focused, bool requested, std::int64_t now,
                       TextInputResult& r) {
    UiState& u = ui_state;
    FocusStep step;
    step.focused = was_focused;
    // A request made by this frame's click (a menu item opening a dialog) must survive that
    // same press, which happened outside the input.
    if (was_focused) {
        ui_text_focus_confirm(f.id);
        const bool pressed =
            (engine.input.mouse_buttons_pressed & LEFT_BIT) != 0 && !u.press_in_dialog_opener;
        if (pressed && u.hot_key != f.box->key && !requested &&
            !ui_text_input_companion_area_contains(f.id, u.mouse_position)) {
            u.text_focus_id = 0;
            r.focus_lost = true;
            step.focused = false;
        }
    }
    // An input with the keyboard focus but not the text focus takes it from the keyboard
    // (Enter, Space or typed text) with the caret at the end, and keeps what was typed.
    const bool mouse_pressed = (engine.input.mouse_buttons_pressed & LEFT_BIT) != 0;
    if (!step.focused && u.text_focus_id == 0 && u.focus_key == f.box->key && !mouse_pressed &&
        (u.activation_key_pressed || ui_text_typed_this_frame())) {
        u.text_focus_id = f.id;
        ui_text_focus_confirm(f.id);
        r.focus_gained = true;
        step.focused = true;
        step.key_activated = true;
        const int end = text_len(buffer(f));
        set_caret(f.s->edit, end, end);
        f.s->caret_reset_ns = now;
    }
    return step;
}

// A press focuses the input and places the caret, or selects the word or line under it on a
// second or third press; a held press extends the selection by the unit of the press.
void pointer_input(InputFrame& f, const Signal& sig, float pointer_x, FocusStep& focus,
                   std::int64_t now, TextInputResult& r) {
    UiState& u = ui_state;
    TextInputState* s = f.s;
    TextEditState& ed = s->edit;
    const bool mouse_pressed = (engine.input.mouse_buttons_pressed & LEFT_BIT) != 0;
    // A press and release that reach one frame (a touchpad tap) count as a press too.
    const bool tapped = sig.clicked() && mouse_pressed;
    if ((sig.pressed() || tapped) && !focus.key_activated) {
        const int index = index_at(f, pointer_x);
        bool single = true;
        if (!focus.focused) {
            u.text_focus_id = f.id;
            ui_text_focus_confirm(f.id);
            u.focus_key = f.box->key;
            u.focus_visible = false;
            r.focus_gained = true;
            focus.focused = true;
        } else if (now - s->last_click_ns <= MULTI_CLICK_NS) {
            s->click_count = s->click_count % 3 + 1;
            if (s->click_count > 1) {
                single = false;
                s->drag_unit = s->click_count == 2 ? 1 : 2;
                auto range = s->drag_unit == 1 ? ui_text_word_range_at(buffer(f), index)
                                               : ui_text_line_range_at(buffer(f), index);
                s->drag_unit_start = range.first;
                s->drag_unit_end = range.second;
                set_caret(ed, range.second, range.first);
            }
        }
        if (single) {
            s->click_count = 1;
            s->drag_unit = 0;
            ed.selection[0] = index;
            if (!shift_held()) ed.selection[1] = index;
        }
        s->last_mouse_x = pointer_x;
        s->last_click_ns = now;
        s->caret_reset_ns = now;
        request_redraw();
    }
    if (sig.active() && !sig.pressed() && pointer_x != s->last_mouse_x) {
        s->last_mouse_x = pointer_x;
        const int index = index_at(f, pointer_x);
        if (s->drag_unit == 0) {
            ed.selection[0] = index;
        } else {
            unit_select(s,
                        s->drag_unit == 1 ? ui_text_word_range_at(buffer(f), index)
                                          : ui_text_line_range_at(buffer(f), index),
                        index);
        }
    }
}

// Typed text and keys of a focused input; Escape ends the focus.
void keyboard_input(InputFrame& f, FocusStep& focus, std::int64_t now, TextInputResult& r) {
    UiState& u = ui_state;
    TextEditState& ed = f.s->edit;
    // The text of an earlier paste whose clipboard owner answered only now goes in at the
    // caret before this frame's keys, which were typed after it and waited for it.
    if (std::string late; focus.focused && ui_text_input_take_late_paste(f.id, &late)) {
        ed.current_time = now;
        if (ed.undo_timeout <= 0) ed.undo_timeout = TEXT_EDIT_UNDO_TIMEOUT_NS;
        insert_one_line(f.s, f.o.max_len, late, f.o.filter);
    }
    // The Enter that activated the input does not also submit it.
    bool skip_enter = focus.key_activated && u.activation_key_pressed;
    for (const UiInputEvent& e : u.input_events) {
        if (skip_enter && e.kind == UiInputEventKind::Key && is_enter(e.scancode)) {
            skip_enter = false;
            continue;
        }
        ed.current_time = now;
        if (ed.undo_timeout <= 0) ed.undo_timeout = TEXT_EDIT_UNDO_TIMEOUT_NS;
        if (e.kind == UiInputEventKind::Text) {
            // Every printable text counts, whatever modifiers are held: AltGr characters
            // arrive with Ctrl+Alt or Right Alt, and shortcuts produce no text.
            if (ui_text_is_printable(e.text)) insert_one_line(f.s, f.o.max_len, e.text, f.o.filter);
            continue;
        }
        if (!input_key(f, e, r)) {
            focus.focused = false;
            break;
        }
    }
}

// Scrolls the text so that the caret stays `margin` inside the visible part of the box.
void scroll_caret_into_view(InputFrame& f, const Rect& visible, float caret_x, float margin) {
    const float vis_w = visible.x1 - visible.x0;
    if (!(vis_w > 0)) return;
    Box* box = f.box;
    const float avail = std::max(vis_w, 1.0f);
    float off = box->scroll_offset[0];
    const float rel = caret_x - off;
    if (rel < margin) {
        off = std::max(caret_x - margin, 0.0f);
    } else if (rel > avail - margin) {
        off = std::max(caret_x - (avail - margin), 0.0f);
    }
    box->scroll_offset[0] = off;
    Vec2f& stored = ui_state.scroll_offsets[box->key];
    stored[0] = off;
}

void scroll_to_start(InputFrame& f) {
    f.box->scroll_offset[0] = 0;
    ui_state.scroll_offsets[f.box->key][0] = 0;
}

void set_scroll(InputFrame& f, float off) {
    f.box->scroll_offset[0] = off;
    ui_state.scroll_offsets[f.box->key][0] = off;
}

// A focused long text is laid out only around the caret, so that no frame's work grows with
// the text. When the caret nears an edge of that part, the part moves to centre on it; the
// scroll moves by the width between the two starts, so the view stays where the whole text
// would show it. A jump past the part (Home, End, a paste) leaves the caret at the edge of
// the view it came to, as scrolling the whole text would.
void place_window(InputFrame& f) {
    const std::string_view t = buffer(f);
    const int n = text_len(t);
    const int caret = f.s->edit.selection[0];
    const int old0 = f.w0;
    const int old1 = window_end(t, old0);
    const bool near_start = old0 > 0 && caret < old0 + TEXT_INPUT_WINDOW_EDGE_BYTES;
    const bool near_end = old1 < n && caret > old1 - TEXT_INPUT_WINDOW_EDGE_BYTES;
    if (caret >= old0 && caret <= old1 && !near_start && !near_end) {
        f.w1 = old1;
        return;
    }
    const int new0 = ui_text_rune_start(t, std::max(0, caret - TEXT_INPUT_WINDOW_BYTES / 2));
    float off = f.box->scroll_offset[0];
    if (std::abs(new0 - old0) < TEXT_INPUT_WINDOW_BYTES) {
        const int lo = std::min(old0, new0), hi = std::max(old0, new0);
        const float dx = wt_measure_exact(
            t.substr(static_cast<std::size_t>(lo), static_cast<std::size_t>(hi - lo)), f.px,
            f.weight, 1, f.slot)[0];
        off = std::max(new0 > old0 ? off - dx : off + dx, 0.0f);
    } else {
        off = new0 > old0 ? 0.0f : std::numeric_limits<float>::max();
    }
    set_scroll(f, off);
    f.w0 = new0;
    f.w1 = window_end(t, new0);
}

// The boxes behind a focused input's selection, one per visual range, in frame memory.
void build_selection_boxes(InputFrame& f, std::string_view shown, TextInputResult& r) {
    const TextEditState& ed = f.s->edit;
    const UiSrcLoc& loc = f.loc;
    static std::vector<Vec2f> ranges;
    ranges.clear();
    int lo, hi;
    text_edit_sorted_selection(ed, &lo, &hi);
    if (f.o.masked) {
        ranges.push_back({x_of(f, lo), x_of(f, hi)});
    } else {
        // Of a long text's part, the selection's piece within it.
        lo = std::clamp(lo - f.w0, 0, text_len(shown));
        hi = std::clamp(hi - f.w0, 0, text_len(shown));
        if (lo < hi) wt_selection_ranges(shown, lo, hi, ranges, f.px, f.weight, f.slot);
    }
    Box** boxes = ui_frame_arena().alloc_array<Box*>(ranges.size());
    std::size_t count = 0;
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        const float w = ranges[i][1] - ranges[i][0];
        if (!(w > 0)) continue;
        ui_set_next_fixed_x(ranges[i][0], loc);
        ui_set_next_fixed_y(0, loc);
        ui_set_next_pref_width(size_px(w), loc);
        ui_set_next_pref_height(size_pct(1, 0), loc);
        ui_set_next_background_color(SELECTION_COLOR, loc);
        Box* o = ui_create_box_with_id(Flag::DrawBackground | Flag::FloatingX | Flag::FloatingY,
                                       overlay_id(f.id, static_cast<int>(i)), loc);
        if (boxes) boxes[count++] = o;
    }
    if (boxes) r.selection_boxes = std::span<Box*>(boxes, count);
}

// The children of the input box: the selection, the text or its placeholder, the caret.
void build_children(InputFrame& f, bool focused, bool caret_visible, float caret_x, float margin,
                    TextInputResult& r) {
    const UiSrcLoc& loc = f.loc;
    Box* box = f.box;
    push_parent(box, loc);
    ui_push_font_size(static_cast<std::int32_t>(f.px), loc);
    ui_push_font_weight(f.weight, loc);
    std::string_view shown = display(f);
    r.shown_bytes = buffer(f).size();
    if (focused && f.w1 >= 0) {
        shown = laid_out(f);
        r.shown_start = static_cast<std::size_t>(f.w0);
        r.shown_bytes = shown.size();
    } else if (!focused && !f.o.masked && shown.size() >= TEXT_INPUT_LONG_BYTES) {
        shown = long_text_start(shown);
        r.shown_bytes = shown.size();
    }
    if (focused && f.s->edit.selection[0] != f.s->edit.selection[1])
        build_selection_boxes(f, shown, r);
    ui_set_next_pref_width(size_children(), loc);
    ui_set_next_pref_height(size_pct(1, 0), loc);
    ui_set_next_align_y(Align::Center, loc);
    ui_set_next_layout_axis(Axis::X, loc);
    // Room for the caret margin after the text, or layout's clamp of the scroll offset would
    // push a caret at the end of an overflowing text out of view.
    ui_set_next_padding({0, 0, margin, 0}, loc);
    Box* row = ui_create_box_with_id({}, ui_id_from(f.id, "###text_input_content"), loc);
    r.content = row;
    push_parent(row, loc);
    if (!shown.empty()) {
        ui_set_next_text_color(box->text_color, loc);
        r.label = ui_text_with_id(shown, ui_id_from(f.id, "###text_input_label"), loc);
    } else {
        Vec4f dim = box->text_color;
        dim[3] *= 0.55f;
        ui_set_next_text_color(dim, loc);
        r.label = r.placeholder =
            ui_text_with_id(f.o.placeholder, ui_id_from(f.id, "###text_input_label"), loc);
    }
    pop_parent();
    if (caret_visible) {
        ui_set_next_fixed_x(caret_x, loc);
        ui_set_next_fixed_y(0, loc);
        ui_set_next_pref_width(size_px(std::max(std::floor(static_cast<float>(f.px) / 10), 1.0f)),
                               loc);
        ui_set_next_pref_height(size_pct(1, 0), loc);
        ui_set_next_background_color(CARET_COLOR, loc);
        r.caret = ui_create_box_with_id(Flag::DrawBackground | Flag::FloatingX | Flag::FloatingY,
                                        ui_id_from(f.id, "###text_input_caret_overlay"), loc);
    }
    ui_pop_font_weight(loc);
    ui_pop_font_size(loc);
    pop_parent();
}

}  // namespace

TextInputResult ui_text_input_core(std::uint32_t id, std::string* builder,
                                   const TextInputOptions& options, UiSrcLoc loc) {
    TextInputResult r;
    if (!ui_top_parent()) {
        log_write(LogLevel::Error, loc.file, loc.line, loc.func,
                  "ui_text_input called outside ui_begin_build/ui_end_build scope");
        return r;
    }
    if (!builder) {
        log_write(LogLevel::Error, loc.file, loc.line, loc.func,
                  "ui_text_input called with nil builder");
        return r;
    }
    UiState& u = ui_state;
    const std::int64_t now = engine_clock_ns();
    // The state kept across frames, and the box.
    TextInputState* s = ui_text_input_state_from_id(id, builder);
    TextEditState& ed = s->edit;
    ed.builder = builder;
    text_edit_clamp_selection(ed);
    if (!ui_has_next_pref_width()) ui_set_next_pref_width(size_pct(1, 0), loc);
    if (!ui_has_next_pref_height()) ui_set_next_pref_height(size_text(), loc);
    if (!ui_has_next_align_y()) ui_set_next_align_y(Align::Center, loc);
    Box* box =
        ui_create_box_with_id(Flag::MouseClickable | Flag::KeyboardClickable | Flag::ClipToBounds |
                                  Flag::ScrollableX | Flag::KeyboardFocusEdit,
                              id, loc);
    box->text_input_id = id;
    r.box = r.text_box = box;
    InputFrame f{id,
                 s,
                 options,
                 loc,
                 box,
                 std::max(box->font_size, 1),
                 std::clamp(box->font_weight, 1.0f, 1000.0f),
                 ui_font_slot_of(box->font)};
    char mask_bytes[4];
    if (options.masked) {
        int n = 0;
        if (encode(options.mask_rune ? options.mask_rune : 0x2022, mask_bytes, &n)) {
            f.mask = std::string_view(mask_bytes, static_cast<std::size_t>(n));
            f.mask_w = wt_measure_exact(f.mask, f.px, f.weight, 1, f.slot)[0];
        }
    }
    // A long text is not copied each frame: its edits tell whether it changed.
    const bool long_text = buffer(f).size() >= TEXT_INPUT_LONG_BYTES;
    const std::string before(long_text ? std::string_view() : buffer(f));
    const std::uint64_t edits_before = ed.edit_count;
    const std::size_t size_before = buffer(f).size();
    const int before_sel[2] = {ed.selection[0], ed.selection[1]};
    const bool was_focused = u.text_focus_id == id;
    // A long text's part laid out in the last frame, which the pointer hits: around the caret
    // while focused, its start while not.
    const bool long_unmasked = long_text && !options.masked;
    if (long_unmasked) {
        f.w0 =
            was_focused && s->line_window ? ui_text_rune_start(buffer(f), s->line_window_start) : 0;
        f.w1 = window_end(buffer(f), f.w0);
    }
    const bool requested = take_requests(f, now, r);
    // The box's signal, and the part of it that shows.
    Signal sig = ui_signal_from_box(box);
    Rect visible = box->rect;
    Rect target;
    if (ui_target_rect(box->key, &target, false) && !rect_empty(target)) visible = target;
    ui_box_set_hover_cursor(box, CursorKind::IBEAM);
    FocusStep focus = update_focus(f, was_focused, requested, now, r);
    // The pointer in text coordinates.
    const float pointer_x = u.mouse_position[0] - visible.x0 + box->scroll_offset[0];
    pointer_input(f, sig, pointer_x, focus, now, r);
    if (focus.focused) keyboard_input(f, focus, now, r);
    // What changed; an edit or a moved caret shows the caret at once.
    text_edit_clamp_selection(ed);
    r.changed = long_text ? ed.edit_count != edits_before || buffer(f).size() != size_before
                          : buffer(f) != before;
    const bool moved = ed.selection[0] != before_sel[0] || ed.selection[1] != before_sel[1];
    if (r.changed || moved) s->caret_reset_ns = now;
    // The part of a long text laid out now; the edits may have made a short text long or a
    // long one short.
    s->line_window = focus.focused && !options.masked && buffer(f).size() >= TEXT_INPUT_LONG_BYTES;
    if (s->line_window) {
        if (!long_unmasked) f.w0 = 0;
        f.w0 = ui_text_rune_start(buffer(f), f.w0);
        place_window(f);
        s->line_window_start = f.w0;
    } else {
        f.w0 = 0;
        f.w1 = -1;
    }
    // What is typed shows: the scroll areas around the field bring it wholly into view.
    if (focus.focused && (r.changed || moved || r.focus_gained))
        ui_keep_in_view(box, 0, std::numeric_limits<float>::max(), false);
    // Measured only where it shows: up to the caret, a long text is all laid out.
    const float caret_x = focus.focused ? x_of(f, ed.selection[0]) : 0.0f;
    const float margin = std::max(static_cast<float>(f.px) * 0.75f, 8.0f);
    if (focus.focused) {
        scroll_caret_into_view(f, visible, caret_x, margin);
    } else {
        // Without the focus the text shows from its start, wherever the caret was left.
        scroll_to_start(f);
    }
    // The caret blinks while focused.
    bool caret_visible = false;
    if (focus.focused) {
        const std::int64_t phase = caret_blink_phase(now - s->caret_reset_ns);
        s->caret_phase = static_cast<int>(phase);
        caret_visible = phase % 2 == 0;
        ui_text_focus_confirm(id);
    }
    r.focused = focus.focused && u.text_focus_id == id;
    build_children(f, focus.focused, caret_visible, caret_x, margin, r);
    return r;
}

}  // namespace quarn
