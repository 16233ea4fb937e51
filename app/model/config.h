// The user's settings, persisted as config.json in the data folder.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tf {

enum class Theme : std::int64_t {
    Light = 0, Dark = 1, Midnight = 2, Sepia = 3, Catppuccin = 4, TokyoNight = 5, Gruvbox = 6,
    Monokai = 7, Everforest = 8, SolarizedDark = 9, GitHubLight = 10, MaterialDark = 11,
    SynthWave84 = 12, HighContrast = 13, AyuMirage = 14, Matrix = 15, Slate = 16, BloodRed = 17,
    Sunset = 18, Lavender = 19, WarmGlow = 20
};
constexpr std::int64_t THEME_COUNT = 21;

enum class Language : std::int64_t { English = 0, German = 1 };
constexpr std::int64_t LANGUAGE_COUNT = 2;

enum class SidebarTab : std::int64_t { Collections = 0, Environments = 1 };

struct ServerInstance {
    std::string name;
    std::string host;
    std::string port;
    std::string access_token;
    std::string user_email;
    bool operator==(const ServerInstance&) const = default;
};

struct Config {
    std::int64_t version = 0;                      // "cfg_version"
    std::vector<ServerInstance> instances;
    std::optional<ServerInstance> active_instance;  // while set: no workspaces loaded or saved
    std::int64_t timeout_ms = 5000;                 // 0 or less: no time-out
    bool follow_redirects = false;
    bool disable_ssl_verification = false;
    Theme theme = Theme::Light;
    Language language = Language::English;
    float sidebar_width = 350.0f;
    SidebarTab sidebar_tab = SidebarTab::Collections;
    bool insert_spaces = false;
    std::int64_t tab_width = 4;
};

}  // namespace tf
