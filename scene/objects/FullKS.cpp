/*
 * Keeps a pose as position, orientation and scale and derives from them the matrix to the parent
 * frame and its inverse. Setters compare with the stored value, and a real change goes through
 * NoteChange, which moves the counters and marks both matrices stale. GetMatrix and
 * GetInverseMatrix rebuild on the next read, and the point, vector and ray methods and PushOnPort
 * go through them. What may be written or animated depends on the pose's owners. ReadData decodes
 * from lent memory or field by field, then repairs the result; CZPoseRecord tells a pose rewritten
 * with the same values from one that moved.
 */
#include "scene/objects/FullKS.h"

#include "foundation/math/RTRay.h"
#include "foundation/runtime/Result.h"
#include "foundation/streams/IStream.h"
#include "foundation/streams/OStream.h"
#include "scene/objects/Object.h"
#include "scene/world/GraphPort.h"

#include <cmath>
#include <limits>

namespace {

bool InRange(CZParamID id, CZParamID lo, CZParamID hi) {
    return id >= lo && id <= hi;
}

// The related ids of a in the pose's relation table; false when a has no
// row (the entity decides then).
bool RelatedByTable(CZParamID a, CZParamID b, bool& related) {
    using K = CZFullKS;
    auto range = [b](CZParamID lo, CZParamID hi) { return b >= lo && b <= hi; };
    // The row is chosen by a alone: related carries the answer, while the return value only says
    // whether a row exists. Relations do not chain: kPositionX and kPositionY both relate to
    // kPosition, yet not to each other.
    switch (a) {
        case CZFullKS::kPosition:
            related = range(K::kPositionX, K::kPositionZ) || b == K::kRelPose || b == K::kRelPositionScale ||
                      b == K::kRel23;
            return true;
        case CZFullKS::kPositionX:
        case CZFullKS::kPositionY:
        case CZFullKS::kPositionZ:
            related = b == K::kPosition || b == K::kRelPose || b == K::kRelPositionScale || b == K::kRel23;
            return true;
        case CZFullKS::kOrientation:
            related = b == K::kRelPose || b == K::kRelOrientationScale;
            return true;
        case CZFullKS::kScale:
            related =
                range(K::kScaleX, K::kScaleZ) || b == K::kRelPositionScale || b == K::kRelOrientationScale;
            return true;
        case CZFullKS::kScaleX:
        case CZFullKS::kScaleY:
        case CZFullKS::kScaleZ:
            related = b == K::kScale || b == K::kRelPositionScale || b == K::kRelOrientationScale;
            return true;
        case CZFullKS::kRelPose:
            related = range(K::kPosition, K::kOrientation) || b == K::kRelPositionScale ||
                      b == K::kRelOrientationScale || b == K::kRel23;
            return true;
        case CZFullKS::kRelPositionScale:
            related = range(K::kPosition, K::kPositionZ) || range(K::kScale, K::kScaleZ) ||
                      b == K::kRelPose || b == K::kRelOrientationScale || b == K::kRel23;
            return true;
        case CZFullKS::kRelOrientationScale:
            related = range(K::kOrientation, K::kScaleZ) || b == K::kRelPose || b == K::kRelPositionScale;
            return true;
        case CZFullKS::kRel20:
        case CZFullKS::kRel21:
            related = b == K::kRel22 || b == K::kRel23;
            return true;
        case CZFullKS::kRel22:
            related = b == K::kRel20 || b == K::kRel21 || b == K::kRel23;
            return true;
        case CZFullKS::kRel23:
            related = range(K::kPosition, K::kPositionZ) || b == K::kRelPose || b == K::kRelPositionScale ||
                      b == K::kRel20 || b == K::kRel21;
            return true;
        // kOrientation2 lands here too, so its relations are left to CZProperty.
        default:
            return false;
    }
}

[[nodiscard]] int32_t WriteAux(CZOStream& stream, const CZPoseAuxRecord& aux) {
    const int32_t r = aux[0].WriteToStream(stream);
    return r < 0 ? r : aux[1].WriteToStream(stream);
}

[[nodiscard]] int32_t ReadAux(CZIStream& stream, CZPoseAuxRecord& aux) {
    const int32_t r = aux[0].ReadFromStream(stream);
    return r < 0 ? r : aux[1].ReadFromStream(stream);
}

}  // namespace

