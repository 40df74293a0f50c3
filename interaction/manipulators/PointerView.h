#pragma once
// ZPointerView: the view an interactive processor works in while the user
// drags: a camera, the graphics port of the main view and the pointer pixel
// (window pixels, rows from the top). Each evaluation captures it afresh.
#include "foundation/math/Vector3.h"

#include <cstdint>

class CZCamera;
class IZFramework;
class IZGraphPort;

struct ZPointerView {
    CZCamera* camera = nullptr;
    IZGraphPort* port = nullptr;
    int16_t x = 0;
    int16_t y = 0;

    // The framework's view camera, its port and the pointer; false when one
    // of them is missing.
    bool Capture(IZFramework* framework);
    // The same with a camera of the caller's own (which need not be the view's).
    bool Capture(IZFramework* framework, CZCamera* ownCamera);
    // The near-plane point under the pointer; false when the port has no
    // usable viewport or the camera no view volume.
    bool NearPoint(CZVector3& out) const;
    // The near-plane point under the pointer moved along the view ray to
    // the plane through q that faces the camera; false when there is none.
    bool PointOnFacingPlane(const CZVector3& q, CZVector3& out) const;
};
