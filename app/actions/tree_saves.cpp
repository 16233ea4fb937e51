#include "app/actions/tree_saves.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/actions/app_state.h"
#include "app/actions/content_saves.h"
#include "app/actions/imports.h"
#include "app/actions/save_gate.h"
#include "app/actions/save_retry.h"
#include "app/actions/settings_writer.h"
#include "app/actions/store_repair.h"
#include "app/actions/store_writer.h"
#include "app/actions/tree_notes.h"
#include "app/actions/workspaces_load.h"
#include "app/store/tree_write.h"
#include "base/log.h"

namespace tf {

namespace {

int g_holds = 0;             // main thread: tree_saves_hold calls not ended yet
bool g_hold_waited = false;  // a save was asked for while held

}  // namespace

void save_workspaces() {
    // A change no note describes: the whole tree is written (off the frame's thread too).
    if (!tree_notes_pending() && !state.config.active_instance) note_everything();
    save_tree_changes();
}

void save_tree_changes() {
    StoreGate gate = store_save_gate();
    if (gate == StoreGate::NotStored) return tree_notes_reset();
    // The documents whose write never reached the store's writer (or was dropped) go with
    // this save; until it is handed over, they wait.
    const bool contents = request_contents_unsent();
    // The documents could not be handed over either: they wait for the next save, told
    // like the tree's.
    auto contents_refused = [contents](StoreGate refused_by) {
        if (!contents) return;
        request_contents_not_sent();
        save_refused(SaveTarget::Contents, refused_by);
    };
    // An import writes its rows through a connection of its own: the tree is saved once they
    // are in and its records are in the tree.
    if (import_holds_tree_saves()) {
        if (contents) request_contents_not_sent();
        return import_note_tree_save();
    }
    if (g_holds > 0) {
        if (contents) request_contents_not_sent();
        g_hold_waited = true;
        return;
    }
    // Found damaged and not rebuilt: the edit stays unsaved, and the quit box says so.
    auto saves_nothing = [&contents_refused] {
        tree_notes_reset();
        save_refused(SaveTarget::Tree, StoreGate::Damaged);
        contents_refused(StoreGate::Damaged);
    };
    // A store that could not be opened at start-up is tried again with every save of the tree
    // and on the save timer. Its failures were told at start-up: they only ask for the next
    // try. Once open, the whole tree and what this run made go in this save's write.
    bool opened_late = false;
    if (gate == StoreGate::OpenPending) {
        if (!open_store_late()) {
            gate = store_save_gate();
            if (gate == StoreGate::Damaged) return saves_nothing();  // found damaged
            save_refused(SaveTarget::Tree, StoreGate::OpenPending);
            contents_refused(StoreGate::OpenPending);
            save_retry_later(SaveTarget::Tree);
            return;
        }
        opened_late = true;
        gate = store_save_gate();
    }
    if (gate == StoreGate::Damaged) return saves_nothing();
    // Damage met by an earlier write whose rebuild had to wait (for an import): the new store
    // is written from the records, so it holds every change noted so far.
    if (gate == StoreGate::RebuildWaits) {
        // The rebuild drops what waits for the damaged store and hands the documents over again.
        if (store_damage_found(DamageFoundBy::LaterUse)) {
            save_outcome(SaveTarget::Tree, true);
        } else {
            // The whole tree waits for the next try.
            note_everything();
            save_refused(SaveTarget::Tree, StoreGate::RebuildWaits);
            contents_refused(StoreGate::RebuildWaits);
        }
        return;
    }
    if (!tree_notes_pending() && !request_contents_unsent()) return;  // nothing changed
    // A store that was not loaded in this run is left alone on purpose: no failure to tell,
    // but what the save held is lost at exit (the run saves nothing).
    if (gate != StoreGate::Open) {
        log(LogLevel::Warning,
            "Refusing to save workspaces: the local store was not loaded in this run");
        tree_notes_reset();
        save_refused(SaveTarget::Tree, gate);
        contents_refused(gate);
        return;
    }
    // The rows and the documents in one write: one transaction on the writer's thread.
    const std::uint64_t serial = store_writer_new_serial();
    StoreWrite post;
    post.target = SaveTarget::Tree;
    post.tree = take_tree_writes_made();
    auto write = std::make_shared<TreeWrite>(take_tree_notes());
    if (post.tree.empty()) {
        request_contents_to_send(serial, *write);
    } else {
        // The documents go before every row: a copy's contents are copied from their sources
        // before the rows of a delete noted ahead of the copy's remove them.
        auto documents = std::make_shared<TreeWrite>();
        request_contents_to_send(serial, *documents);
        if (!documents->empty()) post.tree.insert(post.tree.begin(), std::move(documents));
    }
    post.tree.push_back(std::move(write));
    post.serial = serial;
    // The run's work is told as saved once this write has committed.
    if (opened_late) state.records.store_opened_late_write = serial;
    store_writer_post(std::move(post));
}

void tree_saves_hold() {
    ++g_holds;
}

void tree_saves_end_hold(bool save) {
    if (g_holds > 0 && --g_holds > 0) return;
    if (std::exchange(g_hold_waited, false) && save) save_tree_changes();
}

bool save_config() {
    // In a data folder that cannot be written only changed settings are lost (told at exit).
    if (save_health_data_folder_saves_nothing() && !config_changed_since_load(state.config))
        return true;
    std::string error;
    std::optional<ConfigSaveText> save = config_save_text(state.config, &error);
    // The file is synced before it replaces the old one: that wait is the writer's, and the
    // outcome is told when it has ended.
    if (save && settings_writer_running()) {
        settings_writer_post(std::move(*save));
        return true;
    }
    const bool ok = save && config_write(*save, &error);
    save_outcome(SaveTarget::Settings, ok, error);
    return ok;
}

void settings_take_save_outcomes() {
    for (const SettingsWriteOutcome& o : settings_writer_take_outcomes())
        save_outcome(SaveTarget::Settings, o.ok, o.reason);
}

void settings_save_at_exit() {
    save_config();
    // What waits is written, this text last, and told before the quit says what is unsaved.
    settings_writer_stop();
    settings_take_save_outcomes();
}

}  // namespace tf
