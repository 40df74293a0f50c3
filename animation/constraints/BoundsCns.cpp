/*
 * Holds the shared base code of the geometric constraints and two constraints that keep a posed
 * object inside or outside a reference object's bounding box or sphere. Setup stores the pose, the
 * reference and a pose mixer and links them as inputs and output. Evaluate reads the current
 * bounds, works out a corrected position and hands it to the mixer with the constraint's weight;
 * it doesn't write the pose itself. When no correction is needed it answers kNotHandled. The input
 * ports depend on the flags and on the objects' geometry, so setters that change them ask for the
 * mixers to be bound again, and links must be undone before the entities they name are replaced.
 */
#include "animation/constraints/BoundsCns.h"

#include "foundation/math/Color.h"
#include "foundation/math/Sphere.h"
#include "foundation/runtime/Result.h"
#include "foundation/streams/IStream.h"
#include "foundation/streams/OStream.h"
#include "geometry/model/Geometry.h"
#include "render/overlays/GizmoShapes.h"
#include "render/ports/GraphPort3D.h"
#include "scene/entity/OwnerLists.h"
#include "scene/entity/ParamTable.h"
#include "scene/objects/BoxHelpers.h"
#include "scene/objects/Object.h"
#include "scene/objects/Shape.h"
#include "scene/services/AnimationServices.h"
#include "scene/services/EntityServices.h"
#include "scene/services/WorldListServices.h"
#include "scene/stream/SceneClassIds.h"
#include "scene/world/FrameworkInterface.h"
#include "scene/world/GraphPort.h"

#include <algorithm>
#include <cmath>

