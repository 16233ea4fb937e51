// The store's one transaction type on a real SQLite file: what was not committed is rolled back
// when it goes out of scope, a failed commit is reported and still rolled back, a failed begin
// rolls nothing back, and inside a caller's transaction it is a savepoint or a part of it.
#include "app/store/transaction.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "app/store/sqlite_addons.h"

namespace tf {
namespace {

namespace fs = std::filesystem;

class StoreTransactionTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "tf-transaction-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        db_ = open();
        ASSERT_NE(db_, nullptr);
        ASSERT_EQ(execute(db_.get(), "CREATE TABLE t(v TEXT NOT NULL)"), Result_Code::Ok);
    }
    void TearDown() override {
        db_.reset();
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }
    // A connection of its own to the file, which gives up at once when the file is locked.
    DbPtr open() {
        sqlite3* raw = nullptr;
        const int rc = sqlite3_open((folder_ / "t.db").c_str(), &raw);
        DbPtr db(raw);
        if (rc != SQLITE_OK) return nullptr;
        sqlite3_busy_timeout(raw, 0);
        return db;
    }
    void insert(std::string_view v) {
        const Statement_Param p[] = {param_text(1, v)};
        ASSERT_EQ(execute(db_.get(), "INSERT INTO t(v) VALUES(?)", p), Result_Code::Ok);
    }
    // The rows as another connection sees them: only what was committed.
    std::string committed() {
        DbPtr other = open();
        std::string out;
        StmtPtr stmt;
        if (prepare(other.get(), stmt, "SELECT v FROM t ORDER BY rowid") != Result_Code::Ok) {
            return "?";
        }
        while (sqlite3_step(stmt.get()) == SQLITE_ROW) {
            out += reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 0));
        }
        return out;
    }
    bool in_transaction() { return sqlite3_get_autocommit(db_.get()) == 0; }

    fs::path folder_;
    DbPtr db_;
};

constexpr TransactionMode ALL_MODES[] = {TransactionMode::Deferred, TransactionMode::Immediate,
                                         TransactionMode::ImmediateOrSavepoint,
                                         TransactionMode::ImmediateOrJoin};

TEST_F(StoreTransactionTest, RolledBackUnlessCommittedInEveryMode) {
    for (TransactionMode mode : ALL_MODES) {
        SCOPED_TRACE(static_cast<int>(mode));
        ASSERT_EQ(execute(db_.get(), "DELETE FROM t"), Result_Code::Ok);
        {
            StoreTransaction tx(db_.get(), mode);
            ASSERT_EQ(tx.begun(), Result_Code::Ok);
            EXPECT_FALSE(tx.nested());
            insert("a");
            EXPECT_TRUE(in_transaction());
        }
        EXPECT_FALSE(in_transaction());
        EXPECT_EQ(committed(), "");
        {
            StoreTransaction tx(db_.get(), mode);
            insert("b");
            EXPECT_EQ(tx.commit(), Result_Code::Ok);
            EXPECT_EQ(tx.commit(), Result_Code::Ok);  // a second commit changes nothing
        }
        EXPECT_FALSE(in_transaction());
        EXPECT_EQ(committed(), "b");
        {
            StoreTransaction tx(db_.get(), mode);
            insert("c");
            tx.rollback();
            EXPECT_FALSE(in_transaction());
            EXPECT_EQ(tx.commit(), Result_Code::Misuse);  // nothing left to commit
        }
        EXPECT_EQ(committed(), "b");
    }
}

