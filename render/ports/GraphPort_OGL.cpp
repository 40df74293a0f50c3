/*
 * Implements a drawing port on fixed-function OpenGL that remembers much of the state it sets, so
 * that a repeated switch costs no GL call. SetupPixelFormat and CreateContext prepare the context;
 * once it is current, InitState queries its limits and brings OpenGL and the remembered flags to
 * the same starting point, on which the later methods rely. Matrix stacks live in the port, and
 * OpenGL is given just the top matrix. Turning colour material on may be held back, which is why
 * so many methods call SettleColorMaterial before they act. The update rectangles kept here tell
 * the derived ports what to clear and copy.
 */
#include "render/ports/GraphPort_OGL.h"

#include "foundation/runtime/Result.h"
#include "platform/fonts/FontRaster.h"
#include "render/overlays/GizmoShapes.h"
#include "render/ports/PixelFormatCache.h"
#include "render/ports/TextureUpload.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

using ActiveTextureProc = void (*)(GLenum);
// Looked up once per process and shared by every port.
ActiveTextureProc g_activeTexture = nullptr;

// A plain substring search, so callers may leave the prefix out: "EXT_bgra" is found inside
// "GL_EXT_bgra". A null list contains nothing.
bool HasExtension(const char* extensions, const char* name) {
    return extensions && std::strstr(extensions, name) != nullptr;
}

// The leading decimal number of a version text such as
// "4.5 (Compatibility Profile) Mesa 22.3.6".
float LeadingVersion(const char* text) {
    // glGetString gives null when no context is current; version 0 then claims no feature by
    // version.
    if (!text) return 0.0f;
    float value = 0.0f;
    const char* p = text;
    while (*p >= '0' && *p <= '9') value = value * 10.0f + static_cast<float>(*p++ - '0');
    if (*p == '.') {
        // Each further digit weighs a tenth of the one before. "4.5 (Compatibility" gives 4 + 5 ×
        // 0.1 = 4.5 and stops at the space.
        float scale = 0.1f;
        for (++p; *p >= '0' && *p <= '9'; ++p, scale *= 0.1f) value += static_cast<float>(*p - '0') * scale;
    }
    return value;
}

void GLColor(GLenum pname, const CZColor& c) {
    const float v[4] = {c.r, c.g, c.b, c.a};
    glMaterialfv(GL_FRONT_AND_BACK, pname, v);
}

// Compares exactly, without a tolerance, so the smallest change of a channel is still sent to
// OpenGL.
bool SameColor(const CZColor& a, const CZColor& b) {
    return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}

// The index works as three bits: 1 for normals, 2 for colours, 4 for texture coordinates;
// positions are always there. Format 5 = 4 + 1 is thus GL_T2F_N3F_V3F. Colours are four bytes
// without normals and four floats with them, as OpenGL's own formats define it.
constexpr GLenum kInterleavedFormats[8] = {GL_V3F,     GL_N3F_V3F,     GL_C4UB_V3F,     GL_C4F_N3F_V3F,
                                           GL_T2F_V3F, GL_T2F_N3F_V3F, GL_T2F_C4UB_V3F, GL_T2F_C4F_N3F_V3F};

// Enables exactly the named client arrays.
void ClientArrays(bool vertex, bool normal, bool color, bool texCoord) {
    // Switching the unnamed arrays off matters as much as switching the others on: an array left
    // enabled by an earlier call would still be read by the next draw, through its old pointer.
    const auto set = [](GLenum array, bool on) {
        on ? glEnableClientState(array) : glDisableClientState(array);
    };
    set(GL_VERTEX_ARRAY, vertex);
    set(GL_NORMAL_ARRAY, normal);
    set(GL_COLOR_ARRAY, color);
    set(GL_TEXTURE_COORD_ARRAY, texCoord);
}

}  // namespace

// Sets only how many levels each stack may use. ResetMatrixStacks, reached through InitState, puts
// the depths to 0.
CZGraphPort_OGL::CZGraphPort_OGL() {
    m_modelView.capacity = kModelViewLevels;
    m_projection.capacity = kProjectionLevels;
    for (auto& stack : m_texture) stack.capacity = kTextureLevels;
}

CZGraphPort_OGL::~CZGraphPort_OGL() {
    DestroyContext();
}

// Lets go of the context while it still exists, so that the thread is not left with a destroyed
// one as current, and drops the device context last. A second call finds nothing to do, which lets
// a derived port close first and the destructor run this again.
void CZGraphPort_OGL::DestroyContext() {
    if (m_context && m_context->IsCurrent()) CZGLContext::ReleaseCurrent();
    m_context.reset();
    m_dc.reset();
}

// --- Context ------------------------------------------------------------------

bool CZGraphPort_OGL::SetupPixelFormat(ZGLDeviceContext& dc, bool toWindow, bool hardware,
                                       int32_t accumPreference, int32_t minSamples, int32_t maxSamples,
                                       CZPixelFormatCache& cache) {
    const int32_t index =
        cache.FindFormatIndex(dc, toWindow, hardware, accumPreference, minSamples, maxSamples);
    CZPixelFormatInfo info;
    // Format indices start at 1, so a smaller one means that no format matched.
    if (index < 1 || !dc.Formats().DescribePlain(index, info)) return false;
    m_hardware = info.acceleration != 0;
    // Formats here are all RGBA: no palette is ever needed.
    return dc.SetPixelFormat(index);
}

// Makes the context for the format the device context really has, which need not be the one last
// asked for. The choice between the two share ports follows from that format, so lists and
// textures are shared among contexts of the same acceleration.
bool CZGraphPort_OGL::CreateContext(const ZGLDeviceContext& dc, CZGraphPort_OGL* shareHardware,
                                    CZGraphPort_OGL* shareSoftware) {
    CZPixelFormatInfo info;
    // A target whose format could not be set keeps the one it has.
    if (!dc.Formats().DescribeAttributes(dc.GetPixelFormat(), info) &&
        !dc.Formats().DescribePlain(dc.GetPixelFormat(), info))
        return false;
    // Overwrites what SetupPixelFormat noted, since that format may not have been accepted.
    m_hardware = info.acceleration != 0;
    CZGraphPort_OGL* sharePort = m_hardware ? shareHardware : shareSoftware;
    // A null share port, this port itself or a share port without a context all lead to a context
    // that shares nothing.
    CZGLContext* share = sharePort && sharePort != this ? sharePort->m_context.get() : nullptr;
    m_context = CZGLContext::Create(info, share);
    return m_context != nullptr;
}

bool CZGraphPort_OGL::IsContextCurrent() const {
    return m_context && m_context->IsCurrent();
}

int32_t CZGraphPort_OGL::MakeCurrent() {
    return m_context && m_context->MakeCurrent() ? zr::kOk : zr::kFail;
}

int32_t CZGraphPort_OGL::ReleaseCurrent() {
    // When another port's context is current it is left alone, and the call still counts as a
    // success.
    if (!IsContextCurrent()) return zr::kOk;
    return CZGLContext::ReleaseCurrent() ? zr::kOk : zr::kFail;
}

