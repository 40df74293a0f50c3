/*
 * Bends the vertices of a target geometry around an arc laid out in a movable frame, at a set
 * angle or one driven by the pointer. A target arrives through SetTargetFromShape or ReadRefs, and
 * both end in SetTarget, which keeps the link and the geometry's attachment in step. During a
 * drag, Evaluate reads the pointer, advances the progress, turns both into an angle and then calls
 * BendVertices under a lock. Outside a drag it leaves a snapshot of the settings, which
 * NeedsUpdate compares with the current ones. The angle is written only through SetAngle, which
 * clamps it.
 */
#include "geometry/deformers/BendDeform.h"

#include "foundation/runtime/Result.h"
#include "foundation/streams/IStream.h"
#include "foundation/streams/OStream.h"
#include "geometry/model/Geometry.h"
#include "scene/objects/FullKS.h"
#include "scene/objects/Shape.h"
#include "scene/stream/SceneClassIds.h"
#include "scene/world/FrameworkInterface.h"

#include <algorithm>
#include <cmath>

namespace {

// One full turn either way, the same as the member initialisers; ReadData falls back on these when
// a stored limit is NaN.
constexpr float kDefaultMin = -6.2831855f;
constexpr float kDefaultMax = 6.2831855f;
constexpr float kDragStep = 0.174533f;  // ten degrees per unit of drag
constexpr float kPresetTolerance = 0.001f;
// The index is the preset number: 0 to 2 are +x, +y and +z, 3 to 5 their opposites, so 4 means −y.
const CZVector3 kPresets[6] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {-1, 0, 0}, {0, -1, 0}, {0, 0, -1}};

}  // namespace

CZEntity* CZBendDeform::GetTargetGeometry() const {
    return m_target.Get();
}

void CZBendDeform::SetTarget(CZGeometry* geometry) {
    // The old geometry must be detached while m_target still refers to it; after Set it could no
    // longer be reached from here.
    DetachFromTarget(m_target.Get());
    m_target.Set(geometry);
    AttachToTarget(geometry);
}

void CZBendDeform::SetTargetFromShape(CZShape* shape) {
    SetLoaded();
    m_shapePose.Set(PoseOfShape(shape));
    CZGeometry* geometry = GeometryOfShape(shape);
    // The bent zone runs from y = 0 to the top of the box. A top at or below zero becomes length
    // 0, with which Evaluate does nothing; without a geometry the former length stays.
    if (geometry) SetLength(geometry->GetBoundingBox().max.y);
    SetTarget(geometry);
}

void CZBendDeform::SetAngle(float a) {
    // Written as a negated comparison so that NaN also ends up at the minimum instead of reaching
    // the vertices.
    if (!(a >= m_min))
        a = m_min;
    else if (a > m_max)
        a = m_max;
    m_angle = a;
}

void CZBendDeform::StartBend() {
    m_progress.Start(m_progress.pushRate);
    m_interactive = true;
}

bool CZBendDeform::StartRelease() {
    m_progress.speed = -m_progress.releaseRate;
    if (m_progress.progress > 0.0f) {
        // Release plays from progress 1 whatever the bend had reached, because Evaluate multiplies
        // m_angleReached by the progress. Released at progress 0.4 with an angle of 0.8, the bend
        // starts back from 0.8 and passes 0.4 at progress 0.5, without a jump.
        m_dragFactor = 0.0f;
        m_progress.releasing = true;
        m_progress.progress = 1.0f;
        return false;
    }
    m_progress.finished = true;
    return true;
}

void CZBendDeform::GetInput(int32_t i, CZEntity*& entity, CZParamID& id) const {
    // An index outside 0 and 1 leaves both output arguments as the caller set them.
    if (i == 0)
        SetPort(const_cast<CZBendDeform*>(this), entity, id);
    else if (i == 1)
        SetPort(m_target.Get(), entity, id);
}

void CZBendDeform::GetOutput(int32_t i, CZEntity*& entity, CZParamID& id) const {
    if (i == 0) SetPort(m_target.Get(), entity, id);
}

