/*
 * Turns the shared store state into one gate value, then turns that value into what a refused save
 * reports. The gate is worked out anew on each call, while save_refused goes by the value it is
 * handed and does not ask again.
 */
#include "app/actions/save_gate.h"

#include "app/actions/app_state.h"
#include "app/actions/store_repair.h"
#include "app/store/save_health.h"

namespace tf {

StoreGate store_save_gate() {
    // The first match wins, so an active instance hides even a damaged store.
    if (state.config.active_instance) return StoreGate::NotStored;
    if (state.records.store_open_pending) return StoreGate::OpenPending;
    const bool saves_nothing = save_health_saves_nothing().has_value();
    if (state.records.store_damaged)
        return saves_nothing ? StoreGate::Damaged : StoreGate::RebuildWaits;
    // A store not loaded in this run (its tree may differ from what the run shows) is left
    // as it is.
    if (saves_nothing || !state.records.store_loaded || !ensure_store_open())
        return StoreGate::SavesNothing;
    // Reached only once ensure_store_open() has succeeded; the short-circuit above skips that call
    // when the run saves nothing or no store was loaded.
    return StoreGate::Open;
}

bool save_refused(SaveTarget target, StoreGate gate, bool told_by_caller) {
    if (gate == StoreGate::Open || gate == StoreGate::NotStored) return false;
    // Comes before the switch, so even RebuildWaits returns false here.
    if (told_by_caller) {
        save_health_note_refused(target);
        return false;
    }
    switch (gate) {
        case StoreGate::Damaged:
        case StoreGate::RebuildWaits:
            store_tell_not_saved(target);
            return gate == StoreGate::RebuildWaits;
        case StoreGate::OpenPending:
        case StoreGate::SavesNothing:
            save_health_note_refused(target);
            return false;
        // Already returned at the top; listed so that the switch names every gate.
        case StoreGate::Open:
        case StoreGate::NotStored:
            break;
    }
    return false;
}

}  // namespace tf
