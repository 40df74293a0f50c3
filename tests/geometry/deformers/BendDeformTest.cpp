/*
 * Tests the bend deformer against an independently computed bend, and checks its parameter limits,
 * timed interaction and stream records. The geometric cases fill a geometry with points, wrap it
 * in a posed shape, target the bend at that shape, call Evaluate, and compare the moved vertices
 * with ClosedForm or with a known property of the curve. Targeting comes before the length is set,
 * because targeting itself takes a length from the geometry's box. Each bend is declared after the
 * geometry and owner it works on, so it is destroyed before them.
 */
#include "geometry/deformers/BendDeform.h"

#include "foundation/runtime/Result.h"
#include "foundation/streams/IMemoryStream.h"
#include "foundation/streams/OStream.h"
#include "geometry/meshes/MeshSurface.h"
#include "geometry/modifiers/CopyGeometry.h"
#include "geometry/primitives/MeshCube.h"
#include "platform/system/TimeSource.h"
#include "tests/geometry/MeshTestSupport.h"
#include "tests/geometry/ModifierTestSupport.h"
#include "tests/scene/SceneTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace bend_deform_test {

using namespace zmodtest;

// Gives 9 x 23 x 3 = 621 points spanning x -2 to 2, y -3 to 8 and z -1 to 1. The upper y bound is
// what the first test expects as the default length.
std::vector<CZVector3> GridPoints() {
    std::vector<CZVector3> points;
    for (int i = 0; i <= 8; ++i)
        for (int j = 0; j <= 22; ++j)
            for (int k = 0; k <= 2; ++k) points.push_back({-2.0f + 0.5f * i, -3.0f + 0.5f * j, -1.0f + k});
    return points;
}

// Replaces no faces, only adds bare vertices: the slots are inserted first so that every index
// written in the loop exists. The lock lasts until the function returns, so callers see the
// geometry only after all positions are in place.
void Fill(CZGeometry& g, const std::vector<CZVector3>& points) {
    CZGeometryLock lock(g, zgeom::kRebuild);
    g.InsertVertices(static_cast<int32_t>(points.size()), 0);
    for (size_t i = 0; i < points.size(); ++i) g.SetVertexPosition(static_cast<int32_t>(i), points[i]);
}

// The closed form in the frame, in double.
Eigen::Vector3d ClosedForm(const Eigen::Vector3d& p, double angle, double length) {
    // Points on or below the frame's origin plane stay put. The angle must not be zero, since the
    // radius divides by it; a negative angle gives a negative radius and so bends towards negative
    // x.
    if (p.y() <= 0.0) return p;
    const double r = length / angle;
    if (p.y() < length) {
        const double theta = p.y() / r;
        return {r + (p.x() - r) * std::cos(theta), (r - p.x()) * std::sin(theta), p.z()};
    }
    // Beyond the zone: the end of the arc, then straight along its tangent.
    const double theta = angle;
    // At y equal to length this agrees with the arc formula, so the curve has no gap there. For
    // length 5 and angle pi, r is about 1.592 and (0, 5, 0) lands at (2r, 0, 0), about (3.183, 0,
    // 0); a point one unit higher continues along (0, -1, 0).
    const Eigen::Vector3d end{r + (p.x() - r) * std::cos(theta), (r - p.x()) * std::sin(theta), p.z()};
    const Eigen::Vector3d tangent{std::sin(theta), std::cos(theta), 0.0};
    return end + (p.y() - length) * tangent;
}

// Installs its own clock as the global time source for as long as it lives. The destructor removes
// it again, so the global pointer does not outlast the clock member and later tests are not
// affected.
struct ManualClock {
    ManualClock(uint32_t start) : clock(start) { ZSetTimeSource(&clock); }
    ~ManualClock() { ZSetTimeSource(nullptr); }
    CZManualClock clock;
};

