#include "base/civil_time.h"

#include <fmt/format.h>

namespace tf {

namespace {

// Division rounding towards minus infinity.
constexpr std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    const std::int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// The date `days` days after 1970-01-01.
CivilDate civil_from_days(std::int64_t days) {
    // Counted in 400-year eras from 0000-03-01, so that the leap day ends each year. Every
    // day count that a 64-bit second count reaches (|days| < 2^47) stays far from overflow.
    const std::int64_t z = days + 719468;
    const std::int64_t era = floor_div(z, 146097);
    const std::int64_t doe = z - era * 146097;                                       // [0, 146096]
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;  // [0, 399]
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);                // [0, 365]
    const std::int64_t mp = (5 * doy + 2) / 153;  // [0, 11], March = 0
    CivilDate date;
    date.day = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
    date.month = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
    date.year = yoe + era * 400 + (date.month <= 2 ? 1 : 0);
    return date;
}

}  // namespace

CivilDate utc_date_from_unix_seconds(std::int64_t seconds) {
    return civil_from_days(floor_div(seconds, 86400));
}

std::string civil_date_text(const CivilDate& date) {
    return fmt::format("{:04}-{:02}-{:02}", date.year, date.month, date.day);
}

}  // namespace tf
