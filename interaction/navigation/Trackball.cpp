/*
 * Computes a rotation from a pressed point and a dragged point around a centre. Begin sets the
 * reference orientation and clears the drag state, the setters then give view, kind and radius,
 * Press records the starting point, and Drag may be called repeatedly. Drag projects the point
 * onto the view plane, finds an axis if the kind has none yet, turns the travel into an angle and
 * multiplies the resulting delta onto the reference. Because it measures from the press and the
 * reference, successive drags replace each other instead of accumulating.
 */
#include "interaction/navigation/Trackball.h"

#include "foundation/math/Matrix3.h"

#include <cmath>
#include <numbers>
#include <utility>

namespace {

// The angle reached after a travel of one radius: angle = travel * kHalfPi / radius.
constexpr float kHalfPi = std::numbers::pi_v<float> / 2.0f;
// Below this |Z . n| a plane is seen edge-on.
constexpr float kEdgeOn = 0.0001f;
// Chords of the free-axis circle shorter than this are used whole; longer
// ones are replaced by a piece this long (twice 0.0001) about their middle.
constexpr double kShortChord = 0.0002;
constexpr double kHalfChord = 0.0001;
// A tilt-or-turn move counts once one component reaches this.
constexpr float kMoveThreshold = 0.001f;

CZVector3 Cross(const CZVector3& a, const CZVector3& b) {
    CZVector3 out;
    out.SetCross(a, b);
    return out;
}

CZVector3 Normalised(CZVector3 v) {
    v.Normalize();
    return v;
}

}  // namespace

