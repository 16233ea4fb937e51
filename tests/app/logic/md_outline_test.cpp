// The markdown outline against the tree that `cmark -t xml` prints for the same file, read
// with the preview's rules; and the rules themselves on small cases.
#include "app/logic/md_outline.h"

#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/process.h"

namespace tf {
namespace {

namespace fs = std::filesystem;

// A line break inside a text has to show as two characters, since dump() gives each item one line:
// the code "{}" with its line break prints as "{}\n" in the item's own line.
std::string escaped(std::string_view s) {
    std::string out;
    for (const char c : s) {
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else {
            out += c;
        }
    }
    return out;
}

// One line per item.
std::string dump(const std::vector<MdItem>& items) {
    // Indexed by the numeric value of MdKind, so the names must stay in the order of that enum. A
    // kind added in its middle shifts every name after it.
    static const char* const NAMES[] = {"Spacer", "Paragraph", "Heading", "Quote",      "CodeBlock",
                                        "Rule",   "Item",      "ItemRow", "NestedList", "Text",
                                        "Code",   "Link",      "Image",   "End"};
    std::string out;
    for (const MdItem& it : items) {
        out += NAMES[static_cast<int>(it.kind)];
        // Fields at zero are left out, which keeps the expected strings short: a top-level ItemRow
        // prints no level, one nested once prints "level=1".
        if (it.level) out += " level=" + std::to_string(it.level);
        if (it.weight) out += " weight=" + std::to_string(it.weight);
        if (it.font_size != 0) out += " size=" + std::to_string(static_cast<int>(it.font_size));
        // The number is printed even when it is 0, because 0 is the first clickable's real number
        // and not an unset field.
        if (it.kind == MdKind::Link || it.kind == MdKind::Image)
            out += " #" + std::to_string(it.index);
        if (!it.text.empty()) out += " \"" + escaped(it.text) + "\"";
        if (!it.detail.empty()) out += " <" + escaped(it.detail) + ">";
        out += '\n';
    }
    return out;
}

// The preview's rules applied to cmark's XML form of the tree.
class FromXml {
public:
    explicit FromXml(int tab) : tab_(tab) {}

    // The output and the clickable numbers pile up in the object, so each run needs a fresh
    // FromXml, as MatchesCmarkXml makes for each tab width.
    std::vector<MdItem> run(const pugi::xml_node& document) {
        bool first = true;
        blocks(document, first);
        return out_;
    }

private:
    // The reference points into out_ and the next emit() may move the items. Callers therefore
    // fill in all fields before they walk the children, which emit items of their own.
    MdItem& emit(MdKind kind) {
        out_.push_back({});
        out_.back().kind = kind;
        return out_.back();
    }
    // Puts a Spacer between sibling blocks and none before the first. The flag belongs to one run
    // of siblings; a quote or a nested list starts with a new one.
    void gap(bool& first) {
        if (!first) emit(MdKind::Spacer);
        first = false;
    }
    // Each TAB becomes the same number of blanks whatever its column: with a width of 4, one after
    // "a" gives four blanks, not the three up to a tab stop.
    std::string tabs(std::string s) const {
        std::string out;
        for (const char c : s) out += c == '\t' ? std::string(tab_, ' ') : std::string(1, c);
        return out;
    }
    static std::string name(const pugi::xml_node& n) { return n.name(); }

