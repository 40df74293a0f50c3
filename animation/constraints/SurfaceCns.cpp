/*
 * Pulls a point of the posed object towards a point on a mesh and hands the result to a pose mixer
 * as weighted contributions; the pose itself is not written here. Evaluate works in the parent
 * frame: it takes the contact point there, goes into the mesh's frame to search for or look up the
 * surface location, and comes back before the step limit is applied. The location in m_location is
 * both a setting and a result, since tracking overwrites it. Geometry and surface pose are derived
 * from the shape, so they have to be derived again whenever the shape changes, and unlinked before
 * they are cleared.
 */
#include "animation/constraints/SurfaceCns.h"

#include "foundation/runtime/Result.h"
#include "foundation/streams/IStream.h"
#include "foundation/streams/OStream.h"
#include "geometry/meshes/MeshSurface.h"
#include "scene/entity/ParamTable.h"
#include "scene/objects/Shape.h"
#include "scene/stream/SceneClassIds.h"

#include <cmath>

using namespace zsurfacecns;

namespace {

// Gives null both for missing geometry and for geometry of another kind, so callers need one test
// before they use the mesh.
CZMeshSurface* ZMeshOf(CZIOEntity* geometry) {
    return geometry && geometry->IsKindOf(zcid::kMeshSurface) ? static_cast<CZMeshSurface*>(geometry)
                                                              : nullptr;
}

// A direction taken through the transpose of a pose's inverse matrix (the
// normal transform of that pose).
CZVector3 ZNormalToParent(const CZFullKS& pose, const CZVector3& n) {
    // The inverse transpose keeps a normal perpendicular to its surface under uneven scaling,
    // which the plain matrix would not. The length is not preserved: with a scale of 2 along x,
    // (1, 0, 0) becomes (0.5, 0, 0).
    CZMatrix4 inverse;
    pose.GetInverseMatrix(inverse);
    CZVector3 out;
    out.SetTransformedDirectionByTranspose(inverse, n);
    return out;
}

}  // namespace

std::span<const CZParamRow> CZSurfaceCns::OwnParamRows() {
    // The write flags here have to agree with IsParamWritable and IsParamAnimatable below, which
    // name the same two parameters by hand.
    static constexpr CZParamRow kRows[] = {
        ZParamAccess<&CZSurfaceCns::GetContactPointParam, &CZSurfaceCns::SetContactPointParam>(
            kContactPoint, zpf::kWritableAnimatable, 1),
        ZParamAccess<&CZSurfaceCns::GetNormalAxisParam, &CZSurfaceCns::SetNormalAxisParam>(kNormalAxis,
                                                                                           zpf::kReadOnly),
        ZParamAccess<&CZSurfaceCns::GetNormalAxisIndex, &CZSurfaceCns::SetNormalAxisIndex>(kNormalAxisIndex,
                                                                                           zpf::kReadOnly),
        ZParamAccess<&CZSurfaceCns::IsOrient, &CZSurfaceCns::SetOrient>(kOrient, zpf::kReadOnly),
        ZParamAccess<&CZSurfaceCns::GetMaxStep, &CZSurfaceCns::SetMaxStep>(kMaxStep, zpf::kWritableAnimatable,
                                                                           1),
        ZParamAccess<&CZSurfaceCns::GetSurfaceLocation, &CZSurfaceCns::SetSurfaceLocation>(kSurfaceLocation,
                                                                                           zpf::kReadOnly),
        ZParamAccess<&CZSurfaceCns::IsTrackClosest, &CZSurfaceCns::SetTrackClosest>(kTrackClosest,
                                                                                    zpf::kReadOnly),
    };
    return kRows;
}

void CZSurfaceCns::Setup(CZFullKS* pose, CZShape* surface, CZProcessor* mixer) {
    SetupPoseReferenceMixer(pose, mixer, [&] { m_surface.Set(surface); });
}

