/*
 * Sweeps small profiles into meshes through ZBuildExtrusion and checks the counts, positions,
 * enclosed volume and closedness of the result. A test wraps a point list in CurveShape, adjusts
 * the parameters that Straight starts from, builds into a local CZMeshSurface and reads that mesh
 * back. Volume shows whether the faces wind outward, EulerCharacteristic whether caps and seams
 * close the surface. Position checks rest on one vertex layout: with R rings, ring i of profile
 * point k is vertex k * R + i. The tests share no mutable state, so they can run in any order.
 */
#include "geometry/primitives/ExtrusionBuilder.h"

#include "geometry/curves/SubdivCurve.h"
#include "geometry/meshes/MeshSurface.h"
#include "scene/objects/FullKS.h"
#include "scene/objects/Shape.h"

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace extrusion_builder_test {

constexpr float kPi = 3.14159265f;

// Widens to double, so that the products and sums in Volume are not rounded to float.
Eigen::Vector3d E(const CZVector3& v) {
    return {v.x, v.y, v.z};
}

// A shape showing a curve through the points, with an optional pose.
struct CurveShape {
    // The shape is handed the address of the member curve, so the tests keep a CurveShape in place
    // as a local and pass its shape by reference or pointer.
    CurveShape(const std::vector<CZVector3>& points, bool closed, int32_t level = 0) {
        for (const CZVector3& p : points) curve.AppendControlPoint(p);
        curve.SetClosed(closed);
        curve.SetLevel(level);
        shape.SetGeometry(&curve);
    }
    // Optional: until this is called the shape has no pose of its own, which is the case the
    // owner's pose is tested with.
    void Place(const CZVector3& position, const CZVector3& scale) {
        pose.SetPosition(position);
        pose.SetScale(scale);
        shape.SetKS(&pose);
    }
    // The curve and pose are declared before the shape that is given their addresses. Members are
    // destroyed in reverse order, so both outlive it.
    CZSubdivCurve curve;
    CZFullKS pose;
    CZShape shape;
};

// Counter-clockwise about +z.
std::vector<CZVector3> Square() {
    // Two units a side and centred on the origin, so its area is 4 and a sweep of depth d at full
    // scale encloses 4d.
    return {{1, 1, 0}, {-1, 1, 0}, {-1, -1, 0}, {1, -1, 0}};
}

// A counter-clockwise L of area 3, not convex, off the origin's plane (so
// that every face counts in the divergence volume).
std::vector<CZVector3> LShape() {
    return {{0, 0, 0.5f}, {2, 0, 0.5f}, {2, 1, 0.5f}, {1, 1, 0.5f}, {1, 2, 0.5f}, {0, 2, 0.5f}};
}

// Scales, twist, caps and followPath keep their defaults. The tests count on those being full
// size, no twist and both caps, and set a field only where they need something else.
ZExtrusionParams Straight(int32_t segments, float depth, bool closed = true) {
    ZExtrusionParams params;
    params.segments = segments;
    params.depth = depth;
    params.profileClosed = closed;
    return params;
}

// Signed volume by the divergence theorem, quads split along a diagonal.
double Volume(const CZMeshSurface& mesh) {
    const auto p = [&mesh](int32_t v) { return E(mesh.GetVertexPosition(v)); };
    // Each triangle adds six times the signed volume of the tetrahedron it forms with the origin,
    // hence the single division at the end. The sum is the enclosed volume only for a closed mesh,
    // and is positive when the faces wind counter-clockwise seen from outside.
    double volume = 0.0;
    for (const auto& t : mesh.GetTriangles()) volume += p(t[0]).dot(p(t[1]).cross(p(t[2])));
    for (const auto& q : mesh.GetQuads()) {
        // Both halves keep the quad's winding, 0-1-2 and 0-2-3, so they add with the same sign.
        volume += p(q[0]).dot(p(q[1]).cross(p(q[2])));
        volume += p(q[0]).dot(p(q[2]).cross(p(q[3])));
    }
    return volume / 6.0;
}

// Vertices minus edges plus faces: 2 for a closed surface without holes, 0 for a torus. A capped
// box has 8 vertices, 14 edges (12 plus a diagonal in each cap) and 8 faces, giving 2. The edges
// must be built before they are counted, so the mesh cannot be const.
int32_t EulerCharacteristic(CZMeshSurface& mesh) {
    mesh.BuildEdges(false);
    return mesh.GetVertexCount() - mesh.GetEdgeCount() + mesh.GetFaceCount();
}

// Averages the n corners of ring i, reached by stepping a whole run of rings per profile point.
// The mean is the sweep's centre only because the profile used with it is symmetric about the
// origin.
CZVector3 RingCentre(const CZMeshSurface& mesh, int32_t n, int32_t rings, int32_t i) {
    CZVector3 sum;
    for (int32_t k = 0; k < n; ++k) sum.Add(mesh.GetVertexPosition(k * rings + i));
    return sum * (1.0f / static_cast<float>(n));
}

TEST(ExtrusionBuilder, TotalsFollowTheProfileTheCapsAndTheSweep) {
    struct Case {
        const char* name;
        std::vector<CZVector3> profile;
        bool closed;
        int32_t segments;
        bool startCap, endCap;
        int32_t vertices, triangles, quads;
    };
    // For n points and s segments: n * (s + 1) vertices, n - 2 triangles per cap, and n * s quads
    // if closed or (n - 1) * s if open. The L with 2 segments and one cap gives 6 * 3 = 18, 4 and
    // 6 * 2 = 12.
    const Case cases[] = {
        {"closed square, one segment, both caps", Square(), true, 1, true, true, 8, 4, 4},
        {"open profile: no caps, one quad fewer", Square(), false, 1, true, true, 8, 0, 3},
        {"two points: no caps", {{0, 0, 0}, {1, 0, 0}}, true, 1, true, true, 4, 0, 2},
        {"three segments", Square(), true, 3, true, true, 16, 4, 12},
        {"start cap only", LShape(), true, 2, true, false, 18, 4, 12},
        {"zero segments sweep one step", Square(), true, 0, true, true, 8, 4, 4},
        {"negative segments sweep one step", Square(), true, -4, false, true, 8, 2, 4},
    };
    for (const Case& c : cases) {
        CurveShape profile(c.profile, c.closed);
        CZMeshSurface mesh;
        ZExtrusionParams params = Straight(c.segments, 1.0f, c.closed);
        params.startCap = c.startCap;
        params.endCap = c.endCap;
        ZBuildExtrusion(mesh, nullptr, profile.shape, nullptr, params);
        EXPECT_EQ(mesh.GetVertexCount(), c.vertices) << c.name;
        EXPECT_EQ(mesh.GetTriangleCount(), c.triangles) << c.name;
        EXPECT_EQ(mesh.GetQuadCount(), c.quads) << c.name;
        // Zero on both objects means that the builder released every lock it took, on the mesh it
        // writes and on the curve it reads.
        EXPECT_EQ(mesh.GetLockDepth(), 0);
        EXPECT_EQ(profile.curve.GetLockDepth(), 0);
    }
}

TEST(ExtrusionBuilder, AUnitBoxSpansTheDepthAlongTheNormalFromTheProfilePlane) {
    // Lying at z = 5 and away from the origin, the profile shows that the sweep starts in its own
    // plane: depth 1 must end at z = 6.
    CurveShape profile({{2, 0, 5}, {4, 0, 5}, {4, 2, 5}, {2, 2, 5}}, true);
    CZMeshSurface mesh;
    ZBuildExtrusion(mesh, nullptr, profile.shape, nullptr, Straight(1, 1.0f));
    const CZBox3D box = mesh.GetBoundingBox();
    EXPECT_TRUE(box.min.IsNear({2, 0, 5}, 1e-5f));
    EXPECT_TRUE(box.max.IsNear({4, 2, 6}, 1e-5f));
    EXPECT_EQ(EulerCharacteristic(mesh), 2);
    EXPECT_NEAR(Volume(mesh), 4.0, 1e-4) << "outward faces";
    // Vertices are point-major: ring 1 of point k is 2k + 1.
    EXPECT_TRUE(mesh.GetVertexPosition(3).IsNear({4, 0, 6}, 1e-5f));
}

TEST(ExtrusionBuilder, CappedSweepsAreClosedFrustums) {
    const double area = 3.0;  // the L shape
    for (const auto& [s0, s1] : std::vector<std::pair<float, float>>{{1, 1}, {1, 0.5f}, {0.25f, 2}, {2, 2}}) {
        for (int32_t segments : {1, 4}) {
            CurveShape profile(LShape(), true);
            CZMeshSurface mesh;
            ZExtrusionParams params = Straight(segments, 2.5f);
            params.startScale = s0;
            params.endScale = s1;
            ZBuildExtrusion(mesh, nullptr, profile.shape, nullptr, params);
            EXPECT_EQ(EulerCharacteristic(mesh), 2) << s0 << " " << s1;
            // Integral of the cross-section when the scale runs linearly from s0 to s1. For 1 and
            // 0.5 it is 3 * 2.5 * 1.75 / 3 = 4.375. The number of segments does not enter, so 1
            // and 4 must agree.
            const double expected = area * 2.5 * (s0 * s0 + s0 * s1 + s1 * s1) / 3.0;
            EXPECT_NEAR(Volume(mesh), expected, 1e-4 * expected) << s0 << " " << s1 << " " << segments;
        }
    }
}

TEST(ExtrusionBuilder, AProfileFacingDownExtrudesUpwardAndAScaleOfZeroCollapsesTheFirstRing) {
    std::vector<CZVector3> clockwise = Square();
    // Reversing the points turns the profile's normal to -z and makes (1, -1, 0) point 0, which
    // the last-ring check below relies on.
    std::reverse(clockwise.begin(), clockwise.end());
    CurveShape profile(clockwise, true);
    CZMeshSurface mesh;
    ZExtrusionParams params = Straight(2, 3.0f);
    params.startScale = 0.0f;
    ZBuildExtrusion(mesh, nullptr, profile.shape, nullptr, params);
    const CZBox3D box = mesh.GetBoundingBox();
    EXPECT_NEAR(box.min.z, 0.0f, 1e-6f);
    EXPECT_NEAR(box.max.z, 3.0f, 1e-6f);
    // Two segments make three rings, so ring 0 of point k is vertex 3k, and vertex 2 is the last
    // ring of point 0.
    for (int32_t k = 0; k < 4; ++k)
        EXPECT_TRUE(mesh.GetVertexPosition(k * 3).IsNear({0, 0, 0}, 1e-6f)) << "ring 0 on the axis";
    EXPECT_TRUE(mesh.GetVertexPosition(2).IsNear({1, -1, 3}, 1e-5f)) << "the last ring at full size";
    EXPECT_EQ(mesh.GetTriangleCount(), 4) << "the collapsed cap is degenerate, still there";
}

TEST(ExtrusionBuilder, TwistTurnsTheLastRingAboutTheSweepAxis) {
    CurveShape profile(Square(), true);
    CZMeshSurface mesh;
    ZExtrusionParams params = Straight(1, 1.0f);
    params.endTwist = kPi / 2;
    ZBuildExtrusion(mesh, nullptr, profile.shape, nullptr, params);
    // Each corner of ring 1 is its ring-0 corner turned a quarter about +z.
    for (int32_t k = 0; k < 4; ++k) {
        // A quarter turn takes (x, y) to (-y, x): corner 0 goes from (1, 1, 0) to (-1, 1, 1). With
        // one segment, ring 1 is the last and carries the whole twist.
        const CZVector3 a = mesh.GetVertexPosition(2 * k), b = mesh.GetVertexPosition(2 * k + 1);
        EXPECT_TRUE(b.IsNear({-a.y, a.x, 1}, 1e-5f)) << k;
    }
}

TEST(ExtrusionBuilder, ThePosesPlaceTheSweep) {
    CurveShape profile(Square(), true);
    profile.Place({10, 0, 0}, {2, 1, 1});
    CZMeshSurface mesh;
    ZBuildExtrusion(mesh, nullptr, profile.shape, nullptr, Straight(1, 1.0f));
    CZBox3D box = mesh.GetBoundingBox();
    // The square's x range of -1 to 1 doubles and then moves by 10, giving 8 to 12. Scaling after
    // the move would give 18 to 22.
    EXPECT_TRUE(box.min.IsNear({8, -1, 0}, 1e-5f));
    EXPECT_TRUE(box.max.IsNear({12, 1, 1}, 1e-5f)) << "scaled profile, unscaled depth";

    // Without a profile pose the owner's places it.
    CurveShape bare(Square(), true);
    // The bare profile never had Place called, so the shift of 5 in y can only come from the
    // owner: -1 becomes 4.
    CZFullKS owner;
    owner.SetPosition({0, 5, 0});
    CZMeshSurface placed;
    ZBuildExtrusion(placed, &owner, bare.shape, nullptr, Straight(1, 1.0f));
    box = placed.GetBoundingBox();
    EXPECT_TRUE(box.min.IsNear({-1, 4, 0}, 1e-5f));
}

// Along a path each ring sits at its path control point, in the plane
// perpendicular to the path's tangent there.
TEST(ExtrusionBuilder, RingsFollowThePath) {
    CurveShape profile({{0.2f, 0.2f, 0}, {-0.2f, 0.2f, 0}, {-0.2f, -0.2f, 0}, {0.2f, -0.2f, 0}}, true);
    // The points leave any single plane, so the rings must tilt in more than one direction.
    const std::vector<CZVector3> controls = {{0, 0, 0}, {2, 1, 0}, {4, 0, 1}, {6, -1, 0}, {8, 0, -1}};
    CurveShape path(controls, false, 2);
    CZMeshSurface mesh;
    // The 99 segments and the depth must have no effect here: the five path points alone set the
    // number of rings.
    ZExtrusionParams params = Straight(99, 1.0f);
    params.followPath = true;
    ZBuildExtrusion(mesh, nullptr, profile.shape, &path.shape, params);
    const int32_t rings = static_cast<int32_t>(controls.size());
    ASSERT_EQ(mesh.GetVertexCount(), 4 * rings) << "one ring per path control point";
    EXPECT_EQ(mesh.GetTriangleCount(), 4);
    EXPECT_EQ(mesh.GetQuadCount(), 4 * (rings - 1));
    EXPECT_EQ(EulerCharacteristic(mesh), 2);
    for (int32_t i = 0; i < rings; ++i) {
        const CZVector3 centre = RingCentre(mesh, 4, rings, i);
        EXPECT_TRUE(centre.IsNear(controls[static_cast<size_t>(i)], 1e-4f)) << i;
        const CZVector3 tangent =
            path.curve.GetTangentAt(path.curve.GetParamAtPoint(controls[static_cast<size_t>(i)]), 2);
        for (int32_t k = 0; k < 4; ++k) {
            // The offset from centre to corner has no part along the tangent if the ring is
            // perpendicular to the path. Its length, the root of 0.2² + 0.2², shows that the ring
            // kept its size.
            const CZVector3 radial = mesh.GetVertexPosition(k * rings + i) - centre;
            EXPECT_NEAR(radial.Dot(tangent), 0.0f, 1e-4f) << i << " " << k;
            EXPECT_NEAR(radial.Length(), std::sqrt(0.08f), 1e-4f);
        }
    }
}

TEST(ExtrusionBuilder, AClosedPathDropsTheCapsAndJoinsTheLastRingToTheFirst) {
    CurveShape profile({{0.2f, 0.2f, 0}, {-0.2f, 0.2f, 0}, {-0.2f, -0.2f, 0}, {0.2f, -0.2f, 0}}, true);
    // Four path points give four rings, and closing the path adds a fourth span: 4 * 4 = 16 quads
    // where an open path would have 12. Both caps are still asked for, so their absence is the
    // builder's doing.
    CurveShape path({{3, 0, 0}, {0, 3, 0}, {-3, 0, 0}, {0, -3, 0}}, true, 3);
    CZMeshSurface mesh;
    ZExtrusionParams params = Straight(1, 1.0f);
    params.followPath = true;
    ZBuildExtrusion(mesh, nullptr, profile.shape, &path.shape, params);
    EXPECT_EQ(mesh.GetVertexCount(), 16);
    EXPECT_EQ(mesh.GetTriangleCount(), 0);
    EXPECT_EQ(mesh.GetQuadCount(), 16);
    EXPECT_EQ(EulerCharacteristic(mesh), 0) << "a torus";
}

TEST(ExtrusionBuilder, SweepsThatCannotBeBuiltAddNothing) {
    // A valid profile, so that the path cases below can fail only because of their path.
    CurveShape profile(Square(), true);
    CZMeshSurface notACurve;
    CZShape meshShape;
    meshShape.SetGeometry(&notACurve);
    CurveShape single({{0, 0, 0}}, false);
    CurveShape empty({}, true);

    struct Case {
        const char* name;
        CZShape* profile;
        CZShape* path;
        ZExtrusionParams params;
    };
    ZExtrusionParams along = Straight(1, 1.0f);
    along.followPath = true;
    const Case cases[] = {
        {"profile without a curve", &meshShape, nullptr, Straight(1, 1.0f)},
        {"path without a curve", &profile.shape, &meshShape, along},
        {"path of one point", &profile.shape, &single.shape, along},
        {"profile without points", &empty.shape, nullptr, Straight(1, 1.0f)},
    };
    for (const Case& c : cases) {
        CZMeshSurface mesh;
        ZBuildExtrusion(mesh, nullptr, *c.profile, c.path, c.params);
        EXPECT_EQ(mesh.GetVertexCount(), 0) << c.name;
        EXPECT_EQ(mesh.GetFaceCount(), 0) << c.name;
        // Giving up early must leave the mesh unlocked too.
        EXPECT_EQ(mesh.GetLockDepth(), 0) << c.name;
    }
}

TEST(ExtrusionBuilder, TheBuilderAppendsAfterWhatTheMeshHas) {
    CurveShape profile(Square(), true);
    CZMeshSurface mesh;
    ZBuildExtrusion(mesh, nullptr, profile.shape, nullptr, Straight(1, 1.0f));
    ZBuildExtrusion(mesh, nullptr, profile.shape, nullptr, Straight(1, 2.0f));
    EXPECT_EQ(mesh.GetVertexCount(), 16);
    EXPECT_EQ(mesh.GetTriangleCount(), 8);
    EXPECT_EQ(mesh.GetQuadCount(), 8);
    // The first sweep made 8 vertices and 4 quads, so quads from index 4 on belong to the second
    // and may not refer back to vertices 0 to 7.
    for (const auto& q : mesh.GetQuads().subspan(4))
        for (int32_t v : q) EXPECT_GE(v, 8);
    // The two boxes overlap, but the signed sum counts each closed surface in full: 4 * 1 plus 4 *
    // 2.
    EXPECT_NEAR(Volume(mesh), 4.0 + 8.0, 1e-4);
}

// A profile and segments or path points each within their limit may not
// multiply past 65536 vertices: a straight sweep of a long profile gets
// fewer segments (one at the least), a sweep along a path past the cap adds
// nothing. Counts worked out by hand from n x (V + 1).
TEST(ExtrusionBuilder, SweepsPastTheVertexCapGetFewerSegmentsOrNothing) {
    const auto ring = [](int32_t n, float radius) {
        std::vector<CZVector3> points;
        for (int32_t i = 0; i < n; ++i) {
            const float a = 2.0f * kPi * static_cast<float>(i) / static_cast<float>(n);
            points.push_back({radius * std::cos(a), radius * std::sin(a), 0.0f});
        }
        return points;
    };
    struct Case {
        int32_t profile, segments, path;  // path 0: straight
        int32_t vertices;
    };
    // The cap of 65536 yields only for the one-segment minimum: 40000 points still get two rings,
    // 80000 vertices. In the last row 65536 / 4 allows 16384 rings, and adding one to the
    // requested segments in int32_t would overflow.
    const Case cases[] = {
        {10000, 100, 0, 10000 * 6},  // 65536 / 10000 - 1 = 5 segments
        {600, 100, 0, 600 * 101},    // within the cap: the segments asked for
        {40000, 3, 0, 40000 * 2},    // past the cap at one segment: one
        {200, 1, 200, 200 * 200},    // along a path: the rings are its points
        {300, 1, 300, 0},            // 90000 > 65536: nothing
        // More rings than the mesh could count: built at the cap.
        {4, std::numeric_limits<int32_t>::max(), 0, 4 * 16384},
    };
    for (const Case& c : cases) {
        CurveShape profile(ring(c.profile, 1.0f), true);
        // Straight cases have path 0, so this builds a two-point path for them that is never
        // passed on. The circle is left open, so its first and last points are not joined.
        CurveShape path(ring(std::max(c.path, 2), 5.0f), false);
        CZMeshSurface mesh;
        ZExtrusionParams params = Straight(c.segments, 1.0f);
        params.followPath = c.path > 0;
        ZBuildExtrusion(mesh, nullptr, profile.shape, c.path > 0 ? &path.shape : nullptr, params);
        EXPECT_EQ(mesh.GetVertexCount(), c.vertices) << c.profile << " x " << c.segments << " / " << c.path;
    }
}

}  // namespace extrusion_builder_test
