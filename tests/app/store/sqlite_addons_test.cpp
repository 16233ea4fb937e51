/*
 * Checks the SQLite helpers against a real in-memory database: binding parameters, running
 * statements, reading rows into records and naming result codes. The tests on the fixture start
 * from one empty table, run SQL through prepare, execute or read_all_rows, then compare the
 * returned code with what reached the table, the caller's vector or the captured log. Reading goes
 * by tags: a result column is matched to the record field whose sqlite tag names it, so queries
 * alias their columns to fit, and small local record types provoke the failures. The last test
 * runs in a child process, because it chooses SQLite's allocator.
 */
#include "app/store/sqlite_addons.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "app/store/rows.h"
#include "tests/support/logs.h"

namespace tf {
namespace {

using testing::LogCapture;

// gtest builds a new fixture object for each test, so rows or tables made by one test are not seen
// by the next.
class Addons : public ::testing::Test {
protected:
    void SetUp() override {
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(":memory:", &raw), SQLITE_OK);
        db_.reset(raw);
        // An ANY column in a STRICT table stores a value without converting it, so typeof(a)
        // reports the type that was really bound. The default on b lets inserts name only a, while
        // NOT NULL lets a test tell empty text from NULL.
        ASSERT_EQ(execute(db(), "CREATE TABLE t(a ANY, b TEXT NOT NULL DEFAULT 'd') STRICT"),
                  Result_Code::Ok);
    }
    sqlite3* db() { return db_.get(); }

    // typeof(a) and a as text for the single row of t.
    std::pair<std::string, std::string> only_row() {
        // The caller must leave exactly one row in t: only the first step is looked at, and a
        // second row would go unnoticed.
        StmtPtr s;
        // quote() renders the value as an SQL literal, so a blob holding zero bytes can still be
        // compared as text, and the text '1' would differ from the integer 1.
        EXPECT_EQ(prepare(db(), s, "SELECT typeof(a), quote(a), b FROM t"), Result_Code::Ok);
        EXPECT_EQ(sqlite3_step(s.get()), SQLITE_ROW);
        // The column pointers belong to the statement and die with it, so both texts are copied
        // into strings before s goes out of scope.
        std::string type = reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 0));
        std::string quoted = reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 1));
        return {type, quoted};
    }

    DbPtr db_;
};

TEST_F(Addons, BindsEveryVariant) {
    // The leading zero byte shows that the blob's length comes from the array and not from a
    // terminator.
    static const std::uint8_t bytes[] = {0x00, 0xFF, 0x10};
    struct Case {
        Statement_Param param;
        std::string type;
        std::string quoted;
    } cases[] = {
        {param_null(1), "null", "NULL"},
        {param_i32(1, -7), "integer", "-7"},
        {param_i64(1, 1LL << 40), "integer", "1099511627776"},
        {param_bool(1, true), "integer", "1"},
        {param_bool(1, false), "integer", "0"},
        {param_bytes(1, bytes), "blob", "X'00FF10'"},
        {param_text(1, "héllo"), "text", "'héllo'"},
        {param_text(1, std::string_view()), "text", "''"},
    };
    for (const Case& c : cases) {
        // only_row() reads the first row it meets, so the row of the previous case has to go
        // first.
        ASSERT_EQ(execute(db(), "DELETE FROM t"), Result_Code::Ok);
        const Statement_Param p[] = {c.param};
        ASSERT_EQ(execute(db(), "INSERT INTO t(a) VALUES(?)", p), Result_Code::Ok) << c.quoted;
        EXPECT_EQ(only_row(), std::make_pair(c.type, c.quoted));
    }
}

TEST_F(Addons, TextWithoutDataFillsNotNullColumn) {
    // A default string_view has a null data pointer, and SQLite binds a null text pointer as NULL.
    // The insert succeeds only because the helper binds empty text instead; the explicit
    // param_null below breaks the NOT NULL constraint.
    const Statement_Param p[] = {param_i32(1, 1), param_text(2, std::string_view())};
    EXPECT_EQ(execute(db(), "INSERT INTO t(a,b) VALUES(?,?)", p), Result_Code::Ok);
    const Statement_Param n[] = {param_i32(1, 2), param_null(2)};
    EXPECT_EQ(execute(db(), "INSERT INTO t(a,b) VALUES(?,?)", n), Result_Code::Constraint);
}

