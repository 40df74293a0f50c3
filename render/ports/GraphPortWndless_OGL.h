#pragma once
// CZGraphPortWndless_OGL: the OpenGL port of the plug-in's windowless mode.
// The browser owns the page's surface and lends it only while it paints, so
// the port renders off screen and keeps the last finished frame in an image
// of its own (RGBA, rows top-down); PaintToHostDC copies the part of it that
// changed (the update union) onto the page.
//
// A transparent port copies only what the scene drew: each finished frame
// gets a 1-bit mask, 1 where the image holds the cleared background colour
// exactly and 0 elsewhere; painting blacks out the drawn pixels of the page
// through the mask (and) and adds the image, whose background pixels were
// made black, on top (or). The same mask answers hit tests, so clicks on
// the page around the scene fall through to it. A scene pixel that happens
// to equal the clear colour exactly counts as background too.
#include "platform/images/MonoBitmap.h"
#include "render/ports/GraphPort_OGL.h"

#include <cstdint>
#include <vector>

class CZPixelFormatCache;

class CZGraphPortWndless_OGL : public CZGraphPort_OGL {
public:
    CZGraphPortWndless_OGL() = default;
    ~CZGraphPortWndless_OGL() override;

    // Opens the port at width × height (closing it first when open): the
    // frame image, the mask when transparent, a software bitmap pixel format
    // (accumulation preference 2, no multisampling), a context sharing lists
    // and textures with `share` (none when null), made current, the
    // viewport, the whole port as the update rectangle and OpenGL's default
    // state. 7; the failure of making the context current; -1 for any other
    // failure (a side of 0 or less, or above the renderer's largest
    // viewport, included). A failed open leaves the port closed.
    [[nodiscard]] int32_t Open(int32_t width, int32_t height, CZGraphPort_OGL* share,
                               CZPixelFormatCache& cache, bool transparent);
    void Close();
    bool IsOpen() const { return m_open; }
    bool IsTransparent() const { return m_transparent; }
    // A frame was finished since the port was opened or last resized.
    bool IsFrameReady() const { return m_frameReady; }
    // The colour the last clear left in the frame buffer (0x00BBGGRR).
    uint32_t GetBackgroundColor() const { return m_background; }
    // The finished frame (RGBA, top row first, GetWidth() × 4 bytes a row)
    // and its mask (empty for an opaque port).
    const std::vector<uint8_t>& GetImage() const { return m_image; }
    const ZMonoBitmap& GetMask() const { return m_mask; }

    int32_t GetPortKind() const override { return 5; }
    // Clears the update union (depth only, or colour and depth with dithering
    // off, reading the cleared colour back as the background colour when
    // the clear colour or the colour buffer is new since the last read), then
    // scissors to the current update rectangle (to nothing while it is empty).
    void Clear(int32_t ignored, bool depthOnly) override;
    // glFinish; then SwapBuffers when present is set.
    void Flush(bool present) override;
    // Finishes a frame: the update union of the rendered frame goes into the
    // image; when transparent the mask is made over the union and, unless
    // the background is black, the image's background pixels there become
    // black. The frame is then ready to paint.
    void SwapBuffers() override;
    // Copies the update union of the finished frame onto the page surface at
    // the destination rectangle's origin, stretched (nearest neighbour) when
    // the rectangle is not the port's size. Nothing before the first
    // finished frame, after a resize or for an empty union.
    void PaintToHostDC(ZPixelSurface& target, const ZRect& destination) override;
    // 5555 for the current size; otherwise the frame stops being ready and
    // the port takes the new size (image, mask, buffer, viewport, update
    // rectangle; the software accumulation images go): 7. -1 when closed,
    // for a side of 0 or less or above the largest viewport, or when memory
    // runs out; the previous size and images then stay.
    [[nodiscard]] int32_t Resize(int32_t width, int32_t height) override;
    // True when (x, y) (pixels, y downwards) lies in the update union and,
    // for a transparent port, the scene drew the pixel there (mask 0).
    // False when closed.
    bool HitTest(int32_t x, int32_t y) override;

private:
    // Gives the port the size: a new image, mask (when transparent) and
    // colour buffer, the viewport and the whole port as the update
    // rectangle. False, and nothing changed, for a size the renderer cannot
    // draw or when memory runs out.
    bool TakeSize(int32_t width, int32_t height);
    void Forget();

    std::vector<uint8_t> m_image;
    ZMonoBitmap m_mask;
    uint32_t m_background = 0;  // 0x00BBGGRR
    // The clear colour m_background was read back after, while it is known
    // for the current colour buffer.
    CZColor m_backgroundClear;
    bool m_backgroundKnown = false;
    bool m_open = false;
    bool m_frameReady = false;
    bool m_transparent = true;
};
