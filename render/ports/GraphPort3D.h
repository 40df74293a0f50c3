#pragma once
// IZGraphPort3D: the graphics port through which everything draws, a fixed
// table of operations over a fixed-function OpenGL 1.x pipeline. It extends
// the parts scene and geometry code draw through (IZGraphPort,
// IZGeometryPort) with context handling, the update rectangle, frame
// presentation, cached switches, vertex arrays, display lists, lights,
// textures and combiners, depth, colour and scissor control, accumulation
// and picking. CZGraphPort_OGL implements it on OpenGL.
//
// Every operation but the context operations expects the port's context to
// be current on the calling thread (MakeCurrent). Colours are RGBA floats in
// [0, 1]; rectangles the port answers are (left, top, right, bottom) in
// window pixels, y downwards, right and bottom exclusive; texture, list and
// pick names are OpenGL names, -1 no texture. Results: 7 success, 5555
// nothing to do, -1 failure. All pixel data is GL_UNSIGNED_BYTE.
#include "foundation/math/Color.h"
#include "foundation/math/Matrix4.h"
#include "foundation/math/Vector3.h"
#include "geometry/model/GeometryPort.h"
#include "platform/images/PixelSurface.h"
#include "platform/windows/HostWindow.h"
#include "platform/windows/Rect.h"
#include "scene/objects/PortLight.h"

#include <cstdint>

// Interleaved vertex format codes 0-7 (bit 0 normal, bit 1 colour, bit 2
// texture coordinate; three position floats last), 8 no vertex data.
constexpr bool ZFormatHasNormal(int32_t code) {
    return code >= 0 && code < 8 && (code & 1) != 0;
}
constexpr bool ZFormatHasColor(int32_t code) {
    return code >= 0 && code < 8 && (code & 2) != 0;
}
constexpr bool ZFormatHasTexCoord(int32_t code) {
    return code >= 4 && code < 8;
}
constexpr int32_t ZFormatNormalSize(int32_t code) {
    return ZFormatHasNormal(code) ? 12 : 0;
}
constexpr int32_t ZFormatColorSize(int32_t code) {
    return (code == 2 || code == 6) ? 4 : (code == 3 || code == 7) ? 16 : 0;
}
constexpr int32_t ZFormatTexCoordSize(int32_t code) {
    return ZFormatHasTexCoord(code) ? 8 : 0;
}
constexpr int32_t ZFormatPositionSize(int32_t code) {
    return code == 8 ? 0 : 12;
}

class IZGraphPort3D : public IZGeometryPort {
public:
    using IZGraphPort::MultMatrix;
    using IZGraphPort::SetColorV;
    using IZGraphPort::SetupTextureUnit;
    using IZGraphPort::UnbindTexture;

    // --- Context, update rectangle and frame ---------------------------------
    virtual bool IsContextCurrent() const = 0;
    [[nodiscard]] virtual int32_t MakeCurrent() = 0;     // 7 or -1
    [[nodiscard]] virtual int32_t ReleaseCurrent() = 0;  // 7 or -1
    // The window the port draws into; null but for the windowed port.
    virtual ZHostWindow* GetWindowHandle() const = 0;
    // Copies the port's image into a surface (the windowless port).
    virtual void PaintToHostDC(ZPixelSurface& target, const ZRect& destination) = 0;
    virtual void OnViewActivated() = 0;
    virtual void OnViewDeactivated() = 0;
    // 1 base OpenGL port, 2 memory, 3 windowed, 5 windowless, 6 picking.
    virtual int32_t GetPortKind() const = 0;
    // Inclusive pixel bounds, y upwards from the bottom row.
    virtual void AddDirtyRect(int32_t x0, int32_t x1, int32_t y0, int32_t y1) = 0;
    virtual void ResetDirtyRect() = 0;
    // The union of the current and the previous update rectangle.
    virtual ZRect GetDirtyRect() const = 0;
    virtual void Clear(int32_t ignored, bool depthOnly) = 0;
    virtual void Flush(bool present) = 0;
    virtual void Finish() = 0;  // glFinish
    virtual void SwapBuffers() = 0;
    virtual void SetClearColor(float r, float g, float b) = 0;

