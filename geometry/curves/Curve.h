#pragma once
// CZCurve: a geometry whose vertices are the control points of a curve. It
// adds the queries that shapes, the extrusion builder and the curve, contour
// and path constraints ask of a curve; CZSubdivCurve answers them.
//
// Two parameterisations:
// - the normalised parameter t runs over [0, 1] by arc length of the whole
//   curve; a closed curve wraps t into [0, 1);
// - the control parameter u has as integer part the control segment k (from
//   control point k to k + 1 in curve order, the closing segment being
//   k = n - 1) and as fraction the arc-length fraction within it; a closed
//   curve wraps u into [0, n).
// Tangent vertex modes at a vertex of the curve: 0 the incoming direction,
// 1 the outgoing one, 2 their average. Tangents are unit vectors.
#include "foundation/math/Vector3.h"
#include "geometry/model/Geometry.h"

#include <cstdint>

class CZCurve : public CZGeometry {
public:
    Z_DECLARE_CLASS_KIND(35, CZGeometry)

    virtual CZVector3 GetPointAt(float t) = 0;
    virtual CZVector3 GetTangentAt(float t, int32_t mode) = 0;
    virtual void GetPointAndTangentAt(float t, int32_t mode, CZVector3& point, CZVector3& tangent) = 0;
    // t of the nearest point of the curve.
    virtual float GetParamAtPoint(const CZVector3& point) = 0;
    virtual CZVector3 GetPointAtControlParam(float u) = 0;
    virtual CZVector3 GetTangentAtControlParam(float u, int32_t mode) = 0;
    virtual void GetPointAndTangentAtControlParam(float u, int32_t mode, CZVector3& point,
                                                  CZVector3& tangent) = 0;
    // u of the nearest point of the curve.
    virtual float GetControlParamAtPoint(const CZVector3& point) = 0;
    // u after travelling the arc length distance forward (towards larger u)
    // or backward.
    virtual float AdvanceControlParam(float u, float distance, bool forward) = 0;
    // Arc length from u1 to u2; on a closed curve in the given direction.
    virtual float GetDistanceBetween(float u1, float u2, bool forward) = 0;
    // Unit normal of the control polygon (Newell), (0, 0, 1) when it has no
    // area.
    virtual CZVector3 GetPlaneNormal() = 0;
    virtual bool IsClosed() const = 0;
    // The control point nearest to the point, measured to the control
    // segments: its vertex number, its position in curve order, and whether
    // the point lies before it along the curve.
    virtual void FindNearestControlPoint(const CZVector3& point, int32_t& vertex, int32_t& position,
                                         bool& before) = 0;
};
