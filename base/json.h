// JSON: a relaxed reader that builds a value tree, and a compact streaming writer.
//
// Reading
//   JsonValue doc;
//   JsonError err;
//   if (!json_parse(text, doc, err)) log(LogLevel::Error, "Failed to parse:", err.message());
//   if (const JsonValue* body = doc.find("body"); body && body->is_object()) { ... }
//
//   The tree keeps object members in document order (`JsonValue::members`). Whole numbers
//   (no '.', no exponent) are Int (signed 64-bit; out of range is an error), other numbers
//   are Float; `JsonReadOptions::numbers_as_floats` makes every number a Float.
//   Accepted besides RFC 8259: // and /* */ comments, 'single-quoted' strings, unquoted
//   keys ([A-Za-z_$][A-Za-z0-9_$]*), hexadecimal numbers (0x1F), a leading '+', NaN and
//   Infinity, a missing comma between two members or elements, one trailing comma.
//   Refused: an object holding the same key twice, a raw byte below 0x20 or invalid UTF-8
//   inside a string, escapes other than \" \' \/ \\ \b \f \n \r \t \uXXXX, nesting deeper
//   than 512, anything after the value. Surrogate pairs of \u escapes are joined; half of a
//   pair standing alone reads as U+FFFD, and `JsonReadNotes` counts them and names the first.
//   On failure `err` holds the kind and the byte offset, and `doc` keeps every member and
//   element completed before the error (the settings loader relies on that).
//
// Writing (compact: no white space; commas are placed by the writer)
//   std::string out;
//   JsonWriter w(out);
//   w.begin_object();
//   w.key("id").string(ulid_text);
//   w.key("width").fixed(350.0, 8);       // "350.00000000"
//   w.key("rows").begin_array().integer(-3).boolean(true).null().end_array();
//   w.key("body").raw(prewritten_json);   // inserted as it is
//   w.end_object();
//
//   Strings are escaped so that the text holds no UTF-8 sequence longer than two bytes:
//   '"' and '\' get a backslash; U+0008/9/A/C/D are \b \t \n \f \r; other controls, U+007F
//   to U+00A0, U+00AD and U+0100 to U+FFFF are \uXXXX (lower-case hex); characters above
//   U+FFFF are a surrogate pair of two \u escapes; U+0020-U+007E and U+00A1-U+00FF are
//   written as themselves; '/' is not escaped. Invalid UTF-8 is written as U+FFFD, so that
//   everything written reads back. Non-finite floats are written as NaN, Infinity and
//   -Infinity, which this reader accepts.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tf {

enum class JsonKind : std::uint8_t { Null, Bool, Int, Float, String, Array, Object };

struct JsonMember;

struct JsonValue {
    JsonKind kind = JsonKind::Null;
    bool boolean = false;
    std::int64_t integer = 0;
    double number = 0.0;
    std::string string;
    std::vector<JsonValue> elements;  // Array
    std::vector<JsonMember> members;  // Object, in document order

    static JsonValue make_null();
    static JsonValue make_bool(bool b);
    static JsonValue make_int(std::int64_t i);
    static JsonValue make_float(double f);
    static JsonValue make_string(std::string s);
    static JsonValue make_array();
    static JsonValue make_object();

    bool is_null() const { return kind == JsonKind::Null; }
    bool is_bool() const { return kind == JsonKind::Bool; }
    bool is_int() const { return kind == JsonKind::Int; }
    bool is_float() const { return kind == JsonKind::Float; }
    bool is_string() const { return kind == JsonKind::String; }
    bool is_array() const { return kind == JsonKind::Array; }
    bool is_object() const { return kind == JsonKind::Object; }

    // The member named `key` of an object; nullptr when absent or when this is no object.
    const JsonValue* find(std::string_view key) const;
    JsonValue* find(std::string_view key);
    // Replaces the member's value, or appends the member when absent (this must be an object).
    void set(std::string_view key, JsonValue value);
    // Removes the member; false when absent.
    bool remove(std::string_view key);
};

