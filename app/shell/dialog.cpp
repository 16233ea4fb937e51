/*
 * Holds the constant table that decides which dialogs exist, how wide they are, how far from the
 * window's top they start and which function draws their body. The compiler checks that table
 * against a parallel list of fixed ids, so a mismatch stops the build instead of showing up at run
 * time. Each frame draw_dialogs walks the rows from first to last, while dialog_entry finds a
 * single row by id. Spans and row pointers handed out stay valid for the whole run.
 */
#include "app/shell/dialog.h"

#include <iterator>

#include "app/shell/dialog_bodies.h"
#include "app/views/curl_dialog.h"
#include "app/views/record_dialogs.h"
#include "app/views/ui_cookie_manager.h"

namespace tf {
namespace {

constexpr float DEFAULT_TOP = 150;

// The registry: drawing order, width, top and body.
constexpr DialogEntry DIALOGS[] = {
    {SETTINGS_DIALOG, 400, DEFAULT_TOP, draw_settings_dialog},
    {COOKIE_MANAGER_DIALOG, 640, DEFAULT_TOP, draw_cookie_manager_dialog},
    // Its form is taller than 600 - 150 px: it starts near the top so Save stays reachable.
    {COOKIE_EDIT_DIALOG, 460, 24, draw_cookie_editor_dialog},
    {CREATE_WORKSPACE_DIALOG, 400, DEFAULT_TOP, draw_create_workspace_dialog},
    {RENAME_WORKSPACE_DIALOG, 400, DEFAULT_TOP, draw_rename_workspace_dialog},
    {DELETE_WORKSPACE_DIALOG, 460, DEFAULT_TOP, draw_delete_workspace_dialog},
    {CREATE_COLLECTION_DIALOG, 400, DEFAULT_TOP, draw_new_collection_dialog},
    {RENAME_COLLECTION_DIALOG, 400, DEFAULT_TOP, draw_rename_collection_dialog},
    {DELETE_COLLECTION_DIALOG, 480, DEFAULT_TOP, draw_delete_collection_dialog},
    {MOVE_COLLECTION_DIALOG, 480, DEFAULT_TOP, draw_move_collection_dialog},
    {RENAME_REQUEST_DIALOG, 400, DEFAULT_TOP, draw_rename_request_dialog},
    {DELETE_REQUEST_DIALOG, 480, DEFAULT_TOP, draw_delete_request_dialog},
    {SAVE_REQUEST_DIALOG, 400, DEFAULT_TOP, draw_save_to_collection_dialog},
    {CLOSE_TAB_CONFIRM_DIALOG, 440, DEFAULT_TOP, draw_unsaved_changes_dialog},
    {RENAME_TAB_DIALOG, 400, DEFAULT_TOP, draw_rename_dialog},
    {CREATE_ENVIRONMENT_DIALOG, 400, DEFAULT_TOP, draw_create_environment_dialog},
    {RENAME_ENVIRONMENT_DIALOG, 400, DEFAULT_TOP, draw_rename_environment_dialog},
    {DELETE_ENVIRONMENT_DIALOG, 480, DEFAULT_TOP, draw_delete_environment_dialog},
    {MOVE_ENVIRONMENT_DIALOG, 480, DEFAULT_TOP, draw_move_environment_dialog},
    {CURL_COMMAND_DIALOG, 680, DEFAULT_TOP, draw_curl_command_dialog},
    {ABOUT_DIALOG, 520, 96, draw_about_dialog},
    {SHORTCUTS_DIALOG, 720, 96, draw_shortcuts_dialog},
};

// The ids other modules, stored shortcuts and tests know the dialogs by, in registry order.
constexpr std::uint32_t FIXED_IDS[] = {
    0x081AFAA9, 0xCA3CF850, 0x824577C5, 0x9B841148, 0x15AD987A, 0xBD1C6335, 0x48743FBF, 0xB7246229,
    0xD0F6A9E0, 0x48ACEDDE, 0x6C22B206, 0x93076841, 0x268B0303, 0xC96F77BD, 0x4FAADC14, 0x8A64B084,
    0x1BB19C6E, 0x416A1539, 0x3F181207, 0xEF14B91E, 0x6174151F, 0xA5073831,
};

// Row i must match FIXED_IDS[i], so a dialog inserted in the middle needs its id at the same
// position there. The size test comes first because the loop indexes FIXED_IDS with positions of
// DIALOGS. Comparing each row with the earlier ones covers every pair once: row 2 is checked
// against rows 0 and 1.
constexpr bool registry_ids_are_fixed() {
    if (std::size(DIALOGS) != std::size(FIXED_IDS)) return false;
    for (std::size_t i = 0; i < std::size(DIALOGS); ++i) {
        if (DIALOGS[i].id != ui_dialog_id(DIALOGS[i].name)) return false;
        if (DIALOGS[i].id != FIXED_IDS[i]) return false;
        for (std::size_t j = 0; j < i; ++j) {
            if (DIALOGS[j].id == DIALOGS[i].id) return false;
        }
    }
    return true;
}
static_assert(std::size(DIALOGS) == 22);
static_assert(registry_ids_are_fixed(), "a dialog id differs from its name's hash or fixed value");

}  // namespace

std::span<const DialogEntry> dialog_registry() {
    return DIALOGS;
}

// The ids are proved unique at compile time, so the first match is the only one.
const DialogEntry* dialog_entry(std::uint32_t id) {
    for (const DialogEntry& e : DIALOGS) {
        if (e.id == id) return &e;
    }
    return nullptr;
}

void draw_dialogs() {
    // Runs before the loop, so that values typed into a Settings dialog that has just closed are
    // applied before any dialog is drawn.
    settings_dialog_follow_close();
    for (const DialogEntry& e : DIALOGS) draw_dialog(e.id, e.width, e.top, e.body);
}

}  // namespace tf