    // --- Cached switches ------------------------------------------------------
    virtual void EnableLighting() = 0;
    virtual void DisableLighting() = 0;
    virtual void EnableTwoSidedLighting() = 0;
    virtual void DisableTwoSidedLighting() = 0;
    virtual void SetSmoothShading() = 0;
    virtual void SetFlatShading() = 0;
    virtual bool IsSmoothShading() const = 0;
    virtual float GetPointSize() const = 0;
    // GL_LINE_SMOOTH with the hint GL_NICEST (nicest) or GL_FASTEST.
    virtual void EnableLineSmooth(bool nicest) = 0;
    virtual void DisableLineSmooth() = 0;
    virtual bool IsLineSmooth() const = 0;
    virtual void EnablePointSmooth(bool nicest) = 0;
    virtual void DisablePointSmooth() = 0;
    virtual bool IsPointSmooth() const = 0;
    // Stippled lines: glLineStipple(factor, pattern) and GL_LINE_STIPPLE on
    // or off (pattern 0xFFFF with factor 1 draws solid lines).
    virtual void SetLineStipple(int32_t factor, uint16_t pattern, bool on) = 0;
    // Blending with (GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA); alpha is never
    // written while blending.
    virtual void EnableBlending() = 0;
    virtual void DisableBlending() = 0;
    virtual bool IsBlending() const = 0;
    virtual void EnableBackFaceCulling() = 0;
    virtual void DisableBackFaceCulling() = 0;
    virtual bool IsBackFaceCulling() const = 0;

    // --- Raster and immediate mode ----------------------------------------------
    // SetPolygonMode: the geometry port's.
    virtual void SetRasterPos(float x, float y, float z) = 0;
    // A 1-bit image (rows padded to 4 bytes) at a position in normalised
    // device coordinates, also when it begins left of or below the
    // viewport; false (nothing drawn) when it lies wholly outside.
    virtual bool DrawBitmap(int32_t width, int32_t height, int32_t xOrigin, int32_t yOrigin,
                            const uint8_t* bits, const CZVector3& position) = 0;
    // Likewise pixels of a pixel kind (glDrawPixels); false also for a kind
    // without an OpenGL pixel format.
    virtual bool DrawPixels(int32_t width, int32_t height, const uint8_t* pixels, int32_t pixelKind,
                            const CZVector3& position) = 0;
    // Blue, green, red pixels (rows byte-aligned) zoomed from their size to
    // drawWidth x drawHeight window pixels (glPixelZoom), placed as
    // DrawPixels places its pixels; false when nothing is drawn.
    virtual bool DrawPixelsBGR(int32_t width, int32_t height, const uint8_t* bgr, int32_t drawWidth,
                               int32_t drawHeight, const CZVector3& position) = 0;
    virtual void EmptyOp(int32_t a, int32_t b, int32_t c) = 0;
    virtual void BeginTriangles() = 0;
    virtual void BeginTrianglesAlt() = 0;
    virtual void BeginQuads() = 0;
    virtual void BeginQuadStrip() = 0;
    virtual void SetColorV(const float* rgba) = 0;
    virtual void Normal(const float* xyz) = 0;
    virtual void TexCoord(const float* st) = 0;
    virtual void Vertex(const float* xyz) = 0;

    // --- Client vertex arrays (positions 3 floats, colours 4 bytes, texture
    // coordinates 2 floats; each setter enables exactly the arrays it names).
    // (SetVertexArray, SetTexVertexArrays and DrawIndexedTriangles: the
    // geometry port's.)
    // A polyline (GL_LINE_STRIP) through count tightly packed positions.
    virtual void DrawPointArray(const float* positions, int32_t count) = 0;
    virtual void SetColorVertexArrays(const uint8_t* colors, const float* positions, int32_t stride) = 0;
    virtual void SetTexColorVertexArrays(const float* texCoords, const uint8_t* colors,
                                         const float* positions, int32_t stride) = 0;
    // glInterleavedArrays of the format code 0-7; other codes nothing.
    virtual void SetInterleavedArrays(int32_t format, const void* data, int32_t stride) = 0;
    virtual void DrawIndexedPoints(int32_t count, const uint16_t* indices) = 0;
    virtual void DrawIndexedLines(int32_t lineCount, const uint16_t* indices) = 0;
    // The same with 32-bit indices, for meshes past 65,535 vertex records.
    virtual void DrawIndexedPoints32(int32_t count, const uint32_t* indices) = 0;
    virtual void DrawIndexedLines32(int32_t lineCount, const uint32_t* indices) = 0;
    virtual void DrawIndexedTriangles32(int32_t triangleCount, const uint32_t* indices) = 0;
    virtual void DrawArrayPoints(int32_t count) = 0;
    virtual void DrawArrayLines(int32_t lineCount) = 0;
    virtual void DrawArrayTriangles(int32_t triangleCount) = 0;
    virtual void DrawArrayQuads(int32_t quadCount) = 0;

