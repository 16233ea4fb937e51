// The saved tabs read at start-up off the frame: a job (app/actions/jobs) reads the stored
// session rows through a read-write connection of its own to the store file and the tabs'
// bodies from that text, touching nothing shared; the frame's poll of the jobs hands what it
// read to the main thread. A rebuild of the store meanwhile drops what was read, and the
// session is read again from the new store.
#pragma once

#include <optional>

#include "app/actions/session_startup.h"

namespace tf {

// Starts the read unless one is live (JobKind::SessionRead). `read` is called on the main
// thread with the tabs read, to be opened (session_apply); with nothing when the job had no
// connection of its own (a store without a file), and the main thread reads them itself.
void session_read_start(void (*read)(std::optional<PreparedSession> prepared));

}  // namespace tf
