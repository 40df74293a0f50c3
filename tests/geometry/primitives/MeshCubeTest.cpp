/*
 * Checks a box mesh and the clip box derived from it, from corner positions up to the screen
 * rectangle they cover. The cube tests change sizes and then take a geometry lock, since the lock
 * is what brings vertices, faces, normals and edges up to date before they are read. Records are
 * written and read through memory streams and compared byte for byte. The clip box tests place a
 * shape and a camera, ask for an update, and only then read the rectangle, which one test compares
 * with a projection done by GLM.
 */
#include "geometry/primitives/MeshCube.h"

#include "foundation/math/Orientation.h"
#include "foundation/streams/IMemoryStream.h"
#include "foundation/streams/OStream.h"
#include "geometry/model/GeometryAccess.h"
#include "geometry/primitives/ClipBox.h"
#include "scene/objects/Camera.h"
#include "scene/objects/FullKS.h"
#include "scene/objects/Shape.h"
#include "tests/geometry/GeometryTestSupport.h"

#include <Eigen/Dense>
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <utility>

namespace mesh_cube_test {

using V3 = Eigen::Vector3d;
V3 D(const CZVector3& v) {
    return {v.x, v.y, v.z};
}

// Sets one fixed stream version for each write, so the bytes of two cubes can be compared
// directly.
std::vector<uint8_t> Write(CZMeshCube& cube) {
    CZOMemoryStream out;
    out.SetVersion(5, 0, 7, 0);
    EXPECT_EQ(cube.WriteData(out), 7);
    return out.Bytes();
}

TEST(MeshCube, BuildsEightCornersAndSixOutwardQuadsInOrder) {
    CZMeshCube cube;
    cube.SetFloat(zcubeparam::kSizeX, 0, 2.0f);
    cube.SetFloat(zcubeparam::kSizeY, 0, 3.0f);
    cube.SetFloat(zcubeparam::kSizeZ, 0, 0.5f);
    { CZGeometryLock lock(cube, zgeom::kReadPositions | zgeom::kReadFaceNormals | zgeom::kReadEdges); }
    ASSERT_EQ(cube.GetVertexCount(), 8);
    ASSERT_EQ(cube.GetQuadCount(), 6);
    EXPECT_EQ(cube.GetTriangleCount(), 0);
    // Half of each size with the signs of corner 1: 2, 3 and 0.5 give 1, -1.5 and 0.25. Corners 0
    // to 3 lie on the +z side, and adding 4 gives the corner straight behind.
    EXPECT_EQ(cube.GetVertices()[1].position, (CZVector3{1.0f, -1.5f, 0.25f}));
    EXPECT_EQ(cube.GetVertices()[7].position, (CZVector3{-1.0f, 1.5f, -0.25f}));
    // The order of the faces and the first corner of each are part of what is tested, as the
    // comparison below is exact and not merely up to rotation.
    const std::array<int32_t, 4> expected[6] = {{0, 1, 2, 3}, {3, 2, 6, 7}, {7, 6, 5, 4},
                                                {4, 5, 1, 0}, {1, 5, 6, 2}, {4, 0, 3, 7}};
    const V3 outward[6] = {{0, 0, 1}, {0, 1, 0}, {0, 0, -1}, {0, -1, 0}, {1, 0, 0}, {-1, 0, 0}};
    double volume = 0.0;
    for (int q = 0; q < 6; ++q) {
        EXPECT_EQ(cube.GetQuads()[static_cast<size_t>(q)], expected[q]) << q;
        const auto& c = expected[q];
        auto p = [&](int k) {
            return D(cube.GetVertices()[static_cast<size_t>(c[static_cast<size_t>(k)])].position);
        };
        // Winding from the corners: counter-clockwise seen from outside.
        const V3 n = (p(1) - p(0)).cross(p(2) - p(0)).normalized();
        EXPECT_LT((n - outward[q]).norm(), 1e-6) << q;
        // The stored normal is tested apart from the winding, because either could be wrong while
        // the other is right.
        EXPECT_LT((D(cube.GetQuadRecords().Normal(static_cast<size_t>(q))) - outward[q]).norm(), 1e-6);
        // Divergence theorem with F = x / 3 ... summed over the two halves.
        volume += p(0).dot((p(1) - p(0)).cross(p(2) - p(0))) / 6.0 +
                  p(0).dot((p(2) - p(0)).cross(p(3) - p(0))) / 6.0;
    }
    EXPECT_NEAR(volume, 2.0 * 3.0 * 0.5, 1e-6);
    // For a closed box, 8 corners - 12 edges + 6 faces = 2. Corners not shared between faces would
    // break this.
    EXPECT_EQ(cube.GetVertexCount() - cube.GetEdgeCount() + cube.GetFaceCount(), 2);
    EXPECT_EQ(cube.GetBoundaryEdgeCount(), 0);
}

TEST(MeshCube, SizesRebuildLiveCubesOnlyAndFlippingReversesQuads) {
    CZMeshCube cube;
    { CZGeometryLock lock(cube, zgeom::kReadPositions); }
    EXPECT_EQ(cube.GetVertices()[6].position, (CZVector3{0.5f, 0.5f, -0.5f}));
    // The setter alone is not enough for the vertices read below; the lock that follows rebuilds
    // them with the new size.
    cube.SetFloat(zcubeparam::kSizeX, 0, 2.0f);
    { CZGeometryLock lock(cube, zgeom::kReadPositions); }
    // These are the four corners on the +x side, now at half of 2.
    for (int v : {1, 2, 5, 6}) EXPECT_EQ(cube.GetVertices()[static_cast<size_t>(v)].position.x, 1.0f);
    EXPECT_EQ(cube.GetQuadCount(), 6) << "rebuilding replaces the faces";
    EXPECT_EQ(cube.GetFloat(zcubeparam::kSizeX, 0), 2.0f);

    cube.SetFrozen(true);
    EXPECT_FALSE(cube.IsParamWritable(zcubeparam::kSizeY));
    cube.SetFloat(zcubeparam::kSizeY, 0, 5.0f);
    { CZGeometryLock lock(cube, zgeom::kReadPositions); }
    // The write of 5 was dropped, so both the parameter and the vertices keep the default size of
    // 1, which puts corner 2 at y = 0.5.
    EXPECT_EQ(cube.GetFloat(zcubeparam::kSizeY, 0), 1.0f);
    EXPECT_EQ(cube.GetVertices()[2].position.y, 0.5f);

    CZMeshCube flipped;
    flipped.SetFlipped(true);
    { CZGeometryLock lock(flipped, zgeom::kReadPositions); }
    // Corner 0 stays first and the rest run backwards, turning the face round without moving a
    // vertex.
    EXPECT_EQ(flipped.GetQuads()[0], (std::array<int32_t, 4>{0, 3, 2, 1}));

    CZMeshCube built;
    // Builds without any lock having been taken, and leaves the mesh in flat normal mode.
    built.BuildNow();
    EXPECT_EQ(built.GetQuadCount(), 6);
    EXPECT_EQ(built.GetNormalMode(), CZMeshSurface::kNormalsFlat);
}

TEST(MeshCube, RecordEndsWithTheSizesAndReadsBackByteIdentical) {
    CZMeshCube cube;
    cube.SetFloat(zcubeparam::kSizeX, 0, 1.25f);
    // A negative size is kept as given; it must come back from the record with its sign.
    cube.SetFloat(zcubeparam::kSizeZ, 0, -3.5f);
    { CZGeometryLock lock(cube, zgeom::kReadPositions); }
    const std::vector<uint8_t> bytes = Write(cube);
    // Sizes are stored as x, y, z. Y was never set, so its default of 1 stands in the middle.
    const std::vector<uint8_t> tail = ZBytes().floats({1.25f, 1.0f, -3.5f}).bytes;
    // Must be fatal: with fewer bytes than the tail, the iterator below would start before the
    // buffer.
    ASSERT_GE(bytes.size(), tail.size());
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), bytes.end() - static_cast<std::ptrdiff_t>(tail.size())));

    CZMeshCube copy;
    CZIMemoryStream in;
    ZOpenStream(in, bytes);
    ASSERT_EQ(copy.ReadData(in), 7);
    // Nothing may be left over, or whatever follows the cube in a stream would be read from the
    // wrong place.
    EXPECT_EQ(in.BytesRemaining(), 0);
    EXPECT_EQ(Write(copy), bytes);
    EXPECT_EQ(copy.GetFloat(zcubeparam::kSizeZ, 0), -3.5f);

    // A record cut inside the sizes fails and keeps the old sizes.
    CZMeshCube cut;
    CZIMemoryStream shortIn;
    // Dropping two bytes leaves half of the last float, so the read gets as far as the z size and
    // fails there.
    const std::vector<uint8_t> shortBytes(bytes.begin(), bytes.end() - 2);
    ZOpenStream(shortIn, shortBytes);
    EXPECT_LT(cut.ReadData(shortIn), 0);
    EXPECT_EQ(cut.GetFloat(zcubeparam::kSizeZ, 0), 1.0f);
}

