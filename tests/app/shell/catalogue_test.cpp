// The German catalogue file itself, as the translators edit it (assets/de.ts).
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "app/model/i18n.h"
#include "tests/support/files.h"

namespace tf {
namespace {

const std::filesystem::path CATALOGUE = std::filesystem::path(TF_SOURCE_DIR) / "assets/de.ts";

TEST(CatalogueFile, IsWellFormedXml) {
    std::string command = "xmllint --noout '" + CATALOGUE.string() + "'";
    // The result is 0 only if xmllint ran and accepted the file, so the test also fails where the
    // tool is not installed. The quotes keep a path with blanks in one piece.
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
}

TEST(CatalogueFile, HasCrlfLineEnds) {
    std::string text = test::read_file(CATALOGUE);
    // Has to stop the test here, since back() below must not be called on an empty string.
    ASSERT_FALSE(text.empty());
    std::size_t line_ends = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++line_ends;
            EXPECT_TRUE(i > 0 && text[i - 1] == '\r') << "bare LF at byte " << i;
        } else if (text[i] == '\r') {
            EXPECT_TRUE(i + 1 < text.size() && text[i + 1] == '\n') << "bare CR at byte " << i;
        }
    }
    // A file without line ends would pass the loop unchecked, hence a lower bound.
    EXPECT_GT(line_ends, 100u);
    EXPECT_EQ(text.back(), '\n');
}

TEST(CatalogueFile, EveryEntryIsUsable) {
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_file(CATALOGUE.c_str()));
    pugi::xml_node ts = doc.child("TS");
    EXPECT_STREQ(ts.attribute("version").value(), "2.1");
    EXPECT_STREQ(ts.attribute("language").value(), "de");
    EXPECT_STREQ(ts.attribute("sourcelanguage").value(), "en");
    // The loop below walks only the first context, so messages in a second one would go unchecked.
    ASSERT_EQ(std::distance(ts.children("context").begin(), ts.children("context").end()), 1);

    std::set<std::string> sources;
    std::size_t messages = 0;
    for (pugi::xml_node m : ts.child("context").children("message")) {
        ++messages;
        std::string en = m.child_value("source");
        pugi::xml_node translation = m.child("translation");
        std::string de = translation.child_value();
        // insert reports false for a text already in the set, which is how a repeated source shows
        // up.
        EXPECT_TRUE(sources.insert(en).second) << "duplicate source: " << en;
        EXPECT_FALSE(de.empty()) << en;
        EXPECT_FALSE(translation.attribute("type")) << "marked " << en;  // e.g. "unfinished"
        EXPECT_FALSE(translation.child("numerusform")) << en;
        // Both texts must yield the same placeholders, so a translation cannot lose or misspell
        // one.
        EXPECT_EQ(i18n_placeholders(de), i18n_placeholders(en)) << en << " -> " << de;
    }
    EXPECT_GT(messages, 200u);
}

}  // namespace
}  // namespace tf
