#pragma once
// IZRTRenderer: a viewer's ray-trace renderer, as the view manager keeps one
// per viewer (made on demand, freed with the viewer). The ray tracer sits
// above the framework, so it registers a factory here; until it does, no
// renderer can be made and every request answers none.
#include <cstdint>
#include <memory>

class CZCamera;
class CZMaterial;
class CZObjectPtrFArray;
class CZViewer3D;
class CZWorld;
class IZFramework;

// The renderer's 8-bit RGB picture: width × height × 3 bytes, rows bottom-up
// (as OpenGL draws them); null pixels while it has none.
struct ZRTImage {
    const uint8_t* pixels = nullptr;
    int32_t width = 0;
    int32_t height = 0;
};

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
    [[nodiscard]] virtual int32_t Initialize(IZFramework* framework) = 0;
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

    // --- Progressive rendering ---------------------------------------------------
    // States: kReady before a render, kFinished after it, 0 and above while
    // one runs.
    static constexpr int32_t kReady = -3, kFinished = -2;
    virtual int32_t GetState() const = 0;
    // From the ready state: fills the picture from the background (RGB,
    // bottom-up, the picture's size) or with black when it is null, and runs
    // the first step within the budget in milliseconds. 7 finished, 10 more
    // remains, -8 a render already runs.
    [[nodiscard]] virtual int32_t Start(int32_t budgetMs, const uint8_t* background) = 0;
    // The next step within the budget: 7 finished, 10 more remains, -1 no
    // render was started.
    [[nodiscard]] virtual int32_t Continue(int32_t budgetMs) = 0;
    // Stops and goes back to the ready state with no work done.
    virtual void Reset() = 0;
    // Work done ÷ all work of the render; 0 while the total is 0.
    virtual float GetProgress() const = 0;
    // The state is kFinished or above 6.
    virtual bool IsFinished() const = 0;
    // The picture and whether it holds a valid image yet (before that it is
    // the background or black, partly overwritten).
    virtual ZRTImage GetImage() const = 0;
    virtual bool IsImageValid() const = 0;

    // --- View ---------------------------------------------------------------------
    // A new camera or picture size restarts the render.
    virtual void SetCamera(CZCamera* camera) = 0;
    virtual void SetImageSize(int32_t width, int32_t height) = 0;
    virtual void SetView(int32_t width, int32_t height, CZCamera* camera) = 0;

    // --- Changes ------------------------------------------------------------------
    // Runs the scene's change detectors: true when anything changed, and
    // backgroundAffected when the change shows in the OpenGL picture the
    // render started from.
    virtual bool DetectChanges(bool& backgroundAffected) = 0;
    // Appends every ray-traced shape whose pose changed since the renderer
    // last took the scene; false when there is none.
    virtual bool CollectMovedShapes(CZObjectPtrFArray& list) = 0;
};

// Sets on every object of the world the ray-traced bit (draw-state bit 3)
// and the ray-traced opaque-shape bit (bit 2) as the ray tracer judges it
// against the default material. The ray tracer registers how it judges;
// until it does, no object is touched (nothing can be ray-traced).
void ZRTMarkRenderableObjects(CZWorld* world, CZMaterial* defaultMaterial);
using ZRTObjectMarker = void (*)(CZWorld* world, CZMaterial* defaultMaterial);
void ZSetRTObjectMarker(ZRTObjectMarker marker);

// Makes a renderer for a viewer; null when it cannot.
using ZRTRendererFactory = std::unique_ptr<IZRTRenderer> (*)(CZViewer3D& viewer);

// The ray tracer registers its factory once at load; null removes it.
void ZSetRTRendererFactory(ZRTRendererFactory factory);
ZRTRendererFactory ZGetRTRendererFactory();