TEST_F(Addons, FloatParameterIsRefused) {
    LogCapture log;
    StmtPtr s;
    const Statement_Param p[] = {param_f64(1, 1.5)};
    EXPECT_EQ(prepare(db(), s, "INSERT INTO t(a) VALUES(?)", p), Result_Code::Internal);
    // A failed prepare hands back no statement, so a caller cannot step one whose parameters are
    // only partly bound.
    EXPECT_EQ(s, nullptr);
    EXPECT_TRUE(log.contains("unhandled parameter type 1.5"));
}

TEST_F(Addons, FailedBindingLeavesNoStatement) {
    StmtPtr s;
    const Statement_Param p[] = {param_i32(5, 1)};  // no placeholder 5
    // The SQL itself compiles; it is the binding that fails, with SQLite's own range code, since
    // the statement has a single placeholder.
    EXPECT_EQ(prepare(db(), s, "INSERT INTO t(a) VALUES(?)", p), Result_Code::Range);
    EXPECT_EQ(s, nullptr);
}

TEST_F(Addons, MissingParametersBindNull) {
    const Statement_Param p[] = {param_i32(1, 3)};
    // Two placeholders but one parameter: SQLite treats an unbound placeholder as NULL, so
    // coalesce falls through to its second argument.
    ASSERT_EQ(execute(db(), "INSERT INTO t(a,b) VALUES(?, coalesce(?, 'was null'))", p),
              Result_Code::Ok);
    std::vector<MetaRow> rows;
    ASSERT_EQ(read_all_rows(db(), rows, "SELECT b AS value FROM t"), Result_Code::Ok);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].value, "was null");
}

TEST_F(Addons, OnlyTheFirstStatementRuns) {
    EXPECT_EQ(execute(db(), "INSERT INTO t(a) VALUES(1); INSERT INTO t(a) VALUES(2);"),
              Result_Code::Ok);
    std::vector<MetaRow> rows;
    ASSERT_EQ(read_all_rows(db(), rows, "SELECT a AS value FROM t"), Result_Code::Ok);
    // Both inserts are valid, so a count of one shows that the text after the first semicolon was
    // skipped, and execute still reports Ok.
    EXPECT_EQ(rows.size(), 1u);
}

TEST_F(Addons, SqlEndsAtItsFirstNul) {
    // The length is given because the plain constructor would stop at the NUL: 26 characters of
    // SQL, the NUL and 7 of garbage make 34. Were the tail compiled too, it would be a syntax
    // error.
    const std::string sql("INSERT INTO t(a) VALUES(1)\0garbage", 34);
    EXPECT_EQ(execute(db(), sql), Result_Code::Ok);
}

TEST_F(Addons, ExecuteReportsFailures) {
    EXPECT_EQ(execute(db(), "INSERT INTO nowhere VALUES(1)"), Result_Code::Error);
    EXPECT_EQ(execute(db(), "SELECT 1"), Result_Code::Ok);  // rows are skipped
}

TEST_F(Addons, BoundSecretsAreNeverLogged) {
    LogCapture log;
    const Statement_Param p[] = {param_text(1, "hunter2-secret")};
    ASSERT_EQ(execute(db(), "INSERT INTO t(a) VALUES(?)", p), Result_Code::Ok);
    // The float makes this call fail, and a refused parameter is logged, so the check below also
    // covers the log of a failed binding that has the secret beside it.
    const Statement_Param bad[] = {param_text(1, "hunter2-secret"), param_f64(2, 0.5)};
    EXPECT_EQ(execute(db(), "INSERT INTO t(a,b) VALUES(?,?)", bad), Result_Code::Internal);
    EXPECT_FALSE(log.contains("hunter2"));
}

