#pragma once
// IZGeometryPort: the graphics-port calls that geometry makes beyond those
// the scene classes use (IZGraphPort): point and line batches, point size and
// line width, and the picking name stack. The render layer's abstract port
// IZGraphPort3D derives from it and its OpenGL ports implement it; geometry
// code holds only this interface.
//
// Every call acts on the port's current OpenGL state. Positions are in the
// current model frame (the caller has set the model transform).
#include "scene/world/GraphPort.h"

#include <cstdint>

class CZBox3D;

class IZGeometryPort : public IZGraphPort {
public:
    // Size in pixels of the following points (glPointSize).
    virtual void SetPointSize(float size) = 0;
    // Width in pixels of the following lines (glLineWidth, and the current
    // width as glGetFloatv(GL_LINE_WIDTH) answers it).
    virtual float GetLineWidth() const = 0;
    virtual void SetLineWidth(float width) = 0;

    // Immediate-mode batches in the current colour, point size and line
    // width, closed by End (glBegin GL_POINTS / GL_LINES / GL_LINE_STRIP,
    // glVertex3f, glEnd); lines take two vertices per segment, a strip joins
    // each vertex to the one before.
    virtual void BeginPoints() = 0;
    virtual void BeginLines() = 0;
    virtual void BeginLineStrip() = 0;
    virtual void Vertex3f(float x, float y, float z) = 0;
    virtual void End() = 0;

    // A triangle fan in the current colour, closed by End (glBegin
    // GL_TRIANGLE_FAN): the first vertex is shared by every triangle.
    virtual void BeginTriangleFan() = 0;
    // A 1-bit text bitmap (rows from the bottom, platform/fonts/FontRaster.h) at
    // the raster position (x, y, z), x and y in normalised device
    // coordinates and z a depth value, in the current colour (glRasterPos3f,
    // glBitmap); nothing without pixels.
    virtual void DrawTextBitmap(const ZTextBitmap& bitmap, float x, float y, float z) = 0;

    // The picking name stack of the selection pass (glPushName, glLoadName,
    // glPopName).
    virtual void PushPickName(int32_t name) = 0;
    virtual void LoadPickName(int32_t name) = 0;
    virtual void PopPickName() = 0;

    // --- Polygon mode and indexed triangles from client vertex arrays.
    // 0 GL_POINT, 1 GL_LINE, 2 GL_FILL on both faces (glPolygonMode); other
    // values nothing.
    virtual void SetPolygonMode(int32_t mode) = 0;
    // Client vertex arrays (glVertexPointer, glTexCoordPointer): positions
    // of three floats, texture coordinates of two floats, both with the same
    // stride in bytes; each setter enables exactly the arrays it names.
    virtual void SetVertexArray(const float* positions, int32_t stride) = 0;
    virtual void SetTexVertexArrays(const float* texCoords, const float* positions, int32_t stride) = 0;
    // glDrawElements (GL_TRIANGLES) of 3 × triangleCount 16-bit indexes
    // into the current arrays.
    virtual void DrawIndexedTriangles(int32_t triangleCount, const uint16_t* indices) = 0;

    // The corner marks of a selected thing's box in the current model frame:
    // two pixels wide, yellow when highlighted and orange otherwise, the line
    // width restored afterwards; nothing for a null or empty box.
    virtual void DrawSelectionBox(const CZBox3D* box, bool highlighted) = 0;
};
