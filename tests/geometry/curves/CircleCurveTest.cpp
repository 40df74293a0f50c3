/*
 * Checks a curve whose control points come from a point count, a radius and a signed sweep. The
 * tests follow one path: parameters arrive through setters, numbered parameters or a byte record,
 * ControlPoints fetches the resulting points, and those are compared with cosines and sines worked
 * out here. A circle is live or frozen: a live one derives its points from the parameters, a
 * frozen one keeps its vertices and ignores parameter writes. LiveCircle builds the byte records
 * that the round-trip and clamping tests share.
 */
#include "geometry/curves/CircleCurve.h"

#include "tests/geometry/CurveTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace circle_curve_test {

constexpr float kPi = 3.14159265f;

// The point count depends on whether the sweep closes the circle. A full turn of 8 steps gives 8
// points, because the ninth would fall on the first; a half turn of 8 steps gives 9, because both
// ends of the arc are needed.
TEST(CircleCurve, ArcsAndFullTurnsGenerateTheirPoints) {
    struct Case {
        int32_t count;
        float radius, sweep;
        bool flipped;
        size_t points;
        bool closed;
    };
    const Case cases[] = {
        {8, 1, 2 * kPi, false, 8, true}, {8, 1, kPi, false, 9, false},    {8, 2, -kPi, false, 9, false},
        {3, 1, 2 * kPi, true, 3, true},  {5, 3, kPi / 2, true, 6, false},
    };
    for (const Case& c : cases) {
        CZCircleCurve circle;
        circle.SetFlipped(c.flipped);
        circle.SetPointCount(c.count);
        circle.SetRadius(c.radius);
        circle.SetSweep(c.sweep);
        const std::vector<CZVector3> points = ControlPoints(circle);
        ASSERT_EQ(points.size(), c.points) << c.count << " " << c.sweep;
        EXPECT_EQ(circle.IsClosed(), c.closed) << c.sweep;
        // Flipping reverses the direction of travel but still starts at angle 0. A quarter turn in
        // 5 steps, flipped, runs from 0 to -90 degrees in steps of -18, so its 6 points have y at
        // or below zero.
        const float step = (c.flipped ? -c.sweep : c.sweep) / static_cast<float>(c.count);
        for (size_t i = 0; i < points.size(); ++i) {
            const double a = static_cast<double>(i) * step;
            EXPECT_NEAR(points[i].x, c.radius * std::cos(a), 1e-5) << i;
            EXPECT_NEAR(points[i].y, c.radius * std::sin(a), 1e-5) << i;
            EXPECT_EQ(points[i].z, 0.0f);
        }
    }
}

TEST(CircleCurve, ParametersAreClampedAndIgnoredWhileFrozen) {
    CZCircleCurve circle;
    EXPECT_EQ(circle.GetLong(zcurve::kCirclePointCount, 0), 8);
    EXPECT_EQ(circle.GetFloat(zcurve::kCircleRadius, 0), 1.0f);
    EXPECT_FLOAT_EQ(circle.GetFloat(zcurve::kCircleSweep, 0), 2 * kPi);
    // Counts are held within 3 to 10000: fewer than three points make no polygon, and the upper
    // limit bounds the work a single value can ask for.
    const std::pair<int32_t, int32_t> counts[] = {{0, 3}, {-5, 3}, {1 << 30, 10000}, {12, 12}};
    for (const auto& [asked, stored] : counts) {
        circle.SetLong(zcurve::kCirclePointCount, 0, asked);
        EXPECT_EQ(circle.GetPointCount(), stored) << asked;
    }
    // Sweeps are held within one turn either way, keeping their sign. NaN compares false with
    // every limit, so it needs its own outcome, a positive full turn.
    const std::pair<float, float> sweeps[] = {
        {7.0f, zcurve::kTwoPi}, {-9.0f, -zcurve::kTwoPi}, {std::nanf(""), zcurve::kTwoPi}, {1.0f, 1.0f}};
    for (const auto& [asked, stored] : sweeps) {
        circle.SetFloat(zcurve::kCircleSweep, 0, asked);
        EXPECT_EQ(circle.GetSweep(), stored) << asked;
    }
    // The loops above left a count of 12 and a sweep of 1 radian, an open arc, hence 12 + 1
    // points. The frozen circle must still show 13 after count 4 was asked for.
    EXPECT_EQ(ControlPoints(circle).size(), 13u);
    circle.SetFrozen(true);
    EXPECT_FALSE(circle.IsParamWritable(zcurve::kCircleRadius));
    circle.SetFloat(zcurve::kCircleRadius, 0, 5.0f);
    circle.SetLong(zcurve::kCirclePointCount, 0, 4);
    EXPECT_EQ(circle.GetRadius(), 1.0f);
    EXPECT_EQ(ControlPoints(circle).size(), 13u);
    circle.SetFrozen(false);
    EXPECT_TRUE(circle.IsParamWritable(zcurve::kCircleRadius));
    circle.SetRadius(5.0f);
    EXPECT_NEAR(ControlPoints(circle)[0].x, 5.0f, 1e-6f);
}