CZFullKS::CZFullKS() {
    // Both stale flags start at 0, so the fields must describe the identity pose that the
    // untouched matrices already stand for.
    m_orientation.SetIdentity();
}

CZFullKS::~CZFullKS() {
    m_positionAux.reset();
    m_scaleAux.reset();
}

// Every path that alters the pose outside CopyPoseFrom has to end here; a field written without it
// leaves the old matrices in use and the counters unmoved. A scale change moves both counters, so
// a cache watching only the change counter still sees it.
void CZFullKS::NoteChange(bool scale) {
    ++m_changeCounter;
    if (scale) ++m_scaleCounter;
    m_matrixStale = 1;
    m_inverseStale = 1;
}

CZVector3 CZFullKS::ApplyScaleFloor(const CZVector3& s) {
    CZVector3 r = s;
    for (int32_t i = 0; i < 3; ++i) {
        const float c = r[i];
        // Keeps the matrix invertible. (0.005, -0.005, 2) becomes (0.01, -0.01, 2); zero counts as
        // positive and becomes 0.01, and a component of exactly kMinScale stays as it is.
        if (std::fabs(c) < kMinScale) r[i] = c >= 0.0f ? kMinScale : -kMinScale;
    }
    return r;
}

// ---------------------------------------------------------------------------
// Copying

void CZFullKS::CopyFrom(const CZEntity& other) {
    CZEntity::CopyFrom(other);
    // An entity that is not a pose hands over just its entity part; position, orientation and
    // scale then stay as they were.
    if (const auto* pose = dynamic_cast<const CZFullKS*>(&other)) CopyPoseFrom(*pose);
}

void CZFullKS::UpdateFrom(const CZEntity& other) {
    // The reset comes first so that it cannot wipe anything the copy brings in.
    ResetCustomParams();
    CopyFrom(other);
}

void CZFullKS::CopyPoseFrom(const CZFullKS& other) {
    // Copying a pose onto itself must not move the counters, or caches would rebuild for nothing.
    if (&other == this) return;
    m_position = other.m_position;
    other.m_orientation.SyncEuler();
    m_orientation = other.m_orientation;
    m_scale = other.m_scale;
    // A current matrix is taken over to save a rebuild. A stale one is not worth copying, so this
    // pose is marked stale and rebuilds from the fields just copied.
    if (!other.m_matrixStale) {
        m_matrix = other.m_matrix;
        m_matrixStale = 0;
    } else {
        m_matrixStale = 1;
    }
    if (!other.m_inverseStale) {
        // The other's inverse can be current without having a block, which means identity. A block
        // already held here is then set to identity instead of keeping its old contents.
        if (other.m_inverse) {
            if (!m_inverse) m_inverse = std::make_unique<CZMatrix4>();
            *m_inverse = *other.m_inverse;
        } else if (m_inverse) {
            *m_inverse = CZMatrix4();
        }
        m_inverseStale = 0;
    } else {
        m_inverseStale = 1;
    }
    // The counters advance from this pose's own values and are not copied: the other's numbers
    // could equal what a cache of this pose has recorded and hide the change.
    ++m_changeCounter;
    ++m_scaleCounter;
}

// ---------------------------------------------------------------------------
// Parameters

std::span<const CZParamRow> CZFullKS::OwnParamRows() {
    using zpf::kWritableAnimatable;
    // The table is static, so the returned span stays valid after the call. Component rows go
    // through setters that rebuild the whole vector, so writing kScaleX gets the same floor and
    // change test as kScale.
    static constexpr CZParamRow kRows[] = {
        ZParamAccess<&CZFullKS::GetPosition, &CZFullKS::SetPosition>(kPosition, kWritableAnimatable, 1),
        ZParamAccess<&CZFullKS::GetPositionX, &CZFullKS::SetPositionX>(kPositionX, kWritableAnimatable, 1),
        ZParamAccess<&CZFullKS::GetPositionY, &CZFullKS::SetPositionY>(kPositionY, kWritableAnimatable, 1),
        ZParamAccess<&CZFullKS::GetPositionZ, &CZFullKS::SetPositionZ>(kPositionZ, kWritableAnimatable, 1),
        ZParamAccess<&CZFullKS::GetOrientation, &CZFullKS::SetOrientation>(kOrientation, kWritableAnimatable,
                                                                           9),
        ZParamAccess<&CZFullKS::GetScale, &CZFullKS::SetScale>(kScale, kWritableAnimatable, 8),
        ZParamAccess<&CZFullKS::GetScaleX, &CZFullKS::SetScaleX>(kScaleX, kWritableAnimatable, 8),
        ZParamAccess<&CZFullKS::GetScaleY, &CZFullKS::SetScaleY>(kScaleY, kWritableAnimatable, 8),
        ZParamAccess<&CZFullKS::GetScaleZ, &CZFullKS::SetScaleZ>(kScaleZ, kWritableAnimatable, 8),
        ZParamDeclared(kOrientation2, CZValueKind::Ori, kWritableAnimatable, 9),
    };
    return kRows;
}

