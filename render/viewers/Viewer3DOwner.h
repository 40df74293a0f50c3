#pragma once
// IZViewer3DOwner: the plug-in instance as its 3D viewer sees it: mouse
// capture on its window, invalidation of a window rectangle, the window's
// rectangles and the pointer position.
#include "platform/windows/Rect.h"

#include <cstdint>

class IZViewer3DOwner {
public:
    virtual ~IZViewer3DOwner() = default;
    virtual void SetCapture(bool on) = 0;
    // rect: (left, top, right, bottom), y downwards, right and bottom
    // exclusive; the argument is passed through from the redraw request.
    virtual void InvalidateRect(const ZRect& rect, int32_t argument) = 0;
    // The owner's window in screen pixels, and its client area (0, 0,
    // width, height). An owner without a window answers empty rectangles.
    virtual void GetWindowRect(ZRect& rect) { rect = ZRect{}; }
    virtual void GetClientRect(ZRect& rect) { rect = ZRect{}; }
    // The pointer relative to the view: 7, or -1 when the owner cannot tell.
    virtual int32_t GetCursorPos(int16_t& x, int16_t& y) {
        x = y = 0;
        return -1;
    }
    // The pointer lies in the client area.
    virtual bool IsCursorInside() { return false; }
};
