// Mesh kd-trees: closest and any hits of random meshes against Embree (rays
// testing both sides) and against a double-precision brute-force loop (the
// culling ray kinds, the last-hit face and the ring).
#include "geometry/model/SpatialTests.h"
#include "raytrace/trees/KdTree.h"
#include "raytrace/trees/MeshKdTree.h"
#include "tests/raytrace/RayTraceTestSupport.h"

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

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

namespace kd_tree_mesh_exact_test {

using namespace zrttest;

// The one-face test over every face in order, as the tree's answers must
// come out bit for bit: the nearest t, and the faces that give exactly it.
struct OneByOne {
    bool hit = false;
    float t = 0.0f;
    std::vector<std::pair<ZFaceId, CZRTHit>> nearest;
    // Every face hit on the whole ray, with its t.
    std::vector<std::pair<ZFaceId, float>> all;
};

OneByOne EveryFace(const CZMeshSurface& mesh, const CZRTRay& ray) {
    const auto& v = mesh.GetVertices();
    auto p = [&](int32_t i) { return v[static_cast<size_t>(i)].position; };
    struct Face {
        ZFaceId id;
        CZVector3 a, b, c, n;
    };
    std::vector<Face> faces;
    for (size_t i = 0; i < mesh.GetTriangles().size(); ++i) {
        const auto& t = mesh.GetTriangles()[i];
        faces.push_back({static_cast<ZFaceId>(i) | zfaceid::kTriangle, p(t[0]), p(t[1]), p(t[2]),
                         mesh.GetTriangleRecords().Normal(i)});
    }
    for (size_t j = 0; j < mesh.GetQuads().size(); ++j) {
        const auto& q = mesh.GetQuads()[j];
        faces.push_back(
            {static_cast<ZFaceId>(j), p(q[0]), p(q[1]), p(q[2]), mesh.GetQuadRecords().Normal(j)});
        faces.push_back({static_cast<ZFaceId>(j) | zfaceid::kSecondHalf, p(q[0]), p(q[2]), p(q[3]),
                         mesh.GetQuadRecords().Normal2(j)});
    }
    const bool both = ray.kind == zraykind::kBothSides || !mesh.IsSingleSided();
    std::vector<std::pair<ZFaceId, CZRTHit>> hits;
    std::vector<float> ts;
    OneByOne out;
    for (const Face& f : faces) {
        if (!both && !(ray.direction.Dot(f.n) < 0.0f)) continue;
        CZRTRay one = ray;
        CZRTHit h;
        if (!ZIntersectRayTriangle(one, f.a, f.b, f.c, &h)) continue;
        hits.push_back({f.id, h});
        ts.push_back(one.tMax);
        out.all.push_back({f.id, one.tMax});
        if (!out.hit || one.tMax < out.t) out.t = one.tMax;
        out.hit = true;
    }
    for (size_t i = 0; i < hits.size(); ++i)
        if (ts[i] == out.t) out.nearest.push_back(hits[i]);
    return out;
}

// A terrain on the integer grid (heights in halves, so many faces share
// planes, edges and corners with the tree's split positions), cells split
// into two triangles or kept as quads.
void MakeTerrain(CZMeshSurface& mesh, int32_t n) {
    std::vector<CZVector3> points;
    for (int32_t j = 0; j <= n; ++j)
        for (int32_t i = 0; i <= n; ++i)
            points.push_back({static_cast<float>(i), static_cast<float>(j),
                              0.5f * static_cast<float>((i * 7 + j * 3) % 5)});
    std::vector<zmeshtest::Tri> tris;
    std::vector<zmeshtest::Quad> quads;
    for (int32_t j = 0; j < n; ++j)
        for (int32_t i = 0; i < n; ++i) {
            const int32_t a = i + (n + 1) * j, b = a + 1, c = a + n + 2, d = a + n + 1;
            if ((i + j) % 3 == 0) {
                quads.push_back({a, b, c, d});
            } else {
                tris.push_back({a, b, c});
                tris.push_back({a, c, d});
            }
        }
    zmeshtest::AddVertices(mesh, points);
    zmeshtest::AddFaces(mesh, tris, quads);
    CZGeometryLock lock(mesh, zgeom::kReadFaceNormals | zgeom::kReadTopology);
}

// Rays aimed at vertices and edge midpoints of a terrain whose vertices lie
// on the tree's split planes: a ray through such a vertex passes from one
// cell to its diagonal neighbour, and the faces that meet it there may lie
// only in the cells it touches at that one point; rays along the axes lie in
// split planes and visit both sides. Each ray must get the nearest hit the
// one-face test gives over all faces, never a farther face and never none.
TEST(KdTreeMeshExact, HitsAreTheOneFaceTestsNearestOnVerticesEdgesAndRaysAlongAxes) {
    std::mt19937 rng(7);
    constexpr int32_t kCells = 16;
    int32_t compared = 0, hits = 0, ties = 0;
    for (int32_t variant = 0; variant < 3; ++variant) {
        CZMeshSurface mesh;
        if (variant < 2)
            MakeTerrain(mesh, kCells);
        else
            MakeRandomMesh(mesh, rng, 300, 100);
        mesh.SetSingleSided(variant == 1);
        CZKdTree tree;
        CZKdBuildBuffers buffers;
        tree.BindMesh(nullptr, &mesh);
        buffers.Reserve(nullptr, mesh.GetPrimitiveCount(), 0);
        tree.BuildForMesh(ZKdMeshSettings(), buffers, nullptr);
        ASSERT_FALSE(tree.IsEmpty());
        CZRTTaskData_Traversal traversal;
        traversal.Reserve(nullptr, ZKdSceneSettings(1), ZKdMeshSettings());
        std::vector<CZRTRay> rays;
        auto grid = [&] {
            return static_cast<float>(std::uniform_int_distribution<int32_t>(0, kCells)(rng));
        };
        for (int32_t k = 0; k < 1500; ++k) {
            // Targets on vertices, on edge midpoints and anywhere.
            CZVector3 target{grid(), grid(), 0.0f};
            if (k % 3 == 1) target.x += 0.5f;
            if (k % 3 == 2) target = {Rand(rng, 0, kCells), Rand(rng, 0, kCells), 0.0f};
            target.z =
                0.5f * static_cast<float>(
                           (static_cast<int32_t>(target.x) * 7 + static_cast<int32_t>(target.y) * 3) % 5);
            if (variant == 2) target = {Rand(rng, -2, 2), Rand(rng, -2, 2), Rand(rng, -2, 2)};
            CZVector3 d;
            switch (k % 5) {
                case 0:
                    d = {0, 0, -1};
                    break;  // straight down, in the x and y planes
                case 1:
                    d = {1, 0, 0};
                    break;  // along x, parallel to two axis planes
                case 2:
                    d = {0, -1, 0};
                    break;  // along y
                case 3:
                    d = {1, 0, -1};
                    break;  // in a y plane
                default:
                    d = {Rand(rng, -1, 1), Rand(rng, -1, 1), Rand(rng, -1, -0.2f)};
                    break;
            }
            const int32_t kind = k % 2 ? zraykind::kCamera : zraykind::kBothSides;
            rays.push_back(MakeRay(target - d * 30.0f, d, kind));
        }
        for (size_t r = 0; r < rays.size(); ++r) {
            const CZRTRay& ray = rays[r];
            const OneByOne want = EveryFace(mesh, ray);
            CZRTRay closest = ray, any = ray;
            CZRTHit hit, anyHit;
            const bool got = tree.IntersectClosestInMesh(closest, traversal, hit);
            ++compared;
            ASSERT_EQ(got, want.hit) << "variant " << variant << " ray " << r;
            ASSERT_EQ(tree.IntersectAnyInMesh(any, traversal, anyHit), want.hit)
                << "variant " << variant << " ray " << r;
            if (!got) continue;
            ++hits;
            ties += want.nearest.size() > 1;
            const auto same = std::find_if(want.nearest.begin(), want.nearest.end(),
                                           [&](const auto& h) { return h.first == hit.faceId; });
            ASSERT_NE(same, want.nearest.end())
                << "variant " << variant << " ray " << r << ": face " << hit.faceId << " at " << closest.tMax
                << ", nearest at " << want.t;
            EXPECT_EQ(closest.tMax, want.t) << "variant " << variant << " ray " << r;
            EXPECT_EQ(hit.u, same->second.u);
            EXPECT_EQ(hit.v, same->second.v);
            // The any-hit answer is a face that the one-face test hits, at
            // its t.
            const auto met = std::find_if(want.all.begin(), want.all.end(),
                                          [&](const auto& h) { return h.first == anyHit.faceId; });
            ASSERT_NE(met, want.all.end()) << "variant " << variant << " ray " << r;
            EXPECT_EQ(any.tMax, met->second);
        }
    }
    EXPECT_GT(hits, 2000);
    EXPECT_GT(ties, 100);
}

}  // namespace kd_tree_mesh_exact_test

