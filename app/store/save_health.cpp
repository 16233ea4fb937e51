/*
 * Keeps one process-wide record of how the saves of each target go and turns their outcomes into
 * notices, which queue up until they are taken. A report updates its target's failing state and
 * adds a notice when that state changes or a failure has lasted long enough. Apart from that, the
 * whole run can be marked as saving nothing, with the refused targets noted one by one. Each
 * access to the record holds its one mutex.
 */
#include "app/store/save_health.h"

#include <chrono>
#include <mutex>
#include <utility>

namespace tf {

namespace {

struct TargetHealth {
    bool failing = false;
    bool shown = false;  // a failure notice was given this run
    std::int64_t last_shown_ns = 0;
    std::string reason;    // of the last failure
    bool refused = false;  // a save with changes was refused: the run saves nothing
};

struct Health {
    std::mutex mutex;
    // Indexed by the value of SaveTarget, so a new target needs the next free value and a higher
    // SAVE_TARGET_COUNT.
    TargetHealth targets[SAVE_TARGET_COUNT];
    std::vector<SaveNotice> notices;
    std::optional<std::string> saves_nothing;  // why, while the run saves nothing
    SavesNothingScope saves_nothing_scope = SavesNothingScope::Store;
};

Health& health() {
    // Made on the first call, which C++ guarantees happens once even when threads race for it.
    static Health h;
    return h;
}

}  // namespace

void save_health_report(SaveTarget target, bool ok, std::string_view reason, std::int64_t now_ns) {
    Health& h = health();
    std::lock_guard lock(h.mutex);
    TargetHealth& t = h.targets[static_cast<std::size_t>(target)];
    if (ok) {
        // Only a success that ends a failure is told. `shown` stays set, but with `failing`
        // cleared the next failure is told at once.
        if (t.failing) h.notices.push_back({target, SaveNoticeKind::Recovered, {}});
        t.failing = false;
        return;
    }
    // A new run of failures is told at once; one that lasts, once a minute.
    if (!t.failing || !t.shown || now_ns - t.last_shown_ns >= SAVE_FAILURE_REPEAT_NS) {
        // For failures at 0 s, 30 s and 61 s, notices are given at 0 s and 61 s: the second comes
        // too early and does not move last_shown_ns.
        h.notices.push_back({target, SaveNoticeKind::Failed, std::string(reason)});
        t.shown = true;
        t.last_shown_ns = now_ns;
    }
    t.failing = true;
    // Kept even when no notice is given, so save_health_failure answers with the latest reason.
    t.reason = reason;
}

void save_health_report(SaveTarget target, bool ok, std::string_view reason) {
    const std::int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                 std::chrono::steady_clock::now().time_since_epoch())
                                 .count();
    save_health_report(target, ok, reason, now);
}

std::optional<std::string> save_health_failure(SaveTarget target) {
    Health& h = health();
    std::lock_guard lock(h.mutex);
    const TargetHealth& t = h.targets[static_cast<std::size_t>(target)];
    if (!t.failing) return std::nullopt;
    return t.reason;
}

std::vector<SaveNotice> save_health_take_notices() {
    Health& h = health();
    std::lock_guard lock(h.mutex);
    // Leaves an empty queue behind under the same lock, so a notice is handed out once and none
    // added meanwhile is lost.
    return std::exchange(h.notices, {});
}

void save_health_set_saves_nothing(std::string reason, SavesNothingScope scope) {
    Health& h = health();
    std::lock_guard lock(h.mutex);
    // The first mark sets the scope and later ones can only widen it, while the reason is replaced
    // each time.
    if (!h.saves_nothing || scope > h.saves_nothing_scope) h.saves_nothing_scope = scope;
    h.saves_nothing = std::move(reason);
}

void save_health_clear_saves_nothing() {
    Health& h = health();
    std::lock_guard lock(h.mutex);
    h.saves_nothing.reset();
    h.saves_nothing_scope = SavesNothingScope::Store;
    for (TargetHealth& t : h.targets) t.refused = false;
}

bool save_health_data_folder_saves_nothing() {
    Health& h = health();
    std::lock_guard lock(h.mutex);
    return h.saves_nothing && h.saves_nothing_scope == SavesNothingScope::DataFolder;
}

std::optional<std::string> save_health_saves_nothing() {
    Health& h = health();
    std::lock_guard lock(h.mutex);
    return h.saves_nothing;
}

void save_health_note_refused(SaveTarget target) {
    Health& h = health();
    std::lock_guard lock(h.mutex);
    h.targets[static_cast<std::size_t>(target)].refused = true;
}

std::optional<std::string> save_health_refused(SaveTarget target) {
    Health& h = health();
    std::lock_guard lock(h.mutex);
    if (!h.targets[static_cast<std::size_t>(target)].refused) return std::nullopt;
    // A refusal outside such a run (the guard of a store not loaded yet) loses nothing told.
    return h.saves_nothing;
}

void save_health_reset() {
    Health& h = health();
    std::lock_guard lock(h.mutex);
    for (TargetHealth& t : h.targets) t = TargetHealth{};
    h.notices.clear();
    h.saves_nothing.reset();
    h.saves_nothing_scope = SavesNothingScope::Store;
}

}  // namespace tf