bool CZFullKS::IsParamWritable(CZParamID id) const {
    // The pose's own ids run from kPosition to kOrientation2. Outside that range, the
    // relation-only ids included, just the wildcard is refused.
    if (!InRange(id, kPosition, kOrientation2)) return id != zparam::kAny;
    // The owner's limits apply only with a single owner that is an object. A pose with no owner,
    // with several, or with one of another kind is writable. The IsKindOf test is also what makes
    // the static_cast valid.
    if (GetOwnerCount() == 1 && GetOwnerAt(0) && GetOwnerAt(0)->IsKindOf(CZObject::kClassID)) {
        auto* object = static_cast<CZObject*>(GetOwnerAt(0));
        if (id == kOrientation || id == kOrientation2) return object->CanRotate();
        if (InRange(id, kScale, kScaleZ)) return object->CanScale();
        // Orientation and scale ids are dealt with above, so what remains is the position and its
        // components.
        return object->CanMove();
    }
    return true;
}

bool CZFullKS::IsParamAnimatable(CZParamID id) const {
    if (!InRange(id, kPosition, kOrientation2)) return id != zparam::kAny;
    if (GetOwnerCount() == 1 && GetOwnerAt(0) && GetOwnerAt(0)->IsKindOf(CZObject::kClassID))
        return IsParamWritable(id);
    // Stricter than IsParamWritable: a pose shared by two owners can be written but not animated.
    return false;
}

bool CZFullKS::ParamsRelated(CZParamID a, CZParamID b) const {
    // Equal ids and the wildcard are settled first, since the table does not list an id as related
    // to itself.
    if (a == b || a == zparam::kAny || b == zparam::kAny) return true;
    bool related = false;
    if (RelatedByTable(a, b, related)) return related;
    return CZProperty::ParamsRelated(a, b);
}

void CZFullKS::GetParamAux(CZParamID id, int32_t space, CZVector3& out) {
    if (id == kOrientation)
        out = m_position;
    else
        CZProperty::GetParamAux(id, space, out);
}

void CZFullKS::SetParamAux(CZParamID id, int32_t space, const CZVector3& v) {
    // Writing the vector that goes with the orientation moves the pose through SetPosition, so an
    // unchanged position counts no change.
    if (id == kOrientation)
        SetPosition(v);
    else
        CZProperty::SetParamAux(id, space, v);
}

// ---------------------------------------------------------------------------
// Setters and getters

void CZFullKS::SetPosition(const CZVector3& p) {
    if (m_position.IsEqual(p)) return;
    m_position = p;
    NoteChange(false);
}

void CZFullKS::Translate(const CZVector3& v) {
    if (v.IsZero()) return;
    m_position.Add(v);
    NoteChange(false);
}

void CZFullKS::SetOrientation(const CZOrientation& o) {
    if (m_orientation.IsEqual(o)) return;
    m_orientation.Assign(o);
    NoteChange(false);
}

void CZFullKS::SetEuler(const CZVector3& euler) {
    const bool current = (m_orientation.GetFlags() & CZOrientation::kEulerStale) == 0;
    // The raw angles mean something only while kEulerStale is clear. When they are stale there is
    // nothing to compare with, so the new angles are stored and counted even if they describe the
    // same rotation.
    if (current && m_orientation.RawEuler().IsEqual(euler)) return;
    m_orientation.SetEuler(euler);
    NoteChange(false);
}

void CZFullKS::SetScale(const CZVector3& s) {
    // The floor comes before the comparison. Setting a zero scale twice stores 0.01 the first time
    // and finds 0.01 equal to 0.01 the second; comparing the raw zero would count a change on each
    // call.
    const CZVector3 floored = ApplyScaleFloor(s);
    if (m_scale.IsEqual(floored)) return;
    m_scale = floored;
    NoteChange(true);
}

