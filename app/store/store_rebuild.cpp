// Sections: reading the damaged file row by row; writing the new store; putting it in place.
#include "app/store/store_rebuild.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "app/store/damaged_reads.h"
#include "app/store/repository.h"
#include "app/store/rows.h"
#include "app/store/session.h"
#include "app/store/sqlite_addons.h"
#include "app/store/store.h"
#include "app/store/transaction.h"
#include "base/json.h"
#include "base/log.h"

namespace tf {

namespace {

// ---- Reading the damaged file row by row ----------------------------------------------

// The row ids of a table are listed twice: once as SQLite likes best (through an index when
// one holds them all) and once from the table's own tree, read past its damaged pages, so
// that a damaged page of one of the two hides no row the other can name.
constexpr std::string_view META_ROWIDS = "SELECT rowid FROM meta";
constexpr std::string_view META_ROWIDS_OF_TABLE =
    "SELECT rowid FROM meta NOT INDEXED WHERE rowid>=? ORDER BY rowid";
constexpr std::string_view META_AT = "SELECT key,value FROM meta WHERE rowid=?";
constexpr std::string_view META_KEY_AT = "SELECT key FROM meta WHERE rowid=?";
constexpr std::string_view COOKIE_ROWIDS = "SELECT rowid FROM cookies";
constexpr std::string_view COOKIE_ROWIDS_OF_TABLE =
    "SELECT rowid FROM cookies NOT INDEXED WHERE rowid>=? ORDER BY rowid";
constexpr std::string_view COOKIE_AT = "SELECT workspace_id,line FROM cookies WHERE rowid=?";
constexpr std::string_view CONTENT_ROWIDS = "SELECT rowid FROM request_contents";
constexpr std::string_view CONTENT_ROWIDS_OF_TABLE =
    "SELECT rowid FROM request_contents NOT INDEXED WHERE rowid>=? ORDER BY rowid";
constexpr std::string_view CONTENT_AT =
    "SELECT request_id,content_json FROM request_contents WHERE rowid=?";
constexpr std::string_view CONTENT_OF =
    "SELECT content_json FROM request_contents WHERE request_id=?";

constexpr std::string_view INSERT_COOKIE = "INSERT INTO cookies(workspace_id,line) VALUES(?,?)";
constexpr std::string_view INSERT_CONTENT =
    "INSERT OR REPLACE INTO request_contents(request_id,content_json) VALUES(?,?)";
constexpr std::string_view HAS_CONTENT = "SELECT 1 FROM request_contents WHERE request_id=?";

// The meta rows the new store writes itself.
bool written_anew(std::string_view key, bool copy_session) {
    if (key == "schema_version" || key == "active_workspace_id") return true;
    return !copy_session && (key == SESSION_META_KEY || key == SESSION_ORDER_META_KEY ||
                             key.starts_with(SESSION_CONTENT_KEY_PREFIX));
}

std::string column_text(sqlite3_stmt* stmt, int col) {
    const auto* text = sqlite3_column_text(stmt, col);
    if (!text) return {};
    return std::string(reinterpret_cast<const char*>(text),
                       static_cast<std::size_t>(sqlite3_column_bytes(stmt, col)));
}

// The row ids both listings reach; `complete` tells whether one of them read to its end.
std::vector<std::int64_t> readable_rowids(sqlite3* db, std::string_view by_index,
                                          std::string_view by_table, bool* complete) {
    std::set<std::int64_t> ids;
    *complete = false;
    StmtPtr stmt;
    if (prepare(db, stmt, by_index) == Result_Code::Ok && stmt) {
        int rc;
        while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW)
            ids.insert(sqlite3_column_int64(stmt.get(), 0));
        if (rc == SQLITE_DONE) *complete = true;
    }
    std::vector<RowidRow> walked;
    bool walked_all = false;
    if (read_rows_past_damage(db, by_table, walked, &walked_all) == Result_Code::Ok && walked_all)
        *complete = true;
    for (const RowidRow& row : walked) ids.insert(row.rowid);
    return {ids.begin(), ids.end()};
}

// Steps a prepared one-row read of row `rowid`: true with the row in `stmt` to read.
bool read_row_at(sqlite3_stmt* stmt, std::int64_t rowid) {
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    sqlite3_bind_int64(stmt, 1, rowid);
    return sqlite3_step(stmt) == SQLITE_ROW;
}

// ---- Writing the new store ------------------------------------------------------------

class RebuildWriter {
public:
    RebuildWriter(sqlite3* damaged, sqlite3* fresh, bool copy_session, StoreRebuildReport& report,
                  const HeldContents& held)
        : old_(damaged), new_(fresh), copy_session_(copy_session), report_(report), held_(held) {}

