#include "raytrace/renderer/RTRenderer.h"

#include "framework/hub/Framework.h"
#include "raytrace/shading/SamplePatterns.h"
#include "scene/objects/Camera.h"
#include "scene/objects/ClipBoxView.h"
#include "scene/objects/FullKS.h"
#include "scene/world/Universe.h"
#include "scene/world/World.h"
#include "scene/world/WorldSettings.h"

#include <algorithm>
#include <cstring>

namespace {

// Depths above 9 (as unsigned, so also negative ones) become 10.
int32_t ClampDepth(int32_t d) {
    return static_cast<uint32_t>(d) > 9u ? 10 : d;
}
// x in [0, 1]; NaN as 0.
float Fraction(float x) {
    return x > 0.0f ? std::min(x, 1.0f) : 0.0f;
}
// Not below 0; NaN as 0.
float NotNegative(float x) {
    return x > 0.0f ? x : 0.0f;
}
uint32_t ClampPhotons(uint32_t n) {
    return std::max(n, 1000u);
}
// Only 0 becomes 1; a negative count is kept (a photon then makes no step).
int32_t ClampBounces(int32_t n) {
    return n == 0 ? 1 : n;
}
int32_t EdgeThreshold(float contrast) {
    return ZTruncToInt(255.0 * static_cast<double>(contrast));
}

}  // namespace

int32_t ZRTNearestSampleCount(int32_t n) {
    if (static_cast<uint32_t>(n) > 256u) return 256;
    if (n == 1) return 1;
    static constexpr int32_t kCandidates[] = {1, 5, 9, 16, 256};
    int32_t best = 1;
    int32_t bestDistance = 1 << 30;
    for (int32_t c : kCandidates) {
        const int32_t d = c > n ? c - n : n - c;
        if (d < bestDistance) {
            best = c;
            bestDistance = d;
        }
    }
    return best;
}

CZRTRenderer::CZRTRenderer() {
    m_worldToClip.SetIdentity();
    m_clipToWorld.SetIdentity();
}

// ---------------------------------------------------------------------------
// Life

void CZRTRenderer::Init(CZFramework* framework) {
    m_framework = framework;
    m_universe = framework ? framework->GetUniverse() : nullptr;
    m_viewMgr = framework ? framework->GetViewMgr() : nullptr;
    m_sceneTree.BindScene(framework ? &framework->GetParallelContext() : nullptr);
    CreateTaskData(framework && framework->GetParallelContext().GetMode() == CZAllocMode::kCacheAligned);
    m_state = -3;
    m_position = 0;
    m_batchSize = 50;
    m_clockCounter = 0;
    m_timeUp = false;
    m_sceneEpsilon = 1e-6f;
    m_sceneTolerance = 1e-4f;
    m_lightScale = 100.0f;
    m_maxMeshDepth = 0;
    m_requestedLevel = 0;
    m_appliedLevel = 0;
    m_flags = CZRTStaleFlags();
    m_width = m_height = m_stride = 0;
    m_viewport = ZViewportRect();
    m_image.FreePixels();
    m_colors.clear();
    if (CZWorld* world = CurrentWorld()) CopySettings(*world);
    m_clipRect = CZRTClipRect();
    RebuildTiles();
    ResetLuminanceStats();
    // The anti-aliasing workers only read the sample patterns.
    ZRTPrepareSamplePatterns();
}

void CZRTRenderer::Release() {
    m_camera = nullptr;
    // The mirror goes before the framework: image textures give their
    // buffers back to the view manager's cache.
    UnlockMeshes();
    ClearMeshes();
    ClearShapes();
    ClearLights();
    PurgeMaterials();
    PurgeTextures();
    m_image.FreePixels();
    m_colors.clear();
    m_colors.shrink_to_fit();
    m_sceneTree.Release();
    m_lightTracingParams.Release();
    FreeSampleRecords();
    FreeAABuffers();
    m_tiles = CZRTTileGrid();
    m_taskDataSets.reset();
    m_serialTaskData.reset();
    m_threadedKdTrees = m_threadedLightTracing = m_threadedSamples = false;
    m_framework = nullptr;
    m_universe = nullptr;
    m_viewMgr = nullptr;
}

