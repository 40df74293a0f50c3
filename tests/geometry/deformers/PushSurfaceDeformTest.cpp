#include "geometry/deformers/PushSurfaceDeform.h"

#include "foundation/runtime/Result.h"
#include "geometry/meshes/MeshSurface.h"
#include "geometry/modifiers/CopyGeometry.h"
#include "platform/system/TimeSource.h"
#include "tests/geometry/MeshTestSupport.h"
#include "tests/geometry/ModifierTestSupport.h"
#include "tests/scene/SceneTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace push_surface_deform_test {

using namespace zmodtest;

constexpr double kPi = std::numbers::pi;

struct ManualClock {
    explicit ManualClock(uint32_t start = 5000) : clock(start) { ZSetTimeSource(&clock); }
    ~ManualClock() { ZSetTimeSource(nullptr); }
    CZManualClock clock;
};

// A flat n × n grid at z = 0, spacing `step`, with kept positions, and a
// push over it whose progress has reached `progress` (rate 0.5 per second).
struct Pushed {
    Pushed(int32_t n, float step, float progress) : n(n) {
        zmeshtest::MakeGrid(mesh, n);
        {
            CZGeometryLock lock(mesh, zgeom::kWritePositions);
            for (CZVertex& v : mesh.CZGeometry::GetVertices()) v.position = v.position * step;
        }
        mesh.CreateSeparatePositions();
        copy.SetTargetFromShape(&owner.shape);
        push.SetTargetFromShape(&owner.shape);
        push.StartPush();
        EXPECT_EQ(zr::kOk, push.Evaluate());  // the first reading starts the clock
        time.clock.Advance(static_cast<uint32_t>(progress * 2000.0f));
    }
    void Frame() {
        EXPECT_EQ(zr::kOk, copy.Evaluate());
        EXPECT_EQ(zr::kOk, push.Evaluate());
    }
    int32_t n;
    ManualClock time;
    CZMeshSurface mesh;
    ZPosedShape owner{&mesh};
    CZCopyGeometry copy;
    CZPushSurfaceDeform push;
};

// The dent and ripple of a flat grid at z = 0 pushed straight down at (cx,
// cy), worked out on paper: the push axis is −z through (cx, cy) from the
// ray origin's height, every vertex within rd is in front and faces the
// axis, and the depth limit L − a is d.
Eigen::Vector3d Expected(const Eigen::Vector3d& p, double cx, double cy, double d, double rd, double rmax,
                         double progress) {
    const Eigen::Vector2d radial(p.x() - cx, p.y() - cy);
    const double r = radial.norm();
    if (!(r < rd)) return p;
    const double e = rmax > 0 ? std::min((std::cos(r * kPi / rmax) * 0.5 + 0.5) * d, d) : d;
    Eigen::Vector3d v(p.x(), p.y(), p.z() - e);
    if (r > 0) {
        const double f = (std::sin(r * 1.5 * kPi / rmax) * 0.5 + 0.5) * rmax * 0.15 * progress / r;
        // V − A − a·n taken after the sink: the radial part and −e along z.
        v += f * Eigen::Vector3d(radial.x(), radial.y(), -e);
    }
    return v;
}

double Rmax(const std::span<const CZVector3> points, double cx, double cy, double rd) {
    double rmax = 0;
    for (const CZVector3& p : points) {
        const double r = std::hypot(p.x - cx, p.y - cy);
        if (r < rd) rmax = std::max(rmax, r);
    }
    return rmax;
}