    // Walks one run of sibling blocks. An element whose name matches no branch, such as raw HTML,
    // falls through before gap() is called, so it leaves neither an item nor a Spacer.
    void blocks(const pugi::xml_node& parent, bool& first) {
        for (const pugi::xml_node& n : parent.children()) {
            // The test parses with white space kept, so the line breaks between cmark's elements
            // can appear here as text nodes; they are not blocks.
            if (n.type() != pugi::node_element) continue;
            const std::string kind = name(n);
            if (kind == "paragraph") {
                gap(first);
                emit(MdKind::Paragraph);
                inlines(n, 0);
                emit(MdKind::End);
            } else if (kind == "heading") {
                gap(first);
                MdItem& h = emit(MdKind::Heading);
                h.level = static_cast<std::uint8_t>(n.attribute("level").as_int());
                // Each level takes 4 off 40, with 18 as the floor: level 5 gives 20, and level 6
                // would give 16 but is raised to 18.
                h.font_size = static_cast<float>(std::max(40 - 4 * h.level, 18));
                inlines(n, 0);
                emit(MdKind::End);
            } else if (kind == "block_quote") {
                gap(first);
                emit(MdKind::Quote);
                // The quote's first block gets no Spacer, whatever came before the quote itself.
                bool inner = true;
                blocks(n, inner);
                emit(MdKind::End);
            } else if (kind == "list") {
                list(n, first, 0);
            } else if (kind == "code_block") {
                // The gap comes before the check for empty code, so an empty block still uses up
                // its place: after another block it leaves a Spacer, and as the first block it
                // makes the next one start with a Spacer.
                gap(first);
                const std::string code = n.child_value();
                if (code.empty()) continue;
                MdItem& c = emit(MdKind::CodeBlock);
                c.text = tabs(code);
                c.detail = n.attribute("info").value();
            } else if (kind == "thematic_break") {
                gap(first);
                emit(MdKind::Rule);
            }
        }
    }

    void list(const pugi::xml_node& l, bool& first, int level) {
        gap(first);
        const bool ordered = std::string(l.attribute("type").value()) == "ordered";
        // A missing attribute reads as 0, and so does a list written from "0."; both count from 1,
        // so "0. a" and "1. b" are shown as 1. and 2.
        int number = l.attribute("start").as_int();
        if (number == 0) number = 1;
        for (const pugi::xml_node& item : l.children("item")) {
            emit(MdKind::Item);
            MdItem& row = emit(MdKind::ItemRow);
            row.level = static_cast<std::uint8_t>(level);
            row.text = ordered ? std::to_string(number) + "." : "\xE2\x80\xA2";
            // Paragraphs and sublists are taken in two passes, so every paragraph's text lands in
            // the row before the first nested list, even if it came later in the source. Children
            // of other kinds are not visited.
            for (const pugi::xml_node& p : item.children("paragraph")) inlines(p, 0);
            emit(MdKind::End);
            for (const pugi::xml_node& sub : item.children("list")) {
                emit(MdKind::NestedList);
                // A new flag keeps the gap() at the start of the inner list() from putting a
                // Spacer between the row and its sublist.
                bool inner = true;
                list(sub, inner, level + 1);
                emit(MdKind::End);
            }
            emit(MdKind::End);
            ++number;
        }
    }

    // Weight is handed down, and the innermost emphasis replaces it instead of adding to it:
    // strong text inside emphasis gets 700, emphasis inside strong text gets 300. Links pass on
    // the weight they were given.
    void inlines(const pugi::xml_node& parent, int weight) {
        for (const pugi::xml_node& n : parent.children()) {
            if (n.type() != pugi::node_element) continue;
            const std::string kind = name(n);
            if (kind == "text" && *n.child_value()) {
                MdItem& t = emit(MdKind::Text);
                t.text = tabs(n.child_value());
                t.weight = static_cast<std::int16_t>(weight);
            } else if (kind == "softbreak" || kind == "linebreak") {
                MdItem& t = emit(MdKind::Text);
                // Soft and hard breaks both become one blank, so the words on either side stay
                // apart when the row is laid out again.
                t.text = " ";
                t.weight = static_cast<std::int16_t>(weight);
            } else if (kind == "code") {
                MdItem& c = emit(MdKind::Code);
                c.text = tabs(n.child_value());
                c.weight = static_cast<std::int16_t>(weight);
            } else if (kind == "emph") {
                inlines(n, 300);
            } else if (kind == "strong") {
                inlines(n, 700);
            } else if (kind == "link") {
                MdItem& l = emit(MdKind::Link);
                l.detail = n.attribute("destination").value();
                // Links and images draw from one counter in document order. A link takes its
                // number before its content is walked, so an image inside it gets a higher one.
                l.index = clickables_++;
                inlines(n, weight);
                emit(MdKind::End);
            } else if (kind == "image") {
                MdItem& im = emit(MdKind::Image);
                im.detail = n.attribute("destination").value();
                im.index = clickables_++;
                // Takes the first text directly below the image. Where there is none, the address
                // stands in for it, and TABs are replaced last so that this holds for either
                // source.
                im.text = n.child("text").child_value();
                if (im.text.empty()) im.text = im.detail;
                im.text = tabs(im.text);
            }
        }
    }

