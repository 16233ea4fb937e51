#include "app/http/pretty.h"

#include <gtest/gtest.h>

namespace tf {
namespace {

TEST(PrettifyJson, Table) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {" \n\t ", ""},
        {"{}", "{}"},
        {"[ ]", "[]"},
        {"{\"a\":{}}", "{\n  \"a\": {}\n}"},
        {"[1,2]", "[\n  1,\n  2\n]"},
        {R"({"a": [1, 2], "b": {}, "c": "x, y"})",
         "{\n  \"a\": [\n    1,\n    2\n  ],\n  \"b\": {},\n  \"c\": \"x, y\"\n}"},
        {R"({"a": "b)", ""},
        {"[1, 2", ""},
        {"[1]]", "[\n  1\n]\n]"},
        {R"(["a:b,c"])", "[\n  \"a:b,c\"\n]"},
        {R"(["q\"x", "\\"])", "[\n  \"q\\\"x\",\n  \"\\\\\"\n]"},
        {"[\n1\r\n]", "[\n  1\n]"},
        {"[\"a\nb\"]", "[\n  \"a\nb\"\n]"},
        {"  \xC2\xA0[true]\xE3\x80\x80", "[\n  true\n]"},
        {"{]", "{\n  \n]"},
        {"[\"\xC3\xA9\", -1.5e3, null]", "[\n  \"\xC3\xA9\",\n  -1.5e3,\n  null\n]"},
        // Placeholders are one token wherever they stand.
        {"{\"id\": {{id}}, \"n\": [{{ list }}]}",
         "{\n  \"id\": {{id}},\n  \"n\": [\n    {{ list }}\n  ]\n}"},
        {"{{a}}", "{{a}}"},
        {"[{{}}]", "[\n  {\n    {}\n  }\n]"},
        {"{{x", ""},
        {"\"a\"", "\"a\""},
    };
    for (const auto& [in, want] : cases) {
        std::string out = "junk";
        prettify_json(in, out, "  ");
        EXPECT_EQ(out, want) << in;
    }
}

TEST(PrettifyJson, TabIndent) {
    std::string out;
    prettify_json("{\"a\":[1]}", out, "\t");
    EXPECT_EQ(out, "{\n\t\"a\": [\n\t\t1\n\t]\n}");
}

TEST(WriteJsonIndent, Counts) {
    std::string out;
    write_json_indent(out, "ab", 0);
    EXPECT_EQ(out, "");
    write_json_indent(out, "ab", 3);
    EXPECT_EQ(out, "ababab");
}

TEST(PrettifySse, NewestFirst) {
    std::string out = "junk";
    prettify_sse("event: a\ndata: 1\n\nevent: b\ndata: 2\ndata:\n\n", out);
    EXPECT_EQ(out, "[event:b]\n2\n\n[event:a]\n1\n\n");
    prettify_sse("event: ping\n\n", out);
    EXPECT_EQ(out, "[event:ping]\n\n");
    prettify_sse(": only a comment\n\n", out);
    EXPECT_EQ(out, "");
}

}  // namespace
}  // namespace tf
