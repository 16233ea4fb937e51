// The tables behind the About and Keyboard Shortcuts dialogs.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "engine/ui/ui_shortcut.h"

namespace tf {

// One page of the About dialog's attributions: the library's name (never translated), the
// sentence (translated when drawn) and the address of its licence.
struct LicenceTab {
    std::string_view name;
    std::string_view sentence;
    std::string_view url;
};
inline constexpr std::int64_t LICENCE_TAB_COUNT = 7;
extern const LicenceTab LICENCE_TABS[LICENCE_TAB_COUNT];

// One row of the shortcuts list: up to two chords (unused ones have the key NONE) and up
// to two description lines (translated when drawn; unused ones empty).
struct ShortcutHelpRow {
    quarn::ShortcutChord chords[2];
    std::string_view lines[2];
};
inline constexpr std::int64_t KEYBOARD_SHORTCUT_COUNT = 14;
extern const ShortcutHelpRow KEYBOARD_SHORTCUTS[KEYBOARD_SHORTCUT_COUNT];

// Height of the shortcuts list: its rows' estimated height, at most 420 px.
float shortcut_list_height();

}  // namespace tf
