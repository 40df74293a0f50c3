/*
 * Offers a table of pixel formats, remembers the format set for a window or a bitmap, and runs
 * OpenGL contexts that draw through OSMesa into a byte buffer held by the context. Format numbers
 * count from 1, and 0 means none is set. Window formats sit in one process-wide map under a mutex,
 * so separate device contexts on the same window agree. The current context is recorded per thread
 * in t_current, which MakeCurrent and ReleaseCurrent update alongside OSMesa's own binding.
 */
#include "platform/GLContext.h"

#include <GL/osmesa.h>

#include <map>
#include <mutex>

namespace {

// The loop order fixes the format numbers: window formats come out as 1 to 4 and bitmap formats as
// 5 to 8, depth 24 before 16, no accumulation buffer before 64 bits. Number 6, for example, is a
// bitmap format with depth 24 and accumulation 64.
std::vector<CZPixelFormatInfo> OffscreenFormats() {
    std::vector<CZPixelFormatInfo> formats;
    for (bool toWindow : {true, false}) {
        for (int32_t depth : {24, 16}) {
            for (int32_t accum : {0, 64}) {
                CZPixelFormatInfo f;
                f.supportsOpenGL = true;
                f.windowDoubleBuffered = toWindow;
                f.bitmapWithGDI = !toWindow;
                f.rgba = true;
                f.acceleration = 0;
                f.colorBits = 32;
                f.alphaBits = 8;
                f.accumBits = accum;
                f.depthBits = depth;
                f.stencilBits = depth == 24 ? 8 : 0;
                formats.push_back(f);
            }
        }
    }
    return formats;
}

const ZGLFormatTable* g_formatTable = nullptr;

// Pixel formats set on host windows, as the window system keeps them.
std::mutex g_windowFormatsLock;
// Built on the first call, so it is ready even during static initialisation. The reference is
// handed out unguarded: callers take g_windowFormatsLock first.
std::map<const ZHostWindow*, int32_t>& WindowFormats() {
    static std::map<const ZHostWindow*, int32_t> formats;
    return formats;
}

thread_local CZGLContext* t_current = nullptr;

}  // namespace

const ZGLFormatTable& ZGLFormatTable::Offscreen() {
    static const ZGLFormatTable table(OffscreenFormats(), true, 32);
    return table;
}

// Clears the multisample fields in the copy, so a multisampled format looks ordinary here;
// DescribeAttributes reports them unchanged.
bool ZGLFormatTable::DescribePlain(int32_t index, CZPixelFormatInfo& out) const {
    if (index < 1 || index > Count()) return false;
    out = m_formats[index - 1];
    out.multisample = false;
    out.samples = 0;
    return true;
}

bool ZGLFormatTable::DescribeAttributes(int32_t index, CZPixelFormatInfo& out) const {
    if (!m_attributeChooser || index < 1 || index > Count()) return false;
    out = m_formats[index - 1];
    return true;
}

// Gives matches in table order, not ranked. True means the table can be queried this way, so out
// may still be empty; depth and stencil take no part in the match.
bool ZGLFormatTable::Choose(const ZGLFormatRequest& request, int32_t maxResults,
                            std::vector<int32_t>& out) const {
    out.clear();
    if (!m_attributeChooser) return false;
    for (int32_t i = 0; i < Count() && static_cast<int32_t>(out.size()) < maxResults; ++i) {
        const CZPixelFormatInfo& f = m_formats[i];
        if (!f.supportsOpenGL || !f.rgba || f.stereo) continue;
        if (request.toWindow ? !f.windowDoubleBuffered : !f.bitmapWithGDI) continue;
        // Colour bits must match exactly, while alpha bits are a minimum.
        if (f.colorBits != request.colorBits || f.alphaBits < request.alphaBits) continue;
        if (request.sampleBuffers) {
            if (!f.multisample || f.samples < request.minSamples) continue;
        } else if (f.multisample) {
            continue;
        }
        out.push_back(i + 1);
    }
    return true;
}

void ZGLSetFormatTable(const ZGLFormatTable* table) {
    // Kept by pointer, not copied, so the table must outlive its use here; null brings back the
    // offscreen table.
    g_formatTable = table;
}

const ZGLFormatTable& ZGLGetFormatTable() {
    return g_formatTable ? *g_formatTable : ZGLFormatTable::Offscreen();
}

std::unique_ptr<ZGLDeviceContext> ZGLDeviceContext::ForWindow(ZHostWindow* window) {
    if (!window) return nullptr;
    return std::unique_ptr<ZGLDeviceContext>(new ZGLDeviceContext(window, ZGLGetFormatTable()));
}

