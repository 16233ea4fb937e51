// Small text helpers shared by the HTTP modules.
#pragma once

#include <string>
#include <string_view>

namespace tf {

// ASCII lower case; other bytes unchanged.
std::string ascii_lower(std::string_view text);
bool ascii_iequals(std::string_view a, std::string_view b);

// Lower case by Unicode's simple mapping, code point by code point; invalid UTF-8 bytes stay.
std::string unicode_lower(std::string_view text);

}  // namespace tf
