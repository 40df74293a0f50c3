// The renderer's per-thread data: chosen at Init from the framework's
// parallel context and freed at Release; mesh kd-trees built by TBB workers
// into their own scratch merge to the statistics of the same builds made
// one after another; traversal counters merge across workers; emptied sets
// start again from fresh elements.
#include "raytrace/passes/RTTaskData.h"

#include "framework/hub/Framework.h"
#include "geometry/meshes/MeshSurface.h"
#include "raytrace/renderer/RTRenderer.h"
#include "raytrace/trees/MeshKdTree.h"
#include "tests/raytrace/RayTraceTestSupport.h"

#include <gtest/gtest.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <memory>
#include <random>
#include <vector>

namespace rt_task_data_test {

// Runs the renderer through Init and Release once per mode. With threading on, the per-thread sets
// exist and the serial block is null; with threading off it is the other way round. After Release
// both pointers are null and the sample passes no longer report threading.
TEST(RTTaskData, InitChoosesSetsOrTheSerialBlockAndReleaseFreesThem) {
    CZFramework fw(false, false);
    fw.Build();
    // Remembers the mode that Build chose, so that the loop can try both modes and the end of the
    // test can restore the first one.
    const bool parallel = fw.GetParallelContext().GetMode() == CZAllocMode::kCacheAligned;
    for (bool enabled : {parallel, !parallel}) {
        // The context has to be switched before the renderer's Init, because Init is where the
        // renderer picks between sets and serial block.
        fw.GetParallelContext().Init(enabled);
        CZRTRenderer r;
        r.Init(&fw);
        EXPECT_EQ(r.IsKdTreePassThreaded(), enabled);
        EXPECT_EQ(r.IsLightTracingThreaded(), enabled);
        EXPECT_EQ(r.AreSamplePassesThreaded(), enabled);
        EXPECT_EQ(r.GetTaskDataSets() != nullptr, enabled);
        EXPECT_EQ(r.GetSerialTaskData() != nullptr, !enabled);
        r.Release();
        EXPECT_EQ(r.GetTaskDataSets(), nullptr);
        EXPECT_EQ(r.GetSerialTaskData(), nullptr);
        EXPECT_FALSE(r.AreSamplePassesThreaded());
    }
    // The loop ends in the opposite mode, so the framework gets its own mode back before Teardown.
    fw.GetParallelContext().Init(parallel);
    fw.Teardown();
}

// Registers the ray tracer's mesh-tree builder for one test.
class RTTaskDataBuilds : public ::testing::Test {
protected:
    void SetUp() override { ZSetMeshKdTreeBuilder(&builder); }
    // The builder is a member of the fixture and is destroyed with it; without this call the
    // registered pointer would outlive the object.
    void TearDown() override { ZSetMeshKdTreeBuilder(nullptr); }
    CZMeshKdTreeBuilder builder;
};

// Builds 24 meshes in parallel and their copies serially, then compares the two statistics records
// field by field. Which worker takes which mesh varies between runs, so the merged result must not
// depend on that split.
TEST_F(RTTaskDataBuilds, WorkersBuildIntoTheirOwnScratchAndTheirStatisticsMerge) {
    CZAllocMode mode;
    mode.Init(true);
    std::mt19937 rng(7);
    std::vector<std::unique_ptr<CZMeshSurface>> meshes, copies;
    for (int32_t i = 0; i < 24; ++i) {
        meshes.push_back(std::make_unique<CZMeshSurface>());
        // The two size arguments grow with i, from 40 and 0 for the first mesh to 339 and 115 for
        // the last, so the builds differ in work and in the scratch they need.
        zrttest::MakeRandomMesh(*meshes.back(), rng, 40 + 13 * i, 5 * i);
        copies.push_back(std::make_unique<CZMeshSurface>());
        // The copy is taken before any tree is built, so both runs start from the same geometry.
        copies.back()->CopyFrom(*meshes.back());
    }
    const CZKdBuildSettings settings = ZKdMeshSettings();
    CZRTTaskDataSets sets;
    sets.meshTrees.ResetStats();
    tbb::parallel_for(tbb::blocked_range<int32_t>(0, static_cast<int32_t>(meshes.size()), 1),
                      [&](const tbb::blocked_range<int32_t>& range) {
                          // A worker may run several ranges and then gets the same element again.
                          // Bind and Reserve are therefore repeated on scratch already used, and
                          // the statistics gathered so far must survive that.
                          CZRTTaskData_UpdateMeshKdTrees& data = sets.meshTrees.Local();
                          data.Bind(&mode);
                          for (int32_t i = range.begin(); i != range.end(); ++i) {
                              CZMeshSurface& mesh = *meshes[static_cast<size_t>(i)];
                              data.buffers.Reserve(data.context, mesh.GetPrimitiveCount(),
                                                   settings.depthLimit);
                              mesh.SetKdTreeSettings(true, &settings, &data.buffers, &data.stats);
                          }
                      });
    // TBB decides how many workers take part, so only a lower bound of one can be checked.
    ASSERT_GE(sets.meshTrees.GetSize(), 1);
    CZKdBuildStats merged;
    // Merging is sound only here, after parallel_for has returned and no worker still writes to
    // its element.
    sets.meshTrees.MergeStats(merged);

    // The same builds one after another into one record.
    CZRTSerialTaskData serial;
    serial.meshTrees.Bind(nullptr);
    for (const auto& mesh : copies) {
        serial.meshTrees.buffers.Reserve(nullptr, mesh->GetPrimitiveCount(), settings.depthLimit);
        mesh->SetKdTreeSettings(true, &settings, &serial.meshTrees.buffers, &serial.meshTrees.stats);
    }
    // The serial record is closed with Finish before it is compared, while the merged one is read
    // straight after MergeStats.
    serial.meshTrees.stats.Finish();
    const CZKdBuildStats& want = serial.meshTrees.stats;
    EXPECT_EQ(merged.treesBuilt, 24);
    EXPECT_EQ(merged.treesBuilt, want.treesBuilt);
    EXPECT_EQ(merged.memoryBytes, want.memoryBytes);
    EXPECT_EQ(merged.interiorNodes, want.interiorNodes);
    EXPECT_EQ(merged.leaves, want.leaves);
    EXPECT_EQ(merged.badNodes, want.badNodes);
    EXPECT_EQ(merged.largestDepth, want.largestDepth);
    EXPECT_EQ(merged.largestLeaf, want.largestLeaf);
    EXPECT_EQ(merged.histogram, want.histogram);
    // The mean is a float and may be summed in another order after a merge, so it gets a tolerance
    // where the counts must match exactly.
    EXPECT_NEAR(merged.meanLeaf, want.meanLeaf, 1e-4f);
    for (const auto& mesh : meshes) EXPECT_TRUE(mesh->HasKdTree());

    // The build scratch does not outlive the pass; the next pass starts
    // from fresh elements.
    sets.meshTrees.ReleaseAll();
    // The size is checked before Local is called, since Local makes a new element for the calling
    // thread.
    EXPECT_EQ(sets.meshTrees.GetSize(), 0);
    EXPECT_EQ(sets.meshTrees.Local().buffers.GetCapacity(), 0);
    EXPECT_EQ(sets.meshTrees.Local().stats.treesBuilt, 0);
}

// Each item adds known amounts to the counters of whichever worker runs it, so the merged totals
// can be worked out by hand whatever the split.
TEST(RTTaskData, TraversalCountersMergeAcrossWorkers) {
    CZAllocMode mode;
    mode.Init(false);
    CZRTTaskDataSets sets;
    const CZKdBuildSettings scene = ZKdSceneSettings(100), mesh = ZKdMeshSettings();
    constexpr int32_t kItems = 1000;
    tbb::parallel_for(tbb::blocked_range<int32_t>(0, kItems, 1),
                      [&](const tbb::blocked_range<int32_t>& range) {
                          CZRTThreadTraversal& t = sets.traversal.Local();
                          t.Bind(&mode);
                          // This runs once per range, not once per worker, so the totals hold only
                          // if a repeated Reserve leaves the counters alone.
                          t.data.Reserve(t.context, scene, mesh);
                          for (int32_t i = range.begin(); i != range.end(); ++i) {
                              t.data.sceneStats.counters[0] += 1;
                              t.data.sceneStats.counters[1] += i;
                              t.data.meshStats.counters[0] += 2;
                              t.data.meshStats.counters[4] += i % 3;
                          }
                      });
    CZKdTraversalStats sceneStats, meshStats;
    sets.traversal.MergeSceneStats(sceneStats);
    sets.traversal.MergeMeshStats(meshStats);
    EXPECT_EQ(sceneStats.counters[0], kItems);
    EXPECT_EQ(sceneStats.counters[1], int64_t{kItems} * (kItems - 1) / 2);
    // The average is counter 1 over counter 0: 499500 / 1000 = 499.5.
    EXPECT_FLOAT_EQ(sceneStats.averages[0], (kItems - 1) / 2.0f);
    EXPECT_EQ(meshStats.counters[0], 2 * kItems);
    // The values of i % 3 add up to 3 per group of three items; 0 to 998 hold 333 groups, and item
    // 999 adds 0, giving 999.
    EXPECT_EQ(meshStats.counters[4], 999);
    sets.traversal.ResetStats();
    CZKdTraversalStats again;
    sets.traversal.MergeSceneStats(again);
    EXPECT_EQ(again.counters[0], 0);
    sets.traversal.ReleaseAll();
    EXPECT_EQ(sets.traversal.GetSize(), 0);
}

}  // namespace rt_task_data_test