TEST(PushSurfaceDeform, DentsAFlatGridByTheCosineDepthPlusTheRipple) {
    for (const float depth : {0.2f, 0.0f}) {
        SCOPED_TRACE(depth);
        Pushed t(10, 1.0f, 0.5f);
        t.push.SetDepth(depth);
        const double cx = 4.3, cy = 5.2, h = 10;
        t.push.SetRay({float(cx), float(cy), float(h)}, {0, 0, -1});
        t.Frame();
        ASSERT_FLOAT_EQ(t.push.GetProgress(), 0.5f);
        const double s = std::sqrt(200.0);
        const double d = depth * 0.5 * s, rd = 0.2 * s;
        const auto kept = t.mesh.GetKeptPositions();
        const double rmax = Rmax(kept, cx, cy, rd);
        const auto vertices = static_cast<const CZGeometry&>(t.mesh).GetVertices();
        // With copy geometry first, frame after frame the same dent (the
        // clock stands still, so the progress does).
        for (int frame = 0; frame < 1000; ++frame) {
            if (frame > 0) t.Frame();
            if (frame != 0 && frame != 999) continue;
            int moved = 0;
            for (size_t i = 0; i < vertices.size(); ++i) {
                const Eigen::Vector3d want = Expected(D(kept[i]), cx, cy, d, rd, rmax, 0.5);
                ASSERT_LT((D(vertices[i].position) - want).norm(), 1e-4) << frame << " " << i;
                moved += vertices[i].position != kept[i];
            }
            EXPECT_GT(moved, 10);
        }
    }
}

TEST(PushSurfaceDeform, FacesTurnedAwayFromTheRayAreNoContact) {
    Pushed t(10, 1.0f, 0.5f);
    t.push.SetRay({4.3f, 5.2f, -10.0f}, {0, 0, 1});
    t.Frame();
    const auto kept = t.mesh.GetKeptPositions();
    const auto vertices = static_cast<const CZGeometry&>(t.mesh).GetVertices();
    for (size_t i = 0; i < vertices.size(); ++i) ASSERT_EQ(vertices[i].position, kept[i]);
}

TEST(PushSurfaceDeform, AllAffectedVerticesOnTheAxisSinkByTheFullDepth) {
    // Vertices ten apart: only the one under the ray is within the dent
    // radius, at r = 0.
    Pushed t(2, 10.0f, 0.5f);
    t.push.SetContactRadius(0.5f);  // the face centroids are 7.07 from the ray
    t.push.SetRay({10.0f, 10.0f, 5.0f}, {0, 0, -1});
    t.Frame();
    const double d = 0.2 * 0.5 * std::sqrt(800.0);
    const auto vertices = static_cast<const CZGeometry&>(t.mesh).GetVertices();
    const auto kept = t.mesh.GetKeptPositions();
    for (size_t i = 0; i < vertices.size(); ++i) {
        if (kept[i] == CZVector3{10, 10, 0}) {
            EXPECT_NEAR(vertices[i].position.z, -d, 1e-5);
            EXPECT_EQ(vertices[i].position.x, 10.0f);
            EXPECT_TRUE(std::isfinite(vertices[i].position.y));
        } else {
            EXPECT_EQ(vertices[i].position, kept[i]);
        }
    }
}

TEST(PushSurfaceDeform, AMeshGrownBetweenEvaluationsStaysInBounds) {
    Pushed t(4, 1.0f, 0.5f);
    t.push.SetRay({2.0f, 2.0f, 3.0f}, {0, 0, -1});
    ASSERT_EQ(zr::kOk, t.push.Evaluate());
    // More vertices, with a face, after the scratch arrays were sized.
    const int32_t first = t.mesh.GetVertexCount();
    zmeshtest::AddVertices(t.mesh, {{1.8f, 2.1f, 0}, {2.2f, 2.1f, 0}, {2.0f, 2.4f, 0}});
    zmeshtest::AddFaces(t.mesh, {{first, first + 1, first + 2}}, {});
    ASSERT_EQ(zr::kOk, t.push.Evaluate());
    const auto vertices = static_cast<const CZGeometry&>(t.mesh).GetVertices();
    EXPECT_LT(vertices[first].position.z, 0.0f);  // the new vertex was dented too
}