struct JsonMember {
    std::string key;
    JsonValue value;
};

enum class JsonReadError : std::uint8_t {
    None,
    UnexpectedEnd,     // the text ends inside a value
    IllegalCharacter,  // a byte that cannot start or continue anything here
    InvalidNumber,
    NumberOutOfRange,  // an integer outside signed 64-bit, or a float beyond double
    UnterminatedString,
    InvalidEscape,
    ControlCharacter,  // raw byte below 0x20 inside a string
    InvalidUtf8,       // inside a string
    InvalidLiteral,    // a bare word other than true, false, null, NaN, Infinity
    UnterminatedComment,
    ExpectedValue,
    ExpectedKey,
    ExpectedColon,
    ExpectedCommaOrClose,
    DuplicateKey,
    TooDeep,          // nesting beyond JSON_MAX_DEPTH
    TrailingContent,  // something after the top-level value
};

constexpr int JSON_MAX_DEPTH = 512;

struct JsonError {
    JsonReadError kind = JsonReadError::None;
    std::size_t offset = 0;  // byte offset into the text where the problem was found

    explicit operator bool() const { return kind != JsonReadError::None; }
    // For example "duplicate key at byte 17".
    std::string message() const;
};

std::string_view json_error_name(JsonReadError kind);

struct JsonReadOptions {
    bool numbers_as_floats = false;  // every number, whole or not, becomes a Float
};

// What a read let pass but changed on the way.
struct JsonReadNotes {
    std::size_t lone_surrogates = 0;       // \u escapes of half a surrogate pair, read as U+FFFD
    std::size_t first_lone_surrogate = 0;  // byte offset of the first one's backslash
};

// Parses `text` into `out`. Returns false and fills `err` on failure; `out` then holds the
// part completed before the error. Never crashes, whatever the input. `notes`, when given,
// is filled whether or not the read succeeds.
bool json_parse(std::string_view text, JsonValue& out, JsonError& err,
                const JsonReadOptions& options = {}, JsonReadNotes* notes = nullptr);

class JsonWriter {
public:
    explicit JsonWriter(std::string& out) : out_(out) {}

    JsonWriter& begin_object();
    JsonWriter& end_object();
    JsonWriter& begin_array();
    JsonWriter& end_array();
    // The key of the next member; the value follows with one of the calls below.
    JsonWriter& key(std::string_view k);

    JsonWriter& null();
    JsonWriter& boolean(bool b);
    JsonWriter& integer(std::int64_t i);
    JsonWriter& string(std::string_view s);
    // Decimal with exactly `digits` digits after the point, no exponent.
    JsonWriter& fixed(double v, int digits);
    // Shortest text that reads back to the same double; always has a '.' or an exponent,
    // so it reads back as a Float.
    JsonWriter& number(double v);
    // An already written JSON text, inserted as it is.
    JsonWriter& raw(std::string_view json);
    // A whole tree.
    JsonWriter& value(const JsonValue& v);

private:
    void before_value();

    std::string& out_;
    std::vector<bool> first_;  // per open container: nothing written in it yet
    bool after_key_ = false;
};

// Appends `s` as a quoted, escaped JSON string.
void json_append_string(std::string& out, std::string_view s);
// While one lives, a long string that json_append_string writes on this thread ends early,
// cut short, once `*stop` is set: a thread writing a large document can be given up within a
// few megabytes, and its caller then drops the text.
class JsonWriteStop {
public:
    explicit JsonWriteStop(const std::atomic<bool>* stop);
    ~JsonWriteStop();
    JsonWriteStop(const JsonWriteStop&) = delete;
    JsonWriteStop& operator=(const JsonWriteStop&) = delete;

private:
    const std::atomic<bool>* before_;
};
// The compact text of a tree.
std::string json_write(const JsonValue& v);

}  // namespace tf