    // The first failure of a write to the new store (a read of the damaged one costs its
    // row and goes on).
    Result_Code failure() const { return failure_; }

    void meta() {
        bool complete = false;
        const std::vector<std::int64_t> ids =
            readable_rowids(old_, META_ROWIDS, META_ROWIDS_OF_TABLE, &complete);
        if (!complete) ++report_.meta_left_out;  // some rows could not even be named
        StmtPtr at, key_at;
        if (!prepare_read(at, META_AT) || !prepare_read(key_at, META_KEY_AT)) return;
        for (const std::int64_t id : ids) {
            if (read_row_at(at.get(), id)) {
                const std::string key = column_text(at.get(), 0);
                if (written_anew(key, copy_session_)) continue;
                std::string value = column_text(at.get(), 1);
                if (!write(store_set_meta(new_, key, value))) return;
                ++report_.meta_kept;
                // Its tabs may hold contents the damaged file lost.
                if (key == SESSION_META_KEY) {
                    session_document_ = std::move(value);
                } else if (key.starts_with(SESSION_CONTENT_KEY_PREFIX)) {
                    session_content_rows_.emplace(key, std::move(value));
                }
                continue;
            }
            // The value cannot be read; its key often still can.
            const std::string key =
                read_row_at(key_at.get(), id) ? column_text(key_at.get(), 0) : std::string();
            if (key == SESSION_ORDER_META_KEY) continue;  // follows the session's document
            // A tab's content is the session's as much as its document is.
            const bool session =
                key == SESSION_META_KEY || key.starts_with(SESSION_CONTENT_KEY_PREFIX);
            if (!session) {
                if (key.empty()) {
                    log(LogLevel::Warning, "A stored value could not be read; it is left out");
                } else {
                    logf(LogLevel::Warning, "The stored value %q could not be read; it is left out",
                         key);
                }
                ++report_.meta_left_out;
                continue;
            }
            if (!copy_session_) continue;
            const bool document = key == SESSION_META_KEY;
            if (document) report_.session_left_out = true;
            const std::string salvaged = store_salvage_meta_value(old_, key);
            std::string kept;
            if (!salvaged.empty()) {
                kept = std::string(SESSION_UNREADABLE_KEY_PREFIX) + ulid_encode(ulid_generate());
                if (!write(store_set_meta(new_, kept, salvaged))) return;
                logf(LogLevel::Warning, "Kept what could be read of the session row %q under %q",
                     key, kept);
            }
            if (document) {
                report_.session_kept_key = std::move(kept);
            } else {
                report_.session_contents_unread.push_back(
                    {key, std::move(kept), session_content_name(salvaged)});
            }
        }
    }

    void cookies() {
        bool complete = false;
        const std::vector<std::int64_t> ids =
            readable_rowids(old_, COOKIE_ROWIDS, COOKIE_ROWIDS_OF_TABLE, &complete);
        if (!complete) ++report_.cookies_left_out;
        StmtPtr at, insert;
        if (!prepare_read(at, COOKIE_AT) || !prepare_write(insert, INSERT_COOKIE)) return;
        for (const std::int64_t id : ids) {
            if (!read_row_at(at.get(), id)) {
                ++report_.cookies_left_out;
                continue;
            }
            const std::string workspace = column_text(at.get(), 0);
            const std::string line = column_text(at.get(), 1);
            const Statement_Param p[] = {param_text(1, workspace), param_text(2, line)};
            if (!write(rerun(insert.get(), p))) return;
            ++report_.cookies_kept;
        }
    }

