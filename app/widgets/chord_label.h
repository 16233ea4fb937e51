// The text form of a keyboard chord, as the keyboard-shortcuts list shows it.
#pragma once

#include <string>

#include "engine/ui/ui_shortcut.h"

namespace tf {

// "Ctrl+Shift+Tab", "/", "Q": modifiers in the order Ctrl, Shift, Alt, Win, each followed
// by "+", then the key's name, in the language shown ("Strg+Umschalt+Tab" in German). A key
// without a name gives "?" and a warning.
std::string shortcut_chord_label(quarn::ShortcutChord chord);

}  // namespace tf