TEST_F(Addons, ReadsRowsIntoRecords) {
    ASSERT_EQ(execute(db(),
                      "CREATE TABLE w(id TEXT, name TEXT, selected_environment_id TEXT, "
                      "position INTEGER)"),
              Result_Code::Ok);
    ASSERT_EQ(execute(db(),
                      "INSERT INTO w VALUES('a','A',NULL,5),('b',NULL,'e',NULL),"
                      "('c','C','x',9223372036854775807)"),
              Result_Code::Ok);
    std::vector<WorkspaceRow> rows(1);  // the caller's earlier content stays
    rows[0].name = "earlier";
    ASSERT_EQ(read_all_rows(db(), rows,
                            "SELECT id,name,selected_environment_id,position FROM w ORDER BY id"),
              Result_Code::Ok);
    // One earlier row plus three read ones: reading appends, so the results start at index 1, and
    // ORDER BY fixes which row is where.
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].name, "earlier");
    EXPECT_EQ(rows[1].id, "a");
    EXPECT_EQ(rows[1].selected_environment_id, "");  // NULL text
    EXPECT_EQ(rows[1].position, 5);
    EXPECT_EQ(rows[2].name, "");
    EXPECT_EQ(rows[2].position, 0);  // NULL integer
    EXPECT_EQ(rows[3].position, INT64_MAX);
}

TEST_F(Addons, NoRowsLeavesTheListAlone) {
    std::vector<MetaRow> rows(2);
    const Statement_Param p[] = {param_text(1, "x")};
    // t is empty here, so the query matches nothing; that counts as success, not as an error.
    EXPECT_EQ(read_all_rows(db(), rows, "SELECT b AS value FROM t WHERE b=?", p), Result_Code::Ok);
    EXPECT_EQ(rows.size(), 2u);
}

TEST_F(Addons, UnselectedFieldKeepsItsZeroValue) {
    ASSERT_EQ(execute(db(), "INSERT INTO t(a,b) VALUES(1,'v')"), Result_Code::Ok);
    std::vector<MetaRow> rows;
    ASSERT_EQ(read_all_rows(db(), rows, "SELECT b AS value FROM t"), Result_Code::Ok);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].key, "");
    EXPECT_EQ(rows[0].value, "v");
}

TEST_F(Addons, TextColumnEndsAtNul) {
    // The stored text is five characters long, but the reader takes it as a C string and stops
    // after two.
    ASSERT_EQ(execute(db(), "INSERT INTO t(a,b) VALUES(1, 'ab' || char(0) || 'cd')"),
              Result_Code::Ok);
    std::vector<MetaRow> rows;
    ASSERT_EQ(read_all_rows(db(), rows, "SELECT b AS value FROM t"), Result_Code::Ok);
    EXPECT_EQ(rows.at(0).value, "ab");
}

TEST_F(Addons, ColumnWithoutFieldFailsTheRead) {
    LogCapture log;
    ASSERT_EQ(execute(db(), "INSERT INTO t(a,b) VALUES(1,'v')"), Result_Code::Ok);
    std::vector<MetaRow> rows(1);
    EXPECT_EQ(read_all_rows(db(), rows, "SELECT b AS value, a AS Key FROM t"),
              Result_Code::Internal);
    // The first column does match a field, yet the half-filled record is not appended; the one row
    // left is the caller's own.
    EXPECT_EQ(rows.size(), 1u);
    EXPECT_TRUE(log.contains("could not find tag Key in MetaRow"));  // case matters
}

TEST_F(Addons, StepFailureKeepsEarlierRows) {
    std::vector<MetaRow> rows;
    // abs() of the smallest 64-bit integer has no 64-bit result, so SQLite raises an overflow
    // error on the second row. By then the first row has been read, and a failure in mid-read does
    // not take it back.
    EXPECT_EQ(read_all_rows(db(), rows,
                            "SELECT abs(x) AS value FROM (SELECT 1 AS x UNION ALL "
                            "SELECT -9223372036854775808)"),
              Result_Code::Error);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].value, "1");
}

TEST_F(Addons, CompileFailureAppendsNothing) {
    std::vector<MetaRow> rows;
    EXPECT_EQ(read_all_rows(db(), rows, "SELECT value FROM missing_table"), Result_Code::Error);
    EXPECT_TRUE(rows.empty());
}

