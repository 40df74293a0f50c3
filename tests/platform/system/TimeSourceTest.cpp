/*
 * Checks that process time reads come from an installed manual clock until null removes it.
 */
#include "platform/system/TimeSource.h"

#include <gtest/gtest.h>

namespace time_source_test {

TEST(TimeSourceTest, AnInstalledManualClockIsTheProcessClockUntilRemoved) {
    CZManualClock clock(42);
    ZSetTimeSource(&clock);
    EXPECT_EQ(ZNowMilliseconds(), 42u);
    clock.Advance(8);
    EXPECT_EQ(ZNowMilliseconds(), 50u);
    ZSetTimeSource(nullptr);
    const uint32_t a = ZNowMilliseconds();
    const uint32_t b = ZNowMilliseconds();
    // Subtracting before the signed cast keeps this true across a 32-bit wrap.
    EXPECT_GE(static_cast<int32_t>(b - a), 0);
}

}  // namespace time_source_test
