/*
 * Checks text lookup where the English text is its own key: i18n_get answers with the German entry
 * or, failing that, with the text it was given. The fixture installs a small German catalogue
 * before each of its tests and goes back to English afterwards, because the chosen language and
 * the catalogues are state that outlives a test. Further tests cover replaced catalogues, the
 * placeholders of a text, and lookups from a second thread while the language switches.
 */
#include "app/model/i18n.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace tf {
namespace {

std::unique_ptr<Catalogue> german(std::initializer_list<std::pair<const char*, const char*>> es) {
    auto c = std::make_unique<Catalogue>();
    for (const auto& [en, de] : es) c->entries.emplace(en, de);
    return c;
}

class I18nTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Installed anew for each test, which also undoes the null or replaced catalogue an
        // earlier test may have left.
        i18n_install_catalogue(Language::German, german({{"Settings", "Einstellungen"},
                                                         {"Delete \"%s\"?", "„%s“ löschen?"}}));
    }
    void TearDown() override { i18n_use_language(Language::English); }
};

TEST_F(I18nTest, EnglishHandsBackTheTextItself) {
    i18n_use_language(Language::English);
    std::string_view english = "Settings";
    // Comparing pointers rather than characters shows that English hands back the caller's own
    // buffer, without a copy.
    EXPECT_EQ(i18n_get(english).data(), english.data());
    EXPECT_EQ(language_catalogue(Language::English), nullptr);
}

TEST_F(I18nTest, SwitchingChangesEveryLaterLookup) {
    i18n_use_language(Language::German);
    EXPECT_EQ(i18n_get("Settings"), "Einstellungen");
    EXPECT_EQ(i18n_get("Delete \"%s\"?"), "„%s“ löschen?");
    EXPECT_EQ(i18n_get("My own request"), "My own request");  // no entry: unchanged
    EXPECT_EQ(i18n_get(""), "");
    i18n_use_language(Language::English);
    EXPECT_EQ(i18n_get("Settings"), "Settings");
}

TEST_F(I18nTest, ValuesOutsideTheEnumerationMeanEnglish) {
    i18n_use_language(Language::German);
    // German is active at this point, so the English answer below shows that 7 switched the
    // language and was not just ignored.
    i18n_use_language(static_cast<Language>(7));
    EXPECT_EQ(i18n_get("Settings"), "Settings");
    i18n_use_language(static_cast<Language>(-1));
    EXPECT_EQ(i18n_get("Settings"), "Settings");
    EXPECT_EQ(language_catalogue(static_cast<Language>(2)), nullptr);
    i18n_install_catalogue(static_cast<Language>(5), german({{"Settings", "x"}}));  // ignored
    // Had the install for 5 landed on German, this lookup would give "x".
    i18n_use_language(Language::German);
    EXPECT_EQ(i18n_get("Settings"), "Einstellungen");
}

TEST_F(I18nTest, AFailedCatalogueLeavesGermanEnglish) {
    i18n_install_catalogue(Language::German, nullptr);
    i18n_use_language(Language::German);
    EXPECT_EQ(i18n_get("Settings"), "Settings");
}

TEST_F(I18nTest, TextsOfAReplacedCatalogueStayValid) {
    i18n_use_language(Language::German);
    std::string_view old = i18n_get("Settings");
    i18n_install_catalogue(Language::German, german({{"Settings", "Optionen"}}));
    i18n_use_language(Language::German);
    EXPECT_EQ(i18n_get("Settings"), "Optionen");
    EXPECT_EQ(old, "Einstellungen");  // still readable: catalogues live until exit
}

TEST(I18nPlaceholders, ListsConversionsInOrder) {
    // Flags and widths stay part of an item, as in "%04d"; "100%%" yields "%%" as an item of its
    // own, and a lone "%" at the end is listed too.
    struct Case {
        std::string_view text;
        std::vector<std::string_view> want;
    } cases[] = {
        {"Settings", {}},
        {"", {}},
        {"Delete \"%s\"?", {"%s"}},
        {"Line %d, Column %d", {"%d", "%d"}},
        {"Failed: %v, %q and 100%%", {"%v", "%q", "%%"}},
        {"%s %04d-%02d-%02d", {"%s", "%04d", "%02d", "%02d"}},
        {"%.2f s", {"%.2f"}},
        {"ends in %", {"%"}},
    };
    for (const Case& c : cases) EXPECT_EQ(i18n_placeholders(c.text), c.want) << c.text;
    // Order matters: a translation that swaps them would swap the arguments.
    EXPECT_NE(i18n_placeholders("%s of %d"), i18n_placeholders("%d von %s"));
}

// The poll thread writes translated texts into responses while the main thread may switch
// the language; under ThreadSanitizer this shows whether the hand-over is clean.
TEST_F(I18nTest, LookupsOnAnotherThreadDuringSwitches) {
    std::atomic<bool> stop{false};
    std::atomic<int> reads{0}, wrong{0};
    std::thread reader([&] {
        while (!stop.load()) {
            std::string_view t = i18n_get("Settings");
            // A switch may fall just before or just after a lookup, so both texts are right and a
            // third one is an error.
            if (t != "Settings" && t != "Einstellungen") ++wrong;
            if (i18n_get("Request cancelled") != "Request cancelled") ++wrong;
            ++reads;
        }
    });
    // Both sides do a fair amount of work, whichever thread the scheduler favours.
    for (int i = 0; i < 5000 || reads.load() < 2000; ++i) {
        i18n_use_language(i % 2 ? Language::English : Language::German);
        if (i % 100 == 0) std::this_thread::yield();
    }
    // Has to come before the join, since the reader loops until it sees the flag.
    stop = true;
    reader.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace tf
