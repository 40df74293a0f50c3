// Kd-tree building: the edge cases of the surface-area heuristic, the depth
// limits, completeness of the leaves, rays in split planes and the build
// statistics worked out by hand.
#include "raytrace/trees/KdTree.h"
#include "raytrace/trees/MeshKdTree.h"
#include "raytrace/trees/ShapeRay.h"
#include "scene/objects/FullKS.h"
#include "tests/raytrace/RayTraceTestSupport.h"

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <set>
#include <vector>

namespace kd_tree_build_test {

using namespace zrttest;

// Every leaf with its box, found by walking the tree from the root box.
void ForEachLeaf(const CZKdTree& tree, const std::function<void(const CZKdNode&, const CZBox3D&)>& visit) {
    std::function<void(const CZKdNode&, CZBox3D)> walk = [&](const CZKdNode& node, CZBox3D box) {
        if (node.IsLeaf()) return visit(node, box);
        const CZKdNode* below = tree.NodeAt(node.ChildOffset());
        CZBox3D lo = box, hi = box;
        lo.max[static_cast<int32_t>(node.Axis())] = node.split;
        hi.min[static_cast<int32_t>(node.Axis())] = node.split;
        walk(*below, lo);
        walk(*(below + 1), hi);
    };
    if (const CZKdNode* root = tree.GetRoot()) walk(*root, tree.GetRootBox());
}

// The ids listed in the leaves the point lies in (both sides of a split
// the point lies on).
std::set<uint32_t> IdsAt(const CZKdTree& tree, const CZVector3& p) {
    std::set<uint32_t> out;
    std::function<void(const CZKdNode&)> walk = [&](const CZKdNode& node) {
        if (node.IsLeaf()) {
            for (uint32_t item : tree.LeafItems(node)) out.insert(tree.ItemId(item));
            return;
        }
        const CZKdNode* below = tree.NodeAt(node.ChildOffset());
        const float c = p[static_cast<int32_t>(node.Axis())];
        if (c <= node.split) walk(*below);
        if (c >= node.split) walk(*(below + 1));
    };
    if (const CZKdNode* root = tree.GetRoot()) walk(*root);
    return out;
}

// Distinct ids under a node.
std::set<uint32_t> IdsUnder(const CZKdTree& tree, const CZKdNode& node) {
    if (node.IsLeaf()) {
        std::set<uint32_t> out;
        for (uint32_t item : tree.LeafItems(node)) out.insert(tree.ItemId(item));
        return out;
    }
    const CZKdNode* below = tree.NodeAt(node.ChildOffset());
    std::set<uint32_t> out = IdsUnder(tree, *below);
    const std::set<uint32_t> above = IdsUnder(tree, *(below + 1));
    out.insert(above.begin(), above.end());
    return out;
}

void BuildMeshTree(CZKdTree& tree, const CZMeshSurface& mesh, const CZKdBuildSettings& settings,
                   CZKdBuildBuffers& buffers, CZKdBuildStats* stats) {
    tree.BindMesh(nullptr, &mesh);
    buffers.Reserve(nullptr, mesh.GetPrimitiveCount(), settings.depthLimit);
    tree.BuildForMesh(settings, buffers, stats);
}

// Three triangles along x in a box longest along x: A over [0, 0.9], P flat
// at x = 1, B over [1.1, 2].
void MakePlanarCase(CZMeshSurface& mesh) {
    zmeshtest::AddVertices(mesh, {{0, 0, 0},
                                  {0.9f, 0.5f, 0},
                                  {0, 0.5f, 0.5f},
                                  {1, 0, 0},
                                  {1, 0.5f, 0},
                                  {1, 0, 0.5f},
                                  {1.1f, 0, 0},
                                  {2, 0.5f, 0},
                                  {2, 0, 0.5f}});
    zmeshtest::AddFaces(mesh, {{0, 1, 2}, {3, 4, 5}, {6, 7, 8}}, {});
    CZGeometryLock lock(mesh, zgeom::kReadFaceNormals | zgeom::kReadTopology);
}

constexpr ZFaceId Tri(uint32_t i) {
    return i | zfaceid::kTriangle;
}

TEST(KdTreeBuild, EdgeCasesOfTheHeuristic) {
    // The flat triangle makes a planar event at x = 1 where both sides cost
    // the same: it goes above, beside B; A stays alone below.
    CZMeshSurface planar;
    MakePlanarCase(planar);
    CZKdTree tree;
    CZKdBuildBuffers buffers;
    CZKdBuildStats stats;
    BuildMeshTree(tree, planar, ZKdMeshSettings(), buffers, &stats);
    const CZKdNode* root = tree.GetRoot();
    ASSERT_NE(root, nullptr);
    ASSERT_FALSE(root->IsLeaf());
    EXPECT_EQ(root->Axis(), 0u);
    EXPECT_EQ(root->split, 1.0f);
    const CZKdNode* below = tree.NodeAt(root->ChildOffset());
    EXPECT_EQ(IdsUnder(tree, *below), (std::set<uint32_t>{Tri(0)}));
    EXPECT_EQ(IdsUnder(tree, *(below + 1)), (std::set<uint32_t>{Tri(1), Tri(2)}));
    EXPECT_TRUE((below + 1)->IsLeaf()) << "a node of 2 primitives is a leaf";

    // A ray starting on the split plane: forward it passes the empty below
    // interval and meets B; backward it meets A.
    CZRTTaskData_Traversal traversal;
    struct RayCase {
        CZVector3 origin, direction;
        bool hits;
        ZFaceId face;
    };
    const RayCase rays[] = {
        {{1, 0.1f, 0.1f}, {1, 0, 0}, true, Tri(2)},
        {{1, 0.1f, 0.1f}, {-1, 0, 0}, true, Tri(0)},
        {{1, 0.1f, 0.1f}, {1, 0.01f, 0}, true, Tri(2)},
        // Axis-parallel in the split plane x = 1: only P lies in it, edge on.
        {{1, 0.1f, -3}, {0, 0, 1}, false, zfaceid::kNone},
        // Parallel to the plane just above it: meets nothing at x = 1.01.
        {{1.01f, 0.1f, -3}, {0, 0, 1}, false, zfaceid::kNone},
        // Parallel, through A.
        {{0.1f, 0.3f, -3}, {0, 0, 1}, true, Tri(0)},
    };
    for (const RayCase& c : rays) {
        CZRTRay ray = MakeRay(c.origin, c.direction, zraykind::kBothSides);
        CZRTHit hit;
        EXPECT_EQ(tree.IntersectClosestInMesh(ray, traversal, hit), c.hits)
            << c.origin.x << " " << c.direction.x << " " << c.direction.z;
        if (c.hits) {
            EXPECT_EQ(hit.faceId, c.face);
        }
    }

    // Depth limits.
    EXPECT_EQ(ZKdAutomaticDepth(1000), 13);
    EXPECT_EQ(ZKdAutomaticDepth(1), 1);
    EXPECT_EQ(ZKdSceneSettings(1000).depthLimit, 20);

    // The minimum of 4 primitives: 3 triangles are tested face by face, 2
    // quads get a tree.
    CZMeshKdTreeBuilder builder;
    ZSetMeshKdTreeBuilder(&builder);
    const CZKdBuildSettings meshSettings = ZKdMeshSettings();
    planar.SetKdTreeSettings(true, &meshSettings, nullptr, nullptr);
    EXPECT_FALSE(planar.HasKdTree());
    CZMeshSurface quads;
    std::mt19937 rng(3);
    MakeRandomMesh(quads, rng, 0, 2);
    quads.SetKdTreeSettings(true, &meshSettings, nullptr, nullptr);
    EXPECT_TRUE(quads.HasKdTree());
    ZSetMeshKdTreeBuilder(nullptr);

    // Empty trees miss.
    CZKdTree scene;
    scene.BindScene(nullptr);
    scene.BuildForScene({}, ZKdSceneSettings(0), buffers, nullptr);
    EXPECT_TRUE(scene.IsEmpty());
    CZRTRay ray = MakeRay({0, 0, -5}, {0, 0, 1}, zraykind::kBothSides);
    CZRTHit hit;
    EXPECT_FALSE(scene.IntersectClosest(ray, false, traversal, hit));
    EXPECT_FALSE(scene.IntersectAny(ray, -1, traversal, hit));
    CZMeshSurface none;
    CZKdTree empty;
    BuildMeshTree(empty, none, ZKdMeshSettings(), buffers, nullptr);
    EXPECT_TRUE(empty.IsEmpty());
    EXPECT_FALSE(empty.IntersectClosestInMesh(ray, traversal, hit));
    EXPECT_FALSE(empty.IntersectAnyInMesh(ray, traversal, hit));
}

TEST(KdTreeBuild, DepthsLeavesAndCompleteness) {
    std::mt19937 rng(13);
    // A mesh of 1000 primitives: depth at most 13, no interior node over 2
    // or fewer primitives, and the leaf at a random point of a face lists it.
    CZMeshSurface mesh;
    MakeRandomMesh(mesh, rng, 600, 200, 3.0f, 0.3f);
    ASSERT_EQ(mesh.GetPrimitiveCount(), 1000);
    CZKdTree tree;
    CZKdBuildBuffers buffers;
    BuildMeshTree(tree, mesh, ZKdMeshSettings(), buffers, nullptr);
    EXPECT_LE(tree.GetDepth(), 13);
    EXPECT_GE(tree.GetDepth(), 8);
    std::function<void(const CZKdNode&)> check = [&](const CZKdNode& node) {
        if (node.IsLeaf()) return;
        EXPECT_GT(IdsUnder(tree, node).size(), 2u) << "an interior node over 2 or fewer primitives";
        const CZKdNode* below = tree.NodeAt(node.ChildOffset());
        check(*below);
        check(*(below + 1));
    };
    check(*tree.GetRoot());
    for (const RefFace& f : ReferenceFaces(mesh)) {
        for (int k = 0; k < 3; ++k) {
            double u = Rand(rng, 0, 1), v = Rand(rng, 0, 1);
            if (u + v > 1) u = 1 - u, v = 1 - v;
            const V3 p = f.a + u * (f.b - f.a) + v * (f.c - f.a);
            const CZVector3 q{static_cast<float>(p.x()), static_cast<float>(p.y()),
                              static_cast<float>(p.z())};
            EXPECT_TRUE(IdsAt(tree, q).count(f.id)) << "face " << std::hex << f.id;
        }
    }

    // A scene tree of 1000 shapes (boxes without objects): depth at most 20,
    // and every box's random point lies in a leaf that lists its shape.
    std::vector<CZBox3D> boxes(1000);
    std::vector<CZRTShapeItem> items;
    for (uint32_t i = 0; i < boxes.size(); ++i) {
        const CZVector3 c{Rand(rng, -50, 50), Rand(rng, -50, 50), Rand(rng, -5, 5)};
        const CZVector3 h{Rand(rng, 0.1f, 3), Rand(rng, 0.1f, 3), Rand(rng, 0.1f, 3)};
        boxes[i].min = c - h;
        boxes[i].max = c + h;
        items.push_back({nullptr, &boxes[i], i});
    }
    const CZKdBuildSettings sceneSettings = ZKdSceneSettings(1000);
    CZKdBuildBuffers sceneBuffers;
    sceneBuffers.Reserve(nullptr, 1000, sceneSettings.depthLimit);
    CZKdTree scene;
    scene.BindScene(nullptr);
    scene.BuildForScene(items, sceneSettings, sceneBuffers, nullptr);
    EXPECT_LE(scene.GetDepth(), 20);
    EXPECT_GE(scene.GetDepth(), 10);
    for (uint32_t i = 0; i < boxes.size(); ++i) {
        const CZBox3D& b = boxes[i];
        const CZVector3 p{Rand(rng, b.min.x, b.max.x), Rand(rng, b.min.y, b.max.y),
                          Rand(rng, b.min.z, b.max.z)};
        EXPECT_TRUE(IdsAt(scene, p).count(i)) << "shape " << i;
    }
    // Buffers too small for the items leave the tree empty.
    CZKdBuildBuffers small;
    small.Reserve(nullptr, 10, 0);
    scene.BuildForScene(items, sceneSettings, small, nullptr);
    EXPECT_TRUE(scene.IsEmpty());
}

// The heuristic step by step as the build is specified: each node makes
// its events along an axis from its own primitive list and sorts them
// (ascending position; end, planar, start at one position; the primitive
// index last, which the build's one sort per axis also keeps), sweeps them,
// and partitions its list by the best event. The tree written as a pre-order
// list: an interior node as its axis and split, a leaf as its items in order.
struct RefNode {
    bool leaf;
    uint32_t axis;
    float split;
    std::vector<uint32_t> items;
    bool operator==(const RefNode&) const = default;
};

struct RefBuild {
    const std::vector<CZBox3D>& boxes;
    CZKdBuildSettings settings;
    int32_t maxDepth;
    std::vector<RefNode> out;