// Needs this port's context to be current, because it starts with queries. The GL calls and the
// remembered flags are written side by side, without the usual comparison, since the flags may not
// describe a newly made context. A state added to one side has to be added to the other, or later
// switches will be skipped wrongly.
void CZGraphPort_OGL::InitState(int32_t minSamples) {
    m_glVersion = LeadingVersion(reinterpret_cast<const char*>(glGetString(GL_VERSION)));
    const char* ext = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    // Features that became part of the OpenGL core are taken from the version number; the
    // extension list is asked only below that version.
    const bool v12 = m_glVersion >= 1.2f;
    const bool v13 = m_glVersion >= 1.3f;
    if (v12 || HasExtension(ext, "GL_EXT_separate_specular_color")) m_caps |= kCapSeparateSpecular;
    if (v12 || HasExtension(ext, "SGIS_texture_edge_clamp")) m_caps |= kCapEdgeClamp;
    if (v12 || HasExtension(ext, "EXT_texture3D")) m_caps |= kCapTexture3D;
    if (v12 || HasExtension(ext, "EXT_bgra")) m_caps |= kCapBGRA;

    // Stays 1 when multitexturing is absent or glActiveTexture cannot be found. ResetMatrixStacks
    // and SelectTextureUnit call that function only with more than one unit, so they never go
    // through a null pointer.
    GLint units = 1;
    if (v13 || HasExtension(ext, "GL_ARB_multitexture")) {
        if (!g_activeTexture)
            g_activeTexture = reinterpret_cast<ActiveTextureProc>(ZGLGetProcAddress("glActiveTexture"));
        if (g_activeTexture) {
            m_caps |= kCapMultitexture;
            glGetIntegerv(GL_MAX_TEXTURE_UNITS, &units);
        }
    }
    // The port has a fixed number of texture matrix stacks, so units the driver offers beyond
    // kMaxTextureUnits are not used.
    m_unitCount = std::clamp<int32_t>(units, 1, kMaxTextureUnits);
    m_currentUnit = 0;

    if (v13 || HasExtension(ext, "GL_ARB_multisample")) {
        glEnable(GL_MULTISAMPLE);
        GLint buffers = 0, samples = 0;
        glGetIntegerv(GL_SAMPLE_BUFFERS, &buffers);
        glGetIntegerv(GL_SAMPLES, &samples);
        // Multisampling stays on only with a sample buffer, at least 2 samples and no fewer than
        // asked for. With minSamples 4, a buffer of 2 samples switches it off again.
        if (buffers <= 0 || samples < 2 || samples < minSamples) {
            glDisable(GL_MULTISAMPLE);
        } else {
            m_sampleCount = samples;
            m_caps |= kCapMultisample;
        }
    }
    if (v13 || HasExtension(ext, "GL_ARB_texture_cube_map") || HasExtension(ext, "GL_EXT_texture_cube_map"))
        m_caps |= kCapCubeMap;
    if (HasExtension(ext, "GL_EXT_texture_filter_anisotropic")) {
        glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &m_maxAnisotropy);
        m_caps |= kCapAnisotropic;
    }

    SetClearColor(0.0f, 0.0f, 0.0f);
    glClearDepth(1.0);
    glEnable(GL_DEPTH_TEST);
    m_depthTest = true;
    glDepthMask(GL_TRUE);
    m_depthWrite = true;
    // From here on drawing and clearing are limited to the scissor box, which the ports set to
    // their update rectangle.
    glEnable(GL_SCISSOR_TEST);
    m_scissorTest = true;
    glDisable(GL_CULL_FACE);
    m_culling = false;
    glDisable(GL_LIGHTING);
    m_lighting = false;
    glDisable(GL_NORMALIZE);
    glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, 1);
    glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, 0);
    m_twoSided = false;
    // Adds the specular part after texturing, so that highlights are not darkened by the texture.
    if (m_caps & kCapSeparateSpecular)
        glLightModeli(GL_LIGHT_MODEL_COLOR_CONTROL, GL_SEPARATE_SPECULAR_COLOR);
    // OpenGL starts with a faint global ambient light. With it at zero, ambient light comes from
    // the lights alone.
    const float noAmbient[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, noAmbient);
    glDisable(GL_LINE_SMOOTH);
    m_lineSmooth = false;
    glDisable(GL_POINT_SMOOTH);
    m_pointSmooth = false;
    glDisable(GL_BLEND);
    m_blending = false;
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    m_colorWrite = true;
    glShadeModel(GL_SMOOTH);
    m_smooth = true;
    // The tracked properties are named before tracking is enabled; the other way round, the
    // current colour would first go into whatever was tracked until then. With tracking on, a
    // colour call changes ambient and diffuse, which SetColor and SetColorV mirror.
    glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
    glEnable(GL_COLOR_MATERIAL);
    m_colorMaterial = true;
    m_colorMaterialPending = false;
    GLint lights = 0;
    glGetIntegerv(GL_MAX_LIGHTS, &lights);
    m_maxLights = lights;
    glLineWidth(1.0f);
    glPointSize(1.0f);
    m_lineWidth = m_pointSize = 1.0f;
    // Uses m_unitCount, so it has to come after the unit query. It leaves the model-view matrix as
    // the current one.
    ResetMatrixStacks();
    // Pixel rows are taken as tightly packed: a row of 3 RGB pixels is 9 bytes, not padded to 12.
    // Code that needs another alignment puts it back to 1 when done.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);

    GLint accum[3] = {}, color[3] = {};
    glGetIntegerv(GL_ACCUM_RED_BITS, &accum[0]);
    glGetIntegerv(GL_ACCUM_GREEN_BITS, &accum[1]);
    glGetIntegerv(GL_ACCUM_BLUE_BITS, &accum[2]);
    glGetIntegerv(GL_RED_BITS, &color[0]);
    glGetIntegerv(GL_GREEN_BITS, &color[1]);
    glGetIntegerv(GL_BLUE_BITS, &color[2]);
    // OpenGL's own accumulation buffer is used only if it has at least as many bits as the colour
    // buffer in red, green and blue. With 16 bits against 8 it is; with none against 8 the Accum
    // methods work on float images in memory.
    m_hardwareAccum = accum[0] >= color[0] && accum[1] >= color[1] && accum[2] >= color[2];
}

// Empty images are also a signal: AccumAdd and AccumReturn do nothing until AccumLoad has filled
// them again. Ports call this on a resize, so that images of the old size are not used with the
// new one.
void CZGraphPort_OGL::FreeAccumImages() {
    m_accumImage = {};
    m_scratchImage = {};
}

void CZGraphPort_OGL::SetClearColorRGBA(float r, float g, float b, float a) {
    SettleColorMaterial();
    m_clearColor.Set(r, g, b, a);
    glClearColor(r, g, b, a);
    if (m_dc) {
        const auto channel = [](float x) {
            // Scales by 255 and cuts the fraction off, so 0.5 becomes 127. Red ends up in the low
            // byte: the colour (1, 0.5, 0) is stored as 0x00007FFF.
            return static_cast<uint32_t>(static_cast<int32_t>(x * 255.0f)) & 0xFF;
        };
        m_dc->SetBackgroundColor(channel(r) | channel(g) << 8 | channel(b) << 16);
    }
}

