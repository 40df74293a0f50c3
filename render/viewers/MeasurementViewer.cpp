#include "render/viewers/MeasurementViewer.h"

#include "foundation/math/Box3D.h"
#include "foundation/math/Orientation.h"
#include "foundation/runtime/Result.h"
#include "render/ports/GraphPort3D.h"
#include "scene/objects/BoxHelpers.h"
#include "scene/objects/Camera.h"
#include "scene/objects/CompositeObject.h"
#include "scene/objects/FullKS.h"
#include "scene/world/World.h"

#include <algorithm>
#include <cmath>
#include <cstring>

CZMeasurementViewer::CZMeasurementViewer() = default;
CZMeasurementViewer::~CZMeasurementViewer() = default;

void CZMeasurementViewer::Reset() {
    m_measured.Free();
    m_listBuilt = 0;
    CZViewer3D::Reset();
}

int32_t CZMeasurementViewer::Initialize(bool axisLabels, IZFramework* framework,
                                        IZViewerServices* viewServices) {
    const int32_t result = CZViewer3D::Initialize(axisLabels, framework, viewServices);
    m_cameraPosition = CZVector3{0.0f, 0.0f, 5000000.0f};
    m_viewDirection = CZVector3{0.0f, 0.0f, -1.0f};
    m_upDirection = CZVector3{0.0f, 1.0f, 0.0f};
    m_listBuilt = 0;
    return result;
}

int32_t CZMeasurementViewer::GetObjectCount() const {
    return m_measured.GetCount();
}

CZObject* CZMeasurementViewer::GetObject(int32_t index) const {
    return m_measured.GetAt(index);
}

// --- Settings -------------------------------------------------------------------------------------

void CZMeasurementViewer::SetTextStyle(const char* fontName, int32_t fontHeight, const CZColor& fontColor,
                                       const char* fractionStyle, float formatScale) {
    m_settings.fontName = CZString(fontName ? fontName : "");
    m_settings.fontHeight = fontHeight;
    m_settings.fontColor = fontColor;
    ZFormatFractionStyle(fractionStyle, m_settings.fractionStyle);
    // Not below 1 (a NaN reads as 1): labels divide by it.
    m_settings.formatScale = formatScale >= 1.0f ? formatScale : 1.0f;
}

void CZMeasurementViewer::SetImageSize(int32_t width, int32_t height, float resolution) {
    int32_t portWidth = 0, portHeight = 0;
    GetPortSize(portWidth, portHeight);
    const bool changed = width != m_settings.imageWidth || height != m_settings.imageHeight;
    // The port starts at 1 × 1: the stored default size alone does not tell
    // whether the port has it.
    // A size the port cannot take leaves it at its old size; the picture
    // read back afterwards says which it has.
    if ((changed || width != portWidth || height != portHeight) && width > 0 && height > 0)
        (void)Resize(width, height);
    m_settings.imageWidth = width;
    m_settings.imageHeight = height;
    m_settings.resolutionFactor = resolution / 72.0f;
}

void CZMeasurementViewer::SetStringMetrics(float spacing, float height, const CZColor& lineColor,
                                           const CZColor& tickColor) {
    m_settings.stringSpacing = spacing;
    m_settings.stringHeight = height;
    m_settings.lineColor = lineColor;
    m_settings.tickColor = tickColor;
}

void CZMeasurementViewer::SetLabelStacks(const char* text) {
    m_settings.SetLabelStacks(text);
}

void CZMeasurementViewer::SetPrintViewpoint(const CZVector3& position, const CZVector3& viewDirection,
                                            const CZVector3& up) {
    m_cameraPosition = position;
    m_viewDirection = viewDirection;
    m_upDirection = up;
}

// --- Measured objects -----------------------------------------------------------------------------

void CZMeasurementViewer::AddTree(CZObject* object) {
    if (!object) return;
    if (object->IsUnitObject()) {
        if (object->IsVisible()) m_measured.Append(object);
        return;
    }
    if (object->IsCompositeObject()) {
        auto* composite = static_cast<CZCompositeObject*>(object);
        for (int32_t i = 0; i < composite->GetChildCount(); ++i) AddTree(composite->GetChildAt(i));
    }
}

