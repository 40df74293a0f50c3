/*
 * Compares a texture projector's cylindrical, planar and box coordinates with closed forms worked
 * out in double precision, then covers its pose fitting, gizmos, change tracking, links and stream
 * record. The coordinate tests build a ZRig, set type, pose and tiling, project through Evaluate
 * or a Project method, and read the result back from the mesh's vertices or corner blocks.
 * Expected values take each point through the inverse of the same pose into the projection frame
 * first. Face numbers run over the triangles and then the quads, which the helpers and the
 * checking loops must agree on.
 */
#include "geometry/modifiers/TextureProjector.h"

#include "geometry/meshes/MeshSurface.h"
#include "geometry/primitives/MeshCube.h"
#include "geometry/primitives/MeshCylinder.h"
#include "geometry/primitives/MeshGrid.h"
#include "tests/geometry/MeshTestSupport.h"
#include "tests/geometry/ModifierTestSupport.h"
#include "tests/scene/SceneTestSupport.h"

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace texture_projector_test {

using namespace zmodtest;
using zmeshtest::AddFaces;
using zmeshtest::AddVertices;

constexpr double kPi = std::numbers::pi;

// A closed tube of n segments around y (radius 1, from y = -1 to 1) as
// quads, with a fan of triangles closing the top.
void MakeTube(CZMeshSurface& mesh, int32_t n) {
    std::vector<CZVector3> points;
    for (int32_t ring = 0; ring < 2; ++ring)
        for (int32_t i = 0; i < n; ++i) {
            // The 0.37 shifts the ring off the multiples of 2 pi / n, so with the pose at identity
            // no vertex falls on the seam. With n = 24 the first vertex stands at 360 * 0.37 / 24
            // = 5.55 degrees.
            const double a = 2.0 * kPi * (i + 0.37) / n;
            points.push_back(
                {static_cast<float>(std::sin(a)), ring == 0 ? -1.0f : 1.0f, static_cast<float>(std::cos(a))});
        }
    // The fan's centre comes after both rings, so its index is 2 * n. The faces below rely on this
    // order: bottom ring 0 to n - 1, top ring n to 2n - 1, then the centre.
    points.push_back({0.0f, 1.0f, 0.0f});
    AddVertices(mesh, points);
    std::vector<zmeshtest::Quad> quads;
    std::vector<zmeshtest::Tri> triangles;
    for (int32_t i = 0; i < n; ++i) {
        // Wrapping closes the tube. With n = 24 the last segment has i = 23 and j = 0, which gives
        // the quad 23, 0, 24, 47 and the triangle 47, 24, 48.
        const int32_t j = (i + 1) % n;
        quads.push_back({i, j, n + j, n + i});
        triangles.push_back({n + i, n + j, 2 * n});
    }
    AddFaces(mesh, triangles, quads);
}

// The vertex's position in the projection frame, in double.
Eigen::Vector3d Local(const Eigen::Affine3d& pose, const CZVector3& p) {
    return pose.inverse() * D(p);
}

// Turns the angle around y into a u from 0 to 1: +z gives 0.5, +x gives 0.75, and the seam where 0
// meets 1 lies along -z. The absolute value keeps a rounding error at -pi from producing a u just
// below zero.
double CylinderU(const Eigen::Vector3d& q) {
    return std::fabs(std::atan2(q.x(), q.z()) + kPi) / (2.0 * kPi);
}

// A projector on the mesh through the pose (set after the type, so that the
// parameter's fitting does not move it).
struct ZRig {
    // The mesh must hold texture coordinates before anything can be projected onto it. With the
    // mode set to none, Evaluate still returns 7 but projects nothing, as the last row of the
    // change test expects.
    ZRig() {
        mesh.SetTexCoordMode(CZMeshSurface::kTexCoordsPerVertex);
        projector.SetTarget(&mesh);
        projector.SetProjectionPose(&pose);
    }
    // Members are destroyed in reverse order, so the projector goes first, while the mesh and the
    // pose it is linked to still exist.
    CZMeshSurface mesh;
    CZFullKS pose;
    CZTextureProjector projector;
};

// Reads one corner of a face's own coordinate block, with -99 in both components when the face has
// none. The face number counts triangles first and then quads, as the callers' loops do.
CZVector2 CornerUV(const CZMeshSurface& mesh, int32_t face, int32_t corner) {
    const int32_t t = mesh.GetTriangleCount();
    if (face < t) {
        const auto* block = mesh.GetTriangleRecords().GetCornerUVs(static_cast<size_t>(face));
        return block ? (*block)[static_cast<size_t>(corner)] : CZVector2{-99, -99};
    }
    // Quad records are numbered from zero, so the triangle count comes off first: with 24
    // triangles, face 30 is quad 6.
    const auto* block = mesh.GetQuadRecords().GetCornerUVs(static_cast<size_t>(face - t));
    return block ? (*block)[static_cast<size_t>(corner)] : CZVector2{-99, -99};
}

// Recognises a missing block by the -99 that CornerUV returns for it, so a test must not use poses
// or tilings that could project a corner to exactly that value.
bool HasCornerBlock(const CZMeshSurface& mesh, int32_t face) {
    return CornerUV(mesh, face, 0).x != -99;
}

// Checks the per-vertex coordinates and then the faces that straddle the seam. The fixed seed
// repeats the same 40 poses and tilings on each run, and the trace names the trial that failed.
TEST(TextureProjector, CylindricalCoordinatesMatchTheClosedFormUnderRandomPosesAndTilings) {
    ZPoseSource source(42);
    for (int trial = 0; trial < 40; ++trial) {
        SCOPED_TRACE(trial);
        ZRig rig;
        MakeTube(rig.mesh, 24);
        rig.projector.SetType(zprojector::kCylindrical);
        const ZPoseValues values = source.Next();
        SetPose(rig.pose, values);
        const CZVector2 tiling{source.Uniform(0.5f, 4.0f), source.Uniform(0.5f, 4.0f)};
        rig.projector.SetTiling(tiling);
        ASSERT_EQ(rig.projector.Evaluate(), 7);
        const Eigen::Affine3d affine = Affine(values);

        // Every vertex: its own u and v times the tiling.
        const auto vertices = static_cast<const CZGeometry&>(rig.mesh).GetVertices();
        // A vertex has a single u between 0 and 1 even when a neighbouring face crosses the seam.
        // That face carries its shifted coordinates in its corner block and leaves the shared
        // vertex alone.
        for (size_t i = 0; i < vertices.size(); ++i) {
            const Eigen::Vector3d q = Local(affine, vertices[i].position);
            const double u = CylinderU(q);
            if (u < 1e-3 || u > 1 - 1e-3) continue;  // on the seam: either side is right
            const CZVector2 uv = rig.mesh.GetVertexUV(i);
            EXPECT_NEAR(uv.x, u * tiling.x, 2e-4 * tiling.x) << i;
            // A local y from -0.5 to 0.5 covers v from 0 to 1, and the tiling multiplies the sum,
            // half included: y = 0.25 with a tiling of 2 gives 1.5. The tolerance grows with the
            // tiling because rounding errors are multiplied too.
            EXPECT_NEAR(uv.y, (q.y() + 0.5) * tiling.y, 2e-4 * std::max(1.0f, tiling.y)) << i;
        }
        // Faces across the seam: own corner coordinates, u + 1 on the far side.
        bool anySeam = false;
        // Decides from the double values whether a face crosses the seam, by measuring how far
        // each corner's u lies behind the largest one. A crossing face must have a block and any
        // other face must not.
        const auto check = [&](int32_t face, std::span<const int32_t> corners) {
            std::vector<Eigen::Vector3d> q;
            double largest = -1;
            for (int32_t v : corners) {
                q.push_back(Local(affine, vertices[static_cast<size_t>(v)].position));
                largest = std::max(largest, CylinderU(q.back()));
            }
            bool seam = false, ambiguous = false;
            for (const Eigen::Vector3d& p : q) {
                const double gap = largest - CylinderU(p);
                // A corner more than half a turn behind is taken to lie beyond the seam. For u
                // values 0.95, 0.97 and 0.02 the gaps are 0.02, 0 and 0.95, so only the third
                // corner counts as across.
                seam |= gap > 0.5;
                // Near a gap of one half, or near the seam itself, single precision in the
                // projector may decide differently from the double used here, so such faces are
                // left unchecked.
                ambiguous |= std::fabs(gap - 0.5) < 1e-3 || CylinderU(p) < 1e-3 || CylinderU(p) > 1 - 1e-3;
            }
            if (ambiguous) return;
            EXPECT_EQ(HasCornerBlock(rig.mesh, face), seam) << face;
            if (!seam) return;
            anySeam = true;
            for (size_t k = 0; k < q.size(); ++k) {
                double u = CylinderU(q[k]);
                // Adding a whole turn keeps the texture running forward over the face, from 0.95
                // to 1.02. With the plain 0.02 the face would squeeze nearly the whole image
                // backwards into its width.
                if (largest - u > 0.5) u += 1.0;
                const CZVector2 c = CornerUV(rig.mesh, face, static_cast<int32_t>(k));
                EXPECT_NEAR(c.x, u * tiling.x, 2e-4 * tiling.x) << face << " corner " << k;
                EXPECT_NEAR(c.y, (q[k].y() + 0.5) * tiling.y, 2e-4 * std::max(1.0f, tiling.y));
            }
        };
        // The triangles go first with their own index, then the quads offset by the triangle
        // count, which is the numbering CornerUV takes apart again.
        for (int32_t t = 0; t < rig.mesh.GetTriangleCount(); ++t)
            check(t, rig.mesh.GetTriangles()[size_t(t)]);
        for (int32_t q = 0; q < rig.mesh.GetQuadCount(); ++q)
            check(rig.mesh.GetTriangleCount() + q, rig.mesh.GetQuads()[size_t(q)]);
        // The mesh leaves per-vertex mode just when some face needed its own corners, so the
        // expected mode depends on what the random pose did to the tube.
        EXPECT_EQ(rig.mesh.GetTexCoordMode(),
                  anySeam ? CZMeshSurface::kTexCoordsPerCornerOrVertex : CZMeshSurface::kTexCoordsPerVertex);
    }
}

// A single triangle with known u values shows the seam rule without random input. The pose stays
// at identity, so SetType must not fit it to the mesh here; the expected v of 0.75 would not hold
// with a fitted scale.
TEST(TextureProjector, ATriangleAcrossTheSeamGetsItsOwnCornersAndTheMeshSwitchesToMode3) {
    ZRig rig;
    // Corners at u = 0.95 and u = 0.02 (and 0.97) on the unit circle.
    const auto at = [](double u, float y) {
        // Inverts CylinderU: u = 0.95 gives the angle 0.9 pi, and adding pi and dividing by 2 pi
        // leads back to 0.95.
        const double a = 2.0 * kPi * u - kPi;
        return CZVector3{static_cast<float>(std::sin(a)), y, static_cast<float>(std::cos(a))};
    };
    AddVertices(rig.mesh, {at(0.95, 0.0f), at(0.02, 0.0f), at(0.97, 0.25f)});
    AddFaces(rig.mesh, {{0, 1, 2}}, {});
    rig.projector.SetType(zprojector::kCylindrical);
    ASSERT_EQ(rig.projector.Evaluate(), 7);
    EXPECT_EQ(rig.mesh.GetTexCoordMode(), CZMeshSurface::kTexCoordsPerCornerOrVertex);
    ASSERT_TRUE(HasCornerBlock(rig.mesh, 0));
    EXPECT_NEAR(CornerUV(rig.mesh, 0, 0).x, 0.95, 1e-5);
    // The corner at 0.02 lies 0.95 behind the largest u, 0.97, which is more than half a turn, so
    // it is raised to 1.02.
    EXPECT_NEAR(CornerUV(rig.mesh, 0, 1).x, 1.02, 1e-5);
    EXPECT_NEAR(CornerUV(rig.mesh, 0, 2).x, 0.97, 1e-5);
    // The third corner has y = 0.25, and v is y + 0.5 at the default tiling.
    EXPECT_NEAR(CornerUV(rig.mesh, 0, 2).y, 0.75, 1e-6);
    // The vertex keeps its own coordinate.
    EXPECT_NEAR(static_cast<const CZGeometry&>(rig.mesh).GetVertexUV(1).x, 0.02, 1e-5);
}

// Runs each fixed axis and the automatic choice through ten poses. ProjectPlanar is called
// directly with its axis and tiling, so neither the type nor the tiling parameter is set here.
TEST(TextureProjector, PlanarCoordinatesAlongEachAxisMatchTheClosedForm) {
    ZPoseSource source(7);
    for (int32_t axis : {0, 1, 2, zprojector::kThinnestAxis}) {
        for (int trial = 0; trial < 10; ++trial) {
            SCOPED_TRACE(::testing::Message() << "axis " << axis << " trial " << trial);
            ZRig rig;
            // A box whose thinnest side is along y.
            zmeshtest::MakeCube(rig.mesh);
            {
                // Positions are changed under a write lock, and the inner block releases it before
                // the projector reads the mesh.
                CZGeometryLock lock(rig.mesh, zgeom::kWritePositions);
                for (int32_t i = 0; i < 8; ++i) {
                    const CZVector3 p =
                        static_cast<const CZGeometry&>(rig.mesh).GetVertices()[size_t(i)].position;
                    // The factors 3, 0.5 and 2 give the cube three different side lengths, so
                    // there is one clear thinnest axis, y.
                    rig.mesh.SetVertexPosition(i, {3 * p.x, 0.5f * p.y, 2 * p.z});
                }
            }
            const ZPoseValues values = source.Next();
            SetPose(rig.pose, values);
            // The range includes negative tilings, which mirror the image; the same formula has to
            // hold for them.
            const CZVector2 t{source.Uniform(-2, 2), source.Uniform(-2, 2)};
            ASSERT_EQ(rig.projector.ProjectPlanar(axis, t), 7);
            EXPECT_EQ(rig.mesh.GetTexCoordMode(), CZMeshSurface::kTexCoordsPerVertex);
            // The automatic choice must come out as y in each trial whatever the random pose is,
            // so the thinnest side is that of the mesh's own box and not of the box as seen from
            // the projection frame.
            const int32_t used = axis == zprojector::kThinnestAxis ? 1 : axis;
            const auto vertices = static_cast<const CZGeometry&>(rig.mesh).GetVertices();
            for (size_t i = 0; i < vertices.size(); ++i) {
                const Eigen::Vector3d q = Local(Affine(values), vertices[i].position);
                // The two remaining axes are taken in cyclic order: axis 0 uses y and z, axis 1
                // uses z and x, axis 2 uses x and y. Swapping a pair would mirror the texture.
                const double a = used == 0 ? q.y() : (used == 1 ? q.z() : q.x());
                const double b = used == 0 ? q.z() : (used == 1 ? q.x() : q.y());
                const CZVector2 uv = rig.mesh.GetVertexUV(i);
                // Here the half is subtracted after the tiling, unlike the cylinder's v, where it
                // is tiled as well. With a tiling of 2, a local 0.25 gives 2 * 0.25 - 0.5 = 0.
                EXPECT_NEAR(uv.x, t.x * a - 0.5, 1e-4 * (1 + std::fabs(t.x * a)));
                EXPECT_NEAR(uv.y, t.y * b - 0.5, 1e-4 * (1 + std::fabs(t.y * b)));
            }
        }
    }
}

TEST(TextureProjector, APointAtThePoseOriginProjectsToMinusOneHalf) {
    ZRig rig;
    AddVertices(rig.mesh, {{1.5f, -2.0f, 0.25f}});
    // Moving the pose onto the mesh's one vertex makes its local position zero, so only the
    // constant shift of -0.5 is left in both coordinates.
    rig.pose.SetPositionXYZ(1.5f, -2.0f, 0.25f);
    rig.projector.SetType(zprojector::kPlanar);
    ASSERT_EQ(rig.projector.Evaluate(), 7);
    const CZVector2 uv = rig.mesh.GetVertexUV(0);
    EXPECT_FLOAT_EQ(uv.x, -0.5f);
    EXPECT_FLOAT_EQ(uv.y, -0.5f);
}

// Recomputes for each face which two local axes the projector should use, then compares all
// corners. The cube supplies quads and the added pair supplies triangles, so both kinds of record
// are covered.
TEST(TextureProjector, BoxCoordinatesFollowTheDominantAxisOfEachFaceNormal) {
    ZPoseSource source(99);
    for (int trial = 0; trial < 25; ++trial) {
        SCOPED_TRACE(trial);
        ZRig rig;
        zmeshtest::MakeCube(rig.mesh);
        // Two triangles as well, slanted.
        AddVertices(rig.mesh, {{2, 0, 0}, {3, 1, 0.5f}, {2.5f, 0.2f, 2}});
        // The cube's eight vertices come first, so the new ones are 8, 9 and 10. The second
        // triangle is the first with reversed winding; its normal points the other way, but the
        // choice uses absolute values and must give the same axes.
        AddFaces(rig.mesh, {{8, 9, 10}, {10, 9, 8}}, {});
        rig.projector.SetType(zprojector::kBox);
        const ZPoseValues values = source.Next();
        SetPose(rig.pose, values);
        const CZVector2 tiling{source.Uniform(0.5f, 3), source.Uniform(0.5f, 3)};
        rig.projector.SetTiling(tiling);
        ASSERT_EQ(rig.projector.Evaluate(), 7);
        // Neighbouring faces may use different axes, so a shared vertex cannot hold one coordinate
        // for them and the mesh goes over to coordinates per corner.
        EXPECT_EQ(rig.mesh.GetTexCoordMode(), CZMeshSurface::kTexCoordsPerCorner);

        const Eigen::Affine3d affine = Affine(values);
        const auto vertices = static_cast<const CZGeometry&>(rig.mesh).GetVertices();
        Eigen::Vector3d lo = D(vertices[0].position);
        for (const CZVertex& v : vertices) lo = lo.cwiseMin(D(v.position));
        // Box coordinates are measured from the lowest corner of the mesh's bounding box, which is
        // found in mesh space and only then taken into the projection frame. The added triangles
        // belong to that box too.
        const Eigen::Vector3d r = affine.inverse() * lo;
        const auto check = [&](int32_t face, std::span<const int32_t> corners) {
            const Eigen::Vector3d p0 = D(vertices[size_t(corners[0])].position);
            const Eigen::Vector3d normal = (D(vertices[size_t(corners[1])].position) - p0)
                                               .cross(D(vertices[size_t(corners[2])].position) - p0)
                                               .normalized();
            // Along the pose's scaled axes.
            Eigen::Vector3d n;
            // The columns keep the pose's scale, so a stretched axis weighs more. A normal with
            // 0.5 along an axis scaled by 2 scores 1.0 and beats 0.8 along an axis scaled by 1.
            for (int i = 0; i < 3; ++i) n[i] = affine.linear().col(i).dot(normal);
            const Eigen::Vector3d a = n.cwiseAbs();
            const double margin = 1e-3;
            // Pair 2 is the answer left when neither x nor y wins clearly and no two components
            // are close. In that case z must be the largest.
            int pair = 2;
            if (a.x() > a.y() + margin && a.x() > a.z() + margin)
                pair = 0;
            else if (a.y() > a.z() + margin && a.x() + margin < a.y())
                pair = 1;
            else if (std::fabs(a.x() - a.y()) < margin || std::fabs(a.y() - a.z()) < margin ||
                     std::fabs(a.x() - a.z()) < margin)
                return;  // a tie within rounding: either answer is right
            // Inside a lambda a failed ASSERT returns from the lambda only, so the remaining faces
            // are still checked.
            ASSERT_TRUE(HasCornerBlock(rig.mesh, face));
            for (size_t k = 0; k < corners.size(); ++k) {
                const Eigen::Vector3d d = affine.inverse() * D(vertices[size_t(corners[k])].position) - r;
                // The axes are paired differently from the planar projection: a face along x uses
                // z and y, one along y uses x and z, and one along z uses x and y.
                const Eigen::Vector2d expected =
                    pair == 0 ? Eigen::Vector2d(d.z(), d.y())
                              : (pair == 1 ? Eigen::Vector2d(d.x(), d.z()) : Eigen::Vector2d(d.x(), d.y()));
                const CZVector2 c = CornerUV(rig.mesh, face, static_cast<int32_t>(k));
                EXPECT_NEAR(c.x, expected.x() * tiling.x, 2e-4 * (1 + std::fabs(expected.x() * tiling.x)));
                EXPECT_NEAR(c.y, expected.y() * tiling.y, 2e-4 * (1 + std::fabs(expected.y() * tiling.y)));
            }
        };
        for (int32_t t = 0; t < rig.mesh.GetTriangleCount(); ++t)
            check(t, rig.mesh.GetTriangles()[size_t(t)]);
        for (int32_t q = 0; q < rig.mesh.GetQuadCount(); ++q)
            check(rig.mesh.GetTriangleCount() + q, rig.mesh.GetQuads()[size_t(q)]);
        // Projecting again over the blocks of the first projection gives the same.
        std::vector<CZVector2> first;
        for (int32_t f = 0; f < rig.mesh.GetFaceCount(); ++f)
            for (int32_t k = 0; k < (f < rig.mesh.GetTriangleCount() ? 3 : 4); ++k)
                first.push_back(CornerUV(rig.mesh, f, k));
        ASSERT_EQ(rig.projector.ProjectBox(), 7);
        size_t at = 0;
        // The loops must visit faces and corners in the same order as those that filled the list,
        // since the values are matched by a running index alone.
        for (int32_t f = 0; f < rig.mesh.GetFaceCount(); ++f)
            for (int32_t k = 0; k < (f < rig.mesh.GetTriangleCount() ? 3 : 4); ++k)
                EXPECT_TRUE(CornerUV(rig.mesh, f, k).IsEqual(first[at++])) << f;
    }
}

// Sets the type through the parameter interface, which also moves, turns and scales the pose to
// suit the mesh's bounding box, and checks the fitted pose and the gizmo for each type.
TEST(TextureProjector, TheTypeParameterIsClampedAndFitsThePoseToBoxesOfSeveralProportions) {
    struct Case {
        CZVector3 size;
        int32_t type;
        CZVector3 scale;
        CZVector3 euler;
    };
    const float h = static_cast<float>(kPi / 2);
    // A cylinder gets 1.2 times the box across and its full height. A plane gets a tenth of each
    // of the two sides it covers: for 1, 4, 2 it is turned to face x, so its width comes from z as
    // 0.2 and its height from y as 0.4. A box gets the sides unchanged.
    const Case cases[] = {
        {{1, 4, 2}, 0, {1.2f * 1, 4, 1.2f * 2}, {0, 0, 0}},
        {{2, 3, 5}, -1, {1.2f * 2, 3, 1.2f * 5}, {0, 0, 0}},  // clamped to cylindrical
        {{1, 4, 2}, 1, {0.2f, 0.4f, 1}, {0, h, 0}},           // tall and thin in x: faces x
        {{4, 1, 2}, 1, {0.4f, 0.2f, 1}, {h, 0, 0}},           // flat in y: faces y
        {{2, 2, 0.5f}, 1, {0.2f, 0.2f, 1}, {0, 0, 0}},        // flat in z: faces z as it is
        {{3, 0.5f, 2}, 2, {3, 0.5f, 2}, {0, 0, 0}},
        {{1, 1, 1}, 5, {1, 1, 1}, {0, 0, 0}},  // clamped to box
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.size.x << " " << c.size.y << " " << c.size.z << " type " << c.type);
        ZRig rig;
        const CZVector3 centre{1, -2, 0.5f};
        // Two opposite corners are enough to span the bounding box, and no faces are needed. The
        // centre lies off the origin so that a missing translation shows.
        AddVertices(rig.mesh, {centre - c.size * 0.5f, centre + c.size * 0.5f});
        rig.projector.SetLong(zprojector::kType, 0, c.type);
        EXPECT_EQ(rig.projector.GetLong(zprojector::kType, 0), std::clamp(c.type, 0, 2));
        const CZVector3 position = rig.pose.GetPosition();
        EXPECT_NEAR(position.x, centre.x, 1e-6);
        EXPECT_NEAR(position.y, centre.y, 1e-6);
        EXPECT_NEAR(position.z, centre.z, 1e-6);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(rig.pose.GetScale()[i], c.scale[i], 1e-5) << i;
        const CZVector3 euler = rig.pose.GetOrientation().GetEuler();
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(euler[i], c.euler[i], 1e-6) << i;
        // The gizmo of the type.
        const int32_t kinds[] = {CZMeshCylinder::kClassID, CZMeshGrid::kClassID, CZMeshCube::kClassID};
        ASSERT_NE(rig.projector.GetGizmoMesh(), nullptr);
        EXPECT_EQ(rig.projector.GetGizmoMesh()->GetClassID(), kinds[std::clamp(c.type, 0, 2)]);
    }
}