// --- Update rectangle -------------------------------------------------------------

namespace {
// An empty rectangle is left out, not merged: its corners, often 0, would otherwise stretch the
// result to the port's origin. Two empty ones give the zero rectangle.
ZRect UnionRect(const ZRect& a, const ZRect& b) {
    const bool aEmpty = a.right <= a.left || a.bottom <= a.top;
    const bool bEmpty = b.right <= b.left || b.bottom <= b.top;
    if (aEmpty) return bEmpty ? ZRect{} : b;
    if (bEmpty) return a;
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
            std::max(a.bottom, b.bottom)};
}
}  // namespace

// Takes the corner pixels of the changed area, both included and with y upwards, and stores a
// rectangle with y downwards whose right and bottom lie one past the last pixel. In a port of 100
// × 50, x 10 to 19 and y 0 to 9 become left 10, top 40, right 20, bottom 50.
void CZGraphPort_OGL::AddDirtyRect(int32_t x0, int32_t x1, int32_t y0, int32_t y1) {
    // Has to be saved before m_update is replaced. The union of both also covers what the last
    // frame drew and this one must erase.
    m_previous = m_update;
    if (x0 < m_width && x1 >= 0 && y0 < m_height && y1 >= 0) {
        x0 = std::max(x0, 0);
        y0 = std::max(y0, 0);
        x1 = std::min(x1, m_width - 1);
        y1 = std::min(y1, m_height - 1);
        m_update = {x0, m_height - 1 - y1, x1 + 1, m_height - y0};
    } else {
        // An area wholly outside the port leaves nothing to draw, while the union below still
        // holds the previous rectangle to be cleaned up.
        m_update = {};
    }
    m_union = UnionRect(m_update, m_previous);
}

void CZGraphPort_OGL::ResetDirtyRect() {
    // m_previous needs no reset, because the next AddDirtyRect takes it from this full rectangle.
    m_update = {0, 0, m_width, m_height};
    m_union = m_update;
}

void CZGraphPort_OGL::Finish() {
    SettleColorMaterial();
    glFinish();
}

// --- Cached switches ---------------------------------------------------------------

namespace {
// Switches a capability when the cached flag differs.
void Switch(bool& cached, bool on, GLenum capability) {
    // Right only as long as the flag mirrors OpenGL. Code that changes the capability directly has
    // to update the flag too.
    if (cached == on) return;
    cached = on;
    on ? glEnable(capability) : glDisable(capability);
}
}  // namespace

// The lighting and two-sided switches leave a held colour material switch waiting, as they neither
// draw nor touch the colour or the material.
void CZGraphPort_OGL::EnableLighting() {
    Switch(m_lighting, true, GL_LIGHTING);
}
void CZGraphPort_OGL::DisableLighting() {
    Switch(m_lighting, false, GL_LIGHTING);
}

void CZGraphPort_OGL::EnableTwoSidedLighting() {
    if (m_twoSided) return;
    m_twoSided = true;
    glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, 1);
}

void CZGraphPort_OGL::DisableTwoSidedLighting() {
    if (!m_twoSided) return;
    m_twoSided = false;
    glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, 0);
}

void CZGraphPort_OGL::SetSmoothShading() {
    SettleColorMaterial();
    if (m_smooth) return;
    m_smooth = true;
    glShadeModel(GL_SMOOTH);
}

void CZGraphPort_OGL::SetFlatShading() {
    SettleColorMaterial();
    if (!m_smooth) return;
    m_smooth = false;
    glShadeModel(GL_FLAT);
}

void CZGraphPort_OGL::SetPointSize(float size) {
    SettleColorMaterial();
    if (size == m_pointSize) return;
    m_pointSize = size;
    glPointSize(size);
}

void CZGraphPort_OGL::SetLineStipple(int32_t factor, uint16_t pattern, bool on) {
    SettleColorMaterial();
    // Factor and pattern are sent even when stippling is being switched off, and nothing is
    // remembered, so each call reaches OpenGL.
    glLineStipple(factor, pattern);
    if (on)
        glEnable(GL_LINE_STIPPLE);
    else
        glDisable(GL_LINE_STIPPLE);
}

void CZGraphPort_OGL::SetLineWidth(float width) {
    SettleColorMaterial();
    if (width == m_lineWidth) return;
    m_lineWidth = width;
    glLineWidth(width);
}

void CZGraphPort_OGL::EnableLineSmooth(bool nicest) {
    SettleColorMaterial();
    // The quality is chosen at the change from off to on. While smoothing is on, a call with
    // another value of nicest has no effect; switch it off first.
    if (m_lineSmooth) return;
    m_lineSmooth = true;
    glEnable(GL_LINE_SMOOTH);
    glHint(GL_LINE_SMOOTH_HINT, nicest ? GL_NICEST : GL_FASTEST);
}

void CZGraphPort_OGL::DisableLineSmooth() {
    SettleColorMaterial();
    Switch(m_lineSmooth, false, GL_LINE_SMOOTH);
}

void CZGraphPort_OGL::EnablePointSmooth(bool nicest) {
    SettleColorMaterial();
    // As for lines, the hint is set only when smoothing goes from off to on.
    if (m_pointSmooth) return;
    m_pointSmooth = true;
    glEnable(GL_POINT_SMOOTH);
    glHint(GL_POINT_SMOOTH_HINT, nicest ? GL_NICEST : GL_FASTEST);
}

void CZGraphPort_OGL::DisablePointSmooth() {
    SettleColorMaterial();
    Switch(m_pointSmooth, false, GL_POINT_SMOOTH);
}

void CZGraphPort_OGL::EnableBlending() {
    SettleColorMaterial();
    if (m_blending) return;
    m_blending = true;
    // The colour mask depends on two flags: red, green and blue follow m_colorWrite, and alpha is
    // written only while blending is off. The four methods for blending and colour writing each
    // rebuild it from both flags, so they may be called in any order. Blending switched on while
    // colour writing is off masks all four channels.
    const GLboolean c = m_colorWrite ? GL_TRUE : GL_FALSE;
    glColorMask(c, c, c, GL_FALSE);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_BLEND);
}

void CZGraphPort_OGL::DisableBlending() {
    SettleColorMaterial();
    if (!m_blending) return;
    m_blending = false;
    const GLboolean c = m_colorWrite ? GL_TRUE : GL_FALSE;
    // Gives alpha back its writes, while red, green and blue stay masked if colour writing is off.
    glColorMask(c, c, c, GL_TRUE);
    glDisable(GL_BLEND);
}

void CZGraphPort_OGL::EnableBackFaceCulling() {
    SettleColorMaterial();
    if (m_culling) return;
    m_culling = true;
    glCullFace(GL_BACK);
    glEnable(GL_CULL_FACE);
}

