#pragma once
// IZViewer3DOwner: the plug-in instance as its 3D viewer sees it: mouse
// capture on its window and invalidation of a window rectangle.
#include <cstdint>

#include "platform/Rect.h"

class IZViewer3DOwner {
public:
    virtual ~IZViewer3DOwner() = default;
    virtual void SetCapture(bool on) = 0;
    // rect: (left, top, right, bottom), y downwards, right and bottom
    // exclusive; the argument is passed through from the redraw request.
    virtual void InvalidateRect(const ZRect& rect, int32_t argument) = 0;
};
