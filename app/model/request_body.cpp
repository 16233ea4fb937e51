/*
 * Keeps the colour spans and JSON error of a body in step with its text, running the lexer only
 * when a cheap signature of text and theme says they may differ, and turns a byte offset into a
 * line and column.
 */
#include "app/model/request_body.h"

#include <algorithm>

#include "base/text.h"

namespace tf {

namespace {

constexpr std::size_t SAMPLE = 64;

}  // namespace

std::uint64_t body_syntax_signature(std::string_view text, Theme theme) {
    const std::size_t n = text.size();
    std::uint32_t hash = fnv1a32_update(FNV1A32_OFFSET, text.substr(0, std::min(n, SAMPLE)));
    if (n > SAMPLE) {
        // The start cannot drop below 0, as n > 64 here: n = 65 gives 32 - 32 = 0. Under 192 bytes
        // the three windows overlap, which only hashes some bytes twice.
        hash = fnv1a32_update(hash, text.substr(n / 2 - SAMPLE / 2, SAMPLE));
        hash = fnv1a32_update(hash, text.substr(n - SAMPLE));
    }
    return ((static_cast<std::uint64_t>(n) << 32) | hash) ^ static_cast<std::uint64_t>(theme);
}

void body_syntax_mark_stale(RequestBody& body) {
    body.syntax_sig = 0;
}

bool body_syntax_refresh(RequestBody& body, Theme theme, const JsonLexer& lex) {
    const std::uint64_t signature = body_syntax_signature(body.text, theme);
    if (body.syntax_sig != 0 && body.syntax_sig == signature) return false;
    body.syntax_spans.clear();
    body.json_error = lex(body.text, body.syntax_spans);
    body.syntax_sig = signature;
    return true;
}

TextLineColumn text_line_column(std::string_view text, std::int64_t offset) {
    const auto end = static_cast<std::size_t>(
        std::clamp<std::int64_t>(offset, 0, static_cast<std::int64_t>(text.size())));
    const std::string_view before = text.substr(0, end);
    const std::size_t last_nl = before.rfind('\n');
    TextLineColumn out;
    out.line = 1 + std::count(before.begin(), before.end(), '\n');
    out.column =
        1 + static_cast<std::int64_t>(last_nl == std::string_view::npos ? end : end - last_nl - 1);
    return out;
}

}  // namespace tf