void CZFullKS::MultiplyScale(const CZVector3& v) {
    CZVector3 s = m_scale;
    s.ScaleBy(v);
    // The floor applies to the product, so small factors cannot be undone: 0.02 times 0.1 is
    // stored as 0.01, and multiplying by 10 then gives 0.1, not 0.02.
    SetScale(s);
}

CZOrientation CZFullKS::GetOrientation() const {
    m_orientation.SyncEuler();
    return m_orientation;
}

const CZOrientation& CZFullKS::GetOrientationRef() const {
    // The reference points into the pose, so later setters change what it shows; GetOrientation
    // gives a copy that stays put.
    m_orientation.SyncEuler();
    return m_orientation;
}

CZQuat CZFullKS::GetQuaternion() const {
    return m_orientation.GetQuat();
}

const CZMatrix4& CZFullKS::GetMatrix() const {
    // Being const does not make this a pure read: a stale matrix is rebuilt in the mutable cache,
    // so threads must not share a stale pose without locking. A reference obtained earlier keeps
    // showing the old matrix until this is called again after a change.
    if (m_matrixStale) {
        m_matrix.SetFromPose(m_position, m_orientation, m_scale);
        m_matrixStale = 0;
    }
    return m_matrix;
}

void CZFullKS::GetInverseMatrix(CZMatrix4& out) const {
    if (m_inverseStale) {
        if (!m_inverse) m_inverse = std::make_unique<CZMatrix4>();
        // Built from position, orientation and scale, not from m_matrix, so it does not matter
        // whether the matrix is stale.
        m_inverse->SetInverseFromPose(m_position, m_orientation, m_scale);
        m_inverseStale = 0;
    }
    if (m_inverse) {
        out.Assign(*m_inverse);
    } else {
        // Not stale and without a block: the inverse has not been needed yet and is the identity.
        out.Assign(CZMatrix4());
    }
}

// ---------------------------------------------------------------------------
// Transforms

void CZFullKS::TransformPoint(const CZVector3& p, CZVector3& out) const {
    out.SetTransformedPoint(p, GetMatrix());
}

void CZFullKS::TransformPointInPlace(CZVector3& p) const {
    p.TransformPoint(GetMatrix());
}

void CZFullKS::TransformVectorInPlace(CZVector3& v) const {
    v.TransformDirection(GetMatrix());
}

void CZFullKS::InverseTransformPoint(const CZVector3& p, CZVector3& out) const {
    CZMatrix4 inverse;
    GetInverseMatrix(inverse);
    out.SetTransformedPoint(p, inverse);
}

void CZFullKS::InverseTransformPointInPlace(CZVector3& p) const {
    // p is both source and result here, so SetTransformedPoint must cope with an argument that is
    // the vector it writes.
    InverseTransformPoint(p, p);
}

void CZFullKS::InverseTransformVector(const CZVector3& v, CZVector3& out) const {
    CZMatrix4 inverse;
    GetInverseMatrix(inverse);
    out.SetTransformedDirection(v, inverse);
}

void CZFullKS::InverseTransformVectorInPlace(CZVector3& v) const {
    InverseTransformVector(v, v);
}

void CZFullKS::PointFromKS(const CZVector3& p, const CZFullKS& other, CZVector3& out) const {
    // The parent frame is the meeting point, so both poses must have the same parent. With unit
    // scales and no rotation, (1, 0, 0) in a pose at (5, 0, 0) is (6, 0, 0) in the parent and (4,
    // 0, 0) in a pose at (2, 0, 0).
    CZVector3 parent;
    other.TransformPoint(p, parent);
    InverseTransformPoint(parent, out);
}

void CZFullKS::NormalFromKS(CZVector3& n, const CZFullKS& other) const {
    CZMatrix4 otherInverse;
    other.GetInverseMatrix(otherInverse);
    // Normals need the inverse transpose to stay perpendicular under uneven scale. With the
    // other's scale at (2, 1, 1), (1, 1, 0) becomes (0.5, 1, 0) in the parent frame. Going on into
    // this pose, the inverse of its inverse is its own matrix, hence GetMatrix in the second step.
    n.TransformDirectionByTranspose(otherInverse);
    n.TransformDirectionByTranspose(GetMatrix());
}