TEST(BendDeform, BendsAGridUnderRandomFramesLikeTheClosedForm) {
    ZPoseSource source(41);
    const std::vector<CZVector3> points = GridPoints();
    for (int round = 0; round < 12; ++round) {
        CZTestGeometry grid;
        Fill(grid, points);
        ZPosedShape owner(&grid);
        CZBendDeform bend;
        bend.SetTargetFromShape(&owner.shape);
        EXPECT_FLOAT_EQ(bend.GetLength(), 8.0f);  // the top of the box
        ZPoseValues v = source.Next();
        // The frame receives only a position and an orientation, so the scale is reset to one to
        // make Affine(v) describe the same transform.
        v.scale = {1, 1, 1};
        CZPose frame;
        frame.position = v.position;
        frame.orientation.SetEuler(v.euler);
        bend.SetFrame(frame);
        const float length = source.Uniform(1.0f, 6.0f);
        // Odd rounds use a negative angle, so both bending directions are covered. The magnitude
        // starts at 0.2, which keeps the radius finite.
        const float angle = source.Uniform(0.2f, 3.0f) * (round % 2 ? -1.0f : 1.0f);
        bend.SetFloat(zbendparam::kLength, 0, length);
        bend.SetFloat(zbendparam::kAngle, 0, angle);
        ASSERT_TRUE(bend.NeedsUpdate());
        ASSERT_EQ(bend.Evaluate(), 7);
        EXPECT_FALSE(bend.NeedsUpdate());
        const Eigen::Affine3d f = Affine(v);
        const auto vertices = static_cast<const CZGeometry&>(grid).GetVertices();
        for (size_t i = 0; i < points.size(); ++i) {
            const Eigen::Vector3d local = f.inverse() * D(points[i]);
            const Eigen::Vector3d want = f * ClosedForm(local, angle, length);
            // Points clearly below the plane must come back bit for bit. Within 1e-4 of it, float
            // rounding may put a point on either side, so those fall through to the tolerance
            // check.
            if (local.y() <= 0.0 && std::fabs(local.y()) > 1e-4) {
                EXPECT_EQ(vertices[i].position, points[i]) << i;
                continue;
            }
            // The tolerance grows with the radius, because the formula subtracts nearly equal
            // numbers of that size. With length 6 and angle 0.2 the radius is 30 and the limit is
            // 0.0062.
            ASSERT_LT((D(vertices[i].position) - want).norm(), 2e-4 * (1.0 + std::fabs(length / angle))) << i;
        }
    }
}

TEST(BendDeform, HalfTurnOverFiveMapsTheEndOfTheZoneAcrossTheArc) {
    CZTestGeometry g;
    Fill(g, {{0, 5, 0}, {0, -1, 0}, {0, 0, 0}});
    ZPosedShape owner(&g);
    CZBendDeform bend;
    bend.SetTargetFromShape(&owner.shape);
    bend.SetFloat(zbendparam::kLength, 0, 5.0f);
    bend.SetFloat(zbendparam::kAngle, 0, std::numbers::pi_v<float>);
    ASSERT_EQ(zr::kOk, bend.Evaluate());
    const auto v = static_cast<const CZGeometry&>(g).GetVertices();
    const float r = 5.0f / std::numbers::pi_v<float>;
    EXPECT_NEAR(v[0].position.x, 2 * r, 1e-5);
    EXPECT_NEAR(v[0].position.y, 0.0f, 1e-5);
    EXPECT_EQ(v[1].position, (CZVector3{0, -1, 0}));
    EXPECT_EQ(v[2].position, (CZVector3{0, 0, 0}));
}

TEST(BendDeform, WithCopyGeometryFirstItStaysOnTheFormulaOverAThousandFrames) {
    CZMeshSurface mesh;
    zmeshtest::MakeGrid(mesh, 6);
    mesh.CreateSeparatePositions();
    ZPosedShape owner(&mesh);
    CZCopyGeometry copy;
    copy.SetTargetFromShape(&owner.shape);
    CZBendDeform bend;
    bend.SetTargetFromShape(&owner.shape);
    // The length is left as targeting set it; the 6.0 given to ClosedForm below relies on that.
    bend.SetFloat(zbendparam::kAngle, 0, 1.0f);
    const auto kept = mesh.GetKeptPositions();
    for (int frame = 0; frame < 1000; ++frame) {
        // The copy must run before the bend in every frame: it puts the kept positions back, so
        // the bend starts from the unbent mesh. Without it each pass would bend the previous
        // result further.
        ASSERT_EQ(zr::kOk, copy.Evaluate());
        ASSERT_EQ(zr::kOk, bend.Evaluate());
    }
    const auto vertices = static_cast<const CZGeometry&>(mesh).GetVertices();
    for (size_t i = 0; i < vertices.size(); ++i)
        ASSERT_LT((D(vertices[i].position) - ClosedForm(D(kept[i]), 1.0, 6.0)).norm(), 1e-4) << i;
}