// Its tag has a json key but no sqlite key. The field name equals the column name used in the
// test, which shows that only the tag counts.
struct UntaggedRow {
    std::string value;
    static constexpr std::string_view TYPE_NAME = "UntaggedRow";
    static constexpr std::array<RowField<UntaggedRow>, 1> FIELDS{{
        {"value", "string", R"(json:"value")", &UntaggedRow::value},
    }};
};

// Correctly tagged, so the column is found and the read fails on the field's type alone.
struct FloatRow {
    double value = 0;
    static constexpr std::string_view TYPE_NAME = "FloatRow";
    static constexpr std::array<RowField<FloatRow>, 1> FIELDS{{
        {"value", "f64", R"(sqlite:"value")", &FloatRow::value},
    }};
};

// Fields narrower than SQLite's 64-bit integers, along with a bool and an unsigned one, to show
// how a value that does not fit is stored.
struct NarrowRow {
    std::int8_t i8 = 0;
    std::uint16_t u16 = 0;
    std::int32_t i32 = 0;
    bool flag = false;
    std::uint64_t u64 = 0;
    static constexpr std::string_view TYPE_NAME = "NarrowRow";
    static constexpr std::array<RowField<NarrowRow>, 5> FIELDS{{
        {"i8", "i8", R"(sqlite:"i8")", &NarrowRow::i8},
        {"u16", "u16", R"(sqlite:"u16")", &NarrowRow::u16},
        {"i32", "i32", R"(sqlite:"i32")", &NarrowRow::i32},
        {"flag", "bool", R"(sqlite:"flag")", &NarrowRow::flag},
        {"u64", "u64", R"(sqlite:"u64")", &NarrowRow::u64},
    }};
};

TEST_F(Addons, FieldWithoutTagFailsBeforeReading) {
    LogCapture log;
    std::vector<UntaggedRow> rows;
    EXPECT_EQ(read_all_rows(db(), rows, "SELECT 1 AS value"), Result_Code::Internal);
    EXPECT_TRUE(rows.empty());
    EXPECT_TRUE(log.contains(
        "could not find sqlite tag on field 'value' of struct 'UntaggedRow'. err: No_Capture"));
}

TEST_F(Addons, UnhandledFieldTypeFailsTheRead) {
    LogCapture log;
    std::vector<FloatRow> rows;
    EXPECT_EQ(read_all_rows(db(), rows, "SELECT 1.5 AS value"), Result_Code::Internal);
    EXPECT_TRUE(rows.empty());
    EXPECT_TRUE(log.contains("unhandled data type f64"));
}

TEST_F(Addons, NarrowFieldsKeepTheirLowBits) {
    std::vector<NarrowRow> rows;
    // 257 is 0x101 and 65537 is 0x10001, so the low 8 and 16 bits are 1 in both. Any nonzero value
    // makes the flag true, and -1 has all 64 bits set, which reads as UINT64_MAX when unsigned.
    ASSERT_EQ(read_all_rows(db(), rows,
                            "SELECT 257 AS i8, 65537 AS u16, -5 AS i32, 7 AS flag, "
                            "-1 AS u64"),
              Result_Code::Ok);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].i8, 1);
    EXPECT_EQ(rows[0].u16, 1);
    EXPECT_EQ(rows[0].i32, -5);
    EXPECT_TRUE(rows[0].flag);
    EXPECT_EQ(rows[0].u64, UINT64_MAX);
}

