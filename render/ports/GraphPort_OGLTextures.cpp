// The texture work of the OpenGL port: creation and size fitting, cube maps,
// texture units and combiners.
#include "foundation/runtime/Result.h"
#include "render/ports/GraphPort_OGL.h"
#include "render/ports/TextureUpload.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glu.h>

#include <algorithm>
#include <vector>

namespace {

// Creates, updates, binds and combines 2D and cube map textures with direct OpenGL calls, leaving
// size fitting and format codes to helper functions. A successful creation returns the OpenGL name
// as an int32_t and leaves the texture bound, so the wrap and filter setters, which act on the 2D
// texture bound to the current unit, can follow directly. For multitexturing a unit is selected,
// SetupTextureUnit binds and enables its target, SetCombineSources picks the inputs, and
// SetCombineMode undoes the setup when given the same mapping. In this code only BindTexture and
// UnbindTexture move m_bindCount.
GLuint NewTextureName() {
    GLuint name = 0;
    glGenTextures(1, &name);
    return name;
}

void DeleteName(GLuint name) {
    glDeleteTextures(1, &name);
}

// Switches texture coordinate generation on S and T, and on R too when r is true, which cube maps
// need for their three-part direction. The mode is read only when switching on, so callers pass 0
// to switch off. Use the same r for both, or generation on R stays enabled.
void SetGeneration(GLenum mode, bool r, bool on) {
    const GLenum coords[3] = {GL_S, GL_T, GL_R};
    const GLenum caps[3] = {GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T, GL_TEXTURE_GEN_R};
    for (int i = 0; i < (r ? 3 : 2); ++i) {
        if (on) {
            glTexGeni(coords[i], GL_TEXTURE_GEN_MODE, static_cast<GLint>(mode));
            glEnable(caps[i]);
        } else {
            glDisable(caps[i]);
        }
    }
}

}  // namespace

int32_t CZGraphPort_OGL::CreateTexture(int32_t width, int32_t height, const uint8_t* pixels,
                                       int32_t pixelKind, int32_t bytesPerPixel, bool mipmapped) {
    const GLuint name = NewTextureName();
    glBindTexture(GL_TEXTURE_2D, name);
    const int32_t result = mipmapped ? ZBuildMipmappedTexture(width, height, pixels, pixelKind)
                                     : ZUploadFittedTexture(width, height, pixels, pixelKind, bytesPerPixel);
    // Deleting the bound name also returns the binding to texture 0, so a failed creation leaves
    // neither a name nor a half-built texture behind.
    if (result != zr::kOk) {
        DeleteName(name);
        return -1;
    }
    return static_cast<int32_t>(name);
}

void CZGraphPort_OGL::DeleteTexture(int32_t texture) {
    // Skips the -1 of a failed creation, which the cast would turn into a large unsigned name.
    if (texture > 0) DeleteName(static_cast<GLuint>(texture));
}

void CZGraphPort_OGL::UpdateTextureImage(int32_t texture, int32_t width, int32_t height,
                                         const uint8_t* pixels, int32_t pixelKind) {
    int32_t w = 0, h = 0;
    if (texture < 0 || !pixels || ZFitTextureSize(width, height, pixelKind, false, w, h) != zr::kOk) return;
    // glTexSubImage2D cannot resize a texture. An image whose fitted size differs from its own was
    // not stored at that size, so the update is dropped without touching the texture.
    if (w != width || h != height) return;
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture));
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, static_cast<GLenum>(ZGLPixelFormat(pixelKind)),
                    GL_UNSIGNED_BYTE, pixels);
}

int32_t CZGraphPort_OGL::CreateTextureBGR(int32_t width, int32_t height, const uint8_t* bgr) {
    const GLuint name = NewTextureName();
    glBindTexture(GL_TEXTURE_2D, name);
    // No fitting here: the size goes to OpenGL as given, and a null bgr reserves storage with
    // undefined contents. Only level 0 is made, while OpenGL's default minification filter expects
    // mipmaps, so set a filter without mipmaps, such as SetLinearFilter(0), before drawing.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, width, height, 0, GL_BGR_EXT, GL_UNSIGNED_BYTE, bgr);
    return static_cast<int32_t>(name);
}

void CZGraphPort_OGL::UpdateTextureBGR(int32_t texture, int32_t width, int32_t height, const uint8_t* bgr) {
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture));
    // With a null bgr the texture is still bound; only the upload is skipped.
    if (bgr) glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_BGR_EXT, GL_UNSIGNED_BYTE, bgr);
}