// The parallel context allocates cache-aligned exactly when parallel work
// is enabled.
void CZRTRenderer::CreateTaskData(bool threaded) {
    m_threadedKdTrees = m_threadedLightTracing = m_threadedSamples = threaded;
    m_taskDataSets.reset();
    m_serialTaskData.reset();
    if (threaded)
        m_taskDataSets = std::make_unique<CZRTTaskDataSets>();
    else
        m_serialTaskData = std::make_unique<CZRTSerialTaskData>();
}

CZWorld* CZRTRenderer::CurrentWorld() const {
    return m_universe ? m_universe->GetCurrentWorld() : nullptr;
}

// ---------------------------------------------------------------------------
// Control

void CZRTRenderer::Invalidate(bool full) {
    if (m_state >= 0)
        Stop();
    else if (m_state == -2)
        Reset();
    if (full) {
        m_flags.mainPassDone = false;
        m_flags.aaPassDone = false;
        m_flags.pictureComplete = false;
    }
}

int32_t CZRTRenderer::Stop() {
    if (m_state < 0) return 0;
    CZTimeStamp now(true);
    m_elapsedMs = now.AbsDiffMilliseconds(m_startTime);
    m_state = -1;
    if (m_camera) m_camera->SetRayTraceProgress(0.0f);
    return -1;
}

void CZRTRenderer::Reset() {
    Stop();
    m_state = -3;
    if (m_camera) m_camera->SetRayTraceProgress(0.0f);
    m_clockCounter = 0;
    m_timeUp = false;
}

// -3 to 0, 0 ... 8 to the next step, 9 to -2; leaving light tracing ends
// the raised quality level, leaving the main or anti-aliasing pass marks it
// done and the picture complete (leaving the latter also clears every
// tile's flags: nothing of the picture is stale any more). Other negative
// states stay.
int32_t CZRTRenderer::Advance() {
    const int32_t old = m_state;
    if (m_state == -3) {
        m_state = 0;
    } else if (m_state == 9) {
        m_state = -2;
    } else if (m_state >= 0 && m_state <= 8) {
        if (m_state == 4) m_requestedLevel = 0;
        if (m_state == 6) {
            m_flags.mainPassDone = true;
            m_flags.pictureComplete = true;
            m_flags.partialMainUpdate = false;
            m_flags.partialMainAllowed = false;
        }
        if (m_state == 8) {
            m_flags.aaPassDone = true;
            m_flags.pictureComplete = true;
            m_flags.shadows = false;
            m_flags.reshade = false;
            m_flags.partialAAUpdate = false;
            m_flags.partialAAAllowed = false;
            std::fill(m_tiles.flags.begin(), m_tiles.flags.end(), uint8_t{0});
        }
        ++m_state;
    }
    m_position = 0;
    return old;
}

// ---------------------------------------------------------------------------
// Quality level

void CZRTRenderer::SetQualityLevel(bool full, int32_t level) {
    Invalidate(false);
    m_requestedLevel = level;
    ApplyQualityLevel();
    m_flags.lights = m_flags.lightTracing = m_flags.toneData = m_flags.reshade = true;
    m_flags.sceneTree = true;
    if (full) m_flags.mainSamples = m_flags.antiAliasing = m_flags.edges = true;
    m_flags.ClearPartial();
}

void CZRTRenderer::ApplyQualityLevel() {
    m_requestedLevel = std::clamp(m_requestedLevel, 0, 1);
    if (m_requestedLevel == m_appliedLevel) return;
    m_appliedLevel = m_requestedLevel;
    // Level 1 spends ten times the photons on one light-tracing pass.
    if (m_appliedLevel == 1) {
        m_lightTracingParams.fraction = 0.1f;
        m_photonCount = 200000;
    } else {
        m_lightTracingParams.fraction = 0.07f;
        m_photonCount = 20000;
    }
    m_flags.lights = m_flags.lightTracing = m_flags.toneData = true;
    Invalidate(m_appliedLevel == 0);
}

// ---------------------------------------------------------------------------
// View

void CZRTRenderer::SetView(int32_t width, int32_t height, CZCamera* camera) {
    SetCamera(camera);
    SetImageSize(width, height);
}

void CZRTRenderer::SetViewStaleFlags() {
    m_flags.lights = m_flags.mainSamples = m_flags.antiAliasing = m_flags.edges = m_flags.toneData = true;
    m_flags.shadows = m_flags.reshade = false;
    m_flags.ClearPartial();
}

