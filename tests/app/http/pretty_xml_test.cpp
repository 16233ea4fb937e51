// Re-indenting XML: what is written for each kind of node, which documents are left alone,
// and how attribute values are decoded and written back.
#include "app/http/pretty_xml.h"

#include <gtest/gtest.h>

#include <string>

namespace tf {
namespace {

TEST(PrettifyXml, WritesOneNodePerLineAndIsIdempotent) {
    struct Case {
        const char* in;
        const char* indent;
        const char* want;
    };
    const Case cases[] = {
        {R"(<a x="1"><b>hi</b><c/><!-- n --><d>  </d></a>)", "  ",
         "<a x=\"1\">\n  <b>hi</b>\n  <c/>\n  <!-- n -->\n  <d/>\n</a>\n"},
        {"<p>a<b>c</b>d</p>", "  ", "<p>\n  a\n  <b>c</b>\n  d\n</p>\n"},
        {"<r><s><t>x</t></s></r>", "\t", "<r>\n\t<s>\n\t\t<t>x</t>\n\t</s>\n</r>\n"},
        {"<r>\n  <s/>\n</r>", "    ", "<r>\n    <s/>\n</r>\n"},
        // The declaration is rebuilt from its attributes, in their order, in double quotes.
        {"<?xml version='1.0' encoding=\"UTF-8\" standalone='yes'?><r/>", "  ",
         "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<r/>\n"},
        {"<?xml version=\"1.0\"?>\n\n<r>x</r>", "  ", "<?xml version=\"1.0\"?>\n<r>x</r>\n"},
        // A declaration value is escaped like any attribute value.
        {"<?xml version='1\"0&amp;'?><r/>", "  ", "<?xml version=\"1&quot;0&amp;\"?>\n<r/>\n"},
        // Comments outside the root stay on their side of it.
        {"<!--a--><r/><!--b-->", "  ", "<!--a-->\n<r/>\n<!--b-->\n"},
        {"<?xml version=\"1.0\"?>\n<!-- top -->\n<r><x/></r>\n<!-- end -->\n<!--z-->", " ",
         "<?xml version=\"1.0\"?>\n<!-- top -->\n<r>\n <x/>\n</r>\n<!-- end -->\n<!--z-->\n"},
        // Texts as written: references are not decoded, CDATA keeps its markers and is one
        // text with the characters around it.
        {"<a>&lt;x&gt; &amp; &#65; &unknown;</a>", "  ",
         "<a>&lt;x&gt; &amp; &#65; &unknown;</a>\n"},
        {"<a> <![CDATA[ <x> & ]]> </a>", "  ", "<a><![CDATA[ <x> & ]]></a>\n"},
        {"<a>t <![CDATA[c]]> u<b/></a>", "  ", "<a>\n  t <![CDATA[c]]> u\n  <b/>\n</a>\n"},
        {"<a><![CDATA[x]]> <![CDATA[y]]></a>", "  ", "<a><![CDATA[x]]> <![CDATA[y]]></a>\n"},
        {"<a><!--c-->  text  </a>", "  ", "<a>\n  <!--c-->\n  text\n</a>\n"},
        // Unicode white space at the ends of a text goes too; inside it stays.
        {"<a>\xC2\xA0 x \xE3\x80\x80 y\xE2\x80\xA8</a>", "  ", "<a>x \xE3\x80\x80 y</a>\n"},
        // Attribute values: decoded, then written with & < " and TAB LF CR escaped.
        {R"(<a q="&quot;" r="&#34;" s='&lt;&gt;&amp;&apos;"' t="&#x41;&#233;"/>)", "  ",
         "<a q=\"&quot;\" r=\"&quot;\" s=\"&lt;>&amp;'&quot;\" t=\"A\xC3\xA9\"/>\n"},
        {"<a v=\"x&#9;y&#10;z&#13;w\" u=\"a\tb\r\nc\nd\re\"/>", "  ",
         "<a v=\"x&#9;y&#10;z&#13;w\" u=\"a b c d e\"/>\n"},
        {"<ns:a xmlns:ns=\"urn:x\" ns:k=\"v\"><ns:b/></ns:a>", "  ",
         "<ns:a xmlns:ns=\"urn:x\" ns:k=\"v\">\n  <ns:b/>\n</ns:a>\n"},
    };
    for (const Case& c : cases) {
        std::string out = "junk";
        ASSERT_TRUE(prettify_xml(c.in, out, c.indent)) << c.in;
        EXPECT_EQ(out, c.want) << c.in;
        std::string again;
        ASSERT_TRUE(prettify_xml(out, again, c.indent)) << out;
        EXPECT_EQ(again, out);
    }
}

TEST(PrettifyXml, LeavesAloneWhatItWouldDropOrMove) {
    const char* const cases[] = {
        "",
        "  \n",
        "{\"a\": 1}",
        "<a>",
        "<a></b>",
        "<a x=\"1></a>",
        "<!-- only a comment -->",
        "<!DOCTYPE a><a/>",
        "<?xml version=\"1.0\"?>\n<!DOCTYPE a [<!ENTITY e \"x\">]>\n<a>&e;</a>",
        "<?xml-stylesheet href=\"s.xsl\"?><a/>",
        "<a/><?pi x?>",
        "<a><?pi x?></a>",
        "<a/><b/>",
        "<a/>\n<!--c-->\n<b/>",
        "hello<a/>",
        "<a/>tail",
        "<a/>&amp;",
        "<![CDATA[x]]><a/>",
        "<!--c--><?xml version=\"1.0\"?><a/>",
        "<a/><?xml version=\"1.0\"?>",
        // Attribute values that do not decode.
        "<a x=\"&bogus;\"/>",
        "<a x=\"a & b\"/>",
        "<a x=\"&#0;\"/>",
        "<a x=\"&#xD800;\"/>",
        "<a x=\"&#X41;\"/>",
        "<a x=\"&#;\"/>",
        "<a x=\"<\"/>",
        "<a><b x=\"&nbsp;\"/></a>",
    };
    for (const char* in : cases) {
        std::string out = "junk";
        EXPECT_FALSE(prettify_xml(in, out, "  ")) << in;
        EXPECT_EQ(out, "") << in;
    }
}

TEST(PrettifyXml, DeepNestingNeitherOverflowsTheStackNorGrowsWithoutBound) {
    constexpr int DEPTH = 100'000;
    std::string in;
    for (int i = 0; i < DEPTH; ++i) in += "<a>";
    in += "x";
    for (int i = 0; i < DEPTH; ++i) in += "</a>";
    in = "<r>" + in + "<b/></r>";

    // Without indentation the output stays small and is written whole.
    std::string out;
    ASSERT_TRUE(prettify_xml(in, out, ""));
    EXPECT_EQ(out.substr(0, 12), "<r>\n<a>\n<a>\n");
    EXPECT_EQ(out.substr(out.size() - 20), "</a>\n</a>\n<b/>\n</r>\n");
    // With it the pretty form would hold ten billion blanks: refused.
    EXPECT_FALSE(prettify_xml(in, out, "  "));
    EXPECT_EQ(out, "");
}

TEST(XmlAttributeValueDecode, Table) {
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"plain", "plain"},
        {"&lt;&gt;&amp;&apos;&quot;", "<>&'\""},
        {"&#38;&#x26;&#X26;", nullptr},
        {"&#9;&#10;&#13;&#x20;", "\t\n\r "},
        {"a\tb\nc\r\nd\re", "a b c d e"},
        {"&#x1F600;", "\xF0\x9F\x98\x80"},
        {"&#1114111;", "\xF4\x8F\xBF\xBF"},
        {"&#1114112;", nullptr},
        {"&#xFFFE;", nullptr},
        {"&#8;", nullptr},
        {"&#12a;", nullptr},
        {"&amp", nullptr},
        {"&;", nullptr},
        {"a<b", nullptr},
        {"&AMP;", nullptr},
    };
    for (const auto& [raw, want] : cases) {
        std::string out;
        const bool decoded = xml_attribute_value_decode(raw, out);
        EXPECT_EQ(decoded, want != nullptr) << raw;
        if (decoded && want) {
            EXPECT_EQ(out, want) << raw;
        }
    }
}

}  // namespace
}  // namespace tf