TEST(MatchAndReturnCapture, Cases) {
    struct Case {
        std::string_view pattern, subject, capture;
        std::string error;
    } cases[] = {
        {R"x(sqlite:"(.*?)")x", R"(sqlite:"content_json")", "content_json", "None"},
        {R"x(sqlite:"(.*?)")x", R"(json:"a" sqlite:"b" sqlite:"c")", "b", "None"},
        {R"x(sqlite:"(.*?)")x", R"(sqlite:"")", "", "None"},
        {R"x(sqlite:"(.*?)")x", "no tag here", "", "No_Capture"},
    };
    // The lazy group stops at the first closing quote and the first sqlite key wins, hence b and
    // not c. An empty tag and a missing one both capture nothing; only the error, None or
    // No_Capture, tells them apart.
    for (const Case& c : cases) {
        auto [capture, err] = match_and_return_capture(c.pattern, c.subject);
        EXPECT_EQ(capture, c.capture) << c.subject;
        EXPECT_EQ(regex_error_text(err), c.error) << c.subject;
        // The direct scan used by the row reader agrees with the pattern.
        auto [scan, scan_err] = sqlite_tag_column(c.subject);
        EXPECT_EQ(scan, c.capture) << c.subject;
        EXPECT_EQ(regex_error_text(scan_err), c.error) << c.subject;
    }
    // A pattern that does not compile is reported through the string alternative of the error,
    // with an empty capture, rather than thrown.
    auto [capture, err] = match_and_return_capture("(unclosed", "x");
    EXPECT_EQ(capture, "");
    EXPECT_TRUE(std::holds_alternative<std::string>(err));
}

TEST(ResultCodeNames, PrintByName) {
    EXPECT_EQ(log_sprintf("%v", Result_Code::Busy), "Busy");
    // Done is not a failure, but it needs a name in logs as well.
    EXPECT_EQ(log_sprintf("%v", Result_Code::Done), "Done");
    // An extended code keeps its own name instead of being reduced to the plain Constraint.
    EXPECT_EQ(log_sprintf("%v", to_result_code(SQLITE_CONSTRAINT_PRIMARYKEY)),
              "Constraint_Primarykey");
}

// SQLite's blocks of many megabytes, grown by a new block and a copy made outside the C
// library's lock, keep their bytes: a block grown from 5 to 9 and 40 MB and shrunk again, and a
// JSON document of 24 MB parsed and written whole (its buffers grow through those sizes) come
// back the same. In a fresh process: the allocator is chosen before SQLite's first use.
TEST(SqliteLargeBlocks, GrownBlocksKeepTheirBytes) {
    // The style is a process-wide gtest flag, so the old value is kept and put back at the end for
    // the tests that follow.
    const std::string style = GTEST_FLAG_GET(death_test_style);
    // In this style gtest runs the test binary again for the child, so SQLite has not been used
    // there yet; a plain fork would inherit the state left by earlier tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Each exit code names the step that failed: 2 for the setup calls, 3 for growing, 4 for
    // opening, 5 for the JSON query and 1 for changed bytes. Only 0 passes.
    EXPECT_EXIT(
        {
            if (!sqlite_large_blocks_in_large_pages() || !sqlite_without_memory_statistics())
                std::_Exit(2);
            auto* block = static_cast<unsigned char*>(sqlite3_malloc(5 << 20));
            for (int i = 0; i < (5 << 20); ++i) block[i] = static_cast<unsigned char>(i * 7);
            bool same = true;
            for (int size : {9 << 20, 40 << 20, 6 << 20}) {
                // The last size shrinks the block from 40 to 6 MB. Every size stays above the 5 MB
                // that were filled, so the whole pattern must survive each move.
                block = static_cast<unsigned char*>(sqlite3_realloc(block, size));
                if (!block) std::_Exit(3);
                // The pattern is recomputed from the index, for example 3 at index 37 (259 modulo
                // 256), so no second copy of the block is needed.
                for (int i = 0; i < (5 << 20); ++i)
                    same = same && block[i] == static_cast<unsigned char>(i * 7);
            }
            sqlite3_free(block);
            std::string doc = "[";
            for (int i = 0; i < 400000; ++i)
                doc += (i ? "," : "") + std::string("{\"k\":\"v") + std::to_string(i) +
                       "\",\"pad\":\"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\"}";
            doc += "]";
            sqlite3* raw = nullptr;
            if (sqlite3_open(":memory:", &raw) != SQLITE_OK) std::_Exit(4);
            DbPtr db(raw);
            StmtPtr st;
            const Statement_Param p[] = {param_text(1, doc)};
            if (prepare(db.get(), st, "SELECT json(?1)", p) != Result_Code::Ok ||
                sqlite3_step(st.get()) != SQLITE_ROW)
                std::_Exit(5);
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 0));
            same = same && text && doc == text;
            std::_Exit(same ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, style);
}

}  // namespace
}  // namespace tf