void CZRTRenderer::SetCamera(CZCamera* camera) {
    if (camera == m_camera) return;
    Invalidate(true);
    m_camera = camera;
    if (!camera) return;
    camera->SetRayTraceProgress(0.0f);
    ReadCamera();
    SetViewStaleFlags();
}

void CZRTRenderer::SetImageSize(int32_t width, int32_t height) {
    if (!m_camera || (width == m_width && height == m_height)) return;
    Invalidate(true);
    m_width = width;
    m_height = height;
    m_viewport = {0, 0, width, height};
    if (width <= 0 || height <= 0) {
        // No image to keep: a stride or pixels of the old size would not
        // match the new one.
        m_stride = 0;
        m_image.FreePixels();
        m_colors.clear();
        m_clipRect = CZRTClipRect();
        RebuildTiles();
        return;
    }
    // Reading the camera view for the new size rebuilds the tiles when its
    // clip rectangle moved (as it does from no image): no second time below.
    const uint64_t tileBuilds = m_tileBuilds;
    ReadCamera();
    const bool tilesRebuilt = m_tileBuilds != tileBuilds;
    SetViewStaleFlags();
    m_flags.lightTracing = m_flags.toneData = true;
    m_stride = 3 * width;
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    m_image.FreePixels();
    uint8_t* bytes = nullptr;
    ZNewArray(bytes, pixels * 3);
    if (!bytes) {
        m_stride = 0;
        m_colors.clear();
        m_clipRect = CZRTClipRect();
        RebuildTiles();
        return;
    }
    std::memset(bytes, 0, pixels * 3);
    m_image.AdoptPixels(bytes, width, height, 2);
    m_colors.assign(pixels * 3, 0.0f);
    if (!tilesRebuilt) RebuildTiles();
}

void CZRTRenderer::ReadCamera() {
    if (!m_camera) return;
    if (m_width > 0 && m_height > 0) {
        m_worldToClip = m_camera->GetWorldToClipMatrix(m_viewport);
        m_clipToWorld = m_camera->GetClipToWorldMatrix(m_viewport);
    }
    const CZFullKS* pose = m_camera->GetKS();
    m_cameraPosition = pose ? pose->GetPosition() : CZVector3{};
    CZColor background;
    m_camera->GetBackgroundColor(background);
    m_background[0] = background.r;
    m_background[1] = background.g;
    m_background[2] = background.b;
    UpdateClipRect();
    m_cameraCounterSeen = m_camera->GetChangeCounter();
    m_cameraPoseCounterSeen = pose ? pose->GetChangeCounter() : -1;
}

void CZRTRenderer::UpdateClipRect() {
    if (!m_camera || m_width <= 0 || m_height <= 0) return;
    CZRTClipRect r;
    // Only a clip box that is switched on confines the view: a camera may
    // link one and leave it off (the view manager hands its clip box to
    // every camera without one), and then the whole view is shown, so the
    // whole image is traced.
    IZClipBoxView* box = m_camera->IsClipBoxOn() ? m_camera->GetClipBoxView() : nullptr;
    if (box) {
        box->UpdateScreenRect(m_viewport, *m_camera);
        int32_t minX = 0, maxX = -1, minY = 0, maxY = -1;
        // A box that projects nowhere (behind the camera) or to an inverted
        // rectangle leaves nothing to render, not a grid of negative size.
        if (!box->GetScreenRect(minX, maxX, minY, maxY) || minX > maxX || minY > maxY) {
            m_clipRect = CZRTClipRect();
            if (m_tiles.count > 0) RebuildTiles();
            return;
        }
        r.minX = std::clamp(minX, 0, m_width - 1);
        r.maxX = std::clamp(maxX, 0, m_width - 1);
        r.minY = std::clamp(minY, 0, m_height - 1);
        r.maxY = std::clamp(maxY, 0, m_height - 1);
    } else {
        r.minX = 0;
        r.maxX = m_width - 1;
        r.minY = 0;
        r.maxY = m_height - 1;
    }
    r.pixelCount = static_cast<int64_t>(r.maxX - r.minX + 1) * static_cast<int64_t>(r.maxY - r.minY + 1);
    m_clipRect = r;
    // Tiles cut from another rectangle would address pixels outside this one.
    if (r.minX != m_tiles.minX || r.maxX != m_tiles.maxX || r.minY != m_tiles.minY || r.maxY != m_tiles.maxY)
        RebuildTiles();
}

// ---------------------------------------------------------------------------
// Settings

