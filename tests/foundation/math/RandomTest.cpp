#include "foundation/math/Random.h"

#include "platform/system/TimeSource.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace random_test {

std::vector<int32_t> Draws(int n) {
    std::vector<int32_t> out;
    for (int i = 0; i < n; ++i) out.push_back(ZRandom());
    return out;
}

TEST(RandomTest, TheSameSeedGivesTheSameDrawsAndAnotherSeedOthers) {
    ZSeedRandom(12345);
    const auto a = Draws(100);
    ZSeedRandom(12345);
    EXPECT_EQ(Draws(100), a);
    ZSeedRandom(12346);
    EXPECT_NE(Draws(100), a);
}

TEST(RandomTest, SeedingFromTimeUsesTheEnginesClock) {
    CZManualClock clock(987654);
    ZSetTimeSource(&clock);
    ZSeedRandomFromTime();
    const auto fromTime = Draws(20);
    ZSetTimeSource(nullptr);
    ZSeedRandom(987654);
    EXPECT_EQ(Draws(20), fromTime);
}

// Draws cover 0 ... 32767 with both ends, evenly: a chi-square test over 64
// equal bins (63 degrees of freedom; 110 is beyond the 0.9999 quantile) and
// a test that consecutive draws are not correlated (their pairs over an 8 x 8
// grid, 63 degrees of freedom as well).
TEST(RandomTest, DrawsAreUniformOverTheWholeRangeAndConsecutiveDrawsIndependent) {
    ZSeedRandom(2024);
    constexpr int kN = 1 << 20;
    std::array<int, 64> bins{};
    std::array<int, 64> pairs{};
    bool sawLow = false, sawHigh = false;
    int32_t previous = ZRandom();
    for (int i = 0; i < kN; ++i) {
        const int32_t r = ZRandom();
        ASSERT_GE(r, 0);
        ASSERT_LE(r, kRandomMax);
        sawLow |= r == 0;
        sawHigh |= r == kRandomMax;
        ++bins[static_cast<size_t>(r >> 9)];
        ++pairs[static_cast<size_t>((previous >> 12) * 8 + (r >> 12))];
        previous = r;
    }
    EXPECT_TRUE(sawLow);
    EXPECT_TRUE(sawHigh);
    auto chi2 = [](const std::array<int, 64>& h, double expected) {
        double s = 0;
        for (int c : h) s += (c - expected) * (c - expected) / expected;
        return s;
    };
    EXPECT_LT(chi2(bins, kN / 64.0), 110.0);
    EXPECT_LT(chi2(pairs, kN / 64.0), 110.0);
}

}  // namespace random_test
