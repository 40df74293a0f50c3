/*
 * Turns pixel buffers into OpenGL textures, with a table that gives each pixel kind its formats.
 * The upload functions look the kind up, reject one the table lacks, and write to the texture
 * already bound. ZUploadFittedTexture first asks ZFitTextureSize for a size the driver accepts and
 * scales the pixels when it differs, while the mipmap functions leave sizing to GLU. The cube map
 * functions cut one stacked image into six faces.
 */
#include "render/ports/TextureUpload.h"

#include "foundation/runtime/Result.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <algorithm>
#include <vector>

namespace {

// An internal format of -1 marks a kind that makes no texture. The mipmap functions pass the
// component count to GLU as the internal format, which OpenGL accepts as a number from 1 to 4.
struct KindFormats {
    GLint pixelFormat;
    GLint internalFormat;
    int32_t components;
};

// Kinds 1-9. Red, green and blue alone go into an RGB texture, in their own
// channel; colour-index pixels make no texture.
constexpr KindFormats kKinds[9] = {
    {GL_COLOR_INDEX, -1, 1},
    {GL_RGB, GL_RGB, 3},
    {GL_RGBA, GL_RGBA, 4},
    {GL_RED, GL_RGB, 1},
    {GL_GREEN, GL_RGB, 1},
    {GL_BLUE, GL_RGB, 1},
    {GL_ALPHA, GL_ALPHA, 1},
    {GL_LUMINANCE, GL_LUMINANCE, 1},
    {GL_LUMINANCE_ALPHA, GL_LUMINANCE_ALPHA, 2},
};

const KindFormats* Kind(int32_t kind) {
    return kind >= 1 && kind <= 9 ? &kKinds[kind - 1] : nullptr;
}

// 300 gives 512, 256 stays, and 0 or less gives 1. The limit of 2^30 stops the shift before it
// overflows a signed 32-bit value.
int32_t NextPowerOfTwo(int32_t v) {
    int32_t p = 1;
    while (p < v && p < (1 << 30)) p <<= 1;
    return p;
}

// The order follows the stacked image and differs from OpenGL's own face numbering, so a face
// cannot be computed by adding to the first constant.
constexpr GLenum kCubeFaces[6] = {GL_TEXTURE_CUBE_MAP_NEGATIVE_Z, GL_TEXTURE_CUBE_MAP_POSITIVE_Z,
                                  GL_TEXTURE_CUBE_MAP_NEGATIVE_Y, GL_TEXTURE_CUBE_MAP_POSITIVE_Y,
                                  GL_TEXTURE_CUBE_MAP_NEGATIVE_X, GL_TEXTURE_CUBE_MAP_POSITIVE_X};

}  // namespace

int32_t ZGLPixelFormat(int32_t kind) {
    const KindFormats* k = Kind(kind);
    return k ? k->pixelFormat : -1;
}

int32_t ZGLInternalFormat(int32_t kind) {
    const KindFormats* k = Kind(kind);
    return k ? k->internalFormat : -1;
}

int32_t ZGLComponentCount(int32_t kind) {
    const KindFormats* k = Kind(kind);
    return k ? k->components : 0;
}

int32_t ZGLTextureEnvMode(int32_t code) {
    static constexpr GLint kModes[3] = {GL_MODULATE, GL_REPLACE, GL_DECAL};
    return code >= 0 && code < 3 ? kModes[code] : -1;
}

int32_t ZGLCombineSource(int32_t code, int32_t unitCount) {
    static constexpr GLint kSources[4] = {GL_PRIMARY_COLOR, GL_TEXTURE, GL_PREVIOUS, GL_CONSTANT};
    if (code >= 1 && code <= 4) return kSources[code - 1];
    // With two units, 5 and 6 give GL_TEXTURE0 and GL_TEXTURE1, and 7 gives -1.
    if (code >= 5 && code - 5 < unitCount) return GL_TEXTURE0 + (code - 5);
    return -1;
}

bool ZProbeTextureSize(uint32_t proxyTarget, int32_t internalFormat, int32_t width, int32_t height,
                       int32_t pixelFormat) {
    // A proxy upload stores no image; a size the driver refuses shows up as a width of 0.
    glTexImage2D(proxyTarget, 0, internalFormat, width, height, 0, static_cast<GLenum>(pixelFormat),
                 GL_UNSIGNED_BYTE, nullptr);
    GLint accepted = 0;
    glGetTexLevelParameteriv(proxyTarget, 0, GL_TEXTURE_WIDTH, &accepted);
    return accepted != 0;
}

