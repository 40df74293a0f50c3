#pragma once
// IZViewerServices: what the 3D viewers ask of the view manager, which
// implements it: graphics ports made and taken back for them, the light
// list, the default materials, the viewer drawing a frame now and the
// viewer's camera link in its settings record. The viewers reach the render
// manager's work (shaders) only through the shapes they draw.
#include "foundation/math/Color.h"

#include <cstdint>

class CZCamera;
class CZIStream;
class CZLight;
class CZMaterial;
class CZOStream;
class CZPickBuffer;
class CZGraphPortPicking_OGL;
class CZViewer3D;
class IZGraphPort3D;
class IZRTRenderer;
struct CZDrawContext;
struct ZHostWindow;

// The selection sensor's rubber band as the viewer's overlays draw it.
class IZRubberBandSource {
public:
    virtual ~IZRubberBandSource() = default;
    // A band is being dragged.
    virtual bool IsRubberBandActive() const = 0;
    // Draws the band in screen space over the view.
    virtual void DrawRubberBand(CZDrawContext* options, IZGraphPort3D* port) = 0;
};

class IZViewerServices {
public:
    virtual ~IZViewerServices() = default;

    // Ports. Each answers null on failure; a port made here goes back
    // through the matching release.
    virtual IZGraphPort3D* CreateWindowedPort(ZHostWindow* window, int32_t width, int32_t height,
                                              bool hardwareAcceleration, int32_t minSamples,
                                              int32_t maxSamples) = 0;
    virtual void ReleaseWindowedPort(IZGraphPort3D* port) = 0;
    virtual IZGraphPort3D* CreateWindowlessPort(int32_t width, int32_t height) = 0;
    virtual void ReleaseWindowlessPort(IZGraphPort3D* port) = 0;
    virtual IZGraphPort3D* CreateMemoryPort(int32_t width, int32_t height) = 0;
    virtual void ReleaseMemoryPort(IZGraphPort3D* port) = 0;

    // The registered lights, in registration order.
    virtual int32_t GetLightCount() = 0;
    virtual CZLight* GetLight(int32_t index) = 0;

    // The universe's default material (the last anonymous material a world
    // added), or null: the material of objects without one.
    virtual CZMaterial* GetDefaultMaterial() = 0;
    // Makes the own material (below) white, or black on a bright
    // background; called before each frame.
    virtual void SetDefaultMaterialForBackground(const CZColor& background) = 0;
    // The view manager's own material: white, or black on a bright
    // background. Selected objects draw with it in plain wireframe, and
    // objects without a material when the world has no default one.
    virtual CZMaterial* GetPlainWhiteMaterial() = 0;

    // The viewer drawing a frame now; null outside a frame.
    virtual void SetDrawingViewer(CZViewer3D* viewer) = 0;
    // The camera a viewer shows when its settings record names none.
    virtual CZCamera* GetCurrentCamera() = 0;
    // The viewer's camera link in its settings record; reading switches the
    // viewer to the camera read. Both answer 7 or the first failure.
    [[nodiscard]] virtual int32_t WriteViewerCamera(CZOStream& stream, CZViewer3D& viewer) = 0;
    [[nodiscard]] virtual int32_t ReadViewerCamera(CZIStream& stream, CZViewer3D& viewer) = 0;

    // Picking: the view manager's pick buffer (null in image-server mode and
    // until it made one) and the picking port it makes for that buffer (null
    // on failure) and takes back.
    virtual CZPickBuffer* GetPickBuffer() = 0;
    virtual CZGraphPortPicking_OGL* CreatePickingPort() = 0;
    virtual void ReleasePickingPort(CZGraphPortPicking_OGL* port) = 0;

    // The statistics overlay: the viewer's ray-trace renderer (null when it
    // has none), the page's item count (the web-integration manager's named
    // web parameters, 0 without one) and the selection sensor's rubber band
    // (null without a selection sensor that draws one).
    virtual IZRTRenderer* FindRTRenderer(const CZViewer3D* viewer) const = 0;
    // The viewer's ray-trace renderer, made (and initialised) on first use;
    // null when none can be made.
    virtual IZRTRenderer* GetOrCreateRTRenderer(CZViewer3D* viewer) = 0;
    virtual int32_t GetWebItemCount() = 0;
    virtual IZRubberBandSource* GetRubberBandSource() = 0;
};
