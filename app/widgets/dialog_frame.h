// The modal dialog frame every dialog of the program is drawn in, and the pieces its bodies
// share. The registry of the dialogs (which ones, in which order) is the shell's.
//
// At most one dialog is open: its id is ui_state.active_dialog_id (0: none). Each frame the
// screen calls draw_dialog for every dialog in order, and only the open one draws: a backdrop
// over the whole window (a click on it, or Escape, closes the dialog at the next frame start)
// and a panel centred horizontally `top` pixels below the window's top edge, holding the body.
//
// Opening: fill the dialog's state fields, ui_dialog_open(id), then focus its name field
// (ui_focus_text_input) when it has one. Bodies end their dialog with ui_dialog_close.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/text.h"

namespace tf {

// A dialog's id (FNV-1a 32 of its id name) with the name it is made from. It stands for the
// number wherever one is asked; the name is for the registry. Each dialog's id is defined
// once, in the header beside its body, and is the only place its name is spelt.
struct DialogId {
    std::string_view name;
    std::uint32_t id;
    constexpr operator std::uint32_t() const { return id; }
};
constexpr DialogId ui_dialog_id(std::string_view name) {
    return {name, fnv1a32(name)};
}

// What a dialog draws inside its panel (title, fields, buttons).
using DialogBody = void (*)();

// Draws the dialog when `id` is the open one, else nothing: the backdrop (black at half
// opacity over the whole window, on the dialog layer), the panel at x = max(0, (W - width) / 2)
// and y = top, so a window narrower than the dialog shows its left edge, and in it a `width`
// wide column with the Surface background and 24 px padding around the body. Only between
// ui_begin_build and ui_end_build.
void draw_dialog(std::uint32_t id, float width, float top, DialogBody body);
// Forgets where the last panel was drawn (a fresh start's frame; tests reset through it).
void dialog_frame_reset();

// Pieces the dialog bodies share: the title line, a muted wrapped note, and a text with its
// first "%s" replaced by a name.
void dialog_title(std::string_view text);
void dialog_muted_wrapped(std::string_view text);
std::string dialog_format_name(std::string_view format, std::string_view name);

// A dialog that asks for one name: its title, a text input of at most 64 code points and one
// button, which runs `action` with the trimmed name and closes the dialog. The button is
// enabled while the name is not blank and `target_set` holds; Enter does what the button
// does, and with `enter_on_blank` closes the dialog on a blank name too. Texts untranslated.
struct NameDialog {
    std::string_view title;
    std::string_view placeholder;
    std::uint32_t input_id;
    std::string* buffer;
    std::string_view button;
    void (*action)(std::string_view trimmed);
    bool (*target_set)();
    bool enter_on_blank;
};
void draw_name_dialog(const NameDialog& dialog);

// Cancel (which closes the dialog) and the confirming button at the row's left edge; true
// when the latter was clicked while enabled.
bool dialog_confirm_row(std::string_view confirm, bool enabled);

// Delete "<name>"? with `message` (untranslated) below it, Cancel and Delete; Delete runs
// `action` and closes the dialog.
void draw_delete_dialog(std::string_view record_name, std::string_view message, void (*action)());

// Opens dialog `id` (nothing when it is already open). Over the plain screen (no dialog, no
// popup open) the keyboard focus is saved and cleared and the text focus dropped; opening
// over another dialog replaces it and keeps the focus saved by the first.
void ui_dialog_open(std::uint32_t id);
// Closes the open dialog; with no popup open the saved keyboard focus comes back.
void ui_dialog_close();
// The open dialog's id, 0 when none.
std::uint32_t ui_active_dialog();

}  // namespace tf
