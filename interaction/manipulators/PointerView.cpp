/*
 * Gathers camera, port and pointer pixel in one capture, then turns that pixel into world points.
 * Capture has to succeed before the point methods are used: they test camera and port, but not
 * whether the pointer was read.
 */
#include "interaction/manipulators/PointerView.h"

#include "scene/objects/Camera.h"
#include "scene/objects/ImageObject.h"
#include "scene/services/InteractionServices.h"
#include "scene/services/ViewServices.h"
#include "scene/world/FrameworkInterface.h"

bool ZPointerView::Capture(IZFramework* framework) {
    // A view camera whose object is not a CZCamera gives null and fails in the overload below.
    IZPictureCamera* view = framework ? framework->View().GetViewCamera() : nullptr;
    return Capture(framework, view ? dynamic_cast<CZCamera*>(view->GetCameraObject()) : nullptr);
}

bool ZPointerView::Capture(IZFramework* framework, CZCamera* ownCamera) {
    camera = ownCamera;
    port = framework ? framework->View().GetViewGraphPort() : nullptr;
    // Cleared before the checks, so a failed capture keeps no earlier pixel.
    x = 0;
    y = 0;
    if (!framework || !camera || !port) return false;
    return framework->Interaction().GetPointerState(x, y);
}

bool ZPointerView::NearPoint(CZVector3& out) const {
    if (!camera || !port) return false;
    return camera->UnprojectPixelOnPort(static_cast<float>(x), static_cast<float>(y), *port, out);
}

bool ZPointerView::PointOnFacingPlane(const CZVector3& q, CZVector3& out) const {
    CZVector3 near;
    if (!NearPoint(near)) return false;
    return camera->IntersectViewRayWithFacingPlane(near, q, out);
}
