// Re-indenting a request body in place: the text it gets, and when the request is marked.
#include "app/actions/format_body.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/model/hash.h"
#include "tests/support/data_folder.h"

namespace tf {
namespace {

using testing::DataFolderTest;

// Checks formatting by running a request through format_request_body and looking at two things
// together: the resulting text and the is_modified mark. The helper builds a fresh request for
// each body, so no result carries over between cases. The indent comes from the shared
// state.config, which each test sets before it calls the helper.
class FormatBodyTest : public DataFolderTest {
protected:
    // A request whose body is its saved baseline; returns it after formatting.
    Request formatted(BodyType type, const std::string& body) {
        Request r;
        r.body.type = type;
        r.body.text = body;
        // Hashed after the type and text are set but before formatting, so the unformatted body is
        // the baseline and a mark seen afterwards comes from the formatting.
        r.modification_hash = hash_request(r);
        format_request_body(r);
        return r;
    }
};

TEST_F(FormatBodyTest, Table) {
    struct Case {
        BodyType type;
        bool insert_spaces;
        std::int64_t tab_width;
        const char* body;
        const char* want;  // nullptr: the body stays as it was and the request is not marked
    };
    // XML results end in a newline, JSON results do not. Whitespace-only text is dropped, so <d>
    // </d> becomes <d/>, while an element holding real text or CDATA stays on one line. Malformed,
    // blank and unsupported bodies expect nullptr.
    const Case cases[] = {
        {BodyType::XML, true, 2, R"(<a x="1"><b>hi</b><c/><!-- n --><d>  </d></a>)",
         "<a x=\"1\">\n  <b>hi</b>\n  <c/>\n  <!-- n -->\n  <d/>\n</a>\n"},
        {BodyType::XML, false, 4, "<a><b/></a>", "<a>\n\t<b/>\n</a>\n"},
        {BodyType::XML, true, 3, "\n  <a><b/></a>\n", "<a>\n   <b/>\n</a>\n"},
        {BodyType::XML, true, 2, "<r/>", "<r/>\n"},
        {BodyType::XML, true, 2, "<?xml version=\"1.0\" encoding=\"UTF-8\"?><r><s/></r>",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r>\n  <s/>\n</r>\n"},
        {BodyType::XML, true, 2, "<r><s>x<![CDATA[ <y> ]]></s></r>",
         "<r>\n  <s>x<![CDATA[ <y> ]]></s>\n</r>\n"},
        {BodyType::XML, true, 2, "<r><s a=\"&#34;&amp;&#9;\">&lt;&#65;&gt;</s></r>",
         "<r>\n  <s a=\"&quot;&amp;&#9;\">&lt;&#65;&gt;</s>\n</r>\n"},
        // Already formatted with this indent: nothing changes, nothing is marked.
        {BodyType::XML, true, 2, "<a>\n  <b/>\n</a>\n", nullptr},
        {BodyType::XML, false, 4, "<?xml version=\"1.0\"?>\n<a>\n\t<b>x</b>\n</a>\n", nullptr},
        // JSON: the blanks around the value go.
        {BodyType::JSON, true, 2, " \n\t{\"a\":[1,2]}\n  ", "{\n  \"a\": [\n    1,\n    2\n  ]\n}"},
        {BodyType::JSON, false, 4, "[1]", "[\n\t1\n]"},
        {BodyType::JSON, true, 2, "{\n  \"a\": 1\n}", nullptr},
        {BodyType::JSON, true, 2, "{\"a\": \"unterminated}", nullptr},
        // Nothing to do.
        {BodyType::JSON, true, 2, " \n ", nullptr},
        {BodyType::XML, true, 2, "", nullptr},
        {BodyType::Text, true, 2, "{\"a\":1}", nullptr},
        {BodyType::HTML, true, 2, "<a><b/></a>", nullptr},
        {BodyType::XML, true, 2, "<a><b></a>", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        // Must be set before formatted() runs, since the request carries no indent of its own.
        // With spaces, width 3 puts three before <b/>; with tabs, width 4 still gives one tab per
        // level.
        state.config.insert_spaces = c.insert_spaces;
        state.config.tab_width = c.tab_width;
        const Request r = formatted(c.type, c.body);
        // A nullptr want falls back to the input, so an unchanged body is compared byte for byte.
        EXPECT_EQ(r.body.text, c.want ? c.want : c.body);
        EXPECT_EQ(r.is_modified, c.want != nullptr);
    }
}

TEST_F(FormatBodyTest, RefusedXmlFilesStayAsTheyAre) {
    state.config.insert_spaces = true;
    state.config.tab_width = 2;
    const std::filesystem::path dir =
        std::filesystem::path(TF_SOURCE_DIR) / "tests/app/http/data/xml_refused";
    int seen = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        const std::string body = testing::read_file(e.path());
        const Request r = formatted(BodyType::XML, body);
        EXPECT_EQ(r.body.text, body) << e.path();
        EXPECT_FALSE(r.is_modified) << e.path();
        ++seen;
    }
    // Without this floor an empty folder would pass, as the loop would check nothing.
    EXPECT_GE(seen, 8);
}

}  // namespace
}  // namespace tf