    // Every content row that reads; the tree save then drops those of requests it lacks.
    void contents() {
        bool complete = false;
        const std::vector<std::int64_t> ids =
            readable_rowids(old_, CONTENT_ROWIDS, CONTENT_ROWIDS_OF_TABLE, &complete);
        StmtPtr at, insert;
        if (!prepare_read(at, CONTENT_AT) || !prepare_write(insert, INSERT_CONTENT)) return;
        bool all_read = complete;
        for (const std::int64_t id : ids) {
            if (!read_row_at(at.get(), id)) {
                all_read = false;  // counted per request, below
                continue;
            }
            const std::string request = column_text(at.get(), 0);
            const std::string json = column_text(at.get(), 1);
            const Statement_Param p[] = {param_text(1, request), param_text(2, json)};
            if (!write(rerun(insert.get(), p))) return;
        }
        contents_whole_ = all_read;
    }

    // After the tree save: each request of the tree without a content row in the new store
    // is looked up in the damaged one by its id (and its old id); what is found there is
    // written, what cannot be read is left out, and a request that never had one has none.
    void missing_contents(const std::vector<Workspace>& workspaces, const ContentAliases* aliases) {
        StmtPtr has, of, insert;
        if (!prepare_write(has, HAS_CONTENT) || !prepare_read(of, CONTENT_OF) ||
            !prepare_write(insert, INSERT_CONTENT))
            return;
        std::vector<const Collection*> stack;
        for (const Workspace& ws : workspaces) {
            for (auto it = ws.collections.rbegin(); it != ws.collections.rend(); ++it)
                stack.push_back(it->get());
            while (!stack.empty()) {
                const Collection* c = stack.back();
                stack.pop_back();
                bool lost_here = false;
                for (const Request& r : c->requests) {
                    if (failure_ != Result_Code::Ok) return;
                    const std::string id = ulid_encode(r.id);
                    const Statement_Param idp[] = {param_text(1, id)};
                    if (bind_params_again(has.get(), idp) == SQLITE_ROW) {
                        ++report_.contents_kept;
                        continue;
                    }
                    // Every content row was read: this request never had one (a lookup by
                    // id would go through the table's index, which may be what is damaged).
                    if (contents_whole_) continue;
                    std::vector<std::string> names{id};
                    if (aliases) {
                        if (auto a = aliases->find(r.id); a != aliases->end())
                            names.push_back(a->second);
                    }
                    bool unreadable = false;
                    bool found = false;
                    for (const std::string& name : names) {
                        const Statement_Param np[] = {param_text(1, name)};
                        const int rc = bind_params_again(of.get(), np);
                        if (rc == SQLITE_ROW) {
                            const std::string json = column_text(of.get(), 0);
                            const Statement_Param p[] = {param_text(1, id), param_text(2, json)};
                            if (!write(rerun(insert.get(), p))) return;
                            found = true;
                            break;
                        }
                        if (rc != SQLITE_DONE) unreadable = true;
                    }
                    if (found) {
                        ++report_.contents_kept;
                    } else if (unreadable) {
                        if (std::optional<std::string> doc = held_content(r.id, id)) {
                            const Statement_Param p[] = {param_text(1, id), param_text(2, *doc)};
                            if (!write(rerun(insert.get(), p))) return;
                            ++report_.contents_kept;
                            ++report_.contents_from_tabs;
                            continue;
                        }
                        ++report_.contents_left_out;
                        report_.requests_missing_contents.push_back(r.id);
                        lost_here = true;
                    }
                }
                if (lost_here) report_.collections_missing_contents.push_back(c->name);
                std::vector<const Collection*> kids;
                for (const Collection* k = c->first.get(); k; k = k->next.get()) kids.push_back(k);
                stack.insert(stack.end(), kids.rbegin(), kids.rend());
            }
        }
    }

