#pragma once
// IZRTRenderer: a viewer's ray-trace renderer, as the view manager keeps one
// per viewer (made on demand, freed with the viewer). The ray tracer sits
// above the framework, so it registers a factory here; until it does, no
// renderer can be made and every request answers none.
#include <cstdint>
#include <memory>

class CZViewer3D;
class IZFramework;

// The tone mapping of the last render, as the statistics line prints it.
struct ZRTToneMapStats {
    float highlightFraction = 0.0f;  // of the pixels, 0 ... 1
    float minimum = 0.0f;
    float maximum = 0.0f;
    float average = 0.0f;
    float key = 0.0f;
    float white = 0.0f;
    uint32_t sampleCount = 0;
};

class IZRTRenderer {
public:
    virtual ~IZRTRenderer() = default;
    // Binds the renderer to the framework whose world it traces: 7 or a
    // failure code.
    virtual int32_t Initialize(IZFramework* framework) = 0;
    // Stops the passes under way (waits for parallel work to end).
    virtual void Stop() = 0;
    // Gives back the images and scene copies it holds.
    virtual void Release() = 0;
    // The time the last render took and the time since it began, each in
    // milliseconds of the engine clock.
    virtual int32_t GetRenderTimeMs() const = 0;
    virtual int32_t GetElapsedTimeMs() const = 0;
    // The tone-mapping switch: tone mapping is on while it is not negative.
    virtual float GetToneMappingSwitch() const = 0;
    virtual ZRTToneMapStats GetToneMappingStats() const = 0;
    // The two kd-trees' sizes in bytes (nodes and leaf lists).
    virtual void GetKdTreeBytes(uint64_t& nodeBytes, uint64_t& leafBytes) const = 0;
    // Stops the render under way, takes the quality level (kept within
    // 0 ... 1) and marks the scene for a new render: all of it when
    // sceneChanged is set.
    virtual void SetQualityLevel(bool sceneChanged, int32_t level) = 0;
};

// Makes a renderer for a viewer; null when it cannot.
using ZRTRendererFactory = std::unique_ptr<IZRTRenderer> (*)(CZViewer3D& viewer);

// The ray tracer registers its factory once at load; null removes it.
void ZSetRTRendererFactory(ZRTRendererFactory factory);
ZRTRendererFactory ZGetRTRendererFactory();
