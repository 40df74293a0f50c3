#pragma once
// CZToonRamp: a 128 × 1 RGB texture in three bands (shadow, middle,
// highlight) built from a material's colours and the lights of the scene,
// which the toon shaders bind to draw cartoon shading. The texture lives on
// the port: one handle for hardware-accelerated ports, one in the context
// that the other ports share; both are uploaded again after a rebuild.
#include "foundation/math/Color.h"

#include <array>
#include <cstdint>
#include <span>

class CZLight;
class CZMaterial;
class IZFramework;
class IZGraphPort;

class CZToonRamp {
public:
    static constexpr int32_t kTexels = 128;

    explicit CZToonRamp(IZFramework* portManager);
    CZToonRamp(const CZToonRamp&) = delete;
    CZToonRamp& operator=(const CZToonRamp&) = delete;

    // Rebuilds the texels from the material and the lights, only while stale.
    void Rebuild(const CZMaterial& material, std::span<CZLight* const> lights);
    void Invalidate() { m_stale = 1; }
    bool IsStale() const { return m_stale != 0; }

    // Creates or re-uploads the texture of the port's kind when needed,
    // binds it, and sets replace mode, repeat wrapping and nearest filtering.
    void Bind(IZGraphPort& port);
    void Unbind(IZGraphPort& port);
    // Hand the handles to the framework for deletion; nothing when none.
    void ReleaseHandle1();
    void ReleaseHandle2();

    float GetFirstBoundary() const { return m_firstBoundary; }
    float GetSecondBoundary() const { return m_secondBoundary; }
    const CZColor& GetShadowColor() const { return m_shadow; }
    const CZColor& GetMiddleColor() const { return m_middle; }
    const CZColor& GetHighlightColor() const { return m_highlight; }
    const uint8_t* GetTexels() const { return m_texels.data(); }
    int32_t GetHardwareHandle() const { return m_hardwareHandle; }
    int32_t GetSharedHandle() const { return m_sharedHandle; }

private:
    std::array<uint8_t, kTexels * 3> m_texels{};
    IZFramework* m_portManager = nullptr;
    int32_t m_hardwareHandle = -1;
    int32_t m_sharedHandle = -1;
    float m_firstBoundary = -1.0f;
    float m_secondBoundary = -1.0f;
    CZColor m_shadow{0.0f, 0.0f, 0.0f, 1.0f};
    CZColor m_middle{0.0f, 0.0f, 0.0f, 1.0f};
    CZColor m_highlight{0.0f, 0.0f, 0.0f, 1.0f};
    uint8_t m_stale = 1;
    uint8_t m_uploadHardware = 1;
    uint8_t m_uploadShared = 1;
};
