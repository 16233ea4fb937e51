// Reading a record off the frame as the store holds it at a moment of the main thread's: once
// the writes handed over before that moment have committed, the store holds the records as
// they were then. A mark put in the store writer's line there begins a read of the store
// (app/store/read_point: a connection of its own, its transaction's first read made) before
// any later write commits; the reading thread waits for it. An export reads the collection or
// environment chosen there; the cURL command's build and a large body's send read the
// variables its placeholders name; a large collection's copy reads the collection duplicated
// there.
#pragma once

#include <cstdint>
#include <memory>

#include "app/store/read_point.h"

namespace tf {

// Whether the store holds the record (`row_position`: its row's place, known once its row
// was read or handed over for writing) and the rest of the records as they are now once the
// writes handed over so far have committed: every change noted and handed over, none refused
// or failed, no import holding the tree's saves. Otherwise a reader takes what it needs from
// the records. Main thread.
bool store_in_step(std::int32_t row_position);

// Puts the mark in the store writer's line now (main thread). It is dropped with the tree's
// writes when the store is rebuilt: the rebuilt store holds later edits too, so the read
// cannot begin there (the point is then Abandoned).
std::shared_ptr<StoreReadPoint> store_read_point();

}  // namespace tf