void CZGraphPort_OGL::BindTexture(int32_t texture) {
    // Counts calls, not distinct textures: IsTextureBound turns false again only after as many
    // UnbindTexture calls.
    ++m_bindCount;
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture));
    glEnable(GL_TEXTURE_2D);
}

void CZGraphPort_OGL::UnbindTexture(int32_t) {
    glDisable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, 0);
    --m_bindCount;
}

void CZGraphPort_OGL::SetTextureEnvMode(int32_t code) {
    const int32_t mode = ZGLTextureEnvMode(code);
    // A negative mode means the code has no OpenGL equivalent; the current mode then stays.
    if (mode >= 0) glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, mode);
}

void CZGraphPort_OGL::SetTextureWrap(bool repeatS, bool repeatT) {
    // GL_CLAMP can blend the border colour into the edge texels under linear filtering;
    // GL_CLAMP_TO_EDGE does not, so it is preferred where the driver has it.
    const GLint clamp = (m_caps & kCapEdgeClamp) ? GL_CLAMP_TO_EDGE : GL_CLAMP;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, repeatS ? GL_REPEAT : clamp);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, repeatT ? GL_REPEAT : clamp);
}

void CZGraphPort_OGL::SetLinearFilter(int32_t mipmapped) {
    // The hint belongs to the context, not to the texture, so the last filter call decides it for
    // later drawing too, unlike the parameters below.
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_DONT_CARE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, mipmapped ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
    if (mipmapped && (m_caps & kCapAnisotropic))
        glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, m_maxAnisotropy);
}

void CZGraphPort_OGL::SetNearestFilter(int32_t mipmapped) {
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, mipmapped ? GL_NEAREST_MIPMAP_NEAREST : GL_NEAREST);
}

void CZGraphPort_OGL::SetTextureBorderColor(const float* rgba) {
    glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, rgba);
}

void CZGraphPort_OGL::EnableSphereMap() {
    SetGeneration(GL_SPHERE_MAP, false, true);
}

void CZGraphPort_OGL::DisableSphereMap() {
    SetGeneration(0, false, false);
}

int32_t CZGraphPort_OGL::CreateTextureFromImage(int32_t faceSize, const uint8_t* pixels, int32_t pixelKind,
                                                int32_t bytesPerPixel, bool mipmapped) {
    return CreateCubeMap(faceSize, pixels, pixelKind, bytesPerPixel, mipmapped);
}

// Takes six square faces stacked in one image, faceSize wide and 6 * faceSize high, and returns
// the name or -1. Fitting and scaling come before the bind, so a failure there leaves the current
// cube map binding alone.
int32_t CZGraphPort_OGL::CreateCubeMap(int32_t faceSize, const uint8_t* pixels, int32_t pixelKind,
                                       int32_t bytesPerPixel, bool mipmapped) {
    // The upper limit of 16384 also keeps 6 * faceSize, at most 98304, well within int32_t.
    if (!pixels || faceSize <= 0 || faceSize > (1 << 14)) return -1;
    const GLuint name = NewTextureName();
    int32_t fitted = 0, unused = 0;
    if (ZFitTextureSize(faceSize, faceSize, pixelKind, true, fitted, unused) != zr::kOk) {
        DeleteName(name);
        return -1;
    }
    std::vector<uint8_t> scaled;
    const uint8_t* data = pixels;
    if (fitted != faceSize) {
        // Takes the larger of the two pixel sizes, so the buffer holds what gluScaleImage writes
        // even if bytesPerPixel is too small. Faces fitted to 64 at 4 bytes need 64 * 64 * 6 * 4 =
        // 98304 bytes.
        const size_t pixelBytes = static_cast<size_t>(std::max(bytesPerPixel, ZGLComponentCount(pixelKind)));
        scaled.resize(static_cast<size_t>(fitted) * static_cast<size_t>(fitted) * 6 * pixelBytes);
        // Scales the whole stack in one call: if 100 were fitted to 128, a 100 x 600 image would
        // become 128 x 768, with the faces still in order.
        if (gluScaleImage(static_cast<GLenum>(ZGLPixelFormat(pixelKind)), faceSize, 6 * faceSize,
                          GL_UNSIGNED_BYTE, pixels, fitted, 6 * fitted, GL_UNSIGNED_BYTE,
                          scaled.data()) != 0) {
            DeleteName(name);
            return -1;
        }
        data = scaled.data();
    }
    glBindTexture(GL_TEXTURE_CUBE_MAP, name);
    const int32_t result = mipmapped ? ZUploadMipmappedCubeMap(fitted, data, pixelKind)
                                     : ZUploadCubeMap(fitted, data, pixelKind);
    if (result != zr::kOk) {
        DeleteName(name);
        return -1;
    }
    // Clamped on all three axes, since repeating would blend texels from the opposite side of a
    // face along its edges.
    const GLint clamp = (m_caps & kCapEdgeClamp) ? GL_CLAMP_TO_EDGE : GL_CLAMP;
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_S, clamp);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_T, clamp);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_R, clamp);
    return static_cast<int32_t>(name);
}

