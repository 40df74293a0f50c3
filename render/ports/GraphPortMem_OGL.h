#pragma once
// CZGraphPortMem_OGL: the OpenGL port that renders into a memory bitmap of
// any size, for offscreen images (the offscreen and measurement viewers).
// The bitmap is its context's colour buffer; the pictures are read back
// with glReadPixels.
#include "render/ports/GraphPort_OGL.h"

#include <cstdint>

class CZPixelFormatCache;

class CZGraphPortMem_OGL : public CZGraphPort_OGL {
public:
    CZGraphPortMem_OGL() = default;
    ~CZGraphPortMem_OGL() override;

    // Opens the port (closing it first when open) on a width × height bitmap
    // with a software bitmap pixel format (accumulation preference 2, no
    // multisampling) and a context sharing lists and textures with the
    // port of its group: the hardware share port when the format is
    // accelerated, else the software one (none when null); the context is
    // made current, the viewport and the update rectangle take the size and
    // OpenGL gets its default state. 7; the failure of making the context
    // current; -1 for any other failure (a side of 0 or less or above the
    // renderer's largest viewport included). A failed open leaves the port
    // closed.
    [[nodiscard]] int32_t Open(int32_t width, int32_t height, CZGraphPort_OGL* shareHardware,
                               CZGraphPort_OGL* shareSoftware, CZPixelFormatCache& cache);
    void Close();
    bool IsOpen() const { return m_open; }

    // Gives the port a new bitmap (its context's colour buffer, contents
    // undefined) of width × height, also of the size it has: 7; -1 without a
    // context, for a side of 0 or less or above the largest viewport, or
    // when the renderer refuses (the bitmap it had then stays). Expects the
    // context to be current.
    [[nodiscard]] int32_t SelectNewBitmap(int32_t width, int32_t height);
    // Gives the bitmap back: the context keeps only the 1 × 1 buffer it was
    // made with.
    void RestoreBitmap();

    int32_t GetPortKind() const override { return 2; }
    // Clears the whole port (depth only, or colour and depth), then scissors
    // to the current update rectangle (to nothing while it is empty).
    void Clear(int32_t ignored, bool depthOnly) override;
    void Flush(bool present) override;  // glFlush
    void SwapBuffers() override {}
    // A new bitmap of the size, also for the current size; on success the
    // size, the viewport and the update rectangle follow. The software
    // accumulation images go in every case. 7 or -1 (SelectNewBitmap).
    [[nodiscard]] int32_t Resize(int32_t width, int32_t height) override;

private:
    bool m_open = false;
};