TEST(CircleCurve, EditingAPointFreezesTheCircle) {
    CZCircleCurve circle;
    ASSERT_EQ(ControlPoints(circle).size(), 8u);
    // Writing one position by hand has to freeze the circle, since the next rebuild from the
    // parameters would overwrite the edit. The radius set afterwards therefore leaves vertex 2
    // where it was put.
    circle.SetVct3At(zgeomparam::kPosition, 2, 0, {0, 7, 0});
    EXPECT_TRUE(circle.IsFrozen());
    circle.SetRadius(3.0f);
    EXPECT_EQ(ControlPoints(circle)[2], (CZVector3{0, 7, 0}));
}

// A live circle's record carries no vertices: its order is read before the
// circle rebuilds, and it is rebuilt from the parameters.
std::vector<uint8_t> LiveCircle(int32_t count, float radius, float sweep, int32_t level = 2) {
    // The order list must be as long as a rebuilt circle's for the record to come back byte for
    // byte, so it uses the clamped count plus one for an open arc. The raw count is still what
    // gets written further down, which lets callers store values out of range.
    std::vector<int32_t> order;
    // The threshold lies 0.01 below a full turn, so a sweep rounded slightly under 2 pi still
    // counts as closed. NaN fails this comparison and the one for the closed flag, giving no extra
    // point and a flag of false.
    const int32_t points = std::clamp(count, 3, 10000) + (std::fabs(sweep) < 6.2731853f ? 1 : 0);
    for (int32_t i = 0; i < points; ++i) order.push_back(i);
    return CurveEntityHead()
        .append(CurveGeometryHead(false, false, false))
        .append(CurveFields(order, level, std::fabs(sweep) > 6.2731853f))
        .i32(count)
        .f32(radius)
        .f32(sweep)
        .bytes;
}

TEST(CircleCurve, ALiveRecordReadsRegeneratesAndWritesBackByteForByte) {
    for (const std::vector<uint8_t>& record :
         {LiveCircle(8, 1.0f, zcurve::kTwoPi), LiveCircle(6, 2.5f, kPi / 3), LiveCircle(16, 0.5f, -kPi)}) {
        CZCircleCurve circle;
        ASSERT_EQ(ReadCurveRecord(circle, record), 7);
        EXPECT_EQ(circle.GetLevel(), 2);
        EXPECT_EQ(WriteCurveRecord(circle), record);
        CZCircleCurve copy;
        // The name is set by hand, so the byte comparison below does not depend on whether
        // CopyFrom carries it.
        copy.SetName("c");
        copy.CopyFrom(circle);
        EXPECT_EQ(copy.GetPointCount(), circle.GetPointCount());
        EXPECT_EQ(copy.GetRadius(), circle.GetRadius());
        EXPECT_EQ(copy.GetSweep(), circle.GetSweep());
        EXPECT_EQ(WriteCurveRecord(copy), record);
    }
    EXPECT_EQ(CZCircleCurve().GetRecordTag(), 20278);
}