// Sets up the current unit. Mappings 0 and 1 use a plain 2D texture, 2 adds sphere mapping and 3 a
// reflection cube map; a texture of -1 keeps the one already bound. The sources are not set here,
// and m_bindCount does not change, so IsTextureBound does not reflect this setup.
void CZGraphPort_OGL::SetupTextureUnit(int32_t combineMode, int32_t texture, const float* envColor,
                                       int32_t mapping) {
    switch (mapping) {
        case 0:
        case 1:
        case 2:
            if (texture != -1) glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture));
            glEnable(GL_TEXTURE_2D);
            if (mapping == 2) SetGeneration(GL_SPHERE_MAP, false, true);
            break;
        case 3:
            if (texture != -1) glBindTexture(GL_TEXTURE_CUBE_MAP, static_cast<GLuint>(texture));
            glEnable(GL_TEXTURE_CUBE_MAP);
            SetGeneration(GL_REFLECTION_MAP, true, true);
            break;
        default:
            break;
    }
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
    if (combineMode == 0) glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, GL_MODULATE);
    // Interpolation gives source0 * source2 + source1 * (1 - source2): with 0.8, 0.4 and a weight
    // of 0.25 the result is 0.2 + 0.3 = 0.5. Other combineMode values keep the previous function.
    if (combineMode == 1) glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, GL_INTERPOLATE);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_RGB, GL_SRC_COLOR);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND1_RGB, GL_SRC_COLOR);
    // OpenGL's default for this operand is the source's alpha; the colour gives red, green and
    // blue their own weights.
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND2_RGB, GL_SRC_COLOR);
    if (envColor) glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, envColor);
}

void CZGraphPort_OGL::SetupTextureUnit(int32_t unit, int32_t texture, const CZColor& constant,
                                       int32_t mapping) {
    // Must come first: bindings, enables and environment settings below apply to the selected
    // unit.
    SelectTextureUnit(unit);
    const float color[4] = {constant.r, constant.g, constant.b, constant.a};
    SetupTextureUnit(1, texture, color, mapping);
}

void CZGraphPort_OGL::DisableTextureUnit(int32_t unit) {
    SelectTextureUnit(unit);
    // Mapping 3 touches only the cube map and its generation; a unit set up with mapping 0 to 2 is
    // undone by SetCombineMode with that mapping.
    SetCombineMode(3);
}

void CZGraphPort_OGL::SetCombineSources(int32_t source0, int32_t source1, int32_t source2) {
    const GLenum names[3] = {GL_SOURCE0_RGB, GL_SOURCE1_RGB, GL_SOURCE2_RGB};
    const int32_t codes[3] = {source0, source1, source2};
    for (int i = 0; i < 3; ++i) {
        const int32_t source = ZGLCombineSource(codes[i], m_unitCount);
        // An unmapped code leaves its own slot as it was, while the other slots are still set.
        if (source >= 0) glTexEnvi(GL_TEXTURE_ENV, names[i], source);
    }
}

void CZGraphPort_OGL::SetCombineMode(int32_t mapping) {
    // Only the combine function goes back to modulate; the environment mode stays GL_COMBINE.
    glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, GL_MODULATE);
    switch (mapping) {
        case 0:
        case 1:
        case 2:
            glDisable(GL_TEXTURE_2D);
            glBindTexture(GL_TEXTURE_2D, 0);
            if (mapping == 2) SetGeneration(0, false, false);
            break;
        case 3:
            // An enabled cube map takes precedence over a 2D texture on the same unit, so leaving
            // it on would hide a later BindTexture.
            glDisable(GL_TEXTURE_CUBE_MAP);
            SetGeneration(0, true, false);
            glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
            break;
        default:
            break;
    }
}
