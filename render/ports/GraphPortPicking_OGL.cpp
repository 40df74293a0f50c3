#include "render/ports/GraphPortPicking_OGL.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include "render/ports/MemoryPortSupport.h"

CZGraphPortPicking_OGL::CZGraphPortPicking_OGL() {
    SetHardwareAccelerated(false);
}

CZGraphPortPicking_OGL::~CZGraphPortPicking_OGL() {
    if (m_open) Close();
}

int32_t CZGraphPortPicking_OGL::Open(CZGraphPort_OGL* share, CZPixelFormatCache& cache) {
    if (m_open) Close();
    m_deferredOpen = nullptr;
    SetSize(1, 1);
    SetDeviceContext(ZGLDeviceContext::ForBitmap());
    // A new context's colour buffer is the 1 × 1 bitmap.
    const int32_t current = ZOpenBitmapContext(*this, *GetDeviceContext(), share, share, cache);
    if (current != 7) {
        DestroyContext();
        return current;
    }
    glViewport(0, 0, 1, 1);
    InitState(0);
    m_open = true;
    return 7;
}

void CZGraphPortPicking_OGL::OpenOnFirstUse(std::function<int32_t(CZGraphPortPicking_OGL&)> open) {
    if (m_open) Close();
    SetSize(1, 1);
    m_deferredOpen = std::move(open);
}

int32_t CZGraphPortPicking_OGL::MakeCurrent() {
    if (!m_open && m_deferredOpen) {
        // Taken out first: Open forgets any deferred opening.
        auto open = std::move(m_deferredOpen);
        m_deferredOpen = nullptr;
        if (open(*this) != 7) return -1;
    }
    return CZGraphPort_OGL::MakeCurrent();
}

void CZGraphPortPicking_OGL::Close() {
    m_deferredOpen = nullptr;
    ReleaseCurrent();
    DestroyContext();
    m_open = false;
}

void CZGraphPortPicking_OGL::BeginSelect(int32_t bufferSize, uint32_t* buffer) {
    if (!buffer || bufferSize <= 0) return;
    glSelectBuffer(bufferSize, buffer);
    glRenderMode(GL_SELECT);
    glInitNames();
}

int32_t CZGraphPortPicking_OGL::EndSelect() {
    return glRenderMode(GL_RENDER);
}

void CZGraphPortPicking_OGL::SetPickMatrix(double x, double y, double width, double height,
                                           const int32_t viewport[4]) {
    if (!viewport) return;
    GLint v[4] = {viewport[0], viewport[1], viewport[2], viewport[3]};
    gluPickMatrix(x, y, width, height, v);
    if (m_current && m_current->depth >= 0 && m_matrixMode >= 0)
        glGetFloatv(static_cast<GLenum>(m_matrixMode), m_current->Top().m[0]);
}

void CZGraphPortPicking_OGL::Flush(bool) {
    glFinish();
}

void CZGraphPortPicking_OGL::LoadPickName(int32_t name) {
    glLoadName(static_cast<GLuint>(name));
}

void CZGraphPortPicking_OGL::PushPickName(int32_t name) {
    glPushName(static_cast<GLuint>(name));
}

void CZGraphPortPicking_OGL::PopPickName() {
    glPopName();
}
