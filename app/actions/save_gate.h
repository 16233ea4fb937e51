// Whether a save may reach the store now: the one question every kind of save asks before it
// writes (the tree with the request contents that go with it, the session of open tabs, the
// cookie jars, an import's rows), answered from the store's state and the save health's one
// mark of a run that saves nothing (save_health_saves_nothing); and what a save the gate did
// not let through tells, the same for every kind (save_refused). Main thread.
#pragma once

#include <cstdint>

#include "app/store/save_health.h"

namespace tf {

enum class StoreGate : std::int64_t {
    // The store takes the write.
    Open = 0,
    // A server instance is active: nothing is stored, and nothing is told.
    NotStored = 1,
    // The store could not be opened at start-up (a full disk) and is tried again: the tree's
    // save opens it, and what is saved meanwhile waits for that.
    OpenPending = 2,
    // Found damaged while an import held the store: nothing is written over the damaged file
    // until the tree's next save has it rebuilt.
    RebuildWaits = 3,
    // Found damaged and not rebuilt: nothing is saved in this run, and every save is told as
    // not made.
    Damaged = 4,
    // The run saves nothing (the data folder or file cannot be written, or the saved data
    // could not be loaded), as the user was told: a save is refused, and what it held is
    // named at exit.
    SavesNothing = 5,
};

StoreGate store_save_gate();

// How a save of `target` that held changes is answered when the gate did not let it through
// (`gate` is not Open), for every kind of save:
//   NotStored: nothing is told (nothing is stored by design);
//   Damaged, RebuildWaits: told as not saved (store_tell_not_saved): in a run that saves
//     nothing to the save health alone, while a rebuild waits as a failed save tried again;
//   OpenPending, SavesNothing: noted as refused: lost at exit, and named then.
// `told_by_caller`: the kind tells the user itself what became of it (an import's records,
// kept in memory): the changes are only noted as lost at exit, whatever the gate.
// True when the kind keeps its changes for a later try (a rebuild waits); false when they
// are not written in this run unless the store opens.
bool save_refused(SaveTarget target, StoreGate gate, bool told_by_caller = false);

}  // namespace tf