// The gizmo is fetched again after each change of type, because it then belongs to another class.
// The dynamic casts give null if the wrong class comes back.
TEST(TextureProjector, GizmosAreAnOpenTubeATwoSidedGridAndAUnitCube) {
    CZTextureProjector projector;
    projector.SetType(zprojector::kCylindrical);
    auto* tube = dynamic_cast<CZMeshCylinder*>(projector.GetGizmoMesh());
    ASSERT_NE(tube, nullptr);
    EXPECT_FALSE(tube->HasTopCap());
    EXPECT_FALSE(tube->HasBottomCap());
    EXPECT_FLOAT_EQ(tube->GetHeight(), 1.0f);
    EXPECT_FLOAT_EQ(tube->GetDiameter(), 1.0f);
    EXPECT_EQ(tube->GetNormalMode(), CZMeshSurface::kNormalsCrease);
    {
        CZGeometryLock lock(*tube, zgeom::kDraw);  // the next regeneration opens it
    }
    // With both caps switched off the regenerated tube has no triangles left.
    EXPECT_EQ(tube->GetTriangleCount(), 0);
    projector.SetType(zprojector::kPlanar);
    auto* grid = dynamic_cast<CZMeshGrid*>(projector.GetGizmoMesh());
    ASSERT_NE(grid, nullptr);
    EXPECT_FALSE(grid->IsSingleSided());
    EXPECT_EQ(grid->GetVertexCount(), 9);
    projector.SetType(zprojector::kBox);
    auto* cube = dynamic_cast<CZMeshCube*>(projector.GetGizmoMesh());
    ASSERT_NE(cube, nullptr);
    EXPECT_EQ(cube->GetVertexCount(), 8);
    ASSERT_NE(projector.GetEditPose(), nullptr);
    ASSERT_NE(projector.GetDrawingPose(), nullptr);
    EXPECT_TRUE(projector.GetEditPose()->IsLoaded());
}

