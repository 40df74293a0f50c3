#pragma once
// IZGraphPort: the part of the graphics port that scene classes draw
// through. The render layer's abstract port IZGraphPort3D derives from it
// and its OpenGL ports implement it; scene and geometry code hold only this
// interface. Every operation acts on the port's current OpenGL state (the
// OpenGL 1.x call it mirrors is named where there is one).
//
// Colours are RGBA floats; matrices are sixteen floats in OpenGL's
// column-major order, which is CZMatrix4 as it is stored.
#include <cstdint>

#include "foundation/Color.h"

struct ZTextBitmap;

class IZGraphPort {
public:
    virtual ~IZGraphPort() = default;

    // Port state.
    virtual bool IsLightingEnabled() const = 0;  // glIsEnabled(GL_LIGHTING)
    virtual int32_t GetWidth() const = 0;        // pixels
    virtual int32_t GetHeight() const = 0;       // pixels

    // The fixed-function material (glMaterialfv on both faces: ambient,
    // diffuse, specular, emission; GL_SHININESS = 128 × shininess, the
    // shininess a fraction in [0, 1]).
    virtual void SetMaterial(const CZColor& ambient, const CZColor& diffuse, const CZColor& specular,
                             const CZColor& emission, float shininess) = 0;
    // The current colour for the following vertices (glColor4f / glColor4fv).
    virtual void SetColor(float r, float g, float b, float a) = 0;
    virtual void SetColorV(const CZColor& color) = 0;

    // The selected matrix stack (glPushMatrix, glPopMatrix, glMultMatrixf).
    virtual void PushMatrix() = 0;
    virtual void PopMatrix() = 0;
    virtual void MultMatrix(const float* m16) = 0;

    // Drawing routines of the render layer that scene classes call.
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
};
