// One SQL transaction on a connection, begun when the object is made and rolled back when it
// goes out of scope uncommitted. Every transaction of the program goes through this type, so
// that no early return can leave a connection inside a transaction.
#pragma once

#include <sqlite3.h>

#include "app/store/result_codes.h"

namespace tf {

enum class TransactionMode {
    // BEGIN: the write lock is taken at the first write, so a transaction that finds
    // everything in place takes none.
    Deferred,
    // BEGIN IMMEDIATE: the write lock is taken at once, so what is read inside stays true
    // until the commit and a busy store is noticed before any work is done.
    Immediate,
    // As Immediate; inside a transaction the caller already holds, a savepoint of it, so
    // that a failure undoes this part and leaves the caller's earlier work.
    ImmediateOrSavepoint,
    // As Immediate; inside a transaction the caller already holds, a part of it: commit and
    // rollback are then the caller's.
    ImmediateOrJoin,
};

class StoreTransaction {
public:
    StoreTransaction(sqlite3* db, TransactionMode mode);
    // Rolls back what was not committed.
    ~StoreTransaction();
    StoreTransaction(const StoreTransaction&) = delete;
    StoreTransaction& operator=(const StoreTransaction&) = delete;

    // Ok when the transaction began (or joined the caller's); else the code of the failed
    // begin, and nothing is ever rolled back.
    Result_Code begun() const { return begun_; }
    // Whether it runs inside a transaction the caller held when it was made.
    bool nested() const { return nested_; }
    // Commits (releases the savepoint; a joined part leaves the commit to the caller) and
    // returns the code. After a failure the transaction is still open: it is rolled back by
    // rollback() or at the end of the scope. Ok and nothing done when already committed;
    // the code of the begin when it never began; Misuse after a rollback.
    Result_Code commit();
    // Undoes everything since the begin now, instead of at the end of the scope.
    void rollback();

private:
    enum class Kind { Own, Savepoint, Joined };

    sqlite3* db_;
    bool nested_;
    Kind kind_ = Kind::Own;
    Result_Code begun_ = Result_Code::Ok;
    bool open_ = false;       // begun, neither committed nor rolled back
    bool committed_ = false;  // commit() succeeded
};

}  // namespace tf
