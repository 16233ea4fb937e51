// Is a response body text, and does it carry escaped Unicode ('\u00e9') worth decoding?
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tf {

// True for text media types (text/*, JSON, XML, script, form, +json, +xml); otherwise the
// first 512 bytes decide: a NUL, or 5 % or more control bytes, make the body binary.
bool response_body_is_text(std::optional<std::string_view> media_type, std::string_view body);

// At least two valid escapes, one of them above U+007F, and more valid than invalid ones.
bool should_decode_escaped_unicode(std::string_view body);

// Writes `body` into `target` with its escapes decoded (surrogate pairs joined, lone halves
// as U+FFFD). With `keep_json_escapes`, escapes of U+0000-001F, '"' and '\' stay as written
// so that a JSON body stays JSON.
void decode_escaped_unicode(std::string_view body, std::string& target,
                            bool keep_json_escapes = false);

}  // namespace tf
