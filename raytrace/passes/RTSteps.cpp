// The renderer's own steps of a render (setup, scene sync, kd-trees, lights,
// done), the mesh-tree pass over the workers, the work units that measure
// the progress, and the bookkeeping of a start.
#include "foundation/runtime/Result.h"
#include "framework/hub/Framework.h"
#include "geometry/meshes/MeshSurface.h"
#include "raytrace/passes/RTParallel.h"
#include "raytrace/renderer/RTRenderer.h"
#include "scene/objects/Camera.h"
#include "scene/objects/FullKS.h"
#include "scene/objects/Object.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// ---------------------------------------------------------------------------
// Work units and progress

void CZRTRenderer::ComputeWorkUnits() {
    const int64_t t = m_tiles.count;
    int64_t total = 0;
    if (m_flags.mainSamples) total += 40 * t;
    total += 20 * t;
    if (CallsForAA()) {
        if (m_aaMode == 2 && m_flags.edges) total += t;
        total += m_flags.antiAliasing ? 105 * t : 35 * t;
    }
    // The done step's own unit: the count reaches the total only there.
    m_work.total = total + 1;
    m_work.done = 0;
}

float CZRTRenderer::GetProgress() const {
    if (m_work.total <= 0) return 0.0f;
    const double p = static_cast<double>(m_work.done) / static_cast<double>(m_work.total);
    if (m_state == -2) return static_cast<float>(p);
    // A pass that counted more than it planned must not end the render:
    // the viewer stops stepping at 1.
    return std::min(static_cast<float>(p), std::nextafter(1.0f, 0.0f));
}

void CZRTRenderer::UpdateCameraProgress() {
    if (m_camera) m_camera->SetRayTraceProgress(GetProgress());
}

// ---------------------------------------------------------------------------
// Starting

int32_t CZRTRenderer::BeginRender(const uint8_t* background, size_t backgroundBytes) {
    if (m_state >= 0) return zr::kBusy;
    uint8_t* image = m_image.GetPixels();
    if (m_state != -3 || !m_camera || m_width <= 0 || m_height <= 0 || m_stride <= 0 || !image)
        return zr::kFail;
    const size_t bytes = static_cast<size_t>(m_stride) * static_cast<size_t>(m_height);
    // Only a render whose main pass writes every pixel starts from the
    // background: one that keeps its primaries (a change of anti-aliasing
    // alone) or re-traces some tiles keeps the picture it refines, which a
    // fill would turn black or back into the OpenGL picture where no tile
    // is traced again. A background of another size (the port resized since
    // it was read) would be read past its end or shown shifted: start from
    // black.
    const bool repaint = m_flags.mainSamples && !m_flags.partialMainUpdate && !m_flags.partialMainAllowed;
    if (repaint) {
        if (background && backgroundBytes == bytes)
            std::memcpy(image, background, bytes);
        else
            std::memset(image, 0, bytes);
    }
    m_startTime.SetNow();
    ComputeWorkUnits();
    UpdateCameraProgress();
    m_timeUp = false;
    m_clockCounter = 0;
    Advance();
    return 0;
}

void CZRTRenderer::EndCall(const CZTimeStamp& callStart, bool first) {
    const CZTimeStamp now(true);
    const int64_t inside = now.AbsDiffMilliseconds(callStart);
    m_stepTimeMs = first ? inside : m_stepTimeMs + inside;
    m_elapsedMs = now.AbsDiffMilliseconds(m_startTime);
}

int32_t CZRTRenderer::CallResult(int32_t stepResult) const {
    if (stepResult < 0) return stepResult;
    return m_state == -2 ? zr::kOk : zr::kInProgress;
}

// ---------------------------------------------------------------------------
// Calls

