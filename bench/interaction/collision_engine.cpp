// The collision engine's drag step: a turned composite macro object of 10
// obstacle boxes dragged among 200 such composites (PlaceAllTranslated, then
// AnyCollision), against the yardstick a program without our trees would
// use: a broad phase through Boost.Geometry's R-tree (the obstacles' 2,000
// leaf boxes, bounded by axis-aligned boxes, packed once, as they do not
// move) and the box test (ZOBBOverlap) of each moving leaf against the
// obstacle leaves whose bounds meet its own, stopping at the first overlap.
// Both in the same rounds (bench/Interleaved.h), each round a batch of
// steps along the same drag path. Figure: at most 3 times the yardstick.
// (Debian has no broad-phase library for oriented boxes other than
// physics engines' whole-world pipelines; Boost's R-tree is the spatial
// index a C++ program picks for this, and the narrow phase is the same box
// test on both sides.)
#include "bench/Interleaved.h"
#include "interaction/snapping/CollisionContext.h"
#include "tests/interaction/snapping/CollisionRoom.h"

#include <benchmark/benchmark.h>
#include <boost/geometry.hpp>
#include <boost/geometry/index/rtree.hpp>

#include <cmath>
#include <iterator>
#include <utility>
#include <vector>

namespace {

using collision_test_support::ZRoom;

// A macro composite with 10 obstacle boxes in two rows of five.
CZCompositeObject* Furniture(ZRoom& room, const CZVector3& at, float turn) {
    CZCompositeObject* top = room.Composite(room.Pose(at, {0, 0, turn}));
    room.Macro(top, true);
    const float c = std::cos(turn), s = std::sin(turn);
    for (int i = 0; i < 10; ++i) {
        const float lx = -1.0f + 0.5f * static_cast<float>(i % 5), ly = (i < 5) ? -0.3f : 0.3f;
        const CZVector3 p = at + CZVector3{c * lx - s * ly, s * lx + c * ly, 0.0f};
        room.Macro(room.Box({-0.2f, -0.2f, -0.2f}, {0.2f, 0.2f, 0.2f}, room.Pose(p, {0, 0, turn}), top),
                   true);
    }
    return top;
}

void CollectLeaves(const CZOBBNode& node, std::vector<const CZOBBNode*>& out) {
    if (node.IsEmpty()) return;
    if (!node.HasChildren()) {
        out.push_back(&node);
        return;
    }
    for (int32_t i = 0; i < node.GetChildCount(); ++i) CollectLeaves(node.GetChild(i), out);
}

struct ZDragScene {
    ZDragScene() {
        for (int i = 0; i < 200; ++i) {
            const float x = 3.2f * static_cast<float>(i % 20), y = 3.2f * static_cast<float>(i / 20);
            obstacles.push_back(Furniture(room, {x, y, 0.0f}, 0.1f * static_cast<float>(i % 7)));
        }
        moving = Furniture(room, {1.6f, 1.6f, 0.0f}, 0.3f);
        context.AddMovingObject(moving);
        context.SetObstacles(obstacles);
        start.push_back(moving->GetKS()->GetPosition());
        // A drag path across the room, half of its steps touching something.
        for (int k = 0; k < 64; ++k) {
            const float t = static_cast<float>(k) / 64.0f;
            moves.push_back({60.0f * t, 28.0f * t + 0.8f * std::sin(40.0f * t), 0.0f});
        }
        for (int32_t i = 0; i < context.GetObstacleCount(); ++i)
            CollectLeaves(*context.GetObstacleTree(i), obstacleLeaves);
    }
    ZRoom room;
    std::vector<CZObject*> obstacles;
    CZObject* moving = nullptr;
    CZCollisionContext context;
    std::vector<CZVector3> start;
    std::vector<CZVector3> moves;
    std::vector<const CZOBBNode*> obstacleLeaves;
};

ZDragScene& Scene() {
    static ZDragScene scene;
    return scene;
}

namespace bg = boost::geometry;
namespace bgi = boost::geometry::index;
using ZPoint = bg::model::point<float, 3, bg::cs::cartesian>;
using ZBounds = bg::model::box<ZPoint>;
using ZEntry = std::pair<ZBounds, const CZOBBNode*>;

// The axis-aligned bounds of a placed box, grown by the tolerance.
ZBounds BoundsOf(const CZOBBNode& node, float tolerance) {
    float extent[3] = {};
    for (int32_t a = 0; a < 3; ++a) {
        const CZVector3& axis = node.GetAxis(a);
        const float h = node.GetHalfExtent(a);
        extent[0] += std::fabs(axis.x) * h;
        extent[1] += std::fabs(axis.y) * h;
        extent[2] += std::fabs(axis.z) * h;
    }
    const CZVector3& c = node.GetWorldCentre();
    return {ZPoint(c.x - extent[0] - tolerance, c.y - extent[1] - tolerance, c.z - extent[2] - tolerance),
            ZPoint(c.x + extent[0] + tolerance, c.y + extent[1] + tolerance, c.z + extent[2] + tolerance)};
}

// One step of the yardstick: any overlap of a moving leaf with an obstacle
// leaf, through the R-tree.
bool TreeStep(ZDragScene& scene, const bgi::rtree<ZEntry, bgi::rstar<16>>& tree, const CZVector3& move) {
    scene.context.PlaceAllTranslated(scene.start, move);
    std::vector<const CZOBBNode*> movingLeaves;
    CollectLeaves(*scene.context.GetMovingTree(0), movingLeaves);
    const float tolerance = scene.context.GetTolerance();
    for (const CZOBBNode* a : movingLeaves) {
        for (auto it = tree.qbegin(bgi::intersects(BoundsOf(*a, tolerance))); it != tree.qend(); ++it)
            if (ZOBBOverlap(*a, *it->second, tolerance)) return true;
    }
    return false;
}

void BM_DragStep(benchmark::State& state) {
    constexpr int kBatch = 64;
    ZDragScene& scene = Scene();
    std::vector<ZEntry> entries;
    for (const CZOBBNode* leaf : scene.obstacleLeaves)
        entries.emplace_back(BoundsOf(*leaf, scene.context.GetTolerance()), leaf);
    const bgi::rtree<ZEntry, bgi::rstar<16>> tree(entries.begin(), entries.end());
    zbench::ZRounds rounds;
    int64_t hits = 0, treeHits = 0;
    for (auto _ : state) {
        const double ours = zbench::Seconds([&] {
            for (int k = 0; k < kBatch; ++k) {
                scene.context.PlaceAllTranslated(scene.start, scene.moves[static_cast<size_t>(k)]);
                hits += scene.context.AnyCollision() ? 1 : 0;
            }
        });
        const double theirs = zbench::Seconds([&] {
            for (int k = 0; k < kBatch; ++k)
                treeHits += TreeStep(scene, tree, scene.moves[static_cast<size_t>(k)]);
        });
        state.SetIterationTime(ours / kBatch);
        rounds.Add(ours, theirs);
    }
    // Both sides must find the same steps blocked.
    if (hits != treeHits) return state.SkipWithError("the two sides disagree on collisions");
    const double steps = static_cast<double>(state.iterations()) * kBatch;
    state.counters["colliding_steps"] = static_cast<double>(hits) / steps;
    state.counters["obstacle_leaves"] = static_cast<double>(scene.obstacleLeaves.size());
    zbench::ReportRatio(state, rounds, 3.0,
                        "an R-tree broad phase and the same box test, in the same rounds");
}
BENCHMARK(BM_DragStep)->UseManualTime()->Iterations(30)->Unit(benchmark::kMicrosecond);

}  // namespace
