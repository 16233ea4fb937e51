#include "app/store/session.h"

#include <utility>

#include "app/store/rows.h"
#include "base/json.h"

namespace tf {

namespace {

constexpr std::string_view SAVE_SESSION_SQL =
    "INSERT INTO meta(key,value) VALUES(?,?) ON CONFLICT(key) DO UPDATE SET value=excluded.value";
constexpr std::string_view LOAD_SESSION_SQL = "SELECT value FROM meta WHERE key=?";

bool read_string(const JsonValue& v, std::string_view key, std::string& out, std::string& error) {
    if (v.is_null()) return true;
    if (!v.is_string()) {
        error = "\"" + std::string(key) + "\" is not a string";
        return false;
    }
    out = v.string;
    return true;
}

bool read_tab(const JsonValue& v, SessionTab& tab, std::string& error) {
    if (!v.is_object()) {
        error = "a tab is not an object";
        return false;
    }
    for (const JsonMember& m : v.members) {
        if (m.key == "kind") {
            if (!read_string(m.value, m.key, tab.kind, error)) return false;
        } else if (m.key == "id") {
            if (!read_string(m.value, m.key, tab.id, error)) return false;
        } else if (m.key == "collection_id") {
            if (!read_string(m.value, m.key, tab.collection_id, error)) return false;
        } else if (m.key == "baseline_hash") {
            if (!read_string(m.value, m.key, tab.baseline_hash, error)) return false;
        } else if (m.key == "content") {
            if (!read_string(m.value, m.key, tab.content, error)) return false;
        } else if (m.key == "modified") {
            if (m.value.is_null()) continue;
            if (!m.value.is_bool()) {
                error = "\"modified\" is not a boolean";
                return false;
            }
            tab.modified = m.value.boolean;
        }
    }
    return true;
}

}  // namespace

std::string session_to_json(const Session& session) {
    std::string out;
    JsonWriter w(out);
    w.begin_object();
    w.key("active_tab_index").integer(session.active_tab_index);
    w.key("tabs").begin_array();
    for (const SessionTab& t : session.tabs) {
        w.begin_object();
        w.key("kind").string(t.kind);
        w.key("id").string(t.id);
        w.key("collection_id").string(t.collection_id);
        w.key("modified").boolean(t.modified);
        w.key("baseline_hash").string(t.baseline_hash);
        w.key("content").string(t.content);
        w.end_object();
    }
    w.end_array();
    w.key("mru").begin_array();
    for (std::int64_t m : session.mru) w.integer(m);
    w.end_array();
    w.end_object();
    return out;
}

bool session_from_json(std::string_view text, Session& out, std::string& error) {
    out = Session{};
    JsonValue doc;
    JsonError err;
    if (!json_parse(text, doc, err)) {
        error = err.message();
        return false;
    }
    if (!doc.is_object()) {
        error = "the session is not an object";
        return false;
    }
    for (const JsonMember& m : doc.members) {
        if (m.key == "active_tab_index") {
            if (m.value.is_null()) continue;
            if (!m.value.is_int()) {
                error = "\"active_tab_index\" is not an integer";
                return false;
            }
            out.active_tab_index = m.value.integer;
        } else if (m.key == "tabs") {
            if (m.value.is_null()) continue;
            if (!m.value.is_array()) {
                error = "\"tabs\" is not an array";
                return false;
            }
            for (const JsonValue& e : m.value.elements) {
                SessionTab tab;
                if (!read_tab(e, tab, error)) return false;
                out.tabs.push_back(std::move(tab));
            }
        } else if (m.key == "mru") {
            if (m.value.is_null()) continue;
            if (!m.value.is_array()) {
                error = "\"mru\" is not an array";
                return false;
            }
            for (const JsonValue& e : m.value.elements) {
                if (!e.is_int()) {
                    error = "an \"mru\" entry is not an integer";
                    return false;
                }
                out.mru.push_back(e.integer);
            }
        }
    }
    return true;
}

Result_Code store_save_session(sqlite3* db, std::string_view document) {
    const Statement_Param params[] = {param_text(1, SESSION_META_KEY), param_text(2, document)};
    return execute(db, SAVE_SESSION_SQL, params);
}

std::optional<std::string> store_load_session(sqlite3* db) {
    std::vector<MetaRow> rows;
    const Statement_Param params[] = {param_text(1, SESSION_META_KEY)};
    if (read_all_rows(db, rows, LOAD_SESSION_SQL, params) != Result_Code::Ok) return std::nullopt;
    if (rows.empty() || rows.front().value.empty()) return std::nullopt;
    return std::move(rows.front().value);
}

unsigned __int128 session_parse_baseline(std::string_view text) {
    if (text.size() != 32) return 0;
    auto half = [](std::string_view h) -> std::uint64_t {
        std::uint64_t v = 0;
        for (char c : h) {
            int d;
            if (c >= '0' && c <= '9') {
                d = c - '0';
            } else if (c >= 'a' && c <= 'f') {
                d = c - 'a' + 10;
            } else if (c >= 'A' && c <= 'F') {
                d = c - 'A' + 10;
            } else {
                return 0;
            }
            v = (v << 4) | static_cast<std::uint64_t>(d);
        }
        return v;
    };
    return (static_cast<unsigned __int128>(half(text.substr(0, 16))) << 64) | half(text.substr(16));
}

}  // namespace tf
