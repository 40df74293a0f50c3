// The collision engine's drag step: a turned composite macro object of 10
// obstacle boxes dragged among 200 such composites (PlaceAllTranslated, then
// AnyCollision), against the yardstick: the box test (ZOBBOverlap) of every
// leaf pair, the moving composite's 10 boxes against the obstacles' 2,000.
// Figure: at most 0.1 times the yardstick.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "interaction/CollisionContext.h"
#include "tests/interaction/CollisionRoom.h"

namespace {

using collision_test_support::ZRoom;

// A macro composite with 10 obstacle boxes in two rows of five.
CZCompositeObject* Furniture(ZRoom& room, const CZVector3& at, float turn) {
    CZCompositeObject* top = room.Composite(room.Pose(at, {0, 0, turn}));
    room.Macro(top, true);
    const float c = std::cos(turn), s = std::sin(turn);
    for (int i = 0; i < 10; ++i) {
        const float lx = -1.0f + 0.5f * static_cast<float>(i % 5), ly = (i < 5) ? -0.3f : 0.3f;
        // The box offset is turned by hand and added to the composite's position, so each box pose
        // is given in the same frame as the composite's own. For i = 7 and turn 0.3, (lx, ly) =
        // (0, 0.3) becomes about (-0.089, 0.287).
        const CZVector3 p = at + CZVector3{c * lx - s * ly, s * lx + c * ly, 0.0f};
        room.Macro(room.Box({-0.2f, -0.2f, -0.2f}, {0.2f, 0.2f, 0.2f}, room.Pose(p, {0, 0, turn}), top),
                   true);
    }
    return top;
}

// Walks the tree depth first and appends its non-empty leaves. The pointers refer to nodes the
// tree still owns, so they last only as long as those nodes do.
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
            // Twenty columns by ten rows, 3.2 apart: i = 47 lands at (22.4, 6.4) with a turn of
            // 0.5. A composite reaches at most 1.3 from its centre, so neighbours cannot overlap.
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
            // These are offsets from the start position, not increments. For k = 16, t is 0.25 and
            // the offset is about (15, 6.56, 0).
            moves.push_back({60.0f * t, 28.0f * t + 0.8f * std::sin(40.0f * t), 0.0f});
        }
        // Gathered once, after SetObstacles, and kept for the scene's life, so the obstacle trees
        // must not be rebuilt later.
        for (int32_t i = 0; i < context.GetObstacleCount(); ++i)
            CollectLeaves(*context.GetObstacleTree(i), obstacleLeaves);
    }
    // Declared first so that it is destroyed last, after the context that works on its objects.
    ZRoom room;
    std::vector<CZObject*> obstacles;
    CZObject* moving = nullptr;
    CZCollisionContext context;
    std::vector<CZVector3> start;
    std::vector<CZVector3> moves;
    std::vector<const CZOBBNode*> obstacleLeaves;
};

ZDragScene& Scene() {
    // Both benchmarks share this scene, built on first use and outside the timed loops. Each
    // iteration places the moving composite anew, so neither depends on where the other left it.
    static ZDragScene scene;
    return scene;
}

void BM_LeafPairsYardstick(benchmark::State& state) {
    ZDragScene& scene = Scene();
    size_t k = 0;
    int64_t hits = 0;
    for (auto _ : state) {
        scene.context.PlaceAllTranslated(scene.start, scene.moves[k++ % scene.moves.size()]);
        std::vector<const CZOBBNode*> movingLeaves;
        CollectLeaves(*scene.context.GetMovingTree(0), movingLeaves);
        bool any = false;
        // There is no early exit: |= evaluates the overlap test for every pair even after a hit,
        // which keeps the yardstick's work constant.
        for (const CZOBBNode* a : movingLeaves)
            for (const CZOBBNode* b : scene.obstacleLeaves)
                any |= ZOBBOverlap(*a, *b, scene.context.GetTolerance());
        hits += any ? 1 : 0;
        benchmark::DoNotOptimize(any);
    }
    state.counters["leaf_pairs"] = static_cast<double>(10 * scene.obstacleLeaves.size());
    state.counters["colliding_steps"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_LeafPairsYardstick);

void BM_DragStep(benchmark::State& state) {
    ZDragScene& scene = Scene();
    size_t k = 0;
    int64_t hits = 0;
    for (auto _ : state) {
        scene.context.PlaceAllTranslated(scene.start, scene.moves[k++ % scene.moves.size()]);
        const bool any = scene.context.AnyCollision();
        hits += any ? 1 : 0;
        benchmark::DoNotOptimize(any);
    }
    state.counters["colliding_steps"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
    // The yardstick counter is an index in registration order, so BM_LeafPairsYardstick must stay
    // registered first.
    state.counters["yardstick"] = 0;
    state.counters["limit"] = 0.1;
}
BENCHMARK(BM_DragStep);

}  // namespace
