/*
 * Turns the open tabs into a JSON document and back, and keeps that document in the store's meta
 * table. Three kinds of rows work together: the session document, a small order row with the
 * active tab and the recent order, and content rows that tabs name by key instead of holding the
 * content themselves. On the way back the document is parsed first and the order is applied to it
 * only if both carry the same generation. Reads come in a plain form and in one that reports the
 * failure and salvages what still reads. The functions share no state beyond the connection they
 * are given.
 */
#include "app/store/session.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "app/store/damaged_reads.h"
#include "app/store/rows.h"
#include "base/json.h"

namespace tf {

namespace {

// Relies on `key` being unique in meta: the first save of a key inserts its row, a later one
// overwrites the value in place. Session, order and content rows are all written with it.
constexpr std::string_view SAVE_SESSION_SQL =
    "INSERT INTO meta(key,value) VALUES(?,?) ON CONFLICT(key) DO UPDATE SET value=excluded.value";
constexpr std::string_view LOAD_SESSION_SQL = "SELECT value FROM meta WHERE key=?";
// Finds the row without asking for its value, which can then be opened by rowid through the blob
// interface.
constexpr std::string_view SELECT_META_ROWID = "SELECT rowid FROM meta WHERE key=?";
constexpr std::string_view HAS_META = "SELECT 1 FROM meta WHERE key=?";
// The keys from the prefix up to the prefix with its last character ('.') raised by one.
constexpr std::string_view SELECT_KEPT_SESSION =
    "SELECT key FROM meta WHERE key>? AND key<? AND value=? ORDER BY key LIMIT 1";
// Both bounds are exclusive, so a key that is just the prefix is not among the results.
constexpr std::string_view SELECT_CONTENT_KEYS = "SELECT key FROM meta WHERE key>? AND key<?";
constexpr std::string_view DELETE_META = "DELETE FROM meta WHERE key=?";
constexpr std::string_view SELECT_KEPT_NAMING =
    "SELECT 1 FROM meta WHERE key>? AND key<? AND instr(value,?)>0 LIMIT 1";

// The end of the key range of `prefix` (its last character, '.', raised by one).
std::string prefix_end(std::string_view prefix) {
    // Raising the last character gives the first string after all that start with the prefix: '.'
    // becomes '/', so "a.1" lies between "a." and "a/". The prefix must not be empty, as back()
    // needs a character.
    std::string end(prefix);
    ++end.back();
    return end;
}

bool read_string(const JsonValue& v, std::string_view key, std::string& out, std::string& error) {
    // A null counts as a member that is not there: `out` keeps what it had and the read goes on.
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
    // Members with other keys are passed over without an error, so a document that holds more than
    // these still loads.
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
        } else if (m.key == "content_key") {
            if (!read_string(m.value, m.key, tab.content_key, error)) return false;
        } else if (m.key == "name") {
            // Read into a plain string first because tab.name is optional. Once the member is
            // there, the tab has a name, even an empty one; without the member it has none.
            std::string name;
            if (!read_string(m.value, m.key, name, error)) return false;
            tab.name = std::move(name);
        } else if (m.key == "method") {
            if (!read_string(m.value, m.key, tab.method, error)) return false;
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

void session_tab_write(std::string& out, const SessionTab& tab, std::string_view content_key) {
    out += "{\"kind\":";
    json_append_string(out, tab.kind);
    out += ",\"id\":";
    json_append_string(out, tab.id);
    out += ",\"collection_id\":";
    json_append_string(out, tab.collection_id);
    out += tab.modified ? ",\"modified\":true" : ",\"modified\":false";
    out += ",\"baseline_hash\":";
    json_append_string(out, tab.baseline_hash);
    // The method is written only along with a name, so a tab without a name loses its method in
    // the document.
    if (tab.name) {
        out += ",\"name\":";
        json_append_string(out, *tab.name);
        out += ",\"method\":";
        json_append_string(out, tab.method);
    }
    // The key passed in wins over the tab's own. With either of them the document holds just the
    // key, and the content has to be in the row of that key; with neither, the content itself is
    // written.
    if (content_key.empty()) content_key = tab.content_key;
    if (!content_key.empty()) {
        out += ",\"content_key\":";
        json_append_string(out, content_key);
    } else {
        out += ",\"content\":";
        json_append_string(out, tab.content);
    }
    out += '}';
}

std::string session_document(const SessionParts& parts) {
    // An estimate that spares the string repeated growth, not a limit: escaped characters and the
    // keys in parts.content_keys are not counted. The 24 bytes for an mru entry cover the longest
    // 64-bit number, 20 characters, and its comma.
    std::size_t size = 64 + parts.generation.size() + 24 * parts.mru.size();
    for (const SessionTab* t : parts.tabs) {
        size += 180 + t->id.size() + t->collection_id.size() + t->baseline_hash.size() +
                t->content_key.size() + t->content.size() + (t->name ? t->name->size() : 0);
    }
    std::string out;
    out.reserve(size);
    out += "{\"active_tab_index\":";
    out += std::to_string(parts.active_tab_index);
    out += ",\"tabs\":[";
    const JsonWriteStop stop(parts.stop);
    for (std::size_t i = 0; i < parts.tabs.size(); ++i) {
        // The text returned here is cut off in the middle and is no valid JSON, so whoever sets
        // the flag must throw the result away.
        if (parts.stop && parts.stop->load(std::memory_order_relaxed)) return out;
        if (i > 0) out += ',';
        // Keys are matched to tabs by index. The list may be shorter than the tabs, or empty; a
        // tab past its end gets an empty key and falls back to its own.
        session_tab_write(
            out, *parts.tabs[i],
            i < parts.content_keys.size() ? parts.content_keys[i] : std::string_view());
    }
    out += "],\"mru\":[";
    for (std::size_t i = 0; i < parts.mru.size(); ++i) {
        if (i > 0) out += ',';
        out += std::to_string(parts.mru[i]);
    }
    out += ']';
    // Left out when empty. Such a document reads back with an empty generation, and
    // session_apply_order then accepts no order for it.
    if (!parts.generation.empty()) {
        out += ",\"generation\":";
        json_append_string(out, parts.generation);
    }
    out += '}';
    return out;
}

std::string session_to_json(const Session& session) {
    SessionParts parts;
    parts.active_tab_index = session.active_tab_index;
    // The parts only point at the tabs, so the session has to stay unchanged until the document is
    // made.
    for (const SessionTab& t : session.tabs) parts.tabs.push_back(&t);
    parts.mru = session.mru;
    parts.generation = session.generation;
    return session_document(parts);
}

std::string session_order_to_json(const SessionOrder& order) {
    std::string out;
    JsonWriter w(out);
    w.begin_object();
    w.key("generation").string(order.generation);
    w.key("active_tab_index").integer(order.active_tab_index);
    w.key("mru").begin_array();
    for (std::int64_t m : order.mru) w.integer(m);
    w.end_array();
    w.end_object();
    return out;
}

bool session_order_from_json(std::string_view text, SessionOrder& out, std::string& error) {
    out = SessionOrder{};
    JsonValue doc;
    JsonError err;
    if (!json_parse(text, doc, err)) {
        error = err.message();
        return false;
    }
    if (!doc.is_object()) {
        error = "the session order is not an object";
        return false;
    }
    const JsonValue* generation = doc.find("generation");
    const JsonValue* active = doc.find("active_tab_index");
    const JsonValue* mru = doc.find("mru");
    // Stricter than session_from_json: all three members are needed and a null is not accepted for
    // any of them, since half an order could not be applied.
    if (!generation || !generation->is_string() || !active || !active->is_int() || !mru ||
        !mru->is_array()) {
        error = "the session order lacks \"generation\", \"active_tab_index\" or \"mru\"";
        return false;
    }
    out.generation = generation->string;
    out.active_tab_index = active->integer;
    for (const JsonValue& e : mru->elements) {
        // On a failure here `out` already holds the generation, the index and the entries before
        // the bad one, so it must not be used after false.
        if (!e.is_int()) {
            error = "an \"mru\" entry is not an integer";
            return false;
        }
        out.mru.push_back(e.integer);
    }
    return true;
}

bool session_apply_order(Session& session, const SessionOrder& order) {
    // The empty check comes first because two empty generations would compare equal and let an
    // order through that belongs to no particular document. On false the session keeps the index
    // and order of its own document.
    if (session.generation.empty() || order.generation != session.generation) return false;
    session.active_tab_index = order.active_tab_index;
    session.mru = order.mru;
    return true;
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
    // Absent and null members leave the defaults of Session, and unknown ones are ignored, so "{}"
    // is a readable session without tabs.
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
                // One bad tab fails the whole document. `out` then still holds the tabs before it,
                // so callers have to go by the result.
                if (!read_tab(e, tab, error)) return false;
                out.tabs.push_back(std::move(tab));
            }
        } else if (m.key == "generation") {
            if (!read_string(m.value, m.key, out.generation, error)) return false;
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
    // Bound in place (rerun), not copied: the document may hold every open tab's body.
    StmtPtr stmt;
    if (Result_Code rc = prepare(db, stmt, SAVE_SESSION_SQL); rc != Result_Code::Ok) return rc;
    const Statement_Param params[] = {param_text(1, SESSION_META_KEY), param_text(2, document)};
    return rerun(stmt.get(), params);
}

Result_Code store_save_session_content(sqlite3* db, std::string_view key,
                                       std::string_view content) {
    // Bound in place (rerun), not copied: the content may hold a body of hundreds of megabytes.
    StmtPtr stmt;
    // Nothing checks the key here: only one that begins with SESSION_CONTENT_KEY_PREFIX is found
    // again by session_content_keys, and so by the reading and dropping of contents.
    if (Result_Code rc = prepare(db, stmt, SAVE_SESSION_SQL); rc != Result_Code::Ok) return rc;
    const Statement_Param params[] = {param_text(1, key), param_text(2, content)};
    return rerun(stmt.get(), params);
}

namespace {

// The keys of the content rows, in key order.
Result_Code session_content_keys(sqlite3* db, std::vector<std::string>& out) {
    const std::string end = prefix_end(SESSION_CONTENT_KEY_PREFIX);
    StmtPtr stmt;
    const Statement_Param params[] = {param_text(1, SESSION_CONTENT_KEY_PREFIX),
                                      param_text(2, end)};
    if (Result_Code rc = prepare(db, stmt, SELECT_CONTENT_KEYS, params); rc != Result_Code::Ok)
        return rc;
    int stepped;
    while ((stepped = sqlite3_step(stmt.get())) == SQLITE_ROW) {
        // The text is asked for before its length, the order SQLite advises, because fetching the
        // text may convert the value and change its size. The pointer holds only until the next
        // step, hence the copy.
        const unsigned char* k = sqlite3_column_text(stmt.get(), 0);
        const int n = sqlite3_column_bytes(stmt.get(), 0);
        out.emplace_back(k ? reinterpret_cast<const char*>(k) : "", static_cast<std::size_t>(n));
    }
    // After a failed step `out` keeps the keys read so far. Both callers return the error at once,
    // so nothing is dropped or read on the strength of a partial list.
    return stepped == SQLITE_DONE ? Result_Code::Ok : to_result_code(stepped);
}

// Whether a kept unreadable document names `key`: its contents stay with it.
bool kept_document_names(sqlite3* db, std::string_view key) {
    const std::string end = prefix_end(SESSION_UNREADABLE_KEY_PREFIX);
    StmtPtr stmt;
    const Statement_Param params[] = {param_text(1, SESSION_UNREADABLE_KEY_PREFIX),
                                      param_text(2, end), param_text(3, key)};
    // Every doubt is answered with true, since the caller deletes on false: only a search that ran
    // to its end without a match lets the row go. The search is for a substring, so a key that is
    // the beginning of another named key is kept as well.
    if (prepare(db, stmt, SELECT_KEPT_NAMING, params) != Result_Code::Ok || !stmt) return true;
    const int stepped = sqlite3_step(stmt.get());
    // A kept document that cannot be read may name it.
    return stepped != SQLITE_DONE;
}

}  // namespace

Result_Code store_drop_session_contents_except(sqlite3* db,
                                               const std::vector<std::string_view>& keep) {
    std::vector<std::string> keys;
    // The keys are collected before the first delete, so no query is still walking the rows while
    // they are removed.
    if (Result_Code rc = session_content_keys(db, keys); rc != Result_Code::Ok) return rc;
    StmtPtr drop;
    if (Result_Code rc = prepare(db, drop, DELETE_META); rc != Result_Code::Ok) return rc;
    for (const std::string& key : keys) {
        // The cheap test goes first: the one after it searches through the whole text of the kept
        // documents.
        if (std::find(keep.begin(), keep.end(), key) != keep.end()) continue;
        if (kept_document_names(db, key)) continue;
        const Statement_Param params[] = {param_text(1, key)};
        // No transaction is opened here, so unless the caller holds one, rows deleted before a
        // failure stay deleted.
        if (Result_Code rc = rerun(drop.get(), params); rc != Result_Code::Ok) return rc;
    }
    return Result_Code::Ok;
}

Result_Code store_has_meta(sqlite3* db, std::string_view key, bool& present) {
    // Set before anything can fail, so `present` is false after an error too; only with Ok does it
    // mean that the row is missing.
    present = false;
    StmtPtr stmt;
    const Statement_Param params[] = {param_text(1, key)};
    if (Result_Code rc = prepare(db, stmt, HAS_META, params); rc != Result_Code::Ok) return rc;
    const int stepped = sqlite3_step(stmt.get());
    if (stepped == SQLITE_ROW) {
        present = true;
        return Result_Code::Ok;
    }
    return stepped == SQLITE_DONE ? Result_Code::Ok : to_result_code(stepped);
}

std::string session_content_name(std::string_view bytes) {
    // The program writes "id" first and "name" second; the rest of a damaged row may be gone,
    // so only the start is looked at, and the name is read as the JSON string it is.
    constexpr std::string_view MEMBER = "\"name\":\"";
    // The whole of MEMBER has to lie within the first 256 bytes, and without spaces, as the
    // compact form is written. This also keeps a "name" deep inside the content from being taken
    // for this one.
    const std::size_t at = bytes.substr(0, 256).find(MEMBER);
    if (at == std::string_view::npos) return {};
    // In {"id":"7","name":"Ab"} the member is found at 10, and 10 + 8 - 1 = 17 is the quote that
    // opens the value, which the JSON parser needs to see.
    const std::size_t from = at + MEMBER.size() - 1;  // the opening quote
    for (std::size_t i = from + 1; i < bytes.size(); ++i) {
        if (bytes[i] == '\\') {
            // Skips the escaped character, so \" does not end the name, while the quote after an
            // escaped backslash does.
            ++i;
            continue;
        }
        if (bytes[i] != '"') continue;
        JsonValue v;
        JsonError err;
        // The length i + 1 - from takes in both quotes. The parser decodes the escapes; a name it
        // rejects gives an empty result, like one whose closing quote is gone.
        if (!json_parse(bytes.substr(from, i + 1 - from), v, err) || !v.is_string()) return {};
        return v.string;
    }
    return {};
}

namespace {

struct BlobCloser {
    void operator()(sqlite3_blob* b) const { sqlite3_blob_close(b); }
};
using BlobPtr = std::unique_ptr<sqlite3_blob, BlobCloser>;

// A meta value: nothing for no row or an empty value; `rc` tells a failed read.
std::optional<std::string> read_meta(sqlite3* db, std::string_view key, Result_Code* rc) {
    std::vector<MetaRow> rows;
    const Statement_Param params[] = {param_text(1, key)};
    *rc = read_all_rows(db, rows, LOAD_SESSION_SQL, params);
    if (*rc != Result_Code::Ok) return std::nullopt;
    // Both cases leave `rc` at Ok, so it is `rc` that tells a value not there from one that could
    // not be read.
    if (rows.empty() || rows.front().value.empty()) return std::nullopt;
    return std::move(rows.front().value);
}

// The same read in pieces through the blob interface, given up between two pieces once
// `*stop` is set (`rc` Interrupt): a value of hundreds of megabytes is read in one step of
// SQLite, which nothing interrupts. A value the blob interface cannot read is read whole,
// which tells why.
std::optional<std::string> read_meta_until_stopped(sqlite3* db, std::string_view key,
                                                   Result_Code* rc, const std::atomic<bool>* stop) {
    if (!stop) return read_meta(db, key, rc);
    StmtPtr stmt;
    const Statement_Param params[] = {param_text(1, key)};
    // A missing row ends up here as well: the plain read then finds nothing either and answers
    // with Ok and no value.
    if (prepare(db, stmt, SELECT_META_ROWID, params) != Result_Code::Ok || !stmt ||
        sqlite3_step(stmt.get()) != SQLITE_ROW)
        return read_meta(db, key, rc);
    // Copied out before the reset below, which ends the statement and its row.
    const sqlite3_int64 rowid = sqlite3_column_int64(stmt.get(), 0);
    stmt.reset();
    sqlite3_blob* blob = nullptr;
    if (sqlite3_blob_open(db, "main", "meta", "value", rowid, 0, &blob) != SQLITE_OK) {
        sqlite3_blob_close(blob);
        return read_meta(db, key, rc);
    }
    // 4 MiB, which is also the most that is still read after the flag is set. A value of 10 MiB
    // takes pieces of 4, 4 and 2 MiB.
    constexpr int PIECE = 4 << 20;
    const int bytes = sqlite3_blob_bytes(blob);
    std::string value;
    value.resize(static_cast<std::size_t>(bytes));
    for (int at = 0; at < bytes; at += PIECE) {
        if (stop->load(std::memory_order_relaxed)) {
            sqlite3_blob_close(blob);
            *rc = Result_Code::Interrupt;
            return std::nullopt;
        }
        if (sqlite3_blob_read(blob, value.data() + at, std::min(PIECE, bytes - at), at) !=
            SQLITE_OK) {
            sqlite3_blob_close(blob);
            // The pieces read so far are dropped and the value is read again from the start, so a
            // caller gets a whole value or a result code, not a part.
            return read_meta(db, key, rc);
        }
    }
    sqlite3_blob_close(blob);
    *rc = Result_Code::Ok;
    // The same rule as in read_meta: an empty value counts as none.
    if (value.empty()) return std::nullopt;
    return value;
}

std::optional<std::string> load_meta(sqlite3* db, std::string_view key) {
    Result_Code rc = Result_Code::Ok;
    return read_meta(db, key, &rc);
}

}  // namespace

Result_Code store_read_session_contents(sqlite3* db, std::vector<SessionContentRow>& out,
                                        const std::atomic<bool>* stop) {
    std::vector<std::string> keys;
    if (Result_Code rc = session_content_keys(db, keys); rc != Result_Code::Ok) return rc;
    for (std::string& key : keys) {
        // Checked between rows too, so that many small rows do not delay the stop. `out` keeps the
        // rows already read, and Interrupt says that they are not all.
        if (stop && stop->load(std::memory_order_relaxed)) return Result_Code::Interrupt;
        SessionContentRow row;
        Result_Code rc = Result_Code::Ok;
        row.content = read_meta_until_stopped(db, key, &rc, stop);
        // Given up, which a row SQLite was interrupted on is not.
        if (rc == Result_Code::Interrupt && stop && stop->load(std::memory_order_relaxed))
            return rc;
        // A row that fails does not end the read: it goes into `out` with its code and whatever
        // could be salvaged. Ok from this function therefore means that every row was visited, and
        // each row's `failure` has to be looked at.
        if (rc != Result_Code::Ok) {
            row.failure = rc;
            row.salvaged = store_salvage_meta_value(db, key);
        }
        // Moved only now, since the salvage above still needs the key.
        row.key = std::move(key);
        out.push_back(std::move(row));
    }
    return Result_Code::Ok;
}

SessionRowRead store_read_session(sqlite3* db) {
    SessionRowRead out;
    Result_Code rc = Result_Code::Ok;
    out.document = read_meta(db, SESSION_META_KEY, &rc);
    // Without a failure, a missing document means that no session is stored. With one, `document`
    // is empty and `salvaged` may hold the start of it.
    if (rc != Result_Code::Ok) {
        out.failure = rc;
        out.salvaged = store_salvage_meta_value(db, SESSION_META_KEY);
    }
    return out;
}

std::optional<std::int64_t> store_session_document_size(sqlite3* db) {
    StmtPtr stmt;
    const Statement_Param params[] = {param_text(1, SESSION_META_KEY)};
    if (prepare(db, stmt, SELECT_META_ROWID, params) != Result_Code::Ok || !stmt)
        return std::nullopt;
    const int stepped = sqlite3_step(stmt.get());
    // No row is a known size of 0, whereas nullopt says that the size could not be found out.
    if (stepped == SQLITE_DONE) return 0;
    if (stepped != SQLITE_ROW) return std::nullopt;
    const sqlite3_int64 rowid = sqlite3_column_int64(stmt.get(), 0);
    stmt.reset();
    // The blob interface knows a value's length from the row's first page: none of its
    // overflow pages is read.
    sqlite3_blob* blob = nullptr;
    if (sqlite3_blob_open(db, "main", "meta", "value", rowid, 0, &blob) != SQLITE_OK) {
        sqlite3_blob_close(blob);
        return std::nullopt;
    }
    const std::int64_t bytes = sqlite3_blob_bytes(blob);
    sqlite3_blob_close(blob);
    return bytes;
}

std::optional<std::string> store_find_kept_session(sqlite3* db, std::string_view bytes) {
    const std::string end = prefix_end(SESSION_UNREADABLE_KEY_PREFIX);
    StmtPtr stmt;
    const Statement_Param params[] = {param_text(1, SESSION_UNREADABLE_KEY_PREFIX),
                                      param_text(2, end), param_text(3, bytes)};
    // A failed search and a search without a match give the same answer, so nullopt does not prove
    // that these bytes are not kept yet.
    if (prepare(db, stmt, SELECT_KEPT_SESSION, params) != Result_Code::Ok || !stmt)
        return std::nullopt;
    if (sqlite3_step(stmt.get()) != SQLITE_ROW) return std::nullopt;
    const unsigned char* key = sqlite3_column_text(stmt.get(), 0);
    if (!key) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(key));
}

std::string store_salvage_meta_value(sqlite3* db, std::string_view key) {
    // The key's index holds the rowid: finding the row reads none of its value's pages.
    StmtPtr stmt;
    const Statement_Param params[] = {param_text(1, key)};
    if (prepare(db, stmt, SELECT_META_ROWID, params) != Result_Code::Ok || !stmt) return {};
    const int stepped = sqlite3_step(stmt.get());
    // The index was read to its end and has no such key, so the slow walk through the table is not
    // needed.
    if (stepped == SQLITE_DONE) return {};
    sqlite3_int64 rowid = 0;
    if (stepped == SQLITE_ROW) {
        rowid = sqlite3_column_int64(stmt.get(), 0);
    } else {
        // The key's index met damage: the row is looked for in the table's own tree.
        stmt.reset();
        const std::optional<std::int64_t> found = find_meta_rowid_past_damage(db, key);
        if (!found) return {};
        rowid = *found;
    }
    stmt.reset();
    // The blob interface reads a value from any offset, following its overflow pages only
    // as far as the offset needs: the pages before a damaged one still read.
    sqlite3_blob* raw = nullptr;
    const int opened = sqlite3_blob_open(db, "main", "meta", "value", rowid, 0, &raw);
    // Owned from here on, so that each of the returns below closes the handle.
    BlobPtr blob(raw);
    if (opened != SQLITE_OK || !blob) return {};
    const std::size_t size = static_cast<std::size_t>(sqlite3_blob_bytes(blob.get()));
    constexpr std::size_t PIECE = 64 * 1024;
    std::string out;
    while (out.size() < size) {
        // All that is in `out` at this point has been read, so its size is also the offset of the
        // next piece. A value of 150000 bytes comes in pieces of 65536, 65536 and 18928.
        const std::size_t at = out.size();
        const int want = static_cast<int>(std::min(PIECE, size - at));
        out.resize(at + static_cast<std::size_t>(want));
        if (sqlite3_blob_read(blob.get(), out.data() + at, want, static_cast<int>(at)) == SQLITE_OK)
            continue;
        // The longest start of this piece that still reads.
        int good = 0;
        // A search by halves: a read of `good` bytes works, 0 trivially, and one of `bad` bytes
        // fails. If 5000 bytes of a 65536-byte piece read, the tries go 32768, 16384, 8192, 4096
        // and on, until good is 5000 and bad is 5001.
        int bad = want;
        while (bad - good > 1) {
            const int mid = good + (bad - good) / 2;
            if (sqlite3_blob_read(blob.get(), out.data() + at, mid, static_cast<int>(at)) ==
                SQLITE_OK) {
                good = mid;
            } else {
                bad = mid;
            }
        }
        // The last try may have been a failed one, which leaves the buffer in doubt, so the good
        // length is read once more before it is kept.
        if (good > 0 &&
            sqlite3_blob_read(blob.get(), out.data() + at, good, static_cast<int>(at)) != SQLITE_OK)
            good = 0;
        // Cuts off the part that did not read. The loop ends here, so the result is an unbroken
        // start of the value, with no gap in it.
        out.resize(at + static_cast<std::size_t>(good));
        break;
    }
    return out;
}

Result_Code store_save_session_order(sqlite3* db, std::string_view document) {
    // The order has its own row, so a change of the active tab need not rewrite the tabs. It takes
    // effect on loading only while its generation matches that of the session document.
    const Statement_Param params[] = {param_text(1, SESSION_ORDER_META_KEY),
                                      param_text(2, document)};
    return execute(db, SAVE_SESSION_SQL, params);
}

std::optional<std::string> store_load_session(sqlite3* db) {
    // The result code is dropped on this path: a damaged row looks like a missing one.
    // store_read_session tells the two apart.
    return load_meta(db, SESSION_META_KEY);
}

std::optional<std::string> store_load_session_order(sqlite3* db) {
    return load_meta(db, SESSION_ORDER_META_KEY);
}

unsigned __int128 session_parse_baseline(std::string_view text) {
    // Text of another length, such as an empty baseline, gives 0, the same value as 32 zeros.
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
            // Each digit moves the earlier ones up by four bits: "1f" gives 1, then 1*16 + 15 =
            // 31. A half has 16 digits, which fill the 64 bits exactly, so nothing is shifted out.
            v = (v << 4) | static_cast<std::uint64_t>(d);
        }
        return v;
    };
    // The first 16 digits are the high half. The cast has to come before the shift, since shifting
    // a 64-bit value by 64 is undefined.
    return (static_cast<unsigned __int128>(half(text.substr(0, 16))) << 64) | half(text.substr(16));
}

}  // namespace tf
