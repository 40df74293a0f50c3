/*
 * Blends the vertex positions of two shapes' geometries into the geometry of a third. SetShapes
 * derives the geometry and pose links from the shapes and attaches the mixer to them; Evaluate
 * checks those links through Resolve, settles the weights and writes the positions. The weights
 * are set as a parameter or, with distance weighting, follow from how near the target's pose is to
 * the two sources. Streams carry the settings as data and the three shapes as references, from
 * which the other links are rebuilt.
 */
#include "geometry/ShapeMixer.h"

#include <algorithm>

#include "foundation/IStream.h"
#include "foundation/OStream.h"
#include "foundation/Result.h"
#include "geometry/Geometry.h"
#include "scene/FullKS.h"
#include "scene/Shape.h"

CZEntity* CZShapeMixer::GetTargetGeometry() const { return m_targetGeometry.Get(); }

// The entities listed here must match those SetShapes attaches to, or some would stay attached
// after the links change.
void CZShapeMixer::DetachAll() {
    DetachFromInputs({m_geometryA.Get(), m_geometryB.Get(), m_poseA.Get(), m_poseB.Get(), m_targetPose.Get()});
    DetachFromOutputEntity(m_targetGeometry.Get());
}

void CZShapeMixer::SetShapes(CZShape* a, CZShape* b, CZShape* target) {
    // Has to come before the links are replaced, since it detaches from whatever they hold now.
    DetachAll();
    m_shapeA.Set(a);
    m_shapeB.Set(b);
    m_targetShape.Set(target);
    m_geometryA.Set(GeometryOfShape(a));
    m_geometryB.Set(GeometryOfShape(b));
    m_targetGeometry.Set(GeometryOfShape(target));
    m_poseA.Set(PoseOfShape(a));
    m_poseB.Set(PoseOfShape(b));
    m_targetPose.Set(PoseOfShape(target));
    AttachToInputs({m_geometryA.Get(), m_geometryB.Get(), m_poseA.Get(), m_poseB.Get(), m_targetPose.Get()});
    AttachToOutputEntity(m_targetGeometry.Get());
}

// Port 0 is the mixer itself, and the target's geometry appears only as the output. An index
// outside 0 to 5 leaves entity and id as the caller set them.
void CZShapeMixer::GetInput(int32_t i, CZEntity*& entity, CZParamID& id) const {
    switch (i) {
        case 0: SetPort(const_cast<CZShapeMixer*>(this), entity, id); break;
        case 1: SetPort(m_geometryA.Get(), entity, id); break;
        case 2: SetPort(m_geometryB.Get(), entity, id); break;
        case 3: SetPort(m_poseA.Get(), entity, id); break;
        case 4: SetPort(m_poseB.Get(), entity, id); break;
        case 5: SetPort(m_targetPose.Get(), entity, id); break;
        default: break;
    }
}

void CZShapeMixer::GetOutput(int32_t i, CZEntity*& entity, CZParamID& id) const {
    if (i == 0) SetPort(m_targetGeometry.Get(), entity, id);
}

// Fills the pointers even when it answers false, so some may be null then. A shape that has since
// been given another geometry also fails the check, because the stored link would still name the
// old one.
bool CZShapeMixer::Resolve(CZGeometry*& a, CZGeometry*& b, CZGeometry*& target, CZFullKS*& poseA, CZFullKS*& poseB,
                           CZFullKS*& targetPose) const {
    a = m_geometryA.Get();
    b = m_geometryB.Get();
    target = m_targetGeometry.Get();
    poseA = m_poseA.Get();
    poseB = m_poseB.Get();
    targetPose = m_targetPose.Get();
    const CZShape* shapeA = m_shapeA.Get();
    const CZShape* shapeB = m_shapeB.Get();
    const CZShape* targetShape = m_targetShape.Get();
    if (!a || !b || !target || !poseA || !poseB || !targetPose || !shapeA || !shapeB || !targetShape) return false;
    return shapeA->GetGeometry() == a && shapeB->GetGeometry() == b && targetShape->GetGeometry() == target;
}

