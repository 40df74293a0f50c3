// Mesh kd-trees: closest and any hits of random meshes against Embree (rays
// testing both sides) and against a double-precision brute-force loop (the
// culling ray kinds, the last-hit face and the ring).
#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <random>
#include <vector>

#include "raytrace/KdTree.h"
#include "raytrace/MeshKdTree.h"
#include "tests/raytrace/RayTraceTestSupport.h"

namespace kd_tree_mesh_test {

using namespace zrttest;

// Registers the ray tracer's builder for one test, as the plug-in does at load.
class KdTreeMesh : public ::testing::Test {
protected:
    void SetUp() override { ZSetMeshKdTreeBuilder(&builder); }
    void TearDown() override { ZSetMeshKdTreeBuilder(nullptr); }
    CZMeshKdTreeBuilder builder;
};

// Rays from outside the mesh's box toward it and from inside in random
// directions.
CZRTRay RandomRay(std::mt19937& rng, int32_t i, int32_t kind) {
    CZVector3 o, d;
    if (i % 2 == 0) {
        o = {Rand(rng, -7, 7), Rand(rng, -7, 7), Rand(rng, -7, 7)};
        o = o + CZVector3{o.x > 0 ? 3.0f : -3.0f, 0.0f, 0.0f};
        const CZVector3 target{Rand(rng, -2.5f, 2.5f), Rand(rng, -2.5f, 2.5f), Rand(rng, -2.5f, 2.5f)};
        d = target - o;
    } else {
        o = {Rand(rng, -2, 2), Rand(rng, -2, 2), Rand(rng, -2, 2)};
        d = {Rand(rng, -1, 1), Rand(rng, -1, 1), Rand(rng, -1, 1)};
        if (d.Length() < 0.1f) d = {1, 0.2f, 0.1f};
    }
    return MakeRay(o, d, kind);
}

TEST_F(KdTreeMesh, BothSidedRaysAnswerAsEmbree) {
    std::mt19937 rng(91);
    int32_t compared = 0, hits = 0, skipped = 0;
    for (bool singleSided : {true, false}) {
        CZMeshSurface mesh;
        MakeRandomMesh(mesh, rng, 400, 200);
        mesh.SetSingleSided(singleSided);
        const CZKdBuildSettings settings = ZKdMeshSettings();
        CZKdBuildBuffers buffers;
        CZKdBuildStats stats;
        mesh.SetKdTreeSettings(true, &settings, &buffers, &stats);
        ASSERT_TRUE(mesh.HasKdTree());
        EXPECT_EQ(stats.treesBuilt, 1);
        const std::vector<RefFace> faces = ReferenceFaces(mesh);
        const CZEmbreeScene embree(MeshTriangles(mesh));
        for (int32_t i = 0; i < 1500; ++i) {
            CZRTRay ray = RandomRay(rng, i, zraykind::kBothSides);
            bool ambiguous = false;
            BruteForceHits(faces, ray, singleSided, ambiguous);
            if (ambiguous) {
                ++skipped;
                continue;
            }
            ++compared;
            const auto want = embree.Closest(ray.origin, ray.direction, ray.tMin, ray.tMax);
            const bool wantAny = embree.Occluded(ray.origin, ray.direction, ray.tMin, ray.tMax);
            CZRTRay closest = ray, any = ray;
            CZRTHit hit, anyHit;
            const bool got = mesh.IntersectRay(closest, nullptr, hit);
            ASSERT_EQ(got, want.has_value()) << "ray " << i;
            EXPECT_EQ(mesh.IntersectRayAny(any, nullptr, anyHit), wantAny) << "ray " << i;
            if (!got) continue;
            ++hits;
            EXPECT_NEAR(closest.tMax, want->first, 1e-5 * want->first) << "ray " << i;
            EXPECT_EQ(faces[want->second].id, hit.faceId) << "ray " << i;
        }
    }
    EXPECT_GT(compared, 2700);
    EXPECT_GT(hits, 1000);
    EXPECT_LT(skipped, 300);
}

TEST_F(KdTreeMesh, CullingKindsLastHitAndRingSkipsMatchBruteForce) {
    std::mt19937 rng(191);
    int32_t compared = 0, hits = 0;
    for (bool singleSided : {true, false}) {
        CZMeshSurface mesh;
        MakeRandomMesh(mesh, rng, 300, 300);
        mesh.SetSingleSided(singleSided);
        const CZKdBuildSettings settings = ZKdMeshSettings();
        mesh.SetKdTreeSettings(true, &settings, nullptr, nullptr);
        ASSERT_TRUE(mesh.HasKdTree());
        const std::vector<RefFace> faces = ReferenceFaces(mesh);
        // One traversal record for every query, as a render thread keeps it:
        // its rings start over with each query.
        CZRTTaskData_Traversal traversal;
        traversal.Reserve(nullptr, ZKdSceneSettings(1), settings);
        for (int32_t kind : {zraykind::kCamera, zraykind::kBack}) {
            for (int32_t i = 0; i < 700; ++i) {
                CZRTRay ray = RandomRay(rng, i, kind);
                // Every third ray leaves a face it hit before (the last-hit
                // skip); every third another face.
                if (i % 3 == 1) {
                    bool unused = false;
                    const auto first = BruteForceHits(faces, ray, singleSided, unused);
                    if (!first.empty()) ray.skipFace = first.front().id;
                } else if (i % 3 == 2) {
                    ray.skipFace = faces[static_cast<size_t>(i) % faces.size()].id;
                }
                bool ambiguous = false;
                const std::vector<RefHit> want = BruteForceHits(faces, ray, singleSided, ambiguous);
                if (ambiguous) continue;
                ++compared;
                CZRTRay closest = ray, any = ray;
                CZRTHit hit, anyHit;
                hit.reflectionShape = hit.transmissionShape = 7;
                const bool got = mesh.IntersectRay(closest, nullptr, hit, &traversal);
                ASSERT_EQ(got, !want.empty()) << "kind " << kind << " ray " << i;
                EXPECT_EQ(mesh.IntersectRayAny(any, nullptr, anyHit, &traversal), !want.empty());
                if (!got) continue;
                ++hits;
                EXPECT_EQ(hit.faceId, want.front().id) << "kind " << kind << " ray " << i;
                EXPECT_NEAR(closest.tMax, want.front().t, 1e-5 * want.front().t);
                EXPECT_EQ(hit.reflectionShape, -1) << "a new hit resets the path caches";
                EXPECT_EQ(hit.transmissionShape, -1);
            }
        }
        traversal.Release(nullptr);
    }
    EXPECT_GT(compared, 2000);
    EXPECT_GT(hits, 500);
}

TEST(KdTreeRing, KeepsTheLastEightIdsNewestAtTheHead) {
    CZRTRing ring;
    EXPECT_FALSE(ring.Contains(0)) << "an empty ring holds nothing, not even the zero its slots start with";
    for (uint32_t id = 1; id <= 10; ++id) ring.Insert(id);
    EXPECT_EQ(ring.count, 8);
    EXPECT_EQ(ring.ids[ring.head], 10u);
    EXPECT_EQ(ring.ids[(ring.head + 7) & 7], 3u);
    EXPECT_FALSE(ring.Contains(1));
    EXPECT_FALSE(ring.Contains(2));
    for (uint32_t id = 3; id <= 10; ++id) EXPECT_TRUE(ring.Contains(id)) << id;
    ring.Clear();
    EXPECT_FALSE(ring.Contains(10));
}

// A hit found face by face (a mesh below the minimum count) resets the path
// caches too, and the mesh keeps its own copy of the settings: a tree
// rebuilt on demand after the renderer's record is gone records no
// statistics in a pass's record.
TEST_F(KdTreeMesh, FaceByFaceHitsResetCachesAndRebuildsUseTheCopiedSettings) {
    std::mt19937 rng(7);
    CZMeshSurface small;
    MakeRandomMesh(small, rng, 3, 0, 0.1f, 0.5f);
    {
        CZKdBuildSettings settings = ZKdMeshSettings();
        small.SetKdTreeSettings(true, &settings, nullptr, nullptr);
    }
    EXPECT_FALSE(small.HasKdTree()) << "3 triangles stay below the minimum of 4";
    CZRTRay ray = MakeRay({0, 0, -5}, {0, 0, 1}, zraykind::kBothSides);
    CZRTHit hit;
    hit.reflectionShape = 3;
    hit.transmissionShape = 4;
    bool found = small.IntersectRay(ray, nullptr, hit);
    if (!found) {
        ray = MakeRay({-5, 0, 0}, {1, 0, 0}, zraykind::kBothSides);
        found = small.IntersectRay(ray, nullptr, hit);
    }
    ASSERT_TRUE(found);
    EXPECT_EQ(hit.reflectionShape, -1);
    EXPECT_EQ(hit.transmissionShape, -1);

    CZMeshSurface mesh;
    MakeRandomMesh(mesh, rng, 100, 0);
    CZKdBuildStats stats;
    {
        auto settings = std::make_unique<CZKdBuildSettings>(ZKdMeshSettings());
        settings->depthLimit = 3;
        mesh.SetKdTreeSettings(false, settings.get(), nullptr, &stats);
        // The renderer frees its record and overwrites the memory.
        *settings = CZKdBuildSettings{1000000, 1, 0, 0, 0.0f, 0.0f, 0.0f};
    }
    CZRTRay probe = MakeRay({0, 0, -9}, {0, 0, 1}, zraykind::kBothSides);
    CZRTHit probeHit;
    mesh.IntersectRay(probe, nullptr, probeHit);
    EXPECT_TRUE(mesh.HasKdTree()) << "the copied minimum (4) applies, not the overwritten one";
    EXPECT_EQ(stats.treesBuilt, 0) << "a rebuild on demand records nothing in the pass's statistics";
}

}  // namespace kd_tree_mesh_test
