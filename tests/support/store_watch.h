// Watching what a connection's statements change in a store, for tests of the writes that
// an edit makes.
#pragma once

#include <sqlite3.h>

#include <filesystem>
#include <functional>
#include <string>

namespace tf::testing {

// Watches the rows of `table` that the connection `db` updates: each call gives the names of
// those updated since the last, in order, each followed by a blank (the watch is that
// connection's own: temporary triggers).
std::function<std::string()> watch_updates(sqlite3* db, const std::string& table);

// The number of places in the store `db` that two rows of one list share (collections by
// workspace and parent, requests by collection, environments by workspace); 0 when every
// list's order is whole.
int shared_places(const std::filesystem::path& db);

}  // namespace tf::testing