    void Node(const std::vector<uint32_t>& list, const CZBox3D& box, int32_t depth, int32_t badCount) {
        const CZVector3 size = box.max - box.min;
        const bool flat = size.x <= 0 || size.y <= 0 || size.z <= 0;
        const uint32_t m = static_cast<uint32_t>(list.size());
        const float area = 2.0f * (size.x * size.y + size.y * size.z + size.z * size.x);
        if (static_cast<int64_t>(m) <= settings.maxLeafSize || depth >= maxDepth || (m == 1 && flat) ||
            !(area > 0.0f))
            return out.push_back({true, 0, 0, list});
        const float leafCost = settings.intersectionCost * static_cast<float>(m);
        struct Ev {
            float s;
            uint32_t p, type;
        };
        int32_t axis = (size.y <= size.x && size.z <= size.x) ? 0 : (size.z <= size.y ? 1 : 2);
        float bestCost = std::numeric_limits<float>::infinity();
        int32_t bestAxis = -1;
        size_t bestEvent = 0;
        bool bestPlanarAbove = false;
        std::vector<Ev> best;
        const float ci = settings.intersectionCost, ct = settings.traversalCost, bonus = settings.emptyBonus;
        for (int tried = 0; tried < 3; ++tried, axis = (axis + 1) % 3) {
            std::vector<Ev> ev;
            for (uint32_t p : list) {
                const float lo = boxes[p].min[axis], hi = boxes[p].max[axis];
                if (lo == hi)
                    ev.push_back({lo, p, 1});
                else
                    ev.push_back({lo, p, 0}), ev.push_back({hi, p, 2});
            }
            std::sort(ev.begin(), ev.end(), [](const Ev& a, const Ev& b) {
                if (a.s != b.s) return a.s < b.s;
                if (a.type != b.type) return a.type > b.type;
                return a.p < b.p;
            });
            const float bmin = box.min[axis], bmax = box.max[axis];
            const float a = size[(axis + 1) % 3], b = size[(axis + 2) % 3];
            int64_t below = 0, above = m;
            for (size_t i = 0; i < ev.size(); ++i) {
                const bool planar = ev[i].type == 1;
                if (ev[i].type == 2) --above;
                if (planar) ++below;
                const float s = ev[i].s;
                if ((bmin < s && s < bmax) || (below > 0 && above > 0 && bmin <= s && s <= bmax)) {
                    const float belowArea = 2.0f * (a * b + (a + b) * (s - bmin));
                    const float aboveArea = 2.0f * (a * b + (a + b) * (bmax - s));
                    auto cost = [&](int64_t nb, int64_t na) {
                        const float e = ((nb == 0 && s > bmin) || (na == 0 && s < bmax)) ? bonus : 0.0f;
                        return ct +
                               (1.0f - e) * ci *
                                   (static_cast<float>(na) * aboveArea + static_cast<float>(nb) * belowArea) /
                                   area;
                    };
                    float c = cost(below, above - (planar ? 1 : 0));
                    bool planarAbove = false;
                    if (planar && cost(below - 1, above) <= c) {
                        c = cost(below - 1, above);
                        planarAbove = true;
                    }
                    if (c < bestCost) {
                        bestCost = c, bestAxis = axis, bestEvent = i, bestPlanarAbove = planarAbove;
                        best = ev;
                    }
                }
                if (ev[i].type == 0) ++below;
                if (planar) --above;
            }
            if (bestAxis >= 0 && leafCost > bestCost) break;
        }
        if (bestAxis < 0) return out.push_back({true, 0, 0, list});
        const bool isBad = bestCost > leafCost;
        if (isBad) ++badCount;
        std::vector<uint32_t> lo, hi;
        for (size_t i = 0; i < best.size(); ++i) {
            if (i < bestEvent && best[i].type != 2) lo.push_back(best[i].p);
            if (i > bestEvent && best[i].type != 0) hi.push_back(best[i].p);
            if (i == bestEvent && best[i].type == 1) (bestPlanarAbove ? hi : lo).push_back(best[i].p);
        }
        if ((isBad && (lo.empty() || hi.empty())) || badCount > settings.maxBadRefinements)
            return out.push_back({true, 0, 0, list});
        const float s = best[bestEvent].s;
        out.push_back({false, static_cast<uint32_t>(bestAxis), s, {}});
        CZBox3D loBox = box, hiBox = box;
        loBox.max[bestAxis] = s;
        hiBox.min[bestAxis] = s;
        Node(lo, loBox, depth + 1, badCount);
        Node(hi, hiBox, depth + 1, badCount);
    }
};

std::vector<RefNode> PreOrder(const CZKdTree& tree) {
    std::vector<RefNode> out;
    std::function<void(const CZKdNode&)> walk = [&](const CZKdNode& node) {
        if (node.IsLeaf()) {
            const auto items = tree.LeafItems(node);
            out.push_back({true, 0, 0, {items.begin(), items.end()}});
            return;
        }
        out.push_back({false, node.Axis(), node.split, {}});
        const CZKdNode* below = tree.NodeAt(node.ChildOffset());
        walk(*below);
        walk(*(below + 1));
    };
    if (const CZKdNode* root = tree.GetRoot()) walk(*root);
    return out;
}

TEST(KdTreeBuild, SortingOnceGivesTheTreeOfASortPerNode) {
    // Boxes on a coarse grid (many equal positions), a third of them flat
    // along one axis (planar events), with both settings records; the tree
    // must match the step-by-step build node for node and item for item.
    std::mt19937 rng(29);
    for (int round = 0; round < 4; ++round) {
        std::vector<CZBox3D> boxes(round < 2 ? 300 : 900);
        auto grid = [&](float lo, float hi) { return std::round(Rand(rng, lo, hi) * 4.0f) / 4.0f; };
        for (size_t i = 0; i < boxes.size(); ++i) {
            const CZVector3 c{grid(-10, 10), grid(-10, 10), grid(-3, 3)};
            CZVector3 h{grid(0.25f, 2), grid(0.25f, 2), grid(0.25f, 2)};
            if (i % 3 == 0) h[static_cast<int32_t>(i / 3 % 3)] = 0.0f;
            boxes[i].min = c - h;
            boxes[i].max = c + h;
        }
        std::vector<CZRTShapeItem> items;
        for (uint32_t i = 0; i < boxes.size(); ++i) items.push_back({nullptr, &boxes[i], i});
        const CZKdBuildSettings settings =
            round % 2 ? ZKdMeshSettings() : ZKdSceneSettings(static_cast<int32_t>(boxes.size()));
        CZKdBuildBuffers buffers;
        buffers.Reserve(nullptr, static_cast<int32_t>(boxes.size()), settings.depthLimit);
        CZKdTree tree;
        tree.BindScene(nullptr);
        tree.BuildForScene(items, settings, buffers, nullptr);
        CZBox3D root;
        root.SetEmpty();
        for (const CZBox3D& b : boxes) root.AddBox(b);
        const int32_t n = static_cast<int32_t>(boxes.size());
        RefBuild ref{
            boxes, settings, settings.depthLimit > 0 ? settings.depthLimit : ZKdAutomaticDepth(n), {}};
        std::vector<uint32_t> all(boxes.size());
        for (uint32_t i = 0; i < all.size(); ++i) all[i] = i;
        ref.Node(all, root, 1, 0);
        const std::vector<RefNode> got = PreOrder(tree);
        ASSERT_GT(ref.out.size(), 50u);
        ASSERT_EQ(got.size(), ref.out.size()) << "round " << round;
        for (size_t k = 0; k < got.size(); ++k)
            ASSERT_EQ(got[k], ref.out[k]) << "round " << round << " node " << k;
    }
}

TEST(KdTreeBuild, RaysInSplitPlanesAnswerAsBruteForce) {
    std::mt19937 rng(17);
    CZMeshSurface mesh;
    MakeRandomMesh(mesh, rng, 300, 100);
    CZKdTree tree;
    CZKdBuildBuffers buffers;
    BuildMeshTree(tree, mesh, ZKdMeshSettings(), buffers, nullptr);
    const std::vector<RefFace> faces = ReferenceFaces(mesh);
    CZRTTaskData_Traversal traversal;
    int32_t compared = 0, hits = 0;
    std::function<void(const CZKdNode&)> walk = [&](const CZKdNode& node) {
        if (node.IsLeaf()) return;
        const int32_t axis = static_cast<int32_t>(node.Axis());
        for (int32_t other : {(axis + 1) % 3, (axis + 2) % 3}) {
            for (float sign : {1.0f, -1.0f}) {
                CZVector3 o{Rand(rng, -3, 3), Rand(rng, -3, 3), Rand(rng, -3, 3)};
                o[axis] = node.split;
                o[other] = -6.0f * sign;
                CZVector3 d{0, 0, 0};
                d[other] = sign;
                const CZRTRay ray = MakeRay(o, d, zraykind::kBothSides);
                bool ambiguous = false;
                const auto want = BruteForceHits(faces, ray, false, ambiguous);
                if (ambiguous) continue;
                ++compared;
                CZRTRay closest = ray, any = ray;
                CZRTHit hit;
                ASSERT_EQ(tree.IntersectClosestInMesh(closest, traversal, hit), !want.empty());
                EXPECT_EQ(tree.IntersectAnyInMesh(any, traversal, hit), !want.empty());
                if (want.empty()) continue;
                ++hits;
                CZRTHit again;
                CZRTRay closest2 = ray;
                tree.IntersectClosestInMesh(closest2, traversal, again);
                EXPECT_EQ(again.faceId, want.front().id);
            }
        }
        const CZKdNode* below = tree.NodeAt(node.ChildOffset());
        walk(*below);
        walk(*(below + 1));
    };
    walk(*tree.GetRoot());
    EXPECT_GT(compared, 200);
    EXPECT_GT(hits, 50);
}

TEST(KdTreeBuild, StatisticsOfASmallTreeAndTheirMerge) {
    CZMeshSurface planar;
    MakePlanarCase(planar);
    CZKdTree tree;
    CZKdBuildBuffers buffers;
    CZKdBuildStats stats;
    BuildMeshTree(tree, planar, ZKdMeshSettings(), buffers, &stats);
    // One interior node over a leaf of 1 and a leaf of 2 items: depth 2,
    // all 3 nodes of a full tree of depth 2.
    EXPECT_EQ(stats.treesBuilt, 1);
    EXPECT_EQ(stats.largestDepth, 2);
    EXPECT_FLOAT_EQ(stats.meanDepth, 2.0f);
    EXPECT_EQ(stats.interiorNodes, 1);
    EXPECT_EQ(stats.leaves, 2);
    EXPECT_EQ(stats.badNodes, 0);
    EXPECT_EQ(stats.nodesUnderBad, 0);
    EXPECT_FLOAT_EQ(stats.fillMin, 1.0f);
    EXPECT_FLOAT_EQ(stats.fillMax, 1.0f);
    EXPECT_FLOAT_EQ(stats.fillMean, 1.0f);
    EXPECT_EQ(stats.histogram, (std::vector<int64_t>{0, 1, 1}));
    EXPECT_EQ(stats.largestLeaf, 2);
    EXPECT_FLOAT_EQ(stats.meanLeaf, 1.5f);
    EXPECT_FLOAT_EQ(stats.leafDeviation, 0.5f);
    EXPECT_FLOAT_EQ(stats.spreadSmall, 0.0f);
    EXPECT_FLOAT_EQ(stats.spreadLarge, std::sqrt(0.5f));
    // The tree record, its nodes, its pool (one 1 KB block), its 3 face ids,
    // its 3 leaf-ordered faces (one per leaf entry), each a corner, two edges
    // and their length product (10 floats) and the id, with room for one
    // face more (four-lane loads of a leaf's last field run past it), and
    // room for 12 leaf item indexes (four times the item count).
    EXPECT_EQ(
        stats.memoryBytes,
        static_cast<int64_t>(sizeof(CZKdTree) + tree.GetNodeCapacity() * 8 + 1024 + 3 * sizeof(ZFaceId) +
                             (3 + 1) * (10 * sizeof(float) + sizeof(ZFaceId)) + 12 * sizeof(uint32_t)));

    // A second record: 3 trees of mean depth 4, fill 0.25..0.5 (mean 0.5),
    // leaves of 0 and 3 items.
    CZKdBuildStats other;
    other.treesBuilt = 3;
    other.buildMilliseconds = 7;
    other.memoryBytes = 100;
    other.largestDepth = 5;
    other.meanDepth = 4.0f;
    other.interiorNodes = 4;
    other.leaves = 5;
    other.badNodes = 1;
    other.nodesUnderBad = 2;
    other.fillMin = 0.25f;
    other.fillMax = 0.5f;
    other.fillMean = 0.5f;
    other.histogram = {2, 0, 0, 3};
    CZKdBuildStats merged = stats;
    merged.Merge(other, true);
    EXPECT_EQ(merged.treesBuilt, 4);
    EXPECT_EQ(merged.buildMilliseconds, stats.buildMilliseconds + 7);
    EXPECT_EQ(merged.memoryBytes, stats.memoryBytes + 100);
    EXPECT_EQ(merged.largestDepth, 5);
    EXPECT_FLOAT_EQ(merged.meanDepth, (2.0f + 3 * 4.0f) / 4);
    EXPECT_EQ(merged.interiorNodes, 5);
    EXPECT_EQ(merged.leaves, 7);
    EXPECT_EQ(merged.badNodes, 1);
    EXPECT_EQ(merged.nodesUnderBad, 2);
    EXPECT_FLOAT_EQ(merged.fillMin, 0.25f);
    EXPECT_FLOAT_EQ(merged.fillMax, 1.0f);
    EXPECT_FLOAT_EQ(merged.fillMean, (1.0f + 3 * 0.5f) / 4);
    EXPECT_EQ(merged.histogram, (std::vector<int64_t>{2, 1, 1, 3}));
    // Leaves 0, 0, 1, 2, 3, 3, 3: mean 12 / 7.
    EXPECT_EQ(merged.largestLeaf, 3);
    EXPECT_FLOAT_EQ(merged.meanLeaf, 12.0f / 7);
    const double mean = 12.0 / 7;
    const double var =
        (2 * mean * mean + (1 - mean) * (1 - mean) + (2 - mean) * (2 - mean) + 3 * (3 - mean) * (3 - mean)) /
        7;
    EXPECT_NEAR(merged.leafDeviation, std::sqrt(var), 1e-6);
    EXPECT_NEAR(merged.spreadSmall, std::sqrt(2.0 / 3), 1e-6) << "leaves 0, 0, 1";
    EXPECT_NEAR(merged.spreadLarge, std::sqrt((0 + 1 + 3 * 4) / 5.0), 1e-6) << "leaves 1, 2, 3, 3, 3";

    // Nothing to merge from: the divisor stays 1 and means hold.
    CZKdBuildStats none, nothing;
    none.Merge(nothing, true);
    EXPECT_EQ(none.treesBuilt, 0);
    EXPECT_FLOAT_EQ(none.meanDepth, 0.0f);
    EXPECT_FLOAT_EQ(none.meanLeaf, 0.0f) << "no leaves: the mean is left alone";
}

TEST(KdTreeBuild, TraversalStatsAddWithAverages) {
    CZKdTraversalStats a, b;
    for (int i = 0; i < 10; ++i) {
        a.counters[static_cast<size_t>(i)] = 10 * (i + 1);
        b.counters[static_cast<size_t>(i)] = i == 0 ? 0 : int64_t{1} << 40;
    }
    a.Add(b, true);
    EXPECT_EQ(a.counters[3], 40 + (int64_t{1} << 40)) << "64-bit sums";
    const double c0 = 10;
    EXPECT_FLOAT_EQ(a.averages[0], static_cast<float>((20 + std::ldexp(1.0, 40)) / c0));
    EXPECT_FLOAT_EQ(a.averages[5],
                    static_cast<float>((90 + std::ldexp(1.0, 40)) / (50 + 70 + std::ldexp(1.0, 41))));
    EXPECT_FLOAT_EQ(a.averages[6],
                    static_cast<float>((100 + std::ldexp(1.0, 40)) / (60 + 80 + std::ldexp(1.0, 41))));
    a.Reset();
    a.Add(CZKdTraversalStats{}, true);
    EXPECT_EQ(a.averages[0], 0.0f) << "no queries: averages 0, not NaN";
}

// Carrying a ray into a scaled frame: local distances are world distances
// times the direction's local length, and back.
TEST(KdTreeBuild, ShapeRaysScaleTheirDistances) {
    CZFullKS pose;
    pose.SetScale({2, 4, 0.5f});
    pose.SetPosition({1, 0, 0});
    const CZRTRay world = MakeRay({1, -8, 0}, {0, 1, 0}, zraykind::kBothSides, 10.0f);
    CZRTRay local;
    ZRayToShape(pose, world, local);
    EXPECT_FLOAT_EQ(local.directionLength, 0.25f);
    EXPECT_FLOAT_EQ(local.tMax, 2.5f) << "10 world units are 2.5 local units along y";
    EXPECT_FLOAT_EQ(local.origin.y, -2.0f);
    EXPECT_FLOAT_EQ(ZShapeDistanceToWorld(local, 2.0f), 8.0f) << "the local origin plane y = 0 lies 8 away";
}

}  // namespace kd_tree_build_test
