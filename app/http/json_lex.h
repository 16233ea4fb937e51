// One left-to-right pass over a JSON text: colour spans by role for highlighting and the first
// syntax error with its byte range. No value tree is built and the text is not copied.
// `{{name}}` placeholders are accepted wherever a value may stand, so request bodies that use
// environment variables lex clean.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "app/model/records.h"  // JsonErrorKind, JsonErrorRecord

namespace tf {

// What a span colours; the views map roles to a theme's palette, so a theme switch recolours
// without lexing again.
enum class JsonRole : std::uint8_t {
    Punctuation = 0,  // { } [ ] , :
    Key = 1,          // a string in key position
    String = 2,       // a string in value position
    Number = 3,
    Literal = 4,  // true, false, null
};
inline constexpr int JSON_ROLE_COUNT = 5;

// A coloured byte range [start, end) of the text. Consecutive tokens of one role form one
// span that also covers what lies between them (white space, a placeholder).
struct JsonSpan {
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    JsonRole role = JsonRole::Punctuation;
    bool operator==(const JsonSpan&) const = default;
};

// Lexes `text`, replacing `spans` with the spans in text order (on an error, those pushed
// before it). Spans are byte offsets below 4 GiB; tokens past that are lexed but not coloured.
JsonErrorRecord lex_json(std::string_view text, std::vector<JsonSpan>& spans);

// Result codes of lex_json_string.
inline constexpr int JSON_STRING_OK = 0;
inline constexpr int JSON_STRING_NOT_TERMINATED = 3;
inline constexpr int JSON_STRING_INVALID = 4;

// Scans the string whose opening quote is at `quote`; returns a result code above and sets
// `end` (past the closing quote on success, else where the error range ends).
int lex_json_string(std::string_view text, std::size_t quote, std::size_t& end);

}  // namespace tf