namespace {

// Folds a missing box and an empty one into null, so callers need a single test.
const CZBox3D* ZNonEmpty(const CZBox3D* box) {
    return box && !box->IsEmpty() ? box : nullptr;
}

// A usable sphere (radius above 0) of an object, or null.
const CZSphere* ZSphereOf(CZObject* object) {
    const CZSphere* s = object ? object->GetWorldBoundingSphere() : nullptr;
    return s && s->radius > 0.0f ? s : nullptr;
}

// Line from one centre to the other with a pyramid at its middle, pointing
// along it, of size 0.3 x e (nothing when the centres coincide).
void ZDrawApproach(IZGraphPort& port, const CZVector3& from, const CZVector3& to, float e) {
    const CZVector3 d = to - from;
    // Coinciding centres give no direction to point the pyramid along, so nothing is drawn.
    if (d.IsZero()) return;
    port.BeginLines();
    port.Vertex3f(from.x, from.y, from.z);
    port.Vertex3f(to.x, to.y, to.z);
    port.End();
    if (auto* port3d = dynamic_cast<IZGraphPort3D*>(&port)) {
        // For e = 2 the size is 0.6, and the pyramid call gets 0.3 and 0.6. A port without the 3D
        // interface still gets the line.
        const float size = 0.3f * e;
        ZDrawPyramidAlong(*port3d, (from + to) * 0.5f, d, 0.5f * size, size);
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Shared pattern

CZObject* CZGeometricCns::OwnerOf(CZEntity* pose) {
    // A pose may have several owners; the first in its list stands for it. No pose, no owner list,
    // an empty list or an owner that isn't an object gives null.
    const IZObjectSupraList* owners = pose ? ZGetOwnerList(pose) : nullptr;
    CZEntity* owner = owners && owners->GetOwnerCount() > 0 ? owners->GetOwnerAt(0) : nullptr;
    return owner ? owner->AsObject() : nullptr;
}

CZIOEntity* CZGeometricCns::ShapeGeometry(CZObject* object) {
    if (!object || !object->IsShape()) return nullptr;
    CZEntity* geometry = static_cast<CZShape*>(object)->GetGeometry();
    return geometry && geometry->IsKindOf(zcid::kIOEntity) ? static_cast<CZIOEntity*>(geometry) : nullptr;
}

// Accepts either a pose itself or an object that has one, so the clone functions can be handed
// both.
CZFullKS* CZGeometricCns::PoseOf(CZEntity* entity) {
    if (!entity) return nullptr;
    if (entity->IsKindOf(zcid::kFullKS)) return static_cast<CZFullKS*>(entity);
    if (CZObject* object = entity->AsObject()) return object->GetKS();
    return nullptr;
}

// Adds up the lengths of both objects' box diagonals, each turned and scaled by its pose, and
// multiplies by factor. Diagonals of 3 and 5 with factor 0.1 give 0.8. If neither object has a
// box, or the sum is zero, the radius is 1.
float CZGeometricCns::PosesGizmoRadius(CZFullKS* a, CZFullKS* b, float factor) {
    float sum = 0.0f;
    for (CZFullKS* pose : {a, b}) {
        CZObject* object = OwnerOf(pose);
        const CZBox3D* box = object ? object->GetLocalBBox() : nullptr;
        // Past this test the pose can't be null, since OwnerOf answers null for a null pose.
        if (!box) continue;
        CZVector3 size = box->GetSize();
        size.TransformDirection(pose->GetMatrix());
        sum += size.Length();
    }
    return sum == 0.0f ? 1.0f : factor * sum;
}

// Takes over a pose mixer and, when the mixer has a target, that target as the constrained pose.
// Any other processor is refused before anything changes.
bool CZGeometricCns::SetOutputMixer(CZProcessor* mixer, bool /*flag*/) {
    if (!mixer || !mixer->IsKindOf(zcid::kPoseMixer)) return false;
    // The old links are found through m_pose and m_mixer, so they are undone before either
    // changes. The derived references follow from the pose and must be renewed before linking
    // again.
    Unlink();
    m_mixer.Set(static_cast<CZPoseMixer*>(mixer));
    if (CZFullKS* target = m_mixer.Get()->GetTarget()) m_pose.Set(target);
    DeriveReferences();
    Link();
    return true;
}

// The pose port is bounded one below the constraint's own priority: at priority 500 it answers
// 499. The other ports take the default bound.
int32_t CZGeometricCns::GetInputBound(int32_t i) const {
    return i == GetPoseInputIndex() ? GetPriority() - 1 : kDefaultInputBound;
}

void CZGeometricCns::Rebind() {
    if (IZFramework* fw = GetFramework()) fw->Animation().RebindProcessorMixers(this);
}

void CZGeometricCns::SetPortFlag(bool& flag, bool on) {
    if (on == flag) return;
    // The new value is stored before rebinding, so that anything asked during the rebind sees it.
    // An unchanged flag costs no rebind.
    flag = on;
    Rebind();
}

void CZGeometricCns::SetOrientFlag(bool& orient, int32_t& priority, bool on, int32_t offPriority,
                                   int32_t onPriority) {
    if (on == orient) return;
    orient = on;
    // Flag and priority change together, both ahead of the rebind, so the two can't be seen out of
    // step.
    priority = on ? onPriority : offPriority;
    Rebind();
}

// Builds the rotation that carries from onto to and combines it with the pose's present
// orientation, giving the whole new orientation in out rather than just the turn.
void CZGeometricCns::TurnPoseOnto(const CZFullKS& pose, const CZVector3& from, const CZVector3& to,
                                  CZOrientation& out) {
    out.SetRotationBetween(from, to);
    out.Multiply(pose.GetOrientationRef());
}

void CZGeometricCns::LinkShapeReference(CZIOEntity* geometry, CZFullKS* shapePose) {
    AttachToInputEntity(m_pose.Get());
    AttachToInputEntity(geometry);
    AttachToInputEntity(shapePose);
    AttachToOutputEntity(m_mixer.Get());
}

void CZGeometricCns::UnlinkShapeReference(CZIOEntity* geometry, CZFullKS* shapePose) {
    // The casts give the list a single element type. Missing entities are skipped, so this also
    // works on a partly filled constraint.
    for (CZIOEntity* e :
         {static_cast<CZIOEntity*>(m_pose.Get()), geometry, static_cast<CZIOEntity*>(shapePose)})
        if (e) DetachFromInputEntity(e);
    if (CZPoseMixer* mixer = m_mixer.Get()) DetachFromOutputEntity(mixer);
}

// Gets the target's pose and its mixer at the given priority, then creates an empty processor of
// this constraint's class, which the caller still has to set up and pass to AddClone. If there is
// no framework or no pose the answer is null and mixer is left untouched.
CZProcessor* CZGeometricCns::CreateCloneFor(CZEntity* object, int32_t priority, CZFullKS*& pose,
                                            CZProcessor*& mixer) {
    IZFramework* fw = GetFramework();
    pose = PoseOf(object);
    if (!fw || !pose) return nullptr;
    mixer = fw->Animation().GetPoseMixer(pose, priority, true);
    return fw->Entities().CreateProcessor(GetClassID());
}

CZConstraint* CZGeometricCns::AddClone(CZConstraint* clone) {
    if (IZFramework* fw = GetFramework()) fw->WorldLists().AddProcessor(clone, true);
    return clone;
}

// A null entity with a non-negative result is passed on as success, so callers that need the
// entity must test for it. An entity of the wrong class gives kReadFail with out still set, so
// check the result before using out.
int32_t CZGeometricCns::ReadRef(CZIStream& stream, int32_t expectedClassId, CZEntity*& out) {
    out = nullptr;
    IZFramework* fw = GetFramework();
    if (!fw) return zr::kFail;
    const int32_t r = fw->Entities().ReadReference(stream, expectedClassId, out);
    if (r < 0) return r;
    if (out && !out->IsKindOf(expectedClassId)) return zr::kReadFail;
    return r;
}

int32_t CZGeometricCns::WriteRef(CZOStream& stream, const CZEntity* entity) {
    IZFramework* fw = GetFramework();
    if (!fw) return zr::kFail;
    return fw->Entities().WriteReference(stream, entity);
}

// Writes the base references, then pose, reference and mixer. The order is part of the stream
// format, and the first failure ends the writing.
int32_t CZGeometricCns::WritePoseReferenceMixer(CZOStream& stream, const CZEntity* reference) {
    int32_t r = CZConstraint::WriteRefs(stream);
    if (r < 0) return r;
    r = WriteRef(stream, m_pose.Get());
    if (r < 0) return r;
    r = WriteRef(stream, reference);
    if (r < 0) return r;
    return WriteRef(stream, m_mixer.Get());
}

// Stores the inverse of the pose matrix as it is now. Multiplied later with the current matrix it
// gives the movement since this call, or the identity if the pose hasn't moved. Without a pose the
// old matrix is kept.
void CZGeometricCns::CaptureFreeMatrix() {
    if (const CZFullKS* pose = m_pose.Get()) pose->GetInverseMatrix(m_freeMatrix);
}

// ---------------------------------------------------------------------------
// CZBoundingBoxCns

namespace {

// A constraint of the same class and settings on the object's pose, through
// its mixer of the constraints' priority, added to the world enabled.
template <typename Cns>
CZConstraint* CloneBoundsCns(const Cns& original, CZEntity* object) {
    // Nothing is created until both framework and pose are known. The new constraint shares the
    // original's reference but works through the mixer of its own pose.
    IZFramework* fw = original.GetFramework();
    CZFullKS* pose = CZGeometricCns::PoseOf(object);
    if (!fw || !pose) return nullptr;
    CZProcessor* mixer = fw->Animation().GetPoseMixer(pose, zboundscns::kPriority, true);
    auto* clone = dynamic_cast<Cns*>(fw->Entities().CreateProcessor(Cns::kClassID));
    if (!clone) return nullptr;
    clone->Setup(pose, static_cast<CZFullKS*>(original.GetReferenceObject()), mixer);
    // Setup resets both flags to their defaults, so the original's settings have to be copied
    // after it.
    clone->SetUseOwnBounds(original.IsUseOwnBounds());
    clone->SetKeepInside(original.IsKeepInside());
    fw->WorldLists().AddProcessor(clone, true);
    return clone;
}

}  // namespace

std::span<const CZParamRow> CZBoundingBoxCns::OwnParamRows() {
    static constexpr CZParamRow kRows[] = {
        ZParamAccess<&CZBoundingBoxCns::IsKeepInside, &CZBoundingBoxCns::SetKeepInside>(
            zboundscns::kBoxKeepInside, zpf::kWritable),
        ZParamAccess<&CZBoundingBoxCns::IsUseOwnBounds, &CZBoundingBoxCns::SetUseOwnBounds>(
            zboundscns::kBoxUseOwnBounds, zpf::kWritable),
    };
    return kRows;
}

void CZBoundingBoxCns::Setup(CZFullKS* pose, CZFullKS* reference, CZProcessor* mixer) {
    SetLoaded();
    Unlink();
    m_pose.Set(pose);
    m_reference.Set(reference);
    m_mixer.Set(mixer && mixer->IsKindOf(zcid::kPoseMixer) ? static_cast<CZPoseMixer*>(mixer) : nullptr);
    // Link attaches the derived geometries and looks at m_useOwnBounds, so both must be settled
    // before it runs. The matrix captured below gives the first Evaluate a valid starting point.
    DeriveReferences();
    m_keepInside = false;
    m_useOwnBounds = true;
    CaptureFreeMatrix();
    Link();
}

// Looks up the geometry shown by each pose's owner; either is null when that owner is no shape.
// Must be repeated whenever the pose or the reference changes.
void CZBoundingBoxCns::DeriveReferences() {
    m_ownGeometry.Set(ShapeGeometry(OwnerOf(m_pose.Get())));
    m_referenceGeometry.Set(ShapeGeometry(OwnerOf(m_reference.Get())));
}

void CZBoundingBoxCns::Link() {
    AttachToInputEntity(m_pose.Get());
    AttachToInputEntity(m_reference.Get());
    AttachToInputEntity(m_referenceGeometry.Get());
    if (m_useOwnBounds) AttachToInputEntity(m_ownGeometry.Get());
    AttachToOutputEntity(m_mixer.Get());
}

void CZBoundingBoxCns::Unlink() {
    for (CZIOEntity* e : {static_cast<CZIOEntity*>(m_pose.Get()), static_cast<CZIOEntity*>(m_reference.Get()),
                          m_referenceGeometry.Get(), m_ownGeometry.Get()})
        if (e) DetachFromInputEntity(e);
    if (CZPoseMixer* mixer = m_mixer.Get()) DetachFromOutputEntity(mixer);
}

// The own geometry is an input only while the flag is on, so its link follows the flag. Without
// own geometry the ports stay the same and no rebind is needed.
void CZBoundingBoxCns::SetUseOwnBounds(bool on) {
    if (on == m_useOwnBounds) return;
    m_useOwnBounds = on;
    if (CZIOEntity* geometry = m_ownGeometry.Get()) {
        if (on)
            AttachToInputEntity(geometry);
        else
            DetachFromInputEntity(geometry);
        Rebind();
    }
}

// Counts the three fixed ports, the constraint itself, the pose and the reference, plus one for
// each geometry in use. The conditions must agree with those in GetInput.
int32_t CZBoundingBoxCns::GetInputCount() const {
    return 3 + (m_ownGeometry.Get() && m_useOwnBounds ? 1 : 0) + (m_referenceGeometry.Get() ? 1 : 0);
}

void CZBoundingBoxCns::GetInput(int32_t i, CZEntity*& entity, CZParamID& id) const {
    const bool own = m_ownGeometry.Get() && m_useOwnBounds;
    switch (i) {
        case 0:
            entity = const_cast<CZBoundingBoxCns*>(this);
            id = zparam::kAny;
            break;
        case 1:
            entity = m_pose.Get();
            // With own geometry in use any change of the pose matters, not just its position; the
            // reference below is treated the same way.
            id = own ? zparam::kAny : CZFullKS::kPosition;
            break;
        case 2:
            entity = m_reference.Get();
            id = m_referenceGeometry.Get() ? zparam::kAny : CZFullKS::kPosition;
            break;
        case 3:
            // The geometry ports have no gaps: the reference's geometry is port 4 behind the own
            // geometry, but moves up to port 3 when the own one isn't used.
            entity = own ? m_ownGeometry.Get() : m_referenceGeometry.Get();
            id = zgeomparam::kVertex;
            break;
        case 4:
            entity = m_referenceGeometry.Get();
            id = zgeomparam::kVertex;
            break;
        default:
            break;
    }
}

void CZBoundingBoxCns::GetOutput(int32_t i, CZEntity*& entity, CZParamID& id) const {
    if (i != 0) return;
    entity = m_mixer.Get();
    id = zmixer::kPosition;
}

// Finds in t where p has to go, and answers false when p may stay. Margin is the radius of a
// sphere around p, or 0 for a bare point: it widens the box when keeping outside and narrows it
// when keeping inside.
bool CZBoundingBoxCns::ClampToBox(const CZBox3D& box, const CZVector3& p, float margin, CZVector3& t) const {
    const CZFullKS* reference = m_reference.Get();
    if (!reference) return false;
    if (!m_keepInside) {
        CZVector3 surface, push;
        if (!ZClosestPointOnBox(box, *reference, p, margin, surface, push) || push.IsZero()) return false;
        t = p - push;
        return true;
    }
    CZVector3 c;
    reference->TransformPoint(box.GetCenter(), c);
    // Half sizes from the magnitude of the reference scale: a mirrored
    // reference keeps its extent.
    const CZVector3 size = box.GetSize();
    const CZVector3& scale = reference->GetScale();
    const CZOrientation& orientation = reference->GetOrientationRef();
    CZVector3 d;
    // Takes the offset from the box centre into the reference's axes without its scale, so that d
    // and the margin are both in world units.
    orientation.GetInverseRotated(p - c, d);
    bool changed = false;
    for (int32_t k = 0; k < 3; ++k) {
        // With size 4, scale -1 and margin 0.5, h is 4 x 1 x 0.5 - 0.5 = 1.5, so an offset of 2
        // becomes 1.5. A margin larger than the half size gives 0, which centres the point on that
        // axis.
        const float h = std::max(0.0f, size[k] * std::fabs(scale[k]) * 0.5f - margin);
        if (d[k] > h) {
            d[k] = h;
            changed = true;
        } else if (d[k] < -h) {
            d[k] = -h;
            changed = true;
        }
    }
    // A point already inside on all three axes isn't sent through the rotation and back, so no
    // rounding error can shift it.
    if (!changed) return false;
    CZVector3 back;
    orientation.GetRotatedByMatrix(d, back);
    t = c + back;
    return true;
}

// Chooses the test by the flags: box against box when keeping outside, own sphere in the box when
// keeping inside, and the bare pose position when own bounds are off or can't be used.
int32_t CZBoundingBoxCns::Evaluate() {
    CZFullKS* pose = m_pose.Get();
    CZFullKS* reference = m_reference.Get();
    CZPoseMixer* mixer = m_mixer.Get();
    if (!pose || !reference || !mixer) return zr::kNotHandled;
    CZObject* referenceObject = OwnerOf(reference);
    CZObject* object = OwnerOf(pose);
    const CZBox3D* box = referenceObject ? ZNonEmpty(referenceObject->GetLocalBBox()) : nullptr;
    CZVector3 target;
    bool move = false;
    if (!box) {
        // Without a usable reference box there is nothing to stay out of, but keeping inside still
        // pulls the object onto the reference's position.
        if (m_keepInside) {
            target = reference->GetPosition();
            move = true;
        }
    } else {
        bool handled = false;
        if (m_useOwnBounds && !m_keepInside) {
            if (const CZBox3D* own = object ? ZNonEmpty(object->GetLocalBBox()) : nullptr) {
                // Marks the own bounds as usable even if they turn out not to overlap; otherwise
                // the bare position test below would run as well and could move the object.
                handled = true;
                CZBox3D a = *own;
                if (object->IsCompositeObject()) {
                    CZMatrix4 m;
                    // A composite's box is corrected by the movement since the last evaluation
                    // that needed no correction. If the pose hasn't moved since then, the product
                    // is the identity and the box stays as it is.
                    m.SetProduct(pose->GetMatrix(), m_freeMatrix);
                    ZTransformBoxByMatrix(*own, m, a);
                }
                CZVector3 overlap;
                if (ZWorldBoxesOverlap(a, *pose, *box, *reference, overlap)) {
                    target = pose->GetPosition() - overlap;
                    move = true;
                }
            }
        } else if (m_useOwnBounds && m_keepInside) {
            if (const CZSphere* sphere = ZSphereOf(object)) {
                handled = true;
                CZVector3 centre = sphere->centre;
                if (object->IsCompositeObject()) {
                    CZMatrix4 m;
                    m.SetProduct(m_freeMatrix, pose->GetMatrix());
                    // The same correction for a composite's sphere centre, which is already in
                    // world space; hence the factors are in the other order than for the local
                    // box.
                    centre.TransformPoint(m);
                }
                CZVector3 t;
                if (ClampToBox(*box, centre, sphere->radius, t)) {
                    // The clamp moves the sphere's centre, but the mixer takes a pose position, so
                    // only the shift is carried over. With centre x = 3, pose x = 2 and t at x =
                    // 1, the target is x = 0.
                    target = pose->GetPosition() + (t - centre);
                    move = true;
                }
            }
        }
        // The fallback works on the pose position with no margin, so the object's extent doesn't
        // count here.
        if (!handled) move = ClampToBox(*box, pose->GetPosition(), 0.0f, target);
    }
    if (!move) {
        // The matrix is renewed only when no correction is made, so during a run of corrections it
        // keeps describing the last free pose.
        CaptureFreeMatrix();
        return zr::kNotHandled;
    }
    mixer->AddPosition(target, GetMixWeight());
    return zr::kOk;
}

CZConstraint* CZBoundingBoxCns::CloneForObject(CZEntity* object) {
    return CloneBoundsCns(*this, object);
}

void CZBoundingBoxCns::DrawGizmo(CZDrawContext* /*context*/, IZGraphPort* port) {
    CZFullKS* pose = m_pose.Get();
    CZFullKS* reference = m_reference.Get();
    if (!port || !pose || !reference) return;
    port->SetColor(0.5f, 1.0f, 1.0f, 1.0f);
    CZObject* object = OwnerOf(pose);
    const CZSphere* own = object ? object->GetWorldBoundingSphere() : nullptr;
    auto* port3d = dynamic_cast<IZGraphPort3D*>(port);
    if (m_useOwnBounds && own && own->radius > 0.0f && port3d) {
        port->PushMatrix();
        port->Translate(own->centre.x, own->centre.y, own->centre.z);
        ZDrawWireSphere(*port3d, own->radius);
        port->PopMatrix();
    }
    CZObject* referenceObject = OwnerOf(reference);
    const CZBox3D* box = referenceObject ? ZNonEmpty(referenceObject->GetLocalBBox()) : nullptr;
    if (!box) return;
    CZVector3 centre;
    reference->TransformPoint(box->GetCenter(), centre);
    if (port3d) {
        CZMatrix4 frame = reference->GetMatrix();
        // Keeps the reference's rotation and scale but puts the origin at the box's world centre,
        // since the box need not be centred on the pose. Scaling by the box size then turns the
        // unit cube into the box.
        frame.m[3][0] = centre.x;
        frame.m[3][1] = centre.y;
        frame.m[3][2] = centre.z;
        const CZVector3 size = box->GetSize();
        port->PushMatrix();
        port->MultMatrix(frame.Data());
        port->Scale(size.x, size.y, size.z);
        ZDrawWireCube(*port3d, 1.0f);
        port->PopMatrix();
    }
    // The approach line shows a push away from the reference, so it is left out when keeping
    // inside.
    if (m_keepInside) return;
    // The box constraint asks only whether the own sphere exists.
    const bool hasSphere = own != nullptr;
    const CZVector3 from = m_useOwnBounds && hasSphere ? own->centre : pose->GetPosition();
    // The pyramid scales with the own sphere's diameter. Without a sphere it uses 0.3 of the
    // distance, so a distance of 10 gives e = 3.
    const float e = hasSphere ? 2.0f * own->radius : 0.3f * (centre - from).Length();
    ZDrawApproach(*port, from, centre, e);
}

void CZBoundsCns::Reset() {
    // Unlinking needs the references, so it runs before they are cleared.
    Unlink();
    m_pose.Clear();
    m_reference.Clear();
    m_mixer.Clear();
    ClearDerivedReferences();
    CZConstraint::Reset();
}

int32_t CZBoundsCns::WriteData(CZOStream& stream) {
    const int32_t r = CZConstraint::WriteData(stream);
    if (r < 0) return r;
    return stream.WriteBools2(m_keepInside, m_useOwnBounds);
}

int32_t CZBoundsCns::ReadData(CZIStream& stream) {
    int32_t r = CZConstraint::ReadData(stream);
    if (r < 0) return r;
    // Reads into locals, so a failed read leaves both flags as they were. The order, inside and
    // then own bounds, matches WriteData.
    bool inside = false, own = false;
    r = stream.ReadBools2(inside, own);
    if (r < 0) return r;
    m_keepInside = inside;
    m_useOwnBounds = own;
    return zr::kOk;
}

int32_t CZBoundsCns::WriteRefs(CZOStream& stream) {
    return WritePoseReferenceMixer(stream, m_reference.Get());
}

int32_t CZBoundsCns::ReadRefs(CZIStream& stream) {
    return ReadPoseReferenceMixer(stream, zcid::kFullKS, [this](CZEntity* reference) {
        // The cast relies on the class kFullKS asked for in this call. The reference is stored
        // before OnReferencesRead, which can then work from it.
        m_reference.Set(static_cast<CZFullKS*>(reference));
        OnReferencesRead();
    });
}

void CZBoundingBoxCns::ClearDerivedReferences() {
    m_ownGeometry.Clear();
    m_referenceGeometry.Clear();
}

// ---------------------------------------------------------------------------
// CZBoundingSphereCns

std::span<const CZParamRow> CZBoundingSphereCns::OwnParamRows() {
    static constexpr CZParamRow kRows[] = {
        ZParamAccess<&CZBoundingSphereCns::IsKeepInside, &CZBoundingSphereCns::SetKeepInside>(
            zboundscns::kSphereKeepInside, zpf::kWritable),
        ZParamAccess<&CZBoundingSphereCns::IsUseOwnBounds, &CZBoundingSphereCns::SetUseOwnBounds>(
            zboundscns::kSphereUseOwnBounds, zpf::kWritable),
    };
    return kRows;
}

// Unlike the box constraint, this one stores no geometry and no matrix: the geometries are looked
// up through the owners each time the ports are asked for.
void CZBoundingSphereCns::Setup(CZFullKS* pose, CZFullKS* reference, CZProcessor* mixer) {
    SetLoaded();
    Unlink();
    m_pose.Set(pose);
    m_reference.Set(reference);
    m_mixer.Set(mixer && mixer->IsKindOf(zcid::kPoseMixer) ? static_cast<CZPoseMixer*>(mixer) : nullptr);
    m_keepInside = false;
    m_useOwnBounds = true;
    Link();
}

void CZBoundingSphereCns::Link() {
    AttachToInputEntity(m_pose.Get());
    AttachToInputEntity(m_reference.Get());
    AttachToOutputEntity(m_mixer.Get());
}

void CZBoundingSphereCns::Unlink() {
    if (CZFullKS* pose = m_pose.Get()) DetachFromInputEntity(pose);
    if (CZFullKS* reference = m_reference.Get()) DetachFromInputEntity(reference);
    if (CZPoseMixer* mixer = m_mixer.Get()) DetachFromOutputEntity(mixer);
}

void CZBoundingSphereCns::SetUseOwnBounds(bool on) {
    if (on == m_useOwnBounds) return;
    m_useOwnBounds = on;
    CZObject* object = OwnerOf(m_pose.Get());
    // Only a shape's own geometry adds a port, so for other objects the flag changes how Evaluate
    // works but not the bindings.
    if (object && object->IsShape()) Rebind();
}

int32_t CZBoundingSphereCns::GetInputCount() const {
    const CZObject* object = OwnerOf(m_pose.Get());
    const CZObject* referenceObject = OwnerOf(m_reference.Get());
    return 3 + (object && object->IsShape() && m_useOwnBounds ? 1 : 0) +
           (referenceObject && referenceObject->IsShape() ? 1 : 0);
}

void CZBoundingSphereCns::GetInput(int32_t i, CZEntity*& entity, CZParamID& id) const {
    // The own geometry counts as absent while the flag is off, which moves the reference's
    // geometry to port 3 and narrows the pose port to its position.
    CZIOEntity* own = m_useOwnBounds ? ShapeGeometry(OwnerOf(m_pose.Get())) : nullptr;
    CZIOEntity* referenceGeometry = ShapeGeometry(OwnerOf(m_reference.Get()));
    switch (i) {
        case 0:
            entity = const_cast<CZBoundingSphereCns*>(this);
            id = zparam::kAny;
            break;
        case 1:
            entity = m_pose.Get();
            id = own ? zparam::kAny : CZFullKS::kPosition;
            break;
        case 2:
            entity = m_reference.Get();
            id = referenceGeometry ? zparam::kAny : CZFullKS::kPosition;
            break;
        case 3:
            entity = own ? own : referenceGeometry;
            id = zgeomparam::kVertex;
            break;
        case 4:
            entity = referenceGeometry;
            id = zgeomparam::kVertex;
            break;
        default:
            break;
    }
}

void CZBoundingSphereCns::GetOutput(int32_t i, CZEntity*& entity, CZParamID& id) const {
    if (i != 0) return;
    entity = m_mixer.Get();
    id = zmixer::kPosition;
}

// Works on the distance from p to c and answers true with the new point in t when p has to move. A
// point exactly on a sphere of non-zero radius stays put either way.
bool CZBoundingSphereCns::ClampToSphere(const CZVector3& p, const CZVector3& c, float radius,
                                        CZVector3& t) const {
    const CZVector3 d = p - c;
    const float l = d.Length();
    if (m_keepInside) {
        // Radius 0 leaves only the centre. Handling it here also keeps it away from the division
        // below.
        if (radius == 0.0f) {
            t = c;
            return true;
        }
        if (l > radius) {
            // Scales the offset back to the surface: at distance 5 with radius 2 the factor is 0.4
            // and the new distance is 2.
            t = c + d * (radius / l);
            return true;
        }
        return false;
    }
    if (l < radius) {
        // A point exactly at the centre has no direction to be pushed in, so it goes out along +X.
        t = l > 0.0f ? c + d * (radius / l) : c + CZVector3{radius, 0.0f, 0.0f};
        return true;
    }
    return false;
}

int32_t CZBoundingSphereCns::Evaluate() {
    CZFullKS* pose = m_pose.Get();
    CZFullKS* reference = m_reference.Get();
    CZPoseMixer* mixer = m_mixer.Get();
    if (!pose || !reference || !mixer) return zr::kNotHandled;
    const CZSphere* sphere = ZSphereOf(OwnerOf(reference));
    CZVector3 target;
    bool move = false;
    if (!sphere) {
        if (!m_keepInside) return zr::kNotHandled;
        // Without a reference sphere, keeping inside uses radius 0, which puts the object on the
        // reference's position. Keeping outside has nothing to do.
        move = ClampToSphere(pose->GetPosition(), reference->GetPosition(), 0.0f, target);
    } else if (const CZSphere* own = m_useOwnBounds ? ZSphereOf(OwnerOf(pose)) : nullptr) {
        // Folds the own sphere into the limit, so that only centres need comparing. With a
        // reference radius of 5 and an own radius of 2, the centre must stay within 3 when inside
        // and at least 7 away when outside. An own sphere larger than the reference gives 0 and is
        // centred.
        const float radius =
            m_keepInside ? std::max(0.0f, sphere->radius - own->radius) : sphere->radius + own->radius;
        CZVector3 t;
        if (ClampToSphere(own->centre, sphere->centre, radius, t)) {
            // Moves the pose by the shift found for the sphere's centre, as the two points may
            // differ.
            target = pose->GetPosition() + (t - own->centre);
            move = true;
        }
    } else {
        move = ClampToSphere(pose->GetPosition(), sphere->centre, sphere->radius, target);
    }
    if (!move) return zr::kNotHandled;
    mixer->AddPosition(target, GetMixWeight());
    return zr::kOk;
}

CZConstraint* CZBoundingSphereCns::CloneForObject(CZEntity* object) {
    return CloneBoundsCns(*this, object);
}

void CZBoundingSphereCns::DrawGizmo(CZDrawContext* /*context*/, IZGraphPort* port) {
    CZFullKS* pose = m_pose.Get();
    CZFullKS* reference = m_reference.Get();
    // The cast gives null for a null port as well as for one without the 3D interface; either way
    // nothing is drawn, not even the line.
    auto* port3d = dynamic_cast<IZGraphPort3D*>(port);
    if (!port || !port3d || !pose || !reference) return;
    port->SetColor(0.5f, 1.0f, 1.0f, 1.0f);
    const CZSphere* own = ZSphereOf(OwnerOf(pose));
    if (m_useOwnBounds && own) {
        port->PushMatrix();
        port->Translate(own->centre.x, own->centre.y, own->centre.z);
        ZDrawWireSphere(*port3d, own->radius);
        port->PopMatrix();
    }
    const CZSphere* sphere = ZSphereOf(OwnerOf(reference));
    if (!sphere) return;
    port->PushMatrix();
    port->Translate(sphere->centre.x, sphere->centre.y, sphere->centre.z);
    ZDrawWireSphere(*port3d, sphere->radius);
    port->PopMatrix();
    if (m_keepInside) return;
    const CZVector3 from = m_useOwnBounds && own ? own->centre : pose->GetPosition();
    const float e = own ? 2.0f * own->radius : 0.3f * (sphere->centre - from).Length();
    ZDrawApproach(*port, from, sphere->centre, e);
}
