// The actions against a real store on a small filesystem that the test fills (a tmpfs, which
// needs root to mount; the tests skip with the reason where none can be mounted), and the
// save timer driven by the fake clock as the frame loop drives it.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "app/actions/app_state.h"
#include "app/actions/save_retry.h"
#include "app/actions/store_writer.h"
#include "app/actions/workspaces_load.h"
#include "app/store/store.h"
#include "tests/support/process.h"
#include "tests/support/tabs_fixture.h"

namespace tf::testing {

class SmallDiskTest : public TabsTest {
protected:
    static constexpr std::size_t DISK_BYTES = 2 << 20;

    void TearDown() override {
        // The store on the small filesystem is closed before it goes, and it goes before the
        // scratch folder does.
        restart_state();
        disk_.reset();
        TabsTest::TearDown();
    }
    // The next start on a small filesystem of its own as the data folder; false (with the
    // test skipped) where none can be mounted. Without `load`, the folder is left empty and
    // nothing is loaded.
    bool start_on_small_disk(bool load = true) {
        restart_state();
        disk_.reset();  // a case before this one may have had a disk of its own
        std::filesystem::remove_all(data_);
        std::filesystem::create_directories(data_);
        disk_ = std::make_unique<test::SmallFilesystem>(data_, DISK_BYTES);
        if (!disk_->ok()) return false;
        if (!load) return true;
        load_workspaces();
        return state.records.store_loaded;
    }
    // No room left, and a store log that cannot take the next write. What the test can see
    // comes first: the store writer's work ended (its writes, and a purge its last write of the
    // tree may start), then the log checkpointed and emptied, tried again while another
    // connection still reads (a loaded machine). A minute is a guard against a hang.
    void fill_disk() {
        store_writer_flush();
        store_writer_wait_purged();
        const auto guard = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (!test::empty_store_log(db())) {
            ASSERT_LT(std::chrono::steady_clock::now(), guard) << "the store's log stays in use";
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_TRUE(disk_->fill());
    }
    std::filesystem::path db() const { return data_ / std::string(STORE_FILE_NAME); }
    std::string stored(const std::string& sql) const { return test::sqlite_column(db(), sql); }
    // Moves the fake clock on and runs the tries that are due, as the frame loop does.
    void after(std::int64_t ns) {
        clock_.now += ns;
        save_retry_run_due();
    }

    std::unique_ptr<test::SmallFilesystem> disk_;
};

#define SKIP_WITHOUT_SMALL_DISK()                                                               \
    if (!start_on_small_disk()) {                                                               \
        GTEST_SKIP() << "no small filesystem to fill: " << (disk_ ? disk_->why() : "no store"); \
    }

}  // namespace tf::testing
