// Scene kd-trees over shapes with rotated and scaled poses: closest shape,
// face and world distance against Embree on the world-space triangles; the
// casters-only, start-shape and last-hit rules against a brute-force loop in
// double; eight threads against one.
#include "raytrace/trees/KdTree.h"
#include "raytrace/trees/MeshKdTree.h"
#include "scene/objects/FullKS.h"
#include "scene/objects/Shape.h"
#include "tests/raytrace/RayTraceTestSupport.h"

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace kd_tree_scene_test {

using namespace zrttest;

// Poses random meshes in one scene and checks the tree's closest-hit and any-hit answers.
// MakeScene transforms every face once and stores it twice at the same index: in world for Embree
// and in faces for the loop in Brute. Brute also flags rays whose answer hangs on rounding, and
// the comparison tests skip those. Each test calls MakeScene first, because it sets the scene
// settings that a traversal is reserved with, and each traversal is reserved before its queries
// and released after them. The thread test compares the tree with itself, sharing the tree and
// giving each thread its own traversal.
struct WorldFace {
    int32_t shape;
    ZFaceId id;
    V3 a, b, c;
};

// Shapes of random meshes under random poses (a third scaled uniformly, a
// third not), every other one casting shadows and every third single-sided.
class KdTreeScene : public ::testing::Test {
protected:
    void SetUp() override { ZSetMeshKdTreeBuilder(&builder); }
    void TearDown() override {
        // The shapes were given their poses and meshes as raw pointers, so they are reset while
        // those objects and the builder still exist.
        for (auto& shape : shapes) shape->Reset();
        ZSetMeshKdTreeBuilder(nullptr);
    }

    // Call it once per test: i doubles as the index into items, meshes, spheres and faceEnd, and a
    // second call would restart at 0 while those vectors keep growing.
    void MakeScene(int32_t n, uint32_t seed) {
        std::mt19937 rng(seed);
        for (int32_t i = 0; i < n; ++i) {
            auto mesh = std::make_unique<CZMeshSurface>();
            MakeRandomMesh(*mesh, rng, 12, 6, 1.0f, 0.7f);
            mesh->SetSingleSided(i % 3 == 0);
            mesh->SetKdTreeSettings(true, &meshSettings, &meshBuffers, &meshStats);
            auto pose = std::make_unique<CZFullKS>();
            pose->SetPosition({Rand(rng, -20, 20), Rand(rng, -20, 20), Rand(rng, -20, 20)});
            pose->SetEulerXYZ(Rand(rng, -3, 3), Rand(rng, -3, 3), Rand(rng, -3, 3));
            // Drawn for every shape though only i % 3 == 1 uses it; drawing it conditionally would
            // shift the random sequence and change every later shape.
            const float s = Rand(rng, 0.5f, 2.5f);
            if (i % 3 == 1)
                pose->SetScale({s, s, s});
            else if (i % 3 == 2)
                pose->SetScale({Rand(rng, 0.3f, 3.0f), Rand(rng, 0.3f, 3.0f), Rand(rng, 0.3f, 3.0f)});
            auto shape = std::make_unique<CZShape>();
            shape->SetKS(pose.get());
            shape->SetGeometry(mesh.get());
            const bool casts = i % 2 == 0;
            // One word holds the shape number and the caster flag, so n must stay below the flag's
            // bit. Shape 4 carries the flag, shape 5 does not.
            items.push_back(
                {shape.get(), shape->GetLocalBBox(), static_cast<uint32_t>(i) | (casts ? kRTShapeCasts : 0)});
            for (const RefFace& f : ReferenceFaces(*mesh)) {
                // Uses the pose's own float transform, so Embree and Brute start from identical
                // corners; they are widened to double only afterwards.
                auto W = [&](const V3& p) {
                    CZVector3 out;
                    pose->TransformPoint(CZVector3{static_cast<float>(p.x()), static_cast<float>(p.y()),
                                                   static_cast<float>(p.z())},
                                         out);
                    return out;
                };
                const std::array<CZVector3, 3> t{W(f.a), W(f.b), W(f.c)};
                world.push_back({t[0], t[1], t[2]});
                faces.push_back({i, f.id, D(t[0]), D(t[1]), D(t[2])});
            }
            // A sphere around the shape's world faces lets the loop below
            // pass over shapes the ray cannot meet.
            V3 centre = V3::Zero();
            int32_t count = 0;
            // faceEnd does not hold this shape yet, so its last entry is where this shape's faces
            // begin. count goes up by three per face because the sum takes in three corners: five
            // faces give 15.
            for (size_t k = faceEnd.size() ? faceEnd.back() : 0; k < faces.size(); ++k, count += 3)
                centre += faces[k].a + faces[k].b + faces[k].c;
            // A mesh without faces would divide by zero; with the max its centre stays at the
            // origin.
            centre /= std::max(count, 1);
            double radius = 0;
            for (size_t k = faceEnd.size() ? faceEnd.back() : 0; k < faces.size(); ++k)
                radius = std::max({radius, (faces[k].a - centre).norm(), (faces[k].b - centre).norm(),
                                   (faces[k].c - centre).norm()});
            spheres.push_back({centre, radius + 1e-3});
            faceEnd.push_back(faces.size());
            // Moving the owner leaves the object at its address, so the pointers already stored in
            // the shape and in items stay valid.
            meshes.push_back(std::move(mesh));
            poses.push_back(std::move(pose));
            shapes.push_back(std::move(shape));
        }
        sceneSettings = ZKdSceneSettings(n);
        buffers.Reserve(nullptr, n, sceneSettings.depthLimit);
        tree.BindScene(nullptr);
        tree.BuildForScene(items, sceneSettings, buffers, &stats);
    }

    // The closest (or, with any, the first) hit in double over the world
    // faces, with the rules of the scene queries.
    std::optional<std::pair<int32_t, RefHit>> Brute(const CZRTRay& ray, bool castersOnly, bool any,
                                                    int32_t startShape, bool& ambiguous) const {
        // ambiguous is only ever raised here, never cleared: the caller starts it at false and may
        // pass one flag through several calls. With any set the nearest accepted hit is still the
        // one returned.
        std::optional<std::pair<int32_t, RefHit>> best;
        std::vector<double> ts;
        const V3 o = D(ray.origin), d = D(ray.direction);
        for (size_t k = 0; k < faces.size(); ++k) {
            const WorldFace& f = faces[k];
            const auto& [centre, radius] = spheres[static_cast<size_t>(f.shape)];
            const V3 oc = centre - o;
            const double along = oc.dot(d);
            // For a unit direction, the squared length of oc less along squared is the squared
            // distance from centre to line. With oc (3, 4, 0) and d (1, 0, 0) that is 25 - 9 = 16,
            // so a sphere of radius 3.9 is passed over. The second test drops spheres that end
            // before tMin.
            if (oc.squaredNorm() - along * along > radius * radius || along + radius < ray.tMin) {
                // The loop's increment then lands on the next shape: if this one ends at 24, k
                // becomes 23 and then 24.
                k = faceEnd[static_cast<size_t>(f.shape)] - 1;  // the shape's last face
                continue;
            }
            const uint32_t id = items[static_cast<size_t>(f.shape)].id;
            const bool casts = (id & kRTShapeCasts) != 0;
            if ((castersOnly || any) && !casts) continue;
            // Shape and face must both match, so other faces of the last-hit shape can still be
            // hit.
            if (f.shape == ray.lastHitShape && f.id == ray.skipFace) continue;
            // An any-hit query ignores the ray's own kind: the start shape counts only with faces
            // turned along the ray, every other shape with both sides.
            const int32_t kind =
                any ? (f.shape == startShape ? zraykind::kBack : zraykind::kBothSides) : ray.kind;
            const V3 e1 = f.b - f.a, e2 = f.c - f.a;
            const bool singleSided = meshes[static_cast<size_t>(f.shape)]->IsSingleSided();
            if (kind != zraykind::kBothSides && singleSided) {
                const double dn = d.dot(e1.cross(e2).normalized());
                // Nearly edge-on, the sign of dn could differ in float. This comes before the
                // triangle test, so even a face the ray would miss can flag the ray.
                if (std::fabs(dn) < 1e-4) {
                    ambiguous = true;
                    continue;
                }
                if (kind == zraykind::kBack ? dn <= 0 : dn >= 0) continue;
            }
            const V3 pv = d.cross(e2);
            const double det = e1.dot(pv);
            if (det == 0.0) continue;
            const V3 tv = o - f.a;
            const double u = tv.dot(pv) / det, v = d.dot(tv.cross(e1)) / det, t = e2.dot(tv.cross(e1)) / det;
            // The smallest barycentric weight, negative outside the triangle: u 0.2 and v 0.3
            // leave 0.5, so the margin is 0.2.
            const double margin = std::min({u, v, 1.0 - u - v});
            // Drops clear misses only. The slack lets borderline hits reach the ambiguity check
            // below; the exact limits come after it.
            if (t < ray.tMin - 1e-2 || t > ray.tMax + 1e-2 || margin < -1e-3) continue;
            // World coordinates reach 30: below a distance of 1 the float
            // error of the world transform exceeds the relative tolerance.
            if (std::fabs(det) < 1e-5 || std::fabs(margin) < 1e-5 || t < ray.tMin + 1.0) {
                ambiguous = true;
                continue;
            }
            if (margin <= 0 || t >= ray.tMax) continue;
            ts.push_back(t);
            if (!best || t < best->second.t) best = std::make_pair(f.shape, RefHit{f.id, t});
        }
        std::sort(ts.begin(), ts.end());
        // Two hits this close may swap order in float. For 9 and 9.0005 the limit is 0.001 and the
        // gap 0.0005, so the ray is flagged.
        if (ts.size() >= 2 && ts[1] - ts[0] < 1e-4 * (1 + ts[0])) ambiguous = true;
        return best;
    }

    CZRTRay RandomRay(std::mt19937& rng) const {
        const CZVector3 o{Rand(rng, -32, 32), Rand(rng, -32, 32), Rand(rng, -32, 32)};
        const CZVector3 target{Rand(rng, -20, 20), Rand(rng, -20, 20), Rand(rng, -20, 20)};
        return MakeRay(o, target - o, zraykind::kBothSides, 1000.0f);
    }

    // Members are destroyed in reverse order, so the builder and the mesh settings, buffers and
    // stats outlive the meshes that were given their addresses.
    CZMeshKdTreeBuilder builder;
    CZKdBuildSettings meshSettings = ZKdMeshSettings();
    CZKdBuildBuffers meshBuffers;
    CZKdBuildStats meshStats;
    std::vector<std::unique_ptr<CZMeshSurface>> meshes;
    std::vector<std::unique_ptr<CZFullKS>> poses;
    std::vector<std::unique_ptr<CZShape>> shapes;
    std::vector<CZRTShapeItem> items;
    std::vector<std::array<CZVector3, 3>> world;
    std::vector<WorldFace> faces;
    // Per shape: its bounding sphere and the index after its last face.
    std::vector<std::pair<V3, double>> spheres;
    std::vector<size_t> faceEnd;
    CZKdBuildSettings sceneSettings;
    CZKdBuildBuffers buffers;
    CZKdBuildStats stats;
    CZKdTree tree;
};

TEST_F(KdTreeScene, ClosestShapeFaceAndWorldDistanceAnswerAsEmbree) {
    MakeScene(200, 5);
    ASSERT_FALSE(tree.IsEmpty());
    EXPECT_EQ(meshStats.treesBuilt, 200) << "every mesh got its tree";
    const CZEmbreeScene embree(world);
    CZRTTaskData_Traversal traversal;
    traversal.Reserve(nullptr, sceneSettings, meshSettings);
    std::mt19937 rng(55);
    int32_t compared = 0, hits = 0;
    for (int32_t i = 0; i < 2000; ++i) {
        CZRTRay ray = RandomRay(rng);
        bool ambiguous = false;
        // Run only for its ambiguity flag; the expected answer comes from Embree.
        Brute(ray, false, false, -1, ambiguous);
        if (ambiguous) continue;
        ++compared;
        const auto want = embree.Closest(ray.origin, ray.direction, ray.tMin, ray.tMax);
        CZRTHit hit;
        // A copy, because the query writes the hit distance into the ray's tMax.
        CZRTRay closest = ray;
        const bool got = tree.IntersectClosest(closest, false, traversal, hit);
        ASSERT_EQ(got, want.has_value()) << "ray " << i;
        if (!got) continue;
        ++hits;
        const WorldFace& f = faces[want->second];
        EXPECT_EQ(hit.shape, f.shape) << "ray " << i;
        EXPECT_EQ(hit.faceId, f.id) << "ray " << i;
        EXPECT_NEAR(closest.tMax, want->first, 1e-5 * want->first) << "ray " << i << ": a world distance";
    }
    // Keeps the test from passing by skipping: at most 299 of the 2000 rays may be ambiguous.
    EXPECT_GT(compared, 1700);
    EXPECT_GT(hits, 200);
    traversal.Release(nullptr);
}

TEST_F(KdTreeScene, CastersStartShapeAndLastHitRulesMatchBruteForce) {
    MakeScene(200, 6);
    CZRTTaskData_Traversal traversal;
    traversal.Reserve(nullptr, sceneSettings, meshSettings);
    std::mt19937 rng(66);
    int32_t compared = 0, hits = 0, anyHits = 0;
    for (int32_t i = 0; i < 3000; ++i) {
        CZRTRay ray = RandomRay(rng);
        ray.kind = (i % 2) ? zraykind::kCamera : zraykind::kBothSides;
        // A third of the rays leave the face they hit first (the last hit).
        if (i % 3 == 0) {
            // An ambiguous first hit does no harm here, since the tree and Brute are then told to
            // skip the same face. The origin stays where it was.
            bool unused = false;
            if (auto first = Brute(ray, false, false, -1, unused)) {
                ray.lastHitShape = first->first;
                ray.skipFace = first->second.id;
            }
        }
        // Together with i % 2 this covers all four pairings of ray kind and casters-only.
        const bool castersOnly = i % 4 < 2;
        const int32_t startShape = static_cast<int32_t>(rng() % 200);
        bool ambiguous = false;
        const auto want = Brute(ray, castersOnly, false, -1, ambiguous);
        const auto wantAny = Brute(ray, false, true, startShape, ambiguous);
        if (ambiguous) continue;
        ++compared;
        CZRTHit hit;
        CZRTRay closest = ray;
        ASSERT_EQ(tree.IntersectClosest(closest, castersOnly, traversal, hit), want.has_value())
            << "ray " << i;
        if (want) {
            ++hits;
            EXPECT_EQ(hit.shape, want->first) << "ray " << i;
            EXPECT_EQ(hit.faceId, want->second.id) << "ray " << i;
            EXPECT_NEAR(closest.tMax, want->second.t, 1e-5 * want->second.t);
        }
        CZRTHit anyHit;
        CZRTRay shadow = ray;
        EXPECT_EQ(tree.IntersectAny(shadow, startShape, traversal, anyHit), wantAny.has_value())
            << "ray " << i;
        anyHits += wantAny.has_value();
    }
    EXPECT_GT(compared, 2500);
    EXPECT_GT(hits, 200);
    EXPECT_GT(anyHits, 100);
    traversal.Release(nullptr);
}

TEST_F(KdTreeScene, EightThreadsAnswerAsOne) {
    MakeScene(200, 8);
    std::mt19937 rng(88);
    std::vector<CZRTRay> rays;
    for (int32_t i = 0; i < 2000; ++i) rays.push_back(RandomRay(rng));
    struct Answer {
        bool hit, any;
        int32_t shape;
        ZFaceId face;
        float t;
        // Compares t for exact equality, with no tolerance.
        bool operator==(const Answer&) const = default;
    };
    auto answer = [&](const CZRTRay& r, CZRTTaskData_Traversal& traversal) {
        CZRTRay closest = r, shadow = r;
        // Fresh for each call, so a miss cannot carry over the shape or face of an earlier ray.
        CZRTHit hit, anyHit;
        Answer a{};
        a.hit = tree.IntersectClosest(closest, false, traversal, hit);
        a.shape = hit.shape;
        a.face = hit.faceId;
        a.t = closest.tMax;
        a.any = tree.IntersectAny(shadow, 3, traversal, anyHit);
        return a;
    };
    std::vector<Answer> expected;
    {
        CZRTTaskData_Traversal traversal;
        traversal.Reserve(nullptr, sceneSettings, meshSettings);
        for (const CZRTRay& r : rays) expected.push_back(answer(r, traversal));
        traversal.Release(nullptr);
    }
    std::atomic<int32_t> wrong{0};
    CZAllocMode aligned;
    aligned.Init(true);
    std::vector<std::thread> threads;
    for (int32_t k = 0; k < 8; ++k)
        threads.emplace_back([&, k] {
            CZRTTaskData_Traversal traversal;
            traversal.Reserve(&aligned, sceneSettings, meshSettings);
            for (size_t i = 0; i < rays.size(); ++i) {
                // 7 shares no factor with 2000, so each thread visits every ray once, in an order
                // shifted by 251 per thread: thread 1 starts with 251, 258, 265.
                const size_t j = (i * 7 + static_cast<size_t>(k) * 251) % rays.size();
                if (!(answer(rays[j], traversal) == expected[j])) wrong.fetch_add(1);
            }
            traversal.Release(&aligned);
        });
    // The threads use rays, expected and wrong by reference, so they must finish before the count
    // is read and these locals go away.
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace kd_tree_scene_test
