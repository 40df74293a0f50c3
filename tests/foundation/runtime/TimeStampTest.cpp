/*
 * Checks time stamps held as seconds and milliseconds: their distance, adding to them and reading
 * the clock, with the limits of 32-bit values.
 */
#include "foundation/runtime/TimeStamp.h"

#include "platform/system/TimeSource.h"

#include <gtest/gtest.h>

namespace time_stamp_test {

TEST(TimeStampTest, AbsoluteDifferenceIsTheSameInEitherOrder) {
    const CZTimeStamp a(10, 500), b(12, 250);
    // Two seconds less 250 ms: 2000 - 250 = 1750.
    EXPECT_EQ(a.AbsDiffMilliseconds(b), 1750);
    EXPECT_EQ(b.AbsDiffMilliseconds(a), 1750);
    EXPECT_EQ(a.AbsDiffMilliseconds(a), 0);
}

TEST(TimeStampTest, StampsTooFarApartAnswerTheLargestLong) {
    const CZTimeStamp a(0, 999);
    // The expected value is 2145338000 - 999, so the limit is 2145338 seconds; one second more
    // gives INT32_MAX.
    EXPECT_EQ(a.AbsDiffMilliseconds(CZTimeStamp(CZTimeStamp::kMaxSecondsApart, 0)), 2145337001);
    EXPECT_EQ(a.AbsDiffMilliseconds(CZTimeStamp(CZTimeStamp::kMaxSecondsApart + 1, 0)), INT32_MAX);
    EXPECT_EQ(CZTimeStamp(INT32_MAX, 0).AbsDiffMilliseconds(CZTimeStamp(0, 0)), INT32_MAX);
}

TEST(TimeStampTest, AddingMillisecondsCarriesIntoSecondsAndNeverOverflows) {
    CZTimeStamp t(0, 600);
    // 600 + 1500 = 2100 ms, so two seconds are carried and 100 ms stay.
    t.AddMilliseconds(1500);
    EXPECT_EQ(t.seconds, 2);
    EXPECT_EQ(t.milliseconds, 100);
    t.AddMilliseconds(899);
    EXPECT_EQ(t.seconds, 2);
    EXPECT_EQ(t.milliseconds, 999);
    CZTimeStamp big(INT32_MAX - 1, 0);
    big.AddMilliseconds(UINT32_MAX);
    // The seconds stop at INT32_MAX instead of wrapping to a negative number.
    EXPECT_EQ(big.seconds, INT32_MAX);
    EXPECT_LT(big.milliseconds, 1000);
}

TEST(TimeStampTest, NowComesFromTheEngineClock) {
    CZManualClock clock(123456);
    ZSetTimeSource(&clock);
    const CZTimeStamp now(true);
    EXPECT_EQ(now.seconds, 123);
    EXPECT_EQ(now.milliseconds, 456);
    const CZTimeStamp zero;
    EXPECT_EQ(zero.seconds, 0);
    EXPECT_EQ(zero.milliseconds, 0);
    // The clock is a local object, so it is taken out of use before it goes.
    ZSetTimeSource(nullptr);
}

}  // namespace time_stamp_test
