#pragma once
// IZGraphPort: the part of the graphics port that scene classes draw
// through. The render layer's abstract port IZGraphPort3D derives from it
// and its OpenGL ports implement it; scene and geometry code hold only this
// interface. Every operation acts on the port's current OpenGL state (the
// OpenGL 1.x call it mirrors is named where there is one).
//
// Colours are RGBA floats; matrices are sixteen floats in OpenGL's
// column-major order, which is CZMatrix4 as it is stored.
#include "foundation/math/Color.h"
#include "foundation/math/Vector3.h"

#include <cstdint>

struct ZTextBitmap;

// A viewport: lower-left corner and size in pixels (glViewport's numbers).
struct ZViewportRect {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
};

class IZGraphPort {
public:
    virtual ~IZGraphPort() = default;

    // Port state.
    virtual bool IsLightingEnabled() const = 0;  // glIsEnabled(GL_LIGHTING)
    virtual int32_t GetWidth() const = 0;        // pixels
    virtual int32_t GetHeight() const = 0;       // pixels
    // The current viewport, lower-left origin, in pixels.
    virtual void GetViewportRect(ZViewportRect& out) const = 0;

    // The fixed-function material (glMaterialfv on both faces: ambient,
    // diffuse, specular, emission; GL_SHININESS = 128 × shininess, the
    // shininess a fraction in [0, 1]).
    virtual void SetMaterial(const CZColor& ambient, const CZColor& diffuse, const CZColor& specular,
                             const CZColor& emission, float shininess) = 0;
    // The current colour for the following vertices (glColor4f / glColor4fv).
    virtual void SetColor(float r, float g, float b, float a) = 0;
    virtual void SetColorV(const CZColor& color) = 0;

    // Matrix stack selection (glMatrixMode with GL_MODELVIEW or GL_PROJECTION).
    virtual void MatrixModeModelView() = 0;
    virtual void MatrixModeProjection() = 0;
    // The selected matrix stack (glPushMatrix, glPopMatrix, glLoadIdentity,
    // glMultMatrixf: current = m x current in CZMatrix4's row form).
    virtual void PushMatrix() = 0;
    virtual void PopMatrix() = 0;
    virtual void LoadIdentity() = 0;
    virtual void MultMatrix(const float* m16) = 0;
    // glTranslatef and glScalef on the selected stack.
    virtual void Translate(float x, float y, float z) = 0;
    void TranslateV(const CZVector3& v) { Translate(v.x, v.y, v.z); }
    virtual void Scale(float x, float y, float z) = 0;

    // Immediate-mode primitives: glBegin (GL_LINE_LOOP, GL_LINES),
    // glVertex3f, glEnd.
    virtual void BeginLineLoop() = 0;
    virtual void BeginLines() = 0;
    virtual void Vertex3f(float x, float y, float z) = 0;
    virtual void End() = 0;

    // Drawing routines of the render layer that scene classes call.
    // Three lines of length 1 centred at the origin along x, y and z, in the
    // current matrices and colour.
    virtual void DrawAxisCross() = 0;
    // One filled quad through four points of the current model frame, in
    // the current colour (glBegin GL_QUADS).
    virtual void DrawQuad(const CZVector3& a, const CZVector3& b, const CZVector3& c, const CZVector3& d) = 0;
    // Three axis lines from the origin of the given length, coloured
    // (1, c, c), (c, 1, c) and (c, c, 1), with pyramid arrow heads at
    // 1.1 × length scaled (0.1, 0.2, 0.1) × length when asked.
    virtual void DrawAxisTripod(float length, float c, bool arrowHeads) = 0;
    // A rectangle in normalised device coordinates at the depth of an
    // overlay layer, with identity matrices: filled in fillColor when fill is
    // set, outlined in outlineColor 0.0001 nearer when outline is set; the
    // matrices are restored afterwards.
    virtual void DrawScreenRect(float left, float bottom, float right, float top, int32_t layer, bool outline,
                                bool fill, const CZColor& outlineColor, const CZColor& fillColor) = 0;
    // A 1-bit text bitmap at (x, y) in normalised device coordinates, at the
    // depth of an overlay layer, in the current colour (glRasterPos3f and
    // glBitmap); nothing without pixels.
    virtual void DrawTextBitmapOnLayer(const ZTextBitmap& bitmap, float x, float y, int32_t layer) = 0;

