// The stored cookies of each workspace: one row of the `cookies` table per cookie-file line
// (the text libcurl lists and accepts; see app/http/cookies.h).
#pragma once

#include <sqlite3.h>

#include <string>
#include <vector>

#include "app/model/ulid.h"
#include "app/store/sqlite_addons.h"

namespace tf {

// The workspace's stored lines, in row order.
Result_Code store_load_cookie_lines(sqlite3* db, Ulid workspace_id,
                                    std::vector<std::string>& lines);

// Replaces the workspace's stored lines by `lines` in one transaction, rolled back on any
// failure (logged). Ok when committed, else the code of the step that failed.
Result_Code store_replace_cookie_lines(sqlite3* db, Ulid workspace_id,
                                       const std::vector<std::string>& lines);

// Deletes the workspace's stored lines.
Result_Code store_delete_cookies(sqlite3* db, Ulid workspace_id);

}  // namespace tf
