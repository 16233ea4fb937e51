// The dialogs that create, rename, delete and move the records of the sidebar (collections,
// requests, environments), drawn in the dialog frame from the shell's registry, and their
// ids. The sidebar's menus and the shell's shortcuts open them only through the openers here,
// which fill the dialog's state and focus its name field.
#pragma once

#include <cstdint>
#include <string>

#include "app/model/records.h"
#include "app/widgets/dialog_frame.h"
#include "base/text.h"

namespace tf {

inline constexpr DialogId CREATE_COLLECTION_DIALOG = ui_dialog_id("create_collection_dialog");
inline constexpr DialogId RENAME_COLLECTION_DIALOG = ui_dialog_id("rename_collection_dialog");
inline constexpr DialogId DELETE_COLLECTION_DIALOG = ui_dialog_id("delete_collection_dialog");
inline constexpr DialogId MOVE_COLLECTION_DIALOG = ui_dialog_id("move_collection_dialog");
inline constexpr DialogId RENAME_REQUEST_DIALOG = ui_dialog_id("rename_request_dialog");
inline constexpr DialogId DELETE_REQUEST_DIALOG = ui_dialog_id("delete_request_dialog");
inline constexpr DialogId CREATE_ENVIRONMENT_DIALOG = ui_dialog_id("create_environment_dialog");
inline constexpr DialogId RENAME_ENVIRONMENT_DIALOG = ui_dialog_id("rename_environment_dialog");
inline constexpr DialogId DELETE_ENVIRONMENT_DIALOG = ui_dialog_id("delete_environment_dialog");
inline constexpr DialogId MOVE_ENVIRONMENT_DIALOG = ui_dialog_id("move_environment_dialog");

// Their name fields and the Move dialogs' workspace picker.
inline constexpr std::uint32_t CREATE_COLLECTION_NAME_INPUT =
    fnv1a32("create_collection_name_input");
inline constexpr std::uint32_t RENAME_COLLECTION_NAME_INPUT =
    fnv1a32("rename_collection_name_input");
inline constexpr std::uint32_t RENAME_REQUEST_NAME_INPUT = fnv1a32("rename_request_name_input");
inline constexpr std::uint32_t CREATE_ENVIRONMENT_NAME_INPUT =
    fnv1a32("create_environment_name_input");
inline constexpr std::uint32_t RENAME_ENVIRONMENT_NAME_INPUT =
    fnv1a32("rename_environment_name_input");
inline constexpr std::uint32_t WORKSPACE_MOVE_PICKER = fnv1a32("workspace_move_picker");

// What the dialogs edit and act on, kept across frames. The main thread owns it.
struct RecordDialogsState {
    std::string collection_name_text;
    Collection* new_collection_parent = nullptr;  // nullptr: a top-level collection
    Collection* dialog_collection = nullptr;      // Rename / Delete / Move Collection
    std::int64_t environment_dialog_index = 0;    // Rename / Delete / Move Environment
    Collection* dialog_request_collection = nullptr;
    Ulid dialog_request_id;
    std::string request_name_text;
    std::string environment_name_text;
    // The Move Collection / Move Environment target; -1 when there is no other workspace.
    std::int64_t move_target_workspace_index = 0;
};

extern RecordDialogsState record_dialogs_state;

// The openers: each sets the dialog's target and its name field (empty for a new record,
// else the record's name, selected), opens it and focuses the name field where it has one.
// The Move dialogs start at the first workspace other than the active one.
void open_new_collection_dialog(Collection* parent);
void open_collection_rename_dialog(Collection& collection);
void open_collection_delete_dialog(Collection& collection);
void open_collection_move_dialog(Collection& collection);
void open_request_rename_dialog(Collection& collection, Ulid id);
void open_request_delete_dialog(Collection& collection, Ulid id);
void open_create_environment_dialog();
void open_environment_rename_dialog(std::int64_t index);
void open_environment_delete_dialog(std::int64_t index);
void open_environment_move_dialog(std::int64_t index);

// The bodies, for the shell's registry.
void draw_new_collection_dialog();
void draw_rename_collection_dialog();
void draw_delete_collection_dialog();
void draw_move_collection_dialog();
void draw_rename_request_dialog();
void draw_delete_request_dialog();
void draw_create_environment_dialog();
void draw_rename_environment_dialog();
void draw_delete_environment_dialog();
void draw_move_environment_dialog();

// A collection about to be freed: no dialog target names it any more.
void record_dialogs_forget_collection(const Collection* collection);

}  // namespace tf