TEST_F(StoreTransactionTest, AFailedCommitIsReportedAndRolledBack) {
    // A foreign key checked at the commit: the commit fails and leaves the transaction open.
    ASSERT_EQ(execute(db_.get(), "PRAGMA foreign_keys=ON"), Result_Code::Ok);
    ASSERT_EQ(execute(db_.get(), "CREATE TABLE parent(id INTEGER PRIMARY KEY)"), Result_Code::Ok);
    ASSERT_EQ(execute(db_.get(),
                      "CREATE TABLE child(p INTEGER REFERENCES parent(id) "
                      "DEFERRABLE INITIALLY DEFERRED)"),
              Result_Code::Ok);
    {
        StoreTransaction tx(db_.get(), TransactionMode::Immediate);
        ASSERT_EQ(tx.begun(), Result_Code::Ok);
        insert("a");
        ASSERT_EQ(execute(db_.get(), "INSERT INTO child(p) VALUES(7)"), Result_Code::Ok);
        EXPECT_EQ(tx.commit(), Result_Code::Constraint);
        EXPECT_TRUE(in_transaction());
    }
    EXPECT_FALSE(in_transaction());
    EXPECT_EQ(committed(), "");
}

TEST_F(StoreTransactionTest, ImmediateTakesTheWriteLockAtOnceDeferredAtTheFirstWrite) {
    DbPtr other = open();
    {
        StoreTransaction tx(db_.get(), TransactionMode::Deferred);
        ASSERT_EQ(tx.begun(), Result_Code::Ok);
        StoreTransaction theirs(other.get(), TransactionMode::Immediate);
        EXPECT_EQ(theirs.begun(), Result_Code::Ok);
    }
    for (TransactionMode mode : {TransactionMode::Immediate, TransactionMode::ImmediateOrSavepoint,
                                 TransactionMode::ImmediateOrJoin}) {
        StoreTransaction tx(db_.get(), mode);
        ASSERT_EQ(tx.begun(), Result_Code::Ok);
        StoreTransaction theirs(other.get(), TransactionMode::Immediate);
        EXPECT_EQ(theirs.begun(), Result_Code::Busy);
        EXPECT_EQ(theirs.commit(), Result_Code::Busy);  // the begin's code
    }
}

TEST_F(StoreTransactionTest, AFailedBeginLeavesTheCallersTransactionAlone) {
    ASSERT_EQ(execute(db_.get(), "BEGIN"), Result_Code::Ok);
    insert("a");
    for (TransactionMode mode : {TransactionMode::Deferred, TransactionMode::Immediate}) {
        StoreTransaction tx(db_.get(), mode);
        EXPECT_EQ(tx.begun(), Result_Code::Error);  // no transaction within a transaction
        EXPECT_TRUE(tx.nested());
    }
    EXPECT_TRUE(in_transaction());
    ASSERT_EQ(execute(db_.get(), "COMMIT"), Result_Code::Ok);
    EXPECT_EQ(committed(), "a");
}

TEST_F(StoreTransactionTest, InsideTheCallersTransactionASavepointOrAPart) {
    ASSERT_EQ(execute(db_.get(), "BEGIN"), Result_Code::Ok);
    insert("a");
    {
        // A savepoint: its own rows go when it is not committed, the caller's stay.
        StoreTransaction tx(db_.get(), TransactionMode::ImmediateOrSavepoint);
        ASSERT_EQ(tx.begun(), Result_Code::Ok);
        EXPECT_TRUE(tx.nested());
        insert("b");
    }
    {
        StoreTransaction tx(db_.get(), TransactionMode::ImmediateOrSavepoint);
        insert("c");
        EXPECT_EQ(tx.commit(), Result_Code::Ok);
    }
    {
        // A part: neither its commit nor its end decides; the caller's transaction does.
        StoreTransaction tx(db_.get(), TransactionMode::ImmediateOrJoin);
        ASSERT_EQ(tx.begun(), Result_Code::Ok);
        EXPECT_TRUE(tx.nested());
        insert("d");
    }
    {
        StoreTransaction tx(db_.get(), TransactionMode::ImmediateOrJoin);
        insert("e");
        EXPECT_EQ(tx.commit(), Result_Code::Ok);
    }
    EXPECT_TRUE(in_transaction());
    EXPECT_EQ(committed(), "");
    ASSERT_EQ(execute(db_.get(), "COMMIT"), Result_Code::Ok);
    EXPECT_EQ(committed(), "acde");
}

}  // namespace
}  // namespace tf