int32_t ZFitTextureSize(int32_t width, int32_t height, int32_t kind, bool cubeMap, int32_t& fittedWidth,
                        int32_t& fittedHeight, const ZTextureSizeProbe& probe) {
    const KindFormats* k = Kind(kind);
    if (!k || k->internalFormat < 0 || width <= 0 || height <= 0) return -1;
    GLint maxSize = 0;
    glGetIntegerv(cubeMap ? GL_MAX_CUBE_MAP_TEXTURE_SIZE : GL_MAX_TEXTURE_SIZE, &maxSize);
    // maxSize stays 0 when the query writes nothing, as without a current context.
    if (maxSize <= 0) return -1;
    int32_t w = std::min(NextPowerOfTwo(width), maxSize);
    int32_t h = std::min(NextPowerOfTwo(height), maxSize);
    const GLenum proxy = cubeMap ? GL_PROXY_TEXTURE_CUBE_MAP : GL_PROXY_TEXTURE_2D;
    // 1000 × 300 starts as 1024 × 512 if the limit allows; refusals then lead to 512 × 512, 512 ×
    // 256 and 256 × 256. Each pass shrinks a side, so the loop ends.
    bool halveWidth = w > h;
    while (!(probe ? probe(proxy, k->internalFormat, w, h, k->pixelFormat)
                   : ZProbeTextureSize(proxy, k->internalFormat, w, h, k->pixelFormat))) {
        if (cubeMap) {
            w /= 2;
            h /= 2;
        } else if (halveWidth) {
            w /= 2;
        } else {
            h /= 2;
        }
        halveWidth = !halveWidth;
        if (w == 0 || h == 0) return -1;
    }
    fittedWidth = w;
    fittedHeight = h;
    return zr::kOk;
}

int32_t ZBuildMipmappedTexture(int32_t width, int32_t height, const uint8_t* pixels, int32_t kind) {
    const KindFormats* k = Kind(kind);
    if (!k || !pixels || width <= 0 || height <= 0) return zr::kFail;
    return gluBuild2DMipmaps(GL_TEXTURE_2D, k->components, width, height, static_cast<GLenum>(k->pixelFormat),
                             GL_UNSIGNED_BYTE, pixels) == 0
               ? zr::kOk
               : zr::kFail;
}

int32_t ZUploadFittedTexture(int32_t width, int32_t height, const uint8_t* pixels, int32_t kind,
                             int32_t bytesPerPixel) {
    const KindFormats* k = Kind(kind);
    int32_t w = 0, h = 0;
    if (!k || !pixels || ZFitTextureSize(width, height, kind, false, w, h) != zr::kOk) return -1;
    std::vector<uint8_t> scaled;
    const uint8_t* data = pixels;
    if (w != width || h != height) {
        // GLU writes whole pixels of the kind's components, whatever the
        // caller counts per pixel.
        const size_t pixelBytes = static_cast<size_t>(std::max(bytesPerPixel, k->components));
        // Each factor is widened first, so the product is not computed in 32-bit int.
        scaled.resize(static_cast<size_t>(w) * static_cast<size_t>(h) * pixelBytes);
        if (gluScaleImage(static_cast<GLenum>(k->pixelFormat), width, height, GL_UNSIGNED_BYTE, pixels, w, h,
                          GL_UNSIGNED_BYTE, scaled.data()) != 0)
            return -1;
        data = scaled.data();
    }
    // Errors left by earlier calls are drained, so the check after the upload reports this one.
    while (glGetError() != GL_NO_ERROR) {
    }
    glTexImage2D(GL_TEXTURE_2D, 0, k->internalFormat, w, h, 0, static_cast<GLenum>(k->pixelFormat),
                 GL_UNSIGNED_BYTE, data);
    return glGetError() == GL_NO_ERROR ? zr::kOk : zr::kFail;
}

int32_t ZUploadCubeMap(int32_t faceSize, const uint8_t* pixels, int32_t kind) {
    const KindFormats* k = Kind(kind);
    if (!k || k->internalFormat < 0 || !pixels) return zr::kFail;
    // Faces lie one after another without gaps: 64-pixel RGB faces take 12288 bytes each, so the
    // third starts at byte 24576.
    const size_t faceBytes = static_cast<size_t>(faceSize) * static_cast<size_t>(faceSize) * k->components;
    for (int32_t f = 0; f < 6; ++f)
        glTexImage2D(kCubeFaces[f], 0, k->internalFormat, faceSize, faceSize, 0,
                     static_cast<GLenum>(k->pixelFormat), GL_UNSIGNED_BYTE, pixels + f * faceBytes);
    // OpenGL's default minifying filter reads mipmaps, and with level 0 alone the texture would be
    // incomplete.
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    return zr::kOk;
}

int32_t ZUploadMipmappedCubeMap(int32_t faceSize, const uint8_t* pixels, int32_t kind) {
    const KindFormats* k = Kind(kind);
    if (!k || !pixels) return zr::kFail;
    const size_t faceBytes = static_cast<size_t>(faceSize) * static_cast<size_t>(faceSize) * k->components;
    for (int32_t f = 0; f < 6; ++f) {
        // A failure stops here with the earlier faces already replaced and the filters below not
        // set.
        if (gluBuild2DMipmaps(kCubeFaces[f], k->components, faceSize, faceSize,
                              static_cast<GLenum>(k->pixelFormat), GL_UNSIGNED_BYTE,
                              pixels + f * faceBytes) != 0)
            return zr::kFail;
    }
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    return zr::kOk;
}
