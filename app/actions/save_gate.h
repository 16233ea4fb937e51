// Whether a save may reach the store now: the one question every kind of save asks before it
// writes (the tree with the request contents that go with it, the session of open tabs, the
// cookie jars, an import's rows), answered from the store's state and the save health's one
// mark of a run that saves nothing (save_health_saves_nothing). Each kind of save decides
// what it does instead when the answer is not Open. Main thread.
#pragma once

#include <cstdint>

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

}  // namespace tf