void CZMeasurementViewer::AddChildren(CZCompositeObject* composite) {
    for (int32_t i = 0; i < composite->GetChildCount(); ++i) {
        CZObject* child = composite->GetChildAt(i);
        // A child with a macro-object info of its own is measured on its own.
        if (!child || child->GetMacroObjectInfo() || child->HasMacroObjectInfoFlag() || !child->IsVisible())
            continue;
        if (child->IsCompositeObject()) {
            AddChildren(static_cast<CZCompositeObject*>(child));
        } else {
            m_measured.Append(child);
        }
    }
}

void CZMeasurementViewer::SetMeasuredObjectsFromText(const char* text) {
    m_measured.RemoveAll();
    m_listBuilt = 0;
    const CZWorld* world = GetCurrentWorld();
    if (world) m_measured.Reserve(world->GetObjects().GetCount());
    const CZTypedFArray<CZObject*>* slots = world ? &world->GetMacroObjectSlots() : nullptr;
    const char* p = text ? text : "";
    for (;;) {
        const char* blank = std::strchr(p, ' ');
        const size_t n = blank ? static_cast<size_t>(blank - p) : std::strlen(p);
        CZString piece;
        piece.Assign(p, static_cast<int32_t>(n));
        int32_t index = -1;
        if (slots && piece.ParseLong(index) && index >= 0 && index < slots->GetCount())
            AddTree(slots->GetAt(index));
        if (!blank) break;
        p = blank + 1;
    }
    m_listBuilt = 1;
}

void CZMeasurementViewer::SetMeasuredObjectsFromWorld() {
    m_measured.RemoveAll();
    const CZWorld* world = GetCurrentWorld();
    if (world) {
        m_measured.Reserve(world->GetObjects().GetCount());
        for (CZObject* object : world->GetMacroObjects()) {
            if (!object || !object->IsVisible()) continue;
            if (object->IsCompositeObject()) {
                AddChildren(static_cast<CZCompositeObject*>(object));
            } else {
                m_measured.Append(object);
            }
        }
    }
    m_listBuilt = 1;
}

// --- Framing ----------------------------------------------------------------------------------------

