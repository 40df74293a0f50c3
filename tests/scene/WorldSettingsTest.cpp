/*
 * Checks the ray-trace quality and light-tracing records through their setters, getters and stream
 * forms. A setter brings the value into its allowed set and bumps a change counter only if the
 * stored value really differs. Read bypasses those setter rules and picks its layout from the
 * stream version, leaving fields that the version lacks at their earlier value or a fixed one.
 * Expected values therefore depend on the defaults of a fresh record, which several tests use as
 * their baseline.
 */
#include "scene/WorldSettings.h"

#include <gtest/gtest.h>

#include <vector>

#include "foundation/IMemoryStream.h"
#include "foundation/OStream.h"

using Bytes = std::vector<uint8_t>;

TEST(RayTraceQuality, SettersApplyTheirRulesAndBumpOnRealChangesOnly) {
    // Each parameter has its own rule. 30003101 clamps to 0..10, and 30003107 raises 10 to 50.
    // 30003108 falls back to 2 instead of clamping, so 4 gives 2 and not 3. The 30003109 rows fit
    // the nearest allowed step with ties going down: 7 is two away from both 5 and 9 and becomes
    // 5, while 13 is nearer to 16 than to 9.
    struct Case {
        CZParamID id;
        int32_t set;
        int32_t stored;
    } cases[] = {
        {30003101, 12, 10}, {30003101, -3, 0},  {30003102, 7, 7},   {30003108, 0, 2},     {30003108, 4, 2},
        {30003108, 3, 3},   {30003109, 7, 5},   {30003109, 8, 9},   {30003109, 300, 256}, {30003109, -4, 1},
        {30003109, 12, 9},  {30003109, 13, 16}, {30003107, 10, 50}, {30003107, 900, 900},
    };
    for (const Case& c : cases) {
        CZRayTraceQuality q;
        const int32_t a = q.counterA, b = q.counterB;
        EXPECT_TRUE(q.SetLong(c.id, c.set));
        int32_t out = 0;
        EXPECT_TRUE(q.GetLong(c.id, out));
        EXPECT_EQ(out, c.stored) << c.id << " <- " << c.set;
        // Exactly one of the two counters may move, by one. A value that is corrected to the
        // default counts as no change: 30003108 set to 0 stores 2, which a fresh record already
        // holds.
        const bool changed = (q.counterA - a) + (q.counterB - b) == 1;
        CZRayTraceQuality fresh;
        int32_t before = 0;
        fresh.GetLong(c.id, before);
        EXPECT_EQ(changed, before != c.stored) << c.id << " <- " << c.set;
        q.SetLong(c.id, c.set);  // the same value again bumps nothing
        EXPECT_EQ((q.counterA - a) + (q.counterB - b), changed ? 1 : 0);
    }
    CZRayTraceQuality q;
    q.SetFloat(30003110, 3.0f);
    q.SetFloat(30003114, -1.0f);
    float f = 0;
    q.GetFloat(30003110, f);
    EXPECT_EQ(f, 1.0f);
    q.GetFloat(30003114, f);
    EXPECT_EQ(f, 0.0f);
    EXPECT_FALSE(q.SetLong(30003001, 1)) << "not a field of the record";
    q.SetBool(30003104, false);
    EXPECT_EQ(q.counterB, 1);
}

TEST(RayTraceQuality, RenderModeMapsPageValuesToInternalCodes) {
    // Setting and reading are not inverse mappings: page value 2 is kept as code 1, which reads
    // back as 3. Values out of range are clamped first, so -5 acts as 0 (code 2) and 99 as 8. The
    // default code is 5, so only the last row leaves the shader flag false.
    struct Case {
        int32_t set, internal, reads;
    } cases[] = {{2, 1, 3}, {6, 7, 7}, {0, 2, 0}, {4, 0, 4}, {-5, 2, 0}, {99, 8, 8}, {5, 5, 5}};
    for (const Case& c : cases) {
        CZRayTraceQuality q;
        bool shaders = false;
        q.SetLong(30003106, c.set, &shaders);
        EXPECT_EQ(q.renderMode, c.internal) << c.set;
        EXPECT_EQ(shaders, c.internal != 5) << "only a change refreshes the shaders";
        int32_t out = -1;
        q.GetLong(30003106, out);
        EXPECT_EQ(out, c.reads) << c.set;
    }
}

TEST(RayTraceQuality, StreamLayoutsFollowTheVersion) {
    // 5.0.2: five flags, depths, time value, interval, mode, level, samples, two fractions.
    CZRayTraceQuality q;
    q.SetBool(30003112, false);
    q.SetLong(30003101, 3);
    CZOMemoryStream out;
    ASSERT_EQ(q.Write(out), 7);
    // After the flag byte come depths 3 and 1, time value 100.0, interval 500 (0x01F4), mode 5,
    // level 2, samples 5 and the fractions 0.1 and 0.05, all little-endian.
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
    // Both flags start false so that the read shows which one the old flag byte carries.
    r53.enabled = false;
    r53.flag1 = false;
    ASSERT_EQ(r53.Read(in53), 7);
    EXPECT_TRUE(r53.flag1);
    EXPECT_FALSE(r53.enabled) << "the enabled flag keeps its value";
    // This layout stores no time value, so Read puts in a fixed one.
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
    EXPECT_EQ(r52.level, 2);
    // Cutting the 14-byte block at every shorter length, the empty one included, proves that no
    // field may be missing.
    for (size_t cut = 0; cut < v52.size(); ++cut) {
        CZIMemoryStream s(v52.data(), cut);
        s.SetVersion(3, 0, 52, 0);
        CZRayTraceQuality t;
        EXPECT_EQ(t.Read(s), -4) << cut;
    }
}

TEST(RayTraceQuality, ValuesReadAsIsAnswerNegativeLongsAs2147483647) {
    // The first long is -1, which SetLong would have raised to 0.
    const Bytes bytes = {0x1F, 0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0,
                         0,    5,    2,    5,    0,    0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    CZIMemoryStream in(bytes.data(), bytes.size());
    in.SetVersion(5, 0, 7, 0);
    CZRayTraceQuality q;
    ASSERT_EQ(q.Read(in), 7);
    EXPECT_EQ(q.depth1, -1) << "stored without the setter rules";
    int32_t out = 0;
    q.GetLong(30003101, out);
    EXPECT_EQ(out, 2147483647);
}

TEST(LightTracing, SettersAndStreamForm) {
    CZLightTracing t;
    t.SetLong(30003202, 10);
    EXPECT_EQ(t.count, 1000);
    t.SetLong(30003203, 0);
    EXPECT_EQ(t.steps, 1);
    // Corrected to 1 again, so only the count and the first steps change have bumped the counter.
    t.SetLong(30003203, -7);
    EXPECT_EQ(t.steps, 1);
    EXPECT_EQ(t.counter, 2);
    t.SetFloat(30003206, 2.0f);
    CZOMemoryStream out;
    ASSERT_EQ(t.Write(out), 7);
    EXPECT_EQ(out.Bytes().size(), 17u) << "the factor is not stored";
    CZIMemoryStream in(out.Bytes().data(), out.Bytes().size());
    CZLightTracing r;
    ASSERT_EQ(r.Read(in), 7);
    EXPECT_EQ(r.count, 1000);
    EXPECT_EQ(r.factor, 0.0f);
    EXPECT_EQ(r.counter, 1);
    r.Reset();
    EXPECT_EQ(r.steps, 10);
    EXPECT_EQ(r.counter, 2);
}
