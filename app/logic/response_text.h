// The small texts of the response area: elapsed time and byte count of the header row,
// whether a set-cookie value of the headers table carries the Secure attribute, and the
// one-line preview of an event or a header name.
#pragma once

#include <cstddef>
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

// The preview of an event's data: its first line, cut after SSE_PREVIEW_CODE_POINTS code
// points, with "…" when anything was left out.
inline constexpr std::size_t SSE_PREVIEW_CODE_POINTS = 200;
std::string sse_event_preview(std::string_view data);

}  // namespace tf
