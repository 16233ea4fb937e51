#include "app/shell/startup.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "app/model/app_state.h"
#include "app/model/hash.h"
#include "tests/support/data_folder.h"
#include "tests/support/files.h"

namespace tf {
namespace {

namespace fs = std::filesystem;

using test::read_file;

// Runs each test in a fresh working folder with its own data folder.
class StartupTest : public testing::DataFolderTest {
protected:
    void SetUp() override {
        DataFolderTest::SetUp();
        use_real_clock_and_no_dialogs();
    }
};

TEST(WindowTitle, NamesTheVersionAndTheCommit) {
    EXPECT_TRUE(
        std::regex_match(window_title(), std::regex(R"(Tallowfern v\d+\.\d+\.\d+-[0-9a-f]{7})")))
        << window_title();
}

TEST_F(StartupTest, UnopenableLogFileEndsStartup) {
    fs::create_directory(root_ / "tallowfern.log");
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(app_startup());
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.rfind("[ERROR] Failed to open log file: ", 0), 0u) << out;
    EXPECT_EQ(request_hash_state, nullptr);  // nothing else started
    EXPECT_FALSE(fs::exists(xdg_));
}

TEST_F(StartupTest, StartsAndShutsDownCleanly) {
    std::ofstream(root_ / "tallowfern.log") << "old run\n";
    state.config.tab_width = 99;
    ASSERT_TRUE(app_startup());
    EXPECT_EQ(app_data_dir(), (data_).string());
    EXPECT_NE(request_hash_state, nullptr);
    EXPECT_EQ(state.config.tab_width, 4);  // settings loaded from defaults
    EXPECT_EQ(state.active_tab_index, -1);
    EXPECT_EQ(read_file(root_ / "tallowfern.log").find("old run"),
              std::string::npos);                    // created afresh
    ASSERT_EQ(state.records.workspaces.size(), 1u);  // the default workspace, saved to the store
    EXPECT_TRUE(state.session.save_enabled);

    state.config.sidebar_width = 480.0f;  // a dragged sidebar is written at exit
    app_shutdown();
    EXPECT_EQ(request_hash_state, nullptr);
    EXPECT_EQ(app_data_dir(), "");
    std::string config = read_file(data_ / "config.json");
    EXPECT_NE(config.find(R"("sidebar_width":480.00000000)"), std::string::npos) << config;

    // The next start reads what the last one wrote.
    ASSERT_TRUE(app_startup());
    EXPECT_EQ(state.config.sidebar_width, 480.0f);
    app_shutdown();
}

}  // namespace
}  // namespace tf
