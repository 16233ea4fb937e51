// The notices for the user: a settings file kept aside (in the active language, once), failed
// and recovered saves, and what still fails when the program ends.
#include "app/shell/notices.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/actions/app_state.h"
#include "app/model/config.h"
#include "app/model/i18n.h"
#include "app/shell/frame_loop.h"
#include "app/shell/localization.h"
#include "app/widgets/toast.h"
#include "base/text.h"
#include "engine/testing/ui_test_driver.h"
#include "tests/support/data_folder.h"

namespace tf {
namespace {

// Adds nothing to its base; it gives these tests their suite name and the folder data_, where the
// settings file is written.
class NoticesTest : public testing::DataFolderTest {};

// Each round writes a broken settings file, loads it and takes the notice twice: the first take
// must give the text, the second nothing.
TEST_F(NoticesTest, SettingsKeptAsideIsToldOnceInTheChosenLanguage) {
    init_localization();
    struct Case {
        const char* config;
        const char* prefix;
    };
    // The stray word makes the JSON invalid, but the language stands before it and must still be
    // honoured: 0 gives the English text and 1 the German one. Only the start of each text is
    // listed, because the name of the kept file follows it.
    const Case cases[] = {
        {R"({"language": 0, oops})", "Your settings file could not be read; it was kept as "},
        {R"({"language": 1, oops})",
         "Ihre Einstellungsdatei konnte nicht gelesen werden; sie wurde als "},
    };
    for (const Case& c : cases) {
        // Written anew in every round, so each load starts from a broken file of its own and not
        // from what the load before left in the folder.
        testing::write_file(data_ / "config.json", c.config);
        load_config_and_initialize_state();
        const std::optional<std::string> notice = take_settings_kept_notice();
        ASSERT_TRUE(notice) << c.config;
        // rfind with position 0 can match only at the very start, so this asks whether the notice
        // begins with the prefix.
        EXPECT_EQ(notice->rfind(c.prefix, 0), 0u) << *notice;
        // The kept file stays in the data folder under the old name with an ending that differs
        // from run to run, so the check stops at the dash.
        EXPECT_NE(notice->find((data_ / "config.json.unreadable-").string()), std::string::npos)
            << *notice;
        // Taking the notice also clears it; otherwise the user would be told again each time it is
        // asked for.
        EXPECT_EQ(take_settings_kept_notice(), std::nullopt);
    }
    // The counterpart: a file that parses gives no notice, even after two loads that did.
    testing::write_file(data_ / "config.json", R"({"language": 1})");
    load_config_and_initialize_state();
    EXPECT_EQ(take_settings_kept_notice(), std::nullopt);
    // The language is global and outlives the test, so it is set back for the tests that expect
    // English.
    i18n_use_language(Language::English);
}

// Follows one notice the whole way: a broken file, the load, the toast in the list and at last a
// box on the screen with the same text.
TEST_F(NoticesTest, StartupNoticeEntersAsAnErrorToastOnTheScreen) {
    // Stands before the frame is built, because the search at the end goes through this driver.
    quarn::test::UiDriver ui({1000, 600}, quarn::test::DriverText::Real);
    // The object breaks off after a comma and is never closed, a second way for the file to be
    // unreadable.
    testing::write_file(data_ / "config.json", "{\"theme\": 1,");
    load_config_and_initialize_state();
    show_startup_notices();
    show_startup_notices();  // nothing more: the notice is told once
    // ASSERT, because the lines below index the list. A count of 1 also shows that the second call
    // added nothing.
    ASSERT_EQ(toast_state.toasts.size(), 1u);
    EXPECT_EQ(toast_state.toasts[0].kind, ToastKind::Error);
    // Copied before the frame turn, so the search below does not depend on what the frame does to
    // the list of toasts.
    const std::string message = toast_state.toasts[0].message;
    EXPECT_EQ(message.rfind("Your settings file could not be read; it was kept as ", 0), 0u);
    // A single build turn with the shell's own hooks has to be enough to bring the toast onto the
    // screen.
    quarn::frame_turn(shell_frame_hooks(), quarn::FrameTurnKind::Build);
    EXPECT_NE(ui.find_by_text(message), nullptr);
}

// Failed and recovered saves of the open tabs and of the tree: the text in either language,
// and the toast's kind, shown from what the saves reported.
TEST_F(NoticesTest, SaveNoticesAreToldAsToastsInTheChosenLanguage) {
    // Done before any text is asked for, since the rows below need the German texts as well as the
    // English ones.
    init_localization();
    // The third member is the reason as the system or the database gave it. It is put behind the
    // sentence unchanged, so it stays English within the German text too; the recovered notices
    // have no reason to show.
    const SaveNotice tabs_failed{SaveTarget::Session, SaveNoticeKind::Failed,
                                 "database or disk is full"};
    const SaveNotice tree_failed{SaveTarget::Tree, SaveNoticeKind::Failed, "disk I/O error"};
    const SaveNotice tabs_back{SaveTarget::Session, SaveNoticeKind::Recovered, ""};
    const SaveNotice tree_back{SaveTarget::Tree, SaveNoticeKind::Recovered, ""};
    const SaveNotice settings_failed{SaveTarget::Settings, SaveNoticeKind::Failed,
                                     "No space left on device"};
    const SaveNotice settings_back{SaveTarget::Settings, SaveNoticeKind::Recovered, ""};
    const SaveNotice cookies_failed{SaveTarget::Cookies, SaveNoticeKind::Failed,
                                    "database or disk is full"};
    const SaveNotice cookies_back{SaveTarget::Cookies, SaveNoticeKind::Recovered, ""};
    const SaveNotice contents_failed{SaveTarget::Contents, SaveNoticeKind::Failed,
                                     "database or disk is full"};
    const SaveNotice contents_back{SaveTarget::Contents, SaveNoticeKind::Recovered, ""};
    // Five targets, each failed and recovered, in two languages make 20 rows. A new SaveTarget
    // needs four more: both kinds in both languages.
    const struct {
        Language language;
        SaveNotice notice;
        const char* text;
    } cases[] = {
        {Language::English, tabs_failed,
         "Your open tabs could not be saved: database or disk is full"},
        {Language::English, tree_failed,
         "Your collections and environments could not be saved: disk I/O error"},
        {Language::English, tabs_back, "Your open tabs are saved again."},
        {Language::English, tree_back, "Your collections and environments are saved again."},
        {Language::German, tabs_failed,
         "Ihre offenen Tabs konnten nicht gespeichert werden: database or disk is full"},
        {Language::German, tree_failed,
         "Ihre Sammlungen und Umgebungen konnten nicht gespeichert werden: disk I/O error"},
        {Language::German, tabs_back, "Ihre offenen Tabs werden wieder gespeichert."},
        {Language::German, tree_back, "Ihre Sammlungen und Umgebungen werden wieder gespeichert."},
        {Language::English, settings_failed,
         "Your settings could not be saved: No space left on device"},
        {Language::English, settings_back, "Your settings are saved again."},
        {Language::English, cookies_failed,
         "Your cookies could not be saved: database or disk is full"},
        {Language::English, cookies_back, "Your cookies are saved again."},
        {Language::German, settings_failed,
         "Ihre Einstellungen konnten nicht gespeichert werden: No space left on device"},
        {Language::German, settings_back, "Ihre Einstellungen werden wieder gespeichert."},
        {Language::German, cookies_failed,
         "Ihre Cookies konnten nicht gespeichert werden: database or disk is full"},
        {Language::German, cookies_back, "Ihre Cookies werden wieder gespeichert."},
        {Language::English, contents_failed,
         "Your requests could not be saved: database or disk is full"},
        {Language::English, contents_back, "Your requests are saved again."},
        {Language::German, contents_failed,
         "Ihre Anfragen konnten nicht gespeichert werden: database or disk is full"},
        {Language::German, contents_back, "Ihre Anfragen werden wieder gespeichert."},
    };
    for (const auto& c : cases) {
        // Set for every row, as the table changes between the languages several times and the text
        // follows the language active at the call.
        i18n_use_language(c.language);
        EXPECT_EQ(save_notice_text(c.notice), c.text);
    }
    // The toasts below are compared with English texts, while the last row of the table left
    // German active.
    i18n_use_language(Language::English);

    // A failure and then a success for the same target leave two notices waiting: the recovery
    // does not cancel the failure that has not been shown yet.
    save_health_report(SaveTarget::Session, false, "database or disk is full", 0);
    save_health_report(SaveTarget::Session, true, "", 1);
    show_save_notices();
    show_save_notices();  // each notice is shown once
    // Both notices come out of the first call, in the order they were reported, and the second
    // call finds none left. The assertion also guards the two indexes below.
    ASSERT_EQ(toast_state.toasts.size(), 2u);
    EXPECT_EQ(toast_state.toasts[0].kind, ToastKind::Error);
    EXPECT_EQ(toast_state.toasts[0].message,
              "Your open tabs could not be saved: database or disk is full");
    EXPECT_EQ(toast_state.toasts[1].kind, ToastKind::Success);
    EXPECT_EQ(toast_state.toasts[1].message, "Your open tabs are saved again.");
}

// What is told when the program ends while saves still fail: every kind that fails, with why,
// in the chosen language; nothing once every kind works.
TEST_F(NoticesTest, TheTextAtExitNamesEveryKindOfSaveThatStillFails) {
    init_localization();
    // As long as no save has failed there is nothing to tell.
    EXPECT_EQ(unsaved_at_exit_text(), "");
    // Reported in another order than the text lists them: cookies come first here but last below.
    // The text thus keeps an order of its own, whatever failed first.
    save_health_report(SaveTarget::Cookies, false, "database or disk is full", 0);
    save_health_report(SaveTarget::Settings, false, "Is a directory", 0);
    save_health_report(SaveTarget::Tree, false, "database or disk is full", 0);
    save_health_report(SaveTarget::Contents, false, "database or disk is full", 0);
    // A success for a target that had not failed must not add a line.
    save_health_report(SaveTarget::Session, true, "", 0);
    // A heading, an empty line and then one sentence per failing target, worded as in its toast.
    // The last line has no newline after it.
    EXPECT_EQ(unsaved_at_exit_text(),
              "Tallowfern could not save everything before closing:\n\n"
              "Your collections and environments could not be saved: database or disk is full\n"
              "Your requests could not be saved: database or disk is full\n"
              "Your settings could not be saved: Is a directory\n"
              "Your cookies could not be saved: database or disk is full");
    // Three of the four failing targets recover, so only the settings are left for the German
    // text.
    save_health_report(SaveTarget::Tree, true, "", 1);
    save_health_report(SaveTarget::Contents, true, "", 1);
    save_health_report(SaveTarget::Cookies, true, "", 1);
    // The language is changed after the failures were reported, so the text has to be put together
    // when it is asked for and not when the report comes in.
    i18n_use_language(Language::German);
    EXPECT_EQ(unsaved_at_exit_text(),
              "Tallowfern konnte vor dem Beenden nicht alles speichern:\n\n"
              "Ihre Einstellungen konnten nicht gespeichert werden: Is a directory");
    i18n_use_language(Language::English);
    // With the last failing target recovered, the heading has to go as well.
    save_health_report(SaveTarget::Settings, true, "", 1);
    EXPECT_EQ(unsaved_at_exit_text(), "");
}

// In a run that saves nothing, the kinds of save that were refused with changes in them are
// named at exit with the run's reason (a failure's own reason comes first); a refusal outside
// such a run, or after the store opened after all, loses nothing and names nothing.
TEST_F(NoticesTest, TheTextAtExitNamesWhatARunThatSavesNothingRefused) {
    init_localization();
    // This early refusal names nothing yet, but it is not forgotten: once the run is declared to
    // save nothing, the tree appears in the text below although it is not noted again.
    save_health_note_refused(SaveTarget::Tree);
    EXPECT_EQ(unsaved_at_exit_text(), "") << "refused while the run saves";
    // The reason given here is shared by all refused targets that have no failure of their own.
    save_health_set_saves_nothing("the data file cannot be written");
    save_health_note_refused(SaveTarget::Session);
    save_health_note_refused(SaveTarget::Cookies);
    // The cookies are now both refused and failed. They must get one line and not two, and it
    // carries the reason of the failure.
    save_health_report(SaveTarget::Cookies, false, "database or disk is full", 0);
    // The tabs stand between the tree and the cookies, again in the fixed order of the text.
    EXPECT_EQ(unsaved_at_exit_text(),
              "Tallowfern could not save everything before closing:\n\n"
              "Your collections and environments could not be saved: the data file cannot be "
              "written\n"
              "Your open tabs could not be saved: the data file cannot be written\n"
              "Your cookies could not be saved: database or disk is full");
    // Drops the refusals of the tree and the tabs in one go. The failure of the cookies is kept
    // apart from them and needs its own success report on the next line.
    save_health_clear_saves_nothing();
    save_health_report(SaveTarget::Cookies, true, "", 1);
    EXPECT_EQ(unsaved_at_exit_text(), "") << "the store opened after all";
}

// A session row that could not be read is told on the first frame, with the key it is kept
// under (or, when nothing of it could be kept, that nothing was), in the chosen language.
TEST_F(NoticesTest, AnUnreadableSessionIsToldOnceInTheChosenLanguage) {
    init_localization();
    // The key is the name the unread row is kept under, and the text repeats it so that the user
    // can find it again. Each wording is listed in both languages.
    const struct {
        Language language;
        const char* key;
        const char* text;
    } cases[] = {
        {Language::English, "session.unreadable.01ABC",
         "Your open tabs could not be read; they were kept in the store as "
         "session.unreadable.01ABC."},
        {Language::German, "session.unreadable.01ABC",
         "Ihre offenen Tabs konnten nicht gelesen werden; sie wurden im Speicher als "
         "session.unreadable.01ABC aufbewahrt."},
        {Language::English, "",
         "Your open tabs could not be read from the store, and nothing of them could be kept."},
        {Language::German, "",
         "Ihre offenen Tabs konnten nicht aus dem Speicher gelesen werden, und nichts davon "
         "konnte aufbewahrt werden."},
    };
    for (const auto& c : cases) {
        // Adds the expected text to any failure in this round, which tells the rows of the table
        // apart.
        SCOPED_TRACE(c.text);
        i18n_use_language(c.language);
        // Set by hand in place of a real failed load, and again in every round, because taking the
        // notice clears it.
        state.session.unreadable_notice = c.key;
        const std::optional<std::string> notice = take_session_kept_notice();
        ASSERT_TRUE(notice);
        EXPECT_EQ(*notice, c.text);
        // The second take shows that the first one cleared the notice.
        EXPECT_EQ(take_session_kept_notice(), std::nullopt);
    }
    i18n_use_language(Language::English);
    // The loop has used up its notices, so one is set again to show that show_startup_notices()
    // also passes on the session's and makes it an error toast.
    state.session.unreadable_notice = "session.unreadable.01ABC";
    show_startup_notices();
    ASSERT_EQ(toast_state.toasts.size(), 1u);
    EXPECT_EQ(toast_state.toasts[0].kind, ToastKind::Error);
}

// When the document read but some request tabs did not, the notice names those tabs (an
// unnamed one as a new tab is named) and says where what could be read of them is kept, that
// their rows stay as they were, or that nothing of them could be kept, in the chosen language.
TEST_F(NoticesTest, TabsThatCouldNotBeReadAreNamed) {
    init_localization();
    // The last sentence depends on two fields. With keys it lists them, joined by commas; without
    // keys it says that the rows stay if rows_stay is true, and that nothing could be kept if it
    // is false.
    const struct {
        Language language;
        // Each name is put in quotes and joined to the next with a comma, in the order given here.
        std::vector<std::string> names;
        std::vector<std::string> keys;
        bool rows_stay;
        const char* text;
    } cases[] = {
        {Language::English,
         {"twenty-five"},
         {"session.unreadable.01ABC"},
         false,
         "Open tabs that could not be read: \"twenty-five\". What could be read of them is kept "
         "in the store as session.unreadable.01ABC."},
        {Language::German,
         {"twenty-five"},
         {"session.unreadable.01ABC"},
         false,
         "Offene Tabs, die nicht gelesen werden konnten: \"twenty-five\". Was davon gelesen "
         "werden konnte, wird im Speicher als session.unreadable.01ABC aufbewahrt."},
        {Language::English,
         {"eighty", ""},
         {"session.unreadable.1", "session.unreadable.2"},
         false,
         "Open tabs that could not be read: \"eighty\", \"Untitled\". What could be read of "
         "them is kept in the store as session.unreadable.1, session.unreadable.2."},
        {Language::English,
         {"a", "b"},
         {},
         true,
         "Open tabs that could not be read: \"a\", \"b\". They stay in the store as they were."},
        {Language::German,
         {""},
         {},
         true,
         "Offene Tabs, die nicht gelesen werden konnten: \"Unbenannt\". Sie bleiben unverändert "
         "im Speicher."},
        {Language::English,
         {"a"},
         {},
         false,
         "Open tabs that could not be read: \"a\". Nothing of them could be kept."},
        {Language::German,
         {"a"},
         {},
         false,
         "Offene Tabs, die nicht gelesen werden konnten: \"a\". Nichts davon konnte aufbewahrt "
         "werden."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        i18n_use_language(c.language);
        // Built from the row's names, keys and flag in that order; a new one is needed each round,
        // since the take below clears it.
        state.session.unread_tabs_notice = UnreadTabsNotice{c.names, c.keys, c.rows_stay};
        const std::optional<std::string> notice = take_session_kept_notice();
        ASSERT_TRUE(notice);
        EXPECT_EQ(*notice, c.text);
        EXPECT_EQ(take_session_kept_notice(), std::nullopt);
    }
    // Many long names: as many as the toast shows whole.
    i18n_use_language(Language::English);
    // Twelve names of 120 letters come to 1440 characters before quotes and commas, too many for
    // one toast. The notice therefore names some and counts the rest.
    state.session.unread_tabs_notice = UnreadTabsNotice{
        std::vector<std::string>(12, std::string(120, 'n')), {"session.unreadable.01ABC"}, false};
    const std::optional<std::string> notice = take_session_kept_notice();
    ASSERT_TRUE(notice);
    // 9 left out of 12 means that three names are given, which with their quotes and the commas
    // between them take 3 * 122 + 2 * 2 = 370 characters.
    EXPECT_NE(notice->find("and 9 more"), std::string::npos) << *notice;
    // The limit counts code points and size() counts bytes. The two agree here because the names
    // and the English text are plain ASCII; a German text with umlauts would come out longer in
    // bytes.
    EXPECT_LE(notice->size(), DISPLAY_NAME_MAX_CODE_POINTS + 10);
}

// A rebuild that left stored values or open tabs' contents out names how many, one in the
// singular, in either language; a rebuild that left a tab's content out is not told as one
// that kept everything.
TEST_F(NoticesTest, ARebuildThatLeftValuesOutCountsThemInEitherLanguage) {
    init_localization();
    // Only the end of each notice is listed. The rows cover 1 and more than 1 for both counts,
    // where the wording changes, and one row with both, in which the tabs come first and the
    // values follow after a semicolon.
    const struct {
        Language language;
        std::int64_t values;
        std::int64_t tabs;
        const char* left_out;
    } cases[] = {
        {Language::English, 1, 0, "Left out: 1 other stored value."},
        {Language::English, 2, 0, "Left out: 2 other stored values."},
        {Language::English, 30, 0, "Left out: 30 other stored values."},
        {Language::German, 1, 0, "Nicht übernommen: 1 weiterer gespeicherter Wert."},
        {Language::German, 2, 0, "Nicht übernommen: 2 weitere gespeicherte Werte."},
        {Language::English, 0, 1, "Left out: the content of 1 open tab."},
        {Language::English, 2, 3, "Left out: the content of 3 open tabs; 2 other stored values."},
        {Language::German, 0, 1, "Nicht übernommen: der Inhalt von 1 offenen Tab."},
        {Language::German, 0, 2, "Nicht übernommen: der Inhalt von 2 offenen Tabs."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.left_out);
        i18n_use_language(c.language);
        // Starts every round from the default state, so that no count or flag of the row before
        // stays behind.
        state.store_repair = StoreRepairState{};
        // Marks the notice as waiting to be taken; the fields below describe a rebuild that has
        // already happened, without running one.
        state.store_repair.notice_pending = true;
        state.store_repair.rebuilt = true;
        state.store_repair.file = "tallowfern.db";
        state.store_repair.copy = "/data/tallowfern.db.damaged-01ABC";
        state.store_repair.values_left_out = c.values;
        state.store_repair.tab_contents_left_out = c.tabs;
        const std::optional<std::pair<bool, std::string>> notice = take_store_repair_notice();
        ASSERT_TRUE(notice);
        // The flag tells whether the rebuild may be reported as one that kept everything. Each row
        // leaves at least one thing out, so it has to be false, also where only a tab's content is
        // missing.
        EXPECT_FALSE(notice->first);
        const std::string& text = notice->second;
        // Must come before the subtraction below: with a shorter text the unsigned difference
        // would wrap to a huge position and substr would throw.
        ASSERT_GE(text.size(), std::string(c.left_out).size()) << text;
        // Compares the tail: for "Left out: 1 other stored value." these are the last 31
        // characters. A plain find would also accept the sentence with more text after it.
        EXPECT_EQ(text.substr(text.size() - std::string(c.left_out).size()), c.left_out) << text;
    }
    i18n_use_language(Language::English);
}

}  // namespace
}  // namespace tf