TEST(PushSurfaceDeform, ProgressReleaseAndTheFinishedNotice) {
    ZFakeRoleFramework<ZFakeInteractionServices> fw;
    Pushed t(4, 1.0f, 0.25f);
    t.push.SetFramework(&fw);
    t.push.SetRay({2.0f, 2.0f, 3.0f}, {0, 0, -1});
    t.Frame();
    EXPECT_FLOAT_EQ(t.push.GetProgress(), 0.25f);
    t.time.clock.Advance(4000);
    t.Frame();
    EXPECT_EQ(t.push.GetProgress(), 1.0f);
    EXPECT_FALSE(t.push.StartRelease());
    t.time.clock.Advance(1000);
    t.Frame();
    EXPECT_FLOAT_EQ(t.push.GetProgress(), 0.5f);
    t.time.clock.Advance(1500);
    t.Frame();
    EXPECT_EQ(t.push.GetProgress(), 0.0f);
    EXPECT_TRUE(t.push.IsFinished());
    t.time.clock.Advance(1000);
    t.Frame();
    ASSERT_EQ(fw.fake.finishedEvents.size(), 1u);
    EXPECT_EQ(fw.fake.finishedEvents[0], &t.push);
    // Released with nothing pushed: finished at once.
    CZPushSurfaceDeform idle;
    EXPECT_TRUE(idle.StartRelease());
    EXPECT_TRUE(idle.IsFinished());
}

TEST(PushSurfaceDeform, RecordsReadFromHandBuiltBytesWriteBackTheSame) {
    ZFakeRoleFramework<ZFakeEntityServices> fw;
    CZMeshSurface mesh;
    zmeshtest::MakeGrid(mesh, 2);
    ZPosedShape owner(&mesh);
    owner.shape.SetStreamAddress(0x00010007);
    fw.fake.entities[0x00010007] = &owner.shape;
    CZPushSurfaceDeform push;
    push.SetFramework(&fw);
    ZBytes data = ProcessorHead();
    data.floats({0.3f, 0.4f, 0.5f, 0.25f, 1, 2, 3, 0, 0, -1});
    ASSERT_EQ(ReadDataFrom(push, data.bytes), 7);
    EXPECT_FLOAT_EQ(push.GetContactRadius(), 0.3f);
    EXPECT_FLOAT_EQ(push.GetDentRadius(), 0.4f);
    EXPECT_FLOAT_EQ(push.GetDepth(), 0.5f);
    EXPECT_FLOAT_EQ(push.GetProgress(), 0.25f);
    EXPECT_EQ(push.GetRayOrigin(), (CZVector3{1, 2, 3}));
    EXPECT_EQ(WriteDataOf(push), data.bytes);
    const ZBytes refs = ZBytes().i32(0x00010007);
    ASSERT_EQ(ReadRefsFrom(push, refs.bytes), 7);
    EXPECT_EQ(push.GetTargetGeometry(), &mesh);
    EXPECT_EQ(ZGetInputPort(push, 2).entity, &owner.pose);
    EXPECT_EQ(owner.pose.GetInputProcessors().Find(&push), 0);
    EXPECT_EQ(WriteRefsOf(push), refs.bytes);
    EXPECT_EQ(push.GetRecordTag(), 10400);
    // Values below the setters' limits are raised to them.
    ZBytes low = ProcessorHead();
    low.floats({0.05f, -1, -2, 0.5f, 0, 0, 0, 0, 0, -1});
    ASSERT_EQ(ReadDataFrom(push, low.bytes), 7);
    EXPECT_FLOAT_EQ(push.GetContactRadius(), 0.1f);
    EXPECT_FLOAT_EQ(push.GetDentRadius(), 0.1f);
    EXPECT_EQ(push.GetDepth(), 0.0f);
    push.Reset();
    EXPECT_EQ(mesh.GetOutputProcessors().Find(&push), -1);
    EXPECT_EQ(owner.pose.GetInputProcessors().Find(&push), -1);
}

}  // namespace push_surface_deform_test
