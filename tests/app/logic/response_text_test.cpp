/*
 * Checks the short texts shown for a response: its duration, its size and the preview of a
 * server-sent event, and whether a Set-Cookie value carries the Secure attribute. Each test runs a
 * table of inputs through one function, and the tests share no state. The rows sit mostly at the
 * edges, where rounding, a change of unit or a cut could go wrong.
 */
#include "app/logic/response_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace tf {
namespace {

// Input is in microseconds. The unit is chosen before rounding, so 999500 gives "1000 ms" and not
// "1.00 s". Halves go up: 2500 gives 3 ms, where rounding to even would give 2.
TEST(ResponseText, Time) {
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "<1 ms"},        {-5, "<1 ms"},         {900, "<1 ms"},
        {999, "<1 ms"},      {1000, "1 ms"},        {1499, "1 ms"},
        {1500, "2 ms"},      {2500, "3 ms"},        {999499, "999 ms"},
        {999500, "1000 ms"}, {999999, "1000 ms"},   {1000000, "1.00 s"},
        {1234567, "1.23 s"}, {61005000, "61.01 s"}, {3600000000, "3600.00 s"},
    };
    for (const auto& [us, want] : cases) EXPECT_EQ(response_time_text(us), want) << us;
}

// Unit and number of decimals both follow from the unrounded value: two decimals below 10, one
// from 10 on. One byte short of a megabyte thus stays "1024.0 KB".
TEST(ResponseText, Size) {
    constexpr std::int64_t KB = 1024, MB = KB * 1024, GB = MB * 1024, TB = GB * 1024;
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "0 B"},
        {1023, "1023 B"},
        {1024, "1.00 KB"},
        {1536, "1.50 KB"},
        {10239, "10.00 KB"},  // 9.999 KB is below 10
        {10240, "10.0 KB"},
        {MB - 1, "1024.0 KB"},
        {MB, "1.00 MB"},
        {15 * MB / 2, "7.50 MB"},
        {GB, "1.00 GB"},
        {100 * GB, "100.0 GB"},
        {TB, "1.00 TB"},
        {1024 * TB, "1024.0 TB"},  // no unit past TB
        {5000 * TB, "5000.0 TB"},
        {std::numeric_limits<std::int64_t>::max(), "8388608.0 TB"},
    };
    for (const auto& [bytes, want] : cases) EXPECT_EQ(response_size_text(bytes), want) << bytes;
}

// An attribute counts when a whole piece after the first ";" equals "secure", ignoring case and
// the white space around it.
TEST(ResponseText, SecureCookie) {
    const std::pair<const char*, bool> cases[] = {
        {"a=b; Secure", true},
        {"a=b;secure", true},
        {"a=b; SECURE ; Path=/", true},
        {"a=b; Path=/;\tsEcUrE\t", true},
        {"a=b; HttpOnly; \xC2\xA0Secure", true},  // Unicode white space around it
        {"secure", false},                        // no ";": no attributes
        {"Secure; Path=/", false},                // the name-value pair is not an attribute
        {"a=b; Secure=yes", false},
        {"a=b; insecure", false},
        {"a=b; Path=/secure", false},
        {"a=b", false},
        {"a=b;", false},
        {"", false},
    };
    for (const auto& [value, want] : cases) EXPECT_EQ(set_cookie_is_secure(value), want) << value;
}

TEST(ResponseText, EventPreviewIsTheFirstLineUpTo200CodePoints) {
    const std::string long_line(300, 'x');
    const std::string accents = [] {
        std::string s;
        // Two bytes per code point: a preview of 200 code points is 400 bytes long, so a cut
        // counted in bytes would fail.
        for (int i = 0; i < 250; ++i) s += "\xC3\xA9";
        return s;
    }();
    struct Case {
        std::string data;
        std::string preview;
    };
    const Case cases[] = {
        {"short", "short"},
        {"line one\nline two", "line one…"},
        {long_line, std::string(200, 'x') + "…"},
        {accents, accents.substr(0, 400) + "…"},
        {std::string(200, 'y'), std::string(200, 'y')},
    };
    // The ellipsis marks that something was left out, be it a further line or the rest of a long
    // one; exactly 200 characters get none.
    for (const Case& c : cases) EXPECT_EQ(sse_event_preview(c.data), c.preview) << c.data;
}

}  // namespace
}  // namespace tf
