// What the program does when SQLite finds the store file damaged: at the start-up load, when
// the saved tabs are read, or by any later read or write. The damaged file is kept aside as
// "tallowfern.db.damaged-<ULID>" (once per damage) and a new store takes its place, written
// from everything that can still be read (app/store/store_rebuild): the records as loaded,
// each request's content, the cookies, the session and the other stored values, row by row.
// From then on saving works as ever. Where not even the new store can be written (a full
// disk) or no copy of the damaged file could be kept, the damaged file stays as it is and
// nothing is saved in the run: every save is then told as failed, so that the quit box says
// what will be lost.
//
// The user is told once (take_repair_notice, shown by the shell) what became of it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/actions/app_state.h"
#include "app/store/result_codes.h"
#include "app/store/save_health.h"

namespace tf {

enum class DamageFoundBy {
    Load,         // the start-up load of the tree (the records' own thread)
    SessionRead,  // the reading of the saved tabs at start-up, before they are opened
    LaterUse,     // a read or write while the program runs (main thread)
};

// Marks the store damaged (nothing is written over it) and copies the file aside, once per
// damage (app/store/store.h store_keep_damaged_copy).
void store_keep_damaged();

// SQLite found the store damaged: keeps it aside and rebuilds it. `lost_requests` names the
// collections whose requests the load could not read. True when a new store is in place
// (the tree, contents, cookies and values in it; the caller saves what it was saving again).
// The new store has a serial of its own (RecordsState::store_serial), and nothing handed over
// for the damaged one is made over it: it holds the records as they are, so the tree's writes
// that wait (or were stopped) and the changes noted for the next save are dropped, and the
// request documents they carried are handed over again.
bool store_damage_found(DamageFoundBy by, std::vector<std::string> lost_requests = {});

// Why a save was not made in a run that saves nothing, for the save's failure notice.
std::string store_saves_nothing_reason();
// Why a save was not made while the damaged store's rebuild waits for an import to end: it is
// made once the new store is in place.
std::string store_rebuild_waits_reason();

// Tells that a save of `target` was not made because the store is damaged: in a run that
// saves nothing, to the save health alone (no later try can help; the quit box lists it);
// while a rebuild waits, as a failed save that is tried again (app/actions/save_retry).
void store_tell_not_saved(SaveTarget target);

// Marks the open request tabs of requests whose stored content the last rebuild left out as
// unsaved (after the rebuild, and once the saved tabs are reopened). True when one was marked.
bool store_mark_tabs_of_left_out_contents();

// Whether a failed call on the store `store_serial` (the one it read) met damage; when it did,
// the store is rebuilt (store_damage_found) and true is returned if that worked, so that the
// caller tries again. Damage met in a store already replaced (another read met it first)
// starts no second rebuild: true when the store open now is whole, to be read again.
bool store_failure_was_damage(Result_Code rc, std::uint64_t store_serial);

// The outcome of the last damage found, once, for the user; nothing when there is none.
std::optional<StoreRepairState> take_repair_notice();

// Forgets everything (a new run; tests).
void store_repair_reset();

}  // namespace tf
