#include "render/ports/GraphPortWndless_OGL.h"

#include "foundation/runtime/Result.h"
#include "platform/images/StretchBlit.h"
#include "render/ports/MemoryPortSupport.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

namespace {

constexpr uint32_t kWhite = 0x00FFFFFF;
constexpr uint32_t kBlack = 0x00000000;

bool EmptyRect(const ZRect& r) {
    return r.right <= r.left || r.bottom <= r.top;
}

ZRect Intersect(const ZRect& r, int32_t width, int32_t height) {
    return {std::max(r.left, 0), std::max(r.top, 0), std::min(r.right, width), std::min(r.bottom, height)};
}

// trunc(scale × value), the product in floats, as a 64-bit integer (the
// scale is finite: both sizes are at most 32-bit integers).
int64_t Scaled(float scale, int32_t value) {
    return static_cast<int64_t>(std::trunc(scale * static_cast<float>(value)));
}

// The rectangle (left, top, left + width, top + height); false when a side
// leaves the 32-bit range.
bool MakeRect(int64_t left, int64_t top, int64_t width, int64_t height, ZRect& out) {
    const int64_t v[4] = {left, top, left + width, top + height};
    for (int64_t x : v)
        if (x < std::numeric_limits<int32_t>::min() || x > std::numeric_limits<int32_t>::max()) return false;
    out = {static_cast<int32_t>(v[0]), static_cast<int32_t>(v[1]), static_cast<int32_t>(v[2]),
           static_cast<int32_t>(v[3])};
    return true;
}

}  // namespace

CZGraphPortWndless_OGL::~CZGraphPortWndless_OGL() {
    if (m_open) Close();
}

void CZGraphPortWndless_OGL::Forget() {
    DestroyContext();
    m_image = {};
    m_mask.Reset();
    m_frameReady = false;
    m_backgroundKnown = false;
}

