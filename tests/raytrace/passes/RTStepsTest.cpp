// The renderer's own steps: the work units a render plans, its progress,
// what a start takes as its first picture, the scene sync waiting for a
// download, pose matrices made current before the passes, and mesh trees
// built over 1, 2 and 8 TBB workers equal to those built on one thread.
#include "platform/system/TimeSource.h"
#include "raytrace/passes/RTParallel.h"
#include "raytrace/renderer/RTRenderer.h"
#include "raytrace/trees/MeshKdTree.h"
#include "tests/raytrace/RTRenderTestScene.h"
#include "tests/raytrace/RayTraceTestSupport.h"

#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <bit>
#include <random>
#include <string>
#include <vector>

namespace rt_steps_test {

using zrtscene::CZRTTestScene;
using zrtscene::kHeight;
using zrtscene::kWidth;

TEST(RTSteps, WorkUnitsFollowWhatIsStaleAndTheAntiAliasingAsked) {
    // 64 x 48 pixels: 8 x 6 = 48 tiles. Units per tile: main pass 40 more
    // while its samples are stale, 20 always; edge detection 1 (mode 2,
    // edges stale); anti-aliasing 105 when stale, else 35; the done step 1.
    struct Row {
        const char* what;
        bool main, edges, aa;
        int32_t mode, samples;
        int64_t total;
    };
    // In the first row the 48 tiles give 48 * 40 = 1920, 48 * 20 = 960, 48 * 1 and 48 * 105 =
    // 5040, and with the done step 7969. Mode 3 has no edge units, and 9 samples cost the same as
    // 5. With mode 1, or with one sample, the edge and anti-aliasing units drop out even though
    // both are stale.
    const Row rows[] = {
        {"all stale, adaptive, 5 samples", true, true, true, 2, 5, 1920 + 960 + 48 + 5040 + 1},
        {"nothing stale, adaptive", false, false, false, 2, 5, 960 + 1680 + 1},
        {"edges stale only, adaptive", false, true, false, 2, 5, 960 + 48 + 1680 + 1},
        {"every pixel, 9 samples", true, true, true, 3, 9, 1920 + 960 + 5040 + 1},
        {"no anti-aliasing", true, true, true, 1, 5, 1920 + 960 + 1},
        {"one sample asks for none", true, true, true, 2, 1, 1920 + 960 + 1},
    };
    for (const Row& row : rows) {
        CZRTTestScene s;
        ASSERT_EQ(s.r().GetTileCount(), 48);
        s.r().SetAAMode(row.mode);
        s.r().SetAASampleCount(row.samples);
        // The flags are written after the mode and the sample count, so that whatever those
        // setters mark stale is overwritten by the row.
        CZRTStaleFlags& f = s.r().GetFlags();
        f.mainSamples = row.main;
        f.edges = row.edges;
        f.antiAliasing = row.aa;
        s.r().GetWorkCounters().done = 77;
        s.r().ComputeWorkUnits();
        EXPECT_EQ(s.r().GetWorkCounters().total, row.total) << row.what;
        EXPECT_EQ(s.r().GetWorkCounters().done, 0) << row.what;
    }
}

TEST(RTSteps, ProgressReachesOneOnlyWhenTheRenderIsDone) {
    CZRTTestScene s;
    s.Shape(nullptr);
    EXPECT_EQ(s.r().GetProgress(), 0.0f) << "no work planned";
    s.camera.SetRayTraceProgress(0.5f);
    ASSERT_EQ(s.r().BeginRender(nullptr, 0), 0);
    EXPECT_EQ(s.camera.GetRayTraceProgress(), 0.0f);
    CZRTWorkCounters& w = s.r().GetWorkCounters();
    const int64_t total = w.total;
    ASSERT_GT(total, 1);
    w.done = total / 4;
    EXPECT_FLOAT_EQ(s.r().GetProgress(), static_cast<float>(total / 4) / static_cast<float>(total));
    // A pass that counted everything (or more) before the done step.
    while (s.r().GetState() != 8) s.r().Advance();
    // Counting past the total must not show as finished: until the done step, progress stays below
    // 1, in the renderer and on the camera.
    w.done = total + 100;
    EXPECT_LT(s.r().GetProgress(), 1.0f);
    s.r().UpdateCameraProgress();
    EXPECT_LT(s.camera.GetRayTraceProgress(), 1.0f);
    s.r().Advance();
    ASSERT_EQ(s.r().GetState(), 9);
    // The done step sets done to total, which brings progress to exactly 1 although the count
    // stood 100 above it, and it leaves the renderer in state -2.
    s.r().RunDoneStep();
    EXPECT_EQ(s.r().GetState(), -2);
    EXPECT_EQ(w.done, w.total);
    EXPECT_EQ(s.r().GetProgress(), 1.0f);
    s.r().UpdateCameraProgress();
    EXPECT_EQ(s.camera.GetRayTraceProgress(), 1.0f);
}

TEST(RTSteps, AStartTakesOnlyABackgroundOfThePicturesSize) {
    const size_t bytes = size_t{kWidth} * kHeight * 3;
    // One pixel row more than the picture needs, so that the oversized case points at real memory.
    std::vector<uint8_t> background(bytes + 3 * kWidth);
    // Values run from 17 to 216 and are never 0, so a copied picture can't pass for a black one.
    for (size_t i = 0; i < background.size(); ++i) background[i] = static_cast<uint8_t>(17 + i % 200);
    enum class Prep {
        kReady,
        kRunning,
        kStopped,
        kZeroSize,
        kNoCamera,
        kPrimariesKept,
        kPartial,
        kPartialAllowed
    };
    // A start is either refused, with a negative result and the picture untouched, or returns 0
    // and stands in state 0. A started picture becomes the background if the size matches exactly,
    // turns black if it doesn't or if there is none, and is left alone when the flags keep earlier
    // primaries or ask for a partial update.
    struct Row {
        const char* what;
        Prep prep;
        const uint8_t* pixels;
        size_t size;
        int32_t result;
        int32_t state;
        bool copied;        // else black
        bool kept = false;  // the picture as it was: no pixel is painted over
    };
    const Row rows[] = {
        {"the picture's size", Prep::kReady, background.data(), bytes, 0, 0, true},
        {"a row too many (a port made smaller)", Prep::kReady, background.data(), bytes + 3 * kWidth, 0, 0,
         false},
        {"a byte short", Prep::kReady, background.data(), bytes - 1, 0, 0, false},
        {"none", Prep::kReady, nullptr, bytes, 0, 0, false},
        {"while running", Prep::kRunning, background.data(), bytes, -8, 0, false},
        {"stopped, not reset", Prep::kStopped, background.data(), bytes, -1, -1, false},
        {"a zero-size picture", Prep::kZeroSize, background.data(), 0, -1, -3, false},
        {"no camera", Prep::kNoCamera, background.data(), bytes, -1, -3, false},
        {"primaries kept", Prep::kPrimariesKept, background.data(), bytes, 0, 0, false, true},
        {"some tiles traced again", Prep::kPartial, background.data(), bytes, 0, 0, false, true},
        {"added shapes' tiles traced", Prep::kPartialAllowed, nullptr, bytes, 0, 0, false, true},
    };
    for (const Row& row : rows) {
        CZRTTestScene s;
        CZRTRenderer& r = s.r();
        if (row.prep == Prep::kZeroSize) r.SetImageSize(0, 0);
        if (row.prep == Prep::kNoCamera) r.SetCamera(nullptr);
        if (row.prep == Prep::kRunning || row.prep == Prep::kStopped) r.Advance();
        if (row.prep == Prep::kStopped) r.Stop();
        if (row.prep == Prep::kPrimariesKept) r.GetFlags().mainSamples = false;
        if (row.prep == Prep::kPartial) r.GetFlags().partialMainUpdate = true;
        if (row.prep == Prep::kPartialAllowed) r.GetFlags().partialMainAllowed = true;
        // Taken after the preparation, which may have changed the picture's size. A null picture
        // skips the fill and the pixel checks.
        uint8_t* image = r.GetImagePixels();
        // The marker byte isn't 0, so a picture left untouched can be told from one painted black.
        if (image) std::fill(image, image + bytes, uint8_t{0xA5});
        EXPECT_EQ(r.BeginRender(row.pixels, row.size), row.result) << row.what;
        EXPECT_EQ(r.GetState(), row.state) << row.what;
        if (!image || row.result != 0) {
            if (image) {
                EXPECT_EQ(image[bytes / 2], 0xA5) << row.what << ": untouched";
            }
            continue;
        }
        if (row.kept) {
            EXPECT_TRUE(std::all_of(image, image + bytes, [](uint8_t b) { return b == 0xA5; })) << row.what;
        } else if (row.copied) {
            EXPECT_TRUE(std::equal(image, image + bytes, background.data())) << row.what;
        } else {
            EXPECT_TRUE(std::all_of(image, image + bytes, [](uint8_t b) { return b == 0; })) << row.what;
        }
    }
}

TEST(RTSteps, ADownloadingImageHoldsTheSceneSyncWithThePictureUnchanged) {
    CZRTTestScene s;
    CZImage* image = s.LinkedImage("tex/wood.png");
    ASSERT_TRUE(image->IsDownloading());
    CZMaterial* m = s.Material();
    m->SetImageMap(image);
    s.Shape(m, 0.0f, 0.0f, s.Mesh(true));
    const size_t bytes = size_t{kWidth} * kHeight * 3;
    std::vector<uint8_t> background(bytes);
    for (size_t i = 0; i < bytes; ++i) background[i] = static_cast<uint8_t>(i * 7);
    ASSERT_EQ(s.r().BeginRender(background.data(), bytes), 0);
    s.r().RunSetupStep();
    ASSERT_EQ(s.r().GetState(), 1);
    // Each try reports the time as up, which ends the call, and keeps state 1 so that the next
    // call tries the sync again. DetectChanges mustn't take the waiting image for a change and
    // move the state.
    for (int32_t call = 0; call < 3; ++call) {
        s.r().RunSceneSyncStep();
        EXPECT_EQ(s.r().GetState(), 1) << call;
        EXPECT_TRUE(s.r().IsTimeUp()) << call;
        bool full = false;
        s.r().DetectChanges(full);
        EXPECT_EQ(s.r().GetState(), 1) << call << ": nothing changed while waiting";
    }
    const uint8_t* pixels = s.r().GetImagePixels();
    EXPECT_TRUE(std::equal(pixels, pixels + bytes, background.data()));
    CZRTTestScene::Deliver(*image);
    ASSERT_FALSE(image->IsDownloading());
    s.r().RunSceneSyncStep();
    EXPECT_EQ(s.r().GetState(), 2);
    EXPECT_EQ(s.r().GetShape(0)->textured, 1) << "traced with its texture";
}

TEST(RTSteps, PosesAreCurrentBeforeThePassesAndTheLightsStepChecksTheClock) {
    CZRTTestScene s;
    CZShape* a = s.Shape(nullptr, -1.0f);
    CZShape* b = s.Shape(nullptr, 1.0f);
    s.Light();
    ASSERT_TRUE(s.RunOwnSteps());
    a->GetKS()->SetPositionXYZ(-1.0f, 0.5f, -6.0f);
    b->GetKS()->SetScaleXYZ(2.0f, 1.0f, 1.0f);
    ASSERT_TRUE(a->GetKS()->IsMatrixStale() || a->GetKS()->IsInverseStale());
    bool full = false;
    ASSERT_TRUE(s.r().DetectChanges(full));
    s.r().Reset();
    ASSERT_EQ(s.r().BeginRender(nullptr, 0), 0);
    s.r().RunSetupStep();
    s.r().RunSceneSyncStep();
    s.r().LockMeshes();
    s.r().RunKdTreeStep();
    for (CZShape* shape : {a, b}) {
        EXPECT_FALSE(shape->GetKS()->IsMatrixStale());
        EXPECT_FALSE(shape->GetKS()->IsInverseStale());
    }
    // A budget already spent: the lights step still completes, then says
    // the time is up.
    s.r().SetDeadline(0);
    // Even without budget the step isn't cut short: the state moves to 4, the light is counted and
    // the stale flag for lights is cleared.
    s.r().RunLightsStep();
    s.r().UnlockMeshes();
    EXPECT_EQ(s.r().GetState(), 4);
    EXPECT_EQ(s.r().GetLightCount(), 1);
    EXPECT_FALSE(s.r().GetFlags().lights);
}

TEST(RTSteps, CallsCountTheirTimeOnTheEngineClockAndTheLightsStepReadsIt) {
    CZManualClock clock(5000);
    // A clock moved by hand makes the times exact. It is declared outside the inner block, so it
    // outlives the scene and the renderer that read it.
    ZSetTimeSource(&clock);
    {
        CZRTTestScene s;
        s.Shape(nullptr);
        s.Light();
        CZRTRenderer& r = s.r();
        ASSERT_EQ(r.BeginRender(nullptr, 0), 0);
        const CZTimeStamp first(true);
        clock.Advance(40);
        r.EndCall(first, true);
        EXPECT_EQ(r.GetStepTimeMs(), 40);
        EXPECT_EQ(r.GetElapsedMs(), 40);
        clock.Advance(100);  // between frames: elapsed, not inside steps
        const CZTimeStamp second(true);
        clock.Advance(25);
        r.EndCall(second, false);
        // Step time adds the two calls, 40 + 25 = 65; elapsed time also takes in the pause, 40 +
        // 100 + 25 = 165.
        EXPECT_EQ(r.GetStepTimeMs(), 65);
        EXPECT_EQ(r.GetElapsedMs(), 165);
        EXPECT_EQ(r.CallResult(-1), -1);
        EXPECT_EQ(r.CallResult(7), 10) << "running";

        // The lights step ends its call only once the deadline has passed.
        r.RunSetupStep();
        r.RunSceneSyncStep();
        r.LockMeshes();
        r.RunKdTreeStep();
        struct Case {
            int32_t budget, spent;
            bool timeUp;
        };
        // The comparison is strict: 20 ms spent of 20 is still in time, 21 is not, and a budget of
        // 0 runs out after 1 ms.
        for (const Case c : {Case{0, 0, false}, Case{0, 1, true}, Case{20, 20, false}, Case{20, 21, true}}) {
            r.Reset();
            // Four Advance calls lead from the reset to state 3, so the lights step can run again
            // without the setup, sync and tree steps being called.
            for (int32_t k = 0; k < 4; ++k) r.Advance();
            ASSERT_EQ(r.GetState(), 3);
            r.SetDeadline(c.budget);
            clock.Advance(static_cast<uint32_t>(c.spent));
            r.RunLightsStep();
            EXPECT_EQ(r.IsTimeUp(), c.timeUp) << c.budget << " ms, " << c.spent << " spent";
            EXPECT_EQ(r.GetState(), 4);
        }
        r.UnlockMeshes();
    }
    ZSetTimeSource(nullptr);
}

TEST(RTParallelPass, EveryItemRunsOnceThreadedOrInOneSerialCall) {
    constexpr int32_t kItems = 997;
    for (int32_t workers : {0, 1, 3, 8}) {
        std::vector<uint64_t> cells(kItems, 0);
        std::vector<std::pair<int32_t, int32_t>> serialCalls;
        auto items = [&](int32_t first, int32_t end) {
            // Recorded only for the serial run, since several threads appending to one vector
            // would be a data race. The cells need no lock, as each item writes its own.
            if (workers == 0) serialCalls.emplace_back(first, end);
            // Adding instead of assigning exposes repeats: an item run twice holds double its
            // value, and a missed one holds 0.
            for (int32_t i = first; i < end; ++i)
                cells[static_cast<size_t>(i)] += uint64_t{2654435761u} * (i + 1);
        };
        if (workers == 0) {
            ZRTRunPass(false, kItems, items);
            EXPECT_EQ(serialCalls, (std::vector<std::pair<int32_t, int32_t>>{{0, kItems}}));
        } else {
            tbb::task_arena arena(workers);
            arena.execute([&] { ZRTRunPass(true, kItems, items); });
        }
        for (int32_t i = 0; i < kItems; ++i)
            ASSERT_EQ(cells[static_cast<size_t>(i)], uint64_t{2654435761u} * (i + 1))
                << workers << " workers, item " << i;
    }
    bool ran = false;
    ZRTRunPass(true, 0, [&](int32_t, int32_t) { ran = true; });
    ZRTRunPass(false, -4, [&](int32_t, int32_t) { ran = true; });
    EXPECT_FALSE(ran) << "no items, no call";
}

// ---------------------------------------------------------------------------
// Mesh trees over workers

// A tree as the words of its nodes in depth-first order, leaves with their
// face ids; and its depth (the root is depth 1).
void StepsWalkTree(const CZKdTree& tree, const CZKdNode& node, int32_t depth, std::vector<uint64_t>& out,
                   int32_t& deepest) {
    deepest = std::max(deepest, depth);
    if (node.IsLeaf()) {
        // A leaf writes one word, its item count with bit 32 set, then one word per face id in the
        // order the leaf holds them. Leaves with the same faces in another order therefore differ.
        out.push_back(0x100000000ull | node.ItemCount());
        for (uint32_t item : tree.LeafItems(node)) out.push_back(tree.ItemId(item));
        return;
    }
    // The axis goes above the 32 bits of the split value. Comparing bits rather than floats
    // demands exactly the same split, so even 0 and -0 count as different.
    out.push_back((uint64_t{node.Axis()} << 32) | std::bit_cast<uint32_t>(node.split));
    StepsWalkTree(tree, *tree.NodeAt(node.ChildOffset()), depth + 1, out, deepest);
    // The second child stands 8 past the first, so one offset in the parent serves both.
    StepsWalkTree(tree, *tree.NodeAt(node.ChildOffset() + 8), depth + 1, out, deepest);
}

struct StepsTrees {
    std::vector<std::vector<uint64_t>> words;  // per mesh of the list; empty without a tree
    int32_t deepest = 0;
    int32_t maxDepth = 0;
    int32_t treesBuilt = 0;
    int64_t leaves = 0;
    // This and serialCapacity stay -1 if the renderer has no such data, which keeps that case
    // apart from a count of 0.
    int32_t workersLeft = -1;
    int32_t serialCapacity = -1;
};

// workers 0: the parallel context off (serial block); else threaded in an
// arena of that many threads.
StepsTrees StepsBuildTrees(int32_t workers) {
    CZRTTestScene s;
    s.fw().GetParallelContext().Init(workers > 0);
    // The renderer is made anew after the parallel context is switched, so that its Init runs with
    // the chosen mode in place.
    s.renderer = std::make_unique<CZRTRenderer>();
    s.r().Init(&s.fw());
    s.r().SetView(kWidth, kHeight, &s.camera);
    CZMeshKdTreeBuilder builder(&s.fw().GetParallelContext());
    ZSetMeshKdTreeBuilder(&builder);
    // The fixed seed starts each call from the same random sequence; without equal meshes the
    // trees of two calls couldn't be compared.
    std::mt19937 rng(95);
    CZMeshSurface* shared = nullptr;
    for (int32_t i = 0; i < 14; ++i) {
        CZMeshSurface* mesh = s.Mesh(false, false);
        // One mesh too small for a tree; the rest of very different sizes.
        const int32_t triangles = i == 3 ? 1 : 20 + (i * 97) % 600;
        // The sizes jump about: mesh 0 asks for 20 triangles, mesh 6 for 20 + 582 = 602 and mesh 7
        // for 20 + 79 = 99.
        zrttest::MakeRandomMesh(*mesh, rng, triangles, i == 3 ? 0 : i % 4 * 15);
        s.Shape(nullptr, static_cast<float>(i % 5) - 2.0f, static_cast<float>(i / 5) - 1.0f, mesh);
        if (i == 6) shared = mesh;
    }
    // Mesh 6, the one with the most triangles asked for, gets a second shape. That makes 15 shapes
    // but 14 meshes, and the shared tree has to be built once.
    s.Shape(nullptr, 2.5f, 1.5f, shared);
    StepsTrees out;
    // ASSERT_EQ leaves its function without a value, which only a void function allows, so the
    // steps sit in a lambda. A failure there ends the lambda, not the function around it.
    auto run = [&] {
        s.r().Reset();
        ASSERT_EQ(s.r().BeginRender(nullptr, 0), 0);
        s.r().RunSetupStep();
        s.r().RunSceneSyncStep();
        s.r().LockMeshes();
        s.r().RunKdTreeStep();
        s.r().UnlockMeshes();
    };
    if (workers > 0) {
        // The arena's size includes the calling thread, so with 1 worker the threaded code runs on
        // that thread alone.
        tbb::task_arena arena(workers);
        arena.execute(run);
    } else {
        run();
    }
    EXPECT_EQ(s.r().GetMeshCount(), 14);
    for (int32_t i = 0; i < s.r().GetMeshCount(); ++i) {
        // Added before looking for a tree, so that words[i] belongs to mesh i even when it stays
        // empty.
        out.words.emplace_back();
        const auto* tree = dynamic_cast<const CZMeshKdTree*>(s.r().GetMesh(i).mesh->GetBuiltKdTree());
        if (tree && tree->GetTree().GetRoot())
            StepsWalkTree(tree->GetTree(), *tree->GetTree().GetRoot(), 1, out.words.back(), out.deepest);
    }
    out.maxDepth = s.r().GetMaxMeshTreeDepth();
    out.treesBuilt = s.r().GetMeshBuildStats().treesBuilt;
    out.leaves = s.r().GetMeshBuildStats().leaves;
    if (CZRTTaskDataSets* sets = s.r().GetTaskDataSets()) out.workersLeft = sets->meshTrees.GetSize();
    if (CZRTSerialTaskData* serial = s.r().GetSerialTaskData())
        out.serialCapacity = serial->meshTrees.buffers.GetCapacity();
    EXPECT_FALSE(s.r().GetFlags().meshTrees);
    // The renderer goes, and the global pointer to the builder is cleared, while the builder still
    // exists. The builder is declared after s, so on return it is destroyed before the scene.
    s.renderer.reset();
    ZSetMeshKdTreeBuilder(nullptr);
    return out;
}

TEST(RTStepsMeshTrees, OneTwoAndEightWorkersBuildTheTreesOneThreadBuilds) {
    const StepsTrees serial = StepsBuildTrees(0);
    ASSERT_EQ(serial.words.size(), 14u);
    EXPECT_TRUE(serial.words[3].empty()) << "below the minimum primitive count: faces tested one by one";
    // That is 14 meshes less the one with a single triangle; the mesh used by two shapes counts
    // once.
    EXPECT_EQ(serial.treesBuilt, 13);
    EXPECT_EQ(serial.maxDepth, serial.deepest);
    EXPECT_GT(serial.deepest, 3);
    // The serial block keeps its scratch, sized for the largest mesh.
    EXPECT_GE(serial.serialCapacity, 20 + 600 - 1);
    for (int32_t workers : {1, 2, 8}) {
        const StepsTrees threaded = StepsBuildTrees(workers);
        // Equal words mean the same nodes, split bits and face order, so the way the work was
        // spread leaves no trace in the trees.
        EXPECT_EQ(threaded.words, serial.words) << workers << " workers";
        EXPECT_EQ(threaded.maxDepth, serial.maxDepth) << workers << " workers";
        EXPECT_EQ(threaded.treesBuilt, serial.treesBuilt) << workers << " workers";
        EXPECT_EQ(threaded.leaves, serial.leaves) << workers << " workers";
        EXPECT_EQ(threaded.workersLeft, 0) << "the build scratch does not outlive the pass";
    }
}

}  // namespace rt_steps_test
