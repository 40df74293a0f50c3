// Primary rays through the image frame, read back through the camera's own
// projection (the one the OpenGL drawing uses): each pixel ray must meet
// its pixel's centre; sub-pixel, tile and differential rays their offsets;
// and the secondary rays that continue a path.
#include "foundation/math/RTSurfacePoint.h"
#include "raytrace/renderer/RTRenderer.h"
#include "raytrace/shading/SamplePatterns.h"
#include "scene/objects/Camera.h"
#include "scene/objects/FullKS.h"

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace rt_rays_test {

// Ties a pose, a camera and a renderer together by pointer for one picture size, so that a ray can
// be projected back through the camera that made it. The members are destroyed in reverse order,
// renderer first and pose last, so each object outlives the one that was given its address.
struct CameraView {
    CameraView(int32_t w, int32_t h, const CZVector3& position, const CZVector3& euler, bool orthographic) {
        pose.SetPosition(position);
        pose.SetEuler(euler);
        camera.SetKS(&pose);
        // The division has to be done in float: in integers 40 / 24 would give 1 and 37 / 53 would
        // give 0.
        camera.SetAspect(static_cast<float>(w) / static_cast<float>(h));
        camera.SetOrthographic(orthographic);
        camera.SetFar(100.0f);
        camera.SetNear(0.5f);
        if (!orthographic) camera.SetFieldOfView(0.8f);
        renderer.SetView(w, h, &camera);
    }
    // The window position (from the lower-left corner) a ray points at.
    CZVector3 Window(const CZRTRay& ray) {
        CZVector3 out;
        // Points ahead on one ray share a window position, so the distance is free as long as the
        // point lies between the near and far distances, 0.5 and 100.
        const CZVector3 p = ray.origin + ray.direction * 7.0f;
        EXPECT_TRUE(camera.ProjectPoint(p, renderer.GetViewport(), out));
        return out;
    }
    CZFullKS pose;
    CZCamera camera;
    CZRTRenderer renderer;
};

struct ViewCase {
    int32_t w, h;
    CZVector3 position, euler;
    bool orthographic;
};
// Each pose is tried in both projections. The first has no rotation; the second is taller than
// wide, with odd sides and three non-zero angles, so that swapped sides or a dropped rotation
// would move the rays off their pixels.
const ViewCase kViews[] = {
    {40, 24, {0.0f, 0.0f, 5.0f}, {0.0f, 0.0f, 0.0f}, false},
    {37, 53, {1.0f, -2.0f, 3.0f}, {0.3f, -0.5f, 0.2f}, false},
    {40, 24, {0.0f, 0.0f, 5.0f}, {0.0f, 0.0f, 0.0f}, true},
    {37, 53, {1.0f, -2.0f, 3.0f}, {0.3f, -0.5f, 0.2f}, true},
};

TEST(RTRaysFrame, PixelRaysMeetTheirPixelCentres) {
    for (const ViewCase& v : kViews) {
        CameraView view(v.w, v.h, v.position, v.euler, v.orthographic);
        CZRTRenderer& r = view.renderer;
        ASSERT_TRUE(r.SetupImageFrame());
        EXPECT_LT((r.GetFrameEye() - v.position).Length(), 1e-5f);
        SCOPED_TRACE(v.orthographic ? "orthographic" : "perspective");
        CZRTTile whole;
        whole.originX = 0;
        whole.originY = 0;
        whole.width = v.w;
        whole.height = v.h;
        std::vector<CZRTRay> rays(static_cast<size_t>(v.w * v.h));
        ASSERT_EQ(r.MakePixelRays(whole, rays.data()), v.w * v.h);
        for (int32_t row = 0; row < v.h; row += 3)
            for (int32_t col = 0; col < v.w; col += 4) {
                // Rays lie row by row from the bottom up, as Window counts from the lower-left
                // corner: in the 40 x 24 view, column 4 of row 3 is ray 3 * 40 + 4 = 124.
                const CZRTRay& ray = rays[static_cast<size_t>(row * v.w + col)];
                const CZVector3 at = view.Window(ray);
                EXPECT_NEAR(at.x, col + 0.5f, 2e-3f) << col << "," << row;
                EXPECT_NEAR(at.y, row + 0.5f, 2e-3f) << col << "," << row;
                EXPECT_EQ(ray.kind, zraykind::kCamera);
                EXPECT_EQ(ray.tMin, 0.0f);
                EXPECT_EQ(ray.tMax, std::numeric_limits<float>::max());
                EXPECT_EQ(ray.lastHitShape, -1);
                EXPECT_EQ(ray.skipFace, zfaceid::kNone);
                EXPECT_NEAR(ray.direction.Length(), 1.0f, 1e-6f);
            }
        // A tile's rays go row by row over its own pixels.
        CZRTTile tile;
        tile.originX = 8;
        tile.originY = 16;
        tile.width = 5;
        tile.height = 3;
        CZRTRay some[15];
        ASSERT_EQ(r.MakePixelRays(tile, some), 15);
        // Index 7 in a tile 5 wide is row 1, column 2, so the pixel is (8 + 2, 16 + 1).
        const CZVector3 at = view.Window(some[7]);  // (10, 17)
        EXPECT_NEAR(at.x, 10.5f, 2e-3f);
        EXPECT_NEAR(at.y, 17.5f, 2e-3f);
    }
}

TEST(RTRaysFrame, SubpixelRaysAndDifferentials) {
    for (bool orthographic : {false, true}) {
        SCOPED_TRACE(orthographic ? "orthographic" : "perspective");
        CameraView view(37, 53, {1.0f, -2.0f, 3.0f}, {0.3f, -0.5f, 0.2f}, orthographic);
        CZRTRenderer& r = view.renderer;
        ASSERT_TRUE(r.SetupImageFrame());
        // Offsets run from the pixel's lower-left corner, not from its centre; (0, 0) is the
        // corner itself.
        const CZRTSubpixelOffset offsets[] = {{0.25f, 0.75f}, {0.9f, 0.1f}, {0.0f, 0.0f}};
        CZRTHit records[4];
        records[2].flags = zrthit::kEdgePixel;  // pixel (12, 21) of a 2 x 2 tile at (12, 20)
        CZRTTile tile;
        tile.originX = 12;
        tile.originY = 20;
        tile.width = 2;
        tile.height = 2;
        tile.records = records;
        CZRTRay rays[12];
        ASSERT_EQ(r.MakeSubpixelRays(false, tile, offsets, 3, rays), 3);
        for (int32_t k = 0; k < 3; ++k) {
            const CZVector3 at = view.Window(rays[k]);
            EXPECT_NEAR(at.x, 12.0f + offsets[k].x, 2e-3f) << k;
            EXPECT_NEAR(at.y, 21.0f + offsets[k].y, 2e-3f) << k;
        }
        // With true the edge flag no longer matters: 4 pixels times 3 offsets make 12 rays, all
        // offsets of one pixel before the next pixel. Ray 11 is therefore the tile's pixel 3 with
        // offset 2.
        ASSERT_EQ(r.MakeSubpixelRays(true, tile, offsets, 3, rays), 12);
        const CZVector3 last = view.Window(rays[11]);  // pixel (13, 21), offset (0, 0)
        EXPECT_NEAR(last.x, 13.0f, 2e-3f);
        EXPECT_NEAR(last.y, 21.0f, 2e-3f);

        // The differential rays point one pixel over, to first order.
        CZRTRay ray;
        // The fractions name pixel (20, 30), and the ray passes through its centre: below, the
        // coordinate that isn't stepped is expected to stay at 20.5 or 30.5.
        r.MakeFrameRay(20.0f / 37.0f, 30.0f / 53.0f, ray);
        CZVector3 diff[4];
        r.MakeRayDifferentials(ray, diff);
        for (int32_t axis = 0; axis < 2; ++axis) {
            CZRTRay offset;
            // diff holds an origin and a direction per axis: entries 0 and 1 for the step in x, 2
            // and 3 for the step in y.
            offset.origin = diff[2 * axis];
            offset.SetDirection(diff[2 * axis + 1], true);
            const CZVector3 at = view.Window(offset);
            // The tolerance is ten times that of the rays above, because a first-order step only
            // approximates the neighbouring pixel's ray.
            EXPECT_NEAR(at.x, axis == 0 ? 21.5f : 20.5f, 0.02f);
            EXPECT_NEAR(at.y, axis == 0 ? 30.5f : 31.5f, 0.02f);
        }
    }
}

TEST(RTRaysFrame, TileRaysVisitEverySthTileOfEverySthRow) {
    // 40 x 24 pixels: 5 x 3 tiles of 8 x 8.
    CameraView view(40, 24, {0.0f, 0.0f, 5.0f}, {0.0f, 0.0f, 0.0f}, false);
    CZRTRenderer& r = view.renderer;
    ASSERT_TRUE(r.SetupImageFrame());
    ASSERT_EQ(r.GetTileCount(), 15);
    struct Case {
        // A stride of s leaves out s tiles between visits, in columns and in rows. First 1 with
        // stride 2 takes columns 1 and 4 of row 0; the next row would be 3, past the last one, 2.
        // Stride 0 takes each tile from first on.
        int32_t first, stride, count;
        std::vector<int32_t> tiles;
        // The tile to go on with when count was reached, or -1 when no tile is left: a count of 4
        // stops after tile 10 and hands back 12.
        int32_t next;
    } cases[] = {
        {0, 1, 64, {0, 2, 4, 10, 12, 14}, -1},
        {0, 1, 4, {0, 2, 4, 10}, 12},
        {3, 0, 64, {3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}, -1},
        {1, 2, 64, {1, 4}, -1},
        {15, 0, 64, {}, -1},
    };
    for (const Case& c : cases) {
        CZRTRay rays[64];
        int32_t next = 99;
        const int32_t n = r.MakeTileRays(c.first, c.stride, c.count, rays, next);
        ASSERT_EQ(n, static_cast<int32_t>(c.tiles.size())) << c.first << " " << c.stride;
        EXPECT_EQ(next, c.next);
        for (int32_t i = 0; i < n; ++i) {
            const CZVector3 at = view.Window(rays[i]);
            const int32_t t = c.tiles[static_cast<size_t>(i)];
            // Each ray goes through the centre of its tile's lower-left pixel: tile 12 is column
            // 2, row 2, so (16.5, 16.5).
            EXPECT_NEAR(at.x, 8.0f * static_cast<float>(t % 5) + 0.5f, 2e-3f) << t;
            EXPECT_NEAR(at.y, 8.0f * static_cast<float>(t / 5) + 0.5f, 2e-3f) << t;
        }
    }
}

TEST(RTRaysPaths, SecondaryRaysFollowTheRecordsFlags) {
    CZRTRenderer r;
    using Eigen::Vector3d;
    CZRTHit hits[3];
    CZRTSurfacePoint points[3];
    CZRTRay rays[3];
    CZRTShadeRecord records[3];
    const Vector3d dirs[3] = {Vector3d(0.3, -0.2, -1).normalized(), Vector3d(0, 0, -1),
                              Vector3d(1, 1, -0.5).normalized()};
    const Vector3d normals[3] = {Vector3d(0, 0, 1), Vector3d(0, 0.6, 0.8), Vector3d(1, 0, 0)};
    // Item 0 asks for both rays, item 1 only for the transmitted one and item 2 only for the
    // reflected one, so each call must skip one item and pack its output without a gap.
    const uint8_t flags[3] = {zrtpath::kReflect | zrtpath::kTransmit, zrtpath::kTransmit, zrtpath::kReflect};
    for (int i = 0; i < 3; ++i) {
        hits[i].shape = 10 + i;
        hits[i].faceId = static_cast<ZFaceId>(100 + i);
        points[i].position = {static_cast<float>(i), 2.0f, -3.0f};
        rays[i].SetDirection({static_cast<float>(dirs[i].x()), static_cast<float>(dirs[i].y()),
                              static_cast<float>(dirs[i].z())},
                             true);
        records[i].normal = {static_cast<float>(normals[i].x()), static_cast<float>(normals[i].y()),
                             static_cast<float>(normals[i].z())};
        records[i].pathFlags = flags[i];
        records[i].reach = 5.0f + static_cast<float>(i);
    }
    CZRTRay out[3];
    ASSERT_EQ(r.MakeTransmittedRays(3, hits, points, rays, records, out), 2);
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(out[k].origin.x, static_cast<float>(k));
        EXPECT_EQ(out[k].direction.x, rays[k].direction.x);
        EXPECT_EQ(out[k].direction.z, rays[k].direction.z);
        EXPECT_EQ(out[k].tMin, r.GetSceneEpsilon());
        EXPECT_EQ(out[k].tMax, std::numeric_limits<float>::max());
        EXPECT_EQ(out[k].lastHitShape, 10 + k);
        EXPECT_EQ(out[k].skipFace, static_cast<ZFaceId>(100 + k));
        EXPECT_EQ(out[k].kind, zraykind::kCamera);
    }
    ASSERT_EQ(r.MakeReflectedRays(3, hits, points, rays, records, out), 2);
    const int reflected[2] = {0, 2};
    for (int k = 0; k < 2; ++k) {
        const int i = reflected[k];
        // The mirror formula d - 2 (d . n) n needs a unit normal. Item 2 has d = (2/3, 2/3, -1/3)
        // and n = (1, 0, 0), so only x changes sign: (-2/3, 2/3, -1/3).
        const Vector3d expected = dirs[i] - 2.0 * dirs[i].dot(normals[i]) * normals[i];
        EXPECT_NEAR(out[k].direction.x, expected.x(), 1e-6);
        EXPECT_NEAR(out[k].direction.y, expected.y(), 1e-6);
        EXPECT_NEAR(out[k].direction.z, expected.z(), 1e-6);
        // Unlike a transmitted ray, whose range has no end, a reflected one stops at its record's
        // reach: 5 for item 0 and 7 for item 2.
        EXPECT_EQ(out[k].tMax, records[i].reach);
        EXPECT_EQ(out[k].tMin, r.GetSceneEpsilon());
        EXPECT_EQ(out[k].lastHitShape, 10 + i);
        EXPECT_EQ(out[k].origin.x, static_cast<float>(i));
    }
}

}  // namespace rt_rays_test
