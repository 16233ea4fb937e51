#include "app/store/sqlite_addons.h"

#include <cstring>
#include <regex>

namespace tf {

std::string_view enum_name(Result_Code rc) {
    switch (rc) {
        case Result_Code::Ok:
            return "Ok";
        case Result_Code::Error:
            return "Error";
        case Result_Code::Internal:
            return "Internal";
        case Result_Code::Perm:
            return "Perm";
        case Result_Code::Abort:
            return "Abort";
        case Result_Code::Busy:
            return "Busy";
        case Result_Code::Locked:
            return "Locked";
        case Result_Code::NoMem:
            return "NoMem";
        case Result_Code::ReadOnly:
            return "ReadOnly";
        case Result_Code::Interrupt:
            return "Interrupt";
        case Result_Code::IOErr:
            return "IOErr";
        case Result_Code::Corrupt:
            return "Corrupt";
        case Result_Code::NotFound:
            return "NotFound";
        case Result_Code::Full:
            return "Full";
        case Result_Code::CantOpen:
            return "CantOpen";
        case Result_Code::Protocol:
            return "Protocol";
        case Result_Code::Empty:
            return "Empty";
        case Result_Code::Schema:
            return "Schema";
        case Result_Code::TooBig:
            return "TooBig";
        case Result_Code::Constraint:
            return "Constraint";
        case Result_Code::Mismatch:
            return "Mismatch";
        case Result_Code::Misuse:
            return "Misuse";
        case Result_Code::NoLFS:
            return "NoLFS";
        case Result_Code::Auth:
            return "Auth";
        case Result_Code::Format:
            return "Format";
        case Result_Code::Range:
            return "Range";
        case Result_Code::NotADB:
            return "NotADB";
        case Result_Code::Notice:
            return "Notice";
        case Result_Code::Warning:
            return "Warning";
        case Result_Code::Row:
            return "Row";
        case Result_Code::Done:
            return "Done";
        case Result_Code::Error_Missing_Collseq:
            return "Error_Missing_Collseq";
        case Result_Code::Error_Retry:
            return "Error_Retry";
        case Result_Code::Error_Snapshot:
            return "Error_Snapshot";
        case Result_Code::IOErr_Read:
            return "IOErr_Read";
        case Result_Code::IOErr_Short_Read:
            return "IOErr_Short_Read";
        case Result_Code::IOErr_Write:
            return "IOErr_Write";
        case Result_Code::IOErr_Fsync:
            return "IOErr_Fsync";
        case Result_Code::IOErr_Dir_Fsync:
            return "IOErr_Dir_Fsync";
        case Result_Code::IOErr_Truncate:
            return "IOErr_Truncate";
        case Result_Code::IOErr_Fstat:
            return "IOErr_Fstat";
        case Result_Code::IOErr_Unlock:
            return "IOErr_Unlock";
        case Result_Code::IOErr_Rdlock:
            return "IOErr_Rdlock";
        case Result_Code::IOErr_Delete:
            return "IOErr_Delete";
        case Result_Code::IOErr_Blocked:
            return "IOErr_Blocked";
        case Result_Code::IOErr_Nomem:
            return "IOErr_Nomem";
        case Result_Code::IOErr_Access:
            return "IOErr_Access";
        case Result_Code::IOErr_Checkreservedlock:
            return "IOErr_Checkreservedlock";
        case Result_Code::IOErr_Lock:
            return "IOErr_Lock";
        case Result_Code::IOErr_Close:
            return "IOErr_Close";
        case Result_Code::IOErr_Dir_Close:
            return "IOErr_Dir_Close";
        case Result_Code::IOErr_Shmopen:
            return "IOErr_Shmopen";
        case Result_Code::IOErr_Shmsize:
            return "IOErr_Shmsize";
        case Result_Code::IOErr_Shmlock:
            return "IOErr_Shmlock";
        case Result_Code::IOErr_Shmmap:
            return "IOErr_Shmmap";
        case Result_Code::IOErr_Seek:
            return "IOErr_Seek";
        case Result_Code::IOErr_Delete_Noent:
            return "IOErr_Delete_Noent";
        case Result_Code::IOErr_Mmap:
            return "IOErr_Mmap";
        case Result_Code::IOErr_Gettemppath:
            return "IOErr_Gettemppath";
        case Result_Code::IOErr_Convpath:
            return "IOErr_Convpath";
        case Result_Code::IOErr_Vnode:
            return "IOErr_Vnode";
        case Result_Code::IOErr_Auth:
            return "IOErr_Auth";
        case Result_Code::IOErr_Begin_Atomic:
            return "IOErr_Begin_Atomic";
        case Result_Code::IOErr_Commit_Atomic:
            return "IOErr_Commit_Atomic";
        case Result_Code::IOErr_Rollback_Atomic:
            return "IOErr_Rollback_Atomic";
        case Result_Code::IOErr_Data:
            return "IOErr_Data";
        case Result_Code::IOErr_Corruptfs:
            return "IOErr_Corruptfs";
        case Result_Code::Locked_Sharedcache:
            return "Locked_Sharedcache";
        case Result_Code::Locked_Vtab:
            return "Locked_Vtab";
        case Result_Code::Busy_Recovery:
            return "Busy_Recovery";
        case Result_Code::Busy_Snapshot:
            return "Busy_Snapshot";
        case Result_Code::Busy_Timeout:
            return "Busy_Timeout";
        case Result_Code::CantOpen_Notempdir:
            return "CantOpen_Notempdir";
        case Result_Code::CantOpen_Isdir:
            return "CantOpen_Isdir";
        case Result_Code::CantOpen_Fullpath:
            return "CantOpen_Fullpath";
        case Result_Code::CantOpen_Convpath:
            return "CantOpen_Convpath";
        case Result_Code::CantOpen_Dirtywal:
            return "CantOpen_Dirtywal";
        case Result_Code::CantOpen_Symlink:
            return "CantOpen_Symlink";
        case Result_Code::Corrupt_Vtab:
            return "Corrupt_Vtab";
        case Result_Code::Corrupt_Sequence:
            return "Corrupt_Sequence";
        case Result_Code::Corrupt_Index:
            return "Corrupt_Index";
        case Result_Code::ReadOnly_Recovery:
            return "ReadOnly_Recovery";
        case Result_Code::ReadOnly_Cantlock:
            return "ReadOnly_Cantlock";
        case Result_Code::ReadOnly_Rollback:
            return "ReadOnly_Rollback";
        case Result_Code::ReadOnly_Dbmoved:
            return "ReadOnly_Dbmoved";
        case Result_Code::ReadOnly_Cantinit:
            return "ReadOnly_Cantinit";
        case Result_Code::ReadOnly_Directory:
            return "ReadOnly_Directory";
        case Result_Code::Abort_Rollback:
            return "Abort_Rollback";
        case Result_Code::Constraint_Check:
            return "Constraint_Check";
        case Result_Code::Constraint_Commithook:
            return "Constraint_Commithook";
        case Result_Code::Constraint_Foreignkey:
            return "Constraint_Foreignkey";
        case Result_Code::Constraint_Function:
            return "Constraint_Function";
        case Result_Code::Constraint_Notnull:
            return "Constraint_Notnull";
        case Result_Code::Constraint_Primarykey:
            return "Constraint_Primarykey";
        case Result_Code::Constraint_Trigger:
            return "Constraint_Trigger";
        case Result_Code::Constraint_Unique:
            return "Constraint_Unique";
        case Result_Code::Constraint_Vtab:
            return "Constraint_Vtab";
        case Result_Code::Constraint_Rowid:
            return "Constraint_Rowid";
        case Result_Code::Constraint_Pinned:
            return "Constraint_Pinned";
        case Result_Code::Constraint_Datatype:
            return "Constraint_Datatype";
        case Result_Code::Notice_Recover_Wal:
            return "Notice_Recover_Wal";
        case Result_Code::Notice_Recover_Rollback:
            return "Notice_Recover_Rollback";
        case Result_Code::Warning_Autoindex:
            return "Warning_Autoindex";
        case Result_Code::Auth_User:
            return "Auth_User";
        case Result_Code::Ok_Load_Permanently:
            return "Ok_Load_Permanently";
        case Result_Code::Ok_Symlink:
            return "Ok_Symlink";
    }
    return "Unknown";
}

std::string_view enum_name(Capture_Error e) {
    return e == Capture_Error::No_Capture ? "No_Capture" : "None";
}

std::string regex_error_text(const Regex_Error& e) {
    if (const auto* c = std::get_if<Capture_Error>(&e)) return std::string(enum_name(*c));
    return std::get<std::string>(e);
}

std::pair<std::string, Regex_Error> match_and_return_capture(std::string_view pattern,
                                                             std::string_view subject) {
    std::regex re;
    try {
        re.assign(pattern.begin(), pattern.end(), std::regex::ECMAScript);
    } catch (const std::regex_error& e) {
        return {std::string(), Regex_Error{std::string(e.what())}};
    }
    std::match_results<std::string_view::const_iterator> m;
    if (!std::regex_search(subject.begin(), subject.end(), m, re) || m.size() < 2 ||
        !m[1].matched) {
        return {std::string(), Regex_Error{Capture_Error::No_Capture}};
    }
    return {m[1].str(), Regex_Error{Capture_Error::None}};
}

std::pair<std::string, Regex_Error> sqlite_tag_column(std::string_view tag) {
    // Same result as the pattern sqlite:"(.*?)" (no line breaks in the capture, as '.' does
    // not match them), without compiling a pattern for every field of every read.
    static constexpr std::string_view PREFIX = "sqlite:\"";
    std::size_t from = 0;
    while ((from = tag.find(PREFIX, from)) != std::string_view::npos) {
        std::size_t start = from + PREFIX.size();
        std::size_t end = start;
        while (end < tag.size() && tag[end] != '"' && tag[end] != '\n' && tag[end] != '\r') ++end;
        if (end < tag.size() && tag[end] == '"')
            return {std::string(tag.substr(start, end - start)), Regex_Error{Capture_Error::None}};
        from = from + 1;
    }
    return {std::string(), Regex_Error{Capture_Error::No_Capture}};
}

namespace {

template <class>
inline constexpr bool always_false [[maybe_unused]] = false;  // only in discarded branches

Result_Code bind_one(sqlite3_stmt* stmt, const Statement_Param& p) {
    const int i = p.index;
    return std::visit(
        [&](const auto& v) -> Result_Code {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, std::monostate>) {
                return to_result_code(sqlite3_bind_null(stmt, i));
            } else if constexpr (std::is_same_v<V, std::int32_t>) {
                return to_result_code(sqlite3_bind_int(stmt, i, v));
            } else if constexpr (std::is_same_v<V, std::int64_t>) {
                return to_result_code(sqlite3_bind_int64(stmt, i, v));
            } else if constexpr (std::is_same_v<V, double>) {
                logf(LogLevel::Error, "unhandled parameter type %v", v);
                return Result_Code::Internal;
            } else if constexpr (std::is_same_v<V, std::span<const std::uint8_t>>) {
                return to_result_code(
                    sqlite3_bind_blob64(stmt, i, v.data(), v.size(), SQLITE_TRANSIENT));
            } else if constexpr (std::is_same_v<V, bool>) {
                return to_result_code(sqlite3_bind_int(stmt, i, v ? 1 : 0));
            } else if constexpr (std::is_same_v<V, std::string_view>) {
                // A text without data is the empty text, never NULL: NOT NULL columns take it.
                const char* data = v.data() ? v.data() : "";
                return to_result_code(
                    sqlite3_bind_text64(stmt, i, data, v.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
            } else {
                static_assert(always_false<V>);
            }
        },
        p.value);
}

}  // namespace

Result_Code bind_params(sqlite3_stmt* stmt, Params params) {
    if (!stmt) return Result_Code::Ok;
    for (const Statement_Param& p : params) {
        if (Result_Code rc = bind_one(stmt, p); rc != Result_Code::Ok) return rc;
    }
    return Result_Code::Ok;
}

Result_Code prepare(sqlite3* db, StmtPtr& out, std::string_view sql, Params params) {
    out.reset();
    // SQLite reads a NUL-terminated copy: the text ends at its first NUL.
    const std::string copy(sql);
    sqlite3_stmt* raw = nullptr;
    const int rc = sqlite3_prepare_v2(db, copy.c_str(), static_cast<int>(std::strlen(copy.c_str())),
                                      &raw, nullptr);
    StmtPtr stmt(raw);
    if (rc != SQLITE_OK) return to_result_code(rc);
    if (Result_Code b = bind_params(stmt.get(), params); b != Result_Code::Ok) return b;
    if (stmt && !params.empty()) {
        // Expanding proves the bound statement can be rendered; the text holds the bound
        // values (secrets among them), so it is released at once and never logged.
        char* expanded = sqlite3_expanded_sql(stmt.get());
        if (!expanded) {
            log(LogLevel::Error, "Unable to allocate memory while expanding the sql statement");
        }
        sqlite3_free(expanded);
    }
    out = std::move(stmt);
    return Result_Code::Ok;
}

Result_Code step_to_done(sqlite3_stmt* stmt) {
    if (!stmt) return Result_Code::Ok;
    int rc;
    do {
        rc = sqlite3_step(stmt);
    } while (rc == SQLITE_ROW);
    return rc == SQLITE_DONE ? Result_Code::Ok : to_result_code(rc);
}

Result_Code rerun(sqlite3_stmt* stmt, Params params) {
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    if (Result_Code rc = bind_params(stmt, params); rc != Result_Code::Ok) return rc;
    Result_Code rc = step_to_done(stmt);
    sqlite3_reset(stmt);  // releases the statement's read/write locks until its next use
    return rc;
}

Result_Code execute(sqlite3* db, std::string_view sql, Params params) {
    StmtPtr stmt;
    if (Result_Code rc = prepare(db, stmt, sql, params); rc != Result_Code::Ok) return rc;
    return step_to_done(stmt.get());
}

}  // namespace tf
