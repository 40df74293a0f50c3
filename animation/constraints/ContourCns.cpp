/*
 * Keeps an object's position inside or outside a flat outline, taken either from a closed
 * subdivision curve or from one face of a reference object's box. BuildContour projects the
 * outline onto a plane and turns that plane to face +z; Solve flattens the object the same way,
 * lets the separator find a move in two dimensions and turns that move back. The two share cached
 * members (box, plane, rotation, centroid, points), so BuildContour must run before Solve,
 * CurrentContourSize or CaptureOffsets. Evaluate sends the result to the pose mixer or, with
 * position only off, follows the reference by stored offsets until the outline's size changes.
 */
#include "animation/constraints/ContourCns.h"

#include "foundation/runtime/Result.h"
#include "foundation/streams/IStream.h"
#include "foundation/streams/OStream.h"
#include "geometry/GeometryClassIds.h"
#include "geometry/curves/SubdivCurve.h"
#include "geometry/meshes/PolygonKernel.h"
#include "geometry/model/Geometry.h"
#include "geometry/model/GeometryAccess.h"
#include "scene/entity/ParamTable.h"
#include "scene/objects/Object.h"
#include "scene/services/AnimationServices.h"
#include "scene/services/EntityServices.h"
#include "scene/services/InteractionServices.h"
#include "scene/services/NullServices.h"
#include "scene/services/WorldListServices.h"
#include "scene/stream/SceneClassIds.h"
#include "scene/world/FrameworkInterface.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

using namespace zcontourcns;

namespace {

// A flattened contour with less signed area than this (as
// ZPolygonAreaAtLeast measures it) runs clockwise and is turned round.
constexpr double kWindingTolerance = 0.00001;

}  // namespace

std::span<const CZParamRow> CZContourCns::OwnParamRows() {
    // The three rows marked conditional are the same three that IsParamWritable decides by
    // m_positionOnly, so the two lists have to be changed together.
    static constexpr CZParamRow kRows[] = {
        ZParamAccess<&CZContourCns::GetSolverMode, &CZContourCns::SetSolverMode>(
            kSolverMode, zpf::kWritable | zpf::kConditional),
        ZParamAccess<&CZContourCns::IsUseOwnBounds, &CZContourCns::SetUseOwnBounds>(
            kUseOwnBounds, zpf::kWritable | zpf::kConditional),
        ZParamAccess<&CZContourCns::IsKeepOffset, &CZContourCns::SetKeepOffset>(
            kKeepOffset, zpf::kWritable | zpf::kConditional),
        ZParamAccess<&CZContourCns::GetFace, &CZContourCns::SetFace>(kFace, zpf::kWritable),
        ZParamAccess<&CZContourCns::IsPositionOnly, &CZContourCns::SetPositionOnly>(kPositionOnly,
                                                                                    zpf::kWritable),
    };
    return kRows;
}

bool CZContourCns::IsParamWritable(CZParamID id) const {
    switch (id) {
        // These three settings steer Solve. With position only off, Evaluate normally follows
        // stored offsets and calls Solve only after a resize, so they are writable only while
        // m_positionOnly is set.
        case kSolverMode:
        case kUseOwnBounds:
        case kKeepOffset:
            return m_positionOnly;
        default:
            return CZConstraint::IsParamWritable(id);
    }
}

// ---------------------------------------------------------------------------
// Set-up and settings

void CZContourCns::Setup(CZFullKS* pose, CZObject* reference, CZProcessor* mixer) {
    SetLoaded();
    // Detaches from the old entities while the links still name them; once the Set calls below
    // have run, the old ones could no longer be reached from here.
    Unlink();
    m_pose.Set(pose);
    m_referenceObject.Set(reference);
    // A processor that is not a pose mixer is stored as null, and Evaluate then returns
    // kNotHandled.
    m_mixer.Set(mixer && mixer->IsKindOf(zcid::kPoseMixer) ? static_cast<CZPoseMixer*>(mixer) : nullptr);
    DeriveReferences();
    m_solverMode = true;
    m_separator.SetMode(CZContourSeparator::kContainment);
    m_useOwnBounds = true;
    m_keepOffset = false;
    m_positionOnly = true;
    m_face = 0;
    CaptureFreeMatrix();
    // Comes last because Link attaches to what DeriveReferences found and reads m_useOwnBounds to
    // decide whether the object's own geometry is an input.
    Link();
}

