#pragma once
// OpenGL contexts for the graphics ports, on Mesa's off-screen renderer.
//
// What the ports expect of the window system's GL binding: a table of pixel
// formats to choose from (described as CZPixelFormatInfo records, with or
// without an attribute chooser that knows about sample buffers), a drawing
// target ("device context": a host window or a memory bitmap) that takes one
// pixel format for good, and contexts made on a format that share display
// lists and textures with another context of their group, are made current on
// the calling thread and draw into a colour buffer of the port's size.
//
// Every context draws into its own RGBA buffer (4 bytes a pixel, red first,
// the bottom row first, rows width × 4 bytes apart); a windowed port copies
// that buffer into the host window's surface when it swaps.
#include "platform/windows/HostWindow.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

// The description of one pixel format as the chooser compares it.
struct CZPixelFormatInfo {
    bool supportsOpenGL = false;
    bool windowDoubleBuffered = false;  // draws to a window and is double-buffered
    bool bitmapWithGDI = false;         // draws to a bitmap and supports GDI
    bool rgba = false;                  // RGBA pixel type (not colour index)
    bool stereo = false;
    int32_t acceleration = 0;  // 2 full, 1 generic accelerated, 0 none (software)
    int32_t colorBits = 0;
    int32_t alphaBits = 0;
    int32_t accumBits = 0;
    int32_t depthBits = 0;
    int32_t stencilBits = 0;
    bool multisample = false;  // has sample buffers
    int32_t samples = 0;
};

// The attributes an attribute chooser filters on (the ARB pixel-format
// request): every listed format supports OpenGL, draws to a window and is
// double-buffered (toWindow) or draws to a bitmap with GDI, is RGBA with
// exactly colorBits colour bits, at least alphaBits alpha bits, not stereo,
// and has sample buffers with at least minSamples samples exactly when
// sampleBuffers is set (none otherwise).
struct ZGLFormatRequest {
    bool toWindow = true;
    int32_t colorBits = 32;
    int32_t alphaBits = 8;
    bool sampleBuffers = false;
    int32_t minSamples = 0;
};

// A table of pixel formats, numbered from 1 as the window system counts them.
class ZGLFormatTable {
public:
    ZGLFormatTable() = default;
    ZGLFormatTable(std::vector<CZPixelFormatInfo> formats, bool attributeChooser,
                   int32_t deviceColorBits = 32)
        : m_formats(std::move(formats)),
          m_attributeChooser(attributeChooser),
          m_deviceColorBits(deviceColorBits) {}

    // The formats Mesa's off-screen renderer offers: 32-bit RGBA with 8
    // alpha bits, for a window (double-buffered) or a bitmap (with GDI), with
    // 24 depth and 8 stencil bits or 16 depth bits, each with and without a
    // 64-bit accumulation buffer; acceleration 0 and no sample buffers. It has
    // an attribute chooser.
    static const ZGLFormatTable& Offscreen();

    int32_t Count() const { return static_cast<int32_t>(m_formats.size()); }
    // The colour depth of the drawing targets (bits per pixel).
    int32_t DeviceColorBits() const { return m_deviceColorBits; }
    // Whether the attribute chooser and attribute query exist.
    bool HasAttributeChooser() const { return m_attributeChooser; }

    // The plain description (the one GDI gives): everything but sample
    // buffers, which it never reports. False for an index outside 1 … Count.
    bool DescribePlain(int32_t index, CZPixelFormatInfo& out) const;
    // The full description through the attribute query; false without the
    // attribute chooser or for an index outside the table.
    bool DescribeAttributes(int32_t index, CZPixelFormatInfo& out) const;
    // The attribute chooser: the indices of the formats that match, in table
    // order, at most maxResults; false without the attribute chooser.
    bool Choose(const ZGLFormatRequest& request, int32_t maxResults, std::vector<int32_t>& out) const;

private:
    std::vector<CZPixelFormatInfo> m_formats;
    bool m_attributeChooser = false;
    int32_t m_deviceColorBits = 32;
};

// The process-wide format table: Mesa's off-screen table unless one was
// installed. Installing null restores it; the installed table must outlive
// its installation. Tests install synthetic tables (accelerated,
// multisampled, without an attribute chooser).
void ZGLSetFormatTable(const ZGLFormatTable* table);
const ZGLFormatTable& ZGLGetFormatTable();

// A drawing target: a host window or a memory bitmap. A pixel format, once
// set on a window, stays with that window for the life of the process, as
// the window system keeps it; a bitmap target keeps its own.
class ZGLDeviceContext {
public:
    // The device context of a host window; null for a null window.
    static std::unique_ptr<ZGLDeviceContext> ForWindow(ZHostWindow* window);
    // A device context for a memory bitmap.
    static std::unique_ptr<ZGLDeviceContext> ForBitmap();
    // Drops the pixel format kept for a window the host has destroyed.
    static void ForgetWindow(ZHostWindow* window);

    ZHostWindow* Window() const { return m_window; }
    // Bits per pixel of the target (the format table's device colour bits).
    int32_t ColorBits() const { return m_table->DeviceColorBits(); }
    const ZGLFormatTable& Formats() const { return *m_table; }