namespace {

// Plain double vectors for the free-axis rule: its axis comes from two
// points 0.0002 apart, which float arithmetic would blur to a few 1e-4.
struct ZD3 {
    double x = 0.0, y = 0.0, z = 0.0;
    ZD3 operator+(const ZD3& o) const { return {x + o.x, y + o.y, z + o.z}; }
    ZD3 operator-(const ZD3& o) const { return {x - o.x, y - o.y, z - o.z}; }
    ZD3 operator*(double s) const { return {x * s, y * s, z * s}; }
    double Dot(const ZD3& o) const { return x * o.x + y * o.y + z * o.z; }
    double Length() const { return std::sqrt(Dot(*this)); }
};

ZD3 Wide(const CZVector3& v) {
    return {v.x, v.y, v.z};
}

ZD3 CrossD(const ZD3& a, const ZD3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// The line-circle intersection in x and y (see ZIntersectLineCircle).
int32_t LineCircle(const ZD3& p, const ZD3& q, double r, ZD3& out1, ZD3& out2) {
    // Returns 0 when p and q are too close to define a line, 1 for a miss, 2 for a touch and 3 for
    // two crossings. For 0 and 1 both outputs stay at the origin.
    out1 = {};
    out2 = {};
    const double dx = q.x - p.x;
    const double dy = q.y - p.y;
    if (std::fabs(dx) < 1e-5 && std::fabs(dy) < 1e-5) return 0;
    // u is the free coordinate: x for y = m x + c, y for x = m y + c.
    const bool swapped = !(std::fabs(dy) < std::fabs(dx));
    // Dividing by the larger difference keeps |m| at most 1 and the divisor away from zero, so
    // vertical lines need no special case. For p = (0, 0) and q = (1, 2) the roles swap and m =
    // 0.5.
    const double m = swapped ? dx / dy : dy / dx;
    const double c = swapped ? p.x - m * p.y : p.y - m * p.x;
    const double a2 = 2.0 * (1.0 + m * m);
    const double b = 2.0 * m * c;
    // Discriminant of (1 + m^2) u^2 + 2 m c u + (c^2 - r^2) = 0. The line y = 0 with r = 1 gives
    // 4, hence u = -1 and u = 1.
    const double disc = b * b - 4.0 * (1.0 + m * m) * (c * c - r * r);
    if (disc < 0.0 || a2 < 1e-5) return 1;
    const double root = std::sqrt(disc);
    double u1 = (-b - root) / a2;
    double u2 = (-b + root) / a2;
    // Along the direction from p to q: the larger root last when the free
    // coordinate grows that way.
    if ((swapped ? dy : dx) < 0.0) std::swap(u1, u2);
    const auto point = [&](double u) {
        const double v = m * u + c;
        return swapped ? ZD3{v, u, 0.0} : ZD3{u, v, 0.0};
    };
    out1 = point(u1);
    out2 = point(u2);
    return u1 == u2 ? 2 : 3;
}

}  // namespace

int32_t ZIntersectLineCircle(const CZVector3& p, const CZVector3& q, float r, CZVector3& out1,
                             CZVector3& out2) {
    ZD3 a;
    ZD3 b;
    const int32_t found = LineCircle(Wide(p), Wide(q), r, a, b);
    out1 = {static_cast<float>(a.x), static_cast<float>(a.y), 0.0f};
    out2 = {static_cast<float>(b.x), static_cast<float>(b.y), 0.0f};
    return found;
}

void CZTrackball::Begin(const CZOrientation& reference, const CZVector3& centre, float snapStep,
                        float divisor) {
    // The stored axis and reference direction are not cleared; the two valid flags mark them as
    // stale until they are set again.
    m_referenceOri.Assign(reference);
    m_centre = centre;
    m_snapStep = snapStep;
    m_divisor = divisor;
    m_kind = kFree;
    m_radius = 1.0f;
    m_axisValid = false;
    m_axisIndex = -1;
    m_referenceValid = false;
    m_viewAxis = {};
    m_dragDir = {};
    m_pressVector = {};
    m_currentVector = {};
    m_signedAngle = false;
    m_angle = 0.0f;
    m_delta.SetIdentity();
    m_result.Assign(m_referenceOri);
}

void CZTrackball::SetView(bool perspective, const CZVector3& eye, const CZOrientation& view) {
    m_perspective = perspective;
    m_eye = eye;
    m_viewOri.Assign(view);
    m_viewAxis = m_viewOri.GetZAxis();
}

void CZTrackball::SetAxis(const CZVector3& axis, int16_t index) {
    m_axis = axis;
    m_axisIndex = index;
    m_axisValid = true;
}

// Fixed-axis kinds copy their axis here, so the orientation they read must already be set: kind 4
// takes axis 1 of the reference, kind 10 axis 1 of the view. The kinds that choose an axis from
// the pointer drop any earlier one, and Press or Drag supplies it later.
void CZTrackball::SetKind(int32_t kind, const CZVector3& vector) {
    m_kind = kind;
    if (kind >= 3 && kind <= 5) {
        SetAxis(m_referenceOri.GetAxis(kind - 3), static_cast<int16_t>(kind - 3));
    } else if (kind >= 6 && kind <= 8) {
        CZVector3 axis;
        ZAxisVector(kind - 6, axis);
        SetAxis(axis, static_cast<int16_t>(kind - 6));
    } else if (kind >= 9 && kind <= 11) {
        SetAxis(m_viewOri.GetAxis(kind - 9), static_cast<int16_t>(kind - 9));
    } else if (kind == kGivenVector) {
        CZVector3 axis;
        m_referenceOri.GetRotated(vector, axis);
        SetAxis(Normalised(axis), -1);
    } else if (kind == kFree || kind == kNearestRing || kind == kTiltOrTurn || kind == kViewTiltOrTurn ||
               kind == kTiltOrRoll) {
        m_axisValid = false;
    }
    if (kind != kNoRotation) m_referenceValid = false;
}

CZVector3 CZTrackball::ProjectOnViewPlane(const CZVector3& x) const {
    const CZVector3& z = m_viewAxis;
    if (m_perspective) {
        const CZVector3 dir = x - m_eye;
        const float along = dir.Dot(z);
        // Stretches the sight line until it meets the plane through the centre. With the eye at z
        // = 10, the centre at the origin, Z = (0, 0, 1) and x = (1, 0, 9), the scale is -10 / -1 =
        // 10 and the result is (10, 0, 0). A sight line parallel to the plane falls through to the
        // perpendicular drop below.
        if (along != 0.0f) return m_eye + dir * ((m_centre - m_eye).Dot(z) / along);
    }
    return x - z * (x - m_centre).Dot(z);
}

CZVector3 CZTrackball::ProjectOnPlane(const CZVector3& x, const CZVector3& n) const {
    const CZVector3& z = m_viewAxis;
    const float zn = z.Dot(n);
    const float offset = (x - m_centre).Dot(n);
    // Seen edge-on, sight lines run almost along the plane and would meet it very far away, so the
    // point is dropped along the normal instead.
    if (std::fabs(zn) < kEdgeOn) return x - n * offset;
    if (m_perspective) {
        const CZVector3 dir = x - m_eye;
        const float along = dir.Dot(n);
        if (along != 0.0f) return m_eye + dir * ((m_centre - m_eye).Dot(n) / along);
        return x - n * offset;
    }
    // Slides along the view axis; dividing by zn makes the shift along n exactly cancel the
    // offset.
    return x - z * (offset / zn);
}

void CZTrackball::UpdateReference() {
    // The unit direction from the centre to the pressed point within the rotation plane, from
    // which the signed angle is measured. It depends on the axis, so it has to be rebuilt whenever
    // the axis changes.
    m_reference = Normalised(ProjectOnPlane(m_pressPoint, m_axis) - m_centre);
    m_referenceValid = true;
}

void CZTrackball::Press(const CZVector3& point) {
    m_pressPoint = point;
    // Centre, view, kind and radius must be set by now, since the projection and the ring choice
    // below read them. Kinds whose axis depends on the drag get no reference here; Drag builds it
    // once the axis is known.
    m_pressVector = ProjectOnViewPlane(point) - m_centre;
    if (m_kind == kNearestRing)
        ApplyNearestRing();
    else if ((m_kind >= 3 && m_kind <= 11) || m_kind == kGivenVector)
        UpdateReference();
    m_dragDir = {};
    m_currentVector = m_pressVector;
    m_angle = 0.0f;
}

void CZTrackball::ApplyNearestRing() {
    CZVector3 offsets[3];
    float errors[3];
    for (int32_t i = 0; i < 3; ++i) {
        offsets[i] = ProjectOnPlane(m_pressPoint, m_referenceOri.GetAxis(i)) - m_centre;
        // Measures how far the press is from the ring about this axis. With radius 3 and distances
        // 2.5, 3.1 and 4 the errors are 0.5, 0.1 and 1, so axis 1 is chosen.
        errors[i] = std::fabs(offsets[i].Length() - m_radius);
    }
    int16_t index = 2;
    if (errors[0] < errors[1] && errors[0] < errors[2])
        index = 0;
    else if (errors[1] < errors[0] && errors[1] < errors[2])
        index = 1;
    SetAxis(m_referenceOri.GetAxis(index), index);
    m_reference = Normalised(offsets[index]);
    m_referenceValid = true;
}

// Extends the line from press to pointer across the trackball's circle, lifts two points of it
// onto the sphere and takes their cross product as the axis. Drag calls this every time, so the
// axis follows the pointer's direction throughout a free drag.
void CZTrackball::ApplyFreeAxis() {
    // M takes (0, 0, 1) onto Z; the circle lies in M's x-y plane.
    CZOrientation frame;
    frame.SetRotationBetween({0.0f, 0.0f, 1.0f}, m_viewAxis);
    const CZMatrix3& mf = frame.GetMatrix();
    ZD3 col[3];
    for (int32_t i = 0; i < 3; ++i) col[i] = Wide(mf.GetColumn(i));
    // Into M's frame (M^T v) and back (M v).
    const auto into = [&](const ZD3& v) { return ZD3{col[0].Dot(v), col[1].Dot(v), col[2].Dot(v)}; };
    const auto back = [&](const ZD3& v) { return col[0] * v.x + col[1] * v.y + col[2] * v.z; };
    const ZD3 a = into(Wide(m_pressVector));
    const ZD3 b = into(Wide(m_currentVector));
    const ZD3 z = Wide(m_viewAxis);
    const double r = m_radius;
    // Inside the circle a point rises along Z to the sphere; outside it is pulled in to the
    // radius. For r = 5 a point at distance 3 rises by 4, and one at distance 10 is halved.
    const auto lift = [&](const ZD3& p) {
        const double l = p.Length();
        if (r > l) return p + z * std::sqrt(r * r - l * l);
        if (r < l) return p * (r / l);
        return p;
    };
    ZD3 p1;
    ZD3 p2;
    const int32_t found = LineCircle(a, b, r, p1, p2);
    if (found == 0) {
        // Press and pointer practically coincide, so there is no direction to turn in and Drag
        // falls back to the reference orientation.
        m_axisValid = false;
    } else if (found == 3) {
        ZD3 u = p1;
        ZD3 t = p2;
        const ZD3 chord = p2 - p1;
        if (chord.Length() >= kShortChord) {
            // A chord from (-1, 0, 0) to (1, 0, 0) becomes the points (-0.0001, 0, 0) and (0.0001,
            // 0, 0), so the axis reflects the motion at the chord's middle rather than at its
            // ends.
            const ZD3 mid = (p1 + p2) * 0.5;
            const ZD3 d = chord * (kHalfChord / chord.Length());
            u = mid - d;
            t = mid + d;
        }
        // LineCircle orders its points along the drag, so the cross product also carries the
        // turning sense: with Z toward the viewer, a drag along +x through the centre gives the +y
        // axis.
        const ZD3 axis = CrossD(lift(back(u)), lift(back(t)));
        const double length = axis.Length();
        if (length > 0.0) {
            SetAxis(CZVector3{static_cast<float>(axis.x / length), static_cast<float>(axis.y / length),
                              static_cast<float>(axis.z / length)},
                    -1);
        } else {
            m_axisValid = false;
        }
    } else {
        // The line misses the circle or touches it: a roll about the view
        // axis in the turning sense from a to b.
        SetAxis(CrossD(a, b).z > 0.0 ? m_viewAxis : -m_viewAxis, -1);
    }
    if (m_axisValid)
        UpdateReference();
    else
        m_referenceValid = false;
}

void CZTrackball::ApplyTiltOrTurn(const CZVector3& point) {
    const CZVector3 m = point - m_pressPoint;
    if (std::fabs(m.x) < kMoveThreshold && std::fabs(m.y) < kMoveThreshold && std::fabs(m.z) < kMoveThreshold)
        return;
    // The weights 1.2 and 0.8 favour the first axis: it wins once the part along the second
    // exceeds two thirds of the part along the first. Parts of 3 along the first and 2.5 along the
    // second compare as 3.0 > 2.4 and pick the first.
    CZVector3 first;
    CZVector3 second;
    if (m_kind == kViewTiltOrTurn) {
        first = m_viewOri.GetXAxis();
        second = m_viewOri.GetYAxis();
    } else {
        first = m_referenceOri.GetXAxis();
        second = m_kind == kTiltOrRoll ? CZVector3{0.0f, 0.0f, 1.0f} : CZVector3{0.0f, 1.0f, 0.0f};
    }
    // A move mostly along the second candidate tilts about the first.
    if (1.2f * std::fabs(m.Dot(second)) > 0.8f * std::fabs(m.Dot(first)))
        SetAxis(first, 0);
    else
        SetAxis(second, m_kind == kTiltOrRoll ? 2 : 1);
    m_referenceValid = false;
}

// Leaves the axis and its flag alone, so a kind with a settled axis can go on turning at the next
// Drag.
void CZTrackball::ResetRotation() {
    m_angle = 0.0f;
    m_delta.SetIdentity();
    m_result.Assign(m_referenceOri);
}

bool CZTrackball::HasDeadZone() const {
    // Ends as soon as Drag has picked an axis, which then stays for the rest of the drag.
    return (m_kind == kTiltOrTurn || m_kind == kViewTiltOrTurn || m_kind == kTiltOrRoll) && !m_axisValid;
}

void CZTrackball::Drag(const CZVector3& point) {
    m_currentVector = ProjectOnViewPlane(point) - m_centre;
    if (m_kind == kFree) {
        ApplyFreeAxis();
        if (!m_axisValid) return ResetRotation();
    } else if ((m_kind == kTiltOrTurn || m_kind == kViewTiltOrTurn || m_kind == kTiltOrRoll) &&
               !m_axisValid) {
        ApplyTiltOrTurn(point);
        if (!m_axisValid) return ResetRotation();
        // Uses the press point, not the current one, so the reference is the same as if the axis
        // had been known at the press.
        UpdateReference();
    } else if (!m_axisValid) {
        return ResetRotation();
    }

    if (m_kind == kFree) {
        // The distance has no sign because the free axis already carries the turning sense. With
        // radius 2, a travel of 1 gives pi/4.
        m_angle = (m_currentVector - m_pressVector).Length() * kHalfPi / m_radius;
    } else if (m_kind != kNoRotation) {
        if (m_dragDir.IsZero()) {
            // The direction of the first real move is frozen, and later travel is measured along
            // it. Dragging back past the press point therefore gives a negative angle, while
            // sideways motion adds nothing.
            m_dragDir = Normalised(m_currentVector - m_pressVector);
            if (m_dragDir.IsZero()) return ResetRotation();
            // The drag direction that turns positively about A.
            if (m_axis.Dot(Cross(m_pressPoint - m_centre, point - m_centre)) < 0.0f) m_dragDir = -m_dragDir;
        }
        if (m_signedAngle) {
            const CZVector3 p = Normalised(ProjectOnPlane(point, m_axis) - m_centre);
            // A unit vector has squared length 1, so less than 0.9 means there is no usable
            // direction to measure an angle from.
            if (m_reference.LengthSquared() < 0.9f || p.LengthSquared() < 0.9f) return ResetRotation();
            const float sine = Cross(m_reference, p).Dot(m_axis);
            // Taking sine and cosine together gives the full range from -pi to pi; the dot with
            // the axis supplies the sign.
            m_angle = std::atan2(sine, m_reference.Dot(p));
        } else {
            m_angle = m_dragDir.Dot(m_currentVector - m_pressVector) * kHalfPi / m_radius;
            m_currentVector = m_pressVector + m_dragDir * m_angle;
        }
    }
    // Dividing comes before snapping, so the final angle is a whole multiple of the snap step. A
    // zero divisor or step turns its stage off.
    if (m_divisor > 0.0f) m_angle /= m_divisor;
    if (m_snapStep > 0.0f) {
        // Adding half a step away from zero before truncating rounds both signs alike: with step
        // 0.5, an angle of 0.8 becomes 1.0 and -0.8 becomes -1.0.
        const float steps = m_angle > 0.0f ? m_angle / m_snapStep + 0.5f : m_angle / m_snapStep - 0.5f;
        m_angle = m_snapStep * std::trunc(steps);
    }
    m_delta.SetQuat(ZAxisVectorAngleToQuat(m_axis, m_angle));
    m_result.SetProduct(m_delta, m_referenceOri);
}