// A cube read frozen from a stream is never rebuilt: nothing is pending, and
// a bend on it runs once, not again at every tick.
TEST(BendDeform, AFrozenCubeFromAStreamIsBentOnceNotAtEveryTick) {
    CZMeshCube source;
    source.SetFloat(zcubeparam::kSizeY, 0, 4.0f);
    { CZGeometryLock lock(source, zgeom::kReadPositions); }
    // Freezing comes after the lock above, because freezing drops a pending build, as the end of
    // this test shows.
    source.SetFrozen(true);
    CZOMemoryStream out;
    out.SetVersion(5, 0, 7, 0);
    ASSERT_EQ(source.WriteData(out), 7);
    CZMeshCube cube;
    CZIMemoryStream in;
    ZOpenStream(in, out.Bytes());
    ASSERT_EQ(cube.ReadData(in), 7);
    ASSERT_TRUE(cube.IsFrozen());
    ASSERT_EQ(cube.GetVertexCount(), 8);
    EXPECT_FALSE(cube.GetForceRegeneration());
    EXPECT_FALSE(cube.IsRegenerationPending());

    ZPosedShape owner(&cube);
    CZBendDeform bend;
    bend.SetTargetFromShape(&owner.shape);
    bend.SetFloat(zbendparam::kAngle, 0, 1.0f);
    ASSERT_TRUE(bend.NeedsUpdate());
    ASSERT_EQ(bend.Evaluate(), 7);
    EXPECT_FALSE(bend.NeedsUpdate());

    // Freezing a live cube that was never built drops its pending build too.
    CZMeshCube fresh;
    ASSERT_TRUE(fresh.IsRegenerationPending());
    fresh.SetFrozen(true);
    EXPECT_FALSE(fresh.IsRegenerationPending());
}

TEST(BendDeform, ParametersKeepTheirLimits) {
    CZBendDeform bend;
    bend.SetFloat(zbendparam::kMaxAngle, 0, 1.0f);
    bend.SetFloat(zbendparam::kAngle, 0, 3.0f);
    EXPECT_FLOAT_EQ(bend.GetAngle(), 1.0f);
    // A minimum above the maximum stores the maximum; the angle keeps its value.
    bend.SetFloat(zbendparam::kAngle, 0, 0.5f);
    // The angle of 0.5 now lies below the stored minimum of 1, so changing a limit does not clamp
    // the current angle again.
    bend.SetFloat(zbendparam::kMinAngle, 0, 2.0f);
    EXPECT_FLOAT_EQ(bend.GetMinAngle(), 1.0f);
    EXPECT_FLOAT_EQ(bend.GetAngle(), 0.5f);
    bend.SetFloat(zbendparam::kLength, 0, -3.0f);
    EXPECT_EQ(bend.GetLength(), 0.0f);
    // Axis presets: 0..5 set the axis, 7 is ignored, 6 only leaves a preset.
    for (int32_t preset = 0; preset < 6; ++preset) {
        bend.SetLong(zbendparam::kAxisPreset, 0, preset);
        EXPECT_EQ(bend.GetLong(zbendparam::kAxisPreset, 0), preset);
    }
    bend.SetLong(zbendparam::kAxisPreset, 0, 7);
    EXPECT_EQ(bend.GetLong(zbendparam::kAxisPreset, 0), 5);
    bend.SetLong(zbendparam::kAxisPreset, 0, 6);
    EXPECT_EQ(bend.GetLong(zbendparam::kAxisPreset, 0), 6);
    CZVector3 axis;
    bend.GetVct3(zbendparam::kAxis, 0, axis);
    // Preset 6 left the axis of preset 5 in place, with equal components of 1/sqrt(3), about
    // 0.577. The zero vector set next has no direction and does not disturb it.
    EXPECT_NEAR(axis.x, 1 / std::sqrt(3.0f), 1e-5);
    bend.SetVct3(zbendparam::kAxis, 0, {0, 0, 0});
    bend.GetVct3(zbendparam::kAxis, 0, axis);
    EXPECT_NEAR(axis.y, 1 / std::sqrt(3.0f), 1e-5);
    EXPECT_EQ(bend.GetParamType(zbendparam::kCentre), CZValueKind::Vct3);
    EXPECT_EQ(bend.GetParamUnit(zbendparam::kAngle), 10);
    EXPECT_TRUE(bend.IsParamAnimatable(zbendparam::kAxisPreset));
    EXPECT_FALSE(bend.IsParamAnimatable(-2));
}