void CZGraphPort_OGL::DisableBackFaceCulling() {
    SettleColorMaterial();
    Switch(m_culling, false, GL_CULL_FACE);
}

void CZGraphPort_OGL::EnableColorWrite() {
    SettleColorMaterial();
    if (m_colorWrite) return;
    m_colorWrite = true;
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, m_blending ? GL_FALSE : GL_TRUE);
}

void CZGraphPort_OGL::DisableColorWrite() {
    SettleColorMaterial();
    if (!m_colorWrite) return;
    m_colorWrite = false;
    // Alpha is still written here unless blending is on, so switching colour writing off does not
    // protect the alpha channel.
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, m_blending ? GL_FALSE : GL_TRUE);
}

void CZGraphPort_OGL::EnableDepthWrite() {
    SettleColorMaterial();
    if (m_depthWrite) return;
    m_depthWrite = true;
    glDepthMask(GL_TRUE);
}

void CZGraphPort_OGL::DisableDepthWrite() {
    SettleColorMaterial();
    if (!m_depthWrite) return;
    m_depthWrite = false;
    glDepthMask(GL_FALSE);
}

void CZGraphPort_OGL::SetDepthFunc(int32_t code) {
    SettleColorMaterial();
    static constexpr GLenum kFuncs[3] = {GL_LESS, GL_LEQUAL, GL_EQUAL};
    // Code 0 is less, 1 less or equal, 2 equal. Another code keeps the function in force.
    if (code >= 0 && code < 3) glDepthFunc(kFuncs[code]);
}

void CZGraphPort_OGL::EnableDepthTest() {
    SettleColorMaterial();
    Switch(m_depthTest, true, GL_DEPTH_TEST);
}
void CZGraphPort_OGL::DisableDepthTest() {
    SettleColorMaterial();
    Switch(m_depthTest, false, GL_DEPTH_TEST);
}
void CZGraphPort_OGL::EnableScissorTest() {
    SettleColorMaterial();
    Switch(m_scissorTest, true, GL_SCISSOR_TEST);
}
void CZGraphPort_OGL::DisableScissorTest() {
    SettleColorMaterial();
    Switch(m_scissorTest, false, GL_SCISSOR_TEST);
}

// --- Raster and immediate mode -------------------------------------------------------

void CZGraphPort_OGL::SetPolygonMode(int32_t mode) {
    SettleColorMaterial();
    static constexpr GLenum kModes[3] = {GL_POINT, GL_LINE, GL_FILL};
    // Mode 0 draws points, 1 lines, 2 filled polygons, for front and back faces alike; another
    // mode changes nothing.
    if (mode >= 0 && mode < 3) glPolygonMode(GL_FRONT_AND_BACK, kModes[mode]);
}

void CZGraphPort_OGL::SetRasterPos(float x, float y, float z) {
    SettleColorMaterial();
    glRasterPos3f(x, y, z);
}

// Runs draw with the raster position at a point given in normalized device coordinates, -1 to 1
// across the port. OpenGL drops a whole image when its raster position is clipped, so an image
// starting left of or below the port is placed at the edge and then shifted back by pixels. Gives
// false, with nothing drawn, when no part would be visible.
template <typename Draw>
bool CZGraphPort_OGL::DrawAtScreenPosition(int32_t width, int32_t height, const CZVector3& position,
                                           Draw&& draw) {
    SettleColorMaterial();
    float x = position.x, y = position.y;
    int32_t dx = 0, dy = 0;
    if (x < -1.0f) {
        // The range -1 to 1 spans the full width, hence the half; the last 0.5 rounds. In a port
        // 800 wide, x = -1.1 lies 800 × 0.1 × 0.5 = 40 pixels outside.
        dx = static_cast<int32_t>(static_cast<float>(m_width) * (-1.0f - x) * 0.5f + 0.5f);
        x = -1.0f;
    }
    if (y < -1.0f) {
        dy = static_cast<int32_t>(static_cast<float>(m_height) * (-1.0f - y) * 0.5f + 0.5f);
        y = -1.0f;
    }
    const float z = std::clamp(position.z, -1.0f, 1.0f);
    // Either the shift swallows the whole image, or the image starts beyond the right or top edge.
    // Its size must therefore be given in screen pixels.
    if (dx >= width || dy >= height || x > 1.0f || y > 1.0f) return false;
    // Both matrices become the identity, so that the position passes through unchanged. They are
    // restored below, and the model-view matrix is left as the current one whatever was current
    // before.
    MatrixModeProjection();
    PushMatrix();
    LoadIdentity();
    MatrixModeModelView();
    PushMatrix();
    LoadIdentity();
    SetRasterPos(x, y, z);
    // A bitmap of no size draws nothing but still moves the raster position, and this move is not
    // tested for clipping.
    if (dx > 0 || dy > 0)
        glBitmap(0, 0, 0.0f, 0.0f, static_cast<float>(-dx), static_cast<float>(-dy), nullptr);
    draw();
    PopMatrix();
    MatrixModeProjection();
    PopMatrix();
    MatrixModeModelView();
    return true;
}

