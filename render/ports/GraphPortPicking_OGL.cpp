/*
 * Runs OpenGL selection on a tiny bitmap context and gathers immediate-mode vertices so that each
 * primitive is sent as one array. Between BeginSelect and EndSelect the Begin calls go through
 * Gather, the vertex calls append positions and End draws them; at other times the same calls pass
 * straight to the base port. The context may be opened directly or put off until the first
 * MakeCurrent.
 */
#include "render/ports/GraphPortPicking_OGL.h"

#include "foundation/runtime/Result.h"
#include "render/ports/MemoryPortSupport.h"

#include <GL/gl.h>
#include <GL/glu.h>

CZGraphPortPicking_OGL::CZGraphPortPicking_OGL() {
    SetHardwareAccelerated(false);
}

CZGraphPortPicking_OGL::~CZGraphPortPicking_OGL() {
    if (m_open) Close();
}

int32_t CZGraphPortPicking_OGL::Open(CZGraphPort_OGL* share, CZPixelFormatCache& cache) {
    if (m_open) Close();
    // An opening still waiting is dropped, so a later MakeCurrent doesn't run it on top of this
    // one.
    m_deferredOpen = nullptr;
    SetSize(1, 1);
    SetDeviceContext(ZGLDeviceContext::ForBitmap());
    // A new context's colour buffer is the 1 × 1 bitmap.
    const int32_t current = ZOpenBitmapContext(*this, *GetDeviceContext(), share, share, cache);
    if (current != zr::kOk) {
        DestroyContext();
        return current;
    }
    glViewport(0, 0, 1, 1);
    InitState(0);
    m_open = true;
    return zr::kOk;
}

// Keeps the function without running it; the size is set now so that it already holds before the
// context exists.
void CZGraphPortPicking_OGL::OpenOnFirstUse(std::function<int32_t(CZGraphPortPicking_OGL&)> open) {
    if (m_open) Close();
    SetSize(1, 1);
    m_deferredOpen = std::move(open);
}

int32_t CZGraphPortPicking_OGL::MakeCurrent() {
    if (!m_open && m_deferredOpen) {
        // Taken out first: Open forgets any deferred opening.
        auto open = std::move(m_deferredOpen);
        // A moved-from std::function has an unspecified state, so it is emptied explicitly. A
        // failed opening is therefore not tried again by later calls unless it is set anew.
        m_deferredOpen = nullptr;
        if (open(*this) != zr::kOk) return zr::kFail;
    }
    return CZGraphPort_OGL::MakeCurrent();
}

void CZGraphPortPicking_OGL::Close() {
    m_deferredOpen = nullptr;
    (void)ReleaseCurrent();  // a context that will not let go is dropped all the same
    DestroyContext();
    m_open = false;
}

// The order is OpenGL's: the buffer must be given before selection mode is entered, and
// glInitNames is ignored outside that mode. Without a usable buffer nothing starts, and primitives
// keep going to the base port.
void CZGraphPortPicking_OGL::BeginSelect(int32_t bufferSize, uint32_t* buffer) {
    if (!buffer || bufferSize <= 0) return;
    glSelectBuffer(bufferSize, buffer);
    glRenderMode(GL_SELECT);
    glInitNames();
    m_selecting = true;
}

// A primitive still open is drawn first, while its hits can still be recorded. The result is the
// number of hit records, or negative when they overflowed the buffer.
int32_t CZGraphPortPicking_OGL::EndSelect() {
    if (m_gathering) End();
    m_selecting = false;
    return glRenderMode(GL_RENDER);
}

// ---------------------------------------------------------------------------
// Immediate mode while selecting

namespace {
// What the gathering keeps between picks: a larger primitive's vertices are
// given back once it is drawn.
constexpr size_t kKeptGatherFloats = size_t{3} << 14;
}  // namespace

// Returns false outside selection, which tells the calling Begin method to use the base port. A
// primitive left without its End is drawn before the new one starts, so its vertices don't mix
// with the next.
bool CZGraphPortPicking_OGL::Gather(uint32_t mode) {
    if (!m_selecting) return false;
    if (m_gathering) End();
    SettleColorMaterial();
    m_gathering = true;
    m_gatherMode = mode;
    m_gathered.clear();
    return true;
}