TEST(CircleCurve, AFrozenRecordKeepsItsVertices) {
    // The stored vertices deliberately disagree with the parameters: three points are listed,
    // while count 8 with a half turn would generate nine. Getting three back shows that the
    // parameters were kept but not applied.
    const std::vector<uint8_t> record = CurveEntityHead()
                                            .append(CurveGeometryHead(true, false, true))
                                            .i32(3)
                                            .floats({1, 0, 0, 0, 1, 0, -1, 0, 0})
                                            .append(CurveFields({0, 1, 2}, 0, false))
                                            .i32(8)
                                            .f32(1)
                                            .f32(kPi)
                                            .bytes;
    CZCircleCurve circle;
    ASSERT_EQ(ReadCurveRecord(circle, record), 7);
    EXPECT_EQ(ControlPoints(circle).size(), 3u) << "frozen: not regenerated";
    EXPECT_EQ(WriteCurveRecord(circle), record);
}

TEST(CircleCurve, HostileCountsAndSweepsAreClamped) {
    struct Case {
        int32_t count;
        float sweep;
        int32_t storedCount;
        float storedSweep;
    };
    const Case cases[] = {
        {0, kPi, 3, kPi},
        {-5, kPi, 3, kPi},
        {1 << 30, 1.0f, 10000, 1.0f},
        {8, std::nanf(""), 8, zcurve::kTwoPi},
        {8, 1e30f, 8, zcurve::kTwoPi},
        {8, -1e30f, 8, -zcurve::kTwoPi},
    };
    for (const Case& c : cases) {
        CZCircleCurve circle;
        ASSERT_EQ(ReadCurveRecord(circle, LiveCircle(c.count, 1.0f, c.sweep, 31)), 7) << c.count;
        EXPECT_EQ(circle.GetPointCount(), c.storedCount);
        EXPECT_EQ(circle.GetSweep(), c.storedSweep);
        EXPECT_EQ(circle.GetLevel(), 10);
        // For count 1 << 30 and sweep 1 the stored count is 10000 and the arc is open, so 10001
        // points are expected. The 6.27 limit only has to separate full turns from the arcs in the
        // table.
        const size_t expected =
            static_cast<size_t>(c.storedCount) + (std::fabs(c.storedSweep) < 6.27f ? 1 : 0);
        EXPECT_EQ(ControlPoints(circle).size(), expected);
        EXPECT_GT(circle.GetTotalLength(), 0.0f);
    }
}

// A live circle whose record lists order entries beyond anything it has:
// nothing reads through them before it regenerates.
TEST(CircleCurve, OrderEntriesOfALiveCircleAreNeverUsedBeforeItRebuilds) {
    const std::vector<uint8_t> record = CurveEntityHead()
                                            .append(CurveGeometryHead(false, false, false))
                                            .append(CurveFields({5, 900000, 5}, 1, false))
                                            .i32(4)
                                            .f32(1)
                                            .f32(zcurve::kTwoPi)
                                            .bytes;
    CZCircleCurve circle;
    ASSERT_EQ(ReadCurveRecord(circle, record), 7);
    // Zero vertices shows that the read itself does not rebuild. The normal and the drawing are
    // asked for in exactly this state, with order entries that point at nothing.
    EXPECT_EQ(circle.GetVertexCount(), 0);
    EXPECT_EQ(circle.GetPlaneNormal(), (CZVector3{0, 0, 1}));
    CZRecordingPort port;
    circle.DrawControlPoints(nullptr, port, false);
    EXPECT_EQ(ControlPoints(circle).size(), 4u);
    // Nine points are 4 segments times 2 plus 1, the count of a closed curve at level 1. The
    // record said open, so the rebuild must also have replaced the closed flag; an open curve
    // would give 7.
    EXPECT_EQ(circle.GetSubdividedPoints().size(), 9u);
}

}  // namespace circle_curve_test