    // The pixel format set on the target, 0 when none.
    int32_t GetPixelFormat() const;
    // Sets the format: true when the target had none (the format is then
    // kept) or already has this one; false for an index outside the table or
    // when the target already has another format.
    bool SetPixelFormat(int32_t index);
    // The background colour for GDI drawing (0x00BBGGRR).
    uint32_t BackgroundColor() const { return m_background; }
    void SetBackgroundColor(uint32_t bgr) { m_background = bgr; }

private:
    ZGLDeviceContext(ZHostWindow* window, const ZGLFormatTable& table) : m_window(window), m_table(&table) {}
    ZHostWindow* m_window = nullptr;
    const ZGLFormatTable* m_table;
    int32_t m_bitmapFormat = 0;
    uint32_t m_background = 0xFFFFFF;
};

// The contexts that share display lists and textures with one another. The
// group's objects live as long as one of its contexts does; a caller that
// keeps an object's name keeps the group with it, to tell whether the name
// still means anything and whether the current context may delete it. A
// group that has died never lives again: contexts handed out anew form a new
// group.
class ZGLShareGroup {
public:
    bool IsAlive() const { return m_liveContexts.load() > 0; }

private:
    friend class CZGLContext;
    // A released context of the group, kept for reuse (see CZGLContext).
    struct Idle {
        void* context;  // OSMesaContext
        int32_t depthBits, stencilBits, accumBits;
    };
    std::atomic<int32_t> m_liveContexts{0};
    std::vector<Idle> m_idle;  // guarded by the context pool's lock
};

// An OpenGL context on Mesa's off-screen renderer with its colour buffer.
//
// Released contexts are kept for reuse, since the renderer keeps about 160
// bytes of every context it has drawn with for the rest of the process (the
// framebuffer record of the context's last make-current, which destroying
// the context does not free), and every stream load makes new ports and
// contexts. A context released while others of its group live waits in the
// group for a context made to share with the group; when the group's last
// context is released, the group's textures, display lists and buffer
// objects are deleted and its contexts wait for contexts made without
// sharing. A context handed out again starts with the state a new one has:
// every attribute group and client attribute group at its default (saved on
// the attribute stacks at its first make-current, one level below what its
// user sees), the matrix stacks at identity, render mode GL_RENDER with no
// selection or feedback buffer and an empty name stack, the pixel maps at
// their defaults, no error pending, and the viewport and scissor box the
// size of its buffer at its first make-current. A context whose saved
// defaults were popped by its user is destroyed, not kept. The saved level
// costs Mesa's attribute-stack record (2.5 MB allocated, about 100 KB of it
// ever written) once a context; its user has one stack level fewer.
class CZGLContext {
public:
    ~CZGLContext();
    CZGLContext(const CZGLContext&) = delete;
    CZGLContext& operator=(const CZGLContext&) = delete;

    // A compatibility-profile context with the depth, stencil and
    // accumulation bits of the format (RGBA, 8 bits a channel), sharing
    // display lists and textures with `share` when one is given. Its colour
    // buffer starts at 1 × 1 pixel. Null when the renderer refuses.
    static std::unique_ptr<CZGLContext> Create(const CZPixelFormatInfo& format, CZGLContext* share);

    // Makes the context current on the calling thread, drawing into its
    // buffer; false when the renderer refuses.
    bool MakeCurrent();
    bool IsCurrent() const;
    // Makes no context current on the calling thread; true.
    static bool ReleaseCurrent();
    // Released contexts waiting for reuse (all groups), for tests.
    static int32_t IdleCount();
    // The calling thread's current context, null when none.
    static CZGLContext* Current();

    // Gives the colour buffer width × height pixels (each at least 1); when
    // the context is current it stays current on the new buffer. The
    // contents are undefined afterwards. False when a side is 0 or less or
    // the renderer refuses.
    bool ResizeBuffer(int32_t width, int32_t height);
    int32_t BufferWidth() const { return m_width; }
    int32_t BufferHeight() const { return m_height; }
    // The colour buffer: RGBA bytes, bottom row first.
    std::span<const uint8_t> Pixels() const { return m_pixels; }
    // The group this context shares objects with: the sharing context's, or
    // a new one for a context made without sharing.
    const std::shared_ptr<ZGLShareGroup>& ShareGroup() const { return m_group; }

private:
    CZGLContext() = default;
    // Hands the Mesa context back to the pool (or destroys it).
    void Release();
    void* m_context = nullptr;  // OSMesaContext
    int32_t m_depthBits = 0, m_stencilBits = 0, m_accumBits = 0;
    bool m_defaultsSaved = false;  // the default state is on the attribute stacks
    bool m_reused = false;         // handed out again, not yet made current
    std::shared_ptr<ZGLShareGroup> m_group;
    std::vector<uint8_t> m_pixels;
    int32_t m_width = 0;
    int32_t m_height = 0;
};

// The entry point of an OpenGL function by name (the window system's
// extension lookup), null when the renderer has none.
void* ZGLGetProcAddress(const char* name);
