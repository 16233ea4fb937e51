// Shortcut routing. Code registers its chords every frame inside nested scopes; each
// registration proposes a priority for its scope, the lowest proposal of a frame wins the
// chord for the next frame, and only the winner's registration can consume the key press.
#pragma once

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/platform/os.h"

namespace quarn {

// Modifier bits of a chord.
inline constexpr std::uint8_t CHORD_CTRL = 0x01;
inline constexpr std::uint8_t CHORD_SHIFT = 0x02;
inline constexpr std::uint8_t CHORD_ALT = 0x04;
inline constexpr std::uint8_t CHORD_WIN = 0x08;

struct ShortcutChord {
    Keycode key = Keycode::NONE;
    std::uint8_t modifiers = 0;
    bool operator==(const ShortcutChord&) const = default;
};

struct ShortcutChordHash {
    std::size_t operator()(const ShortcutChord& c) const {
        return std::hash<std::int64_t>()(static_cast<std::int64_t>(c.key) * 16 + c.modifiers);
    }
};

inline constexpr std::int64_t SHORTCUT_NO_PRIORITY_VALUE = INT64_MAX;

struct ShortcutRoute {
    std::uint32_t winner_scope;
    std::int64_t winner_priority;
    std::uint32_t candidate_scope;
    std::int64_t candidate_priority;
    std::uint64_t last_frame;
    // The same race among the registrations made outside the dialog or popup that was open
    // (all of them while none is): its winner takes over in a frame with none open, so that
    // the chords held back by a dialog work in the very frame after it closes.
    std::uint32_t outside_winner_scope = 0;
    std::int64_t outside_winner_priority = SHORTCUT_NO_PRIORITY_VALUE;
    std::uint32_t outside_candidate_scope = 0;
    std::int64_t outside_candidate_priority = SHORTCUT_NO_PRIORITY_VALUE;
};

// Registration flags.
inline constexpr std::uint8_t SHORTCUT_REPEAT = 0x01;        // auto-repeats match too
inline constexpr std::uint8_t SHORTCUT_FOCUSED = 0x02;       // priority 0 while focused
inline constexpr std::uint8_t SHORTCUT_GLOBAL = 0x08;        // priority 2,000,000
inline constexpr std::uint8_t SHORTCUT_DIRECT = 0x10;        // no routing: tried at once
inline constexpr std::uint8_t SHORTCUT_GLOBAL_FIRST = 0x20;  // with GLOBAL: priority -1
inline constexpr std::uint8_t SHORTCUT_WHILE_TYPING = 0x40;  // also while text has focus

inline constexpr std::int64_t SHORTCUT_NO_PRIORITY = SHORTCUT_NO_PRIORITY_VALUE;

struct UiShortcutState {
    std::vector<std::uint32_t> scopes;
    std::unordered_map<ShortcutChord, ShortcutRoute, ShortcutChordHash> routes;
    std::unordered_set<ShortcutChord, ShortcutChordHash> consumed;
};

// Folds a left/right modifier mask into a chord's four bits.
std::uint8_t shortcut_fold_modifiers(ModifierMask m);

void ui_push_shortcut_scope(std::uint32_t id);
void ui_pop_shortcut_scope();
// Registers the chord for the innermost scope; true when it was pressed this frame and this
// registration may consume it (the press is then consumed). A registration held back by an
// open dialog or popup still keeps its route and races for the frames after it closes.
bool ui_set_shortcut_routing(ShortcutChord chord, std::uint8_t flags);
// Consumes a press of the chord this frame regardless of routing.
bool shortcut_try_consume(ShortcutChord chord, bool allow_repeat);
// Start of frame, before any registration: winners decided, stale routes dropped.
void ui_shortcut_new_frame();

}  // namespace quarn
