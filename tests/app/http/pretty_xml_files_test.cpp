// Re-indenting the hand-written XML files of data/xml: every result is well-formed for
// xmllint, a second pass changes nothing, and a parser sees the same tree as in the input
// (texts compared without the white space at their ends). The files of data/xml_refused
// are left alone.
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <filesystem>
#include <string>
#include <vector>

#include "app/http/pretty_xml.h"
#include "base/text.h"
#include "tests/support/process.h"

namespace tf {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> files_in(const fs::path& dir) {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

// The tree as a parser hands it on (references decoded, CDATA joined with the text around
// it), one node per line; texts trimmed, blank ones left out.
void dump(const pugi::xml_node& node, int depth, std::string& out) {
    std::string text;
    auto flush_text = [&] {
        const std::string_view t = trim(text);
        if (!t.empty()) out += std::string(depth, ' ') + "text " + std::string(t) + "\n";
        text.clear();
    };
    for (const pugi::xml_node& c : node.children()) {
        if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) {
            text += c.value();
            continue;
        }
        flush_text();
        out += std::string(depth, ' ');
        switch (c.type()) {
            case pugi::node_declaration:
                out += "declaration";
                break;
            case pugi::node_comment:
                out += std::string("comment ") + c.value();
                break;
            case pugi::node_element:
                out += std::string("element ") + c.name();
                break;
            default:
                out += "other";
                break;
        }
        for (const pugi::xml_attribute& a : c.attributes()) {
            out += std::string(" ") + a.name() + "=[" + a.value() + "]";
        }
        out += "\n";
        dump(c, depth + 1, out);
    }
    flush_text();
}

std::string tree_of(const std::string& xml) {
    pugi::xml_document doc;
    const unsigned options = pugi::parse_default | pugi::parse_comments | pugi::parse_declaration;
    if (!doc.load_buffer(xml.data(), xml.size(), options, pugi::encoding_utf8)) return "(error)";
    std::string out;
    dump(doc, 0, out);
    return out;
}

TEST(PrettifyXmlFiles, WellFormedIdempotentSameTree) {
    test::ScratchDir scratch;
    const auto files = files_in(fs::path(TF_TEST_DATA) / "xml");
    ASSERT_GE(files.size(), 10u);
    for (const std::string indent : {"  ", "\t"}) {
        for (const fs::path& file : files) {
            SCOPED_TRACE(file.filename().string() + (indent == "\t" ? " (tab)" : " (blanks)"));
            const std::string in = test::read_file(file);
            std::string out;
            ASSERT_TRUE(prettify_xml(trim(in), out, indent));

            const fs::path written = scratch / file.filename().string();
            test::write_file(written, out);
            const test::ProcessResult lint = test::run_process({"xmllint", "--noout", written});
            EXPECT_EQ(lint.exit_code, 0) << lint.err << out;

            std::string again;
            ASSERT_TRUE(prettify_xml(out, again, indent));
            EXPECT_EQ(again, out);

            EXPECT_EQ(tree_of(out), tree_of(in)) << out;
            EXPECT_NE(tree_of(in), "(error)");
        }
    }
}

TEST(PrettifyXmlFiles, RefusedFilesGiveNothing) {
    const auto files = files_in(fs::path(TF_TEST_DATA) / "xml_refused");
    ASSERT_GE(files.size(), 8u);
    for (const fs::path& file : files) {
        std::string out;
        EXPECT_FALSE(prettify_xml(trim(test::read_file(file)), out, "  ")) << file;
        EXPECT_EQ(out, "") << file;
    }
}

}  // namespace
}  // namespace tf