    // --- Display lists (shared within the context's sharing group) ----------
    virtual int32_t CreateDisplayList() = 0;
    virtual void DeleteDisplayList(int32_t list) = 0;
    virtual int32_t CreateSharedDisplayList() = 0;
    virtual void DeleteSharedDisplayList(int32_t list) = 0;
    virtual void BeginDisplayList(int32_t list, bool execute) = 0;
    virtual void EndDisplayList() = 0;
    virtual void CallDisplayList(int32_t list) = 0;

    // --- Lights and materials ---------------------------------------------------
    virtual int32_t GetMaxLights() const = 0;
    virtual void SetLight(int32_t index, const CZPortLight& light) = 0;
    virtual void EnableLight(int32_t index) = 0;
    virtual void DisableLight(int32_t index) = 0;
    virtual void EnableColorMaterial() = 0;
    virtual void DisableColorMaterial() = 0;
    virtual bool IsColorMaterial() const = 0;

    // --- Textures -----------------------------------------------------------------
    virtual void DeleteTexture(int32_t texture) = 0;
    virtual void DeleteSharedTexture(int32_t texture) = 0;
    // BGR pixels uploaded as they are (no size fitting).
    virtual int32_t CreateTextureBGR(int32_t width, int32_t height, const uint8_t* bgr) = 0;
    virtual int32_t CreateSharedTextureBGR(int32_t width, int32_t height, const uint8_t* bgr) = 0;
    virtual void UpdateTextureBGR(int32_t texture, int32_t width, int32_t height, const uint8_t* bgr) = 0;
    // Disables 2D texturing and binds 0 (the texture is not used).
    virtual void UnbindTexture(int32_t texture) = 0;
    virtual bool IsTextureBound() const = 0;
    virtual void SetTextureBorderColor(const float* rgba) = 0;
    virtual void EnableSphereMap() = 0;
    virtual void DisableSphereMap() = 0;
    // A cube map from six faces stacked in one image faceSize wide and
    // 6 × faceSize high: −Z, +Z, −Y, +Y, −X, +X from the start. -1 on failure.
    virtual int32_t CreateTextureFromImage(int32_t faceSize, const uint8_t* pixels, int32_t pixelKind,
                                           int32_t bytesPerPixel, bool mipmapped) = 0;
    virtual int32_t CreateSharedTextureFromImage(int32_t faceSize, const uint8_t* pixels, int32_t pixelKind,
                                                 int32_t bytesPerPixel, bool mipmapped) = 0;
    virtual bool HasCubeMapMultitexture() const = 0;
    // Sets up the current unit: combine mode 0 modulate, 1 interpolate; the
    // texture (-1 keeps the binding); the environment colour (4 floats);
    // mapping 0, 1 plain 2D, 2 sphere map, 3 reflection cube map.
    virtual void SetupTextureUnit(int32_t combineMode, int32_t texture, const float* envColor,
                                  int32_t mapping) = 0;
    // Resets the combiner to modulate and undoes SetupTextureUnit's mapping.
    virtual void SetCombineMode(int32_t mapping) = 0;

    // --- Matrices -------------------------------------------------------------------
    virtual void ScaleV(const CZVector3& v) = 0;
    virtual void RotateV(float degrees, const CZVector3& axis) = 0;
    // current = m × current (row-vector form), as glMultMatrixf.
    virtual void MultMatrix(const CZMatrix4& m) = 0;

    // --- Size, buffers, accumulation, multisampling, picking ------------------
    [[nodiscard]] virtual int32_t Resize(int32_t width, int32_t height) = 0;  // 7, 5555 or -1
    virtual void EnableColorWrite() = 0;
    virtual void DisableColorWrite() = 0;
    virtual bool IsColorWrite() const = 0;
    virtual void EnableDepthWrite() = 0;
    virtual void DisableDepthWrite() = 0;
    virtual bool IsDepthWrite() const = 0;
    // 0 GL_LESS, 1 GL_LEQUAL, 2 GL_EQUAL; other codes nothing.
    virtual void SetDepthFunc(int32_t code) = 0;
    virtual void EnableDepthTest() = 0;
    virtual void DisableDepthTest() = 0;
    virtual bool IsDepthTest() const = 0;
    virtual void EnableScissorTest() = 0;
    virtual void DisableScissorTest() = 0;
    virtual bool IsScissorTest() const = 0;
    // Multi-pass anti-aliasing: the accumulation buffer when it is usable,
    // else two float images in memory.
    virtual void AccumLoad(float weight) = 0;
    virtual void AccumAdd(float weight) = 0;
    virtual void AccumReturn(float weight) = 0;
    virtual bool HasMultisample() const = 0;
    virtual int32_t GetSampleCount() const = 0;
    virtual bool HitTest(int32_t x, int32_t y) = 0;
};
