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

#include "app/store/result_codes.h"
#include "base/log.h"

namespace tf {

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
// Resets a reusable statement, binds `params` (the others are NULL) and steps it to
// completion. The texts are read in place and unbound again before it returns.
Result_Code rerun(sqlite3_stmt* stmt, Params params);
// Runs a statement whose rows are not wanted; finalizes it on every path.
Result_Code execute(sqlite3* db, std::string_view sql, Params params = {});

// SQLite's own blocks of many megabytes (the whole of a long text it reads from its pages)
// are advised for large pages, as our large buffers are: such a text then costs a few faults
// instead of thousands. Takes effect only before SQLite's first use (start-up calls it first
// thing) and only once per process; false when it did not.
bool sqlite_large_blocks_in_large_pages();
// SQLite keeps no count of the memory it uses: the count is kept under one lock for the whole
// process, held through every allocation, so that a thread growing a block of many megabytes
// (the store writer's parse of a large document) held up the frame's thread at any SQLite
// call. Before SQLite's first use, as above; false when it did not take effect.
bool sqlite_without_memory_statistics();

// ---- Row records ----------------------------------------------------------------------
//
// A row record declares its fields in `T::FIELDS` (name, type name, tag, member pointer)
// and its name in `T::TYPE_NAME`; the tag `sqlite:"column"` names the result column. The
// program's row records are declared in app/store/rows.h.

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

// The text of a column, up to its first NUL (as a C string read would), copied once. A long
// text (a pasted name of many megabytes) is written into room advised for large pages.
void read_text_column(sqlite3_stmt* stmt, int col, std::string& out);

template <typename T>
Query_Error write_struct_field_from_statement(sqlite3_stmt* stmt, int col,
                                              const Field_Type<T>& field, T& record) {
    return std::visit(
        [&](auto member) -> Query_Error {
            using M = std::remove_reference_t<decltype(record.*member)>;
            if constexpr (std::is_same_v<M, std::string>) {
                read_text_column(stmt, col, record.*member);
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

}  // namespace tf
