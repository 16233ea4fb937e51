// Edits of an environment's variables through the store's writer: a burst of them is written
// once; edits waiting behind a write in hand are written together, in the order they were made
// among the other records' writes, the environment's document rewritten once per run of its edits;
// a write in hand that edits the environment is stopped for the next edit of it and both are
// written as one. Nothing is lost or told as failed. Run under the thread sanitizer too.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <chrono>
#include <string>
#include <thread>

#include "app/actions/env_variables.h"
#include "app/actions/save_retry.h"
#include "app/actions/store_writer.h"
#include "app/actions/tree.h"
#include "app/actions/tree_saves.h"
#include "app/model/record_json.h"
#include "tests/support/files.h"
#include "tests/support/gate.h"
#include "tests/support/tabs_fixture.h"

namespace tf::testing {
namespace {

class EnvironmentSaves : public TabsTest {
protected:
    void TearDown() override {
        store_writer_reset();
        TabsTest::TearDown();
    }
    std::filesystem::path store() const { return data_ / "tallowfern.db"; }

    // The collection "C" and the environment "E" of three variables, saved; every update of
    // their rows is logged in the store file, in the order the writer's statements make them.
    void build() {
        c_ = add_collection("C");
        e_ = add_environment("E");
        for (int i = 0; i < 3; ++i)
            e_->variables.push_back({i + 1, "k" + std::to_string(i), "v", false});
        env_variables_edited(*e_);
        save_workspaces();
        char* error = nullptr;
        ASSERT_EQ(sqlite3_exec(state.records.store.get(),
                               "CREATE TABLE log(what TEXT); CREATE TRIGGER lc AFTER UPDATE ON "
                               "collections BEGIN INSERT INTO log VALUES('collection '||new.name); "
                               "END; CREATE TRIGGER le AFTER UPDATE ON environments BEGIN INSERT "
                               "INTO log VALUES('environment '||json_extract(new.content_json,"
                               "'$.variables[0].value')||' '||json_extract(new.content_json,"
                               "'$.variables[1].value')); END;",
                               nullptr, nullptr, &error),
                  SQLITE_OK)
            << error;
    }
    void type(std::size_t i, const std::string& value) { set_env_variable_value(*e_, i, value); }
    // An edit taken in hand, and another one `after` it was: the one in hand is stopped and
    // both are written as one.
    void expect_stopped_for_an_edit_made_after(std::chrono::milliseconds after) {
        build();
        Gate gate;
        int held = 0;
        start_holding_the_first_write(gate, held);
        type(0, "a");  // taken in hand, held before it writes
        gate.wait_until_held();
        std::this_thread::sleep_for(after);
        type(1, "b");  // asks the write in hand to stop
        gate.open();
        store_writer_flush();
        store_writer_report();
        EXPECT_EQ(log(), "environment a b\n");
        EXPECT_EQ(held, 2);  // taken twice: stopped, then with the edit joined
        EXPECT_EQ(test::sqlite_column(store(), "SELECT content_json FROM environments"),
                  marshal_environment(*e_) + "\n");
        EXPECT_TRUE(save_health_take_notices().empty()) << "nothing failed";
    }
    // Starts the writer's thread, which holds its first write at `gate` before it writes;
    // `held` counts the writes it takes.
    void start_holding_the_first_write(Gate& gate, int& held) {
        store_writer_set_hook([&gate, &held] {
            if (held++ == 0) gate.hold();
        });
        start_store_writer(nullptr);
    }
    std::string log() const {
        std::string out = test::sqlite_column(store(), "SELECT what FROM log ORDER BY rowid");
        return out;
    }

    Collection* c_ = nullptr;
    Environment* e_ = nullptr;
};

TEST_F(EnvironmentSaves, EditsWaitingBehindAWriteAreWrittenTogetherInTheirOrder) {
    build();
    Gate gate;
    store_writer_set_hook([&] { gate.hold(); });
    start_store_writer(nullptr);
    rename_collection(*c_, "C1");  // in hand, held
    gate.wait_until_held();
    type(0, "a");
    rename_collection(*c_, "C2");  // another record's write between two edits
    type(0, "ab");
    type(1, "x");
    type(0, "abc");
    gate.open();
    store_writer_flush();
    store_writer_report();
    // The four edits in two statements: the one before the rename, the three after it.
    EXPECT_EQ(log(), "collection C1\nenvironment a v\ncollection C2\nenvironment abc x\n");
    EXPECT_EQ(test::sqlite_column(store(), "SELECT content_json FROM environments"),
              marshal_environment(*e_) + "\n");
    EXPECT_FALSE(store_writer_busy());
    EXPECT_TRUE(save_health_take_notices().empty()) << "nothing failed";
}

TEST_F(EnvironmentSaves, AWriteInHandIsStoppedForTheNextEditOfItsEnvironment) {
    expect_stopped_for_an_edit_made_after(std::chrono::milliseconds(0));
}

// A burst that goes on longer than the write in hand takes (here 2.5 s, past two seconds)
// still stops it: the document is rewritten once, with both, never twice.
TEST_F(EnvironmentSaves, AWriteInHandLongerThanTwoSecondsIsStillStoppedForTheNextEdit) {
    expect_stopped_for_an_edit_made_after(std::chrono::milliseconds(2500));
}

// A write stopped to be made again with the next edit of its environment is never made once
// its store was replaced (by one rebuilt from the records, which hold the edit): made after
// the rebuild it would set the variable back to an older value. Nor is the edit behind it.
TEST_F(EnvironmentSaves, AWriteStoppedForTheNextEditIsDroppedWithItsStore) {
    build();
    Gate gate;
    int held = 0;
    start_holding_the_first_write(gate, held);
    type(0, "a");
    gate.wait_until_held();
    type(0, "ab");  // asks the write in hand to stop
    store_writer_drop_tree_writes(state.records.store_serial);
    gate.open();
    store_writer_flush();
    store_writer_report();
    EXPECT_EQ(log(), "");
    EXPECT_EQ(held, 1);
    EXPECT_FALSE(store_writer_busy());
    // A store opened since (a new serial) is written as ever.
    store_close();
    ASSERT_TRUE(ensure_store_open());
    store_mark_loaded(state.records.store.get());
    state.records.store_loaded = true;
    type(1, "c");
    store_writer_flush();
    EXPECT_EQ(log(), "environment v c\n");
}

// Keys typed one after another in a cell: the first edit waits for the burst to pause, and
// the document is rewritten once for all of them.
TEST_F(EnvironmentSaves, ABurstOfEditsIsWrittenOnce) {
    build();
    start_store_writer(nullptr);
    std::string typed;
    for (char k : std::string("abcde")) type(0, typed += k);
    store_writer_flush();
    store_writer_report();
    EXPECT_EQ(log(), "environment abcde v\n");
    EXPECT_TRUE(save_health_take_notices().empty()) << "nothing failed";
}

// Another record's write is never stopped, and an edit of the environment behind it waits.
TEST_F(EnvironmentSaves, AWriteOfAnotherRecordInHandIsNotStopped) {
    build();
    Gate gate;
    int held = 0;
    start_holding_the_first_write(gate, held);
    rename_collection(*c_, "C1");
    gate.wait_until_held();
    type(0, "a");
    gate.open();
    store_writer_flush();
    EXPECT_EQ(log(), "collection C1\nenvironment a v\n");
    EXPECT_EQ(held, 2);
}

}  // namespace
}  // namespace tf::testing