// Looks up everything that follows from the pose and the reference object, so it must run again
// whenever either of them changes.
void CZContourCns::DeriveReferences() {
    m_object.Set(OwnerOf(m_pose.Get()));
    m_objectGeometry.Set(ShapeGeometry(m_object.Get()));
    CZObject* reference = m_referenceObject.Get();
    m_referencePose.Set(reference ? reference->GetKS() : nullptr);
    CZIOEntity* geometry = ShapeGeometry(reference);
    // A null contour geometry is the signal, used throughout, that the outline is a box face. The
    // class check here is also what makes the static_cast in ContourCurve valid.
    m_contourGeometry.Set(geometry && geometry->IsKindOf(zcid::kSubdivCurve) ? geometry : nullptr);
}

void CZContourCns::Link() {
    AttachToInputEntity(m_referenceObject.Get());
    AttachToInputEntity(m_referencePose.Get());
    AttachToInputEntity(m_contourGeometry.Get());
    AttachToInputEntity(m_pose.Get());
    if (m_useOwnBounds) AttachToInputEntity(m_objectGeometry.Get());
    AttachToOutputEntity(m_mixer.Get());
}

void CZContourCns::Unlink() {
    // Reads the links themselves, so it has to run before they are cleared or pointed elsewhere.
    // Links that are null are skipped.
    for (CZIOEntity* e :
         {static_cast<CZIOEntity*>(m_referenceObject.Get()), static_cast<CZIOEntity*>(m_referencePose.Get()),
          m_contourGeometry.Get(), static_cast<CZIOEntity*>(m_pose.Get()), m_objectGeometry.Get()})
        if (e) DetachFromInputEntity(e);
    if (CZPoseMixer* mixer = m_mixer.Get()) DetachFromOutputEntity(mixer);
}

// The mode is held twice, as the stored flag and inside the separator. Code that writes
// m_solverMode directly must also set the separator's mode, as Setup and ReadData do.
void CZContourCns::SetSolverMode(bool inside) {
    m_solverMode = inside;
    m_separator.SetMode(inside ? CZContourSeparator::kContainment : CZContourSeparator::kSeparation);
}

void CZContourCns::SetUseOwnBounds(bool on) {
    if (on == m_useOwnBounds) return;
    m_useOwnBounds = on;
    if (CZIOEntity* geometry = m_objectGeometry.Get()) {
        if (on)
            AttachToInputEntity(geometry);
        else
            DetachFromInputEntity(geometry);
        // The object's geometry is the optional fifth input, so switching it on or off changes
        // what GetInputCount reports.
        Rebind();
    }
}

void CZContourCns::SetFace(int32_t face) {
    // The face picks the box corners and, modulo 3, the axis, so it has to stay in range: 9 is
    // stored as 5 and -1 as 0.
    m_face = std::clamp(face, 0, kMaxFace);
}

void CZContourCns::SetPositionOnly(bool on) {
    if (on == m_positionOnly) return;
    // Must be set before the capture below, because OnWatchedParamEdited returns at once while
    // m_positionOnly is true.
    m_positionOnly = on;
    // Following needs offsets: taken from where the object is now.
    if (!on) OnWatchedParamEdited(2, zparam::kAny);
    // GetOutput names position alone or position with orientation depending on this flag, so the
    // output binding changes with it.
    Rebind();
}

void CZContourCns::SetOffsets(const CZVector3& position, const CZOrientation& orientation,
                              const CZVector2& size) {
    m_positionOffset = position;
    m_orientationOffset.Assign(orientation);
    m_contourSize = size;
}

CZSubdivCurve* CZContourCns::ContourCurve() const {
    return static_cast<CZSubdivCurve*>(m_contourGeometry.Get());
}

