/*
 * Checks a lenient JSON reader and its writer, against fixed texts and against each other.
 * Accepted texts are parsed into a JsonValue tree, which is compared through its compact rewrite
 * or its fields; refused texts are compared by error kind and byte offset. The writing tests build
 * text through the string escaper, the streaming writer or an edited tree, and often parse the
 * result again to show that the reader takes it. Two helpers cover plain success and plain
 * failure, while tests that need the notes or the partial tree call the parser directly.
 */
#include "base/json.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>

namespace tf {
namespace {

// A failed parse is recorded but does not stop the test, since the function must return a value.
// The caller then gets whatever was read, so tests that index into the tree assert its size first.
JsonValue parse_ok(std::string_view text, JsonReadOptions opt = {}) {
    JsonValue v;
    JsonError err;
    EXPECT_TRUE(json_parse(text, v, err, opt)) << text << ": " << err.message();
    return v;
}

// The tree is thrown away here; a test that cares about what was read before the error has to call
// json_parse itself.
JsonError parse_err(std::string_view text, JsonReadOptions opt = {}) {
    JsonValue v;
    JsonError err;
    EXPECT_FALSE(json_parse(text, v, err, opt)) << text;
    return err;
}

// Each accepted text and its compact rewrite: the rewrite shows what the reader understood.
TEST(JsonRead, AcceptedTexts) {
    struct Case {
        const char* text;
        const char* written;
    } cases[] = {
        // standard JSON
        {R"({"a":1,"b":[true,false,null],"c":"x"})", R"({"a":1,"b":[true,false,null],"c":"x"})"},
        {" \t\r\n[ 1 , 2 ]\n", "[1,2]"},
        {"-0", "0"},
        {"1.5", "1.5"},
        {"-2.5e3", "-2500.0"},
        {"1E2", "100.0"},
        {"0.000", "0.0"},
        {"9223372036854775807", "9223372036854775807"},
        {"-9223372036854775808", "-9223372036854775808"},
        {"1e-400", "0.0"},  // underflow reads as zero
        // comments
        {"// head\n[1, /* mid */ 2] // tail", "[1,2]"},
        {"/**/{/*k*/\"a\"/*c*/:/*v*/1/**/}", R"({"a":1})"},
        {"[1]// no newline at the end", "[1]"},
        // single-quoted strings
        {R"(['a"b', 'it\'s'])", R"(["a\"b","it's"])"},
        // unquoted keys
        {"{abc:1, _x$9: 2, $: 3, true: 4}", R"({"abc":1,"_x$9":2,"$":3,"true":4})"},
        // hexadecimal numbers
        {"[0x1F, 0XfF, -0x10, +0x0]", "[31,255,-16,0]"},
        {"0x7FFFFFFFFFFFFFFF", "9223372036854775807"},
        {"-0x8000000000000000", "-9223372036854775808"},
        // leading '+'
        {"[+1, +1.5, +0]", "[1,1.5,0]"},
        // NaN and Infinity
        {"[NaN, Infinity, -Infinity, +Infinity, -NaN]", "[NaN,Infinity,-Infinity,Infinity,NaN]"},
        // missing and trailing commas
        {"[1 2 3]", "[1,2,3]"},
        {"[1,2,]", "[1,2]"},
        {R"({"a":1 "b":2})", R"({"a":1,"b":2})"},
        {R"({"a":1,"b":2,})", R"({"a":1,"b":2})"},
        {R"([{"a":[1]}{"b":2}])", R"([{"a":[1]},{"b":2}])"},
        {R"({"a":{}"b":[]})", R"({"a":{},"b":[]})"},
        {"[\"a\"'b'{}[]]", R"(["a","b",{},[]])"},
        // escapes
        {R"("\"\'\/\\\b\f\n\r\t")", R"("\"'/\\\b\f\n\r\t")"},
        {R"("\u0041\u00e9\u20AC")", "\"A\u00e9\\u20ac\""},
        {R"("\ud83d\ude00")", R"("\ud83d\ude00")"},
        {R"("\u0000")", R"("\u0000")"},
        // UTF-8 text and a byte order mark
        {"\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\"", "\"\xc3\xa9\\u20ac\\ud83d\\ude00\""},
        {"\xEF\xBB\xBF{}", "{}"},
        {"\"\x7f\"", R"("\u007f")"},
    };
    for (const auto& c : cases) {
        // The rewrite also tells integers from floats: 0x1F comes back as 31, but 1E2 as 100.0.
        // The integer -0 comes back as 0.
        JsonValue v = parse_ok(c.text);
        EXPECT_EQ(json_write(v), c.written) << c.text;
    }
}

TEST(JsonRead, Kinds) {
    // The spelling decides the kind, not the value. The first four elements all equal one, yet a
    // decimal point or an exponent makes a float, and a hexadecimal number stays an integer.
    JsonValue v = parse_ok("[1, 1.0, 1e0, 0x1, 'x', null, true, {}, []]");
    // Stops the test before the fixed indexes below could run past a shorter array.
    ASSERT_EQ(v.elements.size(), 9u);
    EXPECT_TRUE(v.elements[0].is_int());
    EXPECT_TRUE(v.elements[1].is_float());
    EXPECT_TRUE(v.elements[2].is_float());
    EXPECT_TRUE(v.elements[3].is_int());
    EXPECT_TRUE(v.elements[4].is_string());
    EXPECT_TRUE(v.elements[5].is_null());
    EXPECT_TRUE(v.elements[6].is_bool());
    EXPECT_TRUE(v.elements[7].is_object());
    EXPECT_TRUE(v.elements[8].is_array());
    // NaN is unequal even to itself, so it cannot be checked with EXPECT_EQ.
    EXPECT_TRUE(std::isnan(parse_ok("NaN").number));
    EXPECT_EQ(parse_ok("-Infinity").number, -HUGE_VAL);
}

TEST(JsonRead, NumbersAsFloats) {
    JsonReadOptions floats{.numbers_as_floats = true};
    // The last number has 23 digits and would be out of range as an integer. With this option it
    // is rounded to a double instead, the same one that 1e23 gives.
    JsonValue v = parse_ok("[3, -7, 0x10, 1.5, 99999999999999999999999]", floats);
    ASSERT_EQ(v.elements.size(), 5u);
    for (const JsonValue& e : v.elements) EXPECT_TRUE(e.is_float());
    EXPECT_EQ(v.elements[0].number, 3.0);
    EXPECT_EQ(v.elements[1].number, -7.0);
    EXPECT_EQ(v.elements[2].number, 16.0);
    EXPECT_EQ(v.elements[4].number, 1e23);
}

TEST(JsonRead, MemberOrderAndLookup) {
    // The keys are deliberately out of alphabetical order, so a tree that sorted its members would
    // fail here.
    JsonValue v = parse_ok("{z:1, a:2, m:3}");
    ASSERT_EQ(v.members.size(), 3u);
    EXPECT_EQ(v.members[0].key, "z");
    EXPECT_EQ(v.members[1].key, "a");
    EXPECT_EQ(v.members[2].key, "m");
    ASSERT_NE(v.find("a"), nullptr);
    EXPECT_EQ(v.find("a")->integer, 2);
    EXPECT_EQ(v.find("q"), nullptr);
    // This member's value is the integer 1; a lookup in it yields null just as a missing key does.
    EXPECT_EQ(v.members[0].value.find("a"), nullptr);  // not an object
}

TEST(JsonRead, Rejections) {
    struct Case {
        std::string text;
        JsonReadError kind;
        // The place is a zero-based byte offset, and the kind of error decides which byte it
        // names. A bad number is placed at its first character, so "[1, 01]" gives 4, and an
        // unterminated string at its opening quote. A control character is placed at itself: in a
        // quoted "tab", a tab byte follows at 4. A repeated key is placed where its second
        // occurrence starts, as in the first such case, where seven bytes come before it.
        std::size_t offset;
    } cases[] = {
        {"", JsonReadError::UnexpectedEnd, 0},
        {"   ", JsonReadError::UnexpectedEnd, 3},
        {R"({"a":1,"a":2})", JsonReadError::DuplicateKey, 7},
        {R"({"a":1,a:2})", JsonReadError::DuplicateKey, 7},
        {"{\"a\":{\"b\":1 'b':2}}", JsonReadError::DuplicateKey, 12},
        {"9223372036854775808", JsonReadError::NumberOutOfRange, 0},
        {"[-9223372036854775809]", JsonReadError::NumberOutOfRange, 1},
        {"[99999999999999999999999]", JsonReadError::NumberOutOfRange, 1},
        {"0x8000000000000000", JsonReadError::NumberOutOfRange, 0},
        {"0x10000000000000000", JsonReadError::NumberOutOfRange, 0},
        {"1e400", JsonReadError::NumberOutOfRange, 0},
        {"[1, 01]", JsonReadError::InvalidNumber, 4},
        {"[1.]", JsonReadError::InvalidNumber, 1},
        {"1e+", JsonReadError::UnexpectedEnd, 3},
        {"-", JsonReadError::UnexpectedEnd, 1},
        {"- 1", JsonReadError::InvalidNumber, 0},
        {"0x", JsonReadError::InvalidNumber, 0},
        {"0xG", JsonReadError::InvalidNumber, 0},
        {"12abc", JsonReadError::InvalidNumber, 0},
        {"-Inf", JsonReadError::InvalidNumber, 0},
        {"[.5]", JsonReadError::IllegalCharacter, 1},
        {"\"a\x01\"", JsonReadError::ControlCharacter, 2},
        {"\"tab\there\"", JsonReadError::ControlCharacter, 4},
        {"\"line\nbreak\"", JsonReadError::ControlCharacter, 5},
        {"\"\xff\"", JsonReadError::InvalidUtf8, 1},
        {"\"\xc3\"", JsonReadError::InvalidUtf8, 1},
        {"\"\xc0\xaf\"", JsonReadError::InvalidUtf8, 1},          // overlong
        {"\"\xed\xa0\x80\"", JsonReadError::InvalidUtf8, 1},      // encoded surrogate
        {"\"\xf4\x90\x80\x80\"", JsonReadError::InvalidUtf8, 1},  // above U+10FFFF
        {"\"ab\xe2\x82\"", JsonReadError::InvalidUtf8, 3},        // truncated sequence
        {R"("\x41")", JsonReadError::InvalidEscape, 1},
        {R"("\a")", JsonReadError::InvalidEscape, 1},
        {R"("a\u12G4")", JsonReadError::InvalidEscape, 6},
        {R"("\u12")", JsonReadError::InvalidEscape, 3},
        {R"("\ud83d\u12G4")", JsonReadError::InvalidEscape, 11},  // a bad escape after a half
        {"\"abc", JsonReadError::UnterminatedString, 0},
        {"['abc\"]", JsonReadError::UnterminatedString, 1},
        {"\"abc\\", JsonReadError::UnterminatedString, 0},
        {"[1, tru]", JsonReadError::InvalidLiteral, 4},
        {"nul", JsonReadError::InvalidLiteral, 0},
        {"undefined", JsonReadError::InvalidLiteral, 0},
        {"[1 /* open", JsonReadError::UnterminatedComment, 3},
        {"[,1]", JsonReadError::ExpectedValue, 1},
        {"[1,,2]", JsonReadError::ExpectedValue, 3},
        {R"({"a":})", JsonReadError::ExpectedValue, 5},
        {"{,}", JsonReadError::ExpectedKey, 1},
        {"{1:2}", JsonReadError::ExpectedKey, 1},
        {R"({"a" 1})", JsonReadError::ExpectedColon, 5},
        {R"({"a":1:})", JsonReadError::ExpectedCommaOrClose, 6},
        {"[1}", JsonReadError::ExpectedCommaOrClose, 2},
        {R"({"a":1])", JsonReadError::ExpectedCommaOrClose, 6},
        {"[1] [2]", JsonReadError::TrailingContent, 4},
        {"{} x", JsonReadError::TrailingContent, 3},
        {"1 2", JsonReadError::TrailingContent, 2},
        {"#", JsonReadError::IllegalCharacter, 0},
        {"[1, @]", JsonReadError::IllegalCharacter, 4},
        {"[1 @]", JsonReadError::ExpectedCommaOrClose, 3},
    };
    for (const auto& c : cases) {
        JsonError err = parse_err(c.text);
        // Comparing the names instead of the enum values makes a failure readable.
        EXPECT_EQ(json_error_name(err.kind), json_error_name(c.kind)) << c.text;
        EXPECT_EQ(err.offset, c.offset) << c.text;
    }
}

// Half of a surrogate pair on its own is read as U+FFFD, the rest of the text as usual, and
// the notes count them and give the first one's place.
TEST(JsonRead, LoneSurrogateHalvesReadAsReplacementCharacters) {
    // U+FFFD in UTF-8.
    const std::string fffd = "\xEF\xBF\xBD";
    struct Case {
        std::string text;
        std::string value;
        std::size_t count;
        std::size_t first;
    } cases[] = {
        {R"("\ud800")", fffd, 1, 1},
        {R"("\ude00")", fffd, 1, 1},
        {R"("ab\ud83dx")", "ab" + fffd + "x", 1, 3},
        {R"("\ud83d\u0041")", fffd + "A", 1, 1},
        {R"("\ude00\ud83d")", fffd + fffd, 2, 1},
        {R"("\ud83d\ud83d\ude00")", fffd + "\xF0\x9F\x98\x80", 1, 1},  // the second pairs
        {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80", 0, 0},               // a pair: nothing noted
        {R"('\uDBFF\uDFFF')", "\xF4\x8F\xBF\xBF", 0, 0},
    };
    for (const Case& c : cases) {
        JsonValue v;
        JsonError err;
        JsonReadNotes notes;
        ASSERT_TRUE(json_parse(c.text, v, err, {}, &notes)) << c.text << ": " << err.message();
        EXPECT_EQ(v.string, c.value) << c.text;
        EXPECT_EQ(notes.lone_surrogates, c.count) << c.text;
        EXPECT_EQ(notes.first_lone_surrogate, c.first) << c.text;
    }
    // In keys and deep inside a document alike; the notes start afresh on every read.
    JsonValue v;
    JsonError err;
    // The counters start at 7 so that a read which only added to them would show 9 instead of 2.
    JsonReadNotes notes{7, 7};
    ASSERT_TRUE(json_parse(R"({"k\udc00":[1,{"v":"\ud800"}]})", v, err, {}, &notes));
    EXPECT_EQ(json_write(v), R"({"k\ufffd":[1,{"v":"\ufffd"}]})");
    EXPECT_EQ(notes.lone_surrogates, 2u);
    // The brace, the quote and the k come before the first escape, so it starts at byte 3, inside
    // the key.
    EXPECT_EQ(notes.first_lone_surrogate, 3u);
    ASSERT_TRUE(json_parse(R"("plain")", v, err, {}, &notes));
    EXPECT_EQ(notes.lone_surrogates, 0u);
}

TEST(JsonRead, TruncatedInputsFailAtTheEnd) {
    const std::string doc =
        R"({"id":"01ARZ3NDEKTSV4RRFFQ69G5FAV","n":[1,2.5,-3e2,true,null],"s":"a\u00e9\ud83d\ude00",)"
        R"('q':{x:0x1F,},})";
    // The whole text must be accepted first; otherwise the failures below would prove nothing
    // about the cutting.
    parse_ok(doc);
    // The outermost object closes with the very last byte, so each shorter prefix, the empty one
    // included, is incomplete.
    for (std::size_t n = 0; n < doc.size(); ++n) {
        JsonValue v;
        JsonError err;
        ASSERT_FALSE(json_parse(doc.substr(0, n), v, err)) << n;
        // The offset may lie before the cut, because an unterminated string is reported at its
        // opening quote. It must not lie beyond the bytes that were given.
        EXPECT_LE(err.offset, n) << n;
        EXPECT_NE(err.kind, JsonReadError::None);
    }
}

TEST(JsonRead, DepthLimit) {
    auto nested = [](int depth, char open, char close) {
        return std::string(depth, open) + std::string(depth, close);
    };
    // Exactly the limit is still accepted.
    parse_ok(nested(JSON_MAX_DEPTH, '[', ']'));
    JsonError err = parse_err(nested(JSON_MAX_DEPTH + 1, '[', ']'));
    EXPECT_EQ(err.kind, JsonReadError::TooDeep);
    // The offset is that of the first bracket too many. With a limit of 3, for example, the fourth
    // bracket would be refused, at offset 3.
    EXPECT_EQ(err.offset, static_cast<std::size_t>(JSON_MAX_DEPTH));

    // Objects count towards the depth as arrays do, while the plain number in the innermost one
    // adds no level.
    std::string objects;
    for (int i = 0; i < JSON_MAX_DEPTH; ++i) objects += "{a:";
    objects += '1';
    objects.append(JSON_MAX_DEPTH, '}');
    parse_ok(objects);
    // One more object around the accepted text brings it to one level above the limit.
    std::string deeper = "{a:";
    deeper += objects;
    deeper += '}';
    EXPECT_EQ(parse_err(deeper).kind, JsonReadError::TooDeep);

    // Far deeper than the limit, unterminated: refused quickly, no stack exhaustion.
    EXPECT_EQ(parse_err(std::string(1 << 20, '[')).kind, JsonReadError::TooDeep);
}

TEST(JsonRead, HugeInputs) {
    std::string big = "[";
    // This leaves a comma before the closing bracket, which must not add an element to the 200000.
    for (int i = 0; i < 200000; ++i) big += std::to_string(i) + ",";
    big += "]";
    EXPECT_EQ(parse_ok(big).elements.size(), 200000u);

    std::string wide = "{";
    for (int i = 0; i < 50000; ++i) {
        wide += 'k';
        wide += std::to_string(i);
        wide += ':';
        wide += std::to_string(i);
        wide += ',';
    }
    // The copy is taken while the object is still open and ends in a comma, so the repeated key
    // becomes its last member. It can only be found by a check that remembers all 50000 keys.
    std::string dup = wide + "k49999:0}";
    wide += "}";
    EXPECT_EQ(parse_ok(wide).members.size(), 50000u);
    JsonError err = parse_err(dup);
    EXPECT_EQ(err.kind, JsonReadError::DuplicateKey);
    // The appended "k49999:0}" is nine bytes long, so the repeated key starts nine bytes before
    // the end.
    EXPECT_EQ(err.offset, dup.size() - 9);

    std::string long_string(8 << 20, 'x');
    long_string.insert(long_string.begin(), '"');
    long_string.push_back('"');
    // The two quotes are not part of the value, so only the 8 MiB between them count.
    EXPECT_EQ(parse_ok(long_string).string.size(), 8u << 20);
}

TEST(JsonRead, KeepsWhatWasReadBeforeAnError) {
    JsonValue v;
    JsonError err;
    ASSERT_FALSE(json_parse(R"({"a":1,"b":[1,2],"c":{"d":!},"e":2})", v, err));
    ASSERT_TRUE(v.is_object());
    // Both a and b were complete before the error. The value of c fails at the exclamation mark
    // inside its object, so c is not added at all, and e is never reached.
    ASSERT_EQ(v.members.size(), 2u);
    EXPECT_EQ(v.members[0].key, "a");
    EXPECT_EQ(v.members[1].key, "b");
    EXPECT_EQ(v.members[1].value.elements.size(), 2u);
}

TEST(JsonRead, ErrorMessage) {
    JsonError err{JsonReadError::DuplicateKey, 17};
    EXPECT_EQ(err.message(), "duplicate key at byte 17");
}

// The string escaping rules, character class by character class.
TEST(JsonWrite, StringEscapes) {
    // Two-byte characters such as U+00E9 may stay as they are, but U+0080, U+00A0 and the soft
    // hyphen are escaped, and so are the characters from U+0100 on. Those beyond U+FFFF take two
    // escapes, a surrogate pair.
    struct Case {
        std::string in;
        std::string out;
    } cases[] = {
        {"plain / text ~", R"("plain / text ~")"},
        // runs of plain bytes between escapes, at either end
        {"\"ab\ncd\\", R"("\"ab\ncd\\")"},
        {std::string(300, 'x') + "\xc3\xa9" + std::string(5, 'y') + "\t",
         "\"" + std::string(300, 'x') + "\xc3\xa9yyyyy\\t\""},
        {"q\"b\\", R"("q\"b\\")"},
        {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
        {std::string("\x00\x01\x0b\x1f", 4), R"("\u0000\u0001\u000b\u001f")"},
        {"\x7f", R"("\u007f")"},
        {"\xc2\x80\xc2\xa0", R"("\u0080\u00a0")"},                     // U+0080, U+00A0
        {"\xc2\xa1\xc3\xa9\xc3\xbf", "\"\xc2\xa1\xc3\xa9\xc3\xbf\""},  // U+00A1, U+00E9, U+00FF
        {"\xc2\xad", R"("\u00ad")"},                                   // soft hyphen
        {"\xc4\x80", R"("\u0100")"},
        {"\xd0\x96\xce\xb1", R"("\u0416\u03b1")"},  // Cyrillic, Greek
        {"\xef\xbf\xbf", R"("\uffff")"},
        {"\xf0\x9f\x98\x80", R"("\ud83d\ude00")"},  // emoji: surrogate pair
        {"\xf4\x8f\xbf\xbf", R"("\udbff\udfff")"},  // U+10FFFF
        // invalid UTF-8: one U+FFFD per bad byte
        {"a\xff"
         "b",
         R"("a\ufffdb")"},
        {"\xc3", R"("\ufffd")"},
        {"\xe2\x82", R"("\ufffd\ufffd")"},
        {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},
        {"\xc0\xaf", R"("\ufffd\ufffd")"},
    };
    for (const auto& c : cases) {
        std::string out;
        // The function adds the surrounding quotes itself.
        json_append_string(out, c.in);
        EXPECT_EQ(out, c.out) << c.in;
        // Nothing longer than a two-byte UTF-8 sequence, and it reads back.
        for (unsigned char b : out) EXPECT_LT(b, 0xE0u) << c.in;
        JsonValue v = parse_ok(out);
        // Only the kind is checked, since inputs with invalid bytes come back with U+FFFD in their
        // place and would not equal the original.
        ASSERT_TRUE(v.is_string());
    }
}

// A long string written under a stop: whole while the stop is clear (escapes and UTF-8
// sequences across the points where the stop is looked at included), cut short once it is set.
TEST(JsonWrite, ALongStringUnderAStopIsWholeUntilItIsSet) {
    std::string in;
    // Every seventh piece holds a two-byte character, a quote, a newline and a four-byte
    // character. Seven pieces take 8 + 6 * 21 = 134 bytes, so these spots keep shifting against
    // any regular block of a larger size that is a power of two.
    for (int i = 0; in.size() < (std::size_t{9} << 20); ++i)
        in += i % 7 == 0 ? "\xc3\xa9\"\n\xf0\x9f\x98\x80" : "plain text of a line ";
    // Written without a stop, this is the reference for both rounds.
    std::string whole;
    json_append_string(whole, in);
    for (const bool set : {false, true}) {
        SCOPED_TRACE(set ? "set" : "clear");
        const std::atomic<bool> stop{set};
        std::string out;
        {
            // The stop is not passed to the call below; it applies while this object lives, so the
            // inner braces bound its effect.
            const JsonWriteStop cut(&stop);
            json_append_string(out, in);
        }
        if (set) {
            EXPECT_LT(out.size(), whole.size() / 2);
            // What was written must be an exact beginning of the full text. A cut string therefore
            // has no closing quote and is not valid JSON on its own.
            EXPECT_EQ(whole.compare(0, out.size(), out), 0);
        } else {
            EXPECT_EQ(out, whole);
        }
    }
    // Once the scope has ended, the stop no longer applies.
    std::string after;
    json_append_string(after, in);
    EXPECT_EQ(after, whole);
}

TEST(JsonWrite, StreamingDocument) {
    std::string out;
    // The writer appends to the caller's string, so the text can be read from there once the last
    // object is closed.
    JsonWriter w(out);
    w.begin_object();
    // A key returns the writer, so its value can be chained to it. The commas between members come
    // from the writer, not from the caller.
    w.key("id").string("01ARZ3NDEKTSV4RRFFQ69G5FAV");
    w.key("n").integer(-42);
    w.key("ok").boolean(true);
    w.key("none").null();
    w.key("w").fixed(350.0, 8);
    w.key("f").number(0.1);
    // A whole number given as a double is written as 3.0, which keeps it a float when it is read
    // back.
    w.key("g").number(3.0);
    w.key("rows").begin_array();
    w.begin_object().key("a").integer(1).end_object();
    w.begin_object().end_object();
    w.begin_array().end_array();
    // The raw text goes in unchanged, but it counts as an element and gets its comma like the
    // others.
    w.raw(R"({"x":[]})");
    w.end_array();
    w.key("empty").begin_object().end_object();
    w.end_object();
    EXPECT_EQ(
        out, R"({"id":"01ARZ3NDEKTSV4RRFFQ69G5FAV","n":-42,"ok":true,"none":null,"w":350.00000000,)"
             R"("f":0.1,"g":3.0,"rows":[{"a":1},{},[],{"x":[]}],"empty":{}})");
    parse_ok(out);
}

TEST(JsonWrite, Numbers) {
    struct Case {
        double v;
        int digits;  // -1: shortest
        const char* out;
    } cases[] = {
        {350.0, 8, "350.00000000"},
        {350.5f, 8, "350.50000000"},
        {-1.25, 2, "-1.25"},
        {1e21, 8, "1000000000000000000000.00000000"},
        {0.1, -1, "0.1"},
        {-2.0, -1, "-2.0"},
        {1e300, -1, "1e+300"},
        {HUGE_VAL, -1, "Infinity"},
        {-HUGE_VAL, 8, "-Infinity"},
        {std::nan(""), -1, "NaN"},
    };
    for (const auto& c : cases) {
        std::string out;
        JsonWriter w(out);
        if (c.digits < 0) {
            w.number(c.v);
        } else {
            // The digit count matters only for finite values: negative infinity with 8 digits is
            // still written as a bare word.
            w.fixed(c.v, c.digits);
        }
        EXPECT_EQ(out, c.out);
        JsonValue back = parse_ok(out);
        // Each form has to read back as a float. 1e+300 has no decimal point, but its exponent is
        // enough.
        EXPECT_TRUE(back.is_float()) << out;
    }
    std::string out;
    // INT64_MIN is the delicate value, as its magnitude does not fit a signed 64-bit number and
    // negating it would overflow.
    JsonWriter(out).begin_array().integer(INT64_MIN).integer(INT64_MAX).integer(0).end_array();
    EXPECT_EQ(out, "[-9223372036854775808,9223372036854775807,0]");
}

TEST(JsonWrite, TreeRoundTrip) {
    const char* text =
        R"({"schema_version":3,"workspaces":[{"environments":[{"variables":[{"k":"v","enabled":false}]}]}],)"
        R"("f":-0.5,"s":"\u00e9\n","e":[],"o":{}})";
    JsonValue v = parse_ok(text);
    std::string out = json_write(v);
    JsonValue again = parse_ok(out);
    EXPECT_EQ(json_write(again), out);

    // An existing key keeps its place and only gets a new value, so schema_version stays first; a
    // new key goes to the end.
    v.set("schema_version", JsonValue::make_int(4));
    v.set("added", JsonValue::make_string("x"));
    EXPECT_TRUE(v.remove("e"));
    // The second removal finds nothing and says so by returning false.
    EXPECT_FALSE(v.remove("e"));
    EXPECT_EQ(
        json_write(v),
        R"({"schema_version":4,"workspaces":[{"environments":[{"variables":[{"k":"v","enabled":false}]}]}],)"
        "\"f\":-0.5,\"s\":\"\xc3\xa9\\n\",\"o\":{},\"added\":\"x\"}");
}

}  // namespace
}  // namespace tf