bool CZBendDeform::NeedsUpdate() const {
    const CZGeometry* target = m_target.Get();
    if (!target) return false;
    // A drag changes the angle with time, so it asks for an update before the snapshot is looked
    // at; Evaluate takes no snapshot in that state.
    if (m_interactive || target->IsRegenerationPending()) return true;
    const Snapshot& s = m_snapshot;
    if (target->GetRegenerationCount() != s.regenerationCount) return true;
    if (m_angle != s.angle || m_min != s.min || m_max != s.max || m_length != s.length) return true;
    return !m_frame.position.IsEqual(s.frame.position) || !m_frame.orientation.IsEqual(s.frame.orientation);
}

void CZBendDeform::UpdateDrag() {
    ZPointerView view;
    if (!ZGetPointerView(GetFramework(), view)) return;
    const CZVector3 moved = view.point - m_previousPoint;
    const bool hadPrevious = m_hasPrevious;
    m_previousPoint = view.point;
    m_hasPrevious = true;
    // The first reading only records the point, as there is no movement to measure yet.
    if (!hadPrevious) return;
    CZVector3 direction;
    // An orthographic view yields just plus or minus the camera's x axis, whichever lies on the
    // side of the movement. A perspective view uses the movement itself.
    if (view.orthographic) {
        direction = -view.xAxis;
        if (moved.Dot(direction) < 0.0f) direction = -direction;
    } else {
        direction = moved;
    }
    // A pointer that did not move keeps the last direction.
    if (direction.LengthSquared() > 0.0f) m_dragDirection = direction.Normalize();
}

void CZBendDeform::BendVertices(std::span<CZVertex> vertices) const {
    // Needs a positive length and a non-zero angle, or r is not finite; Evaluate checks both. With
    // length 5 and angle π/2, r is about 3.183, and a vertex at (0, 5, z) lands on (3.183, 3.183,
    // z).
    const float c = m_angle / m_length;
    const float r = 1.0f / c;
    for (CZVertex& vertex : vertices) {
        CZVector3 p = vertex.position;
        m_frame.ParentToLocal(p);
        if (!(p.y > 0.0f)) continue;
        float theta = 0.0f, h = 0.0f;
        // Past the zone the angle stays at its end value and the excess h runs on along the
        // tangent: in the same example y = 7 gives h = 2 and lands on (5.183, 3.183, z).
        if (p.y >= m_length) {
            theta = m_length * c;
            h = p.y - m_length;
        } else {
            theta = p.y * c;
        }
        // x is measured from the arc's centre line at x = r, so the rotation turns about that
        // line; r is added back afterwards.
        const float x = p.x - r;
        const float cs = std::cos(theta), sn = std::sin(theta);
        const CZVector3 bent{cs * x + sn * h + r, -sn * x + cs * h, p.z};
        m_frame.LocalToParent(bent, vertex.position);
    }
}

int32_t CZBendDeform::Evaluate() {
    CZGeometry* target = m_target.Get();
    if (!target || !(m_length > 0.0f)) return zr::kOk;
    if (m_interactive) {
        if (!m_progress.releasing) {
            UpdateDrag();
            // The frame's x axis turned once more by the frame's rotation.
            CZVector3 reference;
            m_frame.GetRotated(m_frame.orientation.GetXAxis(), reference);
            const float factor = m_dragDirection.Dot(reference);
            // A drag nearly at right angles to the reference keeps the former factor, so the bend
            // goes on turning the way it did.
            if (std::fabs(factor) >= 0.001f) m_dragFactor = factor;
        }
        m_progress.Advance(GetFramework(), this);
        // Progress 0 leaves the vertices alone, which is also how the last step of a release ends.
        if (m_progress.progress <= 0.0f) return zr::kOk;
        if (m_progress.releasing) {
            SetAngle(m_angleReached * m_progress.progress);
        } else {
            // The angle accumulates from one evaluation to the next: a factor of 1 at progress 0.5
            // adds about 0.087 radians, five degrees. The clamped result is stored as the angle
            // from which a release starts.
            SetAngle(m_angle + m_dragFactor * kDragStep * m_progress.progress);
            m_angleReached = m_angle;
        }
    }
    // Besides skipping an invisible bend, this keeps BendVertices from dividing by a zero angle.
    if (std::fabs(m_angle) >= 0.001f) {
        CZGeometryLock lock(*target, zgeom::kReadPositions | zgeom::kWritePositions);
        BendVertices(target->GetVertices());
    }
    // Taken even if the angle was too small to bend anything, so that an unchanged flat bend does
    // not ask for updates again.
    if (!m_interactive) {
        m_snapshot.frame = m_frame;
        m_snapshot.angle = m_angle;
        m_snapshot.min = m_min;
        m_snapshot.max = m_max;
        m_snapshot.length = m_length;
        m_snapshot.regenerationCount = target->GetRegenerationCount();
    }
    return zr::kOk;
}

