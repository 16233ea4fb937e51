// The user's settings, persisted as config.json in the data folder.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tf {

struct JsonValue;

enum class Theme : std::int64_t {
    Light = 0,
    Dark = 1,
    Midnight = 2,
    Sepia = 3,
    Catppuccin = 4,
    TokyoNight = 5,
    Gruvbox = 6,
    Monokai = 7,
    Everforest = 8,
    SolarizedDark = 9,
    GitHubLight = 10,
    MaterialDark = 11,
    SynthWave84 = 12,
    HighContrast = 13,
    AyuMirage = 14,
    Matrix = 15,
    Slate = 16,
    BloodRed = 17,
    Sunset = 18,
    Lavender = 19,
    WarmGlow = 20
};
constexpr std::int64_t THEME_COUNT = 21;
// The member's name ("TokyoNight"), the "%v" form of a theme; "Light" outside the enum.
std::string_view enum_name(Theme theme);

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
    std::int64_t version = 0;  // "cfg_version"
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

// The sidebar's width as the user chose it with the divider, clamped to these at load.
inline constexpr float SIDEBAR_MIN_WIDTH = 350;
inline constexpr float SIDEBAR_MAX_WIDTH = 600;
// The room the main area keeps beside the sidebar and its divider line: what it has in the
// smallest window (800 px) beside the narrowest sidebar, where the URL row (method, a usable
// URL field, Send), the editor's tabs and the response's header row fit in both languages.
inline constexpr float MAIN_AREA_MIN_WIDTH = 449;
// The sidebar's width in a window `window_width` wide: the chosen width, narrowed so that the
// main area keeps MAIN_AREA_MIN_WIDTH, but never below SIDEBAR_MIN_WIDTH. The chosen width
// itself stays as it is and comes back in a window wide enough for it.
float sidebar_width_in_window(float chosen, float window_width);

// The data folder: $XDG_DATA_HOME/tallowfern, else $HOME/.local/share/tallowfern. nullopt
// (and an Error line "Failed to get user's config directory:") when neither is usable.
std::optional<std::string> get_config_dir();
// A file in the data folder ("config.json", "tallowfern.db", "collections.json"). The
// folder is not created here.
std::optional<std::string> get_config_path(std::string_view file_name);
// Creates the data folder and its missing parents with mode 0700; false when it is not
// there afterwards.
bool ensure_config_dir(const std::string& dir);

// Defaults into `config`, then config.json, then the catalogue of the chosen language.
// Never fails: problems are logged and the settings read so far stay in effect. True when
// the workspaces are to be loaded next: always, except when config.json was read whole and
// names an active server instance.
bool config_load(Config& config);

// When config.json fails to parse (a syntax error, a value of the wrong kind, an empty file)
// or is a folder, the keys read before the error stay in effect and the file is renamed to
// "config.json.unreadable-<ULID>" (mode 0600; a folder keeps 0700) in the same folder before
// anything can save over it; a Warning names the new path. When that rename fails, config_save
// refuses to write for the rest of the run.
//
// The kept file's path once after the load that kept it (for the user's notice), then
// nullopt.
std::optional<std::string> config_take_kept_unreadable();

// Whether `config` differs from the settings the last config_load left in effect.
bool config_changed_since_load(const Config& config);

// Writes `config` to config.json: into a temporary file in the same folder (mode 0600),
// then renamed over the old file, so a crash or a full disk never leaves a truncated file.
// Returns false (after logging "Failed to save config:", and with why in `reason` when given,
// such as "No space left on device") when the file was not replaced. The same as
// config_save_text followed by config_write.
bool config_save(const Config& config, std::string* reason = nullptr);

// A save of the settings split in two, so that the file can be written on another thread:
// the text and the path are made where the settings live, the file is written anywhere.
struct ConfigSaveText {
    std::string path;
    std::string text;
};
// What a save of `config` writes, and where. nullopt (logged, with why in `reason`) when no
// save can be made: the data folder is not known, or an unreadable file could not be kept
// aside. The thread that loads the settings.
std::optional<ConfigSaveText> config_save_text(const Config& config, std::string* reason = nullptr);
// Writes what config_save_text made, as config_save does. Any thread.
bool config_write(const ConfigSaveText& save, std::string* reason = nullptr);

// The compact text of config.json for `config` (exposed for tests).
std::string config_to_json(const Config& config);
// Applies the members of a parsed config.json to `config`, in document order; stops at the
// first member whose value has the wrong kind and returns false with `error` filled.
// Values outside an enumeration fall back to that setting's default.
bool config_apply_json(const JsonValue& doc, Config& config, std::string& error);

}  // namespace tf