int32_t CZMeasurementViewer::FrameCamera() {
    CZCamera* camera = GetCamera();
    CZFullKS* pose = camera ? camera->GetKS() : nullptr;
    if (!pose) return zr::kFail;
    int32_t size[2] = {0, 0};
    float offset[2] = {0.0f, 0.0f}, area[2] = {0.0f, 0.0f};
    m_settings.GetLayout(size, offset, area);
    // Margins wider than the image, or no image at all, leave nothing to
    // draw into: no scale can be worked out.
    if (!(area[0] > 0.0f && area[1] > 0.0f) || size[0] <= 0 || size[1] <= 0) return zr::kFail;

    // The print is orthographic; set first, so that near, far and view
    // height are clamped by the orthographic limits.
    camera->SetOrthographic(true);

    // 1. The camera's axes: right, up, and back (against the view).
    CZVector3 back{-m_viewDirection.x, -m_viewDirection.y, -m_viewDirection.z};
    CZVector3 right, up;
    right.SetCross(m_upDirection, back);
    if (!(back.LengthSquared() > 0.0f) || !(right.LengthSquared() > 0.0f)) {
        back = CZVector3{0.0f, 0.0f, 1.0f};
        right = CZVector3{1.0f, 0.0f, 0.0f};
    }
    back.Normalize();
    right.Normalize();
    up.SetCross(back, right);
    CZOrientation orientation;
    orientation.SetFromAxes(right, up, back);
    pose->SetOrientation(orientation);
    pose->SetPosition(m_cameraPosition);

    // 2. The measured objects' boxes in the camera's frame.
    CZBox3D box;
    box.SetEmpty();
    for (CZObject* object : m_measured) {
        const CZBox3D* local = object ? object->GetLocalBBox() : nullptr;
        if (local) ZTransformBoxByKS(*local, object->GetKS(), box, pose);
    }
    float w = box.max.x - box.min.x, h = box.max.y - box.min.y;
    // Without a box of some width or height (nothing measured, or only
    // points and lines seen edge-on) the scale would be infinite: the
    // default box stands in, as for an empty list.
    if (box.IsEmpty() || !std::isfinite(w) || !std::isfinite(h) || (!(w > 0.0f) && !(h > 0.0f))) {
        const float z = m_cameraPosition.z;
        box.min = CZVector3{-208000.0f, -168000.0f, std::max(1000.0f, z - 160000.0f)};
        box.max = CZVector3{208000.0f, 168000.0f, std::max(50000.0f, z * 1.1f)};
        w = box.max.x - box.min.x;
        h = box.max.y - box.min.y;
    }

    // 3. Depth range (near first at its least, so that neither clamps
    // against the other's old value).
    camera->SetNear(0.0f);
    camera->SetFar(-1.1f * box.min.z);
    camera->SetNear(-0.9f * box.max.z);

    // 5. Scale: the limiting axis fills the drawing area.
    const bool widthLimits = !(h > 0.0f) || (w > 0.0f && area[0] * h < w * area[1]);
    const float scale = widthLimits ? area[0] / w : area[1] / h;
    m_settings.pixelsPerUnit = scale;
    camera->SetViewHeight(static_cast<float>(size[1]) / scale);

    // 6. Move the camera sideways by the layout's offset only: the page's
    // viewpoint stays where the page put it (the page places the objects
    // through it and reads back where the world origin landed).
    const float o = (area[0] - static_cast<float>(size[0])) / 2.0f + offset[0];
    const float t = (area[1] - static_cast<float>(size[1])) / 2.0f + offset[1];
    CZVector3 originInCamera;
    pose->InverseTransformPoint(CZVector3{0.0f, 0.0f, 0.0f}, originInCamera);
    CZVector3 move{-o / scale, -t / scale, 0.0f};
    pose->TransformVectorInPlace(move);
    pose->Translate(move);
    m_settings.originX = originInCamera.x * scale + o;
    m_settings.originY = originInCamera.y * scale + t;

    // 7. Orthographic on the print background.
    camera->SetBackgroundColorRGB(0.95f, 0.95f, 0.95f);
    return zr::kOk;
}

// --- Print image and drawing ------------------------------------------------------------------------

int32_t CZMeasurementViewer::ReadPixels(bool frameworkFlag, bool hostInput, bool forceRedraw, int32_t quality,
                                        CZImageBuffer& image) {
    if (!GetPort()) return zr::kFail;
    if (!m_listBuilt) SetMeasuredObjectsFromWorld();
    const int32_t result = [&] {
        const int32_t framed = FrameCamera();
        if (framed < 0) return framed;
        int32_t w = 0, h = 0;
        GetPortSize(w, h);
        // A size the port cannot take gives no image rather than one of the
        // port's old size.
        if ((w != m_settings.imageWidth || h != m_settings.imageHeight) &&
            Resize(m_settings.imageWidth, m_settings.imageHeight) != zr::kOk)
            return zr::kFail;
        return CZViewer3D::ReadPixels(frameworkFlag, hostInput, forceRedraw, quality, image);
    }();
    // The list is gathered again for the next picture, drawn or not.
    m_measured.RemoveAll();
    m_listBuilt = 0;
    return result;
}

void CZMeasurementViewer::DrawScene(CZDrawContext* /*options*/) {
    IZGraphPort3D* port = GetPort();
    if (!port) return;
    port->MatrixModeProjection();
    port->PushMatrix();
    port->LoadIdentity();
    port->MatrixModeModelView();
    port->PushMatrix();
    port->LoadIdentity();
    // Drawn with the depth test the scene passes left: the lines at depth
    // -0.99 and the labels on the near plane.
    m_settings.DrawLabels(*port);
    port->MatrixModeProjection();
    port->PopMatrix();
    port->MatrixModeModelView();
    port->PopMatrix();
}
