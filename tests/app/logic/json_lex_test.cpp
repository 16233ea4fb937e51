/*
 * Checks the JSON lexer against hand-written expectations: the error record lex_json returns, the
 * coloured spans it fills in and the end offset lex_json_string reports. A table of short texts
 * pins exact byte ranges, with describe turning the spans into a compact string that can be
 * compared and read in a failure message. Generated texts then test very deep nesting, and a
 * directory of corpus files is judged by the prefix of each file's name. expect_well_formed holds
 * for failing texts as well as clean ones, since the spans found before an error are kept.
 */
#include "app/logic/json_lex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>

#include "tests/support/files.h"

namespace tf {
namespace {

namespace fs = std::filesystem;
using K = JsonErrorKind;

// Spans written as "P[0,1) K[1,4)", roles by their first letter (Literal as L).
std::string describe(const std::vector<JsonSpan>& spans) {
    // Indexed by the numeric value of JsonRole, so the letters must stay in the order of the
    // enum's values. Reordering the roles, or adding one before the end, would change the letters
    // or read past the array.
    static constexpr char ROLE[] = {'P', 'K', 'S', 'N', 'L'};
    std::string out;
    for (const JsonSpan& s : spans) {
        if (!out.empty()) out += ' ';
        out += ROLE[static_cast<int>(s.role)];
        out += '[' + std::to_string(s.start) + ',' + std::to_string(s.end) + ')';
    }
    return out;
}

// Spans lie inside the text, in order, without overlap, and never empty.
void expect_well_formed(std::string_view text, const std::vector<JsonSpan>& spans,
                        const std::string& what) {
    // Half-open ranges may touch, so a span may start exactly where the previous one ended;
    // starting from 0 lets the first span begin at the first byte.
    std::uint32_t prev_end = 0;
    for (std::size_t k = 0; k < spans.size(); ++k) {
        const JsonSpan& s = spans[k];
        EXPECT_LT(s.start, s.end) << what << " span " << k;
        // The end is exclusive, so a span reaching the last byte has an end equal to the size of
        // the text.
        EXPECT_LE(s.end, text.size()) << what << " span " << k;
        EXPECT_GE(s.start, prev_end) << what << " span " << k;
        if (k > 0) {
            // Neighbouring tokens of one role must come out as a single span, even with white
            // space between them: in "[1, {{n}}]" the comma, the space, the placeholder and the
            // bracket together give P[2,10).
            EXPECT_NE(s.role, spans[k - 1].role) << what << " span " << k << " not merged";
        }
        prev_end = s.end;
    }
}

// One text with its expected outcome. start and end are the half-open byte range of the error,
// both 0 when the kind is None. An error at the end of the text covers one byte beyond it, so that
// the range is never empty: "[1" is two bytes long and fails at [2,3), and the empty text fails at
// [0,1).
struct Case {
    std::string text;
    K kind;
    std::int64_t start, end;
    std::string spans;
};

TEST(LexJson, ErrorsAndSpans) {
    // Colouring ends before the token at fault, so "[1 2]" keeps N[1,2) and has nothing for the 2,
    // and "01" has no span. A trailing comma is the exception: the error points back at the comma,
    // which already has its colour, as in "[1,]" with the error at [2,3) and P[2,3). With two
    // commas, as in "[1,,2]", the error lies on the second, where a value should stand. A
    // placeholder takes the punctuation role inside a container, but one that is the whole
    // document leaves no span.
    const Case cases[] = {
        // Nothing but white space.
        {"", K::Expected_Value, 0, 1, ""},
        {" \n\t", K::Expected_Value, 3, 4, ""},
        // Commas.
        {R"({"a":1,})", K::Trailing_Comma, 6, 7, "P[0,1) K[1,4) P[4,5) N[5,6) P[6,7)"},
        {"[1,]", K::Trailing_Comma, 2, 3, "P[0,1) N[1,2) P[2,3)"},
        {"[,]", K::Expected_Value, 1, 2, "P[0,1)"},
        {"[1,,2]", K::Expected_Value, 3, 4, "P[0,1) N[1,2) P[2,3)"},
        // Keys and colons.
        {R"({"a" 1})", K::Expected_Colon_After_Key, 5, 6, "P[0,1) K[1,4)"},
        {"{1:2}", K::Expected_String_For_Object_Key, 1, 2, "P[0,1)"},
        {R"({"a":1,"b"])", K::Expected_Colon_After_Key, 10, 11,
         "P[0,1) K[1,4) P[4,5) N[5,6) P[6,7) K[7,10)"},
        {R"({"a":1,])", K::Expected_String_For_Object_Key, 7, 8,
         "P[0,1) K[1,4) P[4,5) N[5,6) P[6,7)"},
        {R"([1,})", K::Expected_Value, 3, 4, "P[0,1) N[1,2) P[2,3)"},
        // Separators and closers.
        {"[1 2]", K::Expected_Comma_Or_Close_Bracket, 3, 4, "P[0,1) N[1,2)"},
        {R"({"a":1 "b":2})", K::Expected_Comma_Or_Close_Brace, 7, 8, "P[0,1) K[1,4) P[4,5) N[5,6)"},
        {"[1}", K::Expected_Comma_Or_Close_Bracket, 2, 3, "P[0,1) N[1,2)"},
        {R"({"a":1])", K::Expected_Comma_Or_Close_Brace, 6, 7, "P[0,1) K[1,4) P[4,5) N[5,6)"},
        {"]", K::Expected_Value, 0, 1, ""},
        {"[]]", K::Trailing_Content, 2, 3, "P[0,2)"},
        {":", K::Expected_Value, 0, 1, ""},
        // Trailing content.
        {"1 2", K::Trailing_Content, 2, 3, "N[0,1)"},
        {"{} x", K::Trailing_Content, 3, 4, "P[0,2)"},
        {"12ab", K::Trailing_Content, 2, 3, "N[0,2)"},
        {"true1", K::Trailing_Content, 4, 5, "L[0,4)"},
        // Numbers.
        {"01", K::Invalid_Number, 0, 1, ""},
        {"-01", K::Invalid_Number, 0, 2, ""},
        {"1.", K::Invalid_Number, 0, 2, ""},
        {"1.x", K::Invalid_Number, 0, 2, ""},
        {"1e", K::Invalid_Number, 0, 2, ""},
        {"1e+", K::Invalid_Number, 0, 3, ""},
        {"-", K::Invalid_Number, 0, 1, ""},
        {"-a", K::Invalid_Number, 0, 1, ""},
        {"[-0.5e-3,0,10E+2]", K::None, 0, 0,
         "P[0,1) N[1,8) P[8,9) N[9,10) P[10,11) N[11,16) P[16,17)"},
        // Literals.
        {"True", K::Invalid_Literal, 0, 4, ""},
        {"nul", K::Invalid_Literal, 0, 3, ""},
        {"[truex]", K::Invalid_Literal, 1, 6, "P[0,1)"},
        // Strings.
        {R"("abc)", K::String_Not_Terminated, 0, 4, ""},
        {"\"ab\ncd\"", K::String_Not_Terminated, 0, 3, ""},
        {R"("\x")", K::Invalid_String, 0, 3, ""},
        {R"("\u12G4")", K::Invalid_String, 0, 3, ""},
        {R"("\u12")", K::Invalid_String, 0, 3, ""},
        {"\"\\", K::String_Not_Terminated, 0, 2, ""},
        {"\"a\tb\"", K::Invalid_String, 0, 2, ""},
        {"\"\x01\"", K::Invalid_String, 0, 1, ""},
        {"\"\xFF\"", K::Invalid_String, 0, 2, ""},
        {"\"\xED\xA0\x80\"", K::Invalid_String, 0, 2, ""},  // an encoded surrogate
        {"\"\xEF\xBF\xBD\"", K::None, 0, 0, "S[0,5)"},      // U+FFFD written out is fine
        {R"(["\"\\\/\b\f\n\r\t\u00e9"])", K::None, 0, 0, "P[0,1) S[1,25) P[25,26)"},
        // Open containers at the end.
        {"[1", K::Expected_Comma_Or_Close_Bracket, 2, 3, "P[0,1) N[1,2)"},
        {R"({"a")", K::Expected_Colon_After_Key, 4, 5, "P[0,1) K[1,4)"},
        {R"({"a":)", K::Expected_Value, 5, 6, "P[0,1) K[1,4) P[4,5)"},
        {"[", K::Expected_Value_Or_Close, 1, 2, "P[0,1)"},
        {"{", K::Expected_String_For_Object_Key, 1, 2, "P[0,1)"},
        {R"({"a":1)", K::Expected_Comma_Or_Close_Brace, 6, 7, "P[0,1) K[1,4) P[4,5) N[5,6)"},
        {"[1,", K::Expected_Value, 3, 4, "P[0,1) N[1,2) P[2,3)"},
        // Placeholders.
        {R"({"k": {{token}}})", K::None, 0, 0, "P[0,1) K[1,4) P[4,16)"},
        {R"({"k": {{ }}})", K::Expected_Value, 6, 8, "P[0,1) K[1,4) P[4,5)"},
        {R"({"k": {{x})", K::Expected_Value, 6, 8, "P[0,1) K[1,4) P[4,5)"},
        {R"({"a": 1, {{k}}: 2})", K::Expected_String_For_Object_Key, 9, 10,
         "P[0,1) K[1,4) P[4,5) N[6,7) P[7,8)"},
        {R"({{"a":1}})", K::None, 0, 0, ""},
        {"[1, {{n}}]", K::None, 0, 0, "P[0,1) N[1,2) P[2,10)"},
        {"{{a}", K::Expected_Value, 0, 2, ""},       // no closing pair
        {"[{{", K::Expected_Value, 1, 3, "P[0,1)"},  // fewer than four bytes from the braces on
        {"[{{\n \"q\"\n}}]", K::None, 0, 0, "P[0,12)"},
        {"{{a}} 1", K::Trailing_Content, 6, 7, ""},
        // Characters that start no token.
        {"@", K::Illegal_Character, 0, 1, ""},
        {"\x80", K::Illegal_Character, 0, 1, ""},
        {"[\xC3\xA9]", K::Illegal_Character, 1, 3, "P[0,1)"},
        {"\xF0\x9F\x98\x80", K::Illegal_Character, 0, 4, ""},
        {"\xC3", K::Illegal_Character, 0, 1, ""},  // a sequence cut short
        {"[1\xC3\xA9]", K::Expected_Comma_Or_Close_Bracket, 2, 4, "P[0,1) N[1,2)"},
        {"{\xE2\x82\xAC}", K::Expected_String_For_Object_Key, 1, 4, "P[0,1)"},
        // The span example: colours merge across white space.
        {R"({"a": [true, 1.5e3, null]})", K::None, 0, 0,
         "P[0,1) K[1,4) P[4,7) L[7,11) P[11,12) N[13,18) P[18,19) L[20,24) P[24,26)"},
    };
    for (const Case& c : cases) {
        std::vector<JsonSpan> spans{{9, 9, JsonRole::Key}};  // replaced, not appended to
        const JsonErrorRecord err = lex_json(c.text, spans);
        EXPECT_EQ(err, (JsonErrorRecord{c.kind, c.start, c.end})) << c.text;
        EXPECT_EQ(describe(spans), c.spans) << c.text;
        expect_well_formed(c.text, spans, c.text);
    }
}

// What end means depends on the code returned. After a good string it is one past the closing
// quote. An unterminated one ends at the raw newline or at the end of the text. For an invalid one
// it lies after the offending escape letter, as in "\q" with 3, after the first byte of bad UTF-8,
// or at a raw control character without including it, as with the carriage return at 1.
TEST(LexJson, StringScanEnds) {
    struct StringCase {
        std::string text;
        int code;
        std::size_t end;
    };
    const StringCase cases[] = {
        {R"("a" x)", JSON_STRING_OK, 3},
        {R"("\"")", JSON_STRING_OK, 4},
        {R"("\\")", JSON_STRING_OK, 4},
        {"\"abc", JSON_STRING_NOT_TERMINATED, 4},
        {"\"a\nb\"", JSON_STRING_NOT_TERMINATED, 2},
        {"\"a\\", JSON_STRING_NOT_TERMINATED, 3},
        {R"("\q")", JSON_STRING_INVALID, 3},
        {"\"\\u00", JSON_STRING_INVALID, 3},
        {"\"\r\"", JSON_STRING_INVALID, 1},
        {"\"\xC0\xAF\"", JSON_STRING_INVALID, 2},
        {"\"\xF4\x8F\xBF\xBF\"", JSON_STRING_OK, 6},  // U+10FFFF
    };
    for (const StringCase& c : cases) {
        // No case expects 99, so a scan that returned without setting end would fail the
        // comparison.
        std::size_t end = 99;
        EXPECT_EQ(lex_json_string(c.text, 0, end), c.code) << c.text;
        EXPECT_EQ(end, c.end) << c.text;
    }
}

// A lexer that recursed once for each level would need 100000 nested calls here, so this also
// guards the stack.
TEST(LexJson, HundredThousandNestedBrackets) {
    const std::size_t depth = 100000;
    std::vector<JsonSpan> spans;

    const std::string arrays = std::string(depth, '[') + std::string(depth, ']');
    EXPECT_EQ(lex_json(arrays, spans), JsonErrorRecord{});
    EXPECT_EQ(describe(spans), "P[0,200000)");

    std::string objects;
    for (std::size_t k = 0; k < depth; ++k) objects += R"({"k":)";
    objects += "1" + std::string(depth, '}');
    EXPECT_EQ(lex_json(objects, spans), JsonErrorRecord{});
    // Each level adds a punctuation run and a key, because the colon of one level merges with the
    // brace of the next. The last colon, the number and the run of closing braces add three more.
    // Two levels show it: { "k" :{ "k" : 1 }} makes 7 spans, which is 2 * 2 + 3.
    EXPECT_EQ(spans.size(), 2 * depth + 3);  // P K (P K)... P N P

    const std::string open = std::string(depth, '[');
    // The innermost bracket is still empty at the end of the text, so a closing bracket would be
    // as welcome as a value; hence this kind and not Expected_Value.
    EXPECT_EQ(lex_json(open, spans),
              (JsonErrorRecord{K::Expected_Value_Or_Close, static_cast<std::int64_t>(depth),
                               static_cast<std::int64_t>(depth) + 1}));

    // The wrong closer comes when only the outermost array is left open, so the lexer must still
    // know the kind of the first level after unwinding all the others. The brackets fill the first
    // depth bytes, the 1 and depth - 1 closers fill the next depth, and the brace stands at 2 *
    // depth.
    const std::string mixed = std::string(depth, '[') + "1" + std::string(depth - 1, ']') + "}";
    EXPECT_EQ(lex_json(mixed, spans), (JsonErrorRecord{K::Expected_Comma_Or_Close_Bracket,
                                                       static_cast<std::int64_t>(2 * depth),
                                                       static_cast<std::int64_t>(2 * depth) + 1}));
}

// The hand-written corpus: y_ files lex clean, n_ files fail, i_ files (where a reader may go
// either way) give the pinned result.
TEST(LexJson, Corpus) {
    // Keyed by file name without extension; an empty record means that the file must lex clean.
    const std::map<std::string, JsonErrorRecord> pinned = {
        {"i_string_lone_high_surrogate", {}},
        {"i_string_lone_low_surrogate", {}},
        {"i_string_reversed_surrogates", {}},
        {"i_string_noncharacter", {}},
        {"i_number_huge_exponent", {}},
        {"i_number_long_mantissa", {}},
        {"i_structure_utf8_bom", {K::Illegal_Character, 0, 3}},
        {"i_structure_nested_500", {}},
        {"i_placeholder_holding_object", {}},
        {"i_string_raw_nul", {K::Invalid_String, 1, 3}},
    };
    int y = 0, n = 0, i = 0;
    // The corpus is shared with the pretty-printer's tests, beside which it lives.
    const fs::path corpus = fs::path(TF_SOURCE_DIR) / "tests/app/http/data/json_corpus";
    // The order of a directory listing is unspecified, so no check in the loop depends on which
    // files came before.
    for (const auto& entry : fs::directory_iterator(corpus)) {
        const std::string name = entry.path().stem().string();
        const std::string text = test::read_file(entry.path());
        std::vector<JsonSpan> spans;
        const JsonErrorRecord err = lex_json(text, spans);
        // Run before the name is looked at, because the spans must be sound even when the text
        // fails.
        expect_well_formed(text, spans, name);
        if (name.starts_with("y_")) {
            ++y;
            EXPECT_EQ(err, JsonErrorRecord{})
                << name << " kind " << static_cast<int>(err.kind) << " at " << err.start;
        } else if (name.starts_with("n_")) {
            ++n;
            // Only the presence of an error and a sensible range are asked of these files, not a
            // particular kind.
            EXPECT_NE(err.kind, K::None) << name;
            EXPECT_LT(err.start, err.end) << name;
            // An error at the end of the text starts at its size and ends one past it, so both
            // bounds are inclusive here.
            EXPECT_LE(err.start, static_cast<std::int64_t>(text.size())) << name;
            EXPECT_LE(err.end, static_cast<std::int64_t>(text.size()) + 1) << name;
        } else {
            // Any name without the y_ or n_ prefix lands here, so a misnamed file fails for want
            // of a pinned result instead of being skipped.
            ++i;
            const auto it = pinned.find(name);
            // The assertion leaves the test on a miss, which keeps the next line from
            // dereferencing the end iterator.
            ASSERT_NE(it, pinned.end()) << name << " has no pinned result";
            EXPECT_EQ(err, it->second) << name << " kind " << static_cast<int>(err.kind);
        }
    }
    // Lower bounds let the corpus grow while still catching a directory that has lost its files,
    // for which the loop alone would pass.
    EXPECT_GE(y, 30);
    EXPECT_GE(n, 60);
    // Each file counted in i had a pinned entry, so equal counts show that no entry is left
    // without its file, as long as no two files share a stem.
    EXPECT_EQ(i, static_cast<int>(pinned.size()));
}

}  // namespace
}  // namespace tf
