#pragma once
// CZTrackball: turns a mouse drag into a rotation. A plain value (no class
// id, never stored) held by the orbit camera and the object movers.
//
// All points are world points. The owner starts a drag with Begin (the
// orientation R0 of what is turned and the centre C it turns about), tells
// the trackball how the view looks (SetView: perspective or not, the eye E
// and the view orientation V, whose z axis Z points from the scene toward
// the camera) and which axis rule to follow (SetKind), sets the radius r,
// then hands it the world point under the mouse at the press and at every
// move. After each Drag the delta rotation Q (about the unit axis A by the
// angle theta, radians) and the result Q x R0 hold the rotation so far.
//
// Projections: a point X goes onto the view plane (through C, normal Z)
// along the ray from E (perspective) or along Z; onto the plane through C
// normal to an axis n likewise, except that a plane seen edge-on
// (|Z . n| < 0.0001) is reached along n. A drag of one radius turns by
// 90 degrees.
//
// Kinds (the axis rule):
//   1       free: from the press and current points on every move
//   2       nearest ring: the axis of R0 whose ring lies nearest the press
//   3-5     x, y, z axis of R0        6-8   world x, y, z
//   9-11    x, y, z axis of V         15    a given vector rotated by R0
//   12      x axis of R0 (tilt) or world y (turn), by the first real move
//   13      x or y axis of V, likewise     16    x axis of R0 or world z
//   14      no rotation at all
#include "foundation/math/Orientation.h"
#include "foundation/math/Quat.h"
#include "foundation/math/Vector3.h"

#include <cstdint>

// Where the line through p and q (their x and y) meets the circle of radius
// r about the origin: 0 when p and q are too close to make a line (within
// 1e-5 in x and y), 1 when the line misses the circle, 2 when it touches it
// (one point, twice), 3 for two points. out1 and out2 (z = 0) are ordered
// along the direction from p to q.
int32_t ZIntersectLineCircle(const CZVector3& p, const CZVector3& q, float r, CZVector3& out1,
                             CZVector3& out2);

class CZTrackball {
public:
    // The kinds (see above).
    enum Kind : int32_t {
        kFree = 1,
        kNearestRing = 2,
        kObjectX = 3,
        kWorldX = 6,
        kViewX = 9,
        kTiltOrTurn = 12,
        kViewTiltOrTurn = 13,
        kNoRotation = 14,
        kGivenVector = 15,
        kTiltOrRoll = 16,
    };

    CZTrackball() = default;

    // Starts a drag: R0, C, the snap step and the divisor (each used when
    // > 0); kind 1, radius 1, no axis, no reference, signed-angle mode off,
    // Q the identity and the result R0.
    void Begin(const CZOrientation& reference, const CZVector3& centre, float snapStep, float divisor);
    // The projection, the eye and the view orientation; Z = V's z axis.
    void SetView(bool perspective, const CZVector3& eye, const CZOrientation& view);
    // Kinds 3-11 and 15 fix the axis at once (15 rotates the vector by R0);
    // 1, 2, 12, 13 and 16 leave it to the press or the drag; every kind but
    // 14 forgets the reference direction.
    void SetKind(int32_t kind, const CZVector3& vector);
    void SetRadius(float r) { m_radius = r; }
    void SetSignedAngleMode(bool on) { m_signedAngle = on; }

    // The world point under the mouse at the press and at a move.
    void Press(const CZVector3& point);
    void Drag(const CZVector3& point);

    void GetDeltaRotation(CZOrientation& out) const { out.Assign(m_delta); }
    void GetResultOrientation(CZOrientation& out) const { out.Assign(m_result); }
    const CZOrientation& GetDeltaRotation() const { return m_delta; }
    const CZOrientation& GetResultOrientation() const { return m_result; }
    // theta = 0, Q the identity, the result R0.
    void ResetRotation();
    // The kind picks its axis on the first real move and has not yet.
    bool HasDeadZone() const;
    void ClearViewAxis() { m_viewAxis = {}; }

    int32_t GetKind() const { return m_kind; }
    float GetRadius() const { return m_radius; }
    float GetAngle() const { return m_angle; }
    const CZVector3& GetAxis() const { return m_axis; }
    bool IsAxisValid() const { return m_axisValid; }
    int16_t GetAxisIndex() const { return m_axisIndex; }
    const CZVector3& GetReferenceDirection() const { return m_reference; }
    bool IsReferenceValid() const { return m_referenceValid; }
    const CZVector3& GetViewAxis() const { return m_viewAxis; }
    const CZVector3& GetCentre() const { return m_centre; }

private:
    // Onto the view plane; onto the plane through C normal to n.
    CZVector3 ProjectOnViewPlane(const CZVector3& x) const;
    CZVector3 ProjectOnPlane(const CZVector3& x, const CZVector3& n) const;
    // T = the unit direction from C to the press point on the axis plane.
    void UpdateReference();
    void ApplyNearestRing();
    void ApplyFreeAxis();
    void ApplyTiltOrTurn(const CZVector3& point);
    void SetAxis(const CZVector3& axis, int16_t index);

    int32_t m_kind = kFree;
    CZOrientation m_referenceOri;
    CZVector3 m_centre;
    float m_radius = 1.0f;
    bool m_perspective = false;
    CZVector3 m_eye;
    CZOrientation m_viewOri;
    CZVector3 m_viewAxis;
    CZVector3 m_pressPoint;
    CZVector3 m_dragDir;
    CZVector3 m_pressVector;
    CZVector3 m_currentVector;
    CZVector3 m_axis;
    bool m_axisValid = false;
    int16_t m_axisIndex = -1;
    CZVector3 m_reference;
    bool m_referenceValid = false;
    float m_angle = 0.0f;
    float m_snapStep = 0.0f;
    float m_divisor = 0.0f;
    bool m_signedAngle = false;
    CZOrientation m_delta;
    CZOrientation m_result;
};