bool CZGraphPortWndless_OGL::TakeSize(int32_t width, int32_t height) {
    if (!ZPortBitmapSizeFits(width, height)) return false;
    std::vector<uint8_t> image;
    ZMonoBitmap mask;
    try {
        image.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    // Until a frame is finished nothing is drawn: the page shows everywhere.
    if ((m_transparent && !mask.Create(width, height, true)) || !GetContext()->ResizeBuffer(width, height))
        return false;
    m_image = std::move(image);
    m_mask = std::move(mask);
    m_backgroundKnown = false;  // a new colour buffer
    SetSize(width, height);
    glViewport(0, 0, width, height);
    ResetDirtyRect();
    return true;
}

int32_t CZGraphPortWndless_OGL::Open(int32_t width, int32_t height, CZGraphPort_OGL* share,
                                     CZPixelFormatCache& cache, bool transparent) {
    if (m_open) Close();
    m_transparent = transparent;
    SetDeviceContext(ZGLDeviceContext::ForBitmap());
    const int32_t current = ZOpenBitmapContext(*this, *GetDeviceContext(), share, share, cache);
    if (current != zr::kOk || !TakeSize(width, height)) {
        Forget();
        return current != zr::kOk ? current : zr::kFail;
    }
    InitState(0);
    m_open = true;
    return zr::kOk;
}

void CZGraphPortWndless_OGL::Close() {
    (void)ReleaseCurrent();  // a context that will not let go is dropped all the same
    Forget();
    FreeAccumImages();
    m_open = false;
}

void CZGraphPortWndless_OGL::Clear(int32_t, bool depthOnly) {
    const ZRect& u = m_union;
    if (!EmptyRect(u)) {
        ZScissorToPortRect(u, m_height);
        if (depthOnly) {
            glClear(GL_DEPTH_BUFFER_BIT);
        } else {
            // Dithering could vary the cleared colour from pixel to pixel;
            // the mask needs one exact background colour.
            glDisable(GL_DITHER);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            glEnable(GL_DITHER);
            // Reading a pixel back waits for the clear to reach the buffer,
            // a stall of its own in every frame; without dithering the same
            // clear colour leaves the same pixel in the same buffer, so it
            // is read once per colour and buffer.
            const CZColor& clear = GetClearColor();
            if (!m_backgroundKnown || clear.r != m_backgroundClear.r || clear.g != m_backgroundClear.g ||
                clear.b != m_backgroundClear.b || clear.a != m_backgroundClear.a) {
                uint8_t rgb[3] = {0, 0, 0};
                glReadPixels(u.left, m_height - u.bottom, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, rgb);
                m_background = uint32_t{rgb[0]} | uint32_t{rgb[1]} << 8 | uint32_t{rgb[2]} << 16;
                m_backgroundClear = clear;
                m_backgroundKnown = true;
            }
        }
    }
    ZScissorToPortRect(m_update, m_height);
}

void CZGraphPortWndless_OGL::Flush(bool present) {
    glFinish();
    if (present) SwapBuffers();
}

void CZGraphPortWndless_OGL::SwapBuffers() {
    CZGLContext* context = GetContext();
    if (!m_open || !context) return;
    if (context->IsCurrent()) glFinish();
    const int32_t width = m_width, height = m_height;
    const ZRect u = Intersect(m_union, std::min(width, context->BufferWidth()),
                              std::min(height, context->BufferHeight()));
    if (!EmptyRect(u)) {
        // The union of the rendered frame into the image, rows turned
        // top-down; the image is opaque, as a bitmap of the screen's format.
        const auto frame = context->Pixels();
        const size_t rowBytes = static_cast<size_t>(width) * 4;
        for (int32_t y = u.top; y < u.bottom; ++y) {
            const uint8_t* src = frame.data() + static_cast<size_t>(context->BufferHeight() - 1 - y) *
                                                    static_cast<size_t>(context->BufferWidth()) * 4;
            uint8_t* dst = m_image.data() + static_cast<size_t>(y) * rowBytes;
            for (int32_t x = u.left; x < u.right; ++x) {
                dst[x * 4 + 0] = src[x * 4 + 0];
                dst[x * 4 + 1] = src[x * 4 + 1];
                dst[x * 4 + 2] = src[x * 4 + 2];
                dst[x * 4 + 3] = 255;
            }
        }
        if (m_transparent) {
            const int32_t stride = width * 4;
            GetDeviceContext()->SetBackgroundColor(m_background);
            m_mask.SetFromColorKey(m_image.data(), stride, u, m_background);
            // Background pixels turn black (mask 1 → black, 0 → white, and),
            // so that painting can add the image onto the page (or).
            if (m_background != kBlack)
                ZStretchMaskNearest(m_mask.Bits(), m_mask.Width(), m_mask.Height(), m_mask.Stride(), kBlack,
                                    kWhite, m_image.data(), width, height, stride, &u, &u,
                                    ZRasterOp::kSrcAnd);
        }
    }
    m_frameReady = true;
}

void CZGraphPortWndless_OGL::PaintToHostDC(ZPixelSurface& target, const ZRect& destination) {
    if (!m_open || !m_frameReady) return;
    const ZRect u = Intersect(m_union, m_width, m_height);
    if (EmptyRect(u)) return;
    const int64_t destWidth = int64_t{destination.right} - destination.left;
    const int64_t destHeight = int64_t{destination.bottom} - destination.top;
    const int32_t unionWidth = u.right - u.left, unionHeight = u.bottom - u.top;
    ZRect to;
    if (destWidth == m_width && destHeight == m_height) {
        if (!MakeRect(int64_t{destination.left} + u.left, int64_t{destination.top} + u.top, unionWidth,
                      unionHeight, to))
            return;
    } else {
        // Printing and zoomed pages: the union scaled by the destination's
        // size over the port's.
        const float fx = static_cast<float>(destWidth) / static_cast<float>(m_width);
        const float fy = static_cast<float>(destHeight) / static_cast<float>(m_height);
        if (!MakeRect(destination.left + Scaled(fx, u.left), destination.top + Scaled(fy, u.top),
                      Scaled(fx, unionWidth), Scaled(fy, unionHeight), to))
            return;
    }
    const int32_t stride = m_width * 4;
    if (m_transparent) {
        // The page's background colour white and text colour black: mask 1
        // keeps the page, mask 0 blacks it out for the image to be added.
        ZStretchMaskNearest(m_mask.Bits(), m_mask.Width(), m_mask.Height(), m_mask.Stride(), kWhite, kBlack,
                            target.pixels, target.width, target.height, target.stride, &u, &to,
                            ZRasterOp::kSrcAnd);
        ZStretchNearest(m_image.data(), m_width, m_height, stride, target.pixels, target.width, target.height,
                        target.stride, &u, &to, ZRasterOp::kSrcPaint);
    } else {
        ZStretchNearest(m_image.data(), m_width, m_height, stride, target.pixels, target.width, target.height,
                        target.stride, &u, &to, ZRasterOp::kSrcCopy);
    }
}

int32_t CZGraphPortWndless_OGL::Resize(int32_t width, int32_t height) {
    if (!m_open) return zr::kFail;
    if (width == m_width && height == m_height) return zr::kNotHandled;
    m_frameReady = false;
    if (!TakeSize(width, height)) return zr::kFail;
    FreeAccumImages();
    return zr::kOk;
}

bool CZGraphPortWndless_OGL::HitTest(int32_t x, int32_t y) {
    if (!m_open) return false;
    const ZRect& u = m_union;
    if (x < u.left || x >= u.right || y < u.top || y >= u.bottom) return false;
    return !m_transparent || !m_mask.Get(x, y);
}