// The edit pose is set in world space, while the projection pose is relative to the mesh, so
// synchronising has to take the owner's pose out again.
TEST(TextureProjector, TheEditPoseSynchronisesToTheOwnersInverseTimesTheEditPose) {
    ZPoseSource source(5);
    for (int trial = 0; trial < 20; ++trial) {
        SCOPED_TRACE(trial);
        ZRig rig;
        AddVertices(rig.mesh, {{0, 0, 0}, {1, 1, 1}});
        const ZPoseValues owner = source.Next(true);
        ZPosedShape shape(&rig.mesh, owner);
        rig.projector.SetType(zprojector::kBox);
        const ZPoseValues edit = source.Next();
        SetPose(*rig.projector.GetEditPose(), edit);
        rig.projector.SyncEditPose();
        // A point of the projection frame goes to the world through the edit pose and from there
        // into mesh space through the inverse of the owner. With column vectors this product
        // therefore stands in that order.
        const Eigen::Matrix4d expected = (Affine(owner).inverse() * Affine(edit)).matrix();
        // CZMatrix4 holds row vectors: its transpose is the column form.
        const CZMatrix4& m = rig.pose.GetMatrix();
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                EXPECT_NEAR(m.m[c][r], expected(r, c), 2e-4 * (1 + std::fabs(expected(r, c))))
                    << r << "," << c;
        // Nothing moves again until the edit pose does.
        const int32_t counter = rig.pose.GetChangeCounter();
        rig.projector.SyncEditPose();
        // An unchanged counter shows that a second call writes nothing. Rewriting an equal pose
        // would look like a change to whatever watches the counter.
        EXPECT_EQ(rig.pose.GetChangeCounter(), counter);
    }
}

