/*
 * Adapts the ray-trace renderer to the interface the 3D viewer uses. Registration hands over two
 * hooks: a factory for the adapter and a function that marks the objects the picture will show. An
 * adapter is first initialized with the framework, then started with a time budget and an optional
 * background. Progress, statistics and pixels are read from the one renderer it owns, mostly
 * converted to the viewer's types.
 */
#include "raytrace/renderer/RTViewerRenderer.h"

#include "foundation/runtime/Result.h"
#include "framework/hub/Framework.h"
#include "raytrace/renderer/RTScene.h"
#include "scene/objects/Object.h"
#include "scene/world/World.h"

#include <algorithm>
#include <limits>
#include <memory>

namespace {

// Limits before narrowing: 3000000000 ms becomes 2147483647 instead of a negative time, and a
// negative input becomes 0.
int32_t ClampedMs(int64_t ms) {
    return static_cast<int32_t>(std::clamp<int64_t>(ms, 0, std::numeric_limits<int32_t>::max()));
}

std::unique_ptr<IZRTRenderer> MakeViewerRenderer(CZViewer3D&) {
    return std::make_unique<CZRTViewerRenderer>();
}

// The bits the ray tracer's scene mirror takes the objects by, so that the
// viewer draws with OpenGL exactly what the picture does not show.
void MarkRenderableObjects(CZWorld* world, CZMaterial* defaultMaterial) {
    if (!world) return;
    for (CZObject* object : world->GetObjects()) {
        if (!object) continue;
        // The candidate result feeds the shape test below, so it must come first. Both bits are
        // written from the fresh results for each object.
        const bool candidate = ZRTIsRayTraceCandidate(*object, defaultMaterial, false);
        object->SetStateBits(CZObject::kStateRTObject, candidate);
        object->SetStateBits(CZObject::kStateRTOpaque,
                             ZRTIsRayTracedShape(*object, defaultMaterial, candidate));
    }
}

}  // namespace

int32_t CZRTViewerRenderer::Initialize(IZFramework* framework) {
    // The cast yields null for a null pointer as well as for another implementation, so both fail
    // before the renderer is touched.
    auto* fw = dynamic_cast<CZFramework*>(framework);
    if (!fw) return zr::kFail;
    m_renderer.Init(fw);
    return zr::kOk;
}

int32_t CZRTViewerRenderer::GetRenderTimeMs() const {
    return ClampedMs(m_renderer.GetStepTimeMs());
}

int32_t CZRTViewerRenderer::GetElapsedTimeMs() const {
    return ClampedMs(m_renderer.GetElapsedMs());
}

float CZRTViewerRenderer::GetToneMappingSwitch() const {
    // The renderer always asks for the automatic key (override 0): tone
    // mapping is on.
    return 0.0f;
}

ZRTToneMapStats CZRTViewerRenderer::GetToneMappingStats() const {
    const CZRTLuminanceStats& l = m_renderer.GetLuminanceStats();
    ZRTToneMapStats s;
    s.highlightFraction = m_renderer.GetToneKey();
    // Without samples the three values keep the defaults of the struct.
    if (l.GetCount() > 0) {
        s.minimum = l.GetMinimum();
        s.maximum = l.GetMaximum();
        s.average = l.GetLogSum();
    }
    s.key = l.GetAutoKey();
    s.white = l.GetWhite();
    // A negative count becomes 0 here; converted directly, -1 would read as 4294967295.
    s.sampleCount = static_cast<uint32_t>(std::max(l.GetCount(), 0));
    return s;
}

void CZRTViewerRenderer::GetKdTreeBytes(uint64_t& nodeBytes, uint64_t& leafBytes) const {
    nodeBytes = static_cast<uint64_t>(m_renderer.GetSceneTree().GetMemoryBytes());
    leafBytes = static_cast<uint64_t>(std::max<int64_t>(m_renderer.GetMeshBuildStats().memoryBytes, 0));
}

int32_t CZRTViewerRenderer::Start(int32_t budgetMs, const uint8_t* background) {
    // The viewer hands a picture of its port's size, which the renderer's
    // image follows; the renderer takes it only when the sizes agree.
    const size_t bytes = background ? static_cast<size_t>(std::max(m_renderer.GetStride(), 0)) *
                                          static_cast<size_t>(std::max(m_renderer.GetHeight(), 0))
                                    : 0;
    // The size comes from the renderer's own stride and height, so the caller's buffer must hold
    // that many bytes: stride 7680 and height 1080 mean 8294400.
    return m_renderer.Start(budgetMs, background, bytes);
}

bool CZRTViewerRenderer::IsFinished() const {
    const int32_t state = m_renderer.GetState();
    // States -1 to 6 count as unfinished.
    return state == -2 || state > 6;
}

ZRTImage CZRTViewerRenderer::GetImage() const {
    ZRTImage image;
    image.pixels = m_renderer.GetImage().GetPixels();
    if (image.pixels) {
        image.width = m_renderer.GetWidth();
        image.height = m_renderer.GetHeight();
    }
    return image;
}

void ZRegisterRayTraceServices(CZFramework&) {
    ZSetRTRendererFactory(&MakeViewerRenderer);
    ZSetRTObjectMarker(&MarkRenderableObjects);
}