void CZGraphPortPicking_OGL::BeginLineLoop() {
    if (!Gather(GL_LINE_LOOP)) CZGraphPort_OGL::BeginLineLoop();
}
void CZGraphPortPicking_OGL::BeginLineStrip() {
    if (!Gather(GL_LINE_STRIP)) CZGraphPort_OGL::BeginLineStrip();
}
void CZGraphPortPicking_OGL::BeginLines() {
    if (!Gather(GL_LINES)) CZGraphPort_OGL::BeginLines();
}
void CZGraphPortPicking_OGL::BeginPoints() {
    if (!Gather(GL_POINTS)) CZGraphPort_OGL::BeginPoints();
}
void CZGraphPortPicking_OGL::BeginTriangles() {
    if (!Gather(GL_TRIANGLES)) CZGraphPort_OGL::BeginTriangles();
}
void CZGraphPortPicking_OGL::BeginTriangleFan() {
    if (!Gather(GL_TRIANGLE_FAN)) CZGraphPort_OGL::BeginTriangleFan();
}
void CZGraphPortPicking_OGL::BeginTrianglesAlt() {
    if (!Gather(GL_TRIANGLES)) CZGraphPort_OGL::BeginTrianglesAlt();
}
void CZGraphPortPicking_OGL::BeginQuads() {
    if (!Gather(GL_QUADS)) CZGraphPort_OGL::BeginQuads();
}
void CZGraphPortPicking_OGL::BeginQuadStrip() {
    if (!Gather(GL_QUAD_STRIP)) CZGraphPort_OGL::BeginQuadStrip();
}

// The three floats are copied, so the caller may reuse its array straight away.
void CZGraphPortPicking_OGL::Vertex(const float* xyz) {
    if (!m_gathering) return CZGraphPort_OGL::Vertex(xyz);
    m_gathered.insert(m_gathered.end(), xyz, xyz + 3);
}

void CZGraphPortPicking_OGL::Vertex3f(float x, float y, float z) {
    if (!m_gathering) return CZGraphPort_OGL::Vertex3f(x, y, z);
    m_gathered.insert(m_gathered.end(), {x, y, z});
}

void CZGraphPortPicking_OGL::End() {
    if (!m_gathering) return CZGraphPort_OGL::End();
    m_gathering = false;
    // Three floats make a vertex, so 12 gathered floats draw 4 vertices; an empty primitive draws
    // nothing.
    const auto count = static_cast<GLsizei>(m_gathered.size() / 3);
    if (count > 0) {
        // Only the positions count in selection; the client arrays the
        // caller set up are left as they were.
        glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
        DrawPositionArray(m_gatherMode, m_gathered.data(), count);
        glPopClientAttrib();
    }
    // The limit of 3 << 14 is 49,152 floats, or 16,384 vertices. Above it the swap with an empty
    // vector gives the storage back, which clear would keep; below it the storage serves the next
    // primitive.
    if (m_gathered.capacity() > kKeptGatherFloats) {
        std::vector<float>().swap(m_gathered);
    } else {
        m_gathered.clear();
    }
}

// Multiplies the pick region onto OpenGL's current matrix, so it belongs before the projection is
// applied.
void CZGraphPortPicking_OGL::SetPickMatrix(double x, double y, double width, double height,
                                           const int32_t viewport[4]) {
    if (!viewport) return;
    GLint v[4] = {viewport[0], viewport[1], viewport[2], viewport[3]};
    gluPickMatrix(x, y, width, height, v);
    // gluPickMatrix changes the matrix behind the port's back, so the result is read back into the
    // top of the port's own stack to keep the two equal.
    if (m_current && m_current->depth >= 0 && m_matrixMode >= 0)
        glGetFloatv(static_cast<GLenum>(m_matrixMode), m_current->Top().m[0]);
}

// Waits until OpenGL has completed all commands; there is no window to present to.
void CZGraphPortPicking_OGL::Flush(bool) {
    glFinish();
}

// Replaces the top of the name stack, which BeginSelect leaves empty, so a PushPickName has to
// come first.
void CZGraphPortPicking_OGL::LoadPickName(int32_t name) {
    glLoadName(static_cast<GLuint>(name));
}

void CZGraphPortPicking_OGL::PushPickName(int32_t name) {
    glPushName(static_cast<GLuint>(name));
}

// Each pop needs an earlier push, as popping an empty name stack is an OpenGL error.
void CZGraphPortPicking_OGL::PopPickName() {
    glPopName();
}
