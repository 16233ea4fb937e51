// The saved tabs read at start-up off the frame: a job (app/actions/jobs) reads the stored
// session rows through a read-write connection of its own to the store file and the tabs'
// bodies from that text, touching nothing shared; the frame's poll of the jobs hands what it
// read to the main thread. A rebuild of the store meanwhile drops what was read, and the
// session is read again from the new store. A cancel (the quit) gives up what is still to
// read: the saved tabs still opening are saved as they were read, their content rows kept.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "app/actions/session_startup.h"

namespace tf {

// Starts the read unless one is live (JobKind::SessionRead). `read` is called on the main
// thread with the tabs read, to be opened (session_apply); with nothing when the job had no
// connection of its own (a store without a file), and the main thread reads them itself.
void session_read_start(void (*read)(std::optional<PreparedSession> prepared));
// Starts the read of the contents of the saved tabs still opening (session_opening_tabs)
// unless a read is live; `read` is called on the main thread with what was read for them (to
// be filled: session_fill_opening).
void session_contents_read_start(void (*read)(const std::vector<std::int64_t>& serials,
                                              PreparedSession prepared));

}  // namespace tf
