#pragma once
// Steps shared by the ports that render into memory bitmaps (windowless,
// memory, picking). The size and scissor steps expect the port's context to
// be current.
#include "platform/windows/Rect.h"

#include <GL/gl.h>

#include <cstdint>

class CZGraphPort_OGL;
class CZPixelFormatCache;
class ZGLDeviceContext;

// The context of a port on a memory bitmap: a software bitmap pixel format
// (accumulation preference 2, no multisampling) set on the device context,
// the port's context on it sharing lists and textures with the share port of
// its group, made current. 7, the failure of making it current, or -1.
[[nodiscard]] int32_t ZOpenBitmapContext(CZGraphPort_OGL& port, ZGLDeviceContext& dc,
                                         CZGraphPort_OGL* shareHardware, CZGraphPort_OGL* shareSoftware,
                                         CZPixelFormatCache& cache);

// The sides come from the page (the plug-in's area) or a script and drive
// the allocation of the colour buffer and the images, so a port takes only
// sizes the renderer can draw: both sides at least 1 and at most the largest
// viewport of the current context.
inline bool ZPortBitmapSizeFits(int32_t width, int32_t height) {
    GLint largest[2] = {0, 0};
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, largest);
    return width > 0 && height > 0 && width <= largest[0] && height <= largest[1];
}

// Scissors to a rectangle of the port (y downwards, as the update rectangle
// is kept; the windowed port clears the same way), or to nothing when it is empty: OpenGL counts rows from
// the bottom, so the rectangle begins at row height - bottom.
inline void ZScissorToPortRect(const ZRect& r, int32_t portHeight) {
    if (r.right > r.left && r.bottom > r.top)
        glScissor(r.left, portHeight - r.bottom, r.right - r.left, r.bottom - r.top);
    else
        glScissor(0, 0, 0, 0);
}