TEST(TextureProjector, ProjectsAgainOnlyWhenMeshPoseTypeOrTilingChanged) {
    // Each row makes one change after a settled projection. The count gives the projections
    // expected on top of the first, and the flag tells whether the projector should still be dirty
    // afterwards.
    struct Row {
        const char* change;
        std::function<void(ZRig&)> apply;
        int32_t projections;
        bool dirtyAfter;
    };
    const Row rows[] = {
        {"vertex moved",
         [](ZRig& r) {
             CZGeometryLock lock(r.mesh, zgeom::kWritePositions);
             r.mesh.SetVertexPosition(0, {0.5f, 0.5f, 0.5f});
         },
         1, false},
        {"topology",
         [](ZRig& r) {
             AddFaces(r.mesh, {{0, 1, 2}}, {});
         },
         1, false},
        {"pose", [](ZRig& r) { r.pose.SetPositionXYZ(0.25f, 0, 0); }, 1, false},
        {"type", [](ZRig& r) { r.projector.SetType(zprojector::kBox); }, 1, false},
        {"tiling",
         [](ZRig& r) {
             r.projector.SetTiling({2, 3});
         },
         1, false},
        {"nothing", [](ZRig&) {}, 0, false},
        {"mode 0",
         [](ZRig& r) {
             // Without texture coordinates on the mesh the new tiling cannot be applied. The count
             // stays and the projector remains dirty, so the pending change is not lost.
             r.mesh.SetTexCoordMode(CZMeshSurface::kTexCoordsNone);
             r.projector.SetTiling({2, 3});
         },
         0, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.change);
        ZRig rig;
        zmeshtest::MakeCube(rig.mesh);
        rig.projector.SetType(zprojector::kPlanar);
        ASSERT_EQ(rig.projector.Evaluate(), 7);
        ASSERT_EQ(rig.projector.GetProjectionCount(), 1);
        ASSERT_FALSE(rig.projector.IsProjectionDirty());
        // A second Evaluate with nothing changed must not project. This also shows that the
        // coordinates the projector itself writes into the mesh do not count as a change of the
        // mesh.
        ASSERT_EQ(rig.projector.Evaluate(), 7);
        ASSERT_EQ(rig.projector.GetProjectionCount(), 1);
        row.apply(rig);
        EXPECT_EQ(rig.projector.Evaluate(), 7);
        EXPECT_EQ(rig.projector.GetProjectionCount(), 1 + row.projections);
        EXPECT_EQ(rig.projector.IsProjectionDirty(), row.dirtyAfter);
    }
}