void CZBendDeform::OnInputEntityRemoved(CZEntity* entity, bool) {
    // The target is input and output at once. After the first notice the link is empty, so a
    // second one for the same entity matches nothing.
    if (entity && entity == m_target.Get()) SetTarget(nullptr);
}

void CZBendDeform::OnOutputEntityRemoved(CZEntity* entity, bool flag) {
    OnInputEntityRemoved(entity, flag);
}

// ---------------------------------------------------------------------------
// Parameters

std::span<const CZParamRow> CZBendDeform::OwnParamRows() {
    using namespace zbendparam;
    using zpf::kWritableAnimatable;
    using B = CZBendDeform;
    constexpr int16_t kDistanceUnit = 1, kAngleUnit = 10;
    // Static storage, because the returned span points into this array.
    static constexpr CZParamRow kRows[] = {
        ZParamAccess<&B::GetCentre, &B::SetCentre>(kCentre, kWritableAnimatable, kDistanceUnit),
        ZParamAccess<&B::GetAxis, &B::SetAxis>(kAxis, kWritableAnimatable),
        ZParamAccess<&B::GetAngle, &B::SetAngle>(kAngle, kWritableAnimatable, kAngleUnit),
        ZParamAccess<&B::GetLength, &B::SetLength>(kLength, kWritableAnimatable),
        ZParamAccess<&B::GetMinAngle, &B::SetMinAngle>(kMinAngle, kWritableAnimatable, kAngleUnit),
        ZParamAccess<&B::GetMaxAngle, &B::SetMaxAngle>(kMaxAngle, kWritableAnimatable, kAngleUnit),
        ZParamAccess<&B::GetAxisPreset, &B::SetAxisPreset>(kAxisPreset, kWritableAnimatable),
    };
    return kRows;
}

int32_t CZBendDeform::GetAxisPreset() const {
    const CZVector3 axis = m_frame.orientation.GetZAxis();
    for (int32_t i = 0; i < 6; ++i) {
        const CZVector3& p = kPresets[i];
        // Each component is compared by itself, so small rounding in the orientation still counts
        // as a preset: (0.0005, 1, 0) gives 1.
        if (std::fabs(axis.x - p.x) < kPresetTolerance && std::fabs(axis.y - p.y) < kPresetTolerance &&
            std::fabs(axis.z - p.z) < kPresetTolerance)
            return i;
    }
    return 6;
}

void CZBendDeform::SetAxisPreset(int32_t preset) {
    if (preset >= 0 && preset < 6)
        SetAxis(kPresets[preset]);
    else if (preset == 6 && GetAxisPreset() != 6)
        SetAxis({1.0f, 1.0f, 1.0f});
}

void CZBendDeform::SetAxis(const CZVector3& axis) {
    if (axis.LengthSquared() == 0.0f) return;
    CZVector3 unit = axis;
    unit.Normalize();
    // Starting from identity makes the orientation depend on the new axis alone; any earlier twist
    // of the frame about its axis is lost.
    m_frame.orientation.SetIdentity();
    m_frame.orientation.TurnAxisTowards(2, unit);
}