int32_t CZRTRenderer::Step(int32_t budgetMs) {
    SetDeadline(budgetMs);
    if (m_state == 0) RunSetupStep();
    if (m_state == 1) RunSceneSyncStep();
    if (m_state >= 2) {
        LockMeshes();
        if (m_state == 2) RunKdTreeStep();
        if (m_state == 3) RunLightsStep();
        // Workers only read the scene: the poses are made current here,
        // never rebuilt in place by a pass.
        UpdateShapePoses();
        ResetPassCounters();
        if (m_state == 4 && !m_timeUp && RunLightTracingStep()) Advance();
        if (m_state == 5 && !m_timeUp) RunToneDataStep();
        if (m_state == 6 && !m_timeUp) RunMainStep();
        if (m_state == 7 && !m_timeUp) RunEdgeStep();
        if (m_state == 8 && !m_timeUp) RunAAStep();
        MergePassCounters();
        if (m_state == 9) RunDoneStep();
        UnlockMeshes();
    }
    UpdateCameraProgress();
    return zr::kOk;
}

int32_t CZRTRenderer::Start(int32_t budgetMs, const uint8_t* background, size_t backgroundBytes) {
    const CZTimeStamp callStart(true);
    const int32_t begun = BeginRender(background, backgroundBytes);
    if (begun != 0) return begun;
    const int32_t result = Step(budgetMs);
    EndCall(callStart, true);
    return CallResult(result);
}

int32_t CZRTRenderer::Continue(int32_t budgetMs) {
    if (m_state == -2) return zr::kOk;
    if (m_state < 0) return zr::kFail;
    const CZTimeStamp callStart(true);
    m_timeUp = false;
    m_clockCounter = 0;
    const int32_t result = Step(budgetMs);
    EndCall(callStart, false);
    return CallResult(result);
}

void CZRTRenderer::ResetPassCounters() {
    if (m_taskDataSets) {
        m_taskDataSets->traversal.ResetStats();
        m_taskDataSets->rayTracing.ResetCounters(true);
    }
    if (m_serialTaskData) {
        m_serialTaskData->traversal.data.sceneStats.Reset();
        m_serialTaskData->traversal.data.meshStats.Reset();
        m_serialTaskData->rayTracing.counters.Reset(true);
    }
}

void CZRTRenderer::MergePassCounters() {
    m_sceneTraversalStats.Reset();
    m_meshTraversalStats.Reset();
    CZRTWorkCounters passes;
    if (m_taskDataSets) {
        m_taskDataSets->traversal.MergeSceneStats(m_sceneTraversalStats);
        m_taskDataSets->traversal.MergeMeshStats(m_meshTraversalStats);
        m_taskDataSets->rayTracing.MergeCounters(passes);
    }
    if (m_serialTaskData) {
        m_sceneTraversalStats.Add(m_serialTaskData->traversal.data.sceneStats, true);
        m_meshTraversalStats.Add(m_serialTaskData->traversal.data.meshStats, true);
        passes.Add(m_serialTaskData->rayTracing.counters);
    }
    // The passes count units done, never planned ones.
    passes.total = 0;
    m_work.Add(passes);
}

// ---------------------------------------------------------------------------
// Setup, scene sync, done

void CZRTRenderer::RunSetupStep() {
    SetupImageFrame();
    m_work.Reset(false);
    m_batchSize = m_threadedSamples ? 256 : 50;
    if (m_flags.sceneMirror) {
        ClearMeshes();
        BuildShapeList();
        m_flags.sceneMirror = false;
        BuildMeshList();
    }
    RequestDeferredImages();
    Advance();
}

void CZRTRenderer::RunSceneSyncStep() {
    // A texture still downloading would be traced as missing and never
    // again: wait for it, the picture as it is.
    if (IsAnyImageLoading()) {
        m_timeUp = true;
        return;
    }
    UpdateMaterialTextures();
    RefreshTextures();
    UpdateMaterials();
    UpdateShapeFlags();
    RecordMaterialRevisions();
    Advance();
}

void CZRTRenderer::RunDoneStep() {
    m_work.done = m_work.total;
    Advance();
}

// ---------------------------------------------------------------------------
// Kd-trees

void CZRTRenderer::UpdateShapePoses() {
    CZMatrix4 inverse;
    for (const auto& shape : m_shapes) {
        const CZObject* object = shape->GetObject();
        const CZFullKS* pose = object ? object->GetKS() : nullptr;
        if (!pose) continue;
        pose->GetMatrix();
        pose->GetInverseMatrix(inverse);
    }
}

