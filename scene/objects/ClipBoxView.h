#pragma once
// IZClipBoxView: what a viewer asks of the clip box a camera carries (the
// geometry layer's clip box implements it): the pixel rectangle the box
// covers on the port, and the switch that lets the box clip the scene while
// the lights are set up.
#include <cstdint>

class CZCamera;
struct ZViewportRect;

class IZClipBoxView {
public:
    virtual ~IZClipBoxView() = default;
    // Projects the box through the camera into the viewport and keeps the
    // pixel rectangle it covers.
    virtual void UpdateScreenRect(const ZViewportRect& viewport, CZCamera& camera) = 0;
    // The kept rectangle (inclusive pixel bounds, y upwards); answers whether
    // it is valid.
    virtual bool GetScreenRect(int32_t& minX, int32_t& maxX, int32_t& minY, int32_t& maxY) const = 0;
    virtual void SetClipping(bool on) = 0;
    virtual bool IsClipping() const = 0;
};
