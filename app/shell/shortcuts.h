// The application's keyboard shortcuts that belong to no single widget, registered once per
// built frame by the frame loop right after the build begins, through the shortcut router:
// a global chord fires only when no dialog or popup owns the keyboard, and chords without
// Ctrl are left to a text input that has the focus.
//
//   switcher open: its keys, taken first and without routing (Ctrl+Tab / Ctrl+Down next,
//     Ctrl+Shift+Tab / Ctrl+Up previous, Ctrl+W closes the highlighted tab, Ctrl+Esc closes
//     the list); the chords below are registered too but do nothing, so that their routes
//     serve the frame in which the list closes
//   otherwise Ctrl+/ toggles the Keyboard Shortcuts dialog, then the global chords (Ctrl+T,
//     Ctrl+N, Ctrl+W, Ctrl+S, Ctrl+L, Ctrl+Tab,
//     Ctrl+Shift+Tab, Ctrl+Enter on any Enter key, Ctrl+Shift+I re-indents the body)
//   then Esc cancels a drag, and Up/Down move an open key-completion list
#pragma once

#include <cstdint>

namespace tf {

// Scopes marked present for the whole run, before main.
inline constexpr std::uint32_t TAB_SWITCHER_SHORTCUT_SCOPE = 0xd67b249f;
inline constexpr std::uint32_t KEY_AUTOCOMPLETE_SHORTCUT_SCOPE = 0xbb065d8a;

// Whether a fixed scope was marked present (both are, from before main on).
bool shortcut_scope_present(std::uint32_t scope);

// The whole block, in order.
void register_global_shortcuts();

}  // namespace tf
