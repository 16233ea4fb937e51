#include "base/civil_time.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <random>
#include <string>

namespace tf {
namespace {

struct DateCase {
    std::int64_t seconds;
    const char* want;
};

constexpr DateCase DATE_CASES[] = {
    {0, "1970-01-01"},
    {86399, "1970-01-01"},
    {86400, "1970-01-02"},
    {-1, "1969-12-31"},
    {-86400, "1969-12-31"},
    {-86401, "1969-12-30"},
    {951782400, "2000-02-29"},  // 00:00:00 of a leap day ...
    {951782399, "2000-02-28"},  // ... and one second earlier
    {951868799, "2000-02-29"},
    {951868800, "2000-03-01"},
    {-2203891200, "1900-03-01"},  // 1900 is no leap year
    {-2203891201, "1900-02-28"},
    {1700000000, "2023-11-14"},
    {-62135596800, "0001-01-01"},
    {-62135596801, "0000-12-31"},
    {-62167219200, "0000-01-01"},
    {-62167219201, "-001-12-31"},
    {253402300799, "9999-12-31"},
    {253402300800, "10000-01-01"},
    {INT64_MAX, "292277026596-12-04"},
    {INT64_MIN, "-292277022657-01-27"},
    {INT64_MIN + 1, "-292277022657-01-27"},
};

void expect_date_cases() {
    for (const DateCase& c : DATE_CASES) {
        EXPECT_EQ(civil_date_text(utc_date_from_unix_seconds(c.seconds)), c.want) << c.seconds;
    }
}

TEST(UtcDate, Cases) {
    expect_date_cases();
}

// The local time zone of the process plays no part; the zones lie far east and west of UTC,
// so that a local date would differ from the UTC date around midnight.
TEST(UtcDate, SameUnderOtherTimeZones) {
    const char* saved = std::getenv("TZ");
    const std::string old = saved ? saved : "";
    for (const char* zone : {"EAST-14", "WEST+12"}) {
        ::setenv("TZ", zone, 1);
        ::tzset();
        SCOPED_TRACE(zone);
        expect_date_cases();
    }
    if (saved) {
        ::setenv("TZ", old.c_str(), 1);
    } else {
        ::unsetenv("TZ");
    }
    ::tzset();
}

// Against the standard library's calendar over the years it can name (-32767 to 32767).
TEST(UtcDate, AgreesWithTheStandardCalendar) {
    using namespace std::chrono;
    std::mt19937_64 rng(20240229);
    const std::int64_t lo =
        duration_cast<seconds>(sys_days{year{-32767} / 1 / 1}.time_since_epoch()).count();
    const std::int64_t hi =
        duration_cast<seconds>(sys_days{year{32767} / 12 / 31}.time_since_epoch()).count();
    std::uniform_int_distribution<std::int64_t> pick(lo, hi);
    for (int i = 0; i < 200000; ++i) {
        const std::int64_t s = pick(rng);
        const year_month_day ymd{floor<days>(sys_seconds{seconds{s}})};
        const CivilDate want{static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                             static_cast<unsigned>(ymd.day())};
        ASSERT_EQ(utc_date_from_unix_seconds(s), want) << s;
    }
}

}  // namespace
}  // namespace tf
