/*
 * Keeps the cookie lines of a workspace as rows found by the text form of its id. A load copies
 * them into the caller's vector, and a replace swaps the whole set by deleting and inserting
 * inside one transaction. The plain delete runs the same DELETE statement as the replace but opens
 * no transaction itself.
 */
#include "app/store/cookie_store.h"

#include "app/store/rows.h"
#include "app/store/transaction.h"
#include "base/log.h"

namespace tf {

namespace {

constexpr std::string_view SELECT_COOKIES = "SELECT line FROM cookies WHERE workspace_id=?";
constexpr std::string_view DELETE_COOKIES = "DELETE FROM cookies WHERE workspace_id=?";
constexpr std::string_view INSERT_COOKIE = "INSERT INTO cookies(workspace_id,line) VALUES(?,?)";

}  // namespace

Result_Code store_load_cookie_lines(sqlite3* db, Ulid workspace_id,
                                    std::vector<std::string>& lines) {
    const std::string id = ulid_encode(workspace_id);
    const Statement_Param params[] = {param_text(1, id)};
    std::vector<CookieRow> rows;
    const Result_Code rc = read_all_rows(db, rows, SELECT_COOKIES, params);
    // Cleared before the result is looked at, so a failed load leaves the caller an empty list,
    // neither its old lines nor part of the new ones.
    lines.clear();
    if (rc != Result_Code::Ok) return rc;
    lines.reserve(rows.size());
    for (CookieRow& row : rows) lines.push_back(std::move(row.line));
    return Result_Code::Ok;
}

Result_Code store_replace_cookie_lines(sqlite3* db, Ulid workspace_id,
                                       const std::vector<std::string>& lines) {
    const std::string id = ulid_encode(workspace_id);
    // Immediate mode asks for the write lock at the start, so a store held by another connection
    // shows up here, before any row is touched.
    StoreTransaction tx(db, TransactionMode::Immediate);
    if (const Result_Code rc = tx.begun(); rc != Result_Code::Ok) {
        // A store another connection holds is waited for (app/actions/store_writer).
        log(result_is_busy(rc) ? LogLevel::Info : LogLevel::Error,
            "Failed to begin cookie transaction");
        return rc;
    }
    const Statement_Param id_param[] = {param_text(1, id)};
    // From here on, a return without a commit leaves the rollback to the end of tx's scope, which
    // brings the deleted lines back.
    if (const Result_Code rc = execute(db, DELETE_COOKIES, id_param); rc != Result_Code::Ok) {
        log(LogLevel::Error, "Failed to clear cookies; rolling back");
        return rc;
    }
    // With no new lines the transaction is just the delete, and the INSERT is never prepared.
    if (!lines.empty()) {
        StmtPtr insert;
        Result_Code rc = prepare(db, insert, INSERT_COOKIE);
        // The loop condition tests rc first, so a failed prepare runs no insert and ends in the
        // same error branch as a failed row.
        for (std::size_t i = 0; rc == Result_Code::Ok && i < lines.size(); ++i) {
            const Statement_Param params[] = {param_text(1, id), param_text(2, lines[i])};
            rc = rerun(insert.get(), params);
        }
        if (rc != Result_Code::Ok) {
            log(LogLevel::Error, "Failed to write cookie; rolling back");
            return rc;
        }
    }
    if (const Result_Code rc = tx.commit(); rc != Result_Code::Ok) {
        log(LogLevel::Error, "Failed to commit cookies; rolling back");
        return rc;
    }
    return Result_Code::Ok;
}

Result_Code store_delete_cookies(sqlite3* db, Ulid workspace_id) {
    const std::string id = ulid_encode(workspace_id);
    const Statement_Param params[] = {param_text(1, id)};
    return execute(db, DELETE_COOKIES, params);
}

}  // namespace tf
