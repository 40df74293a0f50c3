/*
 * Blends two source geometries into a third by weighted vertex positions, with links to the three
 * shapes held in m_a, m_b and m_target. SetShapes is the one place where links change, so loading
 * and resetting go through it too. Evaluate reads the links, refreshes the weights from the pose
 * distances when that mode is on, and writes the target under geometry locks. The weight pair is
 * shared state: SetWeight, ReadData and distance weighting all store into it, and the last one to
 * run wins.
 */
#include "geometry/deformers/ShapeMixer.h"

#include "foundation/runtime/Result.h"
#include "foundation/streams/IStream.h"
#include "foundation/streams/OStream.h"
#include "geometry/model/Geometry.h"
#include "scene/objects/FullKS.h"
#include "scene/objects/Shape.h"
#include "scene/stream/SceneClassIds.h"

#include <algorithm>

CZEntity* CZShapeMixer::GetTargetGeometry() const {
    return m_target.geometry.Get();
}

// Works on the links as they stand, so it has to run before they are changed; afterwards the old
// entities could no longer be reached to leave their lists.
void CZShapeMixer::DetachAll() {
    DetachFromInputs(
        {m_a.geometry.Get(), m_b.geometry.Get(), m_a.pose.Get(), m_b.pose.Get(), m_target.pose.Get()});
    DetachFromOutputEntity(m_target.geometry.Get());
}

void CZShapeMixer::SetShapes(CZShape* a, CZShape* b, CZShape* target) {
    DetachAll();
    m_a.Set(a);
    m_b.Set(b);
    m_target.Set(target);
    // Attaching follows the three Set calls because geometry and pose are taken from the new
    // links. The target's pose counts as an input, while its geometry is the sole output.
    AttachToInputs(
        {m_a.geometry.Get(), m_b.geometry.Get(), m_a.pose.Get(), m_b.pose.Get(), m_target.pose.Get()});
    AttachToOutputEntity(m_target.geometry.Get());
}

void CZShapeMixer::GetInput(int32_t i, CZEntity*& entity, CZParamID& id) const {
    switch (i) {
        case 0:
            SetPort(const_cast<CZShapeMixer*>(this), entity, id);
            break;
        case 1:
            SetPort(m_a.geometry.Get(), entity, id);
            break;
        case 2:
            SetPort(m_b.geometry.Get(), entity, id);
            break;
        case 3:
            SetPort(m_a.pose.Get(), entity, id);
            break;
        case 4:
            SetPort(m_b.pose.Get(), entity, id);
            break;
        case 5:
            SetPort(m_target.pose.Get(), entity, id);
            break;
        // An index outside 0 to 5 leaves entity and id as the caller passed them.
        default:
            break;
    }
}

void CZShapeMixer::GetOutput(int32_t i, CZEntity*& entity, CZParamID& id) const {
    if (i == 0) SetPort(m_target.geometry.Get(), entity, id);
}

int32_t CZShapeMixer::Evaluate() {
    if (!m_enabled) return zr::kNotHandled;
    CZGeometry* a = m_a.Geometry();
    CZGeometry* b = m_b.Geometry();
    CZGeometry* target = m_target.Geometry();
    const CZFullKS* poseA = m_a.pose.Get();
    const CZFullKS* poseB = m_b.pose.Get();
    const CZFullKS* targetPose = m_target.pose.Get();
    // An incomplete set of links is not an error: the target stays untouched and the result is
    // still kOk.
    if (!a || !b || !target || !poseA || !poseB || !targetPose) return zr::kOk;
    if (m_distanceWeighting) {
        const CZVector3 at = targetPose->GetPosition();
        const float dA = (poseA->GetPosition() - at).Length();
        const float dB = (poseB->GetPosition() - at).Length();
        // With both distances zero the quotients would be 0/0, hence the even split below.
        // Otherwise each weight takes the other source's distance: dA = 1 and dB = 3 give A 3/4
        // and B 1/4.
        if (dA != 0.0f || dB != 0.0f) {
            // Stored in the members, so a weight from SetWeight lasts only until the next
            // evaluation while distance weighting is on, and GetWeightA reports the computed
            // value.
            m_weightA = dB / (dA + dB);
            m_weightB = dA / (dA + dB);
        } else {
            m_weightA = m_weightB = 0.5f;
        }
    }
    CZGeometryLock lockA(*a, zgeom::kReadPositions);
    CZGeometryLock lockB(*b, zgeom::kReadPositions);
    CZGeometryLock lockTarget(*target, zgeom::kWritePositions);
    const std::span<const CZVertex> va = static_cast<const CZGeometry*>(a)->GetVertices();
    const std::span<const CZVertex> vb = static_cast<const CZGeometry*>(b)->GetVertices();
    const std::span<CZVertex> vt = target->GetVertices();
    // The shortest of the three arrays bounds the loop, so no index runs past a geometry with
    // fewer vertices.
    const size_t n = std::min({va.size(), vb.size(), vt.size()});
    const float wA = m_weightA, wB = m_weightB;
    for (size_t i = 0; i < n; ++i) {
        const CZVector3& pa = va[i].position;
        const CZVector3& pb = vb[i].position;
        vt[i].position = {wA * pa.x + wB * pb.x, wA * pa.y + wB * pb.y, wA * pa.z + wB * pb.z};
    }
    return zr::kOk;
}

