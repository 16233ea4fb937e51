/*
 * Drives loading and saving of the settings JSON against a real temporary folder. The fixture
 * points XDG_DATA_HOME at a fresh directory and records log messages; a test then writes
 * config.json by hand, runs load(), and looks at the resulting Config, the log and the count of
 * workspace loads. Saves are judged by the bytes and permission bits found on disk. Two file-level
 * globals carry what load() saw, so they outlive a single fixture. The last tests depend on order:
 * a failed load, then a save, then one call that takes the path of the file kept aside.
 */
#include "app/model/config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/model/ulid.h"
#include "base/json.h"
#include "base/log.h"
#include "tests/support/files.h"

namespace tf {
namespace {

namespace fs = std::filesystem;

// The exact output for a default Config: member order, no spaces, and eight decimals for
// sidebar_width. It is compared as whole text, so a new, renamed or reordered setting has to
// change here too.
const char* const DEFAULTS_TEXT =
    R"({"cfg_version":0,"instances":[],"active_instance":null,"timeout_ms":5000,)"
    R"("follow_redirects":false,"disable_ssl_verification":false,"theme":0,"language":0,)"
    R"("sidebar_width":350.00000000,"sidebar_tab":0,"insert_spaces":false,"tab_width":4})";

// Counts the loads after which the workspaces would follow. SetUp zeroes it per test, and a test
// that loops and wants an exact count zeroes it per round as well.
int g_workspace_loads = 0;
// The settings as they stood at the moment the workspaces would load. SetUp does not reset it, so
// it means something only after a load() that was counted.
Config g_config_seen_by_load;

// A private XDG data folder per test, and a record of what was logged.
class ConfigTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the six X's, so this has to be a writable array and
        // not a pointer to a literal.
        char tmpl[] = "/tmp/tf-config-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        // Both variables are saved before the first setenv, since TearDown restores from these
        // copies. HOME is included because some tests replace it.
        save_env("XDG_DATA_HOME");
        save_env("HOME");
        setenv("XDG_DATA_HOME", root_.c_str(), 1);
        // Only the path is formed here. The folder itself stays absent, which lets tests check
        // that a load or a save creates it.
        dir_ = root_ / "tallowfern";
        file_ = dir_ / "config.json";
        log_set_observer([this](LogLevel level, std::string_view msg) {
            // The view is copied into a string because the record is read long after the logging
            // call has returned.
            logged_.push_back({level, std::string(msg)});
        });
        g_workspace_loads = 0;
    }
    void TearDown() override {
        // The observer captures this fixture, so it is removed first, before the object it points
        // to goes away.
        log_set_observer({});
        // An empty optional means the variable did not exist, and it is unset again; setting it to
        // "" instead would leave a different environment for later tests.
        for (auto& [name, value] : env_) {
            if (value) {
                setenv(name.c_str(), value->c_str(), 1);
            } else {
                unsetenv(name.c_str());
            }
        }
        fs::remove_all(root_);
    }
    // The settings load as the start-up runs it: the workspaces load next when it says so.
    void load() {
        // config_load returns true even after a parse error, so the count still rises then; it
        // returns false when an active instance was read.
        if (!config_load(config_)) return;
        ++g_workspace_loads;
        g_config_seen_by_load = config_;
    }
    void save_env(const char* name) {
        // getenv's pointer may stop being valid at the next setenv, hence the copy into a string
        // straight away.
        const char* v = std::getenv(name);
        env_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
    }
    void write_config(const std::string& text) {
        fs::create_directories(dir_);
        // The stream is a temporary that closes at the end of this statement, so the bytes are on
        // disk before load() runs. An existing file is replaced.
        std::ofstream(file_, std::ios::binary) << text;
    }
    std::string read_config() {
        // A file that cannot be opened gives an empty text here, not a failure.
        std::ifstream in(file_, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    bool logged(LogLevel level, std::string_view prefix) const {
        for (auto& [l, m] : logged_) {
            // rfind with position 0 can match only at the start, which makes this a prefix test.
            // Callers can therefore leave out the path or byte offset that ends a message.
            if (l == level && m.rfind(prefix, 0) == 0) return true;
        }
        return false;
    }
    int errors() const {
        int n = 0;
        for (auto& e : logged_) n += e.first == LogLevel::Error;
        return n;
    }

    // Kept from one load to the next within a test. In the tables each round starts from the
    // previous round's values, so an expected default also shows that the load resets what the
    // file does not mention.
    Config config_;
    fs::path root_, dir_, file_;
    std::vector<std::pair<std::string, std::optional<std::string>>> env_;
    std::vector<std::pair<LogLevel, std::string>> logged_;
};

TEST_F(ConfigTest, PathsFollowXdgDataHome) {
    EXPECT_EQ(get_config_path("config.json"), (root_ / "tallowfern" / "config.json").string());

    setenv("XDG_DATA_HOME", "relative/dir", 1);  // not absolute: ignored
    setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(get_config_path("tallowfern.db"),
              "/home/someone/.local/share/tallowfern/tallowfern.db");
    // An unset variable takes the same fallback under HOME as the relative one above.
    unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(get_config_dir(), "/home/someone/.local/share/tallowfern");
}

TEST_F(ConfigTest, NoFileGivesDefaultsSilently) {
    // A value other than the default, so that the 5000 below proves the load resets the settings
    // even when there is no file.
    config_.timeout_ms = 1;
    load();
    EXPECT_EQ(config_.timeout_ms, 5000);
    EXPECT_EQ(config_.tab_width, 4);
    EXPECT_EQ(config_.sidebar_width, 350.0f);
    EXPECT_EQ(errors(), 0);
    EXPECT_EQ(g_workspace_loads, 1);
    // The folder is made, private to the user.
    struct stat st {};
    ASSERT_EQ(stat(dir_.c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions: 0700 gives access to the owner
    // alone.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(ConfigTest, DefaultsAreWrittenByteForByte) {
    EXPECT_EQ(config_to_json(Config{}), DEFAULTS_TEXT);
    load();
    ASSERT_TRUE(config_save(config_));
    EXPECT_EQ(read_config(), DEFAULTS_TEXT);
    struct stat st {};
    ASSERT_EQ(stat(file_.c_str(), &st), 0);
    // The file is readable and writable by its owner only; the settings can hold access tokens.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Nothing but the file is left in the folder.
    int entries = 0;
    for ([[maybe_unused]] auto& e : fs::directory_iterator(dir_)) ++entries;
    EXPECT_EQ(entries, 1);
}

// Numbers out of range are pulled to the nearest limit, not refused: tab_width to 1..16 (40 gives
// 16, -7 gives 1) and sidebar_width to 350..600 (100 gives 350, 5000 gives 600). timeout_ms is
// taken as it stands, even negative. 1e300 does not fit a float and ends at the default 350, while
// 1e30 fits and is clamped to 600. The last row shows the relaxed syntax: comments, bare and
// single-quoted keys, a plus sign, a trailing comma.
TEST_F(ConfigTest, LoadCases) {
    struct Case {
        const char* text;
        std::int64_t tab_width;
        float sidebar;
        std::int64_t timeout;
    } cases[] = {
        {R"({"tab_width": 40})", 16, 350.0f, 5000},
        {R"({"tab_width": 0})", 1, 350.0f, 5000},
        {R"({"tab_width": -7})", 1, 350.0f, 5000},
        {R"({"tab_width": 0x8})", 8, 350.0f, 5000},
        {R"({"sidebar_width": 100})", 4, 350.0f, 5000},
        {R"({"sidebar_width": 500})", 4, 500.0f, 5000},
        {R"({"sidebar_width": 420.5})", 4, 420.5f, 5000},
        {R"({"sidebar_width": NaN})", 4, 350.0f, 5000},
        {R"({"sidebar_width": 1e300})", 4, 350.0f, 5000},
        {R"({"sidebar_width": 600})", 4, 600.0f, 5000},
        {R"({"sidebar_width": 5000})", 4, 600.0f, 5000},
        {R"({"sidebar_width": 1e30})", 4, 600.0f, 5000},
        {R"({"timeout_ms": -5})", 4, 350.0f, -5},
        {R"({"timeout_ms": 99999999})", 4, 350.0f, 99999999},
        {"// comment\n{unknown: [1, {x: 2}], 'timeout_ms': +10, /* c */ tab_width: 3,}", 3, 350.0f,
         10},
    };
    for (const auto& c : cases) {
        write_config(c.text);
        // Cleared per round, so that the success message and the absence of errors belong to this
        // text alone.
        logged_.clear();
        load();
        EXPECT_EQ(config_.tab_width, c.tab_width) << c.text;
        // Exact comparison is fine here because each expected width, 420.5 included, is
        // representable in a float.
        EXPECT_EQ(config_.sidebar_width, c.sidebar) << c.text;
        EXPECT_EQ(config_.timeout_ms, c.timeout) << c.text;
        EXPECT_EQ(errors(), 0) << c.text;
        EXPECT_TRUE(logged(LogLevel::Info, "Successfully loaded configuration from \"")) << c.text;
    }
}

// The first row holds the highest numbers accepted: 20, 1 and 1. One more, as in the second row,
// or a negative number gives the default, unlike tab_width, which is clamped to its limit.
TEST_F(ConfigTest, EnumerationsOutOfRangeFallBackToDefaults) {
    struct Case {
        const char* text;
        Theme theme;
        Language language;
        SidebarTab tab;
    } cases[] = {
        {R"({"theme":20,"language":1,"sidebar_tab":1})", Theme::WarmGlow, Language::German,
         SidebarTab::Environments},
        {R"({"theme":21,"language":2,"sidebar_tab":2})", Theme::Light, Language::English,
         SidebarTab::Collections},
        {R"({"theme":-1,"language":-1,"sidebar_tab":-1})", Theme::Light, Language::English,
         SidebarTab::Collections},
        {R"({"theme":9223372036854775807,"language":4294967296,"sidebar_tab":256})", Theme::Light,
         Language::English, SidebarTab::Collections},
    };
    for (const auto& c : cases) {
        write_config(c.text);
        load();
        EXPECT_EQ(config_.theme, c.theme) << c.text;
        EXPECT_EQ(config_.language, c.language) << c.text;
        EXPECT_EQ(config_.sidebar_tab, c.tab) << c.text;
        // The copy was taken right after config_load returned, so the fallback has to be done by
        // then and not at some later use.
        EXPECT_EQ(g_config_seen_by_load.language, c.language) << c.text;
    }
}

TEST_F(ConfigTest, SyntaxErrorHalfwayKeepsWhatWasRead) {
    // Members take effect in the order they are read. The bad literal is the fifth: the four
    // before it hold, while language after it stays English although the text says 1.
    write_config(R"({"timeout_ms":1234,"theme":3,"follow_redirects":true,"tab_width":8,)"
                 R"("insert_spaces": tru, "language": 1})");
    load();
    EXPECT_TRUE(logged(LogLevel::Error, "Failed to parse config: invalid literal at byte"));
    EXPECT_EQ(config_.timeout_ms, 1234);
    EXPECT_EQ(config_.theme, Theme::Sepia);
    EXPECT_TRUE(config_.follow_redirects);
    EXPECT_EQ(config_.tab_width, 8);
    EXPECT_FALSE(config_.insert_spaces);
    EXPECT_EQ(config_.language, Language::English);
    EXPECT_EQ(g_workspace_loads, 1);  // the workspaces load all the same
    EXPECT_FALSE(logged(LogLevel::Info, "Successfully loaded"));
}

// A string is not converted to a number, even "8". The members split as for a syntax error:
// timeout_ms before it is kept, theme after it is never reached and stays Light.
TEST_F(ConfigTest, WrongKindEndsTheReadThere) {
    write_config(R"({"timeout_ms":7,"tab_width":"8","theme":2})");
    load();
    EXPECT_TRUE(
        logged(LogLevel::Error, "Failed to parse config: \"tab_width\" must be an integer"));
    EXPECT_EQ(config_.timeout_ms, 7);
    EXPECT_EQ(config_.tab_width, 4);
    EXPECT_EQ(config_.theme, Theme::Light);
    EXPECT_EQ(g_workspace_loads, 1);
}

TEST_F(ConfigTest, SidebarWidthIsClampedAlsoWhenTheReadStopsEarly) {
    // A width read before the error would otherwise keep the main area out of the window.
    const char* texts[] = {R"({"sidebar_width":9000,"tab_width":"8"})",
                           R"({"sidebar_width":10, "timeout_ms": nope})"};
    // 9000 comes down to 600 and 10 goes up to 350, so the limits are applied after the read has
    // ended, whichever way it ended.
    const float expected[] = {600.0f, 350.0f};
    for (int i = 0; i < 2; ++i) {
        write_config(texts[i]);
        load();
        EXPECT_TRUE(logged(LogLevel::Error, "Failed to parse config:")) << texts[i];
        EXPECT_EQ(config_.sidebar_width, expected[i]) << texts[i];
    }
}

TEST_F(ConfigTest, BrokenFilesAreReportedAndDefaultsStay) {
    // An empty file, a top level that is not an object, a key given twice, and a lone byte that is
    // not UTF-8. The repeated key is an error even though "a" is no known setting.
    const char* texts[] = {"", "[1,2]", "{\"a\":1,\"a\":2}", "\xff"};
    for (const char* t : texts) {
        write_config(t);
        logged_.clear();
        g_workspace_loads = 0;
        load();
        EXPECT_TRUE(logged(LogLevel::Error, "Failed to parse config:")) << t;
        // Comparing the whole serialized text checks all the saved settings at once.
        EXPECT_EQ(config_to_json(config_), DEFAULTS_TEXT) << t;
        EXPECT_EQ(g_workspace_loads, 1) << t;
    }
}

TEST_F(ConfigTest, UnreadableFileIsReported) {
    fs::create_directories(file_);  // a folder where the file should be
    load();
    // This prefix differs from "Failed to parse config:", so the log tells a file that could not
    // be read from one whose content was wrong.
    EXPECT_TRUE(logged(LogLevel::Error, "Failed to load configuration file:"));
    EXPECT_EQ(g_workspace_loads, 1);
}

// With an active instance in the file config_load returns false, and load() leaves before it
// counts.
TEST_F(ConfigTest, ActiveInstanceSkipsTheWorkspaces) {
    write_config(
        R"({"instances":[{"name":"a","host":"h","port":"1","access_token":"t","user_email":"e"}],)"
        R"("active_instance":{"name":"a","host":"h","port":"1","access_token":"t","user_email":"e"}})");
    load();
    ASSERT_TRUE(config_.active_instance);
    EXPECT_EQ(config_.active_instance->access_token, "t");
    ASSERT_EQ(config_.instances.size(), 1u);
    EXPECT_EQ(g_workspace_loads, 0);
}

TEST_F(ConfigTest, SaveThenLoadRoundTrips) {
    // Every saved field except active_instance gets a value other than its default, so one dropped
    // on writing or reading would show. 512.25 and a tab width of 2 lie inside their limits, so
    // the load does not alter them.
    Config c;
    c.version = 2;
    // The name holds a two-byte UTF-8 character and the token a double quote, which has to be
    // escaped on writing and restored on reading.
    c.instances.push_back({"n\xc3\xa9", "host", "8080", "tok\"en", "a@b"});
    c.timeout_ms = -1;
    c.follow_redirects = true;
    c.disable_ssl_verification = true;
    c.theme = Theme::Lavender;
    c.language = Language::German;
    c.sidebar_width = 512.25f;
    c.sidebar_tab = SidebarTab::Environments;
    c.insert_spaces = true;
    c.tab_width = 2;
    config_ = c;
    // No load has run and nothing has made the folder, so the save has to create it.
    ASSERT_TRUE(config_save(config_));
    std::string text = read_config();
    EXPECT_NE(text.find(R"("sidebar_width":512.25000000,)"), std::string::npos) << text;
    load();
    EXPECT_EQ(config_to_json(config_), text);
}

TEST_F(ConfigTest, FailedSaveLeavesNoTemporaryFile) {
    fs::create_directories(file_);  // rename over a folder fails
    config_ = Config{};
    EXPECT_FALSE(config_save(config_));
    EXPECT_TRUE(logged(LogLevel::Error, "Failed to save config:"));
    int entries = 0;
    for ([[maybe_unused]] auto& e : fs::directory_iterator(dir_)) ++entries;
    // The one entry is the folder named config.json itself; a leftover temporary file would make
    // two. No load ran in this test, so the folder was not moved aside as it is after a failed
    // load.
    EXPECT_EQ(entries, 1);
}

TEST_F(ConfigTest, SaveReplacesTheOldFileWhole) {
    // The old file has 10002 bytes, far more than the new text. Writing over it without cutting it
    // would leave spaces at the end, which the exact comparison would catch.
    write_config(std::string(10000, ' ') + "{}");
    config_ = Config{};
    ASSERT_TRUE(config_save(config_));
    EXPECT_EQ(read_config(), DEFAULTS_TEXT);
}

TEST_F(ConfigTest, NoUsableFolder) {
    unsetenv("XDG_DATA_HOME");
    setenv("HOME", "", 1);
    // An account without a home directory in the password database cannot be arranged
    // here, so only check that an empty HOME is not taken as "/.local/share".
    auto dir = get_config_dir();
    // No folder at all is an accepted answer too, so the path is looked at only when there is one.
    if (dir) {
        EXPECT_NE(*dir, "/.local/share/tallowfern");
    }
}

// The files config.json.unreadable-* in the data folder, with their bytes.
std::vector<std::pair<fs::path, std::string>> kept_files(const fs::path& dir) {
    std::vector<std::pair<fs::path, std::string>> out;
    // A directory_iterator on a missing folder would throw, so a missing folder counts as holding
    // no kept files.
    if (!fs::exists(dir)) return out;
    for (const auto& e : fs::directory_iterator(dir)) {
        if (e.path().filename().string().rfind("config.json.unreadable-", 0) == 0) {
            out.emplace_back(e.path(), test::read_file(e.path()));
        }
    }
    return out;
}

TEST_F(ConfigTest, UnparsableFileIsKeptAsideBeforeTheFirstSave) {
    // The first text starts with a NUL byte, where a plain C string would end, so its length is
    // given: 13 characters and the literal's closing NUL make 14. The others cover a syntax error,
    // a wrong kind, a wrong top level and an empty file, which is kept aside as well.
    const std::string cases[] = {
        std::string("\x00\xff\xfe garbage \x01", 14),
        R"({"timeout_ms":1234,"theme":3,"tab_width": 8,, "language": 1})",
        R"({"theme":"dark","timeout_ms":10})",
        "[1,2,3]",
        "",
    };
    for (const std::string& bytes : cases) {
        SCOPED_TRACE(bytes);
        // Kept files have differing names and would pile up, so each round starts without the
        // folder for the count of one to hold.
        fs::remove_all(dir_);
        write_config(bytes);
        logged_.clear();
        load();
        ASSERT_TRUE(config_save(config_));

        const auto kept = kept_files(dir_);
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(kept[0].second, bytes);
        const std::string name = kept[0].first.filename().string();
        // The prefix has 23 characters and the text form of a ULID 26, so the whole name has 49.
        EXPECT_EQ(name.size(), std::string("config.json.unreadable-").size() + 26);
        EXPECT_EQ(ulid_decode(name.substr(name.size() - 26)).is_zero(), false) << name;
        struct stat st {};
        ASSERT_EQ(::stat(kept[0].first.c_str(), &st), 0);
        // The test wrote the file with whatever mode the umask allowed, so the 0600 comes from
        // keeping it aside.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_TRUE(
            logged(LogLevel::Warning, "The settings file could not be read; it was kept as \"" +
                                          kept[0].first.string() + "\""));
        // The current settings (what was read before the error) are what the save wrote.
        EXPECT_EQ(read_config(), config_to_json(config_));
        // The shell's notice names it, once.
        EXPECT_EQ(config_take_kept_unreadable(), kept[0].first.string());
        // Taking the path also clears it.
        EXPECT_EQ(config_take_kept_unreadable(), std::nullopt);
    }
}

// A folder named config.json is kept aside as a folder the user can still open, with what it
// holds; the settings are then saved in its place.
TEST_F(ConfigTest, AFolderInPlaceOfTheFileIsKeptAsideStillOpenable) {
    fs::create_directories(file_);
    ::chmod(file_.c_str(), 0755);
    std::ofstream(file_ / "notes.txt", std::ios::binary) << "mine";
    load();
    ASSERT_TRUE(config_save(config_));

    const std::optional<std::string> kept = config_take_kept_unreadable();
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(fs::path(*kept).filename().string().rfind("config.json.unreadable-", 0), 0u);
    struct stat st {};
    ASSERT_EQ(::stat(kept->c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // The folder had 0755. It loses access for others but keeps the owner's execute bit, without
    // which the 0600 used for files would make its contents unreachable.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(test::read_file(fs::path(*kept) / "notes.txt"), "mine");
    EXPECT_EQ(read_config(), config_to_json(config_));
}

TEST_F(ConfigTest, ReadableOrMissingFileIsNeverKeptAside) {
    load();  // no file
    ASSERT_TRUE(config_save(config_));
    EXPECT_TRUE(kept_files(dir_).empty());

    // Comments and unknown keys are read without error, so the file does not count as unreadable
    // and the save simply replaces it.
    write_config(R"({"timeout_ms": 10, /* a comment */ "unknown": [1]})");
    load();
    ASSERT_TRUE(config_save(config_));
    EXPECT_TRUE(kept_files(dir_).empty());
    EXPECT_EQ(config_.timeout_ms, 10);
    EXPECT_EQ(config_take_kept_unreadable(), std::nullopt);
}

}  // namespace
}  // namespace tf