// Stopping the projector freezes a primitive target, whereas setting it as the target does not yet
// do so.
TEST(TextureProjector, StopFreezesALivePrimitiveTarget) {
    CZMeshCylinder cylinder;
    cylinder.SetTexCoordMode(CZMeshSurface::kTexCoordsPerVertex);
    CZTextureProjector projector;
    projector.SetTarget(&cylinder);
    ASSERT_FALSE(cylinder.IsFrozen());
    projector.Stop();
    EXPECT_TRUE(cylinder.IsFrozen());
    // A plain mesh stays as it is.
    CZMeshSurface mesh;
    // This mesh is declared after the projector and so is destroyed before it, while still its
    // target. That relies on the link being dropped on deletion, which the next test covers.
    projector.SetTarget(&mesh);
    projector.Stop();
    EXPECT_FALSE(mesh.IsFrozen());
}

// Covers both ways a linked object can go: by running its destructor, and by having its owners
// detached while it still exists. Either way the projector must hold no pointer to it.
TEST(TextureProjector, ADeletedTargetOrPoseLeavesNothingToReach) {
    CZTextureProjector projector;
    projector.SetType(zprojector::kPlanar);
    {
        CZMeshSurface mesh;
        mesh.SetTexCoordMode(CZMeshSurface::kTexCoordsPerVertex);
        CZFullKS pose;
        projector.SetTarget(&mesh);
        projector.SetProjectionPose(&pose);
        // The lookups return a position in the list, so 0 means the projector is the first entry,
        // and -1 would mean it is absent.
        EXPECT_EQ(pose.FindOwner(&projector), 0);
        EXPECT_EQ(mesh.GetInputProcessors().Find(&projector), 0);
        EXPECT_EQ(mesh.GetOutputProcessors().Find(&projector), 0);
    }
    EXPECT_EQ(projector.GetTargetGeometry(), nullptr);
    EXPECT_EQ(projector.GetProjectionPose(), nullptr);
    // Having no target is not an error: the calls return 7, and the count stays at zero because
    // nothing was projected.
    EXPECT_EQ(projector.Evaluate(), 7);
    EXPECT_EQ(projector.ProjectBox(), 7);
    EXPECT_EQ(projector.GetProjectionCount(), 0);
    CZRecordingPort port;
    CZDrawContext context;
    projector.DrawGizmo(&context, &port);
    EXPECT_TRUE(port.calls.empty());

    // A pose deleted the way the framework deletes it: its owners let go.
    CZMeshSurface mesh;
    auto pose = std::make_unique<CZFullKS>();
    projector.SetTarget(&mesh);
    projector.SetProjectionPose(pose.get());
    ZDetachOwnersOf(pose.get());
    EXPECT_EQ(projector.GetProjectionPose(), nullptr);
    // Letting go of the pose also takes the projector out of the pose's input processors, not just
    // out of its owners.
    EXPECT_EQ(pose->GetInputProcessors().GetCount(), 0);
}

