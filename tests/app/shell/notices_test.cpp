// The notice for a settings file kept aside: in the active language, once.
#include "app/shell/notices.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/model/app_state.h"
#include "app/model/config.h"
#include "app/model/i18n.h"
#include "app/shell/frame_loop.h"
#include "app/shell/localization.h"
#include "app/shell/toast.h"
#include "engine/testing/ui_test_driver.h"
#include "tests/support/data_folder.h"

namespace tf {
namespace {

class NoticesTest : public testing::DataFolderTest {};

TEST_F(NoticesTest, SettingsKeptAsideIsToldOnceInTheChosenLanguage) {
    init_localization();
    struct Case {
        const char* config;
        const char* prefix;
    };
    const Case cases[] = {
        {R"({"language": 0, oops})", "Your settings file could not be read; it was kept as "},
        {R"({"language": 1, oops})",
         "Ihre Einstellungsdatei konnte nicht gelesen werden; sie wurde als "},
    };
    for (const Case& c : cases) {
        testing::write_file(data_ / "config.json", c.config);
        load_config_and_initialize_state();
        const std::optional<std::string> notice = take_settings_kept_notice();
        ASSERT_TRUE(notice) << c.config;
        EXPECT_EQ(notice->rfind(c.prefix, 0), 0u) << *notice;
        EXPECT_NE(notice->find((data_ / "config.json.unreadable-").string()), std::string::npos)
            << *notice;
        EXPECT_EQ(take_settings_kept_notice(), std::nullopt);
    }
    testing::write_file(data_ / "config.json", R"({"language": 1})");
    load_config_and_initialize_state();
    EXPECT_EQ(take_settings_kept_notice(), std::nullopt);
    i18n_use_language(Language::English);
}

TEST_F(NoticesTest, StartupNoticeEntersAsAnErrorToastOnTheScreen) {
    quarn::test::UiDriver ui({1000, 600}, quarn::test::DriverText::Real);
    testing::write_file(data_ / "config.json", "{\"theme\": 1,");
    load_config_and_initialize_state();
    show_startup_notices();
    show_startup_notices();  // nothing more: the notice is told once
    ASSERT_EQ(state.shell.toasts.size(), 1u);
    EXPECT_EQ(state.shell.toasts[0].kind, ToastKind::Error);
    const std::string message = state.shell.toasts[0].message;
    EXPECT_EQ(message.rfind("Your settings file could not be read; it was kept as ", 0), 0u);
    quarn::frame_turn(shell_frame_hooks(), quarn::FrameTurnKind::Build);
    EXPECT_NE(ui.find_by_text(message), nullptr);
}

}  // namespace
}  // namespace tf
