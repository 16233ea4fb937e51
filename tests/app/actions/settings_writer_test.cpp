// The settings writer against the real settings file: a change made while its thread cannot
// write returns at once and the newest settings land in config.json afterwards, one write for
// the changes that waited together; a write that fails on the thread is told and tried again
// as a failure on the calling thread is; and the quit writes what waits and tells a failure
// before the program says what is unsaved.
#include "app/actions/settings_writer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "app/actions/app_state.h"
#include "app/actions/save_retry.h"
#include "app/actions/tree_saves.h"
#include "app/model/config.h"
#include "app/store/save_health.h"
#include "tests/app/actions/small_disk_fixture.h"
#include "tests/support/files.h"

namespace tf {
namespace {

std::atomic<int> g_settings_wakes{0};

class SettingsWriterTest : public testing::SmallDiskTest {
protected:
    void SetUp() override {
        SmallDiskTest::SetUp();
        g_settings_wakes = 0;
        settings_writer_start([] { ++g_settings_wakes; });
    }
    void TearDown() override {
        settings_writer_hold(false);
        settings_writer_stop();
        settings_writer_take_outcomes();
        SmallDiskTest::TearDown();
    }
    std::filesystem::path file() const { return data_ / "config.json"; }
    std::string file_text() const { return test::read_file(file()); }
    // The settings file as a load reads it.
    Config loaded() const {
        Config c;
        config_load(c);
        return c;
    }
};

// Held as a disk that does not answer would hold it: every change returns at once, nothing is
// written meanwhile, and once free the thread writes the newest settings in one write.
TEST_F(SettingsWriterTest, AChangeWhileTheWriterIsHeldReturnsAtOnceAndTheNewestLandsAfter) {
    state.config.timeout_ms = 1111;
    ASSERT_TRUE(config_save(state.config));
    const std::string before = file_text();

    settings_writer_hold(true);
    for (const std::int64_t timeout : {2222, 3333, 4444}) {
        state.config.timeout_ms = timeout;
        EXPECT_TRUE(save_config()) << "handed over";
    }
    state.config.follow_redirects = true;
    EXPECT_TRUE(save_config());
    EXPECT_EQ(file_text(), before) << "nothing written while the thread is held";
    after(0);
    EXPECT_TRUE(save_health_take_notices().empty());

    settings_writer_hold(false);
    settings_writer_flush();
    EXPECT_EQ(file_text(), config_to_json(state.config));
    const Config read = loaded();
    EXPECT_EQ(read.timeout_ms, 4444);
    EXPECT_TRUE(read.follow_redirects);
    struct stat st {};
    ASSERT_EQ(::stat(file().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    // No temporary file left beside it.
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(data_))
        if (e.path().filename().string().rfind(".tf-write", 0) == 0)
            names.push_back(e.path().string());
    EXPECT_TRUE(names.empty());

    const std::vector<SettingsWriteOutcome> outcomes = settings_writer_take_outcomes();
    ASSERT_EQ(outcomes.size(), 1u) << "the changes that waited together made one write";
    EXPECT_TRUE(outcomes[0].ok);
    EXPECT_EQ(g_settings_wakes.load(), 1) << "the frame loop is woken to tell it";
}

// A folder where config.json should be: the thread's failure is told with the system's reason
// in the next frame, tried again on the timer, and told once more when a try writes the file.
TEST_F(SettingsWriterTest, AWriteThatFailsOnTheThreadIsToldAndWrittenByALaterTry) {
    std::filesystem::create_directories(file());
    state.config.timeout_ms = 4321;
    EXPECT_TRUE(save_config());
    settings_writer_flush();
    after(0);
    const std::vector<SaveNotice> failed = {
        {SaveTarget::Settings, SaveNoticeKind::Failed, "Is a directory"}};
    EXPECT_EQ(save_health_take_notices(), failed);
    EXPECT_TRUE(save_retry_pending(SaveTarget::Settings));

    // The next try fails as well and is not told again.
    after(SAVE_RETRY_FIRST_DELAY);
    settings_writer_flush();
    after(0);
    EXPECT_TRUE(save_health_take_notices().empty());
    EXPECT_TRUE(save_retry_pending(SaveTarget::Settings));

    std::filesystem::remove(file());
    after(2 * SAVE_RETRY_FIRST_DELAY);
    settings_writer_flush();
    after(0);
    const std::vector<SaveNotice> back = {{SaveTarget::Settings, SaveNoticeKind::Recovered, ""}};
    EXPECT_EQ(save_health_take_notices(), back);
    EXPECT_FALSE(save_retry_pending(SaveTarget::Settings));
    EXPECT_EQ(loaded().timeout_ms, 4321);
}

// The quit writes what the held thread still has, then the last settings, and tells the
// outcome at once, so that the quit's text of what is unsaved holds it.
TEST_F(SettingsWriterTest, TheQuitWritesWhatWaitsAndTellsAFailureBeforeItEnds) {
    struct Case {
        const char* name;
        bool folder_in_place;
    } cases[] = {{"the file can be written", false}, {"a folder in its place", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings_writer_start(nullptr);
        std::filesystem::remove(file());
        if (c.folder_in_place) std::filesystem::create_directories(file());
        settings_writer_hold(true);
        state.config.timeout_ms = 5555;
        EXPECT_TRUE(save_config());
        state.config.tab_width = 7;  // changed after the last hand-over: written by the quit
        settings_save_at_exit();
        EXPECT_FALSE(settings_writer_running());
        settings_writer_hold(false);
        EXPECT_EQ(save_health_failure(SaveTarget::Settings).has_value(), c.folder_in_place);
        if (c.folder_in_place) {
            const std::vector<SaveNotice> failed = {
                {SaveTarget::Settings, SaveNoticeKind::Failed, "Is a directory"}};
            EXPECT_EQ(save_health_take_notices(), failed);
            std::filesystem::remove(file());
        } else {
            const Config read = loaded();
            EXPECT_EQ(read.timeout_ms, 5555);
            EXPECT_EQ(read.tab_width, 7);
        }
        save_health_reset();
        save_retry_reset();
    }
}

}  // namespace
}  // namespace tf
