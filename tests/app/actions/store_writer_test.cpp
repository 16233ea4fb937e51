// The store's writer queue while its thread holds a slow write: the main thread drops the
// tree's writes, posts more and stops the thread meanwhile, and the write in hand (which the
// thread still reads) stays whole; run under the address sanitizer too.
#include "app/actions/store_writer.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/actions/tree_saves.h"
#include "base/worker_thread.h"
#include "tests/support/gate.h"
#include "tests/support/priority.h"
#include "tests/support/tabs_fixture.h"

namespace tf::testing {
namespace {

class StoreWriterQueue : public TabsTest {
protected:
    void TearDown() override {
        store_writer_reset();
        save_health_take_notices();
        TabsTest::TearDown();
    }

    // A write that notes its name when it runs and ends with `outcomes[i]` on its i-th run
    // (Ok once they are used up). Its text lives on the heap, as a real write's rows do.
    void post(SaveTarget target, std::string name, std::vector<Result_Code> outcomes = {}) {
        auto text = std::make_shared<std::string>(std::move(name));
        auto runs = std::make_shared<std::size_t>(0);
        StoreWrite w;
        w.target = target;
        w.rewritten_whole = target == SaveTarget::Cookies;
        w.write = [this, text, runs, outcomes](sqlite3*) {
            std::lock_guard lock(mutex_);
            written_.push_back(*text);
            niceness_.push_back(own_niceness());
            const std::size_t i = (*runs)++;
            return i < outcomes.size() ? outcomes[i] : Result_Code::Ok;
        };
        store_writer_post(std::move(w));
    }
    std::vector<std::string> written() {
        std::lock_guard lock(mutex_);
        return written_;
    }

    std::vector<int> niceness() {
        std::lock_guard lock(mutex_);
        return niceness_;
    }

