// The JSON body editor's colour cache (when to lex the body again) and the position of a
// JSON error as the error tooltip shows it.
//
// The cache is keyed by a signature that samples the text (its length and 64 bytes at the
// start, the middle and the end) and the theme. A same-length edit away from the sampled
// bytes keeps the signature, so every change of the text also marks the cache stale.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "app/model/config.h"
#include "app/model/records.h"

namespace tf {

// (length << 32 | FNV-1a 32 over the sampled bytes) XOR the theme's number; never 0, which
// marks a cache that was never filled or has gone stale.
std::uint64_t body_syntax_signature(std::string_view text, Theme theme);

// For every change of body.text (typing in the editor, reformatting, anything else): the next
// refresh lexes again.
void body_syntax_mark_stale(RequestBody& body);

// The JSON lexer: fills `spans` (emptied first by the caller) and returns the first error.
using JsonLexer =
    std::function<JsonErrorRecord(std::string_view text, std::vector<TextAreaSyntaxSpan>& spans)>;

// Lexes body.text when the cache is stale or its signature differs from the text's, storing
// spans, error and signature; true when it lexed.
bool body_syntax_refresh(RequestBody& body, Theme theme, const JsonLexer& lex);

// 1-based line and column (in bytes, so a TAB is one column) of a byte offset, clamped to the
// text: the line counts the '\n' bytes before it.
struct TextLineColumn {
    std::int64_t line = 1;
    std::int64_t column = 1;
    bool operator==(const TextLineColumn&) const = default;
};
TextLineColumn text_line_column(std::string_view text, std::int64_t offset);

}  // namespace tf
