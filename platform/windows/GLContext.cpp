#include "platform/windows/GLContext.h"

// The buffer-object entry points (OpenGL 1.5) are named in glext.h.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/osmesa.h>

#include <algorithm>
#include <array>
#include <map>
#include <mutex>

namespace {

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
std::map<const ZHostWindow*, int32_t>& WindowFormats() {
    static std::map<const ZHostWindow*, int32_t> formats;
    return formats;
}

thread_local CZGLContext* t_current = nullptr;

// --- The pool of released contexts ----------------------------------------------
// Groups whose contexts were all released, the most recent last; at most
// kMaxIdleGroups are kept (the oldest group's contexts are destroyed), and at
// most kMaxIdlePerGroup released contexts in one group. The pool is never
// freed: its contexts stay reachable until the process ends.
constexpr size_t kMaxIdleGroups = 4;
constexpr size_t kMaxIdlePerGroup = 8;
std::mutex g_poolLock;
std::vector<std::shared_ptr<ZGLShareGroup>>& IdleGroups() {
    static auto* groups = new std::vector<std::shared_ptr<ZGLShareGroup>>;
    return *groups;
}
std::atomic<int32_t> g_idleCount{0};

void ResetMatrixStack(GLenum mode, GLenum depthQuery) {
    glMatrixMode(mode);
    GLint depth = 1;
    glGetIntegerv(depthQuery, &depth);
    for (; depth > 1; --depth) glPopMatrix();
    glLoadIdentity();
}

// Deletes the names 1 … last of one kind (names that name nothing are skipped by GL).
template <typename Delete>
void DeleteNamesUpTo(GLuint last, Delete deleteNames) {
    std::array<GLuint, 1024> names;
    for (GLuint first = 1; first <= last && first != 0;) {
        const GLuint count = std::min<GLuint>(static_cast<GLuint>(names.size()), last - first + 1);
        for (GLuint i = 0; i < count; ++i) names[i] = first + i;
        deleteNames(static_cast<GLsizei>(count), names.data());
        first += count;
    }
}

GLint LevelCount(GLenum maxSizeQuery) {
    GLint size = 1, levels = 1;
    glGetIntegerv(maxSizeQuery, &size);
    while (size > 1) {
        size >>= 1;
        ++levels;
    }
    return levels;
}

// With a context of a group current whose every context was released: the
// group's textures, display lists and buffer objects are deleted, and the
// default textures (which the group's contexts share) lose their images.
// GL hands out new names above every name it has handed out (Mesa never
// reuses a name), so the names below a new one are all there can be.
void DeleteGroupObjects() {
    GLuint next = 0;
    glGenBuffers(1, &next);
    DeleteNamesUpTo(next, [](GLsizei n, const GLuint* names) { glDeleteBuffers(n, names); });
    glGenTextures(1, &next);
    DeleteNamesUpTo(next, [](GLsizei n, const GLuint* names) { glDeleteTextures(n, names); });
    if (const GLuint list = glGenLists(1)) glDeleteLists(1, static_cast<GLsizei>(list));

    for (const GLenum target :
         {GL_TEXTURE_1D, GL_TEXTURE_2D, GL_TEXTURE_3D, GL_TEXTURE_CUBE_MAP, GL_TEXTURE_RECTANGLE})
        glBindTexture(target, 0);
    const GLint levels = LevelCount(GL_MAX_TEXTURE_SIZE);
    for (GLint level = 0; level < levels; ++level) {
        glTexImage1D(GL_TEXTURE_1D, level, GL_RGBA, 0, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glTexImage2D(GL_TEXTURE_2D, level, GL_RGBA, 0, 0, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    }
    for (GLint level = 0, n = LevelCount(GL_MAX_3D_TEXTURE_SIZE); level < n; ++level)
        glTexImage3D(GL_TEXTURE_3D, level, GL_RGBA, 0, 0, 0, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    for (GLint level = 0, n = LevelCount(GL_MAX_CUBE_MAP_TEXTURE_SIZE); level < n; ++level)
        for (GLenum face = 0; face < 6; ++face)
            glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, level, GL_RGBA, 0, 0, 0, GL_RGBA,
                         GL_UNSIGNED_BYTE, nullptr);
    glTexImage2D(GL_TEXTURE_RECTANGLE, 0, GL_RGBA, 0, 0, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
}

// With a released context current: its state returns to a new context's (see
// CZGLContext), after the group's objects are deleted when deleteObjects is
// set. False when the defaults saved on its attribute stacks are gone.
bool ResetContextState(bool deleteObjects) {
    GLint list = 0;
    glGetIntegerv(GL_LIST_INDEX, &list);
    if (list != 0) glEndList();
    // Rendering again, the name stack empty (only selection mode can empty
    // it), and no selection or feedback buffer: the user's are freed.
    std::array<GLuint, 64> hits;
    glRenderMode(GL_RENDER);
    glSelectBuffer(static_cast<GLsizei>(hits.size()), hits.data());
    glRenderMode(GL_SELECT);
    glInitNames();
    glRenderMode(GL_RENDER);
    glSelectBuffer(0, nullptr);
    glFeedbackBuffer(0, GL_2D, nullptr);

    GLint coordUnits = 1;
    glGetIntegerv(GL_MAX_TEXTURE_COORDS, &coordUnits);
    for (GLint unit = 0; unit < coordUnits; ++unit) {
        glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
        ResetMatrixStack(GL_TEXTURE, GL_TEXTURE_STACK_DEPTH);
    }
    glActiveTexture(GL_TEXTURE0);
    ResetMatrixStack(GL_PROJECTION, GL_PROJECTION_STACK_DEPTH);
    ResetMatrixStack(GL_MODELVIEW, GL_MODELVIEW_STACK_DEPTH);

    if (deleteObjects) DeleteGroupObjects();

    // Every attribute group back to the defaults saved at the first make-current.
    GLint depth = 0, clientDepth = 0;
    glGetIntegerv(GL_ATTRIB_STACK_DEPTH, &depth);
    glGetIntegerv(GL_CLIENT_ATTRIB_STACK_DEPTH, &clientDepth);
    if (depth < 1 || clientDepth < 1) return false;
    for (; depth > 0; --depth) glPopAttrib();
    for (; clientDepth > 0; --clientDepth) glPopClientAttrib();
    // The pixel maps are in no attribute group: one entry of 0 each.
    const GLfloat zero = 0;
    for (const GLenum map :
         {GL_PIXEL_MAP_I_TO_I, GL_PIXEL_MAP_S_TO_S, GL_PIXEL_MAP_I_TO_R, GL_PIXEL_MAP_I_TO_G,
          GL_PIXEL_MAP_I_TO_B, GL_PIXEL_MAP_I_TO_A, GL_PIXEL_MAP_R_TO_R, GL_PIXEL_MAP_G_TO_G,
          GL_PIXEL_MAP_B_TO_B, GL_PIXEL_MAP_A_TO_A})
        glPixelMapfv(map, 1, &zero);
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glPushClientAttrib(GL_CLIENT_ALL_ATTRIB_BITS);
    // No error left for the next user to read (GL keeps at most one a kind).
    for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
    }
    return true;
}

void DestroyIdle(void* context) {
    OSMesaDestroyContext(static_cast<OSMesaContext>(context));
    --g_idleCount;
}

// The scratch colour buffer a released context is made current on when its
// own is gone.
uint8_t g_scratchPixel[4];

}  // namespace

const ZGLFormatTable& ZGLFormatTable::Offscreen() {
    static const ZGLFormatTable table(OffscreenFormats(), true, 32);
    return table;
}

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

bool ZGLFormatTable::Choose(const ZGLFormatRequest& request, int32_t maxResults,
                            std::vector<int32_t>& out) const {
    out.clear();
    if (!m_attributeChooser) return false;
    for (int32_t i = 0; i < Count() && static_cast<int32_t>(out.size()) < maxResults; ++i) {
        const CZPixelFormatInfo& f = m_formats[i];
        if (!f.supportsOpenGL || !f.rgba || f.stereo) continue;
        if (request.toWindow ? !f.windowDoubleBuffered : !f.bitmapWithGDI) continue;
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
    WindowFormats().erase(window);
}

int32_t ZGLDeviceContext::GetPixelFormat() const {
    if (!m_window) return m_bitmapFormat;
    std::lock_guard lock(g_windowFormatsLock);
    const auto it = WindowFormats().find(m_window);
    return it == WindowFormats().end() ? 0 : it->second;
}

bool ZGLDeviceContext::SetPixelFormat(int32_t index) {
    if (index < 1 || index > m_table->Count()) return false;
    if (!m_window) {
        if (m_bitmapFormat != 0 && m_bitmapFormat != index) return false;
        m_bitmapFormat = index;
        return true;
    }
    std::lock_guard lock(g_windowFormatsLock);
    auto [it, inserted] = WindowFormats().try_emplace(m_window, index);
    return inserted || it->second == index;
}

CZGLContext::~CZGLContext() {
    Release();
}

void CZGLContext::Release() {
    if (!m_context) return;
    auto* context = static_cast<OSMesaContext>(m_context);
    m_context = nullptr;
    CZGLContext* const previous = t_current == this ? nullptr : t_current;
    std::lock_guard lock(g_poolLock);
    const bool lastOfGroup = --m_group->m_liveContexts == 0;
    std::vector<ZGLShareGroup::Idle>& idle = m_group->m_idle;
    // A context never made current holds nothing of the renderer's yet: it
    // goes for good. So does one whose defaults its user popped, or one
    // beyond what a group keeps.
    bool keep = m_defaultsSaved && idle.size() < kMaxIdlePerGroup &&
                OSMesaMakeCurrent(context, m_pixels.data(), GL_UNSIGNED_BYTE, m_width, m_height);
    bool objectsDeleted = false;
    if (keep) {
        keep = ResetContextState(lastOfGroup);
        objectsDeleted = keep && lastOfGroup;
    }
    if (keep) {
        idle.push_back({context, m_depthBits, m_stencilBits, m_accumBits});
        ++g_idleCount;
    } else {
        OSMesaMakeCurrent(nullptr, nullptr, 0, 0, 0);
        OSMesaDestroyContext(context);
    }
    if (lastOfGroup && !idle.empty() && !objectsDeleted) {
        // The group's objects go with a context of the group kept earlier.
        if (OSMesaMakeCurrent(static_cast<OSMesaContext>(idle.back().context), g_scratchPixel,
                              GL_UNSIGNED_BYTE, 1, 1)) {
            DeleteGroupObjects();
            for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
            }
        } else {
            for (ZGLShareGroup::Idle& kept : idle) DestroyIdle(kept.context);
            idle.clear();
        }
    }
    // The thread's current context as it was.
    OSMesaMakeCurrent(nullptr, nullptr, 0, 0, 0);
    t_current = nullptr;
    if (previous) previous->MakeCurrent();
    if (lastOfGroup && !idle.empty()) {
        std::vector<std::shared_ptr<ZGLShareGroup>>& groups = IdleGroups();
        groups.push_back(m_group);
        if (groups.size() > kMaxIdleGroups) {
            for (ZGLShareGroup::Idle& kept : groups.front()->m_idle) DestroyIdle(kept.context);
            groups.front()->m_idle.clear();
            groups.erase(groups.begin());
        }
    }
}

int32_t CZGLContext::IdleCount() {
    return g_idleCount.load();
}

std::unique_ptr<CZGLContext> CZGLContext::Create(const CZPixelFormatInfo& format, CZGLContext* share) {
    std::unique_ptr<CZGLContext> result(new CZGLContext);
    result->m_depthBits = format.depthBits;
    result->m_stencilBits = format.stencilBits;
    result->m_accumBits = format.accumBits;
    result->m_width = result->m_height = 1;
    result->m_pixels.assign(4, 0);
    const auto fits = [&](const ZGLShareGroup::Idle& idle) {
        return idle.depthBits == format.depthBits && idle.stencilBits == format.stencilBits &&
               idle.accumBits == format.accumBits;
    };
    {
        std::lock_guard lock(g_poolLock);
        if (share && share->m_group) {
            // A released context of the sharing context's group.
            std::vector<ZGLShareGroup::Idle>& idle = share->m_group->m_idle;
            if (const auto it = std::find_if(idle.begin(), idle.end(), fits); it != idle.end()) {
                result->m_context = it->context;
                idle.erase(it);
                result->m_group = share->m_group;
            }
        } else if (!share) {
            // A context of a group that died, the most recent first: its
            // other contexts come along, as a new group's.
            std::vector<std::shared_ptr<ZGLShareGroup>>& groups = IdleGroups();
            for (auto group = groups.rbegin(); group != groups.rend(); ++group) {
                std::vector<ZGLShareGroup::Idle>& idle = (*group)->m_idle;
                const auto it = std::find_if(idle.begin(), idle.end(), fits);
                if (it == idle.end()) continue;
                result->m_context = it->context;
                idle.erase(it);
                result->m_group = std::make_shared<ZGLShareGroup>();
                result->m_group->m_idle = std::move(idle);
                groups.erase(std::next(group).base());
                break;
            }
        }
        if (result->m_context) {
            --g_idleCount;
            ++result->m_group->m_liveContexts;
            result->m_defaultsSaved = true;
            result->m_reused = true;
            return result;
        }
    }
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
    result->m_context = context;
    result->m_group = share && share->m_group ? share->m_group : std::make_shared<ZGLShareGroup>();
    std::lock_guard lock(g_poolLock);
    ++result->m_group->m_liveContexts;
    return result;
}

bool CZGLContext::MakeCurrent() {
    if (!OSMesaMakeCurrent(static_cast<OSMesaContext>(m_context), m_pixels.data(), GL_UNSIGNED_BYTE, m_width,
                           m_height))
        return false;
    t_current = this;
    if (!m_defaultsSaved) {
        // A new context's state, for the context's next user.
        glPushAttrib(GL_ALL_ATTRIB_BITS);
        glPushClientAttrib(GL_CLIENT_ALL_ATTRIB_BITS);
        m_defaultsSaved = true;
    } else if (m_reused) {
        // As a new context takes them at its first make-current.
        glViewport(0, 0, m_width, m_height);
        glScissor(0, 0, m_width, m_height);
    }
    m_reused = false;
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
    if (wasCurrent && !OSMesaMakeCurrent(static_cast<OSMesaContext>(m_context), pixels.data(),
                                         GL_UNSIGNED_BYTE, width, height))
        return false;
    m_pixels = std::move(pixels);
    m_width = width;
    m_height = height;
    return true;
}

void* ZGLGetProcAddress(const char* name) {
    return reinterpret_cast<void*>(OSMesaGetProcAddress(name));
}