    // --- Lights and textures ------------------------------------------------
    // Whether the port draws through a hardware-accelerated context (its
    // textures live there; other ports share one software context).
    virtual bool IsHardwareAccelerated() const = 0;
    // glMatrixMode (GL_TEXTURE): later matrix operations act on the texture
    // matrix of the selected texture unit.
    virtual void MatrixModeTexture() = 0;
    // glRotatef: degrees about the axis (x, y, z) on the selected stack.
    virtual void Rotate(float degrees, float x, float y, float z) = 0;
    // Wire shapes of the render layer, in the current matrices and colour:
    // a sphere of the radius around the origin (four meridians 45 degrees
    // apart, the equator and two circles at ±45 degrees, 48 segments each);
    // a cone of that base radius and height (base circle at z = 0, apex at
    // (0, 0, height), four rays); the pyramid of size 1 (apex (0, 0.5, 0),
    // square base at y = -0.5).
    virtual void DrawWireSphere(float radius) = 0;
    virtual void DrawWireCone(float baseRadius, float height) = 0;
    virtual void DrawWirePyramid() = 0;

    // Textures. Handles are the port's texture names; -1 is none.
    // A texture of width × height texels of the pixel kind (2 RGB, 3 RGBA,
    // ...) with the given bytes per texel, with or without mipmaps; the
    // second form in the context that every view shares. -1 on failure.
    virtual int32_t CreateTexture(int32_t width, int32_t height, const uint8_t* texels, int32_t pixelKind,
                                  int32_t bytesPerTexel, bool mipmaps) = 0;
    virtual int32_t CreateSharedTexture(int32_t width, int32_t height, const uint8_t* texels,
                                        int32_t pixelKind, int32_t bytesPerTexel, bool mipmaps) = 0;
    // Uploads new texels into an existing texture (glTexSubImage2D).
    virtual void UpdateTextureImage(int32_t handle, int32_t width, int32_t height, const uint8_t* texels,
                                    int32_t pixelKind) = 0;
    // Binds the texture to the selected unit and enables 2D texturing /
    // disables it again.
    virtual void BindTexture(int32_t handle) = 0;
    virtual void UnbindTexture() = 0;
    // GL_TEXTURE_ENV_MODE: 0 modulate, 1 replace, 2 decal (blend by alpha).
    virtual void SetTextureEnvMode(int32_t mode) = 0;
    // GL_REPEAT (true) or GL_CLAMP_TO_EDGE (false) along s and t.
    virtual void SetTextureWrap(bool repeatS, bool repeatT) = 0;
    // Linear or nearest magnification and minification for the bound
    // texture; a non-zero variant is mipmapped.
    virtual void SetLinearFilter(int32_t variant) = 0;
    virtual void SetNearestFilter(int32_t variant) = 0;
    // Texture units of the context; glActiveTexture.
    virtual int32_t GetTextureUnitCount() const = 0;
    virtual void SelectTextureUnit(int32_t unit) = 0;
    // Selects the unit (glActiveTexture, left selected) and sets it up to
    // interpolate between its sources by the constant colour
    // (GL_TEXTURE_ENV_COLOR), with the texture on the mapping (3: the
    // cube-map texture with reflection-map coordinates). DisableTextureUnit
    // selects the unit (left selected) and undoes the reflection cube map.
    virtual void SetupTextureUnit(int32_t unit, int32_t cubeMapHandle, const CZColor& constant,
                                  int32_t mapping) = 0;
    virtual void DisableTextureUnit(int32_t unit) = 0;
    // The three sources of the combine stage (GL_SOURCE0..2_RGB): 0 leaves
    // one alone, 1 primary colour, 2 texture, 3 previous, 4 constant,
    // 5 + i texture unit i.
    virtual void SetCombineSources(int32_t source0, int32_t source1, int32_t source2) = 0;
};