void CZRTRenderer::SetShadows(bool on) {
    if (on == m_shadows) return;
    Invalidate(false);
    m_shadows = on;
    m_flags.reshade = m_flags.toneData = true;
    if (on) m_flags.shadows = true;
    m_flags.pictureComplete = false;
}

void CZRTRenderer::SetTransmissionDepth(int32_t depth) {
    depth = ClampDepth(depth);
    if (depth == m_transmissionDepth) return;
    Invalidate(false);
    m_transmissionDepth = depth;
    m_flags.reshade = m_flags.toneData = true;
    m_flags.pictureComplete = false;
}

void CZRTRenderer::SetReflectionDepth(int32_t depth) {
    depth = ClampDepth(depth);
    if (depth == m_reflectionDepth) return;
    Invalidate(false);
    m_reflectionDepth = depth;
    m_flags.reshade = m_flags.toneData = true;
    m_flags.pictureComplete = false;
}

void CZRTRenderer::SetHighlightScale(float scale) {
    scale = NotNegative(scale);
    if (scale == m_highlightScale) return;
    Invalidate(true);
    m_highlightScale = scale;
    m_flags.reshade = m_flags.toneData = true;
    m_flags.pictureComplete = false;
}

// The anti-aliasing pass writes only the pixels it samples, and edge
// detection compares the pixels as they are: anti-aliased colours of the
// old setting would stay where the new one samples less (mode 2 -> 1,
// 3 -> 2) and would be read as edges. Shading every pixel again from its
// records (no ray traced again, the tone mapping kept) gives the picture a
// render made with the new setting gives; only mode 3, which samples every
// pixel, needs none of it.
void CZRTRenderer::ReshadeIfAAPixelsWouldStay(int32_t newMode, int32_t newSamples) {
    if (!m_flags.mainPassDone || !CallsForAA()) return;
    if (newMode == 3 && newSamples >= 2) return;
    m_flags.reshade = true;
}

// Every tile's anti-aliasing samples are stale under a new setting: a
// partial update under way would re-sample only its own tiles and leave
// the others' records read as if they were the new setting's.
void CZRTRenderer::EndPartialAAUpdate() {
    m_flags.partialAAUpdate = m_flags.partialAAAllowed = false;
}

void CZRTRenderer::SetAAMode(int32_t mode) {
    if (mode == m_aaMode) return;
    Invalidate(false);
    ReshadeIfAAPixelsWouldStay(mode, m_aaSamples);
    EndPartialAAUpdate();
    m_aaMode = mode;
    m_flags.antiAliasing = m_flags.edges = true;
    m_flags.aaPassDone = false;
}

void CZRTRenderer::SetAASampleCount(int32_t count) {
    count = ZRTNearestSampleCount(count);
    if (count == m_aaSamples) return;
    Invalidate(false);
    ReshadeIfAAPixelsWouldStay(m_aaMode, count);
    EndPartialAAUpdate();
    m_aaSamples = count;
    m_flags.antiAliasing = m_flags.edges = true;
    m_flags.aaPassDone = false;
}

void CZRTRenderer::SetEdgeContrast(float contrast) {
    contrast = Fraction(contrast);
    if (contrast == m_edgeContrast) return;
    Invalidate(false);
    ReshadeIfAAPixelsWouldStay(m_aaMode, m_aaSamples);
    EndPartialAAUpdate();
    m_edgeContrast = contrast;
    m_edgeThreshold = EdgeThreshold(contrast);
    m_flags.antiAliasing = m_flags.edges = true;
    m_flags.aaPassDone = false;
}

void CZRTRenderer::SetAASampleShadows(bool on) {
    if (!on == m_shadowReuse) return;
    m_shadowReuse = !on;
    Invalidate(false);
    EndPartialAAUpdate();
    m_flags.antiAliasing = true;
    m_flags.aaPassDone = false;
}

void CZRTRenderer::SetToneKey(float key) {
    key = Fraction(key);
    if (key == m_toneKey) return;
    Invalidate(true);
    m_toneKey = key;
    m_flags.toneData = m_flags.reshade = true;
}

void CZRTRenderer::SetLightTracing(bool on) {
    if (on == m_lightTracing) return;
    Invalidate(true);
    m_lightTracing = on;
    m_flags.lightTracing = m_flags.toneData = m_flags.lights = m_flags.reshade = true;
}