// ---------------------------------------------------------------------------
// The contour and the position solve

void CZContourCns::BuildContour() const {
    const CZFullKS* referencePose = m_referencePose.Get();
    CZObject* reference = m_referenceObject.Get();
    CZSubdivCurve* curve = ContourCurve();

    // Emptied first, so that with a curve or without a reference no box from an earlier call is
    // left to supply corners.
    m_referenceBox.SetEmpty();
    if (!curve && reference) reference->GetBoundingBox(kObstacleBoxMode, m_referenceBox);

    // The plane's normal in the parent frame (normals go through the
    // transpose of the inverse matrix), facing +z.
    CZVector3 n{0.0f, 0.0f, 1.0f};
    if (curve)
        n = curve->GetPlaneNormal();
    else
        ZAxisVector(m_face, n);
    if (referencePose) {
        CZMatrix4 inverse;
        referencePose->GetInverseMatrix(inverse);
        CZVector3 parent;
        parent.SetTransformedDirectionByTranspose(inverse, n);
        n = parent;
    }
    n.Normalize();
    // A plane has two opposite normals. Taking the one that does not point down keeps the turn to
    // +z at 90 degrees or less: (0, 0, -1) becomes (0, 0, 1) and needs no turn at all.
    if (n.z < 0.0f) n = -n;
    // The plane goes through the origin, not through the outline, so flattened points end up at z
    // = 0 and their height is dropped. Solve gets the height back from m_centroid.
    m_plane.SetFromPointNormal({0.0f, 0.0f, 0.0f}, n, false);
    m_flatten.SetRotationBetween(n, {0.0f, 0.0f, 1.0f});

    // The points in the geometry's (reference's) frame.
    std::vector<CZVector3> local;
    if (curve) {
        CZGeometryLock lock(*curve, zgeom::kReadPositions);
        // An open curve encloses nothing, so it leaves the point list empty.
        if (curve->IsClosed()) {
            const std::span<const int32_t> order = curve->GetControlOrder();
            const std::span<const CZVertex> vertices = std::as_const(*curve).GetVertices();
            local.reserve(order.size());
            // An index outside the vertex array adds the frame's origin instead of reading past
            // the end, so the number of points still matches the control order.
            for (int32_t v : order)
                local.push_back(v >= 0 && static_cast<size_t>(v) < vertices.size()
                                    ? vertices[static_cast<size_t>(v)].position
                                    : CZVector3{});
        }
    } else if (!m_referenceBox.IsEmpty()) {
        // A reference without a box has no face to keep to.
        std::array<CZVector3, 4> corners;
        m_referenceBox.GetFaceCorners(m_face, corners);
        local.assign(corners.begin(), corners.end());
    }

    // This is the average of the points, not the centre of the area: corners (0, 0), (2, 0), (2,
    // 2), (0, 2) give (1, 1), but extra points along one side pull it that way. Without points it
    // is the reference frame's origin. The average is taken before the transform into the parent
    // frame.
    CZVector3 centroid{0.0f, 0.0f, 0.0f};
    for (const CZVector3& p : local) centroid.Add(p);
    if (!local.empty()) centroid.Scale(1.0f / static_cast<float>(local.size()));
    if (referencePose) referencePose->TransformPointInPlace(centroid);
    m_centroid = centroid;

    m_contourPoints.resize(local.size());
    for (size_t i = 0; i < local.size(); ++i) {
        CZVector3 p = local[i];
        if (referencePose) referencePose->TransformPointInPlace(p);
        CZVector3 onPlane;
        m_plane.ProjectPoint(p, onPlane);
        m_flatten.GetRotated(onPlane, m_contourPoints[i]);
    }
    // Flipping the normal or mirroring the reference can reverse the order of the points. For
    // example (0, 0), (0, 1), (1, 1), (1, 0) runs clockwise with area -1 and is reversed, so the
    // separator sees one winding.
    if (!ZPolygonAreaAtLeast(m_contourPoints, kWindingTolerance)) ZReverseVector3Array(m_contourPoints);
}