TEST(BendDeform, CentreThroughTheShapePoseWithElementThree) {
    CZTestGeometry g;
    Fill(g, {{0, 1, 0}});
    ZPosedShape owner(&g, {{1, 2, 3}, {0, 0, 0}, {2, 2, 2}});
    CZBendDeform bend;
    bend.SetTargetFromShape(&owner.shape);
    // Element 3 passes the value through the shape's pose. With position (1, 2, 3), no rotation
    // and scale 2, the stored x is (3 - 1) / 2 = 1, and reading back gives 1 * 2 + 1 = 3.
    bend.SetVct3At(zbendparam::kCentre, 3, 0, {3, 4, 5});
    CZVector3 local, world;
    bend.GetVct3(zbendparam::kCentre, 0, local);
    EXPECT_EQ(local, (CZVector3{1, 1, 1}));
    bend.GetVct3At(zbendparam::kCentre, 3, 0, world);
    EXPECT_EQ(world, (CZVector3{3, 4, 5}));
}

TEST(BendDeform, ProgressOnAManualClockAcrossTheWrap) {
    ManualClock time(0xFFFFFC18u);  // 1000 ms before the wrap
    ZFakeRoleFramework<ZFakeInteractionServices> fw;
    CZTestGeometry g;
    Fill(g, {{0, 1, 0}, {0, 8, 0}});
    ZPosedShape owner(&g);
    CZBendDeform bend;
    bend.SetFramework(&fw);
    bend.SetTargetFromShape(&owner.shape);
    // Nothing to release yet: finished at once.
    EXPECT_TRUE(bend.StartRelease());
    EXPECT_TRUE(bend.IsFinished());
    bend.StartBend();
    EXPECT_FALSE(bend.IsFinished());
    EXPECT_TRUE(bend.NeedsUpdate());
    ASSERT_EQ(zr::kOk, bend.Evaluate());  // the first reading starts the clock
    EXPECT_EQ(bend.GetProgress(), 0.0f);
    // The counter goes from 0xFFFFFC18 to 0, and the elapsed time must still count as 1000 ms.
    // Half progress after that means a full bend takes 2000 ms.
    time.clock.Advance(1000);  // to 0: across the wrap
    ASSERT_EQ(zr::kOk, bend.Evaluate());
    EXPECT_FLOAT_EQ(bend.GetProgress(), 0.5f);
    // No pointer: the drag keeps its direction (the frame's x axis), factor 1.
    EXPECT_FLOAT_EQ(bend.GetAngle(), 0.174533f * 0.5f);
    time.clock.Advance(3000);
    ASSERT_EQ(zr::kOk, bend.Evaluate());
    EXPECT_EQ(bend.GetProgress(), 1.0f);
    const float reached = bend.GetAngle();
    // The angle accumulates: each evaluation adds 0.174533 times the current progress, here 0.5
    // and then 1. Progress stops at 1 although 4000 ms have passed.
    EXPECT_FLOAT_EQ(reached, 0.174533f * 1.5f);
    EXPECT_FALSE(bend.StartRelease());
    time.clock.Advance(500);
    ASSERT_EQ(zr::kOk, bend.Evaluate());
    // Releasing runs progress down at the same rate, 1 - 500 / 2000 = 0.75, and scales the angle
    // reached instead of adding to it.
    EXPECT_FLOAT_EQ(bend.GetProgress(), 0.75f);
    EXPECT_FLOAT_EQ(bend.GetAngle(), reached * 0.75f);
    EXPECT_TRUE(fw.fake.finishedEvents.empty());
    time.clock.Advance(5000);
    ASSERT_EQ(zr::kOk, bend.Evaluate());
    EXPECT_EQ(bend.GetProgress(), 0.0f);
    EXPECT_TRUE(bend.IsFinished());
    time.clock.Advance(5000);
    ASSERT_EQ(zr::kOk, bend.Evaluate());
    // Further evaluations after the release has ended must not report it again, so exactly one
    // event is expected.
    ASSERT_EQ(fw.fake.finishedEvents.size(), 1u);
    EXPECT_EQ(fw.fake.finishedEvents[0], &bend);
}

