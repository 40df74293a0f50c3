#pragma once
// CZGraphPortWnded_OGL: the OpenGL port on the plug-in's window. It draws
// off screen into its context's colour buffer and, on SwapBuffers, copies the
// frame into the host window's surface and asks the host to present it.
#include "render/ports/GraphPort_OGL.h"

#include <cstdint>

class CZPixelFormatCache;

class CZGraphPortWnded_OGL : public CZGraphPort_OGL {
public:
    CZGraphPortWnded_OGL() = default;
    ~CZGraphPortWnded_OGL() override;

    // Opens the port on the window: chooses and sets a pixel format (with
    // hardware asked for and none found, again without hardware and
    // multisampling; without hardware and none found, the window's own
    // format), makes a context that shares lists and textures with the
    // hardware or the software share port by the format's acceleration, makes
    // it current, puts OpenGL into the default state and sizes the port when
    // both sides are positive. 7, or -1 (nothing left open).
    [[nodiscard]] int32_t Open(ZHostWindow* window, int32_t width, int32_t height, bool hardware,
                               int32_t accumPreference, int32_t minSamples, int32_t maxSamples,
                               CZGraphPort_OGL* shareHardware, CZGraphPort_OGL* shareSoftware,
                               CZPixelFormatCache& cache);
    void Close();
    bool IsOpen() const { return m_open; }

    ZHostWindow* GetWindowHandle() const override { return m_window; }
    int32_t GetPortKind() const override { return 3; }
    void SetClearColor(float r, float g, float b) override { SetClearColorRGBA(r, g, b, 1.0f); }
    // Clears the whole port (depth only, or colour and depth), then scissors
    // to the current update rectangle (to nothing while it is empty).
    void Clear(int32_t ignored, bool depthOnly) override;
    void Flush(bool present) override;
    // Copies the frame into the window's surface (rows turned top-down, at
    // the surface's stride, as much as both hold) and presents it.
    void SwapBuffers() override;
    // -1 when closed or for a side of 0 or less, 5555 for the same size;
    // else the buffer and the viewport take the size, the update rectangle
    // becomes the whole port and the software accumulation images go: 7.
    [[nodiscard]] int32_t Resize(int32_t width, int32_t height) override;

private:
    void Forget();

    ZHostWindow* m_window = nullptr;
    bool m_open = false;
};
