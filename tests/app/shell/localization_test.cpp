/*
 * Tests how German text reaches the user: parsing the translation file, looking strings up, and
 * starting the program in German. The parser tests feed small hand-made TS documents to
 * catalogue_parse and judge both the returned catalogue and the log lines written meanwhile. Later
 * tests apply the same parser to the embedded catalogue, then go through an import and a real
 * start-up. The selected language and the installed catalogue outlive a single test, so tests that
 * switch to German go back to English when they finish.
 */
#include "app/shell/localization.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "app/actions/app_state.h"
#include "app/actions/tabs.h"
#include "app/interop/importer.h"
#include "app/model/lifecycle.h"
#include "app/shell/startup.h"
#include "base/log.h"
#include "tests/support/data_folder.h"
#include "tests/support/files.h"

namespace tf {
namespace {

namespace fs = std::filesystem;

// Every log line while it lives.
class LogCapture {
public:
    // The observer holds this object's address, so a capture must stay where it was built until
    // its destructor runs. The text is copied because a string_view need not outlive the call that
    // passed it.
    LogCapture() {
        log_set_observer([this](LogLevel level, std::string_view msg) {
            lines.push_back({level, std::string(msg)});
        });
    }
    // Installs an empty observer instead of putting back an earlier one, so captures are not meant
    // to be nested: the inner one's end would leave the outer one without its observer.
    ~LogCapture() { log_set_observer({}); }
    // Each comparison adds 0 or 1. This counts the given level and those ordered above it, so a
    // count at Warning includes errors too.
    std::size_t count_at_least(LogLevel level) const {
        std::size_t n = 0;
        for (const auto& l : lines) n += l.level >= level;
        return n;
    }
    struct Line {
        LogLevel level;
        std::string text;
    };
    std::vector<Line> lines;
};

// Puts the XML declaration and a CRLF before the body, so a case spells out just the part it is
// about. The "not XML" case goes without it.
std::string ts(std::string_view body) {
    return std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n") + std::string(body);
}

// Broken files: the whole catalogue is refused with the kind's name, German stays English.
TEST(CatalogueLoader, RefusesBrokenFilesByKind) {
    // The text is an owning std::string because ts() returns a temporary; a const char* into it
    // would dangle before the loop ran.
    struct Case {
        const char* what;
        std::string text;
        const char* kind;
    } cases[] = {
        {"not XML", "Einstellungen <TS", "TS_File_Parse_Error"},
        {"unclosed element", ts("<TS version=\"2.1\"><context>"), "TS_File_Parse_Error"},
        {"root not TS", ts("<QM><context><name>s</name></context></QM>"), "TS_File_Parse_Error"},
        {"empty TS", ts("<TS version=\"2.1\" language=\"de\"></TS>"), "TS_File_Parse_Error"},
        {"TS child not a context",
         ts("<TS><message><source>a</source><translation>b</translation></message></TS>"),
         "TS_File_Expected_Context"},
        {"context without name",
         ts("<TS><context><message><source>a</source><translation>b</translation></message>"
            "</context></TS>"),
         "TS_File_Expected_Context_Name"},
        {"message without source",
         ts("<TS><context><name>s</name><message><translation>b</translation></message>"
            "</context></TS>"),
         "TS_File_Expected_Source"},
        {"message without translation",
         ts("<TS><context><name>s</name><message><source>a</source></message></context></TS>"),
         "TS_File_Expected_Translation"},
        {"duplicate source across contexts",
         ts("<TS><context><name>s</name><message><source>Save</source><translation>Speichern"
            "</translation></message></context><context><name>t</name><message><source>Save"
            "</source><translation>Sichern</translation></message></context></TS>"),
         "Duplicate_Key"},
    };
    // The capture is created anew for each case, so the count of one below means that this text
    // alone gave exactly one log line, of whatever level.
    for (const Case& c : cases) {
        LogCapture log;
        auto catalogue = catalogue_parse(c.text);
        EXPECT_EQ(catalogue, nullptr) << c.what;
        ASSERT_EQ(log.lines.size(), 1u) << c.what;
        EXPECT_EQ(log.lines[0].level, LogLevel::Error) << c.what;
        // rfind with position 0 can match at the start only, which makes this a prefix test: the
        // kind's name must follow the fixed words directly, while details after it are free.
        EXPECT_EQ(log.lines[0].text.rfind(
                      std::string("Failed to load German translations: ") + c.kind, 0),
                  0u)
            << c.what << ": " << log.lines[0].text;

        // What start-up then does: German is selectable but shows English.
        i18n_install_catalogue(Language::German, std::move(catalogue));
        // The catalogue installed for German is null here, so the lookup has nothing to translate
        // with and must hand back its English key.
        i18n_use_language(Language::German);
        EXPECT_EQ(i18n_get("Save"), "Save") << c.what;
        i18n_use_language(Language::English);
    }
}

// A bad entry costs only itself: it shows in English, with a warning.
TEST(CatalogueLoader, LeavesOutEntriesAFormatterCouldNotUse) {
    // Six messages go in and two come out. Four are dropped: one translation lacks the source's
    // %s, one swaps %s and %d, one turns %d into %s, and one is empty. The first three would make
    // a formatter read the wrong arguments or lose one.
    LogCapture log;
    auto catalogue = catalogue_parse(
        ts("<TS version=\"2.1\">\r\n<context>\r\n<name>one</name>\r\n"
           "<message><source>Settings</source><translation>Einstellungen</translation></message>"
           "<message><source>Delete \"%s\"?</source><translation>Löschen?</translation></message>"
           "<message><source>%s of %d</source><translation>%d von %s</translation></message>"
           "<message><source>Line %d</source><translation>Zeile %s</translation></message>"
           "<message><source>Close</source><translation></translation></message>"
           "</context>\r\n<context><name>two</name>"
           "<message><source>Two\r\nlines</source><translation>Zwei\r\nZeilen</translation>"
           "</message></context>\r\n</TS>\r\n"));
    ASSERT_NE(catalogue, nullptr);
    EXPECT_EQ(catalogue->entries.size(), 2u);
    EXPECT_EQ(catalogue->entries.at("Settings"), "Einstellungen");
    EXPECT_EQ(catalogue->entries.at("Two\nlines"), "Zwei\nZeilen");  // contexts merged, LF
    // No errors here and four lines at Warning or above in the next check together mean exactly
    // four warnings, one per dropped entry.
    EXPECT_EQ(log.count_at_least(LogLevel::Error), 0u);
    ASSERT_EQ(log.count_at_least(LogLevel::Warning), 4u);
    // The log quotes the source string and puts a backslash before quotes inside it, so these
    // needles carry both. The outer quotes also make the whole source match, not a part of a
    // longer one.
    for (const char* dropped :
         {"\"Delete \\\"%s\\\"?\"", "\"%s of %d\"", "\"Line %d\"", "\"Close\""}) {
        bool seen = false;
        for (const auto& l : log.lines) seen |= l.text.find(dropped) != std::string::npos;
        EXPECT_TRUE(seen) << dropped;
    }

    i18n_install_catalogue(Language::German, std::move(catalogue));
    i18n_use_language(Language::German);
    EXPECT_EQ(i18n_get("Settings"), "Einstellungen");
    EXPECT_EQ(i18n_get("%s of %d"), "%s of %d");
    EXPECT_EQ(i18n_get("Close"), "Close");
    i18n_use_language(Language::English);
}

TEST(EmbeddedCatalogue, IsTheAssetAndLoadsCleanly) {
    // Compares the compiled-in text with the asset in the source tree, so a program built from an
    // outdated copy fails here.
    EXPECT_EQ(embedded_catalogue_text(), test::read_file(fs::path(TF_SOURCE_DIR) / "assets/de.ts"));

    LogCapture log;
    auto catalogue = catalogue_parse(embedded_catalogue_text());
    ASSERT_NE(catalogue, nullptr);
    EXPECT_EQ(log.count_at_least(LogLevel::Warning), 0u)
        << (log.lines.empty() ? "" : log.lines[0].text);
    // Counts the literal tag in the raw text as a figure independent of the parser. A message tag
    // written with attributes would not be counted, and the comparison below would then fail
    // although the entry loaded.
    std::string_view text = embedded_catalogue_text();
    std::size_t messages = 0;
    for (auto at = text.find("<message>"); at != std::string_view::npos;
         at = text.find("<message>", at + 1)) {
        ++messages;
    }
    EXPECT_EQ(catalogue->entries.size(), messages);  // nothing left out

    struct Pair {
        const char* english;
        const char* german;
    } given[] = {{"Settings", "Einstellungen"},
                 {"Untitled", "Unbenannt"},
                 {"Personal Workspace", "Persönlicher Arbeitsbereich"}};
    for (const Pair& p : given) EXPECT_EQ(catalogue->entries.at(p.english), p.german);
}

// Every entry of the program's menus (sidebar, tab and workspace menus) in the words German
// menus use: a verb in its infinitive, "Umbenennen" where a menu renames.
TEST(EmbeddedCatalogue, MenuEntriesReadAsGermanMenusDo) {
    auto catalogue = catalogue_parse(embedded_catalogue_text());
    ASSERT_NE(catalogue, nullptr);
    const struct {
        const char* english;
        const char* german;
    } entries[] = {
        {"New Request", "Neue Anfrage"},
        {"New Folder", "Neuer Ordner"},
        {"Rename", "Umbenennen"},
        {"Duplicate", "Duplizieren"},
        {"Export", "Exportieren"},
        {"Move to Workspace", "Verschieben nach…"},
        {"Delete", "Löschen"},
        {"Close tab", "Tab schließen"},
        {"Close other tabs", "Andere Tabs schließen"},
        {"Close all tabs", "Alle Tabs schließen"},
        {"Cookies", "Cookies"},
        {"Create Workspace", "Arbeitsbereich erstellen"},
        {"No Environment", "Keine Umgebung"},
    };
    for (const auto& e : entries) {
        // Looked up first, so a missing entry fails with its English name instead of inside at().
        ASSERT_TRUE(catalogue->entries.contains(e.english)) << e.english;
        EXPECT_EQ(catalogue->entries.at(e.english), e.german) << e.english;
    }
}

// The note after an import that left file fields to choose again reads right for one file and
// for several, in both languages: a Postman collection with n file fields, imported.
TEST(EmbeddedCatalogue, TheImportNoteOnFilesHoldsForAnyCount) {
    // Earlier tests may have left another German catalogue installed, or a null one, so the German
    // cases need this set-up of their own before switching language.
    init_localization();
    // Builds the smallest collection with the wanted number of file fields: for 2 the keys are f0
    // and f1, with a comma before the second only. The closing run ends the form data, body,
    // request, item, item list and root, in that order.
    const auto collection = [](int files) {
        std::string fields;
        for (int i = 0; i < files; ++i) {
            if (i > 0) fields += ",";
            fields += R"({"key":"f)" + std::to_string(i) + R"(","type":"file","src":"/tmp/a.bin"})";
        }
        return R"({"info":{"name":"n","schema":)"
               R"("https://schema.getpostman.com/json/collection/v2.1.0/collection.json"},)"
               R"("item":[{"name":"up","request":{"method":"POST","url":"http://h/",)"
               R"("body":{"mode":"formdata","formdata":[)" +
               fields + "]}}}]}";
    };
    // The number stands after a colon at the end, so one wording serves 1 and 3 without a plural
    // form.
    const struct {
        Language language;
        int files;
        const char* note;
    } cases[] = {
        {Language::English, 1, "Imported files to re-select before sending: 1"},
        {Language::English, 3, "Imported files to re-select before sending: 3"},
        {Language::German, 1, "Vor dem Senden erneut auszuwählende importierte Dateien: 1"},
        {Language::German, 3, "Vor dem Senden erneut auszuwählende importierte Dateien: 3"},
    };
    for (const auto& c : cases) {
        i18n_use_language(c.language);
        // The language has to be chosen before this call, since the report already holds finished
        // text and not a key to translate later.
        const CollectionFileImport r = import_collection_bytes("up.json", collection(c.files));
        ASSERT_NE(r.collection, nullptr) << c.note;
        ASSERT_FALSE(r.report.toasts.empty());
        EXPECT_TRUE(r.report.toasts.back().error);
        EXPECT_EQ(r.report.toasts.back().text, c.note);
    }
    i18n_use_language(Language::English);
}

// A first start with German chosen, on an empty data folder.
class FirstStartTest : public testing::DataFolderTest {
protected:
    // The folder must exist before the test writes config.json into it, because an ofstream
    // creates a file but no directories.
    void SetUp() override {
        DataFolderTest::SetUp();
        use_real_clock_and_no_dialogs();
        fs::create_directories(data_);
    }
    // Resets the language here and not in the test body, so it also happens when an ASSERT leaves
    // the test early.
    void TearDown() override {
        i18n_use_language(Language::English);
        DataFolderTest::TearDown();
    }
    fs::path data() const { return data_; }
};

TEST_F(FirstStartTest, GermanNamesTheDefaultWorkspaceAndEnglishKeepsIt) {
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before app_startup runs. The value 1 selects German; the last check finds 0 after the change
    // to English.
    std::ofstream(data() / "config.json") << R"({"language":1})";
    ASSERT_TRUE(app_startup());
    EXPECT_EQ(i18n_get("Settings"), "Einstellungen");  // the first frame is German
    ASSERT_EQ(state.records.workspaces.size(), 1u);
    EXPECT_EQ(state.records.workspaces[0].name, "Persönlicher Arbeitsbereich");
    // Reads the database itself as well as the state in memory, to show that the translated name
    // was stored. The expected text is a single row with its newline, so a second workspace would
    // fail too.
    EXPECT_EQ(test::sqlite_column(data() / "tallowfern.db", "SELECT name FROM workspaces"),
              "Persönlicher Arbeitsbereich\n");
    new_request_tab();
    ASSERT_EQ(state.tabs.size(), 1u);
    ASSERT_NE(state.tabs[0].request, nullptr);
    EXPECT_EQ(state.tabs[0].request->name, "Unbenannt");

    // What the Settings dialog does on "English": the next lookup is English, names made
    // earlier keep the language of their moment.
    state.config.language = Language::English;
    // The config field and the language used for lookups are separate: setting the field alone
    // would leave the lookups below in German.
    i18n_use_language(state.config.language);
    EXPECT_EQ(i18n_get("Settings"), "Settings");
    EXPECT_EQ(i18n_get("Untitled"), "Untitled");
    EXPECT_EQ(state.records.workspaces[0].name, "Persönlicher Arbeitsbereich");
    EXPECT_EQ(state.tabs[0].request->name, "Unbenannt");
    app_shutdown();
    EXPECT_EQ(test::sqlite_column(data() / "tallowfern.db", "SELECT name FROM workspaces"),
              "Persönlicher Arbeitsbereich\n");
    // Checked after app_shutdown, by which time the new choice must be in the file, while the
    // workspace name in the database is still the German one.
    EXPECT_NE(test::read_file(data() / "config.json").find(R"("language":0)"), std::string::npos);
}

}  // namespace
}  // namespace tf