// Returns the position wanted for the pose: where it is now, plus a move along the normal into the
// outline's plane, plus the separator's move within that plane. It changes neither the pose nor
// the mixer, so IsSatisfied can use it as a test.
CZVector3 CZContourCns::Solve() const {
    const CZFullKS* pose = m_pose.Get();
    if (!pose) return {};
    const CZVector3 r = pose->GetPosition();
    CZObject* object = m_object.Get();
    CZBox3D objectBox;
    objectBox.SetEmpty();
    if (m_useOwnBounds && object) object->GetBoundingBox(kObstacleBoxMode, objectBox);

    // Into the contour's plane unless the distance from it is kept.
    CZVector3 h{0.0f, 0.0f, 0.0f};
    // With the centroid at height 5, normal +z and the pose at (1, 2, 9), q is (1, 2, 5) and h is
    // (0, 0, -4). With keep offset on, h stays zero and the object keeps its height of 9.
    if (!m_keepOffset) {
        CZPlane through;
        through.SetFromPointNormal(m_centroid, m_plane.normal, false);
        CZVector3 q;
        through.ProjectPoint(r, q);
        h = q - r;
    }

    std::array<CZVector3, 4> points;
    size_t count = 0;
    float size = 0.0f;
    if (!m_contourPoints.empty()) {
        // Without own bounds, or when the object has no box, the object counts as a single point
        // of size 0 at its pose position.
        if (!m_useOwnBounds || objectBox.IsEmpty()) {
            points[0] = r;
            count = 1;
        } else {
            // The face of the own box whose outward axis lies closest to the
            // contour's normal, seen in the object's frame.
            CZVector3 n;
            // The normal goes from the parent frame to the object's, so it takes the transpose of
            // the pose matrix itself; BuildContour goes the other way and needs the inverse.
            n.SetTransformedDirectionByTranspose(pose->GetMatrix(), m_plane.normal);
            objectBox.GetFaceCorners(n.GetDominantAxis(), points);
            if (object->IsCompositeObject()) {
                // The free matrix is the inverse of the pose it was last taken from. While the
                // pose is unchanged since then, the two cancel and the corners pass through as
                // they are; otherwise the product carries the difference.
                CZMatrix4 m;
                m.SetProduct(pose->GetMatrix(), m_freeMatrix);
                for (CZVector3& p : points) p.TransformPoint(m);
            }
            for (CZVector3& p : points) pose->TransformPointInPlace(p);
            count = 4;
            // The object's largest extent; the scale's magnitude, so that a
            // mirrored object still has a positive length.
            CZVector3 extent = objectBox.GetSize();
            CZVector3 scale = pose->GetScale();
            extent.ScaleBy(scale.Abs());
            // A box of size (2, 4, 1) under scale (-3, 1, 1) has extent (6, 4, 1), so size is 6.
            size = extent.GetMaxComponent();
        }
    }
    // Uses the same plane and rotation as BuildContour did for the outline, so that both sets of
    // points can be compared in x and y.
    for (size_t i = 0; i < count; ++i) {
        CZVector3 onPlane;
        m_plane.ProjectPoint(points[i], onPlane);
        m_flatten.GetRotated(onPlane, points[i]);
    }

    CZVector3 t{0.0f, 0.0f, 0.0f};
    m_separator.Separate(std::span<const CZVector3>(points.data(), count), size, m_contourPoints, t);
    CZVector3 back;
    // The separator's move is in the flattened frame and has to be turned back before it is added
    // to parent-frame positions.
    m_flatten.GetInverseRotated(t, back);
    return r + h + back;
}

CZVector3 CZContourCns::SolvePosition() {
    BuildContour();
    return Solve();
}