// Two shapes share the mesh, so the gizmo is drawn twice, each time inside its own pushed matrix.
// The later parts add the selection boxes and then hide the gizmo.
TEST(TextureProjector, DrawsTheGizmoForEveryShapeOwnerWithTheSelectionBoxWhenMarked) {
    ZRig rig;
    zmeshtest::MakeCube(rig.mesh);
    ZPosedShape first(&rig.mesh, {{1, 0, 0}, {0, 0, 0}, {2, 2, 2}});
    ZPosedShape second(&rig.mesh);
    rig.projector.SetType(zprojector::kBox);
    CZDrawContext context;
    {
        CZRecordingPort port;
        rig.projector.DrawGizmo(&context, &port);
        const auto count = [&](const std::string& s) {
            return std::count(port.calls.begin(), port.calls.end(), s);
        };
        // Each colour is sent once in the whole draw, although the gizmo is drawn for two owners.
        EXPECT_EQ(count("Color 0 1 1 1"), 1);
        EXPECT_EQ(count("Color 0 0.4 0.4 1"), 1);
        EXPECT_EQ(count("PushMatrix"), 2);
        EXPECT_EQ(count("PopMatrix"), 2);
        EXPECT_EQ(count("BeginLines"), 2);  // the cube's 12 edges for each
        // Three of the cube's edges meet at this corner, so it is sent three times per cube, and
        // there are two cubes.
        EXPECT_EQ(count("Vertex 0.5 0.5 0.5"), 2 * 3);
        EXPECT_TRUE(std::none_of(port.calls.begin(), port.calls.end(),
                                 [](const std::string& s) { return s.starts_with("SelectionBox"); }));
        // The drawing pose of the last owner: identity owner, so the projection pose.
        EXPECT_TRUE(rig.projector.GetDrawingPose()->GetPosition().IsEqual(rig.pose.GetPosition()));
    }
    context.displayFlags = 0x10000;
    // Marking a parameter of the projection pose gives the highlighted box, one for each owner.
    // The strings are compared whole, so the plain box would not be counted here.
    rig.pose.MarkParam(CZFullKS::kPosition, 0);
    {
        CZRecordingPort port;
        rig.projector.DrawGizmo(&context, &port);
        EXPECT_EQ(std::count(port.calls.begin(), port.calls.end(),
                             std::string("SelectionBox highlighted -0.5 -0.5 -0.5 0.5 0.5 0.5")),
                  2);
    }
    rig.projector.MarkParam(zparam::kAny, 0);
    {
        CZRecordingPort port;
        rig.projector.DrawGizmo(&context, &port);
        EXPECT_EQ(std::count(port.calls.begin(), port.calls.end(),
                             std::string("SelectionBox -0.5 -0.5 -0.5 0.5 0.5 0.5")),
                  2);
    }
    // Visibility overrides the rest: the display flag and the marks are still in place, yet
    // nothing at all is sent to the port.
    rig.projector.SetBool(zprojector::kGizmoVisible, false);
    {
        CZRecordingPort port;
        rig.projector.DrawGizmo(&context, &port);
        EXPECT_TRUE(port.calls.empty());
    }
}

