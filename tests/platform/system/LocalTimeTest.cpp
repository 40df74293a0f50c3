#include "platform/system/LocalTime.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace local_time_test {

// Sets the process time zone for one test and puts the old one back.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) m_old = old, m_had = true;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ScopedTimeZone() {
        if (m_had)
            setenv("TZ", m_old.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::string m_old;
    bool m_had = false;
};

struct ZTimeCase {
    const char* zone;
    int64_t instant;
    ZLocalDateTime expected;
};

// Civil dates worked out independently of the C library (UTC plus the zone's offset).
const ZTimeCase kCases[] = {
    {"UTC0", 0, {1970, 1, 1, 0, 0, 0}},
    {"UTC0", 951825600, {2000, 2, 29, 12, 0, 0}},
    {"UTC0", 1781234567, {2026, 6, 12, 3, 22, 47}},
    // Central European time: summer time in June (UTC+2), winter time in March (UTC+1).
    {"CET-1CEST,M3.5.0,M10.5.0/3", 1781234567, {2026, 6, 12, 5, 22, 47}},
    {"CET-1CEST,M3.5.0,M10.5.0/3", 1804377599, {2027, 3, 7, 0, 59, 59}},
};

TEST(LocalTimeTest, AnInstantGivesTheCivilDateAndTimeOfTheProcessTimeZone) {
    for (const ZTimeCase& c : kCases) {
        SCOPED_TRACE(std::string(c.zone) + " at " + std::to_string(c.instant));
        ScopedTimeZone zone(c.zone);
        ZLocalDateTime t;
        ASSERT_TRUE(ZLocalDateTimeAt(c.instant, t));
        EXPECT_EQ(t.year, c.expected.year);
        EXPECT_EQ(t.month, c.expected.month);
        EXPECT_EQ(t.day, c.expected.day);
        EXPECT_EQ(t.hours, c.expected.hours);
        EXPECT_EQ(t.minutes, c.expected.minutes);
        EXPECT_EQ(t.seconds, c.expected.seconds);
    }
}

TEST(LocalTimeTest, TheInstalledClockGivesNowAndNullRestoresTheSystemClock) {
    ScopedTimeZone zone("UTC0");
    CZFixedWallClock fixed(951825600);
    ZSetWallClock(&fixed);
    ZLocalDateTime t;
    ASSERT_TRUE(ZGetLocalDateTime(t));
    EXPECT_EQ(t.year, 2000);
    EXPECT_EQ(t.day, 29);
    ZSetWallClock(nullptr);

    int64_t before = 0, now = 0;
    ASSERT_TRUE(ZGetWallClock().NowEpochSeconds(now));
    before = static_cast<int64_t>(std::time(nullptr));
    EXPECT_LE(std::llabs(now - before), 2);
    ASSERT_TRUE(ZGetLocalDateTime(t));
    EXPECT_GE(t.year, 2024);
}

}  // namespace local_time_test
