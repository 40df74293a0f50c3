/*
 * Tests the two settings records on their own, without a world around them: what the setters make
 * of out-of-range values, when the change counters move, and the exact bytes of each stream
 * layout. Setters clamp and bump a counter only if the stored value changes, while reading stores
 * values as they come and bumps once. Stream versions are set before reading, since they select
 * the layout.
 */
#include "scene/world/WorldSettings.h"

#include "foundation/streams/IMemoryStream.h"
#include "foundation/streams/OStream.h"

#include <gtest/gtest.h>

#include <vector>

namespace world_settings_test {

using Bytes = std::vector<uint8_t>;

TEST(RayTraceQuality, SettersApplyTheirRulesAndBumpOnRealChangesOnly) {
    using Q = CZRayTraceQuality;
    struct Case {
        // Member pointers let one loop run each setter with its matching getter, so a new case
        // needs only a new row.
        void (Q::*set)(int32_t);
        int32_t (Q::*get)() const;
        const char* name;
        int32_t value;
        int32_t stored;
    } cases[] = {
        {&Q::SetDepth1, &Q::GetDepth1, "depth 1", 12, 10},
        {&Q::SetDepth1, &Q::GetDepth1, "depth 1", -3, 0},
        {&Q::SetDepth2, &Q::GetDepth2, "depth 2", 7, 7},
        {&Q::SetLevel, &Q::GetLevel, "level", 0, 2},
        {&Q::SetLevel, &Q::GetLevel, "level", 4, 2},
        {&Q::SetLevel, &Q::GetLevel, "level", 3, 3},
        {&Q::SetSamples, &Q::GetSamples, "samples", 7, 5},
        {&Q::SetSamples, &Q::GetSamples, "samples", 8, 9},
        {&Q::SetSamples, &Q::GetSamples, "samples", 300, 256},
        {&Q::SetSamples, &Q::GetSamples, "samples", -4, 1},
        {&Q::SetSamples, &Q::GetSamples, "samples", 12, 9},
        {&Q::SetSamples, &Q::GetSamples, "samples", 13, 16},
        {&Q::SetInterval, &Q::GetInterval, "interval", 10, 50},
        {&Q::SetInterval, &Q::GetInterval, "interval", 900, 900},
    };
    for (const Case& c : cases) {
        // Each case starts from construction values, which decide whether a bump is due. A level
        // of 0 becomes 2, already the default, so nothing is bumped; an interval of 10 becomes 50
        // instead of 500 and is.
        Q q;
        const int32_t a = q.counterA, b = q.counterB;
        (q.*c.set)(c.value);
        EXPECT_EQ((q.*c.get)(), c.stored) << c.name << " <- " << c.value;
        // The two counters are added up because the setters don't share one. The sum shows a
        // single bump without saying which counter took it.
        const bool changed = (q.counterA - a) + (q.counterB - b) == 1;
        const Q fresh;
        EXPECT_EQ(changed, (fresh.*c.get)() != c.stored) << c.name << " <- " << c.value;
        (q.*c.set)(c.value);  // the same value again bumps nothing
        EXPECT_EQ((q.counterA - a) + (q.counterB - b), changed ? 1 : 0);
    }
    Q q;
    q.SetFraction1(3.0f);
    q.SetTimeValue(-1.0f);
    EXPECT_EQ(q.GetFraction1(), 1.0f);
    EXPECT_EQ(q.GetTimeValue(), 0.0f);
    q.SetFlag2(false);
    // All three calls change a default, yet this counter stands at 1, so not every setter bumps
    // it.
    EXPECT_EQ(q.counterB, 1);
}

TEST(RayTraceQuality, RenderModeMapsPageValuesToInternalCodes) {
    struct Case {
        int32_t set, internal, reads;
    } cases[] = {{2, 1, 3}, {6, 7, 7}, {0, 2, 0}, {4, 0, 4}, {-5, 2, 0}, {99, 8, 8}, {5, 5, 5}};
    for (const Case& c : cases) {
        CZRayTraceQuality q;
        const bool changed = q.SetRenderMode(c.set);
        EXPECT_EQ(q.renderMode, c.internal) << c.set;
        // 5 is the code a new record starts with, so only the last case counts as unchanged.
        EXPECT_EQ(changed, c.internal != 5) << "only a change refreshes the shaders";
        EXPECT_EQ(q.GetRenderMode(), c.reads) << c.set;
    }
}

TEST(RayTraceQuality, StreamLayoutsFollowTheVersion) {
    // 5.0.2: five flags, depths, time value, interval, mode, level, samples, two fractions.
    CZRayTraceQuality q;
    q.SetEnabled(false);
    q.SetDepth1(3);
    CZOMemoryStream out;
    ASSERT_EQ(q.Write(out), 7);
    // 0x16 is binary 10110: enabled off, flags 1, 2 and 4 on. Numbers are little-endian, so 0xF4,
    // 1, 0, 0 is the interval 500 and 0, 0, 0xC8, 0x42 the float 100.
    const Bytes expected = {0x16, 3, 0, 0, 0, 1, 0, 0,    0,    0,    0,    0xC8, 0x42, 0xF4, 1,   0,
                            0,    5, 2, 5, 0, 0, 0, 0xCD, 0xCC, 0xCC, 0x3D, 0xCD, 0xCC, 0x4C, 0x3D};
    EXPECT_EQ(out.Bytes(), expected);
    CZIMemoryStream in(expected.data(), expected.size());
    in.SetVersion(5, 0, 7, 0);
    CZRayTraceQuality r;
    ASSERT_EQ(r.Read(in), 7);
    EXPECT_FALSE(r.enabled);
    EXPECT_EQ(r.depth1, 3);
    EXPECT_EQ(r.counterA, 1);

    // 3.0.53: four flags (bit 0 is flag 1), no time value, level, samples, fraction 1.
    const Bytes v53 = {0x01, 2, 0, 0, 0, 3, 0, 0, 0, 0x2C, 1, 0, 0, 8, 3, 9, 0, 0, 0, 0, 0, 0, 0x3F};
    CZIMemoryStream in53(v53.data(), v53.size());
    in53.SetVersion(3, 0, 53, 0);
    CZRayTraceQuality r53;
    // Both are turned off beforehand so that the results differ: flag 1 must come on from bit 0,
    // and enabled must stay as it was.
    r53.enabled = false;
    r53.flag1 = false;
    ASSERT_EQ(r53.Read(in53), 7);
    EXPECT_TRUE(r53.flag1);
    EXPECT_FALSE(r53.enabled) << "the enabled flag keeps its value";
    EXPECT_EQ(r53.timeValue, 170688.0f);
    EXPECT_EQ(r53.interval, 300);
    EXPECT_EQ(r53.renderMode, 8);
    EXPECT_EQ(r53.level, 3);
    EXPECT_EQ(r53.samples, 9);
    EXPECT_EQ(r53.fraction1, 0.5f);
    EXPECT_EQ(in53.BytesRemaining(), 0);

    // 3.0.52: three flags, and nothing after the render mode.
    const Bytes v52 = {0x06, 1, 0, 0, 0, 1, 0, 0, 0, 0x2C, 1, 0, 0, 5};
    CZIMemoryStream in52(v52.data(), v52.size());
    in52.SetVersion(3, 0, 52, 0);
    CZRayTraceQuality r52;
    ASSERT_EQ(r52.Read(in52), 7);
    EXPECT_FALSE(r52.flag1);
    EXPECT_TRUE(r52.flag2 && r52.flag3);
    // The level isn't in these 14 bytes and keeps its default of 2.
    EXPECT_EQ(r52.level, 2);
    for (size_t cut = 0; cut < v52.size(); ++cut) {
        CZIMemoryStream s(v52.data(), cut);
        s.SetVersion(3, 0, 52, 0);
        CZRayTraceQuality t;
        EXPECT_EQ(t.Read(s), -4) << cut;
    }
}

TEST(RayTraceQuality, ValuesReadAsIsAnswerNegativeLongsAs2147483647) {
    // The four 0xFF bytes after the flags make depth 1 equal to -1, a value SetDepth1 would have
    // raised to 0.
    const Bytes bytes = {0x1F, 0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0,
                         0,    5,    2,    5,    0,    0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    CZIMemoryStream in(bytes.data(), bytes.size());
    in.SetVersion(5, 0, 7, 0);
    CZRayTraceQuality q;
    ASSERT_EQ(q.Read(in), 7);
    EXPECT_EQ(q.depth1, -1) << "stored without the setter rules";
    EXPECT_EQ(q.GetDepth1(), 2147483647);
}

TEST(LightTracing, SettersAndStreamForm) {
    CZLightTracing t;
    t.SetCount(10);
    EXPECT_EQ(t.count, 1000);
    t.SetSteps(0);
    EXPECT_EQ(t.steps, 1);
    t.SetSteps(-7);
    EXPECT_EQ(t.steps, 1);
    // Three setter calls but two bumps: the second SetSteps clamps to the 1 that is already
    // stored.
    EXPECT_EQ(t.counter, 2);
    t.SetFactor(2.0f);
    CZOMemoryStream out;
    ASSERT_EQ(t.Write(out), 7);
    EXPECT_EQ(out.Bytes().size(), 17u) << "the factor is not stored";
    CZIMemoryStream in(out.Bytes().data(), out.Bytes().size());
    CZLightTracing r;
    ASSERT_EQ(r.Read(in), 7);
    EXPECT_EQ(r.count, 1000);
    // t had a factor of 2, but r keeps its default because the 17 bytes don't include it.
    EXPECT_EQ(r.factor, 0.0f);
    EXPECT_EQ(r.counter, 1);
    r.Reset();
    // Reset gives 10 steps, not the 4 of a new record, and bumps the counter once more.
    EXPECT_EQ(r.steps, 10);
    EXPECT_EQ(r.counter, 2);
}

}  // namespace world_settings_test