TEST(TextureProjector, ParametersAnswerTheirKindsAndAnimatability) {
    CZTextureProjector projector;
    EXPECT_EQ(projector.GetParamType(zprojector::kGizmoVisible), CZValueKind::Bool);
    EXPECT_EQ(projector.GetParamType(zprojector::kType), CZValueKind::Long);
    EXPECT_EQ(projector.GetParamType(zprojector::kTiling), CZValueKind::Vct2);
    EXPECT_FALSE(projector.IsParamAnimatable(zprojector::kType));
    EXPECT_TRUE(projector.IsParamAnimatable(zprojector::kTiling));
    // An id the projector does not know still counts as animatable; of the ids tried, the type and
    // the id for any parameter are refused.
    EXPECT_TRUE(projector.IsParamAnimatable(12345));
    EXPECT_FALSE(projector.IsParamAnimatable(zparam::kAny));
    EXPECT_TRUE(projector.GetBool(zprojector::kGizmoVisible));
    EXPECT_EQ(projector.GetLong(zprojector::kType, 0), zprojector::kPlanar);
    projector.SetVct2(zprojector::kTiling, 0, {2, 0.5f});
    CZVector2 tiling;
    projector.GetVct2(zprojector::kTiling, 0, tiling);
    EXPECT_TRUE(tiling.IsEqual({2, 0.5f}));
    // Setting the tiling through the generic interface marks the projection dirty just as a direct
    // setter would.
    EXPECT_TRUE(projector.IsProjectionDirty());
    EXPECT_TRUE(projector.IsKindOf(109) && projector.IsKindOf(60) && projector.IsKindOf(5));
    EXPECT_EQ(projector.GetRecordTag(), 10700);
    EXPECT_EQ(projector.GetRecordEndTag(), 10701);
    EXPECT_EQ(projector.GetPriority(), 2000);
    EXPECT_FALSE(projector.IsDeformer());
}

