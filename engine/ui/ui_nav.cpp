// Keyboard focus navigation: Tab and Shift+Tab in tree order with wrap-around, arrow keys by
// distance between centres, inside the popup, the dialog or the default navigation box.
#include "engine/ui/ui_nav.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <vector>

#include "engine/platform/os.h"
#include "engine/ui/ui.h"

namespace quarn {

namespace {

bool is_layer_root(const Box* b) {
    const UiState& u = ui_state;
    return b &&
           (b == u.tooltip_root || b == u.popup_root || b == u.dialog_root || b == u.notice_root);
}

Box* find_default_rec(Box* box) {
    for (Box* c = box->first; c; c = c->next) {
        if (is_layer_root(c)) continue;
        if (c->flags.has(Flag::DefaultFocusNavX) || c->flags.has(Flag::DefaultFocusNavY)) return c;
        if (Box* f = find_default_rec(c)) return f;
    }
    return nullptr;
}

void gather_rec(Box* box, Box* scope, const Box* skip, std::vector<NavTarget>& out) {
    for (Box* c = box->first; c; c = c->next) {
        if ((is_layer_root(c) && c != scope) || c == skip) continue;
        if (c->key != 0 && c->flags.has(Flag::KeyboardClickable) &&
            !c->flags.has(Flag::FocusNavSkip) && !rect_empty(c->rect)) {
            out.push_back({c->key, c, c->flags.has(Flag::KeyboardFocusEdit), c->text_input_id});
        }
        gather_rec(c, scope, skip, out);
    }
}

// Moves the keyboard focus to a target, with the text focus following edit targets.
void focus_target(const NavTarget& t, bool visible, bool text_focus_was_set) {
    UiState& u = ui_state;
    u.focus_key = t.key;
    u.focus_visible = visible;
    if (t.is_edit && t.text_input_id != 0) {
        ui_focus_text_input(t.text_input_id);
    } else if (t.is_edit || text_focus_was_set) {
        ui_focus_text_input(0);
    }
    ui_nav_scroll_into_view(t.box);
    request_redraw();
}

Vec2f centre(const Box* b) {
    return {(b->rect.x0 + b->rect.x1) * 0.5f, (b->rect.y0 + b->rect.y1) * 0.5f};
}

}  // namespace

Box* ui_nav_find_default_focus(Box* box) {
    return box ? find_default_rec(box) : nullptr;
}

void ui_nav_gather(Box* box, Box* scope, std::vector<NavTarget>& out) {
    if (box) gather_rec(box, scope, nullptr, out);
}

namespace {

Box* scrolling_y_ancestor(const Box* b) {
    for (Box* a = b->parent; a; a = a->parent) {
        if (a->key != 0 && a->flags.has(Flag::ScrollableY)) return a;
    }
    return nullptr;
}

// The rows kept whole in the area `a` laid out this frame, for the area at the offset `off`.
void rows_in(const Box* a, float off, std::vector<Vec2f>& out) {
    out.clear();
    for (const UiState::KeptRow& k : ui_state.kept_whole) {
        const Box* w = k.box;
        if (!k.edges || !(w->rect.y1 > w->rect.y0) || scrolling_y_ancestor(w) != a) continue;
        out.push_back({w->rect.y0 - a->rect.y0 + off, w->rect.y1 - a->rect.y0 + off});
    }
    std::sort(out.begin(), out.end(), [](const Vec2f& x, const Vec2f& y) { return x[0] < y[0]; });
}

// `want` for the area `a` (laid out at the offset `off`) moved so that its edges cut none of
// the rows kept whole in it, between `least` and `most`: the offsets at which what must show
// still shows.
float keep_rows_whole(Box* a, float off, float want, float least, float most) {
    std::vector<Vec2f> rows;
    rows_in(a, off, rows);
    if (rows.empty()) return want;
    const float view = a->rect.y1 - a->rect.y0;
    const float to = ui_whole_rows_offset(rows, want, least, most, view);
    // Past the content's end, room below it lets the area scroll that far.
    const float available = view - a->padding[1] - a->padding[3];
    const float limit = std::max(a->content_size[1] - available, 0.0f);
    if (to > limit + 0.5f) ui_state.scroll_room[a->key] += std::ceil(to - limit);
    return to;
}

// The innermost row kept whole around `box` (the box itself, or an ancestor below `area`),
// when it fits in the area: a control in it shows with the whole row.
const Box* kept_row_around(const Box* box, const Box* area) {
    const auto& kept = ui_state.kept_whole;
    for (const Box* p = box; p && p != area; p = p->parent) {
        if (std::none_of(kept.begin(), kept.end(),
                         [p](const UiState::KeptRow& k) { return k.box == p; }))
            continue;
        if (p->rect.y1 - p->rect.y0 <= area->rect.y1 - area->rect.y0) return p;
        return nullptr;
    }
    return nullptr;
}

}  // namespace

void ui_nav_scroll_into_view(Box* box) {
    if (!box) return;
    bool done_x = false, done_y = false;
    for (Box* a = box->parent; a && !(done_x && done_y); a = a->parent) {
        if (a->key == 0) continue;
        for (int axis = 0; axis < 2; ++axis) {
            bool& done = axis == 0 ? done_x : done_y;
            if (done || !a->flags.has(axis == 0 ? Flag::ScrollableX : Flag::ScrollableY)) continue;
            done = true;
            Vec2f stored{0, 0};
            if (auto it = ui_state.scroll_offsets.find(a->key);
                it != ui_state.scroll_offsets.end()) {
                stored = it->second;
            }
            const float was = stored[axis];
            float off = was;
            Rect shown = box->rect;
            if (axis == 1) {
                if (const Box* row = kept_row_around(box, a)) shown = row->rect;
            }
            float a0 = a->rect.min(axis), a1 = a->rect.max(axis);
            float b0 = shown.min(axis), b1 = shown.max(axis);
            if (a0 > b0) {
                off = off - (a0 - b0);
                if (off < 0) off = 0;
            } else if (b1 > a1) {
                off = off + (b1 - a1);
            }
            // Whole rows only, as far as the box keeps showing whole.
            if (axis == 1 && std::abs(off - was) >= 0.5f) {
                off = keep_rows_whole(a, was, off, was + (b1 - a1), was + (b0 - a0));
                if (off < 0) off = 0;
            }
            stored[axis] = off;
            ui_state.scroll_offsets[a->key] = stored;
        }
    }
}

void ui_keep_in_view(Box* box, float y0, float y1, bool clear_padding) {
    if (box && ui_state.building) ui_state.keep_in_view.push_back({box, y0, y1, clear_padding});
}

void ui_keep_whole(Box* box) {
    if (box && ui_state.building) ui_state.keep_whole.push_back({box, true});
}

void ui_keep_whole_with_focus(Box* box) {
    if (box && ui_state.building) ui_state.keep_whole.push_back({box, false});
}

namespace {

// Whether the offset `o` has an edge of a view `view` high cut one of `rows`; a row higher
// than the view never shows whole, and counts for neither.
bool cuts_a_row(std::span<const Vec2f> rows, float o, float view) {
    for (const Vec2f& r : rows) {
        if (r[1] - r[0] > view + 0.5f) continue;
        if (o > r[0] + 0.5f && o < r[1] - 0.5f) return true;
        if (o + view > r[0] + 0.5f && o + view < r[1] - 0.5f) return true;
    }
    return false;
}

// Spares the top edge alone: a row `to` cuts there is scrolled past when its bottom is at
// most `most`, else shown whole.
float spare_top_edge(std::span<const Vec2f> rows, float to, float most) {
    for (const Vec2f& r : rows) {
        if (to > r[0] + 0.5f && to < r[1] - 0.5f) to = r[1] <= most + 0.5f ? r[1] : r[0];
    }
    return to;
}

}  // namespace

float ui_whole_rows_offset(std::span<const Vec2f> rows, float to, float least, float most,
                           float view) {
    // Only the rows the edges can reach from the offsets looked at.
    const float lo = std::min({to, least, most}), hi = std::max({to, least, most});
    std::vector<Vec2f> near;
    for (const Vec2f& r : rows) {
        if (r[1] > lo - 0.5f && r[0] < hi + view + 0.5f) near.push_back(r);
    }
    if (!cuts_a_row(near, to, view)) return to;
    // The nearest offset where an edge meets a row's edge, or `to` itself, is the nearest that
    // cuts nothing, when there is one.
    float best = to;
    bool found = false;
    auto consider = [&](float o) {
        o = std::max(o, 0.0f);
        if (o < least - 0.5f || o > most + 0.5f || cuts_a_row(near, o, view)) return;
        if (!found || std::abs(o - to) < std::abs(best - to)) {
            best = o;
            found = true;
        }
    };
    for (const Vec2f& r : near) {
        for (float o : {r[0], r[1], r[0] - view, r[1] - view}) consider(o);
    }
    return found ? best : spare_top_edge(near, to, most);
}

void ui_kept_whole_rows(const Box* area, std::vector<Vec2f>& out) {
    if (area) {
        rows_in(area, area->scroll_offset[1], out);
    } else {
        out.clear();
    }
}

void ui_apply_keep_in_view() {
    UiState& u = ui_state;
    for (const UiState::KeepInView& k : u.keep_in_view) {
        // Rows outside the box (which may clip them) show nowhere.
        const float h = std::max(k.box->rect.y1 - k.box->rect.y0, 0.0f);
        float y0 = k.box->rect.y0 + std::clamp(k.y0, 0.0f, h);
        float y1 = k.box->rect.y0 + std::clamp(k.y1, 0.0f, h);
        if (y1 < y0) std::swap(y0, y1);
        // A whole box (a field typed into) shows with the row kept whole around it.
        const bool whole_box = k.y0 <= 0 && k.y1 >= h;
        for (Box* a = k.box->parent; a; a = a->parent) {
            if (a->key == 0 || !a->flags.has(Flag::ScrollableY)) continue;
            const float top = a->rect.y0, bottom = a->rect.y1;
            if (whole_box) {
                if (const Box* row = kept_row_around(k.box, a)) {
                    y0 = std::min(y0, row->rect.y0);
                    y1 = std::max(y1, row->rect.y1);
                }
            }
            // The padding stays clear where the rows fit inside it.
            const float room =
                k.clear_padding ? std::max((bottom - top - (y1 - y0)) * 0.5f, 0.0f) : 0.0f;
            const float above = std::clamp(a->padding[1], 0.0f, room);
            const float below = std::clamp(a->padding[3], 0.0f, room);
            const float off = a->scroll_offset[1];
            float want = off;
            if (y1 > bottom - below) want += y1 - (bottom - below);
            // The top wins where the rows do not fit.
            if (y0 - (want - off) < top + above) want = off - (top + above - y0);
            want = std::max(want, 0.0f);
            if (std::abs(want - off) < 0.5f) continue;
            // Whole rows only, as far as the rows asked for keep showing (clear of the
            // padding below, which the caret may move into as the area settles).
            want = std::max(
                keep_rows_whole(a, off, want, off + (y1 - (bottom - below)), off + (y0 - top)),
                0.0f);
            if (std::abs(want - off) < 0.5f) continue;
            a->scroll_offset[1] = want;
            layout_position_in_place_rec(a, 1);  // clamps and keeps the offset
            const float moved = a->scroll_offset[1] - off;
            y0 -= moved;
            y1 -= moved;
        }
    }
    u.keep_in_view.clear();
}

void ui_nav_confine(Box* box, Box* back) {
    ui_state.nav_confine_box = box;
    ui_state.nav_confine_back = back;
    ui_state.nav_confine_popup = ui_state.open_popup_id;
}

void ui_nav_enter(Box* box) {
    ui_state.nav_enter_box = box;
    ui_state.nav_enter_popup = ui_state.open_popup_id;
}

void ui_nav_prefer(Box* box) {
    if (box && box->key != 0) ui_state.nav_prefer_key = box->key;
}

namespace {

// The targets of `box` but those inside `skip`, into the shared list; whether the focus is on
// one of them.
bool gather_holds_focus(Box* box, std::vector<NavTarget>& targets, const Box* skip = nullptr) {
    targets.clear();
    if (targets.capacity() < 16) targets.reserve(16);
    gather_rec(box, box, skip, targets);
    for (const NavTarget& t : targets) {
        if (t.key == ui_state.focus_key) return true;
    }
    return false;
}

}  // namespace

void ui_nav_update() {
    UiState& u = ui_state;
    if (!u.root_box) return;

    Box* scope = nullptr;
    bool allow_x = true, allow_y = true;
    if (u.open_popup_id != 0 && u.popup_root && u.popup_root->first) {
        scope = u.popup_root;
    } else if (u.active_dialog_id != 0 && u.dialog_root && u.dialog_root->first) {
        scope = u.dialog_root;
    }
    bool layer = scope != nullptr;
    if (!scope) {
        if (Box* d = ui_nav_find_default_focus(u.root_box)) {
            scope = d;
            allow_x = d->flags.has(Flag::DefaultFocusNavX);
            allow_y = d->flags.has(Flag::DefaultFocusNavY);
        } else {
            scope = u.root_box;
        }
    }
    // A menu whose popup closed later in the build (an item chose a dialog, or the popup gave
    // way to another) is gone: what opened in its place takes the keys.
    auto alive = [&](Box* box, std::uint32_t popup) {
        return box != nullptr && u.open_popup_id != 0 && u.open_popup_id == popup;
    };
    Box* const enter = alive(u.nav_enter_box, u.nav_enter_popup) ? u.nav_enter_box : nullptr;
    Box* const confine =
        alive(u.nav_confine_box, u.nav_confine_popup) ? u.nav_confine_box : nullptr;

    std::vector<NavTarget>& targets = u.nav_targets;
    if (layer && u.focus_key == 0) gather_holds_focus(scope, targets, confine);
    if (layer && u.focus_key == 0 && !targets.empty()) {
        // A popup's list starts at its current choice, when it names one.
        const NavTarget* t = &targets.front();
        for (const NavTarget& c : targets) {
            if (u.nav_prefer_key != 0 && c.key == u.nav_prefer_key) t = &c;
        }
        // A dialog's first button shows its focus however the dialog was opened: Enter and
        // Space press it, so the user must see which one that is. A field shows its caret
        // instead; a popup's item shows it when the keyboard moved the focus before.
        const bool keyed = scope == u.popup_root && u.active_dialog_id != 0
                               ? u.popup_saved_focus_visible
                               : u.saved_focus_visible;
        const bool visible = !t->is_edit && (scope == u.dialog_root || keyed);
        focus_target(*t, visible, u.text_focus_id != 0);
    }
    // A submenu just opened takes the focus, shown: Enter and Space act on the item whose
    // focus is drawn, not on the menu behind it.
    if (enter && !gather_holds_focus(enter, targets) && !targets.empty()) {
        focus_target(targets.front(), !targets.front().is_edit, u.text_focus_id != 0);
    }
    // While the focus is in a submenu, the keys stay there; otherwise they move through the
    // menu's own rows, past a submenu shown beside them.
    const bool confined = confine && gather_holds_focus(confine, targets);
    if (confined) scope = confine;
    const Box* skip = confine && !confined ? confine : nullptr;

    // The first navigation key of the frame, with no modifier but Shift.
    const bool typing = u.text_focus_id != 0;
    const ModifierMask blocking = MODIFIERS_CTRL | MODIFIERS_ALT | MODIFIERS_META;
    const UiInputEvent* key = nullptr;
    bool forward = true, tab = false;
    for (const UiInputEvent& e : u.input_events) {
        if (e.kind != UiInputEventKind::Key || any(e.modifiers & blocking)) continue;
        switch (e.scancode) {
            case Scancode::TAB:
                if (u.tab_captured) continue;
                tab = true;
                forward = !any(e.modifiers & MODIFIERS_SHIFT);
                break;
            case Scancode::RIGHT:
            case Scancode::LEFT:
                if (!allow_x || typing) continue;
                forward = e.scancode == Scancode::RIGHT;
                break;
            case Scancode::DOWN:
            case Scancode::UP:
                if (!allow_y || typing) continue;
                forward = e.scancode == Scancode::DOWN;
                break;
            default:
                continue;
        }
        key = &e;
        break;
    }
    if (!key) return;

    // The arrow that points from a submenu back to its row gives the focus to the row.
    if (confined && u.nav_confine_back && !tab) {
        const Box* back = u.nav_confine_back;
        const Rect& r = confine->rect;
        const float bx = centre(back)[0];
        const bool back_left = bx<r.x0, back_right = bx> r.x1;
        if ((back_left && key->scancode == Scancode::LEFT) ||
            (back_right && key->scancode == Scancode::RIGHT)) {
            if (back->key != 0 && back->key != u.focus_key) {
                focus_target({back->key, u.nav_confine_back,
                              back->flags.has(Flag::KeyboardFocusEdit), back->text_input_id},
                             true, u.text_focus_id != 0);
            }
            return;
        }
    }

    // The arrow that points from a submenu's row towards the submenu gives it the focus.
    if (skip && !tab && u.nav_confine_back && u.nav_confine_back->key == u.focus_key) {
        const float bx = centre(u.nav_confine_back)[0];
        const bool box_right = confine->rect.x0 > bx, box_left = confine->rect.x1 < bx;
        if ((box_right && key->scancode == Scancode::RIGHT) ||
            (box_left && key->scancode == Scancode::LEFT)) {
            if (!gather_holds_focus(confine, targets) && !targets.empty())
                focus_target(targets.front(), true, u.text_focus_id != 0);
            return;
        }
    }

    targets.clear();
    if (targets.capacity() < 64) targets.reserve(64);
    gather_rec(scope, scope, skip, targets);
    if (targets.empty()) return;

    int n = static_cast<int>(targets.size());
    int current = -1;
    for (int i = 0; i < n; ++i) {
        if (targets[i].key == u.focus_key) {
            current = i;
            break;
        }
    }
    int chosen = -1;
    if (current < 0) {
        chosen = (tab && !forward) ? n - 1 : 0;
    } else if (tab) {
        chosen = forward ? (current + 1) % n : (current + n - 1) % n;
    } else {
        bool horizontal = key->scancode == Scancode::LEFT || key->scancode == Scancode::RIGHT;
        Vec2f c = centre(targets[current].box);
        float best = 0;
        for (int i = 0; i < n; ++i) {
            if (i == current) continue;
            Vec2f p = centre(targets[i].box);
            float dx = p[0] - c[0], dy = p[1] - c[1];
            float primary = horizontal ? dx : dy;
            float cross = horizontal ? dy : dx;
            if (forward ? !(primary > 0.5f) : !(primary < -0.5f)) continue;
            float score = std::fabs(primary) + 2 * std::fabs(cross);
            if (chosen < 0 || score < best) {
                chosen = i;
                best = score;
            }
        }
        if (chosen < 0) return;
    }
    const NavTarget& t = targets[chosen];
    if (t.key == u.focus_key) return;
    focus_target(t, true, u.text_focus_id != 0);
}

}  // namespace quarn
