/*
 * Chooses how to begin from the mode and from whether the connection is already inside a
 * transaction. Commit, rollback and the destructor then share open_ and committed_, so the work is
 * ended only once. A joined part runs no SQL at all. Deferred and Immediate send a BEGIN in any
 * case, which SQLite refuses inside a transaction.
 */
#include "app/store/transaction.h"

#include "app/store/sqlite_addons.h"

namespace tf {

namespace {

// Nested savepoints may share a name: ROLLBACK TO and RELEASE act on the innermost one.
constexpr std::string_view SAVEPOINT = "SAVEPOINT store_transaction;";
constexpr std::string_view RELEASE = "RELEASE store_transaction;";
constexpr std::string_view ROLLBACK_TO = "ROLLBACK TO store_transaction;";

}  // namespace

StoreTransaction::StoreTransaction(sqlite3* db, TransactionMode mode)
    : db_(db), nested_(sqlite3_get_autocommit(db) == 0) {
    if (mode == TransactionMode::Deferred) {
        begun_ = execute(db_, "BEGIN");
    } else if (!nested_ || mode == TransactionMode::Immediate) {
        begun_ = execute(db_, "BEGIN IMMEDIATE");
    } else if (mode == TransactionMode::ImmediateOrSavepoint) {
        kind_ = Kind::Savepoint;
        begun_ = execute(db_, SAVEPOINT);
    } else {
        kind_ = Kind::Joined;
    }
    open_ = begun_ == Result_Code::Ok;
}

StoreTransaction::~StoreTransaction() {
    rollback();
}

Result_Code StoreTransaction::commit() {
    if (committed_) return Result_Code::Ok;
    if (begun_ != Result_Code::Ok) return begun_;
    if (!open_) return Result_Code::Misuse;
    Result_Code rc = Result_Code::Ok;
    if (kind_ == Kind::Own) rc = execute(db_, "COMMIT");
    if (kind_ == Kind::Savepoint) rc = execute(db_, RELEASE);
    if (rc == Result_Code::Ok) {
        open_ = false;
        committed_ = true;
    }
    return rc;
}

void StoreTransaction::rollback() {
    if (!open_) return;
    open_ = false;
    if (kind_ == Kind::Own) {
        execute(db_, "ROLLBACK");
    } else if (kind_ == Kind::Savepoint) {
        // ROLLBACK TO undoes the work but leaves the savepoint standing; RELEASE then removes it,
        // and the caller's transaction stays open.
        execute(db_, ROLLBACK_TO);
        execute(db_, RELEASE);
    }
}

}  // namespace tf