void CZRTRenderer::RunKdTreeStep() {
    UpdateSceneTree();
    UpdateMeshTrees();
    UpdateShapePoses();
    Advance();
}

// A record's mesh counts only while a shape still shows it: a mesh deleted
// since the list was built is never touched. Workers read this list, never
// the shapes' links.
void CZRTRenderer::CollectLiveMeshes() {
    m_liveMeshes.assign(m_meshes.size(), nullptr);
    for (size_t i = 0; i < m_meshes.size(); ++i)
        for (const CZRTShape* shape : m_meshes[i]->shapes)
            if (shape->GetMesh() == m_meshes[i]->mesh) {
                m_liveMeshes[i] = m_meshes[i]->mesh;
                break;
            }
}

void CZRTRenderer::BuildMeshTrees(int32_t first, int32_t end, CZRTTaskData_UpdateMeshKdTrees& data) {
    first = std::max(first, 0);
    end = std::min(end, static_cast<int32_t>(m_liveMeshes.size()));
    int32_t n = 0;
    for (int32_t i = first; i < end; ++i)
        if (const CZMeshSurface* mesh = m_liveMeshes[static_cast<size_t>(i)])
            n = std::max(n, mesh->GetPrimitiveCount());
    data.Bind(RecordAllocMode());
    // One reservation for the largest mesh of the range: the builds reuse it.
    data.buffers.Reserve(data.context, n, m_meshBuildSettings.depthLimit);
    for (int32_t i = first; i < end; ++i)
        if (CZMeshSurface* mesh = m_liveMeshes[static_cast<size_t>(i)])
            mesh->SetKdTreeSettings(true, &m_meshBuildSettings, &data.buffers, &data.stats);
}

void CZRTTask_UpdateMeshKdTrees::operator()(const tbb::blocked_range<int32_t>& range) const {
    CZRTTaskDataSets* sets = m_renderer.GetTaskDataSets();
    if (!sets) return;
    m_renderer.BuildMeshTrees(range.begin(), range.end(), sets->meshTrees.Local());
}

void CZRTRenderer::UpdateMeshTrees() {
    if (!m_flags.meshTrees) return;
    m_meshBuildSettings = ZKdMeshSettings();
    m_meshBuildStats.Reset();
    CollectLiveMeshes();
    const int32_t count = static_cast<int32_t>(m_liveMeshes.size());
    if (m_threadedKdTrees && m_taskDataSets) {
        CZRTTaskDataSet_UpdateMeshKdTrees& set = m_taskDataSets->meshTrees;
        set.ResetStats();
        ZRTParallelFor(count, CZRTTask_UpdateMeshKdTrees(*this));
        set.MergeStats(m_meshBuildStats);
        // The build scratch does not outlive the pass.
        set.ReleaseAll();
    } else if (m_serialTaskData) {
        CZRTTaskData_UpdateMeshKdTrees& data = m_serialTaskData->meshTrees;
        data.stats.Reset();
        BuildMeshTrees(0, count, data);
        m_meshBuildStats.Merge(data.stats, true);
    }
    UpdateMaxMeshTreeDepth();
    m_flags.meshTrees = false;
}

void CZRTRenderer::UpdateMaxMeshTreeDepth() {
    CollectLiveMeshes();
    int32_t depth = 0;
    for (const CZMeshSurface* mesh : m_liveMeshes)
        if (mesh)
            if (const IZMeshKdTree* tree = mesh->GetBuiltKdTree()) depth = std::max(depth, tree->GetDepth());
    m_maxMeshDepth = depth;
}

// ---------------------------------------------------------------------------
// Lights

void CZRTRenderer::RunLightsStep() {
    if (m_flags.lights) {
        BuildLights();
        UpdateLights();
        m_flags.lights = false;
    }
    ResetLightCounters();
    m_clockCounter = 0;
    CheckTime(true);
    Advance();
}
