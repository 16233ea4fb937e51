// The data-folder lock in process: a lock held elsewhere (another open file description, as
// another process would hold it) ends the start-up before anything is written; once it is
// released the start-up takes it.
#include "app/shell/data_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "app/actions/app_state.h"
#include "app/model/hash.h"
#include "app/shell/startup.h"
#include "tests/support/data_folder.h"

namespace tf {
namespace {

namespace fs = std::filesystem;


class DataLockTest : public testing::DataFolderTest {
protected:
    void SetUp() override {
        DataFolderTest::SetUp();
        use_real_clock_and_no_dialogs();
    }
    void TearDown() override {
        data_folder_unlock();
        DataFolderTest::TearDown();
    }
    // Holds the lock as another program would; -1 when it could not.
    int hold_lock() const {
        fs::create_directories(data_);
        const int fd = ::open((data_ / "tallowfern.lock").c_str(), O_RDWR | O_CREAT, 0600);
        if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    }
};

TEST_F(DataLockTest, TakenOnceFileModeIsPrivate) {
    fs::create_directories(data_);
    ASSERT_EQ(data_folder_lock(data_.string()), DataLockResult::Taken);
    struct stat st {};
    ASSERT_EQ(::stat((data_ / "tallowfern.lock").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(hold_lock(), -1) << "a second holder got the lock";
    data_folder_unlock();
    const int fd = hold_lock();
    EXPECT_GE(fd, 0);
    if (fd >= 0) ::close(fd);
}

TEST_F(DataLockTest, HeldElsewhereEndsStartupWithoutTouchingTheFolder) {
    // A previous run left its settings and store; a running program holds the lock.
    ASSERT_TRUE(app_startup());
    app_shutdown();
    const int fd = hold_lock();
    ASSERT_GE(fd, 0);
    const auto before = test::folder_snapshot(data_);
    ASSERT_TRUE(before.count("config.json"));

    // The earlier run's log stays as it was: the refusal goes to standard error alone.
    const std::string log_before = testing::read_file(root_ / "tallowfern.log");
    ASSERT_FALSE(log_before.empty());

    const char* display = std::getenv("DISPLAY");
    const std::string saved_display = display ? display : "";
    ::unsetenv("DISPLAY");  // no message box in a unit test
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(app_startup());
    const std::string err = ::testing::internal::GetCapturedStderr();
    if (display) ::setenv("DISPLAY", saved_display.c_str(), 1);
    EXPECT_EQ(test::folder_snapshot(data_), before);
    EXPECT_EQ(request_hash_state, nullptr);
    EXPECT_TRUE(state.records.workspaces.empty());
    EXPECT_EQ(testing::read_file(root_ / "tallowfern.log"), log_before);
    EXPECT_NE(err.find("[ERROR]"), std::string::npos) << err;
    EXPECT_NE(err.find("Tallowfern is already running with this data folder"), std::string::npos)
        << err;

    ::close(fd);  // the other program ended
    ASSERT_TRUE(app_startup());
    EXPECT_EQ(state.records.workspaces.size(), 1u);
    app_shutdown();
}

}  // namespace
}  // namespace tf