void CZBendDeform::GetVct3At(CZParamID id, int32_t element, int32_t space, CZVector3& out) {
    const CZFullKS* pose = m_shapePose.Get();
    // Without a pose, element 3 falls through to the base class like the other elements. This path
    // does not use the space argument.
    if (id == zbendparam::kCentre && element == 3 && pose) {
        pose->TransformPoint(m_frame.position, out);
        return;
    }
    CZGeomModifier::GetVct3At(id, element, space, out);
}

void CZBendDeform::SetVct3At(CZParamID id, int32_t element, int32_t space, const CZVector3& v) {
    const CZFullKS* pose = m_shapePose.Get();
    if (id == zbendparam::kCentre && element == 3 && pose) {
        pose->InverseTransformPoint(v, m_frame.position);
        return;
    }
    CZGeomModifier::SetVct3At(id, element, space, v);
}

// ---------------------------------------------------------------------------
// Record

void CZBendDeform::Reset() {
    // Goes through SetTarget so that the geometry is detached too. Frame, angle, limits and length
    // are not touched here.
    SetTarget(nullptr);
    m_shapePose.Clear();
    CZGeomModifier::Reset();
}

int32_t CZBendDeform::WriteData(CZOStream& stream) {
    int32_t r = CZGeomModifier::WriteData(stream);
    if (r < 0) return r;
    r = m_frame.WriteToStream(stream);
    if (r < 0) return r;
    // The order must match ReadData, which reads the values by position alone.
    for (float v : {m_angle, m_min, m_max, m_length}) {
        r = stream.WriteFloat(v);
        if (r < 0) return r;
    }
    return zr::kOk;
}

int32_t CZBendDeform::ReadData(CZIStream& stream) {
    int32_t r = CZGeomModifier::ReadData(stream);
    if (r < 0) return r;
    // Everything is read into locals first, so a stream that fails halfway leaves this class's own
    // values as they were.
    CZPose frame;
    r = frame.ReadFromStream(stream);
    if (r < 0) return r;
    float angle = 0.0f, minimum = 0.0f, maximum = 0.0f, dropped = 0.0f, length = 0.0f;
    r = stream.ReadFloat(angle);
    if (r < 0) return r;
    r = stream.ReadFloat(minimum);
    if (r < 0) return r;
    r = stream.ReadFloat(maximum);
    if (r < 0) return r;
    if (stream.IsVersionAtMost(1, 0, 803)) {
        r = stream.ReadFloat(dropped);
        if (r < 0) return r;
    }
    r = stream.ReadFloat(length);
    if (r < 0) return r;
    m_frame = frame;
    // The values obey the setters' limits: the maximum not below the
    // minimum, the angle within them, the length not negative.
    m_min = std::isnan(minimum) ? kDefaultMin : minimum;
    // The limits bypass SetMinAngle and SetMaxAngle, which clamp against the opposite limit still
    // in place: a stored range of 7 to 8 would have its minimum cut to the default maximum of
    // 6.28. Both must be set before SetAngle uses them.
    m_max = std::isnan(maximum) ? kDefaultMax : std::max(maximum, m_min);
    SetAngle(angle);
    SetLength(length);
    return zr::kOk;
}

int32_t CZBendDeform::WriteRefs(CZOStream& stream) {
    return WriteLink(stream, m_target.Get());
}

int32_t CZBendDeform::ReadRefs(CZIStream& stream) {
    CZEntity* entity = nullptr;
    const int32_t r = ReadLink(stream, zcid::kGeometry, entity);
    if (r < 0) return r;
    if (!entity || !entity->IsKindOf(zcid::kGeometry)) return zr::kReadFail;
    auto* geometry = static_cast<CZGeometry*>(entity);
    // The record names only the geometry, so the pose is taken from its first owner, if that is a
    // shape.
    CZEntity* owner = geometry->GetOwnerCount() > 0 ? geometry->GetOwnerAt(0) : nullptr;
    m_shapePose.Set(owner && owner->IsKindOf(zcid::kShape) ? PoseOfShape(static_cast<CZShape*>(owner))
                                                           : nullptr);
    // SetTarget rather than SetTargetFromShape, which would replace the length restored by
    // ReadData with the top of the box.
    SetTarget(geometry);
    return zr::kOk;
}