// A clip box on a shape with its own pose, and a camera with its own.
struct ZClipScene {
    // The shape and camera are given the addresses of their poses, so a test can move shapePose
    // later and the next update sees it. Copying a scene would leave the copy pointing into the
    // old one.
    ZClipScene() {
        shape.SetKS(&shapePose);
        shape.SetGeometry(box.get());
        camera.SetKS(&cameraPose);
    }
    // Declared ahead of the shape so that it is destroyed after it; members go in reverse order,
    // and the shape must not outlive the box it was given.
    std::unique_ptr<CZClipBox> box = std::make_unique<CZClipBox>();
    CZFullKS shapePose;
    CZShape shape;
    CZFullKS cameraPose;
    CZCamera camera;
};

TEST(ClipBox, BoundsMatchGlmProjectionOfTheTransformedCorners) {
    // A fixed seed makes a failing scene number i repeatable.
    std::mt19937 rng(28);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    const ZViewportRect viewport{0, 0, 640, 480};
    int32_t valid = 0;
    for (int i = 0; i < 60; ++i) {
        ZClipScene s;
        s.box->SetFloat(zcubeparam::kSizeX, 0, 1.0f + u(rng) * 0.5f);
        s.box->SetFloat(zcubeparam::kSizeY, 0, 1.0f + u(rng) * 0.5f);
        // Depth runs from -7 to -5, which keeps the box in front of a camera near the origin.
        // Braces evaluate the random calls from left to right, so the draws have a fixed order.
        s.shapePose.SetPosition({u(rng), u(rng), -6.0f + u(rng)});
        // The scale differs between axes, so the test also covers corners that are stretched
        // before being turned.
        s.shapePose.SetScale({1.0f + 0.5f * u(rng), 1.0f, 1.5f});
        CZOrientation o;
        o.SetEuler({u(rng), u(rng), u(rng)});
        s.shapePose.SetOrientation(o);
        s.cameraPose.SetPosition({u(rng) * 0.5f, u(rng) * 0.5f, u(rng) * 0.5f});
        CZOrientation co;
        co.SetEuler({u(rng) * 0.2f, u(rng) * 0.2f, 0.0f});
        s.cameraPose.SetOrientation(co);
        // Both kinds of camera, each built again by GLM below.
        const bool orthographic = i % 2 == 0;
        s.camera.SetOrthographic(orthographic);
        s.camera.SetFieldOfView(1.0f + 0.3f * u(rng));
        s.camera.SetAspect(640.0f / 480.0f);
        // The update comes after the sizes, poses and camera are set, and before the vertices are
        // read below without a lock of the test's own.
        s.box->UpdateScreenRect(viewport, s.camera);

        // GLM builds the same camera: the view from the camera's frame, the
        // perspective from its field of view, aspect and clip planes.
        CZVector3 eye, x, y, z;
        s.camera.GetViewFrame(eye, x, y, z);
        const glm::vec3 e(eye.x, eye.y, eye.z);
        // The camera looks along its own negative z axis, so the target point is the eye minus z.
        const glm::mat4 view = glm::lookAt(e, e - glm::vec3(z.x, z.y, z.z), glm::vec3(y.x, y.y, y.z));
        const float aspect = 640.0f / 480.0f, halfHeight = s.camera.GetViewHeight() / 2.0f;
        const glm::mat4 proj =
            orthographic
                ? glm::ortho(-halfHeight * aspect, halfHeight * aspect, -halfHeight, halfHeight,
                             s.camera.GetNear(), s.camera.GetFar())
                : glm::perspective(s.camera.GetFieldOfView(), aspect, s.camera.GetNear(), s.camera.GetFar());
        // The limits start inside out, just past the viewport on the low side and at -1 on the
        // high side, so that corners can pull them in.
        int32_t minX = 641, maxX = -1, minY = 481, maxY = -1;
        bool any = false;
        for (const CZVertex& v : s.box->GetVertices()) {
            CZVector3 w;
            s.shapePose.TransformPoint(v.position, w);
            const glm::vec3 win =
                glm::project(glm::vec3(w.x, w.y, w.z), view, proj, glm::vec4(0, 0, 640, 480));
            // A corner nearer than the near plane or beyond the far plane is left out, and the
            // rectangle covers only the corners that remain.
            if (win.z < 0.0f || win.z > 1.0f) continue;
            any = true;
            // Low limits drop the fraction and high limits round to nearest: x = 100.7 gives 100
            // as a minimum but 101 as a maximum.
            minX = std::min(minX, static_cast<int32_t>(win.x));
            maxX = std::max(maxX, static_cast<int32_t>(win.x + 0.5f));
            minY = std::min(minY, static_cast<int32_t>(win.y));
            maxY = std::max(maxY, static_cast<int32_t>(win.y + 0.5f));
        }
        int32_t bx0, bx1, by0, by1;
        const bool ok = s.box->GetScreenRect(bx0, bx1, by0, by1);
        // The box must report a rectangle exactly when at least one corner lies within the depth
        // range.
        ASSERT_EQ(ok, any) << i;
        if (!ok) continue;
        ++valid;
        // One pixel of slack, because a tiny float difference near a whole or half pixel can tip
        // the conversion to the next integer.
        EXPECT_NEAR(bx0, minX, 1) << i;
        EXPECT_NEAR(bx1, maxX, 1) << i;
        EXPECT_NEAR(by0, minY, 1) << i;
        EXPECT_NEAR(by1, maxY, 1) << i;
    }
    // Scenes without a rectangle are skipped above, so this makes sure the comparison really ran
    // for more than 40 of the 60.
    EXPECT_GT(valid, 40);
}

