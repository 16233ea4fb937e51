// Small text helpers shared by the HTTP modules.
#pragma once

#include <cstddef>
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
// The same lowering, a piece at a time: appends to `out` the lower case of `text` from byte
// `at` on, ending after the first code point that reaches `at + budget` bytes (or at the end),
// and returns where it ended. Pieces made one after the other from 0 join into
// unicode_lower(text), whatever the budgets: a code point is never cut.
std::size_t unicode_lower_append(std::string_view text, std::size_t at, std::size_t budget,
                                 std::string& out);

}  // namespace tf