std::unique_ptr<ZGLDeviceContext> ZGLDeviceContext::ForBitmap() {
    return std::unique_ptr<ZGLDeviceContext>(new ZGLDeviceContext(nullptr, ZGLGetFormatTable()));
}

void ZGLDeviceContext::ForgetWindow(ZHostWindow* window) {
    std::lock_guard lock(g_windowFormatsLock);
    // The map is keyed by address. An entry left behind would pass its format to a later window at
    // the same address, and SetPixelFormat would then refuse a different one.
    WindowFormats().erase(window);
}

int32_t ZGLDeviceContext::GetPixelFormat() const {
    if (!m_window) return m_bitmapFormat;
    std::lock_guard lock(g_windowFormatsLock);
    const auto it = WindowFormats().find(m_window);
    return it == WindowFormats().end() ? 0 : it->second;
}

// A format can be set once. With 3 in place, setting 3 again succeeds, while setting 5 fails and
// leaves 3.
bool ZGLDeviceContext::SetPixelFormat(int32_t index) {
    if (index < 1 || index > m_table->Count()) return false;
    if (!m_window) {
        if (m_bitmapFormat != 0 && m_bitmapFormat != index) return false;
        m_bitmapFormat = index;
        return true;
    }
    std::lock_guard lock(g_windowFormatsLock);
    // try_emplace leaves an existing entry untouched, so test and insertion are one step under the
    // lock.
    auto [it, inserted] = WindowFormats().try_emplace(m_window, index);
    return inserted || it->second == index;
}

CZGLContext::~CZGLContext() {
    // Comes before the destroy, so that neither OSMesa's binding nor t_current is left pointing at
    // a dead context.
    if (t_current == this) ReleaseCurrent();
    if (m_context) OSMesaDestroyContext(static_cast<OSMesaContext>(m_context));
    if (m_group) --m_group->m_liveContexts;
}

std::unique_ptr<CZGLContext> CZGLContext::Create(const CZPixelFormatInfo& format, CZGLContext* share) {
    const int attributes[] = {OSMESA_FORMAT,
                              OSMESA_RGBA,
                              OSMESA_DEPTH_BITS,
                              format.depthBits,
                              OSMESA_STENCIL_BITS,
                              format.stencilBits,
                              OSMESA_ACCUM_BITS,
                              format.accumBits,
                              OSMESA_PROFILE,
                              OSMESA_COMPAT_PROFILE,
                              0};
    OSMesaContext shareContext = share ? static_cast<OSMesaContext>(share->m_context) : nullptr;
    OSMesaContext context = OSMesaCreateContextAttribs(attributes, shareContext);
    if (!context) return nullptr;
    std::unique_ptr<CZGLContext> result(new CZGLContext);
    result->m_context = context;
    // A 1 × 1 buffer of four bytes gives MakeCurrent valid memory before the first ResizeBuffer.
    result->m_width = result->m_height = 1;
    result->m_pixels.assign(4, 0);
    // Joins the sharing context's group or starts a new one; the count raised next is lowered in
    // the destructor.
    result->m_group = share && share->m_group ? share->m_group : std::make_shared<ZGLShareGroup>();
    ++result->m_group->m_liveContexts;
    return result;
}

bool CZGLContext::MakeCurrent() {
    // OSMesa keeps this buffer address and draws into it later. On failure t_current stays as it
    // was.
    if (!OSMesaMakeCurrent(static_cast<OSMesaContext>(m_context), m_pixels.data(), GL_UNSIGNED_BYTE, m_width,
                           m_height))
        return false;
    t_current = this;
    return true;
}

bool CZGLContext::IsCurrent() const {
    return t_current == this;
}

bool CZGLContext::ReleaseCurrent() {
    OSMesaMakeCurrent(nullptr, nullptr, 0, 0, 0);
    t_current = nullptr;
    return true;
}

CZGLContext* CZGLContext::Current() {
    return t_current;
}

bool CZGLContext::ResizeBuffer(int32_t width, int32_t height) {
    if (width <= 0 || height <= 0) return false;
    const bool wasCurrent = IsCurrent();
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    // A current context is bound to the new buffer while the old one still exists; if that fails,
    // the old pixels and size stay in use.
    if (wasCurrent && !OSMesaMakeCurrent(static_cast<OSMesaContext>(m_context), pixels.data(),
                                         GL_UNSIGNED_BYTE, width, height))
        return false;
    // Moving the vector keeps its storage address, so the pointer just given to OSMesa stays
    // valid. The new pixels start as zeros; the old image is not carried over.
    m_pixels = std::move(pixels);
    m_width = width;
    m_height = height;
    return true;
}

void* ZGLGetProcAddress(const char* name) {
    return reinterpret_cast<void*>(OSMesaGetProcAddress(name));
}
