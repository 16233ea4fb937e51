// Whether the saves of the open tabs, the tree, the request contents, the settings and the
// cookies keep working, and what the user must be told about it. The actions tell it a save's
// outcome in three ways: save_outcome (app/actions/save_retry) for a save that was made, which
// also times the next try; store_tell_not_saved (app/actions/store_repair) for a write that met
// a damaged store; save_refused (app/actions/save_gate) for a save of any kind that the
// store's gate did not let through. Besides, the start-up (app/shell) marks a run that saves
// nothing, and the store's write of a collection's request contents (app/store/repository)
// notes one it refuses. The shell takes the notices once per frame and shows them as toasts.
//
// The first failure of a run gives a notice at once, a failure that goes on gives one again
// at most once a minute, and the first success after failures gives one that says the saves
// work again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tf {

// Contents: the documents of saved requests (body, headers, authorization, description).
enum class SaveTarget : std::int64_t {
    Session = 0,
    Tree = 1,
    Settings = 2,
    Cookies = 3,
    Contents = 4
};
inline constexpr std::size_t SAVE_TARGET_COUNT = 5;
enum class SaveNoticeKind : std::int64_t { Failed = 0, Recovered = 1 };

struct SaveNotice {
    SaveTarget target = SaveTarget::Session;
    SaveNoticeKind kind = SaveNoticeKind::Failed;
    std::string reason;  // what went wrong (Failed only)
    bool operator==(const SaveNotice&) const = default;
};

inline constexpr std::int64_t SAVE_FAILURE_REPEAT_NS = 60'000'000'000;

// Records the outcome of one save at `now_ns` (steady-clock nanoseconds). Any thread.
void save_health_report(SaveTarget target, bool ok, std::string_view reason, std::int64_t now_ns);
// The same at the current steady-clock time.
void save_health_report(SaveTarget target, bool ok, std::string_view reason = {});
// Why the last save of `target` failed, while its saves fail (no save succeeded since);
// nullopt otherwise. Any thread.
std::optional<std::string> save_health_failure(SaveTarget target);
// The notices since the last call, oldest first. Any thread.
std::vector<SaveNotice> save_health_take_notices();
// What a run that saves nothing cannot write: the store alone, or the whole data folder (the
// settings file too).
enum class SavesNothingScope : std::int64_t { Store = 0, DataFolder = 1 };
// A run that saves nothing: the store (or the whole data folder) cannot be written in this
// run, and the user was told so. The one mark every save reads (through app/actions/
// save_gate for the store's): its saves are refused, not tried, and are not failures to
// tell; each kind of save refused with changes in it is lost at exit, and the program says
// so then (save_health_refused). `reason` says why, in the user's language. A wider scope
// set before stays.
void save_health_set_saves_nothing(std::string reason,
                                   SavesNothingScope scope = SavesNothingScope::Store);
// The store can be written after all (it opened once there was room): from here on saves are
// made again, and what was refused before is no longer lost (its savers write it now).
void save_health_clear_saves_nothing();
// Why the run saves nothing; nullopt while it saves. Any thread.
std::optional<std::string> save_health_saves_nothing();
// Whether the run writes nothing into the data folder, the settings file included. Any thread.
bool save_health_data_folder_saves_nothing();
// A save of `target` that held changes was refused because the run saves nothing. Any thread.
void save_health_note_refused(SaveTarget target);
// Why the changes of `target` are lost at exit: the run's reason once a save of it was
// refused; nullopt otherwise (also after save_health_clear_saves_nothing). Any thread.
std::optional<std::string> save_health_refused(SaveTarget target);
// Forgets everything (a new run; tests).
void save_health_reset();

}  // namespace tf