void CZFullKS::WorldToLocalOrientation(const CZOrientation& o, CZOrientation& out) const {
    // Worked out in a local, so out may be the same object as o. Only this pose's own rotation is
    // removed: o is taken relative to the parent frame.
    CZOrientation result;
    result.SetInverse(m_orientation);
    result.Multiply(o);
    out = result;
}

void CZFullKS::RayToLocal(const CZRTRay& ray, CZRTRay& out) const {
    // Both parts are computed before out is written, so ray and out may be the same object. As the
    // direction is normalised, distances along the result are in pose units: at uniform scale 2, a
    // distance of 3 here is 6 in the parent frame.
    CZVector3 origin, direction;
    InverseTransformPoint(ray.origin, origin);
    InverseTransformVector(ray.direction, direction);
    out = ray;
    out.origin = origin;
    out.SetDirection(direction, true);
}

// ---------------------------------------------------------------------------
// Drawing

void CZFullKS::PushOnPort(IZGraphPort& port) const {
    // Each call needs a matching PopFromPort, or the port's matrix stack stays one level deeper.
    port.PushMatrix();
    port.MultMatrix(GetMatrix().Data());
}

void CZFullKS::PopFromPort(IZGraphPort& port) const {
    port.PopMatrix();
}

void CZFullKS::DrawAxisTripod(IZGraphPort& port) {
    CZEntity* owner = GetOwnerAt(0);
    const bool marked = IsParamMarked(zparam::kAny, 0) || (owner && owner->IsParamMarked(zparam::kAny, 0));
    port.DrawAxisTripod(1.0f, marked ? 0.5f : 0.0f, marked);
}

void CZFullKS::ApplyTransform(const CZMatrix4& m, const CZVector3* factor) {
    // A copy, because Multiply changes its object and the cached matrix must stay in step with the
    // fields.
    CZMatrix4 product = GetMatrix();
    product.Multiply(m);
    // The signs of a scale cannot be told from a matrix alone: scale (-1, -1, 1) gives the same
    // matrix as a half turn about z. The reference settles which reading is taken.
    CZVector3 reference = m_scale;
    if (factor) reference.ScaleBy(*factor);
    CZVector3 position, scale;
    CZOrientation orientation;
    product.Decompose(position, orientation, scale, &reference);
    // Position, orientation and scale are tested separately, so one call can move the change
    // counter by up to three. Caches should compare counters for inequality, not for a step of
    // one.
    if (!position.IsEqual(m_position)) {
        m_position = position;
        NoteChange(false);
    }
    if (!orientation.IsEqual(m_orientation)) {
        m_orientation.Assign(orientation);
        NoteChange(false);
    }
    SetScale(scale);
}

// ---------------------------------------------------------------------------
// Auxiliary records

void CZFullKS::CreatePositionAux() {
    // An existing record is kept, so calling this again does not clear motion data already stored.
    if (!m_positionAux) m_positionAux = std::make_unique<CZPoseAuxRecord>();
}

void CZFullKS::CreateScaleAux() {
    if (!m_scaleAux) m_scaleAux = std::make_unique<CZPoseAuxRecord>();
}

// ---------------------------------------------------------------------------
// Record

int32_t CZFullKS::WriteData(CZOStream& stream) {
    int32_t r = CZProperty::WriteData(stream);
    if (r < 0) return r;
    r = m_position.WriteToStream(stream);
    if (r < 0) return r;
    r = stream.WriteBool(m_positionAux != nullptr);
    if (r < 0) return r;
    if (m_positionAux) {
        r = WriteAux(stream, *m_positionAux);
        if (r < 0) return r;
    }
    r = m_orientation.WriteToStream(stream);
    if (r < 0) return r;
    r = m_scale.WriteToStream(stream);
    if (r < 0) return r;
    // No flag goes in front of the scale record. ReadData expects it exactly when the position
    // flag was set, so a pose must hold both records or neither when it is written.
    if (m_scaleAux) {
        r = WriteAux(stream, *m_scaleAux);
        if (r < 0) return r;
    }
    return zr::kOk;
}