// Neither link is stored in the record; both follow from m_surface. Without a shape the pose link
// is set to null, and Evaluate then declines to run.
void CZSurfaceCns::DeriveReferences() {
    CZShape* surface = m_surface.Get();
    m_geometry.Set(ShapeGeometry(surface));
    m_surfacePose.Set(surface ? surface->GetKS() : nullptr);
}

void CZSurfaceCns::Link() {
    LinkShapeReference(m_geometry.Get(), m_surfacePose.Get());
}

void CZSurfaceCns::Unlink() {
    UnlinkShapeReference(m_geometry.Get(), m_surfacePose.Get());
}

void CZSurfaceCns::SetNormalAxis(const CZVector3& v) {
    // A zero vector has no direction to align, so it is refused and the previous axis stays.
    // Parameter edits and record loading pass through here too.
    if (!v.IsZero()) m_normalAxis = v;
}

void CZSurfaceCns::SetOrient(bool on) {
    SetOrientFlag(m_orient, m_priority, on, kPriority, kOrientPriority);
}

void CZSurfaceCns::SetTrackClosest(bool on) {
    SetPortFlag(m_trackClosest, on);
}

void CZSurfaceCns::GetContactPointParam(int32_t space, CZVector3& out) const {
    out = m_contactPoint;
    // Without a constrained pose the local value set above is the answer, even for space 3.
    if (space == 3)
        if (const CZFullKS* pose = m_pose.Get()) pose->TransformPoint(m_contactPoint, out);
}

void CZSurfaceCns::SetContactPointParam(int32_t space, const CZVector3& v) {
    if (space == 3)
        if (const CZFullKS* pose = m_pose.Get()) {
            // Stores the point in the object's own frame, so it moves with the object from then
            // on. The early return keeps the parent-frame value from overwriting it below.
            pose->InverseTransformPoint(v, m_contactPoint);
            return;
        }
    m_contactPoint = v;
}

void CZSurfaceCns::GetNormalAxisParam(int32_t space, CZVector3& out) const {
    out = m_normalAxis;
    if (space == 3)
        if (const CZFullKS* pose = m_pose.Get()) out = ZNormalToParent(*pose, m_normalAxis);
}

void CZSurfaceCns::SetNormalAxisParam(int32_t space, const CZVector3& v) {
    CZVector3 local = v;
    // Undoes ZNormalToParent: that one uses the transpose of the inverse matrix, so the way back
    // uses the transpose of the matrix itself. With a scale of 2 along x, (0.5, 0, 0) returns to
    // (1, 0, 0).
    if (space == 3)
        if (const CZFullKS* pose = m_pose.Get())
            local.SetTransformedDirectionByTranspose(pose->GetMatrix(), v);
    SetNormalAxis(local);
}

bool CZSurfaceCns::IsParamWritable(CZParamID id) const {
    // The range test relies on the ids from kContactPoint to kTrackClosest being consecutive; an
    // id added to the block is not writable until it is named here.
    if (id >= kContactPoint && id <= kTrackClosest) return id == kContactPoint || id == kMaxStep;
    return CZGeometricCns::IsParamWritable(id);
}

bool CZSurfaceCns::IsParamAnimatable(CZParamID id) const {
    if (id >= kContactPoint && id <= kTrackClosest) return id == kContactPoint || id == kMaxStep;
    return id != zparam::kAny;
}

int32_t CZSurfaceCns::GetPositionFreedom(CZTypedValue& value) const {
    // While tracking, the object can still slide along the surface, so no fixed position is
    // reported. Otherwise the contact point is pinned, and its parent-frame place is the value.
    if (m_trackClosest) {
        value.ClearAndSetKindWord(CZValueKind::None);
        return kFreedomInPlane;
    }
    CZVector3 p;
    GetContactPointParam(3, p);
    value.SetVct3(p);
    return kFreedomFixed;
}