namespace kd_tree_mesh_lanes_test {

using namespace zrttest;

// Every face in order through the one-face test, with the query's culling
// and last-face rules: the nearest t, the faces that give exactly it (with
// their u and v), and every face met with its t.
struct Reference {
    bool hit = false;
    float t = 0.0f;
    std::vector<std::pair<ZFaceId, CZRTHit>> nearest;
    std::vector<std::pair<ZFaceId, float>> all;
};

Reference EveryFace(const CZMeshSurface& mesh, const CZRTRay& ray) {
    const auto& v = mesh.GetVertices();
    auto p = [&](int32_t i) { return v[static_cast<size_t>(i)].position; };
    const bool both = ray.kind == zraykind::kBothSides || !mesh.IsSingleSided();
    std::vector<std::pair<ZFaceId, CZRTHit>> hits;
    std::vector<float> ts;
    Reference out;
    auto face = [&](ZFaceId id, const CZVector3& a, const CZVector3& b, const CZVector3& c,
                    const CZVector3& n) {
        if (id == ray.skipFace) return;
        const float facing = ray.direction.Dot(n);
        if (!both && !(ray.kind == zraykind::kBack ? facing > 0.0f : facing < 0.0f)) return;
        CZRTRay one = ray;
        CZRTHit h;
        if (!ZIntersectRayTriangle(one, a, b, c, &h)) return;
        hits.push_back({id, h});
        ts.push_back(one.tMax);
        out.all.push_back({id, one.tMax});
        if (!out.hit || one.tMax < out.t) out.t = one.tMax;
        out.hit = true;
    };
    for (size_t i = 0; i < mesh.GetTriangles().size(); ++i) {
        const auto& t = mesh.GetTriangles()[i];
        face(static_cast<ZFaceId>(i) | zfaceid::kTriangle, p(t[0]), p(t[1]), p(t[2]),
             mesh.GetTriangleRecords().Normal(i));
    }
    for (size_t j = 0; j < mesh.GetQuads().size(); ++j) {
        const auto& q = mesh.GetQuads()[j];
        face(static_cast<ZFaceId>(j), p(q[0]), p(q[1]), p(q[2]), mesh.GetQuadRecords().Normal(j));
        face(static_cast<ZFaceId>(j) | zfaceid::kSecondHalf, p(q[0]), p(q[2]), p(q[3]),
             mesh.GetQuadRecords().Normal2(j));
    }
    for (size_t i = 0; i < hits.size(); ++i)
        if (ts[i] == out.t) out.nearest.push_back(hits[i]);
    return out;
}

// Leaves are tested four faces at once, or eight where the processor has
// AVX2. Both must give, bit for bit, what the one-face test gives face by
// face, for every ray kind and the last-face skip, on leaves of many faces
// (large faces crowded in a small box, where the depth limit ends the
// paths) so that a leaf takes several groups of either width.
TEST(KdTreeMeshLanes, FourAndEightFacesAtOnceGiveTheOneFaceTestsAnswerBitForBit) {
    const bool before = ZKdWideLeafTests();
    for (bool wide : {false, true}) {
        ZKdSetWideLeafTests(wide);
        if (ZKdWideLeafTests() != wide) {
            ASSERT_TRUE(wide);
            std::printf("[   NOTE   ] the processor lacks AVX2: eight at once not tested\n");
            continue;
        }
        std::mt19937 rng(wide ? 17 : 71);
        int32_t hits = 0, misses = 0;
        for (bool singleSided : {false, true}) {
            CZMeshSurface mesh;
            MakeRandomMesh(mesh, rng, 500, 250, 1.0f, 1.5f);
            mesh.SetSingleSided(singleSided);
            { CZGeometryLock lock(mesh, zgeom::kReadFaceNormals | zgeom::kReadTopology); }
            CZKdTree tree;
            CZKdBuildBuffers buffers;
            CZKdBuildStats stats;
            tree.BindMesh(nullptr, &mesh);
            buffers.Reserve(nullptr, mesh.GetPrimitiveCount(), 0);
            tree.BuildForMesh(ZKdMeshSettings(), buffers, &stats);
            ASSERT_GT(stats.largestLeaf, 16) << "leaves of several groups of eight";
            CZRTTaskData_Traversal traversal;
            traversal.Reserve(nullptr, ZKdSceneSettings(1), ZKdMeshSettings());
            for (int32_t i = 0; i < 900; ++i) {
                const CZVector3 o{Rand(rng, -4, 4), Rand(rng, -4, 4), Rand(rng, -4, 4)};
                const CZVector3 target{Rand(rng, -1, 1), Rand(rng, -1, 1), Rand(rng, -1, 1)};
                const int32_t kinds[3] = {zraykind::kBothSides, zraykind::kCamera, zraykind::kBack};
                // Some rays start amid the faces, some run away from them.
                CZRTRay ray = MakeRay(i % 4 == 3 ? target : o, i % 5 == 4 ? o : target - o, kinds[i % 3]);
                // Every other ray leaves the face the one-face test hits
                // first.
                if (i % 2) {
                    const Reference first = EveryFace(mesh, ray);
                    if (first.hit) ray.skipFace = first.nearest.front().first;
                }
                const Reference want = EveryFace(mesh, ray);
                CZRTRay closest = ray, any = ray;
                CZRTHit hit, anyHit;
                const std::string what = (wide ? "eight" : "four") + std::string(" at once, ray ") +
                                         std::to_string(i) + (singleSided ? " single-sided" : "");
                ASSERT_EQ(tree.IntersectClosestInMesh(closest, traversal, hit), want.hit) << what;
                ASSERT_EQ(tree.IntersectAnyInMesh(any, traversal, anyHit), want.hit) << what;
                if (!want.hit) {
                    ++misses;
                    continue;
                }
                ++hits;
                const auto same = std::find_if(want.nearest.begin(), want.nearest.end(),
                                               [&](const auto& h) { return h.first == hit.faceId; });
                ASSERT_NE(same, want.nearest.end()) << what;
                EXPECT_EQ(closest.tMax, want.t) << what;
                EXPECT_EQ(hit.u, same->second.u) << what;
                EXPECT_EQ(hit.v, same->second.v) << what;
                const auto met = std::find_if(want.all.begin(), want.all.end(),
                                              [&](const auto& h) { return h.first == anyHit.faceId; });
                ASSERT_NE(met, want.all.end()) << what;
                EXPECT_EQ(any.tMax, met->second) << what;
            }
        }
        EXPECT_GT(hits, 600);
        EXPECT_GT(misses, 50);
    }
    ZKdSetWideLeafTests(before);
}

}  // namespace kd_tree_mesh_lanes_test
