// The upward calls are wired in one place and checked once: the shell's own tables are
// complete, and start-up with any one of them missing stops with a message naming it.
#include "app/shell/hooks.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/data_folder.h"
#include "tests/support/logs.h"

namespace tf::testing {
namespace {

class HooksTest : public DataFolderTest {
protected:
    void TearDown() override {
        EXPECT_TRUE(install_shell_hooks());
        DataFolderTest::TearDown();
    }
};

TEST_F(HooksTest, TheShellsTablesLeaveNoneMissing) {
    EXPECT_TRUE(action_hooks_missing(shell_action_hooks()).empty());
    EXPECT_TRUE(view_hooks_missing(shell_view_hooks()).empty());
    std::string error;
    EXPECT_TRUE(install_hooks(shell_action_hooks(), shell_view_hooks(), &error));
    EXPECT_EQ(error, "");
}

TEST_F(HooksTest, AnyMissingOneStopsTheStartWithItsName) {
    struct Case {
        const char* name;
        std::function<void(ActionHooks&, ViewHooks&)> drop;
    } cases[] = {
        {"ActionHooks::tab_freed", [](ActionHooks& a, ViewHooks&) { a.tab_freed = nullptr; }},
        {"ViewHooks::show_error", [](ActionHooks&, ViewHooks& v) { v.show_error = nullptr; }},
        {"ViewHooks::show_success", [](ActionHooks&, ViewHooks& v) { v.show_success = nullptr; }},
        {"ViewHooks::show_curl_command",
         [](ActionHooks&, ViewHooks& v) { v.show_curl_command = nullptr; }},
        {"ViewHooks::import_collection",
         [](ActionHooks&, ViewHooks& v) { v.import_collection = nullptr; }},
        {"ViewHooks::import_environment",
         [](ActionHooks&, ViewHooks& v) { v.import_environment = nullptr; }},
        {"ViewHooks::export_collection",
         [](ActionHooks&, ViewHooks& v) { v.export_collection = nullptr; }},
        {"ViewHooks::export_environment",
         [](ActionHooks&, ViewHooks& v) { v.export_environment = nullptr; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ActionHooks actions = shell_action_hooks();
        ViewHooks views = shell_view_hooks();
        c.drop(actions, views);
        std::string error;
        LogRecorder log;
        EXPECT_FALSE(install_hooks(actions, views, &error));
        const std::string expected = std::string("Cannot start: the shell installed no ") + c.name;
        EXPECT_EQ(error, expected);
        ASSERT_EQ(log.lines.size(), 1u);
        EXPECT_EQ(log.lines[0].level, LogLevel::Fatal);
        EXPECT_EQ(log.lines[0].text, expected);
    }
    // Two missing: both are named.
    ActionHooks actions;
    ViewHooks views = shell_view_hooks();
    views.show_error = nullptr;
    std::string error;
    EXPECT_FALSE(install_hooks(actions, views, &error));
    EXPECT_EQ(error,
              "Cannot start: the shell installed no ActionHooks::tab_freed, ViewHooks::show_error");
}

}  // namespace
}  // namespace tf::testing
