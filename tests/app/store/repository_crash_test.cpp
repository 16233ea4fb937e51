// A process that saves tree A, then tree B, over and over is killed with SIGKILL at random
// moments; every time the store must pass its integrity check and hold exactly A or B.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include "app/store/repository.h"
#include "app/store/rows.h"
#include "app/store/store.h"
#include "tests/support/store_fixture.h"
#include "tests/support/store_folder.h"
#include "tests/support/trees.h"

namespace tf {
namespace {

using testing::add_child;
using testing::add_request;
using testing::dump_tree;
using testing::make_rich_tree;

// Big enough that a save takes a while, so that kills land inside transactions.
std::vector<Workspace> make_tree(const std::string& tag, int folders) {
    std::vector<Workspace> tree = make_rich_tree(tag);
    Collection& top = *tree[0].collections[0];
    for (int f = 0; f < folders; ++f) {
        Collection* c = add_child(top, tag + "-folder-" + std::to_string(f));
        for (int r = 0; r < 20; ++r)
            add_request(*c, tag + std::to_string(f) + "-" + std::to_string(r));
    }
    return tree;
}

std::string integrity(sqlite3* db) {
    std::vector<MetaRow> rows;
    if (read_all_rows(db, rows, "SELECT integrity_check AS value FROM pragma_integrity_check") !=
        Result_Code::Ok)
        return "query failed";
    std::string out;
    for (const MetaRow& r : rows) out += r.value;
    return out;
}

// The store in a scratch data folder; the state reset around the test.
class StoreCrash : public testing::StoreFolderTest {};

TEST_F(StoreCrash, KilledSaverLeavesTreeAOrB) {
    const auto folder = data_;
    const std::vector<Workspace> a = make_tree("A", 60);
    const std::vector<Workspace> b = make_tree("B", 45);
    const std::string dump_a = dump_tree(a);
    const std::string dump_b = dump_tree(b);
    ASSERT_NE(dump_a, dump_b);

    ASSERT_TRUE(ensure_store_open_in(records_, folder));
    {
        std::vector<Workspace> none;
        Ulid active;
        ASSERT_TRUE(store_load(records_.store.get(), none, active));
    }
    ASSERT_TRUE(store_save(records_.store.get(), a, a[0].id));
    store_close(records_);  // no connection may cross the fork

    const unsigned seed = std::random_device{}();
    std::mt19937 rng(seed);
    // The saver reports every save it completes. The kill comes after 1 to 4 of them (so the
    // store holds A or B at that point) plus a random part of one more save, timed by the
    // saver's own pace, so that it lands inside a transaction whatever the machine's speed.
    std::uniform_int_distribution<int> completed_saves(1, 4);
    std::uniform_real_distribution<double> into_next_save(0.0, 1.5);
    int seen_a = 0, seen_b = 0;
    for (int round = 0; round < 50; ++round) {
        int progress[2];
        ASSERT_EQ(::pipe(progress), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(progress[0]);
            if (!ensure_store_open_in(records_, folder)) ::_exit(2);
            std::vector<Workspace> loaded;
            Ulid active;
            if (!store_load(records_.store.get(), loaded, active)) ::_exit(3);
            if (::write(progress[1], "r", 1) != 1) ::_exit(6);
            for (;;) {
                if (!store_save(records_.store.get(), a, a[0].id)) ::_exit(4);
                if (::write(progress[1], "a", 1) != 1) ::_exit(6);
                if (!store_save(records_.store.get(), b, b[0].id)) ::_exit(5);
                if (::write(progress[1], "b", 1) != 1) ::_exit(6);
            }
        }
        ::close(progress[1]);
        char byte = 0;
        bool running = ::read(progress[0], &byte, 1) == 1;  // loaded
        auto last = std::chrono::steady_clock::now();
        std::chrono::steady_clock::duration pace{};
        for (int k = completed_saves(rng); running && k > 0; --k) {
            running = ::read(progress[0], &byte, 1) == 1;
            const auto now = std::chrono::steady_clock::now();
            pace = now - last;
            last = now;
        }
        if (running) {
            std::this_thread::sleep_for(
                std::chrono::duration_cast<std::chrono::microseconds>(pace * into_next_save(rng)));
        }
        ASSERT_EQ(::kill(pid, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ::close(progress[0]);
        ASSERT_TRUE(running && WIFSIGNALED(status)) << "the saver stopped by itself: " << status;

        ASSERT_TRUE(ensure_store_open_in(records_, folder))
            << "round " << round << " seed " << seed;
        EXPECT_EQ(integrity(records_.store.get()), "ok") << "round " << round << " seed " << seed;
        std::vector<Workspace> loaded;
        Ulid active;
        ASSERT_TRUE(store_load(records_.store.get(), loaded, active));
        const std::string got = dump_tree(loaded);
        if (got == dump_a) {
            ++seen_a;
            EXPECT_EQ(active, a[0].id);
        } else if (got == dump_b) {
            ++seen_b;
            EXPECT_EQ(active, b[0].id);
        } else {
            ADD_FAILURE() << "round " << round << " seed " << seed << ": neither A nor B";
        }
        store_close(records_);
    }
    // Both trees turn up, so the kills did land at different points of the loop.
    EXPECT_GT(seen_a, 0);
    EXPECT_GT(seen_b, 0);
    RecordProperty("seen_a", seen_a);
    RecordProperty("seen_b", seen_b);
}

}  // namespace
}  // namespace tf