CZVector2 CZContourCns::CurrentContourSize() const {
    const CZFullKS* referencePose = m_referencePose.Get();
    // A curve has no face size, so it reports (0, 0). Once that has been captured, Evaluate sees
    // no size change however the curve is reshaped.
    if (m_contourGeometry.Get() || !referencePose) return {0.0f, 0.0f};
    // Picks the two axes that span the face: face 4 lies on axis 1, so i1 is 2 and i2 is 0.
    const int32_t i1 = (m_face % 3 + 1) % 3;
    const int32_t i2 = (m_face % 3 + 2) % 3;
    const CZVector3 size = m_referenceBox.GetSize();
    const CZVector3& scale = referencePose->GetScale();
    return {scale[i1] * size[i1], scale[i2] * size[i2]};
}

void CZContourCns::CaptureOffsets(const CZVector3& position, const CZOrientation& orientation) {
    CZOrientation inverse;
    if (const CZFullKS* referencePose = m_referencePose.Get())
        inverse.SetInverse(referencePose->GetOrientationRef());
    // Stores the offset in the reference's own frame so that it turns along with it. With the
    // reference turned 90 degrees from x towards y, the centroid at (1, 0, 0) and the position at
    // (1, 2, 0), the difference (0, 2, 0) is stored as (2, 0, 0).
    inverse.GetRotated(position - m_centroid, m_positionOffset);
    CZOrientation offset;
    offset.SetProduct(inverse, orientation);
    m_orientationOffset.Assign(offset);
    m_contourSize = CurrentContourSize();
}

// ---------------------------------------------------------------------------
// Constraint and processor

void CZContourCns::HasOffsets(bool& out) {
    out = false;
    SetPositionOnly(true);
}

bool CZContourCns::IsSatisfied() const {
    // A constraint that keeps its offset, or has no pose, counts as satisfied without solving.
    if (m_keepOffset) return true;
    const CZFullKS* pose = m_pose.Get();
    if (!pose) return true;
    BuildContour();
    const CZVector3 x = Solve();
    const float t = IsActive() ? GetThreshold2() : GetThreshold1();
    // Compares squares to avoid a root: with a threshold of 0.1, a distance of 0.08 gives 0.0064 <
    // 0.01 and passes. The comparison is strict, so a distance equal to the threshold fails.
    return t * t > ZDistanceSquared(x, pose->GetPosition());
}

int32_t CZContourCns::GetPositionFreedom(CZTypedValue& value) const {
    value.ClearAndSetKindWord(CZValueKind::None);
    if (m_contourGeometry.Get()) return kFreedomFree;
    return m_positionOnly ? kFreedomInPlane : kFreedomFixed;
}

CZConstraint* CZContourCns::CloneForObject(CZEntity* object) {
    CZFullKS* pose = nullptr;
    CZProcessor* mixer = nullptr;
    auto* clone = dynamic_cast<CZContourCns*>(CreateCloneFor(object, kPriority, pose, mixer));
    if (!clone) return nullptr;
    clone->Setup(pose, m_referenceObject.Get(), mixer);
    clone->SetUseOwnBounds(m_useOwnBounds);
    clone->SetSolverMode(m_solverMode);
    clone->SetKeepOffset(m_keepOffset);
    clone->SetFace(m_face);
    // Written directly, since SetPositionOnly would capture offsets from where the clone's object
    // stands now. The clone takes over this constraint's offsets on the next line instead.
    clone->m_positionOnly = m_positionOnly;
    if (!m_positionOnly) clone->SetOffsets(m_positionOffset, m_orientationOffset, m_contourSize);
    return AddClone(clone);
}

int32_t CZContourCns::GetInputCount() const {
    // The optional geometry has the last index, so leaving it out does not renumber the other
    // inputs in GetInput.
    return m_useOwnBounds && m_objectGeometry.Get() ? 5 : 4;
}

