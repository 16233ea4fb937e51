// Saves that failed are tried again until they succeed, against a real store and a real
// settings file on a small filesystem that the test fills: a collection made on a full disk,
// a changed setting and the cookies of a jar each reach the disk once there is room again,
// on their timer and without another change, are told once when they fail and once when they
// work again, and are still there after a restart.
#include "app/actions/save_retry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/actions/app_state.h"
#include "app/actions/cookie_jars.h"
#include "app/actions/creators.h"
#include "app/actions/env_variables.h"
#include "app/actions/session_schedule.h"
#include "app/actions/store_repair.h"
#include "app/actions/store_writer.h"
#include "app/actions/tree_saves.h"
#include "app/actions/workspaces_load.h"
#include "app/http/cookies.h"
#include "app/model/config.h"
#include "app/store/save_health.h"
#include "app/store/store.h"
#include "tests/app/actions/small_disk_fixture.h"
#include "tests/support/gate.h"
#include "tests/support/store_damage.h"

namespace tf {
namespace {

using SaveRetryTest = testing::SmallDiskTest;

TEST_F(SaveRetryTest, ACollectionMadeOnAFullDiskIsStoredOnTheTimerOnceThereIsRoom) {
    SKIP_WITHOUT_SMALL_DISK();
    fill_disk();
    create_collection("Made on a full disk", nullptr);
    const std::vector<SaveNotice> failed = {
        {SaveTarget::Tree, SaveNoticeKind::Failed, "database or disk is full"}};
    EXPECT_EQ(save_health_take_notices(), failed);
    EXPECT_TRUE(save_retry_pending(SaveTarget::Tree));
    ASSERT_FALSE(clock_.wakes.empty());
    EXPECT_EQ(clock_.wakes.back(), clock_.now + SAVE_RETRY_FIRST_DELAY)
        << "the loop wakes for the first try";

    // Not due yet: nothing is tried.
    after(SAVE_RETRY_FIRST_DELAY - 1);
    EXPECT_TRUE(save_retry_pending(SaveTarget::Tree));
    // Due, and still full: tried, nothing more told within the minute, the next try twice as
    // far off.
    after(1);
    EXPECT_TRUE(save_health_take_notices().empty());
    EXPECT_EQ(clock_.wakes.back(), clock_.now + 2 * SAVE_RETRY_FIRST_DELAY);
    EXPECT_EQ(stored("SELECT name FROM collections"), "");

    // Room again: the next try stores the tree without another change, and says so once.
    disk_->make_room();
    after(2 * SAVE_RETRY_FIRST_DELAY);
    EXPECT_EQ(stored("SELECT name FROM collections"), "Made on a full disk\n");
    const std::vector<SaveNotice> back = {{SaveTarget::Tree, SaveNoticeKind::Recovered, ""}};
    EXPECT_EQ(save_health_take_notices(), back);
    EXPECT_FALSE(save_retry_pending(SaveTarget::Tree));
    const std::size_t wakes = clock_.wakes.size();
    after(60 * SAVE_RETRY_MAX_DELAY);
    EXPECT_EQ(clock_.wakes.size(), wakes) << "nothing more to try";

    restart_state();
    load_workspaces();
    ASSERT_EQ(ws().collections.size(), 1u);
    EXPECT_EQ(ws().collections[0]->name, "Made on a full disk");
}

// A store that could not be opened at the start (a full disk) and is found damaged when it
// opens later is rebuilt then, with this run's changes, before the run says they are saved;
// no save is told as failed meanwhile.
TEST_F(SaveRetryTest, ADamagedStoreOpenedLateIsRebuiltBeforeTheChangesAreToldAsSaved) {
    SKIP_WITHOUT_SMALL_DISK();
    Collection* users = add_collection("Users");
    for (int i = 0; i < 40; ++i)
        add_stored(*users, "u" + std::to_string(i), "http://127.0.0.1/" + std::string(900, 'u'));
    save_workspaces();
    restart_state();
    const std::vector<std::int64_t> leaves = testing::store_pages(db(), "requests", "leaf");
    testing::damage_page(db(), leaves.at(leaves.size() / 2));
    // As a run that ended leaves it: no log or shared-memory file, which the next open needs
    // room for.
    std::filesystem::remove(db().string() + "-wal");
    std::filesystem::remove(db().string() + "-shm");
    ASSERT_TRUE(disk_->fill());
    load_workspaces();
    ASSERT_TRUE(state.records.store_open_pending);
    ensure_workspace_for_run();
    save_health_take_notices();
    create_collection("Made meanwhile", nullptr);

    disk_->make_room();
    after(60 * SAVE_RETRY_FIRST_DELAY);
    EXPECT_FALSE(state.records.store_open_pending);
    const std::optional<StoreRepairState> repair = take_repair_notice();
    ASSERT_TRUE(repair.has_value());
    EXPECT_TRUE(repair->rebuilt);
    EXPECT_TRUE(state.records.store_opened_late_notice);
    for (const SaveNotice& n : save_health_take_notices())
        EXPECT_NE(n.kind, SaveNoticeKind::Failed) << n.reason;
    EXPECT_FALSE(save_health_failure(SaveTarget::Tree).has_value());
    EXPECT_EQ(stored("PRAGMA integrity_check"), "ok\n");
    EXPECT_NE(stored("SELECT name FROM collections").find("Made meanwhile"), std::string::npos);
}

TEST_F(SaveRetryTest, TheWaitBetweenTriesDoublesUpToItsLimit) {
    SKIP_WITHOUT_SMALL_DISK();
    fill_disk();
    create_collection("Waiting", nullptr);
    std::vector<std::int64_t> waits;
    for (int i = 0; i < 8; ++i) {
        waits.push_back(clock_.wakes.back() - clock_.now);
        after(waits.back());
    }
    const std::int64_t S = 1'000'000'000;
    EXPECT_EQ(waits, (std::vector<std::int64_t>{1 * S, 2 * S, 4 * S, 8 * S, 16 * S, 30 * S, 30 * S,
                                                30 * S}));
    // A change meanwhile is a try of its own.
    disk_->make_room();
    create_collection("Second", nullptr);
    EXPECT_FALSE(save_retry_pending(SaveTarget::Tree));
    EXPECT_EQ(stored("SELECT name FROM collections ORDER BY position"), "Waiting\nSecond\n");
}

// The open tabs, written by the session's own saver: a save that failed on a full disk is
// tried on the same timer, with the same waits, and the tabs reach the store without another
// edit once there is room.
TEST_F(SaveRetryTest, TabsThatCouldNotBeSavedAreSavedOnTheTimerOnceThereIsRoom) {
    SKIP_WITHOUT_SMALL_DISK();
    session_save_arm();
    Request& typed = open_request("Typed on a full disk");
    typed.url = "http://typed.test/on-a-full-disk";
    fill_disk();
    save_session_now();
    const std::vector<SaveNotice> failed = {
        {SaveTarget::Session, SaveNoticeKind::Failed, "database or disk is full"}};
    EXPECT_EQ(save_health_take_notices(), failed);

    // The next frame schedules the first try; when it comes the disk is still full, and the
    // wait doubles.
    after(0);
    ASSERT_TRUE(save_retry_pending(SaveTarget::Session));
    EXPECT_EQ(clock_.wakes.back(), clock_.now + SAVE_RETRY_FIRST_DELAY);
    after(SAVE_RETRY_FIRST_DELAY);
    EXPECT_TRUE(save_health_take_notices().empty()) << "told once";
    EXPECT_EQ(clock_.wakes.back(), clock_.now + 2 * SAVE_RETRY_FIRST_DELAY);
    EXPECT_EQ(stored_session().find("on-a-full-disk"), std::string::npos);

    disk_->make_room();
    after(2 * SAVE_RETRY_FIRST_DELAY);
    EXPECT_NE(stored_session().find("http://typed.test/on-a-full-disk"), std::string::npos);
    const std::vector<SaveNotice> back = {{SaveTarget::Session, SaveNoticeKind::Recovered, ""}};
    EXPECT_EQ(save_health_take_notices(), back);
    EXPECT_FALSE(save_retry_pending(SaveTarget::Session));
    const std::size_t wakes = clock_.wakes.size();
    after(60 * SAVE_RETRY_MAX_DELAY);
    EXPECT_EQ(clock_.wakes.size(), wakes) << "nothing more to try";
}

// Keys typed into an environment's variable on a full disk, each a try of its own made
// together with what failed before it, are one failure: the timer tries again one wait after
// the last of them, not a wait doubled by each key, and once there is room that one try
// stores the whole burst. The same through the writer's thread.
TEST_F(SaveRetryTest, ABurstOfEditsOnAFullDiskIsTriedAgainOneWaitAfterItsLastKey) {
    for (const bool threaded : {false, true}) {
        SCOPED_TRACE(threaded ? "written by the writer thread" : "written at once");
        SKIP_WITHOUT_SMALL_DISK();
        Environment* e = add_environment("E");
        e->variables.push_back({1, "token", "v", false});
        env_variables_edited(*e);
        std::atomic<int> takes = 0;
        if (threaded) {
            store_writer_set_hook([&] { ++takes; });
            start_store_writer(nullptr);
        }
        fill_disk();
        save_health_take_notices();
        std::string typed;
        for (char k : std::string("abcdef")) {
            set_env_variable_value(*e, 0, typed += k);
            if (threaded) store_writer_flush();
            after(100'000'000);  // the next key a tenth of a second later
        }
        const std::vector<SaveNotice> failed = {
            {SaveTarget::Tree, SaveNoticeKind::Failed, "database or disk is full"}};
        EXPECT_EQ(save_health_take_notices(), failed) << "told once";
        ASSERT_FALSE(clock_.wakes.empty());
        EXPECT_LE(clock_.wakes.back() - clock_.now, SAVE_RETRY_FIRST_DELAY)
            << "the next try is one wait off";

        disk_->make_room();
        const int takes_before = takes;
        after(SAVE_RETRY_FIRST_DELAY);
        if (threaded) {
            store_writer_flush();
            after(0);
            EXPECT_EQ(takes - takes_before, 1) << "one write";
        }
        EXPECT_NE(stored("SELECT content_json FROM environments").find("\"abcdef\""),
                  std::string::npos);
        const std::vector<SaveNotice> back = {{SaveTarget::Tree, SaveNoticeKind::Recovered, ""}};
        EXPECT_EQ(save_health_take_notices(), back);
        EXPECT_FALSE(save_retry_pending(SaveTarget::Tree));
        // A timed try that fails still pushes the next one further off.
        fill_disk();
        set_env_variable_value(*e, 0, "g");
        if (threaded) store_writer_flush();
        after(0);
        save_health_take_notices();
        after(SAVE_RETRY_FIRST_DELAY);
        if (threaded) {
            store_writer_flush();
            after(0);
        }
        EXPECT_EQ(clock_.wakes.back() - clock_.now, 2 * SAVE_RETRY_FIRST_DELAY);
        store_writer_reset();
    }
}

// An edit made while the write that failed is being tried again waits behind it (another
// environment's, which does not stop it); the next try makes both as one write.
TEST_F(SaveRetryTest, AnEditWaitingBehindAFailedWriteIsTriedAgainWithItAsOneWrite) {
    SKIP_WITHOUT_SMALL_DISK();
    Environment* first = add_environment("First");
    Environment* second = add_environment("Second");
    first->variables.push_back({1, "a", "v", false});
    second->variables.push_back({2, "b", "v", false});
    env_variables_edited(*first);
    env_variables_edited(*second);
    testing::Gate gate;
    std::atomic<int> takes = 0;
    store_writer_set_hook([&] {
        if (++takes == 2) gate.hold();
    });
    start_store_writer(nullptr);
    fill_disk();
    set_env_variable_value(*first, 0, "one");
    store_writer_flush();                      // failed
    set_env_variable_value(*first, 0, "two");  // tried again at once, with the failed one
    gate.wait_until_held();
    set_env_variable_value(*second, 0, "three");
    gate.open();
    store_writer_flush();
    after(0);
    const std::vector<SaveNotice> failed = {
        {SaveTarget::Tree, SaveNoticeKind::Failed, "database or disk is full"}};
    EXPECT_EQ(save_health_take_notices(), failed);

    disk_->make_room();
    after(SAVE_RETRY_FIRST_DELAY);
    store_writer_flush();
    after(0);
    EXPECT_EQ(takes, 3) << "the failed write and the edit behind it made as one";
    EXPECT_EQ(stored("SELECT json_extract(content_json,'$.variables[0].value') FROM "
                     "environments ORDER BY position"),
              "two\nthree\n");
    const std::vector<SaveNotice> back = {{SaveTarget::Tree, SaveNoticeKind::Recovered, ""}};
    EXPECT_EQ(save_health_take_notices(), back);
    EXPECT_FALSE(save_retry_pending(SaveTarget::Tree));
}

// A changed setting that cannot be written is told with the system's reason and written by a
// later try once it can, whatever stood in the way: a full disk or a folder named config.json.
TEST_F(SaveRetryTest, ASettingThatCouldNotBeWrittenIsToldAndWrittenLater) {
    const std::filesystem::path file = data_ / "config.json";
    struct Case {
        const char* name;
        bool full_disk;
        std::string reason;
    } cases[] = {
        {"config.json is a folder", false, "Is a directory"},
        {"full disk", true, "No space left on device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.full_disk) {
            SKIP_WITHOUT_SMALL_DISK();
            ASSERT_TRUE(disk_->fill());
        } else {
            std::filesystem::create_directories(file);
        }
        state.config.timeout_ms = 4321;
        EXPECT_FALSE(save_config());
        const std::vector<SaveNotice> failed = {
            {SaveTarget::Settings, SaveNoticeKind::Failed, c.reason}};
        EXPECT_EQ(save_health_take_notices(), failed);
        after(SAVE_RETRY_FIRST_DELAY);
        EXPECT_TRUE(save_health_take_notices().empty());
        EXPECT_TRUE(save_retry_pending(SaveTarget::Settings));

        if (c.full_disk) {
            disk_->make_room();
        } else {
            std::filesystem::remove(file);
        }
        after(2 * SAVE_RETRY_FIRST_DELAY);
        const std::vector<SaveNotice> back = {
            {SaveTarget::Settings, SaveNoticeKind::Recovered, ""}};
        EXPECT_EQ(save_health_take_notices(), back);
        EXPECT_FALSE(save_retry_pending(SaveTarget::Settings));
        Config read;
        config_load(read);
        EXPECT_EQ(read.timeout_ms, 4321);
        state.config = Config{};
    }
}

// While the user was told at start-up that the data folder cannot be written, a failing
// settings save is neither told again nor tried again.
TEST_F(SaveRetryTest, SettingsOfARunToldThatNothingIsSavedAreNotToldAgain) {
    std::filesystem::create_directories(data_ / "config.json");
    save_health_set_saves_nothing("the data folder cannot be written",
                                  SavesNothingScope::DataFolder);
    EXPECT_FALSE(save_config());
    EXPECT_TRUE(save_health_take_notices().empty());
    EXPECT_FALSE(save_retry_pending(SaveTarget::Settings));
    EXPECT_FALSE(save_health_failure(SaveTarget::Settings));
}

TEST_F(SaveRetryTest, CookiesThatCouldNotBeStoredStayDirtyUntilATryCommits) {
    SKIP_WITHOUT_SMALL_DISK();
    CookieJar* jar = cookie_jar_for_workspace(ws());
    ASSERT_NE(jar, nullptr);
    const std::string line = "example.test\tFALSE\t/\tFALSE\t0\tsid\ts3cret";
    ASSERT_TRUE(cookie_jar_add_line(jar, line));
    fill_disk();

    // As the cookie manager does after a change: the write fails, the jar stays dirty.
    cookie_jar_persist(jar);
    const std::vector<SaveNotice> failed = {
        {SaveTarget::Cookies, SaveNoticeKind::Failed, "database or disk is full"}};
    EXPECT_EQ(save_health_take_notices(), failed);
    EXPECT_TRUE(jar->dirty.load());

    // Frames before the try is due leave the jar alone, also once there is room.
    disk_->make_room();
    cookie_jars_persist_dirty();
    EXPECT_EQ(stored("SELECT line FROM cookies"), "");
    EXPECT_TRUE(jar->dirty.load());

    after(SAVE_RETRY_FIRST_DELAY);
    EXPECT_EQ(stored("SELECT line FROM cookies"), line + "\n");
    EXPECT_FALSE(jar->dirty.load());
    const std::vector<SaveNotice> back = {{SaveTarget::Cookies, SaveNoticeKind::Recovered, ""}};
    EXPECT_EQ(save_health_take_notices(), back);

    restart_state();
    load_workspaces();
    CookieJar* again = cookie_jar_for_workspace(ws());
    ASSERT_NE(again, nullptr);
    const CookieListing listing = cookie_jar_cookies(again);
    ASSERT_EQ(listing.cookies.size(), 1u);
    EXPECT_EQ(listing.cookies[0].value, "s3cret");
}

// Two jars, one written and one failing: the cookies are told as failing until every jar's
// write has committed, and the last try that writes them all says they are saved again.
TEST_F(SaveRetryTest, CookiesWorkAgainOnlyWhenEveryJarIsStored) {
    SKIP_WITHOUT_SMALL_DISK();
    add_workspace("Second");
    CookieJar* first = cookie_jar_for_workspace(ws(0));
    CookieJar* second = cookie_jar_for_workspace(ws(1));
    ASSERT_TRUE(first && second);
    ASSERT_TRUE(cookie_jar_add_line(first, "a.test\tFALSE\t/\tFALSE\t0\ta\t1"));
    ASSERT_TRUE(cookie_jar_add_line(second, "b.test\tFALSE\t/\tFALSE\t0\tb\t2"));
    fill_disk();
    first->dirty = true;
    second->dirty = true;
    cookie_jars_persist_dirty();
    ASSERT_EQ(save_health_take_notices().size(), 1u);

    // The first jar is written by the cookie manager meanwhile (room again for a moment).
    disk_->make_room();
    cookie_jar_persist(first);
    ASSERT_TRUE(disk_->fill());
    EXPECT_TRUE(save_health_take_notices().empty()) << "the other jar still fails";
    EXPECT_EQ(save_health_failure(SaveTarget::Cookies), "database or disk is full");
    EXPECT_FALSE(first->dirty.load());
    EXPECT_TRUE(second->dirty.load());

    disk_->make_room();
    after(SAVE_RETRY_FIRST_DELAY);
    const std::vector<SaveNotice> back = {{SaveTarget::Cookies, SaveNoticeKind::Recovered, ""}};
    EXPECT_EQ(save_health_take_notices(), back);
    EXPECT_EQ(stored("SELECT line FROM cookies ORDER BY line"),
              "a.test\tFALSE\t/\tFALSE\t0\ta\t1\nb.test\tFALSE\t/\tFALSE\t0\tb\t2\n");
}

}  // namespace
}  // namespace tf