// The pose has to stay at index 3, the number GetPoseInputIndex returns. An index out of range
// leaves both out arguments as the caller set them.
void CZSurfaceCns::GetInput(int32_t i, CZEntity*& entity, CZParamID& id) const {
    switch (i) {
        case 0:
            entity = const_cast<CZSurfaceCns*>(this);
            id = zparam::kAny;
            break;
        case 1:
            entity = m_surface.Get();
            id = zparam::kAny;
            break;
        case 2:
            entity = m_geometry.Get();
            id = zparam::kAny;
            break;
        case 3:
            entity = m_pose.Get();
            id = CZFullKS::kPosition;
            break;
        default:
            break;
    }
}

void CZSurfaceCns::GetOutput(int32_t i, CZEntity*& entity, CZParamID& id) const {
    if (i == 0) {
        entity = m_mixer.Get();
        id = m_orient ? zmixer::kPosOri : zmixer::kPosition;
    } else if (i == 1 && m_trackClosest) {
        // Evaluate rewrites m_location while tracking, so the constraint's own location parameter
        // is an output as well. GetOutputCount answers 2 under the same condition.
        entity = const_cast<CZSurfaceCns*>(this);
        id = kSurfaceLocation;
    }
}

bool CZSurfaceCns::GetPointAndNormal(CZVector3& point, CZVector3& normal) const {
    CZMeshSurface* mesh = ZMeshOf(m_geometry.Get());
    point = {0.0f, 0.0f, 0.0f};
    normal = {0.0f, 0.0f, 0.0f};
    if (!mesh) return false;
    mesh->GetSurfacePoint(m_location, point);
    // The face's corners: the surface point at (0, 0), (1, 0) and (0, 1);
    // a location naming no face answers the origin for all three.
    CZVector3 p0, p1, p2;
    mesh->GetSurfacePoint({m_location.x, 0.0f, 0.0f}, p0);
    mesh->GetSurfacePoint({m_location.x, 1.0f, 0.0f}, p1);
    mesh->GetSurfacePoint({m_location.x, 0.0f, 1.0f}, p2);
    // The cross product is not of unit length: corners (0, 0, 0), (2, 0, 0) and (0, 3, 0) give (0,
    // 0, 6). A face of zero area gives zero and is reported as false, just like a location without
    // a face.
    normal.SetCross(p1 - p0, p2 - p0);
    return !normal.IsZero();
}

int32_t CZSurfaceCns::Evaluate() {
    CZFullKS* pose = m_pose.Get();
    CZFullKS* surfacePose = m_surfacePose.Get();
    CZPoseMixer* mixer = m_mixer.Get();
    CZMeshSurface* mesh = ZMeshOf(m_geometry.Get());
    // Tested before anything is added, so an incomplete constraint contributes nothing to the
    // mixer.
    if (!pose || !surfacePose || !mixer || !mesh) return zr::kNotHandled;
    CZVector3 c;
    pose->TransformPoint(m_contactPoint, c);
    if (m_trackClosest) {
        CZVector3 local;
        // Mesh points are in the geometry's frame, so the contact point is brought there before
        // the search.
        surfacePose->InverseTransformPoint(c, local);
        mesh->FindClosestSurfacePoint(local, m_location);
    }
    CZVector3 p;
    CZOrientation o;
    bool turn = false;
    if (m_orient) {
        CZVector3 normal;
        // Fills p even when it returns false, because the mesh is known to exist here; the
        // position part therefore goes on without a normal.
        turn = GetPointAndNormal(p, normal);
        if (turn) {
            // Both directions are taken to the parent frame through their own poses, so that they
            // can be compared there.
            CZVector3 n = ZNormalToParent(*pose, m_normalAxis);
            n.Normalize();
            TurnPoseOnto(*pose, n, ZNormalToParent(*surfacePose, normal), o);
        }
    } else {
        mesh->GetSurfacePoint(m_location, p);
    }
    surfacePose->TransformPointInPlace(p);
    CZVector3 t = p;
    if (m_maxStep > 0.0f) {
        const CZVector3 v = p - c;
        const float l = v.Length();
        // Past the limit the move is cut to exactly the maximum step: at distance 5 with a step of
        // 2, t is c + v * 0.4. At distance 1.5 t is c. The 0.0001 test keeps a tiny length out of
        // the division.
        t = l > m_maxStep && l > 0.0001f ? c + v * (m_maxStep / l) : c;
    }
    const float weight = GetMixWeight();
    // The mixer takes the position of the object's origin, so the contact point's shift t - c is
    // applied to the origin. When t equals c, the present position is still added with its weight.
    mixer->AddPosition(pose->GetPosition() + t - c, weight);
    if (turn) mixer->AddOrientation(o, weight);
    return zr::kOk;
}