bool CZFullKS::ReadPlainFromLentMemory(CZIStream& stream) {
    // Position, the auxiliary flag (clear), the orientation, the scale.
    constexpr size_t kPosition = 12;
    // kPosition is here the local byte count 12, hiding the parameter id of that name. The flag is
    // byte 12 and the orientation record starts at byte 13.
    constexpr size_t kOrientationAt = kPosition + 1;
    const int64_t left = stream.BytesRemaining();
    // At least 14 bytes are needed before the flag and the orientation's first byte, which gives
    // that record's length, may be looked at.
    if (left < static_cast<int64_t>(kOrientationAt + 1)) return false;
    // A request for 0 bytes looks at the data without consuming it, so each early return below
    // leaves the stream in place for the field-by-field reader.
    const uint8_t* b = stream.GetDirectData(0);
    if (!b || (b[kPosition] & 1)) return false;
    const size_t orientation = CZOrientation::RecordBytes(b[kOrientationAt]);
    // Position 12, flag 1 and scale 12 make 25 bytes plus the orientation record. The whole length
    // is checked before a field is touched.
    const size_t total = kOrientationAt + orientation + 12;
    if (orientation == 0 || static_cast<int64_t>(total) > left) return false;
    constexpr auto floatAt = CZIStream::DecodeF32;
    m_position = {floatAt(b), floatAt(b + 4), floatAt(b + 8)};
    m_positionAux.reset();
    m_scaleAux.reset();
    m_orientation.ReadFromBlock(b + kOrientationAt);
    const uint8_t* scale = b + kOrientationAt + orientation;
    m_scale = {floatAt(scale), floatAt(scale + 4), floatAt(scale + 8)};
    // This is the step that consumes the record, moving the stream past the bytes decoded above.
    return stream.GetDirectData(static_cast<int64_t>(total)) != nullptr;
}

int32_t CZFullKS::ReadData(CZIStream& stream) {
    // Wrapped in a lambda so that each early return inside still reaches the repair steps after
    // the call.
    auto body = [&]() -> int32_t {
        int32_t r = CZProperty::ReadData(stream);
        if (r < 0) return r;
        // Most poses carry no auxiliary records: from a stream that lends its
        // memory, one whole is decoded in place (anything else, a record cut
        // short included, is read field by field below).
        if (ReadPlainFromLentMemory(stream)) return zr::kOk;
        r = m_position.ReadFromStream(stream);
        if (r < 0) return r;
        bool hasAux = false;
        r = stream.ReadBool(hasAux);
        if (r < 0) return r;
        if (hasAux) {
            CreatePositionAux();
            r = ReadAux(stream, *m_positionAux);
            if (r < 0) return r;
        } else {
            // The records follow the stream: a pose read again without them
            // must not keep old ones (the scale record would be expected).
            m_positionAux.reset();
            m_scaleAux.reset();
        }
        r = m_orientation.ReadFromStream(stream);
        if (r < 0) return r;
        r = m_scale.ReadFromStream(stream);
        if (r < 0) return r;
        // The stream has no flag of its own for this record; the one read after the position
        // covers both.
        if (m_positionAux) {
            CreateScaleAux();
            r = ReadAux(stream, *m_scaleAux);
            if (r < 0) return r;
        }
        return zr::kOk;
    };
    const int32_t result = body();
    // Whatever was read, the pose is consistent afterwards: the records
    // exist together or not at all, the scale keeps its floor.
    if (m_positionAux) CreateScaleAux();
    // A stored scale passes no setter on its way in, so the floor is applied here: 0.005 in the
    // stream becomes 0.01.
    m_scale = ApplyScaleFloor(m_scale);
    // Counted even when reading failed, since some fields may have been replaced before the error.
    // The caller gets the error code together with a usable pose.
    NoteChange(true);
    return result;
}

// ---------------------------------------------------------------------------
// CZPoseRecord

void CZPoseRecord::SetFromKS(const CZFullKS& pose) {
    position = pose.GetPosition();
    quat = pose.GetQuaternion();
    scale = pose.GetScale();
    // The counters are recorded with the values, so that EqualsChangedKS can later tell whether
    // the pose was written to at all.
    changeCounter = pose.GetChangeCounter();
    scaleCounter = pose.GetScaleCounter();
}

bool CZPoseRecord::EqualsChangedKS(const CZFullKS& pose) const {
    // False has two meanings: the counter has not moved, or the pose really differs. True means it
    // was written to but came back to the recorded values, the case in which RestoreChangeCounters
    // can hide the rewrite from caches.
    if (pose.GetChangeCounter() == changeCounter) return false;
    return position.IsNearRelative(pose.GetPosition(), 1e-6f) && quat.IsNear(pose.GetQuaternion(), 1e-4f) &&
           scale.IsNearRelative(pose.GetScale(), 1e-6f);
}
