// The dialogs that create, rename, delete and move collections, requests and environments:
// their openers, one table-driven name body for the five name dialogs, the deletes, the two
// moves with their workspace picker.
#include "app/views/record_dialogs.h"

#include <string>
#include <string_view>
#include <utility>

#include "app/actions/app_state.h"
#include "app/actions/creators.h"
#include "app/actions/tree.h"
#include "app/model/i18n.h"
#include "app/widgets/menus.h"
#include "app/widgets/theme.h"
#include "base/text.h"
#include "engine/widgets/ui_floating.h"
#include "engine/widgets/ui_widgets.h"

using quarn::Box;
using quarn::pop_parent;
using quarn::Signal;
using quarn::size_children;
using quarn::size_px;

namespace tf {

// The one state behind all these dialogs: an opener stores the target and the starting text, the
// body reads them on each draw, and the confirm action takes its target from here. Fields are
// shared, for example `dialog_collection` by rename, delete and move, so an opener must set what
// its dialog reads.
RecordDialogsState record_dialogs_state;

namespace {

// A short name for the same object. Being constexpr, it is bound at compile time, so the tables
// below can take addresses of its fields during their own initialisation.
constexpr RecordDialogsState& rd = record_dialogs_state;

// The first workspace other than the active one.
std::int64_t other_workspace() {
    // Gives 1 when workspace 0 is active and 0 otherwise, so with workspace 2 active the answer is
    // 0. It does not check that workspace 1 exists; the picker and draw_move_dialog test the range
    // themselves.
    return state.records.active_workspace_index == 0 ? 1 : 0;
}

// ---- name dialogs ------------------------------------------------------------------------

bool always() {
    // For the name dialogs whose action dereferences no stored pointer.
    return true;
}
bool has_dialog_collection() {
    // The rename action dereferences this pointer without a test of its own and relies on this
    // check. The pointer can become null while the dialog is open, through
    // record_dialogs_forget_collection.
    return rd.dialog_collection != nullptr;
}
bool has_request_collection() {
    // Covers the collection only; whether the request with the stored id is still in it is not
    // looked at here.
    return rd.dialog_request_collection != nullptr;
}

// The texts are marked for translation but stored untranslated. The actions capture nothing and
// read their target from the shared state when they run, so one constant table serves whatever the
// opener chose. The parent may be null here.
const NameDialog NEW_COLLECTION = {
    i18n_noop("New Collection"),
    i18n_noop("Collection name"),
    CREATE_COLLECTION_NAME_INPUT,
    &rd.collection_name_text,
    i18n_noop("Create"),
    [](std::string_view name) { create_collection(name, rd.new_collection_parent); },
    always,
    false};
// Uses the same text buffer as New Collection, which is why both openers set it before showing
// their dialog.
const NameDialog RENAME_COLLECTION = {
    i18n_noop("Rename Collection"),
    i18n_noop("Collection name"),
    RENAME_COLLECTION_NAME_INPUT,
    &rd.collection_name_text,
    i18n_noop("Save"),
    [](std::string_view name) { rename_collection(*rd.dialog_collection, name); },
    has_dialog_collection,
    false};
// The request is named by its collection and id together, so no pointer to the request itself is
// held while the dialog is open.
const NameDialog RENAME_REQUEST = {i18n_noop("Rename Request"),
                                   i18n_noop("Request name"),
                                   RENAME_REQUEST_NAME_INPUT,
                                   &rd.request_name_text,
                                   i18n_noop("Save"),
                                   [](std::string_view name) {
                                       rename_collection_request(*rd.dialog_request_collection,
                                                                 rd.dialog_request_id, name);
                                   },
                                   has_request_collection,
                                   false};
const NameDialog CREATE_ENVIRONMENT = {i18n_noop("Create Environment"),
                                       i18n_noop("Environment name"),
                                       CREATE_ENVIRONMENT_NAME_INPUT,
                                       &rd.environment_name_text,
                                       i18n_noop("Create"),
                                       [](std::string_view name) { create_environment(name); },
                                       always,
                                       false};
// The environment is named by its index, so there is no pointer to test for null.
const NameDialog RENAME_ENVIRONMENT = {
    i18n_noop("Rename Environment"),
    i18n_noop("Environment name"),
    RENAME_ENVIRONMENT_NAME_INPUT,
    &rd.environment_name_text,
    i18n_noop("Save"),
    [](std::string_view name) { rename_environment(rd.environment_dialog_index, name); },
    always,
    false};

// ---- delete and move dialogs -------------------------------------------------------------

Environment* dialog_environment() {
    // Looks the index up again on each call, in whichever workspace is active at that moment. No
    // active workspace, a negative index or one past the end gives null, so the dialog's title
    // gets an empty name instead of reading outside the list.
    Workspace* w = active_workspace();
    const std::int64_t i = rd.environment_dialog_index;
    if (!w || i < 0 || i >= static_cast<std::int64_t>(w->environments.size())) return nullptr;
    return w->environments[static_cast<std::size_t>(i)].get();
}

// Searches by id on each call, so a request that has gone in the meantime gives an empty name. The
// view points into the record's own name: use it while drawing and do not keep it.
std::string_view dialog_request_name() {
    Collection* c = rd.dialog_request_collection;
    if (!c) return {};
    Request* r = find_request_in(*c, rd.dialog_request_id);
    return r ? std::string_view(r->name) : std::string_view();
}

// Empty once the collection has been forgotten; otherwise a view into the live record, not a copy.
std::string_view collection_name() {
    const Collection* c = rd.dialog_collection;
    return c ? std::string_view(c->name) : std::string_view();
}
std::string_view environment_name() {
    const Environment* e = dialog_environment();
    return e ? std::string_view(e->name) : std::string_view();
}

// The Move dialogs' target: a button showing the target workspace's name and a list of the
// other workspaces.
void draw_workspace_picker() {
    const auto count = static_cast<std::int64_t>(state.records.workspaces.size());
    const std::int64_t target = record_dialogs_state.move_target_workspace_index;
    // The target can lie outside the list, as other_workspace does not check it; the button then
    // shows an empty name.
    const std::string_view shown =
        target >= 0 && target < count
            ? std::string_view(state.records.workspaces[static_cast<std::size_t>(target)].name)
            : std::string_view();
    Box* button = draw_dropdown_button(WORKSPACE_MOVE_PICKER, shown, true);
    if (quarn::ui_signal_from_box(button).clicked()) quarn::ui_popup_open(WORKSPACE_MOVE_PICKER);

    context_menu_style();
    if (!quarn::ui_popup_begin(WORKSPACE_MOVE_PICKER, button)) return;
    quarn::ui_set_next_pref_width(size_px(432));
    quarn::ui_set_next_pref_height(size_children());
    quarn::ui_set_next_padding({8, 8, 8, 8});
    quarn::ui_column();
    // The pick is stored only after all the popup's boxes are closed. The button above was drawn
    // with the old target, so it shows the new name from the next draw.
    std::int64_t picked = -1;
    bool first = true;
    for (std::int64_t i = 0; i < count; ++i) {
        if (i == state.records.active_workspace_index) continue;
        const Workspace& w = state.records.workspaces[static_cast<std::size_t>(i)];
        // The gap depends on the first row drawn, not on `i`, because the active workspace is
        // skipped: with workspace 0 active the list starts at i = 1, and testing `i > 0` would put
        // a gap above it.
        if (!first) quarn::ui_spacer(size_px(6));
        first = false;
        const bool s = i == target;
        // The list takes the keys over its dialog, and opens at the target.
        const Signal row =
            draw_menu_row(quarn::ui_id("ws_pick_" + u128_to_decimal(w.id.value)), 8, 4, true, s);
        if (s) quarn::ui_nav_prefer(row.box);
        full_width_row();
        draw_shrinkable_name(w.name, s ? ThemeColor::Text : ThemeColor::TextSecondary);
        if (s) {
            quarn::ui_spacer(size_px(8));
            draw_glyph(ICON::Check, 16, ThemeColor::AccentText);
        }
        // Two pops per workspace, for the full-width row and the menu row around it; the two after
        // the loop close the column and the popup.
        pop_parent();
        pop_parent();
        if (row.clicked()) picked = i;
    }
    pop_parent();
    pop_parent();
    if (picked >= 0) {
        record_dialogs_state.move_target_workspace_index = picked;
        quarn::ui_popup_close();
    }
}

// Move "<name>" with `message` (untranslated), the picker, Cancel and Move; Move is enabled
// for a workspace other than the active one and runs `action`.
void draw_move_dialog(std::string_view record_name, std::string_view message, void (*action)()) {
    dialog_title(dialog_format_name(i18n_get("Move \"%s\""), record_name));
    quarn::ui_spacer(size_px(16));
    dialog_muted_wrapped(i18n_get(message));
    quarn::ui_spacer(size_px(16));
    draw_workspace_picker();
    quarn::ui_spacer(size_px(16));
    // Read after the picker is drawn, so a workspace picked in this very frame already counts for
    // the button.
    const std::int64_t t = rd.move_target_workspace_index;
    const bool enabled = t >= 0 && t != state.records.active_workspace_index;
    if (dialog_confirm_row(i18n_get("Move"), enabled)) {
        // The upper bound is tested here and not in `enabled`. With two workspaces a target of 1
        // passes and a target of 2 does not; the dialog closes in both cases.
        if (t < static_cast<std::int64_t>(state.records.workspaces.size())) action();
        ui_dialog_close();
    }
}

}  // namespace

// ---- openers -------------------------------------------------------------------------------

void open_new_collection_dialog(Collection* parent) {
    // `parent` may be null. The pointer is kept while the dialog is open, so a collection that
    // goes away has to be passed to record_dialogs_forget_collection.
    rd.new_collection_parent = parent;
    // The buffer still holds whatever the last new or rename dialog left in it.
    rd.collection_name_text.clear();
    ui_dialog_open(CREATE_COLLECTION_DIALOG);
    quarn::ui_focus_text_input(CREATE_COLLECTION_NAME_INPUT);
}

void open_collection_rename_dialog(Collection& collection) {
    rd.dialog_collection = &collection;
    // The name is copied, so typing changes only the buffer and the record keeps its name until
    // the dialog is confirmed.
    rd.collection_name_text = collection.name;
    ui_dialog_open(RENAME_COLLECTION_DIALOG);
    quarn::ui_focus_text_input(RENAME_COLLECTION_NAME_INPUT, true);
}

void open_collection_delete_dialog(Collection& collection) {
    rd.dialog_collection = &collection;
    ui_dialog_open(DELETE_COLLECTION_DIALOG);
}

void open_collection_move_dialog(Collection& collection) {
    // Chosen afresh on each opening: the active workspace may have changed since the last move,
    // and the old target could now be the active one.
    rd.move_target_workspace_index = other_workspace();
    rd.dialog_collection = &collection;
    ui_dialog_open(MOVE_COLLECTION_DIALOG);
}

void open_request_rename_dialog(Collection& collection, Ulid id) {
    rd.dialog_request_collection = &collection;
    rd.dialog_request_id = id;
    // Cleared first, so that an id not found in the collection leaves an empty input and not the
    // name from an earlier dialog.
    rd.request_name_text.clear();
    if (const Request* r = find_request_in(collection, id)) rd.request_name_text = r->name;
    ui_dialog_open(RENAME_REQUEST_DIALOG);
    quarn::ui_focus_text_input(RENAME_REQUEST_NAME_INPUT, true);
}

void open_request_delete_dialog(Collection& collection, Ulid id) {
    rd.dialog_request_collection = &collection;
    rd.dialog_request_id = id;
    ui_dialog_open(DELETE_REQUEST_DIALOG);
}

void open_create_environment_dialog() {
    rd.environment_name_text.clear();
    ui_dialog_open(CREATE_ENVIRONMENT_DIALOG);
    quarn::ui_focus_text_input(CREATE_ENVIRONMENT_NAME_INPUT);
}

void open_environment_rename_dialog(std::int64_t index) {
    rd.environment_dialog_index = index;
    rd.environment_name_text.clear();
    const Workspace* ws = active_workspace();
    // An index outside the active workspace's list still opens the dialog, with the name left
    // empty.
    if (ws && index >= 0 && index < static_cast<std::int64_t>(ws->environments.size())) {
        rd.environment_name_text = ws->environments[static_cast<std::size_t>(index)]->name;
    }
    ui_dialog_open(RENAME_ENVIRONMENT_DIALOG);
    quarn::ui_focus_text_input(RENAME_ENVIRONMENT_NAME_INPUT, true);
}

void open_environment_delete_dialog(std::int64_t index) {
    // Only the index is stored; the title looks the environment up on each draw, and the delete
    // action is given the index as it stands at confirmation.
    rd.environment_dialog_index = index;
    ui_dialog_open(DELETE_ENVIRONMENT_DIALOG);
}

void open_environment_move_dialog(std::int64_t index) {
    rd.environment_dialog_index = index;
    // The target field is shared with the collection move, so it is reset here too.
    rd.move_target_workspace_index = other_workspace();
    ui_dialog_open(MOVE_ENVIRONMENT_DIALOG);
}

// ---- bodies --------------------------------------------------------------------------------

void draw_new_collection_dialog() {
    draw_name_dialog(NEW_COLLECTION);
}
void draw_rename_collection_dialog() {
    draw_name_dialog(RENAME_COLLECTION);
}
void draw_rename_request_dialog() {
    draw_name_dialog(RENAME_REQUEST);
}
void draw_create_environment_dialog() {
    draw_name_dialog(CREATE_ENVIRONMENT);
}
void draw_rename_environment_dialog() {
    draw_name_dialog(RENAME_ENVIRONMENT);
}

void draw_delete_collection_dialog() {
    draw_delete_dialog(collection_name(),
                       i18n_noop("Are you sure you want to permanently delete this collection?"),
                       [] {
                           // The stored pointer is emptied before the delete, so the shared state
                           // is not left pointing at a collection that is gone. It may already be
                           // null if the collection was forgotten while the dialog was open, and
                           // then nothing is deleted.
                           Collection* c = std::exchange(rd.dialog_collection, nullptr);
                           if (c) delete_collection(*c);
                       });
}
void draw_delete_request_dialog() {
    draw_delete_dialog(dialog_request_name(),
                       i18n_noop("Are you sure you want to permanently delete this request?"), [] {
                           // Emptying the collection is enough to drop the target: the id stays
                           // behind, but dialog_request_name and this action both stop at a null
                           // collection.
                           Collection* c = std::exchange(rd.dialog_request_collection, nullptr);
                           if (c) delete_request(*c, rd.dialog_request_id);
                       });
}
void draw_delete_environment_dialog() {
    draw_delete_dialog(environment_name(),
                       i18n_noop("Are you sure you want to permanently delete this environment?"),
                       [] { delete_environment(rd.environment_dialog_index); });
}

void draw_move_collection_dialog() {
    draw_move_dialog(collection_name(),
                     i18n_noop("Move this collection to another workspace. It will appear there "
                               "as a top-level collection."),
                     [] {
                         // Emptied before the move for the same reason as in the delete.
                         // draw_move_dialog has checked the target index against the workspace
                         // count just before calling this.
                         Collection* c = std::exchange(rd.dialog_collection, nullptr);
                         if (c) move_collection_to_workspace(*c, rd.move_target_workspace_index);
                     });
}
void draw_move_environment_dialog() {
    draw_move_dialog(environment_name(), i18n_noop("Move this environment to another workspace."),
                     [] {
                         // Both are indices: the first counts environments, the second workspaces,
                         // so their order matters and the compiler would not notice a swap.
                         move_environment_to_workspace(rd.environment_dialog_index,
                                                       rd.move_target_workspace_index);
                     });
}

// To be called when a collection goes away. It only compares pointers and reads nothing through
// `c`. The fields are tested separately because one collection can be in several at once. Only an
// exact match is cleared, so a nested collection that goes with its parent needs a call of its
// own. Afterwards the titles are empty and the rename, delete and move actions find no target.
void record_dialogs_forget_collection(const Collection* c) {
    if (rd.new_collection_parent == c) rd.new_collection_parent = nullptr;
    if (rd.dialog_collection == c) rd.dialog_collection = nullptr;
    if (rd.dialog_request_collection == c) rd.dialog_request_collection = nullptr;
}

}  // namespace tf
