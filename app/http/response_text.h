// The small texts of the response area's header row and headers table: elapsed time, byte
// count, and whether a set-cookie value carries the Secure attribute.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tf {

// "<1 ms" below one millisecond, "%d ms" (rounded, halves away from zero) below 1000 ms,
// else "%.2f s".
std::string response_time_text(std::int64_t elapsed_us);

// "%d B" below 1024 bytes, else KB, MB, GB or TB (the largest unit that keeps the value
// below 1024; past 1024 TB it stays in TB) with one decimal from 10 on and two below.
std::string response_size_text(std::int64_t bytes);

// Whether one of the attributes after the first ";" of a set-cookie value is "secure"
// (white space around it ignored, any letter case). The name-value pair is never taken
// for an attribute.
bool set_cookie_is_secure(std::string_view value);

}  // namespace tf