CZConstraint* CZSurfaceCns::CloneForObject(CZEntity* object) {
    CZFullKS* pose = nullptr;
    CZProcessor* mixer = nullptr;
    auto* clone = dynamic_cast<CZSurfaceCns*>(CreateCloneFor(object, m_priority, pose, mixer));
    if (!clone) return nullptr;
    // The links are set first, then the settings are copied straight into the members. SetOrient
    // and SetTrackClosest would act on the links, while CreateCloneFor has already been given this
    // priority to work with. The contact point and axis are local, so they keep their place
    // relative to the new object.
    clone->Setup(pose, m_surface.Get(), mixer);
    clone->m_contactPoint = m_contactPoint;
    clone->m_normalAxis = m_normalAxis;
    clone->m_location = m_location;
    clone->m_orient = m_orient;
    clone->m_maxStep = m_maxStep;
    clone->m_trackClosest = m_trackClosest;
    clone->m_priority = m_priority;
    return AddClone(clone);
}

void CZSurfaceCns::Reset() {
    // Unlink reads m_geometry and m_surfacePose, so it has to run before the links are cleared.
    // The settings of this class are not touched here.
    Unlink();
    m_pose.Clear();
    m_surface.Clear();
    m_geometry.Clear();
    m_surfacePose.Clear();
    m_mixer.Clear();
    CZConstraint::Reset();
}

int32_t CZSurfaceCns::WriteData(CZOStream& stream) {
    int32_t r = CZConstraint::WriteData(stream);
    if (r < 0) return r;
    // The order of the three vectors is part of the record format; ReadData takes them back in the
    // same order.
    for (const CZVector3* v : {&m_contactPoint, &m_normalAxis, &m_location}) {
        r = v->WriteToStream(stream);
        if (r < 0) return r;
    }
    r = stream.WriteBools2(m_orient, m_trackClosest);
    if (r < 0) return r;
    r = stream.WriteFloat(m_maxStep);
    if (r < 0) return r;
    return stream.WriteLong(m_priority);
}

// Values are stored as they arrive, so a read that fails midway leaves the earlier ones changed.
int32_t CZSurfaceCns::ReadData(CZIStream& stream) {
    int32_t r = CZConstraint::ReadData(stream);
    if (r < 0) return r;
    CZVector3 v;
    r = v.ReadFromStream(stream);
    if (r < 0) return r;
    m_contactPoint = v;
    r = v.ReadFromStream(stream);
    if (r < 0) return r;
    // A zero axis in the record is ignored and the present axis stays.
    SetNormalAxis(v);
    r = v.ReadFromStream(stream);
    if (r < 0) return r;
    m_location = v;
    bool orient = false, track = true;
    r = stream.ReadBools2(orient, track);
    if (r < 0) return r;
    // The stored priority follows; no relinking while the record loads.
    m_orient = orient;
    m_trackClosest = track;
    float step = 0.0f;
    r = stream.ReadFloat(step);
    if (r < 0) return r;
    SetMaxStep(step);
    return stream.ReadLong(m_priority);
}

// The shape stands for its geometry and pose, which DeriveReferences finds again, so neither is
// written.
int32_t CZSurfaceCns::WriteRefs(CZOStream& stream) {
    return WritePoseReferenceMixer(stream, m_surface.Get());
}

int32_t CZSurfaceCns::ReadRefs(CZIStream& stream) {
    return ReadPoseReferenceMixer(stream, zcid::kShape, [this](CZEntity* reference) {
        // The cast relies on the kShape class id passed to the shared reader above.
        m_surface.Set(static_cast<CZShape*>(reference));
    });
}