// ---------------------------------------------------------------------------
// The mix weight under every id

constexpr CZParamRow CZShapeMixer::kWeightRow =
    ZParamAccess<&CZShapeMixer::GetWeightA, &CZShapeMixer::SetWeight>(kZParamEveryId,
                                                                      zpf::kWritableAnimatable);

std::span<const CZParamRow> CZShapeMixer::OwnParamRows() {
    static constexpr CZParamRow kRows[] = {kWeightRow};
    return kRows;
}

CZValueKind CZShapeMixer::GetParamType(CZParamID) const {
    return kWeightRow.kind;
}

float CZShapeMixer::GetFloat(CZParamID, int32_t space) {
    return kWeightRow.get.f(*this, space);
}

void CZShapeMixer::SetFloat(CZParamID, int32_t space, float v) {
    kWeightRow.set.f(*this, space, v);
}

// Only exactly -1 disables, and it leaves both weights alone. Other negatives enable the mixer and
// clamp: -0.5 gives A 0 and B 1, 1.5 gives A 1 and B 0.
void CZShapeMixer::SetWeight(float v) {
    if (v == -1.0f) {
        m_enabled = false;
        return;
    }
    m_enabled = true;
    m_weightA = std::clamp(v, 0.0f, 1.0f);
    m_weightB = 1.0f - m_weightA;
}

// ---------------------------------------------------------------------------
// Record

void CZShapeMixer::Reset() {
    // Leaves the lists of the linked entities before the base class resets. The flags and weights
    // are not touched here.
    SetShapes(nullptr, nullptr, nullptr);
    CZGeomModifier::Reset();
}

int32_t CZShapeMixer::WriteData(CZOStream& stream) {
    int32_t r = CZGeomModifier::WriteData(stream);
    if (r < 0) return r;
    r = stream.WriteBool(m_distanceWeighting);
    if (r < 0) return r;
    r = stream.WriteBool(m_enabled);
    if (r < 0) return r;
    r = stream.WriteFloat(m_weightA);
    if (r < 0) return r;
    return stream.WriteFloat(m_weightB);
}

int32_t CZShapeMixer::ReadData(CZIStream& stream) {
    int32_t r = CZGeomModifier::ReadData(stream);
    if (r < 0) return r;
    // Both flags are read as raw bytes, and any nonzero value counts as true.
    uint8_t distance = 0, enabled = 0;
    float weightA = 0.0f, weightB = 0.0f;
    r = stream.ReadByte(distance);
    if (r < 0) return r;
    r = stream.ReadByte(enabled);
    if (r < 0) return r;
    r = stream.ReadFloat(weightA);
    if (r < 0) return r;
    r = stream.ReadFloat(weightB);
    if (r < 0) return r;
    // Members are assigned only after every read succeeded, so a short record leaves the mixer's
    // own values as they were. The weights bypass SetWeight, which would also switch the mixer on.
    m_distanceWeighting = distance != 0;
    m_enabled = enabled != 0;
    m_weightA = weightA;
    m_weightB = weightB;
    return zr::kOk;
}

int32_t CZShapeMixer::WriteRefs(CZOStream& stream) {
    int32_t r = WriteLink(stream, m_a.shape.Get());
    if (r < 0) return r;
    r = WriteLink(stream, m_b.shape.Get());
    if (r < 0) return r;
    return WriteLink(stream, m_target.shape.Get());
}

int32_t CZShapeMixer::ReadRefs(CZIStream& stream) {
    // A null reference is accepted and leaves that shape empty; an entity of another kind fails
    // the read. Nothing is linked until all three are resolved, in the order WriteRefs wrote them.
    CZShape* shapes[3] = {};
    for (CZShape*& shape : shapes) {
        CZEntity* entity = nullptr;
        const int32_t r = ReadLink(stream, zcid::kShape, entity);
        if (r < 0) return r;
        if (entity && !entity->IsKindOf(zcid::kShape)) return zr::kReadFail;
        shape = static_cast<CZShape*>(entity);
    }
    SetShapes(shapes[0], shapes[1], shapes[2]);
    return zr::kOk;
}
