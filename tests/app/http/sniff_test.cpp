#include "app/http/sniff.h"

#include <gtest/gtest.h>

namespace tf {
namespace {

// A body of two NULs would fail the sample, so these types are accepted by name alone;
// octet-stream or no type leaves it to the bytes.
TEST(ResponseBodyIsText, MediaTypes) {
    for (const char* t :
         {"application/problem+json", "image/svg+xml", "text/csv", "text/", "application/json",
          "application/xml", "application/javascript", "application/x-www-form-urlencoded"}) {
        EXPECT_TRUE(response_body_is_text(std::string_view(t), std::string_view("\0\0", 2))) << t;
    }
    EXPECT_FALSE(response_body_is_text(std::string_view("application/octet-stream"),
                                       std::string_view("\0a", 2)));
    EXPECT_TRUE(response_body_is_text(std::string_view("application/octet-stream"), "abc"));
    EXPECT_TRUE(response_body_is_text(std::nullopt, "abc"));
}

TEST(ResponseBodyIsText, Sample) {
    std::string body(500, 'a');
    EXPECT_TRUE(response_body_is_text(std::nullopt, body));
    // 24 of 500 is 4.8 %, just under the limit. Index 245 below is not a multiple of ten, so it
    // adds a 25th byte.
    for (int i = 0; i < 24; ++i) body[i * 10] = '\x01';
    EXPECT_TRUE(response_body_is_text(std::nullopt, body));
    body[245] = '\x01';  // 25 of 500: 5 %
    EXPECT_FALSE(response_body_is_text(std::nullopt, body));

    std::string late(512, 'a');
    late += std::string(100, '\0');
    EXPECT_TRUE(response_body_is_text(std::nullopt, late));  // only 512 bytes are read
    // One NUL within the sample is enough, though it is far below 5 %.
    late[511] = '\0';
    EXPECT_FALSE(response_body_is_text(std::nullopt, late));
    EXPECT_FALSE(response_body_is_text(std::nullopt, ""));
    EXPECT_TRUE(response_body_is_text(std::nullopt, "\t\n\f\r"));
}

struct DecodeCase {
    std::string body;
    bool decode;
    std::string decoded;
};

TEST(EscapedUnicode, Table) {
    const DecodeCase cases[] = {
        {"caf\\u00e9 cr\\u00e8me", true, "caf\xC3\xA9 cr\xC3\xA8me"},
        {"x\\u0041\\u0042", false, "xAB"},
        {"caf\\u00e9", false, "caf\xC3\xA9"},
        {"\\\\u00e9 \\\\u00e8", false, "\\\\u00e9 \\\\u00e8"},
        {"\\u00e9 \\u12 \\uZZZZ", false, "\xC3\xA9 \\u12 \\uZZZZ"},
        {"\\u00e9 \\u00e8 \\uZZZZ", true, "\xC3\xA9 \xC3\xA8 \\uZZZZ"},
        {"\\ud83d\\ude00 \\u00e9", true, "\xF0\x9F\x98\x80 \xC3\xA9"},
        {"\\ud83d \\u00e9 \\u00e8", true, "\xEF\xBF\xBD \xC3\xA9 \xC3\xA8"},
        {"\\ud83d\\U0000DE00", true, "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\\U0001F600\\u00e9", true, "\xF0\x9F\x98\x80\xC3\xA9"},
        {"\\U00110000\\u00e9\\u00e8", true, "\\U00110000\xC3\xA9\xC3\xA8"},
        {"\\ud83d\\ude001", true, "\xEF\xBF\xBD\xF3\x9E\x80\x81"},
        {"\\u1F600\\u00e9", true, "\xF0\x9F\x98\x80\xC3\xA9"},
        {"\\u00e91\\u00e9", true,
         "\xC3\xA9"
         "1\xC3\xA9"},
        {"\\u110000\\u00e9", true,
         "\xE1\x84\x80"
         "00\xC3\xA9"},
        {"\\\\\\u00e9\\u00e8", true, "\\\\\xC3\xA9\xC3\xA8"},
        {"x\\u", false, "x\\u"},
        {"\\u00e", false, "\\u00e"},
        {"\\U00e9", false, "\\U00e9"},
        // Escapes far apart, and a lone backslash at the very end.
        {std::string(5000, 'a') + "\\u00e9" + std::string(5000, 'b') + "\\u00e8\\", true,
         std::string(5000, 'a') + "\xC3\xA9" + std::string(5000, 'b') + "\xC3\xA8\\"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(should_decode_escaped_unicode(c.body), c.decode) << c.body;
        // The old content must be replaced, not appended to.
        std::string out = "junk";
        decode_escaped_unicode(c.body, out);
        EXPECT_EQ(out, c.decoded) << c.body;
    }
}

TEST(EscapedUnicode, NulDecodes) {
    std::string out;
    decode_escaped_unicode("\\u0000\\u00e9", out);
    EXPECT_EQ(out, std::string("\0\xC3\xA9", 3));
}

TEST(EscapedUnicode, JsonBodiesKeepTheirStructuralEscapes) {
    const std::string body =
        R"({"q":"say \u0022hi\u0022","p":"a\u005cb","c":"\u0000\u001f\u0020","e":"caf\u00e9"})";
    std::string out;
    decode_escaped_unicode(body, out, /*keep_json_escapes=*/true);
    EXPECT_EQ(out, R"({"q":"say \u0022hi\u0022","p":"a\u005cb","c":"\u0000\u001f ","e":"café"})");
    decode_escaped_unicode("\\U00000022\\u00e9", out, true);
    EXPECT_EQ(out, "\\U00000022\xC3\xA9");
}

}  // namespace
}  // namespace tf