void CZContourCns::GetInput(int32_t i, CZEntity*& entity, CZParamID& id) const {
    switch (i) {
        case 0:
            // The constraint lists itself as an input, so its own parameters count among the
            // things its result depends on.
            entity = const_cast<CZContourCns*>(this);
            id = zparam::kAny;
            break;
        case 1:
            entity = m_referencePose.Get();
            id = zparam::kAny;
            break;
        case 2:
            entity = m_pose.Get();
            // The own box depends on the whole pose; a single point depends on its position only.
            id = m_useOwnBounds ? zparam::kAny : CZFullKS::kPosition;
            break;
        case 3: {
            CZObject* reference = m_referenceObject.Get();
            if (CZIOEntity* contour = m_contourGeometry.Get()) {
                entity = contour;
                id = zparam::kAny;
            } else if (reference && reference->IsShape()) {
                entity = ShapeGeometry(reference);
                id = zgeomparam::kVertex;
            } else {
                entity = reference;
                id = CZObject::kSize;
            }
            break;
        }
        case 4:
            entity = m_objectGeometry.Get();
            id = zgeomparam::kVertex;
            break;
        default:
            break;
    }
}

void CZContourCns::GetOutput(int32_t i, CZEntity*& entity, CZParamID& id) const {
    if (i != 0) return;
    entity = m_mixer.Get();
    id = m_positionOnly ? zmixer::kPosition : zmixer::kPosOri;
}

int32_t CZContourCns::Evaluate() {
    CZFullKS* pose = m_pose.Get();
    CZPoseMixer* mixer = m_mixer.Get();
    const CZFullKS* referencePose = m_referencePose.Get();
    if (!pose || !mixer || !referencePose) return zr::kNotHandled;
    BuildContour();
    const float weight = GetMixWeight();
    if (!m_positionOnly) {
        const CZVector2 size = CurrentContourSize();
        IZFramework* fw = GetFramework();
        const float snap =
            fw ? fw->Interaction().GetSnapDistance() : CZNullInteractionServices::kDefaultSnapDistance;
        // Both sides must have changed by less than the snap distance. With a snap of 0.1, a side
        // going from 10 to 10.05 is still followed, while 10.5 leads to a new solve.
        if (std::fabs(size.x - m_contourSize.x) < snap && std::fabs(size.y - m_contourSize.y) < snap) {
            // The contour kept its size: follow the reference rigidly.
            const CZOrientation& ro = referencePose->GetOrientationRef();
            CZVector3 turned;
            ro.GetRotated(m_positionOffset, turned);
            // Reverses CaptureOffsets: the stored offset is turned by the reference's present
            // orientation and added to the present centroid.
            const CZVector3 x = m_centroid + turned;
            CZOrientation o;
            o.SetProduct(ro, m_orientationOffset);
            mixer->AddPosition(x, weight);
            mixer->AddOrientation(o, weight);
            m_freeMatrix.SetInverseFromPose(x, o, pose->GetScale());
            return zr::kOk;
        }
    }
    const CZVector3 x = Solve();
    m_freeMatrix.SetInverseFromPose(x, pose->GetOrientationRef(), pose->GetScale());
    mixer->AddPosition(x, weight);
    // A resized contour: solved once, then followed from here.
    if (!m_positionOnly) CaptureOffsets(x, pose->GetOrientationRef());
    return zr::kOk;
}

// Takes new offsets when the followed object's position or orientation is edited, so that the edit
// is kept rather than undone by the next evaluation. Returns true only if offsets were captured.
bool CZContourCns::OnWatchedParamEdited(int32_t /*editFlags*/, CZParamID id) {
    if (m_positionOnly) return false;
    const CZPoseMixer* mixer = m_mixer.Get();
    const CZFullKS* pose = m_pose.Get();
    if (!mixer || !pose) return false;
    if (!mixer->ParamsRelated(id, zmixer::kPosition) && !mixer->ParamsRelated(id, zmixer::kOrientation))
        return false;
    // Refreshes the centroid and the reference box, from which the capture takes its offset and
    // size.
    BuildContour();
    CaptureOffsets(pose->GetPosition(), pose->GetOrientationRef());
    return true;
}

// ---------------------------------------------------------------------------
// Record

void CZContourCns::Reset() {
    // Has to come before the links are cleared, because Unlink finds the entities to detach
    // through them.
    Unlink();
    m_pose.Clear();
    m_mixer.Clear();
    m_object.Clear();
    m_objectGeometry.Clear();
    m_referenceObject.Clear();
    m_contourGeometry.Clear();
    m_referencePose.Clear();
    m_contourPoints = {};
    m_separator.Release();
    CZConstraint::Reset();
}