void CZRTRenderer::SetPhotonCount(uint32_t count) {
    count = ClampPhotons(count);
    if (count == m_photonCount) return;
    Invalidate(true);
    m_photonCount = count;
    m_flags.lightTracing = m_flags.toneData = m_flags.lights = m_flags.reshade = true;
}

void CZRTRenderer::SetLightTracingCount(int32_t count) {
    count = ClampBounces(count);
    if (count == m_lightTracingParams.count) return;
    Invalidate(true);
    m_lightTracingParams.count = count;
    m_flags.lightTracing = m_flags.toneData = m_flags.reshade = true;
}

// The fraction and blend compare the value as given with the stored one,
// then store it clamped.
void CZRTRenderer::SetLightTracingFraction(float fraction) {
    if (fraction == m_lightTracingParams.fraction) return;
    Invalidate(true);
    m_lightTracingParams.fraction = Fraction(fraction);
    m_flags.lightTracing = m_flags.toneData = m_flags.reshade = true;
}

void CZRTRenderer::SetLightTracingBlend(float blend) {
    if (blend == m_lightTracingParams.blend) return;
    Invalidate(true);
    m_lightTracingParams.SetBlend(blend);
    m_flags.lightTracing = m_flags.toneData = m_flags.reshade = true;
}

void CZRTRenderer::SetLightTracingScale(float scale) {
    scale = NotNegative(scale);
    if (scale == m_lightTracingParams.scale) return;
    Invalidate(true);
    m_lightTracingParams.SetScale(scale);
    m_flags.toneData = m_flags.reshade = true;
}

// The world records keep raw stream values: each is clamped here as its
// setter would (a transmission depth of 2^31 - 1 would otherwise size that
// many path levels), without invalidating.
void CZRTRenderer::CopySettings(CZWorld& world) {
    const CZRayTraceQuality& q = world.GetRayTraceQuality();
    m_shadows = q.enabled;
    m_transmissionDepth = ClampDepth(q.depth1);
    m_reflectionDepth = ClampDepth(q.depth2);
    m_highlightScale = NotNegative(q.timeValue);
    m_aaMode = q.level;
    m_aaSamples = ZRTNearestSampleCount(q.samples);
    m_edgeContrast = Fraction(q.fraction1);
    m_edgeThreshold = EdgeThreshold(m_edgeContrast);
    m_shadowReuse = !q.flag1;
    m_toneKey = Fraction(q.fraction2);
    m_qualityCounterSeen = q.counterA;
    const CZLightTracing& l = world.GetLightTracing();
    m_lightTracing = l.enabled;
    m_photonCount = ClampPhotons(static_cast<uint32_t>(l.count));
    m_lightTracingParams.count = l.steps;  // copied as it is: only the setter normalises it
    m_lightTracingParams.fraction = Fraction(l.fraction1);
    m_lightTracingParams.SetBlend(l.fraction2);
    m_lightTracingParams.SetScale(l.factor);
    m_lightTracingCounterSeen = l.counter;
}

bool CZRTRenderer::HaveSettingsChanged(const CZWorld* world) const {
    if (!world) return false;
    auto& w = const_cast<CZWorld&>(*world);
    return w.GetRayTraceQuality().counterA != m_qualityCounterSeen ||
           w.GetLightTracing().counter != m_lightTracingCounterSeen;
}

bool CZRTRenderer::SyncSettingsFrom(CZWorld* world) {
    if (!HaveSettingsChanged(world)) return false;
    const CZRayTraceQuality& q = world->GetRayTraceQuality();
    SetShadows(q.enabled);
    SetTransmissionDepth(q.depth1);
    SetReflectionDepth(q.depth2);
    SetHighlightScale(q.timeValue);
    SetAAMode(q.level);
    SetAASampleCount(q.samples);
    SetEdgeContrast(q.fraction1);
    SetAASampleShadows(q.flag1);
    SetToneKey(q.fraction2);
    m_qualityCounterSeen = q.counterA;
    const CZLightTracing& l = world->GetLightTracing();
    SetLightTracing(l.enabled);
    SetPhotonCount(static_cast<uint32_t>(l.count));
    SetLightTracingCount(l.steps);
    SetLightTracingFraction(l.fraction1);
    SetLightTracingBlend(l.fraction2);
    SetLightTracingScale(l.factor);
    m_lightTracingCounterSeen = l.counter;
    return true;
}

bool CZRTRenderer::SyncSettings() {
    return SyncSettingsFrom(CurrentWorld());
}
