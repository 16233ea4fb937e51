#include "app/http/pretty.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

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
        // A string ends at the first quote after an even run of backslashes.
        {R"(["\\\"", "a\\\\", "\\\\\"b"])",
         "[\n  \"\\\\\\\"\",\n  \"a\\\\\\\\\",\n  \"\\\\\\\\\\\"b\"\n]"},
        {R"(["a\"])", ""},
        {R"(["a\\"b"])", ""},
        {R"(["ab\)", ""},
        // Runs of white space between tokens.
        {"[  \n\n  1 ,\t\t2 \r\n ]", "[\n  1,\n  2\n]"},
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

// The checked form gives the same pretty text, but none for a body that already is it.
TEST(PrettifyJsonChecked, SameTextOrUnchanged) {
    const std::pair<std::string, JsonPretty> cases[] = {
        {"{\n  \"a\": [\n    1,\n    2\n  ],\n  \"b\": {}\n}", JsonPretty::Unchanged},
        {"[\n  \"x\"\n]", JsonPretty::Unchanged},
        {"[]", JsonPretty::Unchanged},
        {"\"a\"", JsonPretty::Unchanged},
        // White space around it, another indent, a space missing after a colon: written.
        {"[\n  \"x\"\n]\n", JsonPretty::Written},
        {" []", JsonPretty::Written},
        {"[\n    1\n]", JsonPretty::Written},
        {"{\n  \"a\":1\n}", JsonPretty::Written},
        {"[1,2]", JsonPretty::Written},
        // The same text but for one line break: written.
        {"[\n  1,\n  2\n]", JsonPretty::Unchanged},
        {"[\n  1,2\n]", JsonPretty::Written},
        {"[1, 2", JsonPretty::None},
        {"  ", JsonPretty::None},
    };
    for (const auto& [in, want] : cases) {
        std::string expected;
        prettify_json(in, expected, "  ");
        std::string out = "junk";
        EXPECT_EQ(prettify_json_checked(in, out, "  ", nullptr), want) << in;
        if (want == JsonPretty::Unchanged) {
            EXPECT_EQ(expected, in);
            EXPECT_TRUE(out.empty());
        } else {
            EXPECT_EQ(out, expected) << in;
        }
    }
}

// An abandoned body's formatting ends early, with nothing made; a flag left clear changes
// nothing.
TEST(PrettifyJsonChecked, StopsOnceAbandoned) {
    std::string big = "[";
    while (big.size() < (std::size_t{8} << 20)) big += "{\"id\":1,\"name\":\"item\"},";
    big += "null]";
    std::atomic<bool> stop{true};
    std::string out = "junk";
    EXPECT_EQ(prettify_json_checked(big, out, "  ", &stop), JsonPretty::Stopped);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(out.capacity() < 1024, true);
    stop = false;
    EXPECT_EQ(prettify_json_checked(big, out, "  ", &stop), JsonPretty::Written);
    std::string expected;
    prettify_json(big, expected, "  ");
    EXPECT_EQ(out, expected);
    // A body that already is its pretty text stops as well.
    stop = true;
    EXPECT_EQ(prettify_json_checked(expected, out, "  ", &stop), JsonPretty::Stopped);
    stop = false;
    EXPECT_EQ(prettify_json_checked(expected, out, "  ", &stop), JsonPretty::Unchanged);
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