int32_t CZContourCns::WriteData(CZOStream& stream) {
    int32_t r = CZConstraint::WriteData(stream);
    if (r < 0) return r;
    // The order of the arguments fixes the bits that ReadOwnData tests: 1, 2, 4 and 8. A byte of
    // 11 means inside, own bounds and position only, with keep offset off.
    r = stream.WriteBools4(m_solverMode, m_useOwnBounds, m_keepOffset, m_positionOnly);
    if (r < 0) return r;
    r = stream.WriteCompactLong(kFaceFieldMaximum, m_face);
    if (r < 0) return r;
    // The offsets are written only when they are in use. The reader decides by the same flag, so
    // both sides must agree on it or the fields after it shift.
    if (m_positionOnly) return zr::kOk;
    r = m_positionOffset.WriteToStream(stream);
    if (r < 0) return r;
    r = m_orientationOffset.WriteToStream(stream);
    if (r < 0) return r;
    r = stream.WriteFloat(m_contourSize.x);
    if (r < 0) return r;
    return stream.WriteFloat(m_contourSize.y);
}

int32_t CZContourCns::ReadData(CZIStream& stream) {
    const int32_t r = ReadOwnData(stream);
    // Runs whether or not the read succeeded, since ReadOwnData sets the flag directly and has
    // several early returns.
    m_separator.SetMode(m_solverMode ? CZContourSeparator::kContainment : CZContourSeparator::kSeparation);
    return r;
}

int32_t CZContourCns::ReadOwnData(CZIStream& stream) {
    int32_t r = CZConstraint::ReadData(stream);
    if (r < 0) return r;
    // Records older than 3.0.25 hold one float here, which is read only to move past it; the
    // settings keep the values they had.
    if (!stream.IsVersionAtLeast(3, 0, 25)) {
        float discarded = 0.0f;
        r = stream.ReadFloat(discarded);
        return r < 0 ? r : zr::kOk;
    }
    uint8_t flags = 0;
    r = stream.ReadByte(flags);
    if (r < 0) return r;
    m_solverMode = (flags & 1) != 0;
    m_useOwnBounds = (flags & 2) != 0;
    // From 3.0.25 only the first two bits are used. Keep offset and the face came with 3.0.38,
    // position only and the offsets with 3.0.48; fields a record lacks leave their members
    // unchanged.
    if (!stream.IsVersionAtLeast(3, 0, 38)) return zr::kOk;
    m_keepOffset = (flags & 4) != 0;
    const bool current = stream.IsVersionAtLeast(3, 0, 48);
    if (current) m_positionOnly = (flags & 8) != 0;
    int32_t face = 0;
    r = stream.ReadCompactLong(kFaceFieldMaximum, face);
    if (r < 0) return r;
    // The byte holds up to 255; only 0..5 name a face with an axis and corners.
    SetFace(face);
    if (!current || m_positionOnly) return zr::kOk;
    r = m_positionOffset.ReadFromStream(stream);
    if (r < 0) return r;
    CZOrientation orientation;
    r = orientation.ReadFromStream(stream);
    if (r < 0) return r;
    m_orientationOffset.Assign(orientation);
    r = stream.ReadFloat(m_contourSize.x);
    if (r < 0) return r;
    r = stream.ReadFloat(m_contourSize.y);
    if (r < 0) return r;
    return zr::kOk;
}

int32_t CZContourCns::WriteRefs(CZOStream& stream) {
    return WritePoseReferenceMixer(stream, m_referenceObject.Get());
}

int32_t CZContourCns::ReadRefs(CZIStream& stream) {
    // The reference must be an object and is stored as null otherwise. The free matrix is captured
    // here because WriteData above does not put it in the record.
    return ReadPoseReferenceMixer(stream, zcid::kObject, [this](CZEntity* reference) {
        m_referenceObject.Set(reference ? reference->AsObject() : nullptr);
        CaptureFreeMatrix();
    });
}
