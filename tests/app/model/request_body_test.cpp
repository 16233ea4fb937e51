#include "app/model/request_body.h"

#include <gtest/gtest.h>

namespace tf {
namespace {

TEST(TextLineColumn, Table) {
    struct Case {
        const char* text;
        std::int64_t offset;
        TextLineColumn want;
    };
    const Case cases[] = {
        {"{\n  \"a\": 1,\nx", 12, {3, 1}},    // first byte of the third line
        {"{\n  \"a\": 1,\n\tx", 13, {3, 2}},  // a TAB is one column
        {"ab\ncd", 2, {1, 3}},                // on the '\n' itself
        {"ab\ncd", 3, {2, 1}},
        {"\xC3\xA9x", 2, {1, 3}},  // columns count bytes, not characters
        {"abc", 0, {1, 1}},
        {"", 0, {1, 1}},
        {"a\nb", 99, {2, 2}},  // past the end: the end
        {"a\nb", -5, {1, 1}},
        {"\n\n\n", 3, {4, 1}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(text_line_column(c.text, c.offset), c.want) << c.text << " @" << c.offset;
    }
}

// Stands in for the JSON lexer: counts its runs and reports one error at the first 'x'.
struct CountingLexer {
    int runs = 0;
    JsonLexer lexer() {
        return [this](std::string_view text, std::vector<TextAreaSyntaxSpan>& spans) {
            ++runs;
            spans.push_back({0, static_cast<std::int64_t>(text.size()), {}});
            JsonErrorRecord e;
            if (const auto x = text.find('x'); x != std::string_view::npos) {
                e.kind = JsonErrorKind::Illegal_Character;
                e.start = static_cast<std::int64_t>(x);
                e.end = e.start + 1;
            }
            return e;
        };
    }
};

class BodySyntaxTest : public ::testing::Test {
protected:
    void SetUp() override {
        body_.type = BodyType::JSON;
        body_.text = "[" + std::string(998, '1') + "]";  // 1,000 bytes
    }
    RequestBody body_;
    CountingLexer lex_;
};

TEST_F(BodySyntaxTest, FirstFrameLexesThenTheCacheHolds) {
    EXPECT_TRUE(body_syntax_refresh(body_, Theme::Light, lex_.lexer()));
    EXPECT_FALSE(body_syntax_refresh(body_, Theme::Light, lex_.lexer()));
    EXPECT_EQ(lex_.runs, 1);
    EXPECT_EQ(body_.syntax_spans.size(), 1u);
    EXPECT_NE(body_.syntax_sig, 0u);
}

TEST_F(BodySyntaxTest, ASameLengthEditAwayFromTheSamplesLexesOnceMarkedStale) {
    body_syntax_refresh(body_, Theme::Light, lex_.lexer());
    const std::uint64_t before = body_syntax_signature(body_.text, Theme::Light);
    body_.text[300] = 'x';  // same length, outside the three sampled windows
    EXPECT_EQ(body_syntax_signature(body_.text, Theme::Light), before);
    body_syntax_mark_stale(body_);  // what the editor does when its text area reports a change
    EXPECT_TRUE(body_syntax_refresh(body_, Theme::Light, lex_.lexer()));
    EXPECT_EQ(body_.json_error.kind, JsonErrorKind::Illegal_Character);
    EXPECT_EQ(body_.json_error.start, 300);
    EXPECT_EQ(body_.syntax_spans.size(), 1u);  // the old spans were replaced, not added to
    EXPECT_FALSE(body_syntax_refresh(body_, Theme::Light, lex_.lexer()));
    EXPECT_EQ(lex_.runs, 2);
}

TEST_F(BodySyntaxTest, LengthSampledBytesAndThemeEachChangeTheSignature) {
    const std::uint64_t base = body_syntax_signature(body_.text, Theme::Light);
    EXPECT_NE(body_syntax_signature(body_.text, Theme::Dark), base);
    for (const std::size_t at : {0u, 63u, 468u, 531u, 936u, 999u}) {
        std::string edited = body_.text;
        edited[at] = 'x';
        EXPECT_NE(body_syntax_signature(edited, Theme::Light), base) << at;
    }
    EXPECT_NE(body_syntax_signature(body_.text + " ", Theme::Light), base);
    EXPECT_NE(body_syntax_signature("", Theme::Light), 0u);
    EXPECT_NE(body_syntax_signature("", Theme::WarmGlow), 0u);

    body_syntax_refresh(body_, Theme::Light, lex_.lexer());
    EXPECT_TRUE(body_syntax_refresh(body_, Theme::Dark, lex_.lexer()));
    body_.text.pop_back();
    EXPECT_TRUE(body_syntax_refresh(body_, Theme::Dark, lex_.lexer()));
    EXPECT_EQ(lex_.runs, 3);
}

}  // namespace
}  // namespace tf
