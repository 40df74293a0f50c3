/*
 * Chooses the bitmap pixel format, creates the context on it and makes it current, in that order
 * because each step builds on the one before.
 */
#include "render/ports/MemoryPortSupport.h"

#include "render/ports/GraphPort_OGL.h"
#include "render/ports/PixelFormatCache.h"

int32_t ZOpenBitmapContext(CZGraphPort_OGL& port, ZGLDeviceContext& dc, CZGraphPort_OGL* shareHardware,
                           CZGraphPort_OGL* shareSoftware, CZPixelFormatCache& cache) {
    if (!port.SetupPixelFormat(dc, false, false, 2, 0, 0, cache) ||
        !port.CreateContext(dc, shareHardware, shareSoftware))
        return -1;
    return port.MakeCurrent();
}