    bool write(Result_Code rc) {
        if (rc == Result_Code::Ok) return true;
        if (failure_ == Result_Code::Ok) failure_ = rc;
        return false;
    }

private:
    // What an open tab holds of request `id` as it was stored: the program's tabs first, then
    // the unmodified request tabs of the copied session (read once, when first needed).
    std::optional<std::string> held_content(Ulid id, const std::string& id_text) {
        if (held_) {
            if (std::optional<std::string> doc = held_(id)) return doc;
        }
        if (!session_read_) {
            session_read_ = true;
            Session session;
            std::string error;
            if (!session_document_.empty() &&
                session_from_json(session_document_, session, error)) {
                for (SessionTab& tab : session.tabs) {
                    if (tab.content.empty() && !tab.content_key.empty()) {
                        const auto row = session_content_rows_.find(tab.content_key);
                        if (row != session_content_rows_.end())
                            tab.content = std::move(row->second);
                    }
                    if (tab.kind != "request" || tab.modified || tab.content.empty()) continue;
                    session_contents_.emplace(tab.id, std::move(tab.content));
                }
            }
            std::string().swap(session_document_);
            session_content_rows_.clear();
        }
        const auto it = session_contents_.find(id_text);
        if (it == session_contents_.end()) return std::nullopt;
        // A tab's document that does not read would only stand for the lost one.
        JsonValue doc;
        JsonError err;
        if (!json_parse(it->second, doc, err) || !doc.is_object()) return std::nullopt;
        return it->second;
    }

    bool prepare_read(StmtPtr& stmt, std::string_view sql) {
        // The damaged file's schema reads (the open read it): a failure here is damage too,
        // and costs what the statement would have read.
        return prepare(old_, stmt, sql) == Result_Code::Ok && stmt;
    }
    bool prepare_write(StmtPtr& stmt, std::string_view sql) {
        return write(prepare(new_, stmt, sql));
    }
    static int bind_params_again(sqlite3_stmt* stmt, Params p) {
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
        if (bind_params(stmt, p) != Result_Code::Ok) return SQLITE_ERROR;
        return sqlite3_step(stmt);
    }

    sqlite3* old_;
    sqlite3* new_;
    bool copy_session_;
    StoreRebuildReport& report_;
    const HeldContents& held_;
    Result_Code failure_ = Result_Code::Ok;
    bool contents_whole_ = false;   // every content row of the damaged file was copied
    std::string session_document_;  // the session row copied, until its tabs are read
    // The rows of the tabs' contents copied (by key), until the tabs are read.
    std::unordered_map<std::string, std::string> session_content_rows_;
    bool session_read_ = false;
    std::unordered_map<std::string, std::string> session_contents_;  // by request id text
};

void remove_file(const std::filesystem::path& p) {
    ::unlink(p.c_str());
}

// Removes the new store and the files SQLite may have left beside it.
void remove_rebuilt(const std::filesystem::path& target) {
    for (const char* suffix : {"", "-journal", "-wal", "-shm"})
        remove_file(target.string() + suffix);
}

void sync_folder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

std::string code_text(Result_Code rc) {
    return sqlite3_errstr(static_cast<int>(rc));
}

}  // namespace

