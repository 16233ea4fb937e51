// Small text helpers shared by the HTTP modules.
#pragma once

#include <string>
#include <string_view>

#include "base/text.h"

namespace tf {

// Removes leading and trailing Unicode white space (U+0009-000D, U+0020, U+0085, U+00A0,
// U+1680, U+2000-200A, U+2028, U+2029, U+202F, U+205F, U+3000). The result views `text`.
std::string_view trim_unicode_space(std::string_view text);

// ASCII lower case; other bytes unchanged.
std::string ascii_lower(std::string_view text);
bool ascii_iequals(std::string_view a, std::string_view b);

// Lower case by Unicode's simple mapping, code point by code point; invalid UTF-8 bytes stay.
std::string unicode_lower(std::string_view text);

// base64_encode (standard, with '=' padding) comes from base/text.h.

}  // namespace tf