int32_t CZShapeMixer::Evaluate() {
    if (!m_enabled) return zr::kNotHandled;
    CZGeometry *a, *b, *target;
    CZFullKS *poseA, *poseB, *targetPose;
    // Incomplete links answer kOk with nothing written, unlike a disabled mixer.
    if (!Resolve(a, b, target, poseA, poseB, targetPose)) return zr::kOk;
    if (m_distanceWeighting) {
        const CZVector3 at = targetPose->GetPosition();
        const float dA = (poseA->GetPosition() - at).Length();
        const float dB = (poseB->GetPosition() - at).Length();
        // A weight is the other source's share of the summed distance, so the nearer source counts
        // more: dA = 1 and dB = 3 give 0.75 and 0.25. With both distances 0 the division would be
        // 0 / 0, hence the even split.
        if (dA != 0.0f || dB != 0.0f) {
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
    // Target vertices beyond the shortest of the three arrays keep their positions.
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

CZValueKind CZShapeMixer::GetParamType(CZParamID) const { return CZValueKind::Float; }

float CZShapeMixer::GetFloat(CZParamID, int32_t) { return m_weightA; }

// Exactly -1 switches the mixer off and keeps the weights. Other values switch it on: 0.25 gives
// weights 0.25 and 0.75, and -0.5 is clamped to 0. With distance weighting on, Evaluate later
// replaces the weights.
void CZShapeMixer::SetFloat(CZParamID, int32_t, float v) {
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
    SetShapes(nullptr, nullptr, nullptr);
    CZGeomModifier::Reset();
}

int32_t CZShapeMixer::WriteData(CZOStream& stream) {
    int32_t r = CZGeomModifier::WriteData(stream);
    if (r < 0) return r;
    if ((r = stream.WriteBool(m_distanceWeighting)) < 0) return r;
    if ((r = stream.WriteBool(m_enabled)) < 0) return r;
    if ((r = stream.WriteFloat(m_weightA)) < 0) return r;
    return stream.WriteFloat(m_weightB);
}

int32_t CZShapeMixer::ReadData(CZIStream& stream) {
    int32_t r = CZGeomModifier::ReadData(stream);
    if (r < 0) return r;
    uint8_t distance = 0, enabled = 0;
    float weightA = 0.0f, weightB = 0.0f;
    if ((r = stream.ReadByte(distance)) < 0) return r;
    if ((r = stream.ReadByte(enabled)) < 0) return r;
    if ((r = stream.ReadFloat(weightA)) < 0) return r;
    if ((r = stream.ReadFloat(weightB)) < 0) return r;
    // Set only after all four reads succeed, so a failure among them leaves the old settings in
    // place.
    m_distanceWeighting = distance != 0;
    m_enabled = enabled != 0;
    m_weightA = weightA;
    m_weightB = weightB;
    return zr::kOk;
}

int32_t CZShapeMixer::WriteRefs(CZOStream& stream) {
    int32_t r = WriteLink(stream, m_shapeA.Get());
    if (r < 0) return r;
    if ((r = WriteLink(stream, m_shapeB.Get())) < 0) return r;
    return WriteLink(stream, m_targetShape.Get());
}

int32_t CZShapeMixer::ReadRefs(CZIStream& stream) {
    // All three links must lead to shapes, otherwise kReadFail is returned. Collecting them before
    // SetShapes keeps the current links when one fails.
    CZShape* shapes[3] = {};
    for (CZShape*& shape : shapes) {
        CZEntity* entity = nullptr;
        const int32_t r = ReadLink(stream, zcid::kShape, entity);
        if (r < 0) return r;
        if (!entity || !entity->IsKindOf(zcid::kShape)) return zr::kReadFail;
        shape = static_cast<CZShape*>(entity);
    }
    SetShapes(shapes[0], shapes[1], shapes[2]);
    return zr::kOk;
}
