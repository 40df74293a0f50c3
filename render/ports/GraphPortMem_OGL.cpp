/*
 * Manages an OpenGL port whose picture goes to a bitmap owned by its context. Open makes the
 * context, has Resize supply the bitmap, size and viewport, and sets the default state last; Close
 * takes these down again. The drawing calls and Resize act on whichever context is current.
 */
#include "render/ports/GraphPortMem_OGL.h"

#include "foundation/runtime/Result.h"
#include "render/ports/MemoryPortSupport.h"

#include <GL/gl.h>

CZGraphPortMem_OGL::~CZGraphPortMem_OGL() {
    if (m_open) Close();
}

int32_t CZGraphPortMem_OGL::Open(int32_t width, int32_t height, CZGraphPort_OGL* shareHardware,
                                 CZGraphPort_OGL* shareSoftware, CZPixelFormatCache& cache) {
    if (m_open) Close();
    SetDeviceContext(ZGLDeviceContext::ForBitmap());
    // The bitmap is the context's colour buffer: made once the context is
    // current.
    const int32_t current =
        ZOpenBitmapContext(*this, *GetDeviceContext(), shareHardware, shareSoftware, cache);
    if (current != zr::kOk) {
        DestroyContext();
        return current;
    }
    // The bitmap, the size, the viewport and the update rectangle.
    if (Resize(width, height) != zr::kOk) {
        // m_open is still false here, so the destructor would not call Close; the context has to
        // be destroyed now.
        DestroyContext();
        return -1;
    }
    InitState(0);
    m_open = true;
    return current;
}

int32_t CZGraphPortMem_OGL::SelectNewBitmap(int32_t width, int32_t height) {
    CZGLContext* context = GetContext();
    if (!context || !ZPortBitmapSizeFits(width, height)) return zr::kFail;
    return context->ResizeBuffer(width, height) ? zr::kOk : zr::kFail;
}

void CZGraphPortMem_OGL::RestoreBitmap() {
    if (CZGLContext* context = GetContext()) context->ResizeBuffer(1, 1);
}

void CZGraphPortMem_OGL::Close() {
    (void)ReleaseCurrent();  // a context that will not let go is dropped all the same
    // Works through the context, so it has to run before the context is destroyed.
    RestoreBitmap();
    DestroyContext();
    FreeAccumImages();
    m_open = false;
}

void CZGraphPortMem_OGL::Clear(int32_t, bool depthOnly) {
    // glClear is limited by the scissor box, so the box is first widened to the whole port.
    glScissor(0, 0, m_width, m_height);
    glClear(depthOnly ? GL_DEPTH_BUFFER_BIT : GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    ZScissorToPortRect(m_update, m_height);
}

void CZGraphPortMem_OGL::Flush(bool) {
    glFlush();
}

int32_t CZGraphPortMem_OGL::Resize(int32_t width, int32_t height) {
    const int32_t result = SelectNewBitmap(width, height);
    // On failure the old size and viewport stay, still matching the bitmap that was kept.
    if (result == zr::kOk) {
        SetSize(width, height);
        glViewport(0, 0, width, height);
        ResetDirtyRect();
    }
    FreeAccumImages();
    return result;
}
