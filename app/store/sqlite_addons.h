// Statement add-ons over the SQLite C interface: every statement of the store goes through
// `prepare` (compile + bind typed parameters), `execute` (run, rows dropped) or
// `read_all_rows` (rows into row records whose fields name their columns in a tag).
// The layer keeps no state between calls; every call works on the caller's connection.
//
// Bound values may be secrets (passwords, tokens): nothing here ever logs SQL with its
// values written in.
#pragma once

#include <sqlite3.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "base/log.h"

namespace tf {

// SQLite's result codes, primary and extended, with SQLite's values.
enum class Result_Code : std::int32_t {
    Ok = 0,
    Error = 1,
    Internal = 2,
    Perm = 3,
    Abort = 4,
    Busy = 5,
    Locked = 6,
    NoMem = 7,
    ReadOnly = 8,
    Interrupt = 9,
    IOErr = 10,
    Corrupt = 11,
    NotFound = 12,
    Full = 13,
    CantOpen = 14,
    Protocol = 15,
    Empty = 16,
    Schema = 17,
    TooBig = 18,
    Constraint = 19,
    Mismatch = 20,
    Misuse = 21,
    NoLFS = 22,
    Auth = 23,
    Format = 24,
    Range = 25,
    NotADB = 26,
    Notice = 27,
    Warning = 28,
    Row = 100,
    Done = 101,
    Error_Missing_Collseq = 257,
    Error_Retry = 513,
    Error_Snapshot = 769,
    IOErr_Read = 266,
    IOErr_Short_Read = 522,
    IOErr_Write = 778,
    IOErr_Fsync = 1034,
    IOErr_Dir_Fsync = 1290,
    IOErr_Truncate = 1546,
    IOErr_Fstat = 1802,
    IOErr_Unlock = 2058,
    IOErr_Rdlock = 2314,
    IOErr_Delete = 2570,
    IOErr_Blocked = 2826,
    IOErr_Nomem = 3082,
    IOErr_Access = 3338,
    IOErr_Checkreservedlock = 3594,
    IOErr_Lock = 3850,
    IOErr_Close = 4106,
    IOErr_Dir_Close = 4362,
    IOErr_Shmopen = 4618,
    IOErr_Shmsize = 4874,
    IOErr_Shmlock = 5130,
    IOErr_Shmmap = 5386,
    IOErr_Seek = 5642,
    IOErr_Delete_Noent = 5898,
    IOErr_Mmap = 6154,
    IOErr_Gettemppath = 6410,
    IOErr_Convpath = 6666,
    IOErr_Vnode = 6922,
    IOErr_Auth = 7178,
    IOErr_Begin_Atomic = 7434,
    IOErr_Commit_Atomic = 7690,
    IOErr_Rollback_Atomic = 7946,
    IOErr_Data = 8202,
    IOErr_Corruptfs = 8458,
    Locked_Sharedcache = 262,
    Locked_Vtab = 518,
    Busy_Recovery = 261,
    Busy_Snapshot = 517,
    Busy_Timeout = 773,
    CantOpen_Notempdir = 270,
    CantOpen_Isdir = 526,
    CantOpen_Fullpath = 782,
    CantOpen_Convpath = 1038,
    CantOpen_Dirtywal = 1294,
    CantOpen_Symlink = 1550,
    Corrupt_Vtab = 267,
    Corrupt_Sequence = 523,
    Corrupt_Index = 779,
    ReadOnly_Recovery = 264,
    ReadOnly_Cantlock = 520,
    ReadOnly_Rollback = 776,
    ReadOnly_Dbmoved = 1032,
    ReadOnly_Cantinit = 1288,
    ReadOnly_Directory = 1544,
    Abort_Rollback = 516,
    Constraint_Check = 275,
    Constraint_Commithook = 531,
    Constraint_Foreignkey = 787,
    Constraint_Function = 1043,
    Constraint_Notnull = 1299,
    Constraint_Primarykey = 1555,
    Constraint_Trigger = 1811,
    Constraint_Unique = 2067,
    Constraint_Vtab = 2323,
    Constraint_Rowid = 2579,
    Constraint_Pinned = 2835,
    Constraint_Datatype = 3091,
    Notice_Recover_Wal = 283,
    Notice_Recover_Rollback = 539,
    Warning_Autoindex = 284,
    Auth_User = 279,
    Ok_Load_Permanently = 256,
    Ok_Symlink = 512,
};
std::string_view enum_name(Result_Code rc);  // "Ok", "Busy", "Constraint_Primarykey", ...
inline Result_Code to_result_code(int rc) {
    return static_cast<Result_Code>(rc);
}

struct StmtFinalizer {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using StmtPtr = std::unique_ptr<sqlite3_stmt, StmtFinalizer>;

struct DbCloser {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};
using DbPtr = std::unique_ptr<sqlite3, DbCloser>;

// The value of one bound parameter: nil, i32, i64, f64 (refused when bound), bytes, bool, text.
using Query_Param_Value = std::variant<std::monostate, std::int32_t, std::int64_t, double,
                                       std::span<const std::uint8_t>, bool, std::string_view>;

struct Statement_Param {
    std::int32_t index = 0;  // 1-based placeholder number
    Query_Param_Value value;
};

// Typed constructors: a bare string literal in a variant would silently become a bool.
inline Statement_Param param_null(std::int32_t i) {
    return {i, std::monostate{}};
}
inline Statement_Param param_i32(std::int32_t i, std::int32_t v) {
    return {i, v};
}
inline Statement_Param param_i64(std::int32_t i, std::int64_t v) {
    return {i, v};
}
inline Statement_Param param_f64(std::int32_t i, double v) {
    return {i, v};
}
inline Statement_Param param_bool(std::int32_t i, bool v) {
    return {i, v};
}
inline Statement_Param param_text(std::int32_t i, std::string_view v) {
    return {i, v};
}
inline Statement_Param param_bytes(std::int32_t i, std::span<const std::uint8_t> v) {
    return {i, v};
}

using Params = std::span<const Statement_Param>;

// Compiles the first statement of `sql` (up to its first NUL) and binds `params`. On
// failure `out` is left empty. A text with no data binds the empty text, not NULL.
Result_Code prepare(sqlite3* db, StmtPtr& out, std::string_view sql, Params params = {});
// Binds `params` to an already prepared statement (used by callers that reuse one statement
// for many rows after sqlite3_reset). Stops at the first failing binding.
Result_Code bind_params(sqlite3_stmt* stmt, Params params);
// Steps until the statement stops returning rows: Ok when it ended with Done, else the code.
Result_Code step_to_done(sqlite3_stmt* stmt);
// Resets a reusable statement, binds `params` and steps it to completion.
Result_Code rerun(sqlite3_stmt* stmt, Params params);
// Runs a statement whose rows are not wanted; finalizes it on every path.
Result_Code execute(sqlite3* db, std::string_view sql, Params params = {});

// ---- Row records ----------------------------------------------------------------------
//
// A row record declares its fields in `T::FIELDS` (name, type name, tag, member pointer)
// and its name in `T::TYPE_NAME`; the tag `sqlite:"column"` names the result column.

enum class Capture_Error : std::int32_t { None = 0, No_Capture = 1 };
std::string_view enum_name(Capture_Error e);
// Either a capture error or the text of a pattern that did not compile.
using Regex_Error = std::variant<Capture_Error, std::string>;
std::string regex_error_text(const Regex_Error& e);

// Capture group 1 of the first match of `pattern` in `subject` (ECMAScript syntax). No match
// gives "" and No_Capture; a pattern that does not compile gives the engine's message.
std::pair<std::string, Regex_Error> match_and_return_capture(std::string_view pattern,
                                                             std::string_view subject);
// The same capture for the fixed tag pattern `sqlite:"(.*?)"`, by a direct scan.
std::pair<std::string, Regex_Error> sqlite_tag_column(std::string_view tag);

template <typename T>
using FieldMember =
    std::variant<std::int8_t T::*, std::uint8_t T::*, std::int16_t T::*, std::uint16_t T::*,
                 std::int32_t T::*, std::uint32_t T::*, bool T::*, std::int64_t T::*,
                 std::uint64_t T::*, std::string T::*, double T::*, float T::*>;

template <typename T>
struct RowField {
    std::string_view name;
    std::string_view type_name;
    std::string_view tag;
    FieldMember<T> member;
};

// One field while rows are read: own copies of the field's name and its column.
template <typename T>
struct Field_Type {
    std::string name;
    std::string type_name;
    std::string column;
    FieldMember<T> member;
};

// Failure of storing one column into one field: an error text, or nothing on success.
using Query_Error = std::optional<std::string>;
inline void free_query_error(Query_Error& e) {
    e.reset();
}

template <typename T>
bool get_type_fields(std::vector<Field_Type<T>>& out) {
    for (const RowField<T>& f : T::FIELDS) {
        auto [column, err] = sqlite_tag_column(f.tag);
        if (!(std::holds_alternative<Capture_Error>(err) &&
              std::get<Capture_Error>(err) == Capture_Error::None)) {
            logf(LogLevel::Error, "could not find sqlite tag on field '%s' of struct '%s'. err: %s",
                 f.name, T::TYPE_NAME, regex_error_text(err));
            out.clear();
            return false;
        }
        out.push_back(Field_Type<T>{std::string(f.name), std::string(f.type_name),
                                    std::move(column), f.member});
    }
    return true;
}

template <typename T>
Query_Error write_struct_field_from_statement(sqlite3_stmt* stmt, int col,
                                              const Field_Type<T>& field, T& record) {
    return std::visit(
        [&](auto member) -> Query_Error {
            using M = std::remove_reference_t<decltype(record.*member)>;
            if constexpr (std::is_same_v<M, std::string>) {
                const unsigned char* t = sqlite3_column_text(stmt, col);
                // Up to the first NUL, as a C string read would.
                record.*member = t ? std::string(reinterpret_cast<const char*>(t)) : std::string();
                return std::nullopt;
            } else if constexpr (std::is_same_v<M, bool>) {
                record.*member = sqlite3_column_int(stmt, col) != 0;
                return std::nullopt;
            } else if constexpr (std::is_same_v<M, std::int64_t> ||
                                 std::is_same_v<M, std::uint64_t>) {
                record.*member = static_cast<M>(sqlite3_column_int64(stmt, col));
                return std::nullopt;
            } else if constexpr (std::is_integral_v<M>) {
                record.*member = static_cast<M>(sqlite3_column_int(stmt, col));
                return std::nullopt;
            } else {
                return "unhandled data type " + field.type_name;
            }
        },
        field.member);
}

// Steps a prepared, bound statement and appends one T per result row to `out`; the caller
// keeps (and finalizes) the statement. Ok when every row was read; the step's code when
// stepping failed; Internal when the rows do not fit T. Rows appended before a failure stay.
template <typename T>
Result_Code read_rows_from(sqlite3_stmt* stmt, std::vector<T>& out) {
    std::vector<Field_Type<T>> fields;
    if (!get_type_fields<T>(fields)) return Result_Code::Internal;
    std::unordered_map<std::string, std::size_t> by_column;
    for (std::size_t i = 0; i < fields.size(); ++i) by_column[fields[i].column] = i;  // later wins
    if (!stmt) return Result_Code::Ok;  // empty SQL: nothing to read

    // Column names cannot change between the rows of one statement: resolve them once, at
    // the first row, so that a statement with no rows never fails on them.
    std::vector<std::size_t> column_field;
    int rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW) {
        const int n = sqlite3_column_count(stmt);
        for (int c = 0; c < n; ++c) {
            const char* raw = sqlite3_column_name(stmt, c);
            std::string name = raw ? raw : "";
            auto it = by_column.find(name);
            if (it == by_column.end()) {
                logf(LogLevel::Error, "could not find tag %s in %s", name, T::TYPE_NAME);
                return Result_Code::Internal;
            }
            column_field.push_back(it->second);
        }
    }
    while (rc == SQLITE_ROW) {
        T record{};
        for (int c = 0; c < static_cast<int>(column_field.size()); ++c) {
            Query_Error err =
                write_struct_field_from_statement(stmt, c, fields[column_field[c]], record);
            if (err) {
                log(LogLevel::Error, *err);
                free_query_error(err);
                return Result_Code::Internal;
            }
        }
        out.push_back(std::move(record));
        rc = sqlite3_step(stmt);
    }
    return rc == SQLITE_DONE ? Result_Code::Ok : to_result_code(rc);
}

// Runs a query and appends one T per result row to `out`; the statement is compiled for
// this call and finalized on every path. Results as for read_rows_from, plus SQLite's code
// when compiling or binding failed.
template <typename T>
Result_Code read_all_rows(sqlite3* db, std::vector<T>& out, std::string_view sql,
                          Params params = {}) {
    StmtPtr stmt;
    if (Result_Code rc = prepare(db, stmt, sql, params); rc != Result_Code::Ok) return rc;
    return read_rows_from(stmt.get(), out);
}

// The same with a statement prepared once by the caller and re-run with new parameters
// (a load runs one query per collection).
template <typename T>
Result_Code read_all_rows_again(sqlite3_stmt* stmt, std::vector<T>& out, Params params) {
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    if (Result_Code rc = bind_params(stmt, params); rc != Result_Code::Ok) return rc;
    Result_Code rc = read_rows_from(stmt, out);
    sqlite3_reset(stmt);
    return rc;
}

// ---- The program's row records ---------------------------------------------------------

struct MetaRow {
    std::string key;
    std::string value;
    static constexpr std::string_view TYPE_NAME = "MetaRow";
    static constexpr std::array<RowField<MetaRow>, 2> FIELDS{{
        {"key", "string", R"(sqlite:"key")", &MetaRow::key},
        {"value", "string", R"(sqlite:"value")", &MetaRow::value},
    }};
};

struct ContentRow {
    std::string content_json;
    static constexpr std::string_view TYPE_NAME = "ContentRow";
    static constexpr std::array<RowField<ContentRow>, 1> FIELDS{{
        {"content_json", "string", R"(sqlite:"content_json")", &ContentRow::content_json},
    }};
};

struct CookieRow {
    std::string line;
    static constexpr std::string_view TYPE_NAME = "CookieRow";
    static constexpr std::array<RowField<CookieRow>, 1> FIELDS{{
        {"line", "string", R"(sqlite:"line")", &CookieRow::line},
    }};
};

struct WorkspaceRow {
    std::string id;
    std::string name;
    std::string selected_environment_id;
    std::int64_t position = 0;
    static constexpr std::string_view TYPE_NAME = "WorkspaceRow";
    static constexpr std::array<RowField<WorkspaceRow>, 4> FIELDS{{
        {"id", "string", R"(sqlite:"id")", &WorkspaceRow::id},
        {"name", "string", R"(sqlite:"name")", &WorkspaceRow::name},
        {"selected_environment_id", "string", R"(sqlite:"selected_environment_id")",
         &WorkspaceRow::selected_environment_id},
        {"position", "i64", R"(sqlite:"position")", &WorkspaceRow::position},
    }};
};

struct CollectionRow {
    std::string id;
    std::string parent_id;
    std::string name;
    std::string description;
    std::int64_t position = 0;
    std::string auth_json;
    static constexpr std::string_view TYPE_NAME = "CollectionRow";
    static constexpr std::array<RowField<CollectionRow>, 6> FIELDS{{
        {"id", "string", R"(sqlite:"id")", &CollectionRow::id},
        {"parent_id", "string", R"(sqlite:"parent_id")", &CollectionRow::parent_id},
        {"name", "string", R"(sqlite:"name")", &CollectionRow::name},
        {"description", "string", R"(sqlite:"description")", &CollectionRow::description},
        {"position", "i64", R"(sqlite:"position")", &CollectionRow::position},
        {"auth_json", "string", R"(sqlite:"auth_json")", &CollectionRow::auth_json},
    }};
};

struct RequestIndexRow {
    std::string id;
    std::string name;
    std::string description;
    std::int64_t method = 0;
    std::string url;
    static constexpr std::string_view TYPE_NAME = "RequestIndexRow";
    static constexpr std::array<RowField<RequestIndexRow>, 5> FIELDS{{
        {"id", "string", R"(sqlite:"id")", &RequestIndexRow::id},
        {"name", "string", R"(sqlite:"name")", &RequestIndexRow::name},
        {"description", "string", R"(sqlite:"description")", &RequestIndexRow::description},
        {"method", "i64", R"(sqlite:"method")", &RequestIndexRow::method},
        {"url", "string", R"(sqlite:"url")", &RequestIndexRow::url},
    }};
};

}  // namespace tf
