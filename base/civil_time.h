// Calendar dates of Unix times in UTC, proleptic Gregorian, for every signed 64-bit second
// count. Pure arithmetic: no time zone, no C library time functions.
#pragma once

#include <cstdint>
#include <string>

namespace tf {

struct CivilDate {
    std::int64_t year = 1970;  // astronomical numbering: year 0 is 1 BC
    unsigned month = 1;        // 1-12
    unsigned day = 1;          // 1-31
    bool operator==(const CivilDate&) const = default;
};

// The UTC date of the instant `seconds` after the Unix epoch (negative: before it).
CivilDate utc_date_from_unix_seconds(std::int64_t seconds);
// "%04d-%02d-%02d" of the date ("-001-12-31" for the year -1).
std::string civil_date_text(const CivilDate& date);

}  // namespace tf
