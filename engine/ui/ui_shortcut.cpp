/*
 * Routes key chords to scopes by a race that spans two frames. Registrations made during the build
 * leave the best candidates in the route table, ui_shortcut_new_frame turns those into winners,
 * and a registration from the winning scope may then consume the press. A route created this frame
 * has no winner yet, so its chord cannot fire through routing until a later frame.
 */
#include "engine/ui/ui_shortcut.h"

#include "engine/ui/ui.h"

namespace quarn {

namespace {
UiShortcutState& sc() {
    return ui_state.shortcuts;
}
}  // namespace

std::uint8_t shortcut_fold_modifiers(ModifierMask m) {
    std::uint8_t out = 0;
    if (any(m & MODIFIERS_CTRL)) out |= CHORD_CTRL;
    if (any(m & MODIFIERS_SHIFT)) out |= CHORD_SHIFT;
    if (any(m & MODIFIERS_ALT)) out |= CHORD_ALT;
    if (any(m & MODIFIERS_META)) out |= CHORD_WIN;
    return out;
}

void ui_push_shortcut_scope(std::uint32_t id) {
    auto& scopes = sc().scopes;
    if (scopes.capacity() < 8) scopes.reserve(8);
    scopes.push_back(id);
}

void ui_pop_shortcut_scope() {
    if (!sc().scopes.empty()) sc().scopes.pop_back();
}

// Modifiers must match exactly, so Ctrl+Shift+S does not fire Ctrl+S. The event stays in
// input_events; the consumed set is what stops a second taker, and it also holds back a second
// press of the same chord in that frame.
bool shortcut_try_consume(ShortcutChord chord, bool allow_repeat) {
    UiShortcutState& s = sc();
    if (s.consumed.count(chord)) return false;
    for (const UiInputEvent& e : ui_state.input_events) {
        if (e.kind != UiInputEventKind::Key || e.keycode != chord.key) continue;
        if (shortcut_fold_modifiers(e.modifiers) != chord.modifiers) continue;
        if (e.repeat && !allow_repeat) continue;
        s.consumed.insert(chord);
        return true;
    }
    return false;
}

bool ui_set_shortcut_routing(ShortcutChord chord, std::uint8_t flags) {
    UiState& u = ui_state;
    UiShortcutState& s = sc();
    // While text has the focus, plain keys (Shift alone allowed) belong to the text.
    if (u.text_focus_id != 0 && !(flags & SHORTCUT_WHILE_TYPING) &&
        !(chord.modifiers & (CHORD_CTRL | CHORD_ALT | CHORD_WIN))) {
        return false;
    }
    if (flags & SHORTCUT_DIRECT) return shortcut_try_consume(chord, flags & SHORTCUT_REPEAT);
    // A dialog outranks a popup. With neither open a registration enters both races; with one open
    // it enters the inside race if that id is on the scope stack, else the outside one.
    const std::uint32_t exclusive = u.active_dialog_id != 0 ? u.active_dialog_id : u.open_popup_id;
    bool inside = exclusive == 0;
    for (std::uint32_t id : s.scopes) inside |= id == exclusive;
    const bool outside = exclusive == 0 || !inside;

    const std::uint32_t scope = s.scopes.empty() ? 0 : s.scopes.back();
    auto [it, created] = s.routes.try_emplace(
        chord, ShortcutRoute{0, SHORTCUT_NO_PRIORITY, 0, SHORTCUT_NO_PRIORITY, 0});
    ShortcutRoute& r = it->second;
    r.last_frame = u.frame_counter;

    bool propose = true;
    std::int64_t priority = 0;
    if (flags & SHORTCUT_FOCUSED) {
        propose = scope == u.active_key || scope == u.text_focus_id;
        priority = 0;
    } else if (flags & SHORTCUT_GLOBAL) {
        priority = (flags & SHORTCUT_GLOBAL_FIRST) ? -1 : 2'000'000;
    } else {
        // Deeper scopes get lower numbers and so beat their parents: three scopes deep gives
        // 999,997, one deep 999,999.
        priority = 1'000'000 - static_cast<std::int64_t>(s.scopes.size());
    }
    // Strictly less, so on a tie the scope that registered first keeps the chord.
    if (propose && inside && priority < r.candidate_priority) {
        r.candidate_scope = scope;
        r.candidate_priority = priority;
    }
    if (propose && outside && priority < r.outside_candidate_priority) {
        r.outside_candidate_scope = scope;
        r.outside_candidate_priority = priority;
    }
    // Registrations outside an open dialog or popup are dead while it is open.
    if (!inside) return false;
    // With nothing open, the race run outside the dialog or popup of the last frame decides
    // (the same race as the other when nothing was open then either).
    const std::uint32_t winner = exclusive == 0 ? r.outside_winner_scope : r.winner_scope;
    const std::int64_t winner_priority =
        exclusive == 0 ? r.outside_winner_priority : r.winner_priority;
    // Scope 0 is also what a registration with no scope pushed carries, so the priority, not the
    // scope, tells whether there is a winner.
    if (winner_priority != SHORTCUT_NO_PRIORITY && winner == scope) {
        return shortcut_try_consume(chord, flags & SHORTCUT_REPEAT);
    }
    return false;
}

void ui_shortcut_new_frame() {
    UiShortcutState& s = sc();
    s.consumed.clear();
    std::uint64_t now = ui_state.frame_counter;
    std::vector<ShortcutChord> stale;
    for (auto& [chord, r] : s.routes) {
        r.winner_scope = r.candidate_priority != SHORTCUT_NO_PRIORITY ? r.candidate_scope : 0;
        r.winner_priority = r.candidate_priority;
        r.candidate_scope = 0;
        r.candidate_priority = SHORTCUT_NO_PRIORITY;
        r.outside_winner_scope =
            r.outside_candidate_priority != SHORTCUT_NO_PRIORITY ? r.outside_candidate_scope : 0;
        r.outside_winner_priority = r.outside_candidate_priority;
        r.outside_candidate_scope = 0;
        r.outside_candidate_priority = SHORTCUT_NO_PRIORITY;
        // A route last registered in frame 10 goes once the counter reaches 15. The keys are
        // gathered first because erasing inside the loop would invalidate its iterator.
        if (now >= r.last_frame + 5) stale.push_back(chord);
    }
    for (const ShortcutChord& c : stale) s.routes.erase(c);
    s.scopes.clear();
}

}  // namespace quarn
