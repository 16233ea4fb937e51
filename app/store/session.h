// The session of open tabs as stored: one JSON document in the store's meta table under
// "session" (app/actions/session writes and restores it).
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/model/session_tab.h"
#include "app/store/sqlite_addons.h"

namespace tf {

inline constexpr std::string_view SESSION_META_KEY = "session";
// Prefix of the meta keys that keep unreadable session documents.
inline constexpr std::string_view SESSION_UNREADABLE_KEY_PREFIX = "session.unreadable.";

struct Session {
    std::int64_t active_tab_index = -1;  // position in tabs, -1 for none
    std::vector<SessionTab> tabs;        // tab-bar order
    std::vector<std::int64_t> mru;       // positions in tabs, least recent first
};

// The document text of `session` (compact JSON, every member present).
std::string session_to_json(const Session& session);
// Reads a document; false with `error` set when it is not a readable Session.
bool session_from_json(std::string_view text, Session& out, std::string& error);

Result_Code store_save_session(sqlite3* db, std::string_view document);
// The stored document; nothing when the read fails, there is no row or the value is empty.
std::optional<std::string> store_load_session(sqlite3* db);

// Reads a baseline text: 32 characters, each half of 16 hexadecimal digits; a bad digit
// zeroes its half; any other length gives 0.
unsigned __int128 session_parse_baseline(std::string_view text);

}  // namespace tf