    int tab_;
    std::vector<MdItem> out_;
    std::uint32_t clickables_ = 0;
};

TEST(MdOutline, MatchesCmarkXml) {
    int files = 0;
    for (const auto& entry : fs::directory_iterator(fs::path(TF_TEST_DATA) / "markdown")) {
        const std::string file = entry.path().string();
        const test::ProcessResult xml = test::run_process({"cmark", "-t", "xml", file});
        ASSERT_EQ(xml.exit_code, 0) << "cmark -t xml " << file << ": " << xml.err;
        pugi::xml_document doc;
        // White space kept as cmark wrote it, in texts and in attribute values (addresses).
        const unsigned flags =
            (pugi::parse_default | pugi::parse_ws_pcdata) & ~pugi::parse_wconv_attribute;
        ASSERT_TRUE(doc.load_string(xml.out.c_str(), flags)) << file;
        // Two widths show that the setting reaches the items: the same file must match the
        // reference at both.
        for (int tab : {4, 2}) {
            const std::string want = dump(FromXml(tab).run(doc.child("document")));
            EXPECT_EQ(dump(md_outline(test::read_file(entry.path()), tab)), want)
                << file << " tab " << tab;
        }
        ++files;
    }
    // Without a minimum, an empty directory would pass with nothing compared.
    EXPECT_GE(files, 10);
}

std::vector<MdItem> only(const std::vector<MdItem>& items, MdKind kind) {
    std::vector<MdItem> out;
    for (const MdItem& it : items) {
        if (it.kind == kind) out.push_back(it);
    }
    return out;
}

TEST(MdOutline, BlocksAndGaps) {
    EXPECT_EQ(dump(md_outline("One.", 4)), "Paragraph\nText \"One.\"\nEnd\n");
    EXPECT_EQ(dump(md_outline("One.\n\nTwo.\n# H", 4)),
              "Paragraph\nText \"One.\"\nEnd\nSpacer\nParagraph\nText \"Two.\"\nEnd\n"
              "Spacer\nHeading level=1 size=36\nText \"H\"\nEnd\n");
    std::vector<float> sizes;
    for (const MdItem& h :
         only(md_outline("# a\n## a\n### a\n#### a\n##### a\n###### a", 4), MdKind::Heading)) {
        sizes.push_back(h.font_size);
    }
    EXPECT_EQ(sizes, (std::vector<float>{36, 32, 28, 24, 20, 18}));
    // An empty fenced block keeps its gap but draws nothing; a first one not even a gap.
    EXPECT_EQ(dump(md_outline("a\n\n```\n```\n\nb", 4)),
              "Paragraph\nText \"a\"\nEnd\nSpacer\nSpacer\nParagraph\nText \"b\"\nEnd\n");
    // The code keeps its final line break, and the word after the fence goes to the detail field.
    EXPECT_EQ(dump(md_outline("```json\n{}\n```", 4)), "CodeBlock \"{}\\n\" <json>\n");
    // Raw HTML leaves no item and no gap.
    EXPECT_EQ(dump(md_outline("<div>x</div>\n\nText <b>bold</b>", 4)),
              "Paragraph\nText \"Text \"\nText \"bold\"\nEnd\n");
    // TABs become the tab width in blanks, without tab stops.
    EXPECT_EQ(only(md_outline("a\tb `c\td`", 4), MdKind::Text)[0].text, "a    b ");
    EXPECT_EQ(only(md_outline("a\tb `c\td`", 4), MdKind::Code)[0].text, "c    d");
    // A width of 0 still leaves one blank, so the words do not run together. FromXml would drop
    // the TAB here, which is why this case stands on its own.
    EXPECT_EQ(only(md_outline("x\ty", 0), MdKind::Text)[0].text, "x y");
}

TEST(MdOutline, Lists) {
    // Writes each row as marker@level, so one string checks numbering and nesting together.
    auto markers = [](std::string_view md) {
        std::string out;
        for (const MdItem& r : only(md_outline(md, 4), MdKind::ItemRow))
            out += r.text + "@" + std::to_string(r.level) + " ";
        return out;
    };
    EXPECT_EQ(markers("0. a\n1. b"), "1.@0 2.@0 ");
    EXPECT_EQ(markers("3. a\n4. b\n5. c"), "3.@0 4.@0 5.@0 ");
    EXPECT_EQ(markers("- a\n  - b\n    1. c"), "\xE2\x80\xA2@0 \xE2\x80\xA2@1 1.@2 ");
    // Both paragraphs of an item share its row; its code block is not shown; the nested list
    // comes after the row even where a paragraph follows it.
    EXPECT_EQ(
        dump(md_outline("- one\n\n  two\n\n      code\n\n  - sub\n\n  three", 4)),
        "Item\nItemRow \"\xE2\x80\xA2\"\nText \"one\"\nText \"two\"\nText \"three\"\nEnd\n"
        "NestedList\nItem\nItemRow level=1 \"\xE2\x80\xA2\"\nText \"sub\"\nEnd\nEnd\nEnd\nEnd\n");
}

TEST(MdOutline, LinksAndImages) {
    const std::vector<MdItem> items = md_outline(
        "[a](https://x.example) [b](https://x.example) ![Diagram](d.png) ![](e.png) [c]()", 4);
    const std::vector<MdItem> links = only(items, MdKind::Link);
    ASSERT_EQ(links.size(), 3u);
    // The same address twice: two clickables with their own numbers.
    EXPECT_EQ(links[0].detail, links[1].detail);
    EXPECT_EQ(links[0].index, 0u);
    EXPECT_EQ(links[1].index, 1u);
    // An empty address still makes a Link item, with a number of its own.
    EXPECT_EQ(links[2].detail, "");
    const std::vector<MdItem> images = only(items, MdKind::Image);
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(images[0].text, "Diagram");
    EXPECT_EQ(images[1].text, "e.png");
    // The count runs across both kinds: the two links take 0 and 1, the images 2 and 3.
    EXPECT_EQ(images[1].index, 3u);
    // "b " keeps the 300 of the emphasis around the link, "c" switches to 700, and " d" is back at
    // 300 once the link has ended.
    EXPECT_EQ(dump(md_outline("*a [b **c**](u) d*", 4)),
              "Paragraph\nText weight=300 \"a \"\nLink #0 <u>\nText weight=300 \"b \"\nText "
              "weight=700 \"c\"\n"
              "End\nText weight=300 \" d\"\nEnd\n");
}

TEST(MdOutline, DeepNestingNeedsNoStack) {
    // 200,000 nested quotes: cmark builds them, the walk goes through them without recursion.
    const std::string md = std::string(200000, '>') + " deep";
    const std::vector<MdItem> items = md_outline(md, 4);
    EXPECT_EQ(only(items, MdKind::Quote).size(), 200000u);
    // One End for each quote and one for the single paragraph inside the innermost.
    EXPECT_EQ(only(items, MdKind::End).size(), 200001u);
}

// What decides is http or https in any case, followed by a colon, at the very start: "HtTp:rest"
// opens without slashes, while "https" without the colon and an address after a blank do not.
TEST(MdOutline, UrlsThatOpen) {
    const std::pair<const char*, bool> cases[] = {
        {"https://example.com", true},
        {"http://example.com/a?b", true},
        {"HTTPS://EXAMPLE.COM", true},
        {"HtTp:rest", true},
        {"javascript:alert(1)", false},
        {"file:///etc/passwd", false},
        {"mailto:me@example.com", false},
        {"docs/page.md", false},
        {"//example.com", false},
        {"", false},
        {"https", false},
        {" https://x", false},
    };
    for (const auto& [url, want] : cases) EXPECT_EQ(md_url_opens(url), want) << url;
}

}  // namespace
}  // namespace tf