// Builds records byte by byte, reads them, and requires the written bytes to be identical. The
// cases after the loop cover an odd type value, records cut short, swapped references and absent
// ones.
TEST(TextureProjector, RecordAndReferencesReadFromHandBuiltBytesWriteBackTheSame) {
    ZFakeRoleFramework<ZFakeEntityServices> fw;
    CZMeshSurface mesh;
    CZFullKS pose;
    mesh.SetStreamAddress(0x00030000);
    pose.SetStreamAddress(0x00010004);
    // References are stored as stream addresses, and the framework turns them back into objects
    // through this map, so both objects must be entered before any reference is read.
    fw.fake.entities[mesh.GetStreamAddress()] = &mesh;
    fw.fake.entities[pose.GetStreamAddress()] = &pose;
    for (int32_t type : {0, 1, 2}) {
        SCOPED_TRACE(type);
        CZTextureProjector projector;
        projector.SetFramework(&fw);
        // After the processor head come one byte for the gizmo's visibility, one for the type and
        // two floats for the tiling.
        const ZBytes data =
            ProcessorHead(true, false).u8(0).u8(static_cast<uint32_t>(type)).floats({2.5f, -0.75f});
        ASSERT_EQ(ReadDataFrom(projector, data.bytes), 7);
        EXPECT_FALSE(projector.IsGizmoVisible());
        EXPECT_TRUE(projector.IsInteractionOnly());
        EXPECT_EQ(projector.GetType(), type);
        EXPECT_TRUE(projector.GetTiling().IsEqual({2.5f, -0.75f}));
        ASSERT_NE(projector.GetGizmoMesh(), nullptr);
        EXPECT_EQ(WriteDataOf(projector), data.bytes);
        // The pose's address comes first and the target's second. The reader checks the class
        // behind each one, so the swapped pair further down is refused.
        const ZBytes refs = ZBytes().i32(0x00010004).i32(0x00030000);
        ASSERT_EQ(ReadRefsFrom(projector, refs.bytes), 7);
        EXPECT_EQ(projector.GetProjectionPose(), &pose);
        EXPECT_EQ(projector.GetTargetGeometry(), &mesh);
        EXPECT_EQ(pose.FindOwner(&projector), 0);
        EXPECT_GE(pose.GetInputProcessors().Find(&projector), 0);
        EXPECT_GE(mesh.GetInputProcessors().Find(&projector), 0);
        EXPECT_GE(mesh.GetOutputProcessors().Find(&projector), 0);
        EXPECT_EQ(WriteRefsOf(projector), refs.bytes);
        // Reset undoes all the links made by the reference reading. The next pass relies on it, as
        // it expects its own projector at position 0 among the pose's owners.
        projector.Reset();
        EXPECT_EQ(pose.FindOwner(&projector), -1);
        EXPECT_EQ(mesh.GetInputProcessors().Find(&projector), -1);
        EXPECT_EQ(projector.GetGizmoMesh(), nullptr);
    }
    // A type of 3 (admitted by the compact field) reads as the box.
    CZTextureProjector projector;
    ASSERT_EQ(ReadDataFrom(projector, ProcessorHead().u8(1).u8(3).floats({1, 1}).bytes), 7);
    EXPECT_EQ(projector.GetType(), zprojector::kBox);
    // Truncated records and references fail without a change of type.
    for (size_t cut : {size_t(5), size_t(6), size_t(9)}) {
        CZTextureProjector p;
        // The record holds type 0 while a new projector starts as planar, so an unchanged type
        // proves that nothing of the failed read was kept.
        std::vector<uint8_t> bytes = ProcessorHead().u8(1).u8(0).floats({1, 1}).bytes;
        bytes.resize(cut);
        EXPECT_LT(ReadDataFrom(p, bytes), 0) << cut;
        EXPECT_EQ(p.GetType(), zprojector::kPlanar);
    }
    CZTextureProjector p;
    p.SetFramework(&fw);
    EXPECT_LT(ReadRefsFrom(p, ZBytes().i32(0x00030000).i32(0x00010004).bytes), 0);  // swapped classes
    EXPECT_EQ(p.GetTargetGeometry(), nullptr);
    // A projector whose pose or target was deleted writes none (-1) for it
    // and reads it back as none (the mesh at 0x00030000 as above).
    for (const ZBytes& refs : {ZBytes().i32(-1).i32(0x00030000), ZBytes().i32(-1).i32(-1)}) {
        CZTextureProjector read;
        read.SetFramework(&fw);
        ASSERT_EQ(ReadRefsFrom(read, refs.bytes), 7);
        EXPECT_EQ(read.GetProjectionPose(), nullptr);
        EXPECT_EQ(WriteRefsOf(read), refs.bytes);
        // Detaches the projector from the mesh, which the next pass uses again.
        read.Reset();
    }
}

}  // namespace texture_projector_test
