#pragma once
// CZGraphPortPicking_OGL: the port the picking code draws into in OpenGL
// selection mode. Its bitmap is 1 × 1 pixel, since selection mode writes
// hit records rather than pixels; it answers the size of the view it picks
// in (SetPickViewport), so that the pick matrix and the camera's projection
// are built for that view. It refuses textures and resizing.
//
// While selecting, the vertices of a Begin ... End primitive are gathered
// and drawn at End as one client vertex array of the same primitive. The
// OpenGL library's selection path keeps every immediate-mode vertex buffer
// it fills up inside one primitive until the context goes: drawn vertex by
// vertex, a long line strip left about 24 bytes per vertex behind on every
// pick, so a view picked again and again grew without bound.
#include "render/ports/GraphPort_OGL.h"

#include <cstdint>
#include <functional>
#include <vector>

class CZPixelFormatCache;

class CZGraphPortPicking_OGL : public CZGraphPort_OGL {
public:
    // Not accelerated until a context says otherwise.
    CZGraphPortPicking_OGL();
    ~CZGraphPortPicking_OGL() override;

    // Opens the port (closing it first when open) on a 1 × 1 bitmap with a
    // software bitmap pixel format (accumulation preference 2, no
    // multisampling), a context sharing lists and textures with `share`
    // (none when null), made current, a 1 × 1 viewport and OpenGL's default
    // state. 7; the failure of making the context current; -1 for any
    // other failure, the port then closed.
    [[nodiscard]] int32_t Open(CZGraphPort_OGL* share, CZPixelFormatCache& cache);
    // Leaves opening to the first time the port is made current: `open`
    // then opens it (normally through Open, with the share port of that
    // moment). A rendering context is costly to make and most views are
    // never picked in, so the owner of a port made at start-up defers it.
    void OpenOnFirstUse(std::function<int32_t(CZGraphPortPicking_OGL&)> open);
    void Close();
    bool IsOpen() const { return m_open; }
    // Opens a deferred port first; -1 when that fails.
    [[nodiscard]] int32_t MakeCurrent() override;

    // The size the port answers (GetWidth, GetHeight, GetViewportRect).
    void SetPickViewport(int32_t width, int32_t height) {
        m_pickWidth = width;
        m_pickHeight = height;
    }
    // Selection mode with the given buffer (glSelectBuffer, glRenderMode
    // GL_SELECT, glInitNames). Nothing for a null buffer or a size of 0 or
    // less: selection would have nowhere to write.
    void BeginSelect(int32_t bufferSize, uint32_t* buffer);
    // Back to rendering (glRenderMode GL_RENDER): the number of hit records,
    // -1 when the buffer overflowed, 0 outside selection mode.
    int32_t EndSelect();
    // gluPickMatrix(x, y, width, height, viewport) on the current matrix;
    // the port's copy of the matrix is then read back from OpenGL. Nothing
    // without a viewport.
    void SetPickMatrix(double x, double y, double width, double height, const int32_t viewport[4]);

    int32_t GetPortKind() const override { return 6; }
    int32_t GetWidth() const override { return m_pickWidth; }
    int32_t GetHeight() const override { return m_pickHeight; }
    void GetViewportRect(ZViewportRect& out) const override { out = {0, 0, m_pickWidth, m_pickHeight}; }
    void Clear(int32_t, bool) override {}
    void SwapBuffers() override {}
    void Flush(bool present) override;  // glFinish
    int32_t CreateTexture(int32_t, int32_t, const uint8_t*, int32_t, int32_t, bool) override { return -1; }
    int32_t CreateSharedTexture(int32_t, int32_t, const uint8_t*, int32_t, int32_t, bool) override {
        return -1;
    }
    int32_t CreateTextureBGR(int32_t, int32_t, const uint8_t*) override { return -1; }
    int32_t CreateSharedTextureBGR(int32_t, int32_t, const uint8_t*) override { return -1; }
    void BindTexture(int32_t) override {}
    [[nodiscard]] int32_t Resize(int32_t, int32_t) override { return zr::kFail; }
    void LoadPickName(int32_t name) override;  // glLoadName
    void PushPickName(int32_t name) override;  // glPushName
    void PopPickName() override;               // glPopName

    // Immediate mode: gathered while selecting (see above), else OpenGL's.
    void BeginLineLoop() override;
    void BeginLineStrip() override;
    void BeginLines() override;
    void BeginPoints() override;
    void BeginTriangles() override;
    void BeginTriangleFan() override;
    void BeginTrianglesAlt() override;
    void BeginQuads() override;
    void BeginQuadStrip() override;
    void Vertex(const float* xyz) override;
    void Vertex3f(float x, float y, float z) override;
    void End() override;

private:
    // Starts gathering a primitive of the OpenGL mode; false outside
    // selection mode, where the caller begins it in OpenGL.
    bool Gather(uint32_t mode);

    bool m_selecting = false;
    bool m_gathering = false;
    uint32_t m_gatherMode = 0;
    std::vector<float> m_gathered;
    std::function<int32_t(CZGraphPortPicking_OGL&)> m_deferredOpen;
    bool m_open = false;
    int32_t m_pickWidth = 0;
    int32_t m_pickHeight = 0;
};
