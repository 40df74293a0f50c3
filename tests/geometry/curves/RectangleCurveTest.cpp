/*
 * Checks a four-corner curve centred on the origin and generated from a width and a height.
 * Setters and byte records feed the parameters, and the corners, length, normal and rewritten
 * bytes are compared with exact values. As long as the curve is not frozen, its corners follow the
 * parameters.
 */
#include "geometry/curves/RectangleCurve.h"

#include "tests/geometry/CurveTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace rectangle_curve_test {

TEST(RectangleCurve, CornersRunCounterClockwiseUnlessFlipped) {
    CZRectangleCurve rectangle;
    // The defaults are width 4 and height 2, so the corners lie at x = ±2 and y = ±1 and the
    // perimeter is 12.
    EXPECT_EQ(ControlPoints(rectangle),
              (std::vector<CZVector3>{{2, 1, 0}, {-2, 1, 0}, {-2, -1, 0}, {2, -1, 0}}));
    EXPECT_TRUE(rectangle.IsClosed());
    EXPECT_EQ(rectangle.GetTotalLength(), 12.0f);
    EXPECT_EQ(rectangle.GetPlaneNormal(), (CZVector3{0, 0, 1}));

    rectangle.SetFlipped(true);
    rectangle.SetFloat(zcurve::kRectangleWidth, 0, 6.0f);
    EXPECT_EQ(ControlPoints(rectangle),
              (std::vector<CZVector3>{{3, -1, 0}, {-3, -1, 0}, {-3, 1, 0}, {3, 1, 0}}));
    EXPECT_EQ(rectangle.GetPlaneNormal(), (CZVector3{0, 0, -1}));

    rectangle.SetFrozen(true);
    EXPECT_FALSE(rectangle.IsParamWritable(zcurve::kRectangleHeight));
    // Frozen, the rectangle ignores the new height and still reports the default 2.
    rectangle.SetHeight(9.0f);
    EXPECT_EQ(rectangle.GetFloat(zcurve::kRectangleHeight, 0), 2.0f);
}

TEST(RectangleCurve, ALiveRecordReadsAndWritesBackByteForByte) {
    const std::vector<uint8_t> record = CurveEntityHead()
                                            .append(CurveGeometryHead(false, false, false))
                                            .append(CurveFields({0, 1, 2, 3}, 3, true))
                                            .f32(1.5f)
                                            .f32(0.25f)
                                            .bytes;
    CZRectangleCurve rectangle;
    ASSERT_EQ(ReadCurveRecord(rectangle, record), 7);
    EXPECT_EQ(rectangle.GetWidth(), 1.5f);
    EXPECT_EQ(rectangle.GetHeight(), 0.25f);
    // Four closed segments at level 3 give 4 * 8 + 1 = 33 points.
    EXPECT_EQ(rectangle.GetSubdividedPoints().size(), 33u);
    EXPECT_EQ(WriteCurveRecord(rectangle), record);
    CZRectangleCurve copy;
    copy.SetName("c");
    copy.CopyFrom(rectangle);
    EXPECT_EQ(WriteCurveRecord(copy), record);
    EXPECT_EQ(rectangle.GetRecordTag(), 20280);
    EXPECT_EQ(rectangle.GetRecordEndTag(), 20281);

    // The loop stops one byte short of the full record, so each prefix must fail. A failed read
    // still has to leave a live rectangle that produces its four corners.
    for (size_t n = 0; n < record.size(); ++n) {
        CZRectangleCurve cut;
        EXPECT_LT(ReadCurveRecord(cut, {record.begin(), record.begin() + static_cast<std::ptrdiff_t>(n)}), 0);
        EXPECT_EQ(ControlPoints(cut).size(), 4u);
    }
}

}  // namespace rectangle_curve_test
