#include "app/actions/store_repair.h"

#include <algorithm>
#include <filesystem>
#include <utility>

#include "app/actions/content_saves.h"
#include "app/actions/cookie_jars.h"
#include "app/actions/imports.h"
#include "app/actions/jobs.h"
#include "app/actions/save_gate.h"
#include "app/actions/save_retry.h"
#include "app/actions/session_save.h"
#include "app/actions/session_save_thread.h"
#include "app/actions/store_writer.h"
#include "app/actions/tab_body_texts.h"
#include "app/actions/tree_notes.h"
#include "app/http/cookies.h"
#include "app/model/config.h"
#include "app/model/hash.h"
#include "app/model/i18n.h"
#include "app/model/request_copy.h"
#include "app/store/store.h"
#include "app/store/store_rebuild.h"
#include "base/log.h"

namespace tf {

namespace {

// Jars that could not read their cookies read them from the new store; the others hold theirs
// in memory and write them whole with their next change.
void reload_unread_jars() {
    for (auto& [id, jar] : state.cookie_jars) {
        if (!jar->load_failed) continue;
        jar->load_failed = false;
        cookie_jar_load(jar.get());
    }
}

// The document of an open tab that shows stored request `id` unchanged since its last save
// (what the store held, or a save on its way there): what a rebuild writes for a request whose
// stored content cannot be read.
std::optional<std::string> content_held_by_tabs(Ulid id) {
    for (const TabItem& tab : state.tabs) {
        if (tab.kind != TabKind::Request) continue;
        const Request& r = *tab.request;
        if (r.id != id || !r.collection || r.content_unreadable) continue;
        if (hash_request(r) != r.modification_hash) continue;
        return marshal_request_copy(*tab_request_copy(tab.serial, r));
    }
    return std::nullopt;
}

}  // namespace

bool store_mark_tabs_of_left_out_contents() {
    if (state.contents_left_out.empty()) return false;
    bool marked = false;
    for (TabItem& tab : state.tabs) {
        if (tab.kind != TabKind::Request) continue;
        Request& r = *tab.request;
        if (!r.collection || r.modification_hash == 0) continue;
        const auto& lost = state.contents_left_out;
        if (std::find(lost.begin(), lost.end(), r.id) == lost.end()) continue;
        // As for a request no longer stored: only a save makes the tab match the store again.
        r.modification_hash = 0;
        r.is_modified = true;
        marked = true;
    }
    return marked;
}

void store_keep_damaged() {
    RecordsState& records = state.records;
    store_mark_damaged(records);
    if (!records.store_damaged_copy.empty()) return;
    const std::optional<std::string> dir = get_config_dir();
    if (!dir) return;
    const std::filesystem::path path = std::filesystem::path(*dir) / STORE_FILE_NAME;
    if (std::optional<std::filesystem::path> copy = store_keep_damaged_copy(path))
        records.store_damaged_copy = copy->string();
}

bool store_damage_found(DamageFoundBy by, std::vector<std::string> lost_requests) {
    RecordsState& records = state.records;
    const std::optional<std::string> dir = get_config_dir();
    if (!dir) return false;
    const std::filesystem::path folder(*dir);
    const std::filesystem::path path = folder / STORE_FILE_NAME;
    // An import writes through a connection of its own: the file is replaced once it ended
    // (the save it holds back meets the damage again then).
    if (by == DamageFoundBy::LaterUse && import_running()) {
        store_mark_damaged(records);
        logf(LogLevel::Error, "The store %q is damaged; it is rebuilt once the import has ended",
             path.string());
        return false;
    }
    // The saving threads' connections must not outlive the file they were opened on, and the
    // writer writes nothing while the file is replaced.
    session_saver_release_store();
    store_writer_release_store();
    // Every job off the frame that reads the store, whatever it is (an open, an export, the
    // start-up session read).
    jobs_release_store();
    // Whatever becomes of the file, nothing handed over for it is made over another store.
    store_writer_drop_tree_writes(records.store_serial);
    struct Resume {
        ~Resume() {
            jobs_resume_store();
            store_writer_resume();
        }
    } resume;
    logf(LogLevel::Error, "The store %q is damaged; it is rebuilt from what can still be read",
         path.string());
    store_keep_damaged();

    StoreRebuildReport report;
    if (records.store_read_only) report.error = "the data folder cannot be written";
    // The saved session is copied with the content rows that read, so that a kill before the
    // tabs are written to the new store leaves it the tabs it had. The tabs in memory are not
    // the session yet at the load and while the saved tabs are read at start-up (they are then
    // read again from the new store, or opened from what was read and written at once);
    // otherwise they are written at once, and what the damaged session lost is not theirs.
    const bool session_unread = jobs_live(JobKind::SessionRead);
    const bool tabs_in_memory = by == DamageFoundBy::LaterUse && !session_unread;
    const bool rebuilt = !records.store_read_only && records.store &&
                         store_rebuild(records, folder, true, report, content_held_by_tabs);
    StoreRepairState& out = state.store_repair;
    out = StoreRepairState{};
    out.notice_pending = true;
    out.rebuilt = rebuilt;
    out.file = path.string();
    out.copy = records.store_damaged_copy;
    if (!rebuilt) {
        // Nothing of this run is written over the damaged file; every save says so.
        out.error = report.error;
        records.store_loaded = false;
        save_health_set_saves_nothing(std::string(i18n_get("the data file is damaged")));
        logf(LogLevel::Error, "The store %q is damaged and was not rebuilt; nothing is saved",
             path.string());
        return false;
    }
    out.collections_missing_requests = std::move(lost_requests);
    out.collections_missing_contents = std::move(report.collections_missing_contents);
    // (The reading of the saved tabs tells of its own document, as far as it was kept.)
    out.tabs_left_out =
        report.session_left_out && !tabs_in_memory && by != DamageFoundBy::SessionRead;
    // The tabs whose content rows the copy could not read are told by their names once the
    // saved tabs are read from the new store.
    if (!tabs_in_memory)
        out.tab_contents_left_out =
            static_cast<std::int64_t>(report.session_contents_unread.size());
    if (by == DamageFoundBy::Load)
        state.session.contents_lost_in_rebuild = std::move(report.session_contents_unread);
    out.cookies_left_out = report.cookies_left_out > 0;
    out.values_left_out = report.meta_left_out;
    state.contents_left_out = std::move(report.requests_missing_contents);
    store_mark_tabs_of_left_out_contents();
    if (by == DamageFoundBy::LaterUse) {
        // The new store holds the records as they are now: a change noted for the next save
        // is in it already, and would be made twice (a variable appended again).
        tree_notes_reset();
        // A save of the tree that failed, dropped with the others, is in it too.
        if (save_retry_pending(SaveTarget::Tree)) save_outcome(SaveTarget::Tree, true);
        reload_unread_jars();
        // The tabs are in memory: written whole to the new store.
        if (!session_unread) persist_session_in_background();
        // The request documents of the dropped writes, newer than the damaged file's.
        send_request_contents();
    }
    return true;
}

std::string store_saves_nothing_reason() {
    return std::string(i18n_get("the data file is damaged and nothing is saved in this run"));
}

std::string store_rebuild_waits_reason() {
    return std::string(
        i18n_get("the data file is damaged; saving waits until it is rebuilt after the import"));
}

void store_tell_not_saved(SaveTarget target) {
    // The user was told at the start that nothing is saved.
    if (save_health_data_folder_saves_nothing()) return;
    if (store_save_gate() == StoreGate::Damaged) {
        save_health_report(target, false, store_saves_nothing_reason());
    } else {
        save_outcome(target, false, store_rebuild_waits_reason());
    }
}

bool store_failure_was_damage(Result_Code rc, std::uint64_t store_serial) {
    if (!result_is_damage(rc)) return false;
    const RecordsState& records = state.records;
    if (store_serial != records.store_serial)
        return records.store && !records.store_damaged && records.store_loaded;
    return store_damage_found(DamageFoundBy::LaterUse);
}

std::optional<StoreRepairState> take_repair_notice() {
    if (!state.store_repair.notice_pending) return std::nullopt;
    StoreRepairState out = std::exchange(state.store_repair, StoreRepairState{});
    out.notice_pending = false;
    return out;
}

void store_repair_reset() {
    state.store_repair = StoreRepairState{};
    state.contents_left_out.clear();
}

}  // namespace tf
