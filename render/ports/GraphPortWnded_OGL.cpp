/*
 * Draws OpenGL off screen for a host window and hands finished frames over as pixels. Open makes
 * the device context, the pixel format and the GL context in that order, and a failed step drops
 * what the earlier ones made. A frame then runs from Clear, through the drawing calls of the base
 * class, to Flush or SwapBuffers. Resize keeps the colour buffer, viewport, update rectangle and
 * accumulation images at one size.
 */
#include "render/ports/GraphPortWnded_OGL.h"

#include "foundation/runtime/Result.h"
#include "render/ports/MemoryPortSupport.h"
#include "render/ports/PixelFormatCache.h"

#include <GL/gl.h>

#include <algorithm>
#include <cstring>

CZGraphPortWnded_OGL::~CZGraphPortWnded_OGL() {
    if (m_open) Close();
}

void CZGraphPortWnded_OGL::Forget() {
    // Drops the context and the device context together. The window is only forgotten, not
    // destroyed, since the port merely borrows it.
    DestroyContext();
    m_window = nullptr;
}

int32_t CZGraphPortWnded_OGL::Open(ZHostWindow* window, int32_t width, int32_t height, bool hardware,
                                   int32_t accumPreference, int32_t minSamples, int32_t maxSamples,
                                   CZGraphPort_OGL* shareHardware, CZGraphPort_OGL* shareSoftware,
                                   CZPixelFormatCache& cache) {
    if (m_open) Close();
    m_window = window;
    SetDeviceContext(ZGLDeviceContext::ForWindow(window));
    ZGLDeviceContext* dc = GetDeviceContext();
    if (!dc) {
        m_window = nullptr;
        return -1;
    }
    if (!SetupPixelFormat(*dc, true, hardware, accumPreference, minSamples, maxSamples, cache)) {
        if (hardware) {
            if (!SetupPixelFormat(*dc, true, false, accumPreference, 0, 0, cache)) {
                Forget();
                return -1;
            }
        }
        // Without hardware the window keeps the format it already has.
    }
    // Has to follow the pixel format step: CreateContext reads the format back from the device
    // context and picks the share port by it.
    if (!CreateContext(*dc, shareHardware, shareSoftware)) {
        Forget();
        return -1;
    }
    const int32_t current = MakeCurrent();
    if (current != zr::kOk) {
        Forget();
        return current;
    }
    InitState(minSamples);
    // Set before the resize below, because Resize refuses a closed port.
    m_open = true;
    // A size the buffer cannot take leaves the port at its first size.
    if (width > 0 && height > 0) (void)Resize(width, height);
    return zr::kOk;
}

void CZGraphPortWnded_OGL::Close() {
    (void)ReleaseCurrent();  // a context that will not let go is dropped all the same
    Forget();
    FreeAccumImages();
    m_open = false;
}

void CZGraphPortWnded_OGL::Clear(int32_t, bool depthOnly) {
    // glClear obeys the scissor box, so the box is opened to the whole port first and narrowed to
    // the update rectangle afterwards.
    glScissor(0, 0, m_width, m_height);
    glClear(depthOnly ? GL_DEPTH_BUFFER_BIT : GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    ZScissorToPortRect(m_update, m_height);
}

void CZGraphPortWnded_OGL::Flush(bool present) {
    if (present)
        SwapBuffers();
    else
        glFlush();
}

void CZGraphPortWnded_OGL::SwapBuffers() {
    if (!m_open || !m_window || !m_context) return;
    glFinish();
    ZHostWindow& w = *m_window;
    // A surface of another format or with too short a stride gets no pixels, but the host is still
    // asked to present.
    if (w.pixels && w.pixelFormat == ZHOST_PIXELS_RGBA8 && w.stride >= w.width * 4) {
        const auto frame = m_context->Pixels();
        const int32_t fw = m_context->BufferWidth(), fh = m_context->BufferHeight();
        // Takes the top left part that both hold: a frame of 800 × 600 in a window of 640 × 480
        // gives 480 rows of 640 pixels, the first from memory row 599.
        const int32_t cols = std::min(fw, w.width), rows = std::min(fh, w.height);
        for (int32_t y = 0; y < rows; ++y) {
            // The frame's top row is the last in memory; the surface's first.
            const uint8_t* src = frame.data() + static_cast<size_t>(fh - 1 - y) * static_cast<size_t>(fw) * 4;
            std::memcpy(w.pixels + static_cast<size_t>(y) * static_cast<size_t>(w.stride), src,
                        static_cast<size_t>(cols) * 4);
        }
    }
    if (w.services && ZHOST_HAS(w.services, ZHostServices, present) && w.services->present)
        w.services->present(&w, nullptr);
}

int32_t CZGraphPortWnded_OGL::Resize(int32_t width, int32_t height) {
    if (!m_open || width <= 0 || height <= 0) return zr::kFail;
    if (width == m_width && height == m_height) return zr::kNotHandled;
    // The only step after the checks that can fail comes first, so a failure leaves the port's
    // size and viewport as they were.
    if (!m_context->ResizeBuffer(width, height)) return zr::kFail;
    SetSize(width, height);
    glViewport(0, 0, width, height);
    ResetDirtyRect();
    FreeAccumImages();
    return zr::kOk;
}