TEST(ClipBox, BehindTheCameraOrWithoutAnOwnerNothingProjects) {
    const ZViewportRect viewport{0, 0, 320, 200};
    ZClipScene s;
    s.shapePose.SetPosition({0, 0, 10});  // the camera looks down -z
    s.box->UpdateScreenRect(viewport, s.camera);
    int32_t a, b, c, d;
    EXPECT_FALSE(s.box->GetScreenRect(a, b, c, d));
    // The outputs are written even when the call returns false. They hold the empty limits, x low,
    // x high, y low, y high: 320 + 1, -1, 200 + 1, -1.
    EXPECT_EQ((std::array<int32_t, 4>{a, b, c, d}), (std::array<int32_t, 4>{321, -1, 201, -1}));

    // This box belongs to no shape, so there is no pose to place it with; the update must cope and
    // leave it without a rectangle.
    CZClipBox orphan;
    CZCamera camera;
    orphan.UpdateScreenRect(viewport, camera);
    EXPECT_FALSE(orphan.GetScreenRect(a, b, c, d));

    // A valid rectangle stays valid through an update where nothing projects,
    // and clearing invalidates it.
    s.shapePose.SetPosition({0, 0, -5});
    s.box->UpdateScreenRect(viewport, s.camera);
    EXPECT_TRUE(s.box->GetScreenRect(a, b, c, d));
    s.shapePose.SetPosition({0, 0, 10});
    s.box->UpdateScreenRect(viewport, s.camera);
    EXPECT_TRUE(s.box->GetScreenRect(a, b, c, d));
    s.box->ClearGeometry();
    EXPECT_FALSE(s.box->GetScreenRect(a, b, c, d));
    // Clearing leaves -1 as the low x limit, unlike the 321 left by an update in which nothing
    // projected.
    EXPECT_EQ(a, -1);
    EXPECT_FALSE(s.box->IsExposedByName());
    EXPECT_FALSE(s.box->MayReplaceInPlace());
    // The clip box still counts as a cube by class, even though it can't be replaced in place and
    // isn't exposed by name.
    EXPECT_TRUE(s.box->IsKindOf(CZMeshCube::kClassID));
}

}  // namespace mesh_cube_test
