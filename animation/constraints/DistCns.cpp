/*
 * Keeps the constrained pose at a set distance from a reference pose by moving it along the line
 * between them, and writes only a position to the mixer. The last usable offset is remembered
 * across evaluations and in the record, so a direction is still at hand when the two positions
 * coincide. Moving the object by hand measures the distance anew instead of pulling the object
 * back.
 */
#include "animation/constraints/DistCns.h"

#include "foundation/math/Color.h"
#include "foundation/runtime/Result.h"
#include "foundation/streams/IStream.h"
#include "foundation/streams/OStream.h"
#include "render/overlays/GizmoShapes.h"
#include "render/ports/GraphPort3D.h"
#include "scene/entity/ParamTable.h"
#include "scene/world/GraphPort.h"

using namespace zdistcns;

namespace {
// Offsets closer to zero than this on every axis count as coinciding.
constexpr float kCoincident = 1e-6f;
}  // namespace

std::span<const CZParamRow> CZDistCns::OwnParamRows() {
    static constexpr CZParamRow kRows[] = {
        ZParamAccess<&CZDistCns::GetDistance, &CZDistCns::SetDistance>(kDistance, zpf::kWritable),
    };
    return kRows;
}

int32_t CZDistCns::Evaluate() {
    CZFullKS* pose = m_pose.Get();
    CZFullKS* reference = m_reference.Get();
    CZPoseMixer* mixer = m_mixer.Get();
    if (!pose || !reference || !mixer) return zr::kNotHandled;
    const CZVector3 from = reference->GetPosition();
    CZVector3 v = pose->GetPosition() - from;
    // Coinciding positions define no direction, so the remembered one stands in. It is stored with
    // its full length, which does not matter because SetLength rescales it.
    if (v.IsNearZero(kCoincident))
        v = m_lastDirection;
    else
        m_lastDirection = v;
    // With the reference at (1,0,0), the pose at (4,4,0) and a distance of 10, the offset (3,4,0)
    // of length 5 becomes (6,8,0) and the result is (7,8,0).
    v.SetLength(m_distance);
    mixer->AddPosition(from + v, GetMixWeight());
    return zr::kOk;
}

bool CZDistCns::OnWatchedParamEdited(int32_t /*editFlags*/, CZParamID id) {
    const CZPoseMixer* mixer = m_mixer.Get();
    // Only edits related to the mixer's position count; a turn leaves the distance as it is.
    if (!mixer || !mixer->ParamsRelated(id, zmixer::kPosition)) return false;
    const CZFullKS* pose = m_pose.Get();
    const CZFullKS* reference = m_reference.Get();
    // With either pose missing, the setter is given 0.
    SetDistance(pose && reference ? (pose->GetPosition() - reference->GetPosition()).Length() : 0.0f);
    return true;
}

void CZDistCns::ClearCachedGizmo() {
    const CZFullKS* pose = m_pose.Get();
    const CZFullKS* reference = m_reference.Get();
    const float a =
        pose && reference ? 0.5f * (reference->GetPosition() - pose->GetPosition()).Length() : 0.0f;
    // The box is a thin column along y: for a distance of 10, a is 5 and b is 0.25.
    const float b = 0.05f * a;
    CZBox3D box;
    box.min = {-b, -a, -b};
    box.max = {b, a, b};
    SetCachedBox(box);
}

void CZDistCns::DrawGizmo(CZDrawContext* /*context*/, IZGraphPort* port) {
    const CZFullKS* pose = m_pose.Get();
    const CZFullKS* reference = m_reference.Get();
    if (!port || !pose || !reference) return;
    CZColor colour =
        IsParamMarked(kDistance, 0) ? CZColor{1.0f, 0.5f, 0.0f, 1.0f} : CZColor{0.5f, 1.0f, 1.0f, 1.0f};
    colour.Clamp();
    port->SetColor(colour.r, colour.g, colour.b, colour.a);
    const CZVector3 p = pose->GetPosition();
    const CZVector3 r = reference->GetPosition();
    port->BeginLines();
    port->Vertex3f(p.x, p.y, p.z);
    port->Vertex3f(r.x, r.y, r.z);
    port->End();
    const CZVector3 e = r - p;
    // Without a length there is no direction to lay the arrowheads along.
    if (e.IsZero()) return;
    if (auto* port3d = dynamic_cast<IZGraphPort3D*>(port)) {
        // A double arrow in the middle of the line.
        const CZVector3 m = (p + r) * 0.5f;
        const float s = 0.1f * e.Length();
        // The heads sit 0.15 of the line either side of its middle and face opposite ways. For a
        // length of 10 that is 1.5 from the middle, with size 1.
        ZDrawPyramidAlong(*port3d, m + e * 0.15f, e, s, s);
        ZDrawPyramidAlong(*port3d, m - e * 0.15f, e * -1.0f, s, s);
    }
}

int32_t CZDistCns::WriteData(CZOStream& stream) {
    int32_t r = CZConstraint::WriteData(stream);
    if (r < 0) return r;
    r = stream.WriteFloat(m_distance);
    if (r < 0) return r;
    // Saved so that an object loaded at its reference's position still has a direction to move in.
    return m_lastDirection.WriteToStream(stream);
}

int32_t CZDistCns::ReadData(CZIStream& stream) {
    int32_t r = CZConstraint::ReadData(stream);
    if (r < 0) return r;
    // Through the setter: a negative or NaN distance from a damaged record
    // would otherwise place the object off the line or nowhere.
    float distance = 0.0f;
    r = stream.ReadFloat(distance);
    if (r < 0) return r;
    SetDistance(distance);
    return m_lastDirection.ReadFromStream(stream);
}
