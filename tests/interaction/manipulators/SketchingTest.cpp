// Sketching on a camera looking at the origin: a stroke of pointer moves
// appends, as control points of the target shape's curve, only the points
// that lie beyond the square root of 0.1 from the last point taken; each
// in the shape's frame (Eigen through the shape's pose) and on the grid.
// Without a view, a pointer or a curve target nothing is appended.
#include "interaction/manipulators/Sketching.h"

#include "geometry/curves/SubdivCurve.h"
#include "geometry/meshes/MeshSurface.h"
#include "scene/objects/Shape.h"
#include "tests/interaction/PointerViewTestSupport.h"

#include <Eigen/Geometry>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace sketching_test {

using V3 = Eigen::Vector3d;

V3 E(const CZVector3& v) {
    return {v.x, v.y, v.z};
}

// A step of zero or less means no grid and returns the value unchanged, so the test can call this
// for both grids.
double Snap(double v, double step) {
    return step > 0 ? std::copysign(std::floor(std::fabs(v) / step + 0.5), v) * step : v;
}

struct ZSketchScene : ZPointerViewScene {
    // Offset, rotation and uneven scale are all non-trivial, so a conversion that skipped one of
    // them or applied them in the wrong order would miss the expected points.
    ZSketchScene() {
        pose.SetPosition({0.5f, -0.25f, 1.0f});
        CZOrientation o;
        o.SetFromAxisAngle({0.0f, 0.0f, 1.0f}, 0.6f);
        pose.SetOrientation(o);
        pose.SetScale({2.0f, 1.0f, 0.5f});
        shape.InitShape(&pose, &curve);
        sketch.SetFramework(&fw);
        sketch.SetTarget(&shape);
    }
    // Runs before any member is destroyed, so the shape lets go of the pose and curve while both
    // still exist.
    ~ZSketchScene() { shape.Reset(); }
    // Scale acts first, then rotation, then translation. Eigen's quaternion constructor takes w
    // first.
    Eigen::Affine3d Pose() const {
        const CZQuat q = pose.GetOrientation().GetQuat();
        return Eigen::Translation3d(E(pose.GetPosition())) * Eigen::Quaterniond(q.w, q.x, q.y, q.z) *
               Eigen::Scaling(E(pose.GetScale()));
    }

    CZFullKS pose;
    CZSubdivCurve curve;
    CZMeshSurface mesh;
    CZShape shape;
    CZSketching sketch;
};

TEST(Sketching, AStrokeAddsAPointOnlyBeyondTheMinimumStepOnTheGridInTheShapesFrame) {
    for (float grid : {0.0f, 0.25f}) {
        SCOPED_TRACE(grid);
        ZSketchScene s;
        EXPECT_FALSE(s.sketch.IsPersistent());
        EXPECT_TRUE(s.sketch.IsInteractive());
        EXPECT_EQ(s.sketch.GetRecordTag(), 1);
        s.sketch.SetGridStep(grid);
        const glm::dvec3 origin(0.0);
        // Starts at zero like the sketch's own last point, so the first position of the stroke is
        // held to the minimum step too.
        glm::dvec3 last(0.0);
        int32_t appended = 0;
        const std::vector<std::pair<int32_t, int32_t>> stroke = {{48, 36}, {10, 10}, {11, 10}, {12, 11},
                                                                 {30, 12}, {31, 13}, {70, 60}, {72, 61}};
        for (const auto& [x, y] : stroke) {
            s.PointAt(x, y);
            const glm::dvec3 at = s.OnFacingPlane(x, y, origin);
            // Compares squared lengths: a move of 0.3 gives 0.09 and is dropped, one of 0.32 gives
            // 0.1024 and is taken. The distance runs from the last point taken, not the last
            // pointer position, so small moves can add up.
            const bool far = glm::dot(at - last, at - last) > 0.1;
            ASSERT_EQ(s.sketch.Evaluate(), 7) << x << ", " << y;
            ASSERT_EQ(s.curve.GetVertexCount(), appended + (far ? 1 : 0)) << x << ", " << y;
            if (!far) continue;
            ++appended;
            last = at;
            V3 want = s.Pose().inverse() * V3(at.x, at.y, at.z);
            // Snapping follows the change of frame, so the grid lies along the shape's axes: a
            // local 0.3 on a grid of 0.25 becomes 0.25.
            for (int k = 0; k < 3; ++k) want[k] = Snap(want[k], grid);
            const V3 got = E(s.curve.GetVertices()[static_cast<size_t>(appended - 1)].position);
            EXPECT_LT((got - want).norm(), 1e-5)
                << x << ", " << y << ": " << got.transpose() << " want " << want.transpose();
            // The remembered point stays in world space and off the grid; otherwise the next
            // distance would be measured from a shifted place.
            EXPECT_LT(glm::length(ZPointerViewScene::G(s.sketch.GetLastPoint()) - at), 1e-5);
        }
        // Keeps the loop from passing with hardly any points compared.
        EXPECT_GE(appended, 3);
        EXPECT_LT(appended, static_cast<int32_t>(stroke.size())) << "close moves were left out";
    }
}

TEST(Sketching, WithoutViewPointerOrCurveNothingIsAppended) {
    struct Case {
        const char* what;
        void (*spoil)(ZSketchScene&);
    };
    const Case cases[] = {
        {"no pointer", [](ZSketchScene& s) { s.DropPointer(); }},
        {"no port", [](ZSketchScene& s) { s.fw.fake.viewPort = nullptr; }},
        {"a port without size", [](ZSketchScene& s) { s.port.width = s.port.height = 0; }},
        {"no camera", [](ZSketchScene& s) { s.fw.fake.viewCamera = nullptr; }},
        {"no target", [](ZSketchScene& s) { s.sketch.SetTarget(nullptr); }},
        {"a target showing a mesh", [](ZSketchScene& s) { s.shape.SetGeometry(&s.mesh); }},
        {"reset", [](ZSketchScene& s) { s.sketch.Reset(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZSketchScene s;
        s.PointAt(10, 10);
        c.spoil(s);
        EXPECT_EQ(s.sketch.Evaluate(), 5555);
        EXPECT_EQ(s.curve.GetVertexCount(), 0);
        // A refused evaluation must leave the last point alone as well, or the next stroke would
        // measure its step from a point that was never appended.
        EXPECT_EQ(s.sketch.GetLastPoint(), (CZVector3{}));
    }
}

}  // namespace sketching_test
