#pragma once
// CZMeasurementViewer: renders the measured macro objects of the current
// world into an offscreen print image, in a flat-toon orthographic view
// framed to fit, with the dimension lines and labels of its print settings
// drawn over them (render/overlays/MeasureLabels.h). The view manager makes it on
// demand on a memory port, with a camera of its own in the current world,
// and forwards the page's measurement settings to it.
//
// The measured list is either set from a text of macro-object ids or, when
// none is set at print time, taken from the world's visible macro objects;
// a print empties it, so a list set from a text serves exactly one image.
//
// Framing: the camera stands at the print viewpoint looking along its view
// direction; the measured objects' boxes in the camera's frame fix the
// near and far distances and the scale (pixels per world unit) at which
// the boxes just fit the drawing area the label stacks leave free, and the
// camera moves sideways so that the boxes sit in the middle of that area.
#include "foundation/math/Vector3.h"
#include "render/RenderClassIds.h"
#include "render/overlays/MeasureLabels.h"
#include "render/viewers/OffscreenViewer.h"
#include "scene/objects/ObjectPtrFArray.h"

#include <cstdint>

class CZCompositeObject;

class CZMeasurementViewer : public CZOffscreenViewer {
public:
    Z_DECLARE_CLASS_ID(zcid::kMeasurementViewer, CZOffscreenViewer)

    CZMeasurementViewer();
    ~CZMeasurementViewer() override;

    // --- CZViewer3D --------------------------------------------------------------------
    // Measured list emptied and not built, then the 3D viewer's reset.
    void Reset() override;
    // The print image: -1 without a port, without a camera, or when the
    // drawing area left by the stacks is not positive; else the read-back's
    // result. The measured list is emptied afterwards.
    [[nodiscard]] int32_t ReadPixels(bool frameworkFlag, bool hostInput, bool forceRedraw, int32_t quality,
                                     CZImageBuffer& image) override;
    // The dimension lines and labels, under identity matrices.
    void DrawScene(CZDrawContext* options) override;
    // The measured list, which the flat-toon passes draw.
    int32_t GetObjectCount() const override;
    CZObject* GetObject(int32_t index) const override;

    // --- Set-up (the view manager's forwarding) ------------------------------------
    [[nodiscard]] int32_t Initialize(bool axisLabels, IZFramework* framework, IZViewerServices* viewServices);
    // Null texts read as empty; the style is normalised, the scale raised to
    // at least 1.
    void SetTextStyle(const char* fontName, int32_t fontHeight, const CZColor& fontColor,
                      const char* fractionStyle, float formatScale);
    // Resizes the port when the size differs from the stored one (or from
    // the port's); the resolution is in dots per inch.
    void SetImageSize(int32_t width, int32_t height, float resolution);
    void SetStringMetrics(float spacing, float height, const CZColor& lineColor, const CZColor& tickColor);
    void SetLabelStacks(const char* text);
    // Macro-object ids separated by single blanks; ids that do not parse or
    // are out of range are skipped.
    void SetMeasuredObjectsFromText(const char* text);
    void SetPrintViewpoint(const CZVector3& position, const CZVector3& viewDirection, const CZVector3& up);
    // The world's visible macro objects, composites by their children.
    void SetMeasuredObjectsFromWorld();
    // Places the camera for the next print image: 7, or -1 without a
    // camera or when the drawing area is not positive.
    [[nodiscard]] int32_t FrameCamera();

    CZMeasurePrintSettings& GetPrintSettings() { return m_settings; }
    const CZMeasurePrintSettings& GetPrintSettings() const { return m_settings; }
    const CZObjectPtrFArray& GetMeasuredObjects() const { return m_measured; }
    bool IsMeasuredListBuilt() const { return m_listBuilt != 0; }
    const CZVector3& GetCameraPosition() const { return m_cameraPosition; }
    const CZVector3& GetViewDirection() const { return m_viewDirection; }
    const CZVector3& GetUpDirection() const { return m_upDirection; }

private:
    void AddTree(CZObject* object);
    void AddChildren(CZCompositeObject* composite);

    CZMeasurePrintSettings m_settings;
    CZObjectPtrFArray m_measured;
    CZVector3 m_cameraPosition{0.0f, 0.0f, 5000000.0f};
    CZVector3 m_viewDirection{0.0f, 0.0f, -1.0f};
    CZVector3 m_upDirection{0.0f, 1.0f, 0.0f};
    uint8_t m_listBuilt = 0;
};
