#pragma once
// IZShapeGeometry: a geometry (class id 22) as the shape that shows it uses
// it. The geometry lives in the layer above the scene; CZGeometry implements
// this interface, so a shape holds its geometry as an entity and reaches its
// vertices, lock, counters, bounds and drawing through it.
#include "foundation/math/Box3D.h"
#include "foundation/math/Vector3.h"

#include <cstdint>

class CZObject;
class IZGraphPort;
struct CZDrawContext;

class IZShapeGeometry {
public:
    virtual ~IZShapeGeometry() = default;
    // The geometry lock (a bookkeeping bracket; masks as the geometry's
    // access masks: 1 positions, 0x1000 counts). Brackets nest.
    virtual void LockForShape(uint32_t mask) = 0;
    virtual void UnlockForShape() = 0;
    // Under a lock.
    virtual int32_t GetShapeVertexCount() const = 0;
    virtual CZVector3 GetShapeVertexPosition(int32_t index) const = 0;
    // The shape change counter (moves with every change of the positions).
    virtual int32_t GetShapeChangeCounter() const = 0;
    // The geometry's bounding box (locks by itself).
    virtual CZBox3D GetShapeBoundingBox() = 0;
    // Drawing through a port that the geometry can use; nothing otherwise.
    // shape: the drawing shape (whose material a curve draws with), or none.
    virtual void DrawForShape(const CZObject* shape, const CZDrawContext* context, IZGraphPort& port) = 0;
    virtual void DrawControlPointsForShape(const CZDrawContext* context, IZGraphPort& port, bool primary) = 0;
    // A text geometry in bitmap mode, and whether such a text follows its
    // object; false for every other geometry.
    virtual bool IsBitmapTextGeometry() const { return false; }
    virtual bool BitmapTextFollowsObject() const { return false; }
    // Rebuilds a generated geometry from its parameters (a mesh that a
    // downloaded namesake substitutes is regenerated before the old one takes
    // over its content).
    virtual void RegenerateFromParameters() = 0;
    // A mesh surface's texture-coordinate mode (0 none, 1 per vertex, ...),
    // which a shape given a material may change; -1 and nothing for every
    // other geometry.
    virtual int32_t GetTexCoordModeForShape() const { return -1; }
    virtual void SetTexCoordModeForShape(int32_t) {}
};

// Locks the geometry for the lifetime of the guard.
class CZShapeGeometryLock {
public:
    CZShapeGeometryLock(IZShapeGeometry& geometry, uint32_t mask) : m_geometry(geometry) {
        geometry.LockForShape(mask);
    }
    ~CZShapeGeometryLock() { m_geometry.UnlockForShape(); }
    CZShapeGeometryLock(const CZShapeGeometryLock&) = delete;
    CZShapeGeometryLock& operator=(const CZShapeGeometryLock&) = delete;

private:
    IZShapeGeometry& m_geometry;
};
