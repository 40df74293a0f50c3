#pragma once
// How pixels of a pixel kind become OpenGL textures: the kind's OpenGL
// formats, fitting a texture's size to what the driver accepts, and the
// upload steps of 2D textures and cube maps. All pixel data is
// GL_UNSIGNED_BYTE; every function expects a current context.
//
// Pixel kinds: 1 colour index, 2 RGB, 3 RGBA, 4 red, 5 green, 6 blue,
// 7 alpha, 8 luminance, 9 luminance and alpha.
#include <cstdint>
#include <functional>

// The OpenGL pixel format of a kind (GL_COLOR_INDEX … GL_LUMINANCE_ALPHA), -1
// outside 1-9.
int32_t ZGLPixelFormat(int32_t kind);
// The internal format of a texture without mipmaps: GL_RGB for RGB and for
// the single-channel kinds red, green and blue (kept in their channel), the
// kind's own format for RGBA, alpha, luminance and luminance-alpha; -1 for
// colour index and unknown kinds, which make no texture.
int32_t ZGLInternalFormat(int32_t kind);
// Components a pixel of the kind has (1-4), 0 outside 1-9.
int32_t ZGLComponentCount(int32_t kind);
// GL_TEXTURE_ENV_MODE of a code: 0 GL_MODULATE, 1 GL_REPLACE, 2 GL_DECAL; -1
// for other codes.
int32_t ZGLTextureEnvMode(int32_t code);
// The combiner source of a code: 1 GL_PRIMARY_COLOR, 2 GL_TEXTURE,
// 3 GL_PREVIOUS, 4 GL_CONSTANT, 5 + i GL_TEXTURE0 + i for i below unitCount;
// -1 (leave the source alone) for 0 and other codes.
int32_t ZGLCombineSource(int32_t code, int32_t unitCount);

// Asks whether the driver takes a level-0 image of the size on a proxy
// target (GL_PROXY_TEXTURE_2D or GL_PROXY_TEXTURE_CUBE_MAP).
using ZTextureSizeProbe = std::function<bool(uint32_t proxyTarget, int32_t internalFormat, int32_t width,
                                             int32_t height, int32_t pixelFormat)>;
// The driver's own answer (glTexImage2D on the proxy, then GL_TEXTURE_WIDTH).
bool ZProbeTextureSize(uint32_t proxyTarget, int32_t internalFormat, int32_t width, int32_t height,
                       int32_t pixelFormat);

// Fits a texture size: each side rounded up to a power of two and limited to
// GL_MAX_TEXTURE_SIZE, then, while the driver refuses it, halved (a 2D
// texture one side at a time, alternating, starting with the larger side, or
// the height when they are equal; a cube map both sides). 7 with the fitted
// size, -1 when a side reaches 0 or the kind makes no texture. The probe
// defaults to the driver's.
[[nodiscard]] int32_t ZFitTextureSize(int32_t width, int32_t height, int32_t kind, bool cubeMap,
                                      int32_t& fittedWidth, int32_t& fittedHeight,
                                      const ZTextureSizeProbe& probe = {});

// The upload steps, each 7 or -1, on the texture bound to the target.
// gluBuild2DMipmaps of the pixels on GL_TEXTURE_2D.
[[nodiscard]] int32_t ZBuildMipmappedTexture(int32_t width, int32_t height, const uint8_t* pixels,
                                             int32_t kind);
// A texture without mipmaps: the pixels scaled to the fitted size when it
// differs (bytesPerPixel a pixel), then glTexImage2D on GL_TEXTURE_2D.
[[nodiscard]] int32_t ZUploadFittedTexture(int32_t width, int32_t height, const uint8_t* pixels, int32_t kind,
                                           int32_t bytesPerPixel);
// The six faces of a stacked image (faceSize wide, 6 × faceSize high, −Z
// first) on GL_TEXTURE_CUBE_MAP, with or without mipmaps.
[[nodiscard]] int32_t ZUploadCubeMap(int32_t faceSize, const uint8_t* pixels, int32_t kind);
[[nodiscard]] int32_t ZUploadMipmappedCubeMap(int32_t faceSize, const uint8_t* pixels, int32_t kind);
