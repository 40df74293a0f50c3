#pragma once
// The ray tracer as a viewer sees it: CZRTViewerRenderer puts a
// CZRTRenderer behind the viewer's renderer interface, and
// ZRegisterRayTraceServices makes it the renderer every ray-traced view
// gets (with the ray tracer's judgement of which objects it draws).
#include "raytrace/renderer/RTRenderer.h"
#include "render/viewers/RTRendererInterface.h"

#include <cstdint>

class CZFramework;

class CZRTViewerRenderer final : public IZRTRenderer {
public:
    CZRTViewerRenderer() = default;

    CZRTRenderer& GetRenderer() { return m_renderer; }
    const CZRTRenderer& GetRenderer() const { return m_renderer; }

    [[nodiscard]] int32_t Initialize(IZFramework* framework) override;
    void Stop() override { m_renderer.Stop(); }
    void Release() override { m_renderer.Release(); }
    int32_t GetRenderTimeMs() const override;
    int32_t GetElapsedTimeMs() const override;
    float GetToneMappingSwitch() const override;
    ZRTToneMapStats GetToneMappingStats() const override;
    void GetKdTreeBytes(uint64_t& nodeBytes, uint64_t& leafBytes) const override;
    void SetQualityLevel(bool sceneChanged, int32_t level) override {
        m_renderer.SetQualityLevel(sceneChanged, level);
    }

    int32_t GetState() const override { return m_renderer.GetState(); }
    [[nodiscard]] int32_t Start(int32_t budgetMs, const uint8_t* background) override;
    [[nodiscard]] int32_t Continue(int32_t budgetMs) override { return m_renderer.Continue(budgetMs); }
    void Reset() override { m_renderer.Reset(); }
    float GetProgress() const override { return m_renderer.GetProgress(); }
    bool IsFinished() const override;
    ZRTImage GetImage() const override;
    // The picture is valid once a main or anti-aliasing pass completed
    // over it, until a change makes it stale.
    bool IsImageValid() const override { return m_renderer.GetFlags().pictureComplete; }

    void SetCamera(CZCamera* camera) override { m_renderer.SetCamera(camera); }
    void SetImageSize(int32_t width, int32_t height) override { m_renderer.SetImageSize(width, height); }
    void SetView(int32_t width, int32_t height, CZCamera* camera) override {
        m_renderer.SetView(width, height, camera);
    }

    // backgroundAffected: the change calls for a full restart from a fresh
    // OpenGL picture.
    bool DetectChanges(bool& backgroundAffected) override {
        return m_renderer.DetectChanges(backgroundAffected);
    }
    bool CollectMovedShapes(CZObjectPtrFArray& list) override { return m_renderer.CollectMovedShapes(list); }

private:
    CZRTRenderer m_renderer;
};

// Registers the ray tracer's renderer factory and object marker with the
// viewers; done once when the plug-in loads.
void ZRegisterRayTraceServices(CZFramework& framework);