    std::mutex mutex_;
    std::vector<std::string> written_;
    std::vector<int> niceness_;  // of the thread that made each of written_
};

TEST_F(StoreWriterQueue, DroppingPostingAndStoppingWhileASlowWriteRunsKeepsTheWriteInHand) {
    Gate gate;
    store_writer_set_hook([&] { gate.hold(); });
    start_store_writer(nullptr);
    post(SaveTarget::Tree, "tree in hand");
    post(SaveTarget::Tree, "tree waiting");
    post(SaveTarget::Cookies, "cookies");
    gate.wait_until_held();
    // A rebuilt store holds the tree's writes that wait; the one in hand ends as it will.
    store_writer_drop_tree_writes(state.records.store_serial);
    post(SaveTarget::Tree, "tree after");
    gate.open();
    stop_store_writer();
    EXPECT_EQ(written(), (std::vector<std::string>{"tree in hand", "cookies", "tree after"}));
    EXPECT_FALSE(store_writer_busy());
}

// A slow write that fails while the queue changes holds the line until its retry, with the
// writes behind it; unless its store was replaced meanwhile (by one rebuilt from the records):
// then it and the writes for that store are dropped, and those for the new one go on.
TEST_F(StoreWriterQueue, ASlowWriteThatFailsWhileTheQueueChangesHoldsTheLineUntilItsRetry) {
    for (const bool replaced : {false, true}) {
        SCOPED_TRACE(replaced ? "its store replaced" : "its store stays");
        Gate gate;
        store_writer_set_hook([&] { gate.hold(); });
        start_store_writer(nullptr);
        post(SaveTarget::Tree, "fails once", {Result_Code::IOErr});
        post(SaveTarget::Tree, "waiting");
        gate.wait_until_held();
        if (replaced) {
            store_writer_drop_tree_writes(state.records.store_serial);
            ++state.records.store_serial;  // as a rebuild opens the new store
        }
        post(SaveTarget::Tree, "behind it");
        store_writer_set_hook(nullptr);
        gate.open();
        store_writer_flush();
        if (replaced) {
            EXPECT_EQ(written(), (std::vector<std::string>{"fails once", "behind it"}));
            EXPECT_FALSE(store_writer_tree_write_failed());
        } else {
            EXPECT_EQ(written(), std::vector<std::string>{"fails once"});
            EXPECT_TRUE(store_writer_tree_write_failed());
            store_writer_retry();
        }
        stop_store_writer();
        if (!replaced) {
            EXPECT_EQ(written(), (std::vector<std::string>{"fails once", "fails once", "waiting",
                                                           "behind it"}));
        }
        EXPECT_FALSE(store_writer_busy());
        store_writer_reset();
        std::lock_guard lock(mutex_);
        written_.clear();
    }
}

// A successful write of the tree starts a purge of what it may have deleted; a write handed
// over while a batch of it runs waits in line like any other: a rebuilt store, which holds the
// tree's writes that wait, drops it (an older copy of its rows would land over the new store).
TEST_F(StoreWriterQueue, AWriteHandedOverDuringABatchOfAPurgeIsNotTheWriteInHand) {
    Gate gate;
    bool first = true;  // the writer's thread only
    store_writer_set_purge_hook([&] {
        if (std::exchange(first, false)) gate.hold();
    });
    start_store_writer(nullptr);
    post(SaveTarget::Tree, "before");
    gate.wait_until_held();
    post(SaveTarget::Tree, "during the batch");
    store_writer_drop_tree_writes(state.records.store_serial);
    post(SaveTarget::Tree, "after");
    gate.open();
    stop_store_writer();
    EXPECT_EQ(written(), (std::vector<std::string>{"before", "after"}));
    EXPECT_FALSE(store_writer_busy());
}

// The quit stops the writer as an ordinary user quits: its thread runs nicer and cannot be
// raised again, so it ends after the write in hand (a write of the tree in hand is stopped
// before it wrote anything) and the quitting thread makes the rest, through the records'
// connection at its own priority, each once and in the order handed over.
TEST_F(StoreWriterQueue, TheQuitMakesWhatWaitsAtItsOwnPriorityOnceAndInOrder) {
    for (const bool tree_in_hand : {false, true}) {
        SCOPED_TRACE(tree_in_hand ? "a write of the tree in hand" : "another write in hand");
        Gate gate;
        store_writer_set_hook([&] { gate.hold(); });
        start_store_writer(nullptr);
        // What the quitting thread writes to the collections through the records' connection.
        struct Seen {
            std::function<void()> note;
            bool collections = false;
        } seen{[this] {
            std::lock_guard lock(mutex_);
            written_.push_back("tree");
            niceness_.push_back(own_niceness());
        }};
        sqlite3_update_hook(
            state.records.store.get(),
            [](void* arg, int, const char*, const char* table, sqlite3_int64) {
                auto* s = static_cast<Seen*>(arg);
                if (std::string_view(table) != "collections" || s->collections) return;
                s->collections = true;
                s->note();
            },
            &seen);
        if (tree_in_hand) {
            add_collection("Made once");
            save_workspaces();
        } else {
            post(SaveTarget::Cookies, "in hand");
        }
        post(SaveTarget::Tree, "second");
        post(SaveTarget::Cookies, "third");
        post(SaveTarget::Tree, "fourth");
        gate.wait_until_held();  // the thread holds the first, and gave way at its start

        const int quitting = own_niceness();
        {
            const WithoutSysNice ordinary_user;
            if (threads_take_back_priority()) {
                gate.open();
                GTEST_SKIP() << "this thread may raise a thread's priority again";
            }
            store_writer_hand_over();
            gate.open();
            stop_store_writer();
        }
        sqlite3_update_hook(state.records.store.get(), nullptr, nullptr);
        EXPECT_FALSE(store_writer_busy());
        const std::vector<std::string> first = {tree_in_hand ? "tree" : "in hand"};
        std::vector<std::string> all = first;
        for (const char* name : {"second", "third", "fourth"}) all.push_back(name);
        EXPECT_EQ(written(), all);
        const std::vector<int> nice = niceness();
        ASSERT_EQ(nice.size(), all.size());
        // The write in hand ends on the thread, unless it was the tree's (stopped there).
        EXPECT_EQ(nice[0] == quitting, tree_in_hand);
        for (std::size_t i = 1; i < nice.size(); ++i) EXPECT_EQ(nice[i], quitting) << all[i];
        if (tree_in_hand) {
            EXPECT_EQ(sqlite_column(data_ / "tallowfern.db",
                                    "SELECT count(*) FROM collections WHERE name='Made once'"),
                      "1\n");
        }
        EXPECT_TRUE(save_health_take_notices().empty());
        store_writer_reset();
        threads_give_way_again();
        std::lock_guard lock(mutex_);
        written_.clear();
        niceness_.clear();
    }
}

}  // namespace
}  // namespace tf::testing