TEST(BendDeform, RecordsReadFromHandBuiltBytes) {
    ZFakeRoleFramework<ZFakeEntityServices> fw;
    CZTestGeometry g;
    Fill(g, {{0, 1, 0}});
    ZPosedShape owner(&g);
    g.SetStreamAddress(0x00030001);
    fw.fake.entities[0x00030001] = &g;
    // Frame: position (1, 2, 3), Euler angles (0, 0, 0.5); angle 0.75 within
    // [-1, 2], length 4.
    ZBytes data = ProcessorHead();
    // The last four floats are angle, minimum, maximum and length, in that order.
    data.floats({1, 2, 3}).u8(1).floats({0, 0, 0.5f}).floats({0.75f, -1, 2, 4});
    CZBendDeform bend;
    bend.SetFramework(&fw);
    ASSERT_EQ(ReadDataFrom(bend, data.bytes), 7);
    EXPECT_FLOAT_EQ(bend.GetAngle(), 0.75f);
    EXPECT_FLOAT_EQ(bend.GetLength(), 4.0f);
    EXPECT_EQ(bend.GetFrame().position, (CZVector3{1, 2, 3}));
    EXPECT_EQ(WriteDataOf(bend), data.bytes);
    const ZBytes refs = ZBytes().i32(0x00030001);
    ASSERT_EQ(ReadRefsFrom(bend, refs.bytes), 7);
    EXPECT_EQ(bend.GetTargetGeometry(), &g);
    EXPECT_EQ(WriteRefsOf(bend), refs.bytes);
    EXPECT_EQ(bend.GetRecordTag(), 10404);

    // 1.0.803 carries one more float before the length.
    ZBytes old = ProcessorHead();
    // The extra 99 must be read and dropped. If it were not, it would become the length and four
    // bytes would remain.
    old.floats({0, 0, 0}).u8(1).floats({0, 0, 0}).floats({0.5f, -1, 1, 99, 3});
    CZIMemoryStream in;
    ZOpenStream(in, old.bytes, 1, 0, 803);
    CZBendDeform older;
    ASSERT_EQ(older.ReadData(in), 7);
    EXPECT_EQ(in.BytesRemaining(), 0);
    EXPECT_FLOAT_EQ(older.GetLength(), 3.0f);

    // Values outside the setters' limits are brought within them.
    ZBytes wild = ProcessorHead();
    // Minimum 1 and maximum -1 are crossed; reading raises the maximum to the minimum, whereas the
    // setter lowers the minimum. Angle 5 then becomes 1 and length -2 becomes 0.
    wild.floats({0, 0, 0}).u8(1).floats({0, 0, 0}).floats({5, 1, -1, -2});
    CZBendDeform limited;
    ASSERT_EQ(ReadDataFrom(limited, wild.bytes), 7);
    EXPECT_EQ(limited.GetMinAngle(), 1.0f);
    EXPECT_EQ(limited.GetMaxAngle(), 1.0f);
    EXPECT_EQ(limited.GetAngle(), 1.0f);
    EXPECT_EQ(limited.GetLength(), 0.0f);
}

TEST(BendDeform, KeepsLengthsAlongTheFramesYAxis) {
    ZPoseSource source(7);
    ZPoseValues v = source.Next();
    v.scale = {1, 1, 1};
    CZPose frame;
    frame.position = v.position;
    frame.orientation.SetEuler(v.euler);
    const Eigen::Affine3d f = Affine(v);
    std::vector<CZVector3> points;
    // Samples y from -1 to 6 in steps of 0.05, which covers the still part, the arc up to 3 and
    // the straight end.
    for (int k = -20; k <= 120; ++k) {
        const Eigen::Vector3d p = f * Eigen::Vector3d(0, 0.05 * k, 0);
        points.push_back({float(p.x()), float(p.y()), float(p.z())});
    }
    CZTestGeometry g;
    Fill(g, points);
    ZPosedShape owner(&g);
    CZBendDeform bend;
    bend.SetTargetFromShape(&owner.shape);
    bend.SetFrame(frame);
    bend.SetFloat(zbendparam::kLength, 0, 3.0f);
    bend.SetFloat(zbendparam::kAngle, 0, 2.5f);
    ASSERT_EQ(zr::kOk, bend.Evaluate());
    const auto vertices = static_cast<const CZGeometry&>(g).GetVertices();
    double bentAway = 0;
    for (size_t i = 1; i < vertices.size(); ++i) {
        // On the arc the radius is 3 / 2.5 = 1.2, so a chord is only about 4e-6 shorter than its
        // 0.05 arc, well within the tolerance.
        EXPECT_NEAR((D(vertices[i].position) - D(vertices[i - 1].position)).norm(), 0.05, 1e-4) << i;
        bentAway = std::max(bentAway, (D(vertices[i].position) - D(points[i])).norm());
    }
    // A bend that moved nothing would also keep the spacing, so this demands a real displacement.
    EXPECT_GT(bentAway, 1.0);
}

}  // namespace bend_deform_test