bool CZGraphPort_OGL::DrawBitmap(int32_t width, int32_t height, int32_t xOrigin, int32_t yOrigin,
                                 const uint8_t* bits, const CZVector3& position) {
    SettleColorMaterial();
    if (!bits || width <= 0 || height <= 0) return false;
    return DrawAtScreenPosition(width, height, position, [&] {
        // Bitmap rows are padded to 4 bytes: 10 pixels need 2 bytes but take 4. The alignment of 1
        // that the other pixel calls expect is put back afterwards.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glBitmap(width, height, static_cast<float>(xOrigin), static_cast<float>(yOrigin), 0.0f, 0.0f, bits);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    });
}

bool CZGraphPort_OGL::DrawPixels(int32_t width, int32_t height, const uint8_t* pixels, int32_t pixelKind,
                                 const CZVector3& position) {
    SettleColorMaterial();
    const int32_t format = ZGLPixelFormat(pixelKind);
    // A negative format stands for a pixel kind that OpenGL has no format for here; nothing is
    // drawn then.
    if (!pixels || width <= 0 || height <= 0 || format < 0) return false;
    return DrawAtScreenPosition(width, height, position, [&] {
        glDrawPixels(width, height, static_cast<GLenum>(format), GL_UNSIGNED_BYTE, pixels);
    });
}

bool CZGraphPort_OGL::DrawPixelsBGR(int32_t width, int32_t height, const uint8_t* bgr, int32_t drawWidth,
                                    int32_t drawHeight, const CZVector3& position) {
    SettleColorMaterial();
    if (!bgr || width <= 0 || height <= 0 || drawWidth <= 0 || drawHeight <= 0) return false;
    // Passes the drawn size, not the source size, because visibility and shift are reckoned in
    // screen pixels.
    return DrawAtScreenPosition(drawWidth, drawHeight, position, [&] {
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        // An image of 100 × 50 drawn at 200 × 100 gets a zoom of 2 both ways. The zoom is reset
        // below, since it would also stretch DrawPixels and AccumReturn.
        glPixelZoom(static_cast<float>(drawWidth) / static_cast<float>(width),
                    static_cast<float>(drawHeight) / static_cast<float>(height));
        glDrawPixels(width, height, GL_BGR_EXT, GL_UNSIGNED_BYTE, bgr);
        glPixelZoom(1.0f, 1.0f);
    });
}

void CZGraphPort_OGL::BeginLineLoop() {
    // The last chance to send a held switch, as OpenGL accepts no glEnable between glBegin and
    // glEnd. Normal, TexCoord, Vertex and End therefore do not settle anything. The same goes for
    // the other Begin methods.
    SettleColorMaterial();
    glBegin(GL_LINE_LOOP);
}
void CZGraphPort_OGL::BeginLineStrip() {
    SettleColorMaterial();
    glBegin(GL_LINE_STRIP);
}
void CZGraphPort_OGL::BeginLines() {
    SettleColorMaterial();
    glBegin(GL_LINES);
}
void CZGraphPort_OGL::BeginPoints() {
    SettleColorMaterial();
    glBegin(GL_POINTS);
}
void CZGraphPort_OGL::BeginTriangles() {
    SettleColorMaterial();
    glBegin(GL_TRIANGLES);
}
void CZGraphPort_OGL::BeginTriangleFan() {
    SettleColorMaterial();
    glBegin(GL_TRIANGLE_FAN);
}
void CZGraphPort_OGL::BeginTrianglesAlt() {
    SettleColorMaterial();
    // The same primitive as BeginTriangles.
    glBegin(GL_TRIANGLES);
}
void CZGraphPort_OGL::BeginQuads() {
    SettleColorMaterial();
    glBegin(GL_QUADS);
}
void CZGraphPort_OGL::BeginQuadStrip() {
    SettleColorMaterial();
    glBegin(GL_QUAD_STRIP);
}

void CZGraphPort_OGL::SetColorV(const CZColor& color) {
    SettleColorMaterial();
    const float rgba[4] = {color.r, color.g, color.b, color.a};
    SetColorV(rgba);
}

void CZGraphPort_OGL::SetColorV(const float* rgba) {
    SettleColorMaterial();
    glColor4fv(rgba);
    // While tracking is on, OpenGL copies the colour into its ambient and diffuse material. The
    // port's copies follow, or SetMaterial would compare against outdated values and leave out a
    // needed change.
    if (m_colorMaterial) m_ambient = m_diffuse = CZColor(rgba[0], rgba[1], rgba[2], rgba[3]);
}

void CZGraphPort_OGL::SetColor(float r, float g, float b, float a) {
    SettleColorMaterial();
    glColor4f(r, g, b, a);
    if (m_colorMaterial) {
        m_ambient.Set(r, g, b, a);
        m_diffuse = m_ambient;
    }
}

void CZGraphPort_OGL::Normal(const float* xyz) {
    glNormal3fv(xyz);
}
void CZGraphPort_OGL::TexCoord(const float* st) {
    glTexCoord2fv(st);
}
void CZGraphPort_OGL::Vertex(const float* xyz) {
    glVertex3fv(xyz);
}
void CZGraphPort_OGL::Vertex3f(float x, float y, float z) {
    glVertex3f(x, y, z);
}
void CZGraphPort_OGL::End() {
    glEnd();
}

// --- Client vertex arrays -------------------------------------------------------------

void CZGraphPort_OGL::DrawPositionArray(uint32_t mode, const float* positions, int32_t count) {
    // Leaves settling to the caller. The positions are three floats each without gaps and are read
    // during the draw call. The vertex pointer keeps pointing at them afterwards, so a later array
    // draw has to set its own arrays first.
    ClientArrays(true, false, false, false);
    glVertexPointer(3, GL_FLOAT, 0, positions);
    glDrawArrays(static_cast<GLenum>(mode), 0, count);
}

void CZGraphPort_OGL::DrawPointArray(const float* positions, int32_t count) {
    SettleColorMaterial();
    // Joins the points into one line strip, in spite of the method's name.
    DrawPositionArray(GL_LINE_STRIP, positions, count);
}

void CZGraphPort_OGL::SetVertexArray(const float* positions, int32_t stride) {
    SettleColorMaterial();
    ClientArrays(true, false, false, false);
    // OpenGL keeps the pointer, not a copy: the positions must stay in place and valid until the
    // draws that use them are done. This holds for all the array setters here. The stride is in
    // bytes from one vertex to the next, 0 meaning tightly packed.
    glVertexPointer(3, GL_FLOAT, stride, positions);
}

void CZGraphPort_OGL::SetColorVertexArrays(const uint8_t* colors, const float* positions, int32_t stride) {
    SettleColorMaterial();
    ClientArrays(true, false, true, false);
    // Four bytes per vertex: red, green, blue, alpha.
    glColorPointer(4, GL_UNSIGNED_BYTE, stride, colors);
    glVertexPointer(3, GL_FLOAT, stride, positions);
}

void CZGraphPort_OGL::SetTexVertexArrays(const float* texCoords, const float* positions, int32_t stride) {
    SettleColorMaterial();
    ClientArrays(true, false, false, true);
    glTexCoordPointer(2, GL_FLOAT, stride, texCoords);
    glVertexPointer(3, GL_FLOAT, stride, positions);
}

void CZGraphPort_OGL::SetTexColorVertexArrays(const float* texCoords, const uint8_t* colors,
                                              const float* positions, int32_t stride) {
    SettleColorMaterial();
    ClientArrays(true, false, true, true);
    glTexCoordPointer(2, GL_FLOAT, stride, texCoords);
    glColorPointer(4, GL_UNSIGNED_BYTE, stride, colors);
    glVertexPointer(3, GL_FLOAT, stride, positions);
}

void CZGraphPort_OGL::SetInterleavedArrays(int32_t format, const void* data, int32_t stride) {
    if (format < 0 || format > 7) return;
    // Enables and disables the client arrays by itself to suit the format, so ClientArrays is not
    // needed. A held colour material switch is settled by the draw call that follows.
    glInterleavedArrays(kInterleavedFormats[format], stride, data);
}

void CZGraphPort_OGL::DrawIndexedPoints(int32_t count, const uint16_t* indices) {
    SettleColorMaterial();
    glDrawElements(GL_POINTS, count, GL_UNSIGNED_SHORT, indices);
}

void CZGraphPort_OGL::DrawIndexedLines(int32_t lineCount, const uint16_t* indices) {
    SettleColorMaterial();
    // The caller counts lines and OpenGL counts indices: 3 lines read 6 indices. Triangles take 3
    // each in the same way, points 1.
    glDrawElements(GL_LINES, 2 * lineCount, GL_UNSIGNED_SHORT, indices);
}

void CZGraphPort_OGL::DrawIndexedTriangles(int32_t triangleCount, const uint16_t* indices) {
    SettleColorMaterial();
    glDrawElements(GL_TRIANGLES, 3 * triangleCount, GL_UNSIGNED_SHORT, indices);
}

void CZGraphPort_OGL::DrawIndexedPoints32(int32_t count, const uint32_t* indices) {
    SettleColorMaterial();
    // The 32-bit variants serve vertex arrays with indices above 65535, the most a 16-bit index
    // can hold.
    glDrawElements(GL_POINTS, count, GL_UNSIGNED_INT, indices);
}

void CZGraphPort_OGL::DrawIndexedLines32(int32_t lineCount, const uint32_t* indices) {
    SettleColorMaterial();
    glDrawElements(GL_LINES, 2 * lineCount, GL_UNSIGNED_INT, indices);
}

void CZGraphPort_OGL::DrawIndexedTriangles32(int32_t triangleCount, const uint32_t* indices) {
    SettleColorMaterial();
    glDrawElements(GL_TRIANGLES, 3 * triangleCount, GL_UNSIGNED_INT, indices);
}

void CZGraphPort_OGL::DrawArrayPoints(int32_t count) {
    SettleColorMaterial();
    glDrawArrays(GL_POINTS, 0, count);
}
void CZGraphPort_OGL::DrawArrayLines(int32_t lineCount) {
    SettleColorMaterial();
    glDrawArrays(GL_LINES, 0, 2 * lineCount);
}
void CZGraphPort_OGL::DrawArrayTriangles(int32_t triangleCount) {
    SettleColorMaterial();
    glDrawArrays(GL_TRIANGLES, 0, 3 * triangleCount);
}
void CZGraphPort_OGL::DrawArrayQuads(int32_t quadCount) {
    SettleColorMaterial();
    // Four vertices per quad, taken in order from the start of the arrays without an index list.
    glDrawArrays(GL_QUADS, 0, 4 * quadCount);
}

// --- Display lists ------------------------------------------------------------------------

int32_t CZGraphPort_OGL::CreateDisplayList() {
    // glGenLists gives 0 when it cannot make a list, so 0 is not a usable list number.
    return static_cast<int32_t>(glGenLists(1));
}
void CZGraphPort_OGL::DeleteDisplayList(int32_t list) {
    glDeleteLists(static_cast<GLuint>(list), 1);
}

void CZGraphPort_OGL::BeginDisplayList(int32_t list, bool execute) {
    // Settled before glNewList, so that a switch held from earlier takes effect now and does not
    // become part of the list.
    SettleColorMaterial();
    // While set, EnableColorMaterial sends its switch at once even if switches are held, so that
    // the list contains it at the right place.
    m_compilingList = true;
    glNewList(static_cast<GLuint>(list), execute ? GL_COMPILE_AND_EXECUTE : GL_COMPILE);
}

void CZGraphPort_OGL::EndDisplayList() {
    SettleColorMaterial();
    m_compilingList = false;
    glEndList();
}
void CZGraphPort_OGL::CallDisplayList(int32_t list) {
    SettleColorMaterial();
    glCallList(static_cast<GLuint>(list));
}

// --- Lights and materials -------------------------------------------------------------------

void CZGraphPort_OGL::SetLight(int32_t index, const CZPortLight& light) {
    SettleColorMaterial();
    // m_maxLights is the limit InitState read from the driver; lights beyond it are ignored here
    // and in EnableLight and DisableLight.
    if (index < 0 || index >= m_maxLights) return;
    const GLenum id = GL_LIGHT0 + static_cast<GLenum>(index);
    if (light.directional) {
        // OpenGL wants the direction towards the light, while the port's light holds the way it
        // shines, hence the signs. A light shining down, (0, -1, 0), is set as (0, 1, 0) with w =
        // 0, which puts it at infinity. OpenGL transforms positions and directions by the
        // model-view matrix of this moment, so that matrix has to be in place before the call.
        const float position[4] = {-light.direction.x, -light.direction.y, -light.direction.z, 0.0f};
        glLightfv(id, GL_POSITION, position);
    } else {
        const float position[4] = {light.position.x, light.position.y, light.position.z, 1.0f};
        glLightfv(id, GL_POSITION, position);
    }
    if (light.spot) {
        const float direction[3] = {light.direction.x, light.direction.y, light.direction.z};
        glLightfv(id, GL_SPOT_DIRECTION, direction);
        // From the full cone angle in radians to OpenGL's half angle in degrees: 1.5708, a right
        // angle, gives 45.
        glLightf(id, GL_SPOT_CUTOFF, light.spotConeAngle * 0.5f * 180.0f / 3.14159265f);
        glLightf(id, GL_SPOT_EXPONENT, light.spotExponentFactor * 128.0f);
    } else {
        // A cutoff of 180 means light in all directions. It is set explicitly because the same
        // index may have held a spot light before.
        glLightf(id, GL_SPOT_CUTOFF, 180.0f);
        glLightf(id, GL_SPOT_EXPONENT, 0.0f);
    }
    // Only point and spot lights fade with distance. Others get the factors 1, 0, 0, which also
    // clears what an earlier light left at this index.
    const bool positional = light.point || light.spot;
    glLightf(id, GL_CONSTANT_ATTENUATION, positional ? light.constantAttenuation : 1.0f);
    glLightf(id, GL_LINEAR_ATTENUATION, positional ? light.linearAttenuation : 0.0f);
    glLightf(id, GL_QUADRATIC_ATTENUATION, positional ? light.quadraticAttenuation : 0.0f);
    const auto color = [id](GLenum pname, const CZColor& c) {
        const float v[4] = {c.r, c.g, c.b, c.a};
        glLightfv(id, pname, v);
    };
    color(GL_AMBIENT, light.ambient);
    color(GL_DIFFUSE, light.diffuse);
    color(GL_SPECULAR, light.specular);
}

void CZGraphPort_OGL::EnableLight(int32_t index) {
    SettleColorMaterial();
    if (index >= 0 && index < m_maxLights) glEnable(GL_LIGHT0 + static_cast<GLenum>(index));
}

void CZGraphPort_OGL::DisableLight(int32_t index) {
    SettleColorMaterial();
    if (index >= 0 && index < m_maxLights) glDisable(GL_LIGHT0 + static_cast<GLenum>(index));
}

void CZGraphPort_OGL::SetMaterial(const CZColor& ambient, const CZColor& diffuse, const CZColor& specular,
                                  const CZColor& emission, float shininess) {
    SettleColorMaterial();
    // Set when OpenGL's material may differ from the port's copies. Each property is then sent
    // whether it seems changed or not; otherwise only differences are.
    const bool all = m_materialDirty;
    const bool ambientChanged = all || !SameColor(ambient, m_ambient);
    const bool diffuseChanged = all || !SameColor(diffuse, m_diffuse);
    if (ambientChanged && diffuseChanged) {
        m_ambient = ambient;
        m_diffuse = diffuse;
        // Equal ambient and diffuse colours need one GL call instead of two.
        if (SameColor(m_ambient, m_diffuse)) {
            GLColor(GL_AMBIENT_AND_DIFFUSE, m_ambient);
        } else {
            GLColor(GL_AMBIENT, m_ambient);
            GLColor(GL_DIFFUSE, m_diffuse);
        }
    } else if (ambientChanged) {
        m_ambient = ambient;
        GLColor(GL_AMBIENT, m_ambient);
    } else if (diffuseChanged) {
        m_diffuse = diffuse;
        GLColor(GL_DIFFUSE, m_diffuse);
    }
    if (all || !SameColor(specular, m_specular)) {
        m_specular = specular;
        GLColor(GL_SPECULAR, m_specular);
    }
    if (all || !SameColor(emission, m_emission)) {
        m_emission = emission;
        GLColor(GL_EMISSION, m_emission);
    }
    if (all || shininess != m_shininess) {
        m_shininess = shininess;
        // The port's shininess runs from 0 to 1 and OpenGL's from 0 to 128, so 0.5 is sent as 64.
        // The copy keeps the unscaled value, which the next comparison expects.
        glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, shininess * 128.0f);
    }
    m_materialDirty = false;
}

void CZGraphPort_OGL::EnableColorMaterial() {
    if (m_colorMaterial) return;
    m_colorMaterial = true;
    // A display list records the switch as it is made.
    if (m_colorMaterialHeld && !m_compilingList) {
        // m_colorMaterial already says on while OpenGL is still off. The switch is made up for by
        // ApplyPendingColorMaterial, or cancelled by DisableColorMaterial at no GL cost.
        m_colorMaterialPending = true;
        return;
    }
    glEnable(GL_COLOR_MATERIAL);
}

void CZGraphPort_OGL::DisableColorMaterial() {
    if (!m_colorMaterial) return;
    m_colorMaterial = false;
    if (m_colorMaterialPending) {
        // Never reached OpenGL: nothing drew, coloured or set a material
        // since it went off there, so the material OpenGL holds is still the
        // one the port last knew.
        m_colorMaterialPending = false;
        return;
    }
    glDisable(GL_COLOR_MATERIAL);
    // OpenGL's material took the colours it tracked.
    m_materialDirty = true;
}

void CZGraphPort_OGL::ApplyPendingColorMaterial() {
    m_colorMaterialPending = false;
    glEnable(GL_COLOR_MATERIAL);
}

void CZGraphPort_OGL::HoldColorMaterial(bool hold) {
    // While held, switching on is put off; switching off is not, unless it cancels a waiting one.
    // Releasing the hold settles what waits, so nothing stays pending beyond it.
    m_colorMaterialHeld = hold;
    if (!hold) SettleColorMaterial();
}

// --- Matrices ---------------------------------------------------------------------------------

void CZGraphPort_OGL::ResetMatrixStacks() {
    // Resetting the counters is enough: OpenGL's own stacks are never pushed by this port, so
    // there is nothing to pop there.
    m_modelView.depth = m_projection.depth = 0;
    m_modelView.overflow = m_projection.overflow = 0;
    for (int32_t i = 0; i < m_unitCount; ++i) {
        m_texture[i].depth = 0;
        m_texture[i].overflow = 0;
        if (i > 0) {
            g_activeTexture(GL_TEXTURE0 + static_cast<GLenum>(i));
            // Set before MatrixModeTexture, which picks the port's stack by the current unit;
            // otherwise the identity would go into the wrong unit's copy.
            m_currentUnit = i;
        }
        MatrixModeTexture();
        LoadIdentity();
    }
    if (m_unitCount > 1) {
        // Later code expects unit 0 to be selected, in OpenGL as in m_currentUnit.
        g_activeTexture(GL_TEXTURE0);
        m_currentUnit = 0;
    }
    MatrixModeProjection();
    LoadIdentity();
    MatrixModeModelView();
    LoadIdentity();
}

void CZGraphPort_OGL::SelectTextureUnit(int32_t unit) {
    // A port with a single unit, the unit already selected and units out of range are all ignored.
    // m_current is not changed, so MatrixModeTexture has to follow before matrix calls can reach
    // the new unit's stack.
    if (m_unitCount <= 1 || unit == m_currentUnit || unit < 0 || unit >= m_unitCount) return;
    g_activeTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
    m_currentUnit = unit;
}

void CZGraphPort_OGL::LoadCurrent() {
    // Replaces the matrix of OpenGL's current mode, so that mode must belong to m_current. The
    // three MatrixMode methods change both together.
    glLoadMatrixf(m_current->Top().Data());
}

void CZGraphPort_OGL::MatrixModeModelView() {
    glMatrixMode(GL_MODELVIEW);
    m_current = &m_modelView;
    // Holds the name used to query the matrix, not the one glMatrixMode takes.
    m_matrixMode = GL_MODELVIEW_MATRIX;
}

void CZGraphPort_OGL::MatrixModeProjection() {
    glMatrixMode(GL_PROJECTION);
    m_current = &m_projection;
    m_matrixMode = GL_PROJECTION_MATRIX;
}

void CZGraphPort_OGL::MatrixModeTexture() {
    glMatrixMode(GL_TEXTURE);
    m_current = &m_texture[m_currentUnit];
    m_matrixMode = GL_TEXTURE_MATRIX;
}

void CZGraphPort_OGL::PushMatrix() {
    if (!m_current || m_current->depth < 0) return;
    MatrixStack& s = *m_current;
    // A push past the last level is only counted: the top goes on being
    // the current matrix, and the matching pop reloads it.
    if (s.depth + 1 >= s.capacity) {
        // With a capacity of 4 the levels are 0 to 3, so a push at depth 3 ends up here.
        ++s.overflow;
        return;
    }
    // The new top equals the old one, which OpenGL already has, so nothing needs to be sent.
    s.levels[s.depth + 1] = s.levels[s.depth];
    ++s.depth;
}

void CZGraphPort_OGL::PopMatrix() {
    if (!m_current || m_current->depth < 0) return;
    MatrixStack& s = *m_current;
    if (s.overflow > 0) {
        // Counted pushes are undone before real levels, which keeps each pop matched to its own
        // push.
        --s.overflow;
    } else if (s.depth > 0) {
        --s.depth;
    } else {
        // A pop at the bottom level is ignored, and OpenGL keeps its matrix.
        return;
    }
    LoadCurrent();
}

void CZGraphPort_OGL::LoadIdentity() {
    glLoadIdentity();
    if (m_current && m_current->depth >= 0) m_current->Top().SetIdentity();
}

void CZGraphPort_OGL::MultMatrix(const CZMatrix4& m) {
    if (!m_current || m_current->depth < 0) return;
    // The product is formed in the port and loaded whole, not multiplied in OpenGL as well, so
    // that the copy and OpenGL's matrix cannot drift apart through rounding.
    m_current->Top().PreMultiply(m);
    LoadCurrent();
}

void CZGraphPort_OGL::MultMatrix(const float* m16) {
    CZMatrix4 m;
    // Expects 16 floats in the memory order that glLoadMatrixf reads, with the translation in
    // elements 12 to 14.
    std::memcpy(m.m, m16, sizeof(m.m));
    MultMatrix(m);
}

void CZGraphPort_OGL::Scale(float x, float y, float z) {
    // Only entries that differ from the identity are written, here and in Translate and Rotate, so
    // a default CZMatrix4 must be the identity.
    CZMatrix4 m;
    m.m[0][0] = x;
    m.m[1][1] = y;
    m.m[2][2] = z;
    MultMatrix(m);
}

void CZGraphPort_OGL::Translate(float x, float y, float z) {
    CZMatrix4 m;
    m.m[3][0] = x;
    m.m[3][1] = y;
    m.m[3][2] = z;
    MultMatrix(m);
}

void CZGraphPort_OGL::Rotate(float degrees, float ax, float ay, float az) {
    CZVector3 axis{ax, ay, az};
    // The formula below holds for an axis of length 1; callers may pass any other length.
    axis.Normalize();
    const float x = axis.x, y = axis.y, z = axis.z;
    const float angle = degrees * 3.14159265f / 180.0f;
    const float c = std::cos(angle), s = std::sin(angle);
    CZMatrix4 m;
    // A counter-clockwise turn about the axis. With 90 degrees about z, c is 0 and s is 1, so the
    // first row becomes (0, 1, 0): the x axis is turned onto the y axis.
    m.m[0][0] = x * x + (1 - x * x) * c;
    m.m[0][1] = x * y * (1 - c) + z * s;
    m.m[0][2] = x * z * (1 - c) - y * s;
    m.m[1][0] = x * y * (1 - c) - z * s;
    m.m[1][1] = y * y + (1 - y * y) * c;
    m.m[1][2] = y * z * (1 - c) + x * s;
    m.m[2][0] = x * z * (1 - c) + y * s;
    m.m[2][1] = y * z * (1 - c) - x * s;
    m.m[2][2] = z * z + (1 - z * z) * c;
    MultMatrix(m);
}

// --- Accumulation --------------------------------------------------------------------------

void CZGraphPort_OGL::AccumLoad(float weight) {
    SettleColorMaterial();
    if (m_hardwareAccum) {
        glAccum(GL_LOAD, weight);
        return;
    }
    if (m_width <= 0 || m_height <= 0) return;
    const size_t size = static_cast<size_t>(m_width) * static_cast<size_t>(m_height) * 3;
    // Both images are sized together, so AccumAdd and AccumReturn can use the scratch image
    // without a check. A port of 640 × 480 takes 921600 floats for each.
    if (m_accumImage.size() != size) {
        m_accumImage.assign(size, 0.0f);
        m_scratchImage.assign(size, 0.0f);
    }
    glReadPixels(0, 0, m_width, m_height, GL_RGB, GL_FLOAT, m_accumImage.data());
    if (weight != 1.0f)
        for (float& v : m_accumImage) v *= weight;
}

void CZGraphPort_OGL::AccumAdd(float weight) {
    SettleColorMaterial();
    if (m_hardwareAccum) {
        glAccum(GL_ACCUM, weight);
        return;
    }
    // Without a preceding AccumLoad there is no sum to add to. The read below relies on the image
    // having the port's present size.
    if (m_accumImage.empty()) return;
    glReadPixels(0, 0, m_width, m_height, GL_RGB, GL_FLOAT, m_scratchImage.data());
    if (weight == 1.0f) {
        for (size_t i = 0; i < m_accumImage.size(); ++i) m_accumImage[i] += m_scratchImage[i];
    } else {
        for (size_t i = 0; i < m_accumImage.size(); ++i) m_accumImage[i] += weight * m_scratchImage[i];
    }
}

void CZGraphPort_OGL::AccumReturn(float weight) {
    SettleColorMaterial();
    if (m_hardwareAccum) {
        glAccum(GL_RETURN, weight);
        return;
    }
    if (m_accumImage.empty()) return;
    // The weighted copy goes into the scratch image, so the sum itself stays intact and can be
    // added to or returned again.
    if (weight != 1.0f)
        for (size_t i = 0; i < m_accumImage.size(); ++i) m_scratchImage[i] = weight * m_accumImage[i];
    // With both matrices at the identity, (-1, -1) is the lower left corner. They are not
    // restored, so the caller has to load its own again before drawing more of the scene.
    MatrixModeProjection();
    LoadIdentity();
    MatrixModeModelView();
    LoadIdentity();
    SetRasterPos(-1.0f, -1.0f, 0.0f);
    // The image is drawn at a depth of its own and would fail the depth test wherever the scene
    // lies nearer.
    glClear(GL_DEPTH_BUFFER_BIT);
    glDrawPixels(m_width, m_height, GL_RGB, GL_FLOAT,
                 weight == 1.0f ? m_accumImage.data() : m_scratchImage.data());
}

// --- Drawing routines -------------------------------------------------------------------------

void CZGraphPort_OGL::DrawAxisCross() {
    SettleColorMaterial();
    ZDrawAxisCross(*this);
}

void CZGraphPort_OGL::DrawQuad(const CZVector3& a, const CZVector3& b, const CZVector3& c,
                               const CZVector3& d) {
    SettleColorMaterial();
    // Goes straight to OpenGL and not through BeginQuads and Vertex, so a derived port's versions
    // of those do not see this quad. The corners must follow each other around its edge.
    glBegin(GL_QUADS);
    for (const CZVector3* p : {&a, &b, &c, &d}) glVertex3f(p->x, p->y, p->z);
    glEnd();
}

void CZGraphPort_OGL::DrawAxisTripod(float length, float c, bool arrowHeads) {
    SettleColorMaterial();
    ZDrawAxisTripod(*this, length, c, arrowHeads);
}

void CZGraphPort_OGL::DrawScreenRect(float left, float bottom, float right, float top, int32_t layer,
                                     bool outline, bool fill, const CZColor& outlineColor,
                                     const CZColor& fillColor) {
    SettleColorMaterial();
    ZDrawScreenRect(*this, left, bottom, right, top, layer, outline, fill, outlineColor, fillColor);
}

void CZGraphPort_OGL::DrawTextBitmapOnLayer(const ZTextBitmap& bitmap, float x, float y, int32_t layer) {
    SettleColorMaterial();
    ZDrawTextBitmapOnLayer(*this, bitmap, x, y, layer);
}

void CZGraphPort_OGL::DrawTextBitmap(const ZTextBitmap& bitmap, float x, float y, float z) {
    SettleColorMaterial();
    ZDrawTextBitmap(*this, bitmap, x, y, z);
}

void CZGraphPort_OGL::DrawWireSphere(float radius) {
    SettleColorMaterial();
    ZDrawWireSphere(*this, radius);
}
void CZGraphPort_OGL::DrawWireCone(float baseRadius, float height) {
    SettleColorMaterial();
    ZDrawWireCone(*this, baseRadius, height, true);
}
void CZGraphPort_OGL::DrawWirePyramid() {
    SettleColorMaterial();
    ZDrawWirePyramid(*this, 1.0f);
}

void CZGraphPort_OGL::DrawSelectionBox(const CZBox3D* box, bool highlighted) {
    SettleColorMaterial();
    ZDrawSelectionBox(*this, box, highlighted);
}
