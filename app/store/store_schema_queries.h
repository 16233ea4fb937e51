// Queries of the schema's tables that the open and the migrations share.
#pragma once

#include <sqlite3.h>

#include <string_view>

namespace tf {

// Whether the table `table` exists, into `exists`; false when that could not be read.
bool store_table_exists(sqlite3* db, std::string_view table, bool* exists);

}  // namespace tf
