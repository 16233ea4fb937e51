// Small text helpers shared by the HTTP modules.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/text.h"

namespace tf {

// Unicode white space trimmed from both ends (base/text.h's trim).
inline std::string_view trim_unicode_space(std::string_view text) {
    return trim(text);
}

// ASCII lower case; other bytes unchanged.
std::string ascii_lower(std::string_view text);
bool ascii_iequals(std::string_view a, std::string_view b);

// A byte count as the response area writes sizes: "%d B" below 1024, else KB, MB, GB or TB
// with one decimal from 10 on and two below.
std::string byte_size_text(std::uint64_t bytes);

// Lower case by Unicode's simple mapping, code point by code point; invalid UTF-8 bytes stay.
std::string unicode_lower(std::string_view text);

}  // namespace tf
