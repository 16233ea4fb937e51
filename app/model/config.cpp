/*
 * Loads the settings from a JSON file in the user's data folder and writes them back. A load
 * starts from defaults, applies the members it could parse, brings widths into range and remembers
 * the result as text, against which later changes are measured. A file that does not parse or
 * apply is renamed aside; if that rename fails while the file is still there, a flag makes saves
 * refuse until the next load. Saving first makes the path and text, then writes them, and the two
 * steps can be called apart.
 */
#include "app/model/config.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "app/model/i18n.h"
#include "app/model/ulid.h"
#include "base/file.h"
#include "base/json.h"
#include "base/log.h"
#include "base/text.h"

namespace tf {
namespace {

constexpr const char* CONFIG_FILE = "config.json";
constexpr float DEFAULT_SIDEBAR_WIDTH = 350.0f;

// A settings file that failed to parse, kept under a new name this run (taken once by the
// shell's notice), and whether saving must stay off because it could not be kept.
std::optional<std::string> g_kept_unreadable;
bool g_save_blocked = false;
// The settings as the load left them, as config.json would hold them.
std::string g_loaded_text;

std::string errno_text(int err) {
    return std::strerror(err);
}

// "/a/b" gives "/a", "/b" gives "/", and a bare "b" gives ".", so the result is never empty.
std::string parent_dir(const std::string& path) {
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// The range is checked before the cast, so a number from the file cannot become an enum value
// outside the known ones: with a count of 2, as for sidebar_tab, a stored 2 gives the fallback.
template <typename E>
E enum_or_default(std::int64_t v, std::int64_t count, E fallback) {
    return v >= 0 && v < count ? static_cast<E>(v) : fallback;
}

// Sets only the fields whose keys are present; null empties a field and unknown keys are skipped.
// A value of another type stops the work with `out` partly filled, which is why the callers pass a
// local instance and drop it on failure.
bool apply_instance(const JsonValue& v, ServerInstance& out, std::string& error) {
    if (!v.is_object()) {
        error = "a server instance must be an object";
        return false;
    }
    for (const JsonMember& m : v.members) {
        std::string* field = m.key == "name"           ? &out.name
                             : m.key == "host"         ? &out.host
                             : m.key == "port"         ? &out.port
                             : m.key == "access_token" ? &out.access_token
                             : m.key == "user_email"   ? &out.user_email
                                                       : nullptr;
        if (!field) continue;
        if (m.value.is_null()) {
            field->clear();
        } else if (m.value.is_string()) {
            *field = m.value.string;
        } else {
            error = "\"" + m.key + "\" of a server instance must be a string";
            return false;
        }
    }
    return true;
}

void write_instance(JsonWriter& w, const ServerInstance& s) {
    w.begin_object();
    w.key("name").string(s.name);
    w.key("host").string(s.host);
    w.key("port").string(s.port);
    w.key("access_token").string(s.access_token);
    w.key("user_email").string(s.user_email);
    w.end_object();
}

// Renames the settings file that failed to parse to "config.json.unreadable-<ULID>" beside
// it, so that the next save does not replace what the user wrote: a file with mode 0600, a
// folder in its place with 0700 (a folder without its search bit could not be opened). When
// the rename fails, saving stays off for this run instead.
void keep_unreadable_config(const std::string& path) {
    // rename replaces an existing target, so a fresh ULID in the name keeps the files put aside
    // earlier.
    const std::string kept = path + ".unreadable-" + ulid_encode(ulid_generate());
    if (::rename(path.c_str(), kept.c_str()) != 0) {
        // Copied at once, because later calls such as the logging may change errno.
        const int err = errno;
        if (err == ENOENT) return;  // gone meanwhile: nothing to keep, nothing to overwrite
        log(LogLevel::Error, "Failed to keep the unreadable settings file:", errno_text(err));
        g_save_blocked = true;
        return;
    }
    struct stat st {};
    const bool folder = ::lstat(kept.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    ::chmod(kept.c_str(), folder ? 0700 : 0600);
    logf(LogLevel::Warning, "The settings file could not be read; it was kept as \"%s\"", kept);
    g_kept_unreadable = kept;
}

}  // namespace

// The enum value indexes the table, so the names must stay in the order of the values; a value out
// of range gives the first name.
std::string_view enum_name(Theme theme) {
    static constexpr std::string_view names[THEME_COUNT] = {
        "Light",       "Dark",         "Midnight",   "Sepia",         "Catppuccin",  "TokyoNight",
        "Gruvbox",     "Monokai",      "Everforest", "SolarizedDark", "GitHubLight", "MaterialDark",
        "SynthWave84", "HighContrast", "AyuMirage",  "Matrix",        "Slate",       "BloodRed",
        "Sunset",      "Lavender",     "WarmGlow"};
    auto i = static_cast<std::int64_t>(theme);
    return i >= 0 && i < THEME_COUNT ? names[i] : names[0];
}

// Takes an absolute XDG_DATA_HOME, else ".local/share" below HOME, else the same below the home
// folder in the user database. Trailing slashes are cut before the program's folder is added, so
// "/data/" and "/data" lead to the same place. Nothing is created here.
std::optional<std::string> get_config_dir() {
    std::string base;
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // Relative values are invalid by the XDG rules and ignored.
    if (xdg && xdg[0] == '/') {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        std::string home_dir = home && home[0] ? home : "";
        if (home_dir.empty()) {
            if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && pw->pw_dir[0]) {
                home_dir = pw->pw_dir;
            }
        }
        if (home_dir.empty()) {
            log(LogLevel::Error,
                "Failed to get user's config directory:", "neither XDG_DATA_HOME nor HOME is set");
            return std::nullopt;
        }
        base = home_dir + "/.local/share";
    }
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    return base + "/tallowfern";
}

std::optional<std::string> get_config_path(std::string_view file_name) {
    auto dir = get_config_dir();
    if (!dir) return std::nullopt;
    return *dir + "/" + std::string(file_name);
}

// Makes each folder of the path from the top down: for "/a/b" first "/a", then "/a/b". Starting at
// 1 passes over the empty part before a leading slash. EEXIST does not tell a folder from a file,
// so the stat at the end decides whether the path can be used.
bool ensure_config_dir(const std::string& dir) {
    for (std::size_t i = 1; i <= dir.size(); ++i) {
        if (i == dir.size() || dir[i] == '/') {
            std::string part = dir.substr(0, i);
            if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
        }
    }
    struct stat st {};
    return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The member order is fixed and the text depends on the settings alone, so equal settings give
// equal text, which config_changed_since_load relies on. A new setting needs its key here and in
// config_apply_json.
std::string config_to_json(const Config& c) {
    std::string out;
    JsonWriter w(out);
    w.begin_object();
    w.key("cfg_version").integer(c.version);
    w.key("instances").begin_array();
    for (const ServerInstance& s : c.instances) write_instance(w, s);
    w.end_array();
    w.key("active_instance");
    if (c.active_instance) {
        write_instance(w, *c.active_instance);
    } else {
        w.null();
    }
    w.key("timeout_ms").integer(c.timeout_ms);
    w.key("follow_redirects").boolean(c.follow_redirects);
    w.key("disable_ssl_verification").boolean(c.disable_ssl_verification);
    // Enums are stored as numbers, so reordering their values would change the meaning of files
    // already saved.
    w.key("theme").integer(static_cast<std::int64_t>(c.theme));
    w.key("language").integer(static_cast<std::int64_t>(c.language));
    w.key("sidebar_width").fixed(c.sidebar_width, 8);
    w.key("sidebar_tab").integer(static_cast<std::int64_t>(c.sidebar_tab));
    w.key("insert_spaces").boolean(c.insert_spaces);
    w.key("tab_width").integer(c.tab_width);
    w.end_object();
    return out;
}

// Writes straight into `c` in document order and stops at the first member of a wrong type. With a
// timeout_ms of 100, then a theme of "x", then a tab_width of 2, the timeout is set while theme
// and tab width keep what `c` held. Missing members also keep their values.
bool config_apply_json(const JsonValue& doc, Config& c, std::string& error) {
    if (!doc.is_object()) {
        error = "the settings must be a JSON object";
        return false;
    }
    // Returns false so that a caller can set the error and fail in one statement.
    auto wrong = [&error](const std::string& key, const char* kind) {
        error = "\"" + key + "\" must be " + kind;
        return false;
    };
    for (const JsonMember& m : doc.members) {
        const std::string& k = m.key;
        const JsonValue& v = m.value;
        if (k == "cfg_version") {
            if (!v.is_int()) return wrong(k, "an integer");
            c.version = v.integer;
        } else if (k == "instances") {
            if (v.is_null()) {
                c.instances.clear();
                continue;
            }
            if (!v.is_array()) return wrong(k, "an array");
            // The old list goes before the new one is read, so after a bad element it holds just
            // the instances that came before it.
            c.instances.clear();
            for (const JsonValue& e : v.elements) {
                ServerInstance s;
                if (!apply_instance(e, s, error)) return false;
                c.instances.push_back(std::move(s));
            }
        } else if (k == "active_instance") {
            if (v.is_null()) {
                c.active_instance.reset();
                continue;
            }
            // Filled apart from the settings, so a bad instance leaves the active one as it was,
            // and a member missing from the file is not taken over from it.
            ServerInstance s;
            if (!apply_instance(v, s, error)) return false;
            c.active_instance = std::move(s);
        } else if (k == "timeout_ms") {
            if (!v.is_int()) return wrong(k, "an integer");
            c.timeout_ms = v.integer;
        } else if (k == "follow_redirects" || k == "disable_ssl_verification" ||
                   k == "insert_spaces") {
            // The choice below ends in disable_ssl_verification for a key it does not name, so
            // another boolean setting must be added to it as well as to the condition above.
            if (!v.is_bool()) return wrong(k, "true or false");
            (k == "follow_redirects" ? c.follow_redirects
             : k == "insert_spaces"  ? c.insert_spaces
                                     : c.disable_ssl_verification) = v.boolean;
        } else if (k == "theme") {
            if (!v.is_int()) return wrong(k, "an integer");
            c.theme = enum_or_default(v.integer, THEME_COUNT, Theme::Light);
        } else if (k == "language") {
            if (!v.is_int()) return wrong(k, "an integer");
            c.language = enum_or_default(v.integer, LANGUAGE_COUNT, Language::English);
        } else if (k == "sidebar_tab") {
            if (!v.is_int()) return wrong(k, "an integer");
            c.sidebar_tab = enum_or_default(v.integer, 2, SidebarTab::Collections);
        } else if (k == "sidebar_width") {
            if (!v.is_int() && !v.is_float()) return wrong(k, "a number");
            // Whole numbers such as 350 are accepted too. The size is compared as a double, before
            // the conversion, because converting a value beyond the range of float is undefined.
            double w = v.is_int() ? static_cast<double>(v.integer) : v.number;
            // A width that is no finite 32-bit float (NaN, Infinity, 1e300) is no width.
            c.sidebar_width = std::isfinite(w) && std::fabs(w) <= FLT_MAX ? static_cast<float>(w)
                                                                          : DEFAULT_SIDEBAR_WIDTH;
        } else if (k == "tab_width") {
            if (!v.is_int()) return wrong(k, "an integer");
            c.tab_width = v.integer;
        }
        // Other keys name no setting and are skipped.
    }
    return true;
}

// The room is what the window leaves beside the main area's least width, but not less than the
// sidebar's own minimum, even if the main area then gets too little. With a room of 300, a chosen
// 350 becomes 300 and 250 stays. The caller's chosen width is not changed, so it can return when
// the window grows.
float sidebar_width_in_window(float chosen, float window_width) {
    const float room = std::max(window_width - 1 - MAIN_AREA_MIN_WIDTH, SIDEBAR_MIN_WIDTH);
    return std::min(chosen, room);
}

// Returns false only when the file loaded without error and names an active instance; a missing or
// unreadable file gives true.
bool config_load(Config& config) {
    config = Config{};  // timeout 5000, tab width 4, sidebar 350.0, the rest zero
    g_kept_unreadable.reset();
    g_save_blocked = false;

    bool load_workspaces = true;
    if (auto path = get_config_path(CONFIG_FILE)) {
        ensure_config_dir(parent_dir(*path));  // the read below reports any consequence
        std::string text;
        int err = 0;
        if (!file_read_all(*path, text, nullptr, &err)) {
            // A missing file is normal on a first run, so the defaults stand without an error in
            // the log.
            if (err != ENOENT)
                log(LogLevel::Error, "Failed to load configuration file:", errno_text(err));
            // A folder in its place is told and kept aside as an unparseable file is: no
            // save could ever replace it.
            if (err == EISDIR) keep_unreadable_config(*path);
        } else {
            JsonValue doc;
            JsonError parse_error;
            bool parsed = json_parse(text, doc, parse_error);
            // On a syntax error the members before it still apply.
            std::string apply_error;
            // Runs after a failed parse too; the log then shows the parse error rather than the
            // one from here.
            bool applied = config_apply_json(doc, config, apply_error);
            if (!parsed || !applied) {
                log(LogLevel::Error,
                    "Failed to parse config:", !parsed ? parse_error.message() : apply_error);
                keep_unreadable_config(*path);
            } else {
                logf(LogLevel::Info, "Successfully loaded configuration from \"%s\"", *path);
                if (config.active_instance) load_workspaces = false;
            }
        }
    }
    // Also after a failed parse: the members before the error still apply.
    config.sidebar_width = std::clamp(config.sidebar_width, SIDEBAR_MIN_WIDTH, SIDEBAR_MAX_WIDTH);

    // The texts made while loading the workspaces are in the chosen language.
    i18n_use_language(config.language);

    config.tab_width = clamp_tab_width(config.tab_width);
    // Taken after the values were brought into range, so a width corrected by the load does not
    // count as a change.
    g_loaded_text = config_to_json(config);
    return load_workspaces;
}

bool config_changed_since_load(const Config& config) {
    return config_to_json(config) != g_loaded_text;
}

// Makes everything a write needs without touching the settings file, so the result no longer
// depends on `config`. `reason` may be null; the log gets the failure either way.
std::optional<ConfigSaveText> config_save_text(const Config& config, std::string* reason) {
    auto path = get_config_path(CONFIG_FILE);
    if (!path) {
        log(LogLevel::Error, "Failed to retrieve config path");
        if (reason) *reason = "the data folder is not known";
        return std::nullopt;
    }
    // A save now would replace the user's file that could not be renamed.
    if (g_save_blocked) {
        constexpr std::string_view blocked = "the unreadable settings file could not be kept aside";
        log(LogLevel::Error, "Failed to save config:", blocked);
        if (reason) *reason = blocked;
        return std::nullopt;
    }
    return ConfigSaveText{std::move(*path), config_to_json(config)};
}

// Does not look at g_save_blocked; that check is made in config_save_text, so `save` should come
// from there.
bool config_write(const ConfigSaveText& save, std::string* reason) {
    // The result is not needed: without the folder the write below fails and gives the reason.
    ensure_config_dir(parent_dir(save.path));
    // Mode 0600: it may hold access tokens.
    std::string error;
    if (!file_write_atomic(save.path, save.text, {.mode = 0600}, &error)) {
        log(LogLevel::Error, "Failed to save config:", error);
        if (reason) *reason = std::move(error);
        return false;
    }
    return true;
}

bool config_save(const Config& config, std::string* reason) {
    const std::optional<ConfigSaveText> save = config_save_text(config, reason);
    // When no text could be made, the write is skipped and `reason` already holds the cause.
    return save && config_write(*save, reason);
}

// Hands the name over and leaves none behind, so a second call gives nothing until another load
// puts a file aside.
std::optional<std::string> config_take_kept_unreadable() {
    return std::exchange(g_kept_unreadable, std::nullopt);
}

}  // namespace tf