bool store_write_rebuilt(sqlite3* damaged, const std::filesystem::path& target,
                         const std::vector<Workspace>& workspaces, Ulid active_id,
                         const ContentAliases* aliases, bool copy_session,
                         StoreRebuildReport& report, const HeldContents& held) {
    remove_rebuilt(target);
    auto fail = [&](std::string why) {
        report.error = std::move(why);
        logf(LogLevel::Error, "Failed to rebuild the store as %q: %s", target.string(),
             report.error);
        remove_rebuilt(target);
        return false;
    };
    {
        // Made here so that it never exists with a wider mode (request contents hold
        // credentials).
        const int fd = ::open(target.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) return fail(std::strerror(errno));
        ::close(fd);
    }
    Result_Code rc = Result_Code::Ok;
    {
        sqlite3* raw = nullptr;
        const int opened = sqlite3_open_v2(target.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
        DbPtr db(raw);
        if (opened != SQLITE_OK) return fail(code_text(to_result_code(opened)));
        // A rollback journal of its own while it is written: no log of it is left beside it
        // when it takes the store's name (the open turns it to WAL).
        if (!store_init_schema(db.get()) || !store_migrate(db.get(), 1))
            return fail(sqlite3_errmsg(db.get()));
        StoreTransaction tx(db.get(), TransactionMode::Immediate);
        rc = tx.begun();
        RebuildWriter w(damaged, db.get(), copy_session, report, held);
        if (rc == Result_Code::Ok) {
            w.meta();
            if (w.failure() == Result_Code::Ok) w.cookies();
            if (w.failure() == Result_Code::Ok) w.contents();
            rc = w.failure();
        }
        if (rc == Result_Code::Ok) {
            ContentAliases adopted = aliases ? *aliases : ContentAliases{};
            if (!store_save(db.get(), workspaces, active_id, &adopted)) rc = Result_Code::Error;
        }
        if (rc == Result_Code::Ok) {
            w.missing_contents(workspaces, aliases);
            rc = w.failure();
        }
        if (rc == Result_Code::Ok) rc = tx.commit();
        if (rc != Result_Code::Ok) {
            const std::string why = rc == Result_Code::Error && sqlite3_errcode(db.get()) != 0
                                        ? std::string(sqlite3_errmsg(db.get()))
                                        : code_text(rc);
            tx.rollback();
            db.reset();
            return fail(why);
        }
    }
    logf(LogLevel::Info,
         "Rebuilt the store as %q: %d request contents (%d of them from open tabs), %d cookies "
         "and %d stored values kept; %d request contents, %d cookies and %d stored values left "
         "out",
         target.string(), report.contents_kept, report.contents_from_tabs, report.cookies_kept,
         report.meta_kept, report.contents_left_out, report.cookies_left_out, report.meta_left_out);
    return true;
}

// ---- Putting it in place ----------------------------------------------------------------

bool store_rebuild(RecordsState& records, const std::filesystem::path& folder, bool copy_session,
                   StoreRebuildReport& report, const HeldContents& held) {
    const std::filesystem::path path = folder / STORE_FILE_NAME;
    const std::filesystem::path rebuilt = path.string() + std::string(STORE_REBUILD_SUFFIX);
    if (!records.store) {
        report.error = "the store is not open";
        return false;
    }
    // Without a copy of the damaged file, the file itself is the only one: it stays.
    if (records.store_damaged_copy.empty()) {
        report.error = "no copy of the damaged file could be kept";
        logf(LogLevel::Error, "The store %q is not rebuilt: %s", path.string(), report.error);
        return false;
    }
    const Workspace* active = records_active_workspace(records);
    if (!store_write_rebuilt(records.store.get(), rebuilt, records.workspaces,
                             active ? active->id : Ulid(), &records.content_aliases, copy_session,
                             report, held))
        return false;

    // The damaged file is closed as it is (store_mark_damaged keeps its log out of it); its
    // log and shared-memory file must not meet the new file, whose name they carry.
    store_mark_damaged(records);
    store_close(records);
    remove_file(path.string() + "-shm");
    remove_file(path.string() + "-wal");
    if (::rename(rebuilt.c_str(), path.c_str()) != 0) {
        report.error = std::strerror(errno);
        logf(LogLevel::Error, "Failed to put the rebuilt store %q in place: %s", rebuilt.string(),
             report.error);
        remove_rebuilt(rebuilt);
        ensure_store_open_in(records, folder);  // the damaged file, read as it was
        return false;
    }
    sync_folder(folder);
    records.store_damaged = false;
    if (!ensure_store_open_in(records, folder)) {
        report.error = "the rebuilt store could not be opened";
        logf(LogLevel::Error, "The rebuilt store %q could not be opened", path.string());
        return false;
    }
    store_mark_loaded(records.store.get());
    records.store_loaded = true;
    records.content_aliases.clear();
    logf(LogLevel::Warning, "Rebuilt the damaged store %q; the damaged file is kept as %q",
         path.string(), records.store_damaged_copy);
    return true;
}

}  // namespace tf
