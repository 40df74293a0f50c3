/*
 * Holds a posed object on a subdivision curve, or, in multi-object mode, holds the children of a
 * composite on it as separate beads. An evaluation turns the pose's position into a curve
 * parameter, turns that parameter into a target pose and hands the result to a pose mixer with the
 * constraint's weight. In multi-object mode the bead list is first matched to the composite's
 * children; with object collision on, overlapping beads are then moved apart by a slide, a return
 * to the last free place or a search along the curve. Bead parameters are control parameters
 * whatever the parameterisation, while the single object's parameter follows it. Code that changes
 * the bead list or the ports has to rebind afterwards, because the port queries answer from the
 * current mode and list.
 */
#include "animation/constraints/CurveCns.h"

#include "foundation/runtime/Result.h"
#include "foundation/streams/IStream.h"
#include "foundation/streams/OStream.h"
#include "geometry/GeometryClassIds.h"
#include "geometry/curves/SubdivCurve.h"
#include "geometry/model/GeometryAccess.h"
#include "scene/entity/OwnerLists.h"
#include "scene/entity/ParamTable.h"
#include "scene/objects/BoxHelpers.h"
#include "scene/objects/CompositeObject.h"
#include "scene/objects/Object.h"
#include "scene/objects/Shape.h"
#include "scene/services/AnimationServices.h"
#include "scene/services/EntityServices.h"
#include "scene/services/SensorServices.h"
#include "scene/services/WorldListServices.h"
#include "scene/stream/SceneClassIds.h"
#include "scene/world/FrameworkInterface.h"

#include <algorithm>
#include <cmath>

using namespace zcurvecns;

namespace {

CZVector3 ZNormalized(CZVector3 v) {
    v.Normalize();
    return v;
}

// A normalised cross product counts only when it came out of unit length
// (its factors were neither zero nor parallel).
bool ZUsable(const CZVector3& v) {
    // A length that is not a number fails this comparison too, so such a vector counts as
    // unusable.
    return std::fabs(v.Length() - 1.0f) <= 0.001f;
}

// Stream values that are not numbers read as 0.
float ZNumberOrZero(float v) {
    // Infinities pass through unchanged; the setters called with the result deal with negative
    // values.
    return std::isnan(v) ? 0.0f : v;
}

// The largest angle between consecutive segment directions of a straight
// stretch (5 degrees).
constexpr float kStraightAngle = 0.08726646f;
// A step of the search below this cannot be walked.
constexpr float kSmallestStep = 0.0001f;
// Advances smaller than this made no progress (the end of an open curve).
constexpr float kNoProgress = 0.0001f;
// The overlap margin of placed boxes, as a factor of the box's size.
constexpr float kOverlapFactor = 0.0001f;
// Boxes taken again that differ from the kept one by more than this
// (relative) solve the bead again.
constexpr float kBoxTolerance = 0.00001f;

}  // namespace

// ---------------------------------------------------------------------------
// Beads

CZCurveCnsedObjInfo::CZCurveCnsedObjInfo(CZObject* child, CZProcessor* mixerProcessor) {
    // The links are set even when child or mixer is null, so a bead can exist with empty links
    // until PruneBeads drops it. The boxes start empty, which makes the first collision pass take
    // the child's box even with keep boxes on.
    object.SetEntity(child);
    CZFullKS* childPose = child ? child->GetKS() : nullptr;
    pose.SetEntity(childPose);
    mixer.SetEntity(mixerProcessor);
    box.SetEmpty();
    placedBox.SetEmpty();
    if (childPose) {
        childPose->GetInverseMatrix(freeMatrix);
        position = childPose->GetPosition();
        orientation.Assign(childPose->GetOrientationRef());
    }
    visible = child && child->IsVisible();
}

CZObject* CZCurveCnsedObjInfo::Object() const {
    CZEntity* e = object.GetEntity();
    return e ? e->AsObject() : nullptr;
}

// The kind is checked before the cast, so a link to an entity of another class reads as no pose.
// Mixer() follows the same rule, and callers test for null.
CZFullKS* CZCurveCnsedObjInfo::Pose() const {
    CZEntity* e = pose.GetEntity();
    return e && e->IsKindOf(zcid::kFullKS) ? static_cast<CZFullKS*>(e) : nullptr;
}

CZPoseMixer* CZCurveCnsedObjInfo::Mixer() const {
    CZEntity* e = mixer.GetEntity();
    return e && e->IsKindOf(zcid::kPoseMixer) ? static_cast<CZPoseMixer*>(e) : nullptr;
}

// ---------------------------------------------------------------------------
// Parameters

std::span<const CZParamRow> CZCurveCns::OwnParamRows() {
    // The table has static storage, so the returned span stays valid after the call. The
    // parameterisation row is writable but, unlike the other rows, not animatable.
    static constexpr CZParamRow kRows[] = {
        ZParamAccess<&CZCurveCns::IsTrackClosest, &CZCurveCns::SetTrackClosest>(kTrackClosest,
                                                                                zpf::kWritableAnimatable),
        ZParamAccess<&CZCurveCns::GetParameter, &CZCurveCns::SetParameter>(kParameter,
                                                                           zpf::kWritableAnimatable),
        ZParamAccess<&CZCurveCns::GetLeash, &CZCurveCns::SetLeash>(kLeash, zpf::kWritableAnimatable, 1),
        ZParamAccess<&CZCurveCns::IsOrient, &CZCurveCns::SetOrient>(kOrient, zpf::kWritableAnimatable),
        ZParamAccess<&CZCurveCns::GetTangentAxisParam, &CZCurveCns::SetTangentAxisParam>(
            kTangentAxis, zpf::kWritableAnimatable),
        ZParamAccess<&CZCurveCns::GetParameterisation, &CZCurveCns::SetParameterisation>(kParameterisation,
                                                                                         zpf::kWritable),
        ZParamAccess<&CZCurveCns::GetStoredValue, &CZCurveCns::SetStoredValue>(kStoredValue,
                                                                               zpf::kWritableAnimatable),
        ZParamAccess<&CZCurveCns::GetTangentAxisIndex, &CZCurveCns::SetTangentAxisIndex>(
            kTangentAxisIndex, zpf::kWritableAnimatable),
        ZParamAccess<&CZCurveCns::IsKeepBoxes, &CZCurveCns::SetKeepBoxes>(kKeepBoxes,
                                                                          zpf::kWritableAnimatable),
        ZParamAccess<&CZCurveCns::IsMultiObject, &CZCurveCns::SetMultiObject>(kMultiObject,
                                                                              zpf::kWritableAnimatable),
        ZParamAccess<&CZCurveCns::IsObjectCollision, &CZCurveCns::SetObjectCollision>(
            kObjectCollision, zpf::kWritableAnimatable),
        ZParamAccess<&CZCurveCns::GetUpMode, &CZCurveCns::SetUpMode>(kUpMode, zpf::kWritableAnimatable),
        ZParamAccess<&CZCurveCns::GetUpAxis, &CZCurveCns::SetUpAxis>(kUpAxis, zpf::kWritableAnimatable),
        ZParamAccess<&CZCurveCns::GetUpAxisIndex, &CZCurveCns::SetUpAxisIndex>(kUpAxisIndex,
                                                                               zpf::kWritableAnimatable),
        ZParamAccess<&CZCurveCns::GetUpPoint, &CZCurveCns::SetUpPoint>(kUpPoint, zpf::kWritableAnimatable, 1),
        ZParamAccess<&CZCurveCns::GetUpVector, &CZCurveCns::SetUpVector>(kUpVector, zpf::kWritableAnimatable),
        ZParamAccess<&CZCurveCns::GetCornerTangent, &CZCurveCns::SetCornerTangent>(kCornerTangent,
                                                                                   zpf::kWritableAnimatable),
        ZParamAccess<&CZCurveCns::GetSearchStep, &CZCurveCns::SetSearchStep>(kSearchStep,
                                                                             zpf::kWritableAnimatable, 1),
        ZParamAccess<&CZCurveCns::GetReturnDistance, &CZCurveCns::SetReturnDistance>(
            kReturnDistance, zpf::kWritableAnimatable, 1),
        ZParamAccess<&CZCurveCns::IsSearch, &CZCurveCns::SetSearch>(kSearch, zpf::kWritableAnimatable),
    };
    return kRows;
}

CZCurveCns::CZCurveCns() = default;

CZCurveCns::~CZCurveCns() {
    // The registrations go with the processor; the links with the records.
    m_beads.clear();
}

// A bool written to the parameterisation means by length when true, while the integer code for by
// length is 0. Passing the bool on as a number would therefore select the opposite setting.
void CZCurveCns::SetBool(CZParamID id, bool v) {
    if (id == kParameterisation) {
        SetByLength(v);
        return;
    }
    CZGeometricCns::SetBool(id, v);
}

// ---------------------------------------------------------------------------
// Set-up and links

void CZCurveCns::Setup(CZFullKS* pose, CZShape* curveObject, CZProcessor* mixer) {
    SetupPoseReferenceMixer(pose, mixer, [&] { m_curveObject.Set(curveObject); });
}

// Geometry that is not a subdivision curve is dropped here, and GetCurve relies on that for its
// unchecked cast. With no curve stored, the curve queries take their fallbacks: ClosestParam gives
// 0 and ComputeTargetPose keeps the pose's position.
void CZCurveCns::DeriveReferences() {
    CZShape* shape = m_curveObject.Get();
    CZIOEntity* geometry = ShapeGeometry(shape);
    m_curveGeometry.Set(geometry && geometry->IsKindOf(zcid::kSubdivCurve) ? geometry : nullptr);
    m_curvePose.Set(shape ? shape->GetKS() : nullptr);
}

void CZCurveCns::Link() {
    LinkShapeReference(m_curveGeometry.Get(), m_curvePose.Get());
}

void CZCurveCns::Unlink() {
    UnlinkShapeReference(m_curveGeometry.Get(), m_curvePose.Get());
}

CZSubdivCurve* CZCurveCns::GetCurve() const {
    return static_cast<CZSubdivCurve*>(m_curveGeometry.Get());
}

// ---------------------------------------------------------------------------
// Settings

void CZCurveCns::SetParameter(float u) {
    // An infinite or undefined parameter becomes 0. The flag set next lets a parameter given from
    // outside survive one UpdateParameter; with track closest on, the next evaluation would
    // otherwise overwrite it with the point nearest the pose.
    m_parameter = std::isfinite(u) ? u : 0.0f;
    m_skipNextSearch = true;
}

void CZCurveCns::SetTrackClosest(bool on) {
    SetPortFlag(m_trackClosest, on);
}

// Written as a test for greater than 0 so that negative values and NaN both end as 0, which
// switches the leash off and puts the object on the curve itself. SetSearchStep uses the same
// form, and there 0 makes the search fall back to a step of 1.
void CZCurveCns::SetLeash(float leash) {
    m_leash = leash > 0.0f ? leash : 0.0f;
}

void CZCurveCns::SetOrient(bool on) {
    SetOrientFlag(m_orient, m_priority, on, kPriority, kOrientPriority);
}

// A zero vector has no direction, so it is ignored and the previous axis stays. The up axis and up
// vector setters keep the same rule, which also protects the axes from zero vectors in a record.
void CZCurveCns::SetTangentAxis(const CZVector3& v) {
    if (!v.IsZero()) m_tangentAxis = v;
}

void CZCurveCns::SetUpAxis(const CZVector3& v) {
    if (!v.IsZero()) m_upAxis = v;
}

void CZCurveCns::SetUpVector(const CZVector3& v) {
    if (!v.IsZero()) m_upVector = v;
}

// Out-of-range modes go to the nearest end of the range, which relies on kUpNone being the lowest
// and kUpNoTarget the highest value. ReadData depends on this for modes taken from a stream.
void CZCurveCns::SetUpMode(int32_t mode) {
    m_upMode = std::clamp(mode, kUpNone, kUpNoTarget);
}

void CZCurveCns::SetCornerTangent(int32_t mode) {
    m_cornerTangent = std::clamp(mode, kCornerIncoming, kCornerMean);
}

void CZCurveCns::SetSearchStep(float step) {
    m_searchStep = step > 0.0f ? step : 0.0f;
}

// The axis is stored in the object's own frame. Space 3 gives it turned by the object's pose; any
// other space, or a missing pose, gives the stored value as it is.
void CZCurveCns::GetTangentAxisParam(int32_t space, CZVector3& out) const {
    out = m_tangentAxis;
    if (space == 3)
        if (const CZFullKS* pose = m_pose.Get()) pose->TransformVectorInPlace(out);
}

void CZCurveCns::SetTangentAxisParam(int32_t space, const CZVector3& v) {
    CZVector3 local = v;
    if (space == 3)
        if (const CZFullKS* pose = m_pose.Get()) pose->InverseTransformVector(v, local);
    SetTangentAxis(local);
}

// Code 0 selects by length and 1 the control parameter; other codes leave the setting alone.
void CZCurveCns::SetParameterisation(int32_t code) {
    if (code == 0 || code == 1) SetByLength(code == 0);
}

// The same number names a different place in the two parameterisations, so a change has to look
// the parameter up again from the object's position. An unchanged setting returns early and leaves
// the parameter untouched.
void CZCurveCns::SetByLength(bool on) {
    if (on == m_byLength) return;
    m_byLength = on;
    if (m_multiObject) {
        // The list is matched to the children before the lookup, so beads of removed children are
        // gone and new ones take part. The beads are looked up with false because their parameters
        // are control parameters in both settings.
        const bool changed = SyncBeads();
        for (auto& bead : m_beads)
            if (const CZFullKS* pose = bead->Pose())
                bead->parameter = ClosestParam(pose->GetPosition(), false);
        if (changed) Rebind();
        return;
    }
    if (const CZFullKS* pose = m_pose.Get()) m_parameter = ClosestParam(pose->GetPosition(), m_byLength);
}

// Switching on is refused, with the flag left off, when the constrained pose does not belong to a
// composite. Switching off clears the flag before the beads go, so the ports already answer for
// the single object when Rebind asks for them.
void CZCurveCns::SetMultiObject(bool on) {
    if (on == m_multiObject) return;
    if (!on) {
        m_multiObject = false;
        RemoveAllBeads(true);
        Rebind();
        return;
    }
    if (!Composite()) return;
    m_multiObject = true;
    BuildBeads();
    Rebind();
}

// Ignored outside multi-object mode. A change marks the beads for solving, because places found
// without regard to overlap say nothing about whether they are free.
void CZCurveCns::SetObjectCollision(bool on) {
    if (!m_multiObject || on == m_objectCollision) return;
    m_objectCollision = on;
    for (auto& bead : m_beads) bead->needsSolve = true;
}

// ---------------------------------------------------------------------------
// Bead list

CZObject* CZCurveCns::Composite() const {
    CZObject* owner = OwnerOf(m_pose.Get());
    return owner && owner->IsCompositeObject() ? owner : nullptr;
}

bool CZCurveCns::CanUseBeads() const {
    return m_multiObject && Composite() != nullptr;
}

const CZCurveCnsedObjInfo* CZCurveCns::GetBead(int32_t i) const {
    return i >= 0 && i < GetBeadCount() ? m_beads[static_cast<size_t>(i)].get() : nullptr;
}

int32_t CZCurveCns::FindBead(const CZObject* object) const {
    if (!object) return -1;
    for (size_t i = 0; i < m_beads.size(); ++i)
        if (m_beads[i]->Object() == object) return static_cast<int32_t>(i);
    return -1;
}

void CZCurveCns::AddBead(CZObject* child, int32_t index) {
    // A child without a pose, or a missing framework, yields a bead without a mixer. It still
    // takes its slot so that the bead index matches the child index while the list is being built;
    // PruneBeads sorts out such beads later.
    IZFramework* fw = GetFramework();
    CZFullKS* pose = child ? child->GetKS() : nullptr;
    CZProcessor* mixer = fw && pose ? fw->Animation().GetPoseMixer(pose, m_priority, true) : nullptr;
    auto bead = std::make_unique<CZCurveCnsedObjInfo>(child, mixer);
    if (pose) AttachToInputEntity(pose);
    if (mixer) AttachToOutputEntity(mixer);
    index = std::clamp(index, 0, GetBeadCount());
    m_beads.insert(m_beads.begin() + index, std::move(bead));
}

void CZCurveCns::RemoveBead(int32_t index, bool release) {
    if (index < 0 || index >= GetBeadCount()) return;
    // The bead leaves the list before the checks below, so they see only the remaining beads and
    // cannot take the bead's own pose or mixer for one that is still in use.
    std::unique_ptr<CZCurveCnsedObjInfo> bead = std::move(m_beads[static_cast<size_t>(index)]);
    m_beads.erase(m_beads.begin() + index);
    CZFullKS* pose = bead->Pose();
    // A pose shared with another bead or the constrained pose stays
    // registered for them.
    const bool poseInUse = pose == m_pose.Get() || std::any_of(m_beads.begin(), m_beads.end(),
                                                               [&](auto& b) { return b->Pose() == pose; });
    if (pose && !poseInUse) DetachFromInputEntity(pose);
    CZPoseMixer* mixer = bead->Mixer();
    const bool mixerInUse =
        mixer == m_mixer.Get() ||
        std::any_of(m_beads.begin(), m_beads.end(), [&](auto& b) { return b->Mixer() == mixer; });
    if (mixer && !mixerInUse) DetachFromOutputEntity(mixer);
    // The bead is destroyed before unused mixers are removed, so its own link to the mixer is gone
    // by then. The local pose pointer was fetched beforehand because the bead can no longer answer
    // for it.
    bead.reset();
    if (release && pose)
        if (IZFramework* fw = GetFramework()) fw->Animation().RemoveUnusedPoseMixers(pose);
}

void CZCurveCns::RemoveAllBeads(bool release) {
    while (!m_beads.empty()) RemoveBead(GetBeadCount() - 1, release);
}

// Starts from an empty list and adds the children in order, so bead i belongs to child i. Kept
// boxes and last free places of the former beads are lost, whereas SyncBeads keeps the beads that
// still match.
void CZCurveCns::BuildBeads() {
    RemoveAllBeads(true);
    auto* composite = dynamic_cast<CZCompositeObject*>(Composite());
    if (!composite) return;
    m_beads.reserve(static_cast<size_t>(composite->GetChildCount()));
    for (int32_t i = 0; i < composite->GetChildCount(); ++i) AddBead(composite->GetChildAt(i), i);
}

// Drops beads whose child has left the composite, has been deleted or has been given another pose,
// and drops the whole list when multi-object mode is off or the owner is no composite. The loop
// runs backwards so that an erase does not shift the indices still to come. The result tells the
// caller whether a rebind is due.
bool CZCurveCns::PruneBeads() {
    const bool usable = CanUseBeads();
    CZObject* composite = Composite();
    bool removed = false;
    for (int32_t i = GetBeadCount() - 1; i >= 0; --i) {
        const CZCurveCnsedObjInfo& bead = *m_beads[static_cast<size_t>(i)];
        const CZObject* child = bead.Object();
        const bool stale = bead.HasEmptyLink() || !child || !composite ||
                           composite->GetChildIndex(child) < 0 || child->GetKS() != bead.Pose();
        if (!usable || stale) {
            RemoveBead(i, true);
            removed = true;
        }
    }
    return removed;
}

// Brings the beads into child order by inserting rather than moving. With beads A, B, C and
// children A, C, B, a new C goes in at index 1, giving A, C, B, C; B then matches at index 2 and
// the surplus C at the end is removed. The new C bead starts without the old one's kept box and
// last free place. Callers must rebind on true.
bool CZCurveCns::SyncBeads() {
    bool changed = PruneBeads();
    if (!CanUseBeads()) return changed;
    auto* composite = dynamic_cast<CZCompositeObject*>(Composite());
    if (!composite) return changed;
    const int32_t n = composite->GetChildCount();
    for (int32_t i = 0; i < n; ++i) {
        CZObject* child = composite->GetChildAt(i);
        if (i < GetBeadCount() && m_beads[static_cast<size_t>(i)]->Object() == child) continue;
        AddBead(child, i);
        changed = true;
    }
    while (GetBeadCount() > n) {
        RemoveBead(GetBeadCount() - 1, true);
        changed = true;
    }
    return changed;
}

void CZCurveCns::PruneForQuery() const {
    // The port queries are const but must not hand out beads whose child is gone, so the stale
    // ones are removed here through a cast. This happens when the count is asked for; an index is
    // valid for the list as that count left it.
    if (!m_beads.empty()) const_cast<CZCurveCns*>(this)->PruneBeads();
}

// ---------------------------------------------------------------------------
// Ports

int32_t CZCurveCns::GetInputCount() const {
    // A single object has four inputs: the constraint itself, the curve geometry, the curve's pose
    // and the constrained pose. With beads the first three stay and one pose per bead follows, so
    // five beads give eight inputs and input 3 belongs to bead 0.
    if (!m_multiObject) return 4;
    PruneForQuery();
    return GetBeadCount() + 3;
}

void CZCurveCns::GetInput(int32_t i, CZEntity*& entity, CZParamID& id) const {
    switch (i) {
        case 0:
            entity = const_cast<CZCurveCns*>(this);
            id = zparam::kAny;
            return;
        case 1:
            entity = m_curveGeometry.Get();
            id = zparam::kAny;
            return;
        case 2:
            entity = m_curvePose.Get();
            id = zparam::kAny;
            return;
        default:
            break;
    }
    // An index outside the range leaves entity and id as the caller set them.
    if (!m_multiObject) {
        if (i == 3) {
            entity = m_pose.Get();
            id = CZFullKS::kPosition;
        }
        return;
    }
    if (const CZCurveCnsedObjInfo* bead = GetBead(i - 3)) {
        entity = bead->Pose();
        id = CZFullKS::kPosition;
    }
}

// Inputs from 3 on are poses that this constraint also drives through the mixers. Their bound is
// one below its own priority, so a priority of 2000 gives 1999; the constraint and the curve
// inputs take the default.
int32_t CZCurveCns::GetInputBound(int32_t i) const {
    return i >= 0 && i <= 2 ? kDefaultInputBound : GetPriority() - 1;
}

int32_t CZCurveCns::GetOutputCount() const {
    // With track closest on, an evaluation also writes the constraint's own parameter, which has
    // to show as a second output.
    if (!m_multiObject) return m_trackClosest ? 2 : 1;
    PruneForQuery();
    return GetBeadCount();
}

void CZCurveCns::GetOutput(int32_t i, CZEntity*& entity, CZParamID& id) const {
    const CZParamID channel = m_orient ? zmixer::kPosOri : zmixer::kPosition;
    if (m_multiObject) {
        if (const CZCurveCnsedObjInfo* bead = GetBead(i)) {
            entity = bead->Mixer();
            id = channel;
        }
        return;
    }
    if (i == 0) {
        entity = m_mixer.Get();
        id = channel;
    } else if (i == 1 && m_trackClosest) {
        entity = const_cast<CZCurveCns*>(this);
        id = kParameter;
    }
}

bool CZCurveCns::WritesParam(const CZEntity* entity, CZParamID id) const {
    // Answers just the question about the whole entity (kAny); a specific parameter gives false.
    // ReadsParam works the same way on the input side.
    if (id != zparam::kAny || !entity) return false;
    if (entity == m_mixer.Get()) return true;
    for (const auto& bead : m_beads)
        if (bead->Mixer() == entity) return true;
    return false;
}

bool CZCurveCns::ReadsParam(const CZEntity* entity, CZParamID id) const {
    if (id != zparam::kAny || !entity) return false;
    if (entity == m_pose.Get() || entity == m_curveGeometry.Get() || entity == m_curvePose.Get()) return true;
    for (const auto& bead : m_beads)
        if (bead->Pose() == entity) return true;
    return false;
}

void CZCurveCns::OnOutputEntityRemoved(CZEntity* entity, bool /*flag*/) {
    if (!entity || !entity->IsKindOf(zcid::kPoseMixer)) return;
    // The bead stays in the list with its mixer link cleared, so the loop does not change the list
    // it walks. Whether the bead survives is decided by PruneBeads at the next count query or
    // evaluation. Removed poses are handled the same way below.
    for (auto& bead : m_beads)
        if (bead->mixer.GetEntity() == entity) {
            bead->mixer.Detach();
            DetachFromOutputEntity(static_cast<CZIOEntity*>(entity));
        }
}

void CZCurveCns::OnInputEntityRemoved(CZEntity* entity, bool /*flag*/) {
    if (!entity || !entity->IsKindOf(zcid::kFullKS)) return;
    for (auto& bead : m_beads)
        if (bead->pose.GetEntity() == entity) {
            bead->pose.Detach();
            DetachFromInputEntity(static_cast<CZIOEntity*>(entity));
        }
}

// With bit 0 of the flags set, a drag of the single object edits its curve parameter. This matches
// OnWatchedParamEdited, which looks the parameter up again for the same bit. Beads offer no drag
// parameter.
CZParamID CZCurveCns::GetDragParam(int32_t flags, CZParamID /*id*/) {
    return !m_multiObject && (flags & 1) != 0 ? kParameter : zparam::kNone;
}

// The mixer is assigned by the pose it targets. The constrained pose's mixer goes to the base
// class; otherwise the bead with that pose swaps its mixer, the old one being unregistered unless
// it is the same. False means that no bead has the target pose.
bool CZCurveCns::SetOutputMixer(CZProcessor* mixer, bool flag) {
    if (!mixer || !mixer->IsKindOf(zcid::kPoseMixer)) return false;
    auto* newMixer = static_cast<CZPoseMixer*>(mixer);
    CZFullKS* target = newMixer->GetTarget();
    if (!m_multiObject || target == m_pose.Get()) return CZGeometricCns::SetOutputMixer(mixer, flag);
    for (auto& bead : m_beads) {
        if (!target || bead->Pose() != target) continue;
        if (CZPoseMixer* old = bead->Mixer(); old && old != newMixer) DetachFromOutputEntity(old);
        bead->mixer.SetEntity(newMixer);
        AttachToOutputEntity(newMixer);
        return true;
    }
    return false;
}

int32_t CZCurveCns::GetPositionFreedom(CZTypedValue& value) const {
    value.ClearAndSetKindWord(CZValueKind::None);
    return m_trackClosest ? kFreedomPartial : kFreedomFixed;
}

// ---------------------------------------------------------------------------
// Curve queries

float CZCurveCns::ClosestParam(const CZVector3& point, bool byLength) const {
    // Expects the point in the frame the curve's pose maps into, and takes it back into the
    // curve's own frame, where the curve is defined. Without a curve the answer is 0, a
    // valid-looking parameter, so callers that need a real one check for the curve themselves.
    CZSubdivCurve* curve = GetCurve();
    if (!curve) return 0.0f;
    CZVector3 local = point;
    if (const CZFullKS* curvePose = m_curvePose.Get()) curvePose->InverseTransformPoint(point, local);
    return byLength ? curve->GetParamAtPoint(local) : curve->GetControlParamAtPoint(local);
}

// Curve lengths are measured in the curve's own frame; this factor converts them to the parent
// frame. It is the mean of the three scales, so scales of 2, -2 and 5 give 3, and for uneven
// scales the conversion is an approximation.
float CZCurveCns::MeanCurveScale() const {
    const CZFullKS* curvePose = m_curvePose.Get();
    if (!curvePose) return 1.0f;
    const CZVector3& s = curvePose->GetScale();
    // Mirrored poses measure lengths as their positive counterparts.
    return (std::fabs(s.x) + std::fabs(s.y) + std::fabs(s.z)) / 3.0f;
}

// Finds the curve point and, with orient on, the direction there, builds the orientation, then
// applies the leash to the position. The orientation is written only when turned comes back true,
// so a caller must check it or supply an orientation of its own. Without a curve the pose's
// position is returned and turned is false.
void CZCurveCns::ComputeTargetPose(const CZFullKS& pose, float u, bool byLength, CZVector3& position,
                                   CZOrientation& orientation, bool& turned) const {
    CZSubdivCurve* curve = GetCurve();
    const CZFullKS* curvePose = m_curvePose.Get();
    turned = false;
    if (!curve) {
        position = pose.GetPosition();
        return;
    }
    CZVector3 q, r;
    if (m_orient) {
        if (byLength)
            curve->GetPointAndTangentAt(u, m_cornerTangent, q, r);
        else
            curve->GetPointAndTangentAtControlParam(u, m_cornerTangent, q, r);
        if (curvePose) {
            curvePose->TransformPointInPlace(q);
            curvePose->TransformVectorInPlace(r);
        }
        r.Normalize();
    } else {
        q = byLength ? curve->GetPointAt(u) : curve->GetPointAtControlParam(u);
        if (curvePose) curvePose->TransformPointInPlace(q);
    }

    if (m_orient) {
        const CZVector3 s = ZNormalized(m_tangentAxis);
        turned = true;
        bool framed = false;
        if (m_upMode == kUpTowardPoint || m_upMode == kUpAlongVector) {
            // The up direction runs from the curve point to the up point, or is the given vector.
            // If the point coincides with the curve point, or the direction runs along the
            // tangent, the cross product below is unusable and the simpler turn further down takes
            // over.
            const CZVector3 up = ZNormalized(m_upMode == kUpTowardPoint ? m_upPoint - q : m_upVector);
            CZVector3 side;
            side.SetCross(r, up);
            side.Normalize();
            if (ZUsable(side)) {
                CZVector3 ownSide;
                ownSide.SetCross(s, ZNormalized(m_upAxis));
                ownSide.Normalize();
                if (ZUsable(ownSide)) {
                    // The second cross products give the parts of the up directions square to the
                    // tangents, so both frames are orthogonal. With tangent axis x and up axis z
                    // the object's frame is (x, z, -y); with the curve running along y and up
                    // along z the curve's frame is (y, z, x). The quotient takes the object's x to
                    // y and leaves its z upright.
                    CZVector3 second, ownSecond;
                    second.SetCross(side, r);
                    ownSecond.SetCross(ownSide, s);
                    // W takes the object's frame (s, C' x s, C') onto the
                    // curve's (r, C x r, C): O = W x L^-1.
                    CZOrientation w, l;
                    w.SetFromAxes(r, second, side);
                    l.SetFromAxes(s, ownSecond, ownSide);
                    orientation.SetQuotient(w, l);
                    framed = true;
                }
            }
        }
        // Reached without an up target or when one of the frames was degenerate. Only the tangent
        // axis is then lined up, starting from the object's present pose. If the curve has no
        // direction at this point there is nothing to line up with, and turned goes back to false.
        if (!framed) {
            if (r.IsZero() || s.IsZero()) {
                turned = false;
            } else {
                CZVector3 posed = s;
                pose.TransformVectorInPlace(posed);
                TurnPoseOnto(pose, posed, r, orientation);
            }
        }
    }

    // With a leash the object may stay anywhere within that distance of the curve point and is
    // pulled in only from further away. With a leash of 2 and a distance of 5 the offset is
    // multiplied by 0.4, leaving the object 2 from the curve; at a distance of 1 it keeps its
    // position. The lower limit on d avoids dividing by almost nothing.
    if (m_leash > 0.0f) {
        const CZVector3 c = pose.GetPosition();
        const CZVector3 v = c - q;
        const float d = v.Length();
        position = d > m_leash && d > 0.0001f ? q + v * (m_leash / d) : c;
    } else {
        position = q;
    }
}

// ---------------------------------------------------------------------------
// Single-object mode

void CZCurveCns::UpdateParameter() {
    if (m_trackClosest && !m_skipNextSearch) {
        if (const CZFullKS* pose = m_pose.Get()) m_parameter = ClosestParam(pose->GetPosition(), m_byLength);
    } else {
        // The skip lasts for one update. It is also used up when track closest is off, so
        // switching tracking on later does not skip a search because of a parameter set long
        // before.
        m_skipNextSearch = false;
    }
}

int32_t CZCurveCns::Evaluate() {
    if (m_multiObject) return EvaluateBeads();
    return EvaluateSingle();
}

int32_t CZCurveCns::EvaluateSingle() {
    // A missing curve reports not handled. A missing pose or mixer is no error, and the parameter
    // has already been brought up to date by then.
    if (!GetCurve()) return zr::kNotHandled;
    UpdateParameter();
    CZFullKS* pose = m_pose.Get();
    CZPoseMixer* mixer = m_mixer.Get();
    if (!pose || !mixer) return zr::kOk;
    CZVector3 position;
    CZOrientation orientation;
    bool turned = false;
    ComputeTargetPose(*pose, m_parameter, m_byLength, position, orientation, turned);
    const float weight = GetMixWeight();
    mixer->AddPosition(position, weight);
    // When no direction could be found, no orientation is added at all, so the mixer is not given
    // the unset value.
    if (turned) mixer->AddOrientation(orientation, weight);
    return zr::kOk;
}

bool CZCurveCns::OnWatchedParamEdited(int32_t editFlags, CZParamID id) {
    // Bit 0 of the flags moves the parameter to the place nearest the edited pose. Bit 1, with
    // orient on and a related parameter, captures a new tangent axis instead. Beads take their
    // parameters from their poses at evaluation, so nothing is done for them here.
    if (m_multiObject) return false;
    if ((editFlags & 1) != 0) {
        UpdateParameter();
        return true;
    }
    const CZPoseMixer* mixer = m_mixer.Get();
    CZFullKS* pose = m_pose.Get();
    CZSubdivCurve* curve = GetCurve();
    if ((editFlags & 2) == 0 || !m_orient || !mixer || !pose || !curve ||
        !mixer->ParamsRelated(id, zmixer::kAll))
        return false;
    // Takes the curve's direction at the present parameter into the object's own frame and stores
    // it as the tangent axis. The next evaluation turns this axis onto the same direction again,
    // so an object turned by hand keeps its new angle to the curve. A zero direction leaves the
    // axis as it was.
    CZVector3 d = m_byLength ? curve->GetTangentAt(m_parameter, m_cornerTangent)
                             : curve->GetTangentAtControlParam(m_parameter, m_cornerTangent);
    if (const CZFullKS* curvePose = m_curvePose.Get()) curvePose->TransformVectorInPlace(d);
    if (d.IsZero()) return false;
    CZVector3 axis;
    pose->InverseTransformVector(d, axis);
    axis.Normalize();
    SetTangentAxis(axis);
    return true;
}

// ---------------------------------------------------------------------------
// Multi-object mode

void CZCurveCns::PlaceBead(const CZFullKS& pose, const CZBox3D* box, float u, CZVector3& position,
                           CZOrientation& orientation, CZBox3D& placed) const {
    // Unlike ComputeTargetPose, this fills in an orientation in either case, because the box
    // matrix below needs one. The parameter is a control parameter, and the placed box is in the
    // parent frame; it stays empty when no box is given.
    bool turned = false;
    ComputeTargetPose(pose, u, false, position, orientation, turned);
    if (!turned) orientation.Assign(pose.GetOrientationRef());
    placed.SetEmpty();
    if (box && !box->IsEmpty()) {
        CZMatrix4 m;
        m.SetFromPose(position, orientation, pose.GetScale());
        ZTransformBoxByMatrix(*box, m, placed);
    }
}

// Works in three stages: refresh the boxes and parameters and note which beads need solving, place
// the beads, then hand the places to the mixers. The placing stage depends on the needsSolve flags
// of the first stage, and the last uses the positions of the second.
int32_t CZCurveCns::EvaluateBeads() {
    CZSubdivCurve* curve = GetCurve();
    const CZFullKS* curvePose = m_curvePose.Get();
    bool changed = false;
    if (curve) {
        CZGeometryLock lock(*curve, zgeom::kReadPositions);
        const int32_t geometryCounter = curve->GetShapeChangeCounter();
        const int32_t poseCounter = curvePose ? curvePose->GetChangeCounter() : -1;
        // A change of the curve's shape or of its pose can invalidate the solved places, so both
        // change counters are compared with those of the last evaluation. The value -1 stands for
        // a curve without a pose.
        changed = geometryCounter != m_geometryCounter || poseCounter != m_poseCounter;
        m_geometryCounter = geometryCounter;
        m_poseCounter = poseCounter;
    }
    const bool structural = SyncBeads();
    if (!curve) {
        if (structural) Rebind();
        return zr::kOk;
    }

    IZFramework* fw = GetFramework();
    for (auto& beadPtr : m_beads) {
        CZCurveCnsedObjInfo& bead = *beadPtr;
        CZObject* child = bead.Object();
        CZFullKS* pose = bead.Pose();
        if (!child || !pose) continue;
        const bool visible = child->IsVisible();
        // Boxes matter only for collision between visible beads. With keep boxes on, a box is
        // taken just once, while the kept one is still empty.
        if (m_objectCollision && visible) {
            bool taken = false;
            CZBox3D box;
            box.SetEmpty();
            if (!(m_keepBoxes && !bead.box.IsEmpty())) {
                if (const CZBox3D* local = child->GetLocalBBox()) {
                    taken = true;
                    box = *local;
                    // A composite being moved by hand keeps the box it had,
                    // carried along by the hand's move.
                    if (!local->IsEmpty() && !bead.box.IsEmpty() && child->IsCompositeObject() && fw &&
                        fw->Sensors().IsBeingManipulated(child)) {
                        CZMatrix4 m;
                        m.SetProduct(pose->GetMatrix(), bead.freeMatrix);
                        ZTransformBoxByMatrix(*local, m, box);
                    }
                }
            }
            // bead.visible still holds the state of the last evaluation here, so a bead that has
            // reappeared is solved again; it must not be updated before this test. The box is
            // compared with the one last accepted, so a slow drift adds up until it passes the
            // tolerance. A last free value of -1 means that no free place is known.
            if (changed || !bead.visible || (taken && !box.IsNearRelative(bead.box, kBoxTolerance))) {
                bead.lastFree = -1.0f;
                bead.needsSolve = true;
                if (taken) bead.box = box;
            }
        }
        bead.visible = visible;
        // The parameter follows the pose's position, but a shift below the tolerance keeps the old
        // value, so a bead at rest is not solved again because of rounding.
        const float p = ClosestParam(pose->GetPosition(), false);
        if (std::fabs(p - bead.parameter) >= kParamTolerance) {
            bead.parameter = p;
            bead.needsSolve = m_objectCollision;
        }
    }

    if (!m_objectCollision) {
        for (auto& bead : m_beads) {
            const CZFullKS* pose = bead->Pose();
            if (!bead->visible || !pose) continue;
            PlaceBead(*pose, nullptr, bead->parameter, bead->position, bead->orientation, bead->placedBox);
        }
    } else {
        // Settled beads are placed first and their boxes become obstacles. The beads that need
        // solving follow in list order, each tested against the settled ones and those solved
        // before it. A moved bead therefore gives way to settled ones, and among moved beads the
        // earlier one keeps its place.
        std::vector<CZBox3D> list;
        list.reserve(m_beads.size());
        for (auto& bead : m_beads) {
            const CZFullKS* pose = bead->Pose();
            if (!bead->visible || !pose || bead->box.IsEmpty() || bead->needsSolve) continue;
            PlaceBead(*pose, &bead->box, bead->parameter, bead->position, bead->orientation, bead->placedBox);
            list.push_back(bead->placedBox);
        }
        for (auto& beadPtr : m_beads) {
            CZCurveCnsedObjInfo& bead = *beadPtr;
            const CZFullKS* pose = bead.Pose();
            if (!bead.visible || !pose || !bead.needsSolve) continue;
            // Without a box there is nothing to collide with, so the bead is just placed and adds
            // no obstacle. It keeps its needsSolve flag, because the first pass skips beads with
            // empty boxes and this branch has to place it again next time.
            if (bead.box.IsEmpty()) {
                PlaceBead(*pose, nullptr, bead.parameter, bead.position, bead.orientation, bead.placedBox);
                continue;
            }
            PlaceBead(*pose, &bead.box, bead.parameter, bead.position, bead.orientation, bead.placedBox);
            int32_t k = -1;
            bool free = true;
            if (ZFindOverlappingBox(bead.placedBox, list, kOverlapFactor, k))
                free = ResolveOverlap(bead, k, list);
            else
                bead.lastFree = bead.parameter;
            // A bead that found no free place stays marked and is tried again at the next
            // evaluation. Its box joins the list in either case, so later beads avoid the place it
            // ended up in.
            bead.needsSolve = !free;
            list.push_back(bead.placedBox);
        }
    }

    const float weight = GetMixWeight();
    for (auto& bead : m_beads) {
        const CZFullKS* pose = bead->Pose();
        if (!pose) continue;
        // A hidden bead sends nothing to its mixer. Its free matrix follows the pose as it is,
        // while a visible bead's free matrix is the inverse of the place just solved, which the
        // first stage uses to measure a move by hand.
        if (!bead->visible) {
            pose->GetInverseMatrix(bead->freeMatrix);
            continue;
        }
        bead->freeMatrix.SetInverseFromPose(bead->position, bead->orientation, pose->GetScale());
        if (CZPoseMixer* mixer = bead->Mixer()) {
            mixer->AddPosition(bead->position, weight);
            // Depends on m_orient alone, since PlaceBead has filled in the pose's own orientation
            // wherever the curve gave no direction.
            if (m_orient) mixer->AddOrientation(bead->orientation, weight);
        }
    }
    if (structural) Rebind();
    return zr::kOk;
}

// Tries three ways out, from the nearest to the furthest: a slide off box k, a return to the last
// free place and a search along the curve. True means that a place was accepted and written to the
// bead. False keeps the bead marked for solving, with the last free place restored if there is
// one.
bool CZCurveCns::ResolveOverlap(CZCurveCnsedObjInfo& bead, int32_t k, const std::vector<CZBox3D>& list) {
    const CZFullKS* pose = bead.Pose();
    CZSubdivCurve* curve = GetCurve();
    if (!pose || !curve || k < 0 || static_cast<size_t>(k) >= list.size()) return false;
    // Slide: out of the box it overlaps, onto the curve there.
    CZVector3 m;
    // The overlap is taken off the pose's position and the result projected back onto the curve.
    // With the pose at x = 5 and an overlap of 0.3 along x, the curve point nearest x = 4.7 is
    // tried. It is tested against the whole list, since sliding off one box can run into the next.
    ZBoxOverlapVector(bead.placedBox, list[static_cast<size_t>(k)], m);
    const float z = ClosestParam(pose->GetPosition() - m, false);
    CZVector3 position;
    CZOrientation orientation;
    CZBox3D placed;
    PlaceBead(*pose, &bead.box, z, position, orientation, placed);
    int32_t other = -1;
    if (!ZFindOverlappingBox(placed, list, kOverlapFactor, other)) {
        bead.parameter = z;
        bead.position = position;
        bead.orientation.Assign(orientation);
        bead.placedBox = placed;
        bead.lastFree = z;
        return true;
    }
    // Return: back to the last free place when it is near enough.
    if (bead.lastFree >= 0.0f && m_returnDistance > 0.0f && !m_noSearch) {
        // On a closed curve the last free place can be nearer the other way round, so the shorter
        // of the two ways counts. Distances of 3 and 7 with a mean scale of 2 give 6, and the bead
        // returns only if the return distance is greater than 6.
        const float d = std::min(curve->GetDistanceBetween(bead.parameter, bead.lastFree, true),
                                 curve->GetDistanceBetween(bead.parameter, bead.lastFree, false)) *
                        MeanCurveScale();
        if (m_returnDistance > d) {
            bead.parameter = bead.lastFree;
            PlaceBead(*pose, &bead.box, bead.parameter, bead.position, bead.orientation, bead.placedBox);
            return true;
        }
    }
    // Search along the curve.
    if (!m_noSearch && ResolveBySearch(bead, list)) {
        bead.lastFree = bead.parameter;
        return true;
    }
    // No free place was found. The bead goes back to its last free place however far that is, and
    // the false result makes the next evaluation try again.
    if (bead.lastFree >= 0.0f) {
        bead.parameter = bead.lastFree;
        PlaceBead(*pose, &bead.box, bead.parameter, bead.position, bead.orientation, bead.placedBox);
    }
    return false;
}

// Walks the curve in one direction in steps of h, measured in the curve's own frame, and gives the
// first parameter at which the bead's box meets no box of the list. The bead is not changed; found
// is written only on true.
bool CZCurveCns::SearchOneWay(const CZCurveCnsedObjInfo& bead, const std::vector<CZBox3D>& list, float h,
                              bool forward, float& found) const {
    CZSubdivCurve* curve = GetCurve();
    const CZFullKS* pose = bead.Pose();
    if (!curve || !pose || curve->GetControlCount() < 2) return false;
    const bool closed = curve->IsClosed();
    const float u = bead.parameter;
    // The grid is anchored at the control point before (forward) or after
    // (backward) the parameter and passes through its steps up to it.
    const float anchor = forward ? std::floor(u) : std::ceil(u);
    const float toParam =
        forward ? curve->GetDistanceBetween(anchor, u, true) : curve->GetDistanceBetween(u, anchor, true);
    // Starts at the last grid step not beyond the parameter. If the parameter lies 2.7 past the
    // anchor and h is 1, the start is 2 past it and the first place tested is 3 past it. The
    // candidates thus hang on the control point and not on the exact position of the bead.
    const float start = curve->AdvanceControlParam(anchor, h * std::floor(toParam / h), forward);
    // An open curve has no way round, so the walk carries on from its opposite end: control
    // parameter 0 when going forward, the last control point when going back.
    const float otherEnd = forward ? 0.0f : static_cast<float>(curve->GetControlCount() - 1);
    const auto reached = [&](float v) { return forward ? v >= start : v <= start; };
    // One pass round the curve and two more candidates at most: the walk's
    // own stops rest on float progress, which a small step loses once
    // control parameters are large.
    const float length = curve->GetTotalLength();
    if (!std::isfinite(length)) return false;
    // A length of 10 with h of 3 gives 4 + 2 = 6 steps. The count is kept in double because a long
    // curve with a small step can exceed the range of a 32-bit integer.
    const double bound = std::ceil(static_cast<double>(length) / h) + 2.0;
    float current = start;
    bool wrapped = false;
    CZVector3 position;
    CZOrientation orientation;
    CZBox3D placed;
    for (double i = 0.0; i < bound; i += 1.0) {
        float next = curve->AdvanceControlParam(current, h, forward);
        // On a closed curve the wrap shows as a parameter that jumps against the direction of
        // travel. Once wrapped, reaching the start means that the round is complete and no free
        // place exists.
        if (closed) {
            if (forward ? next < current : next > current) wrapped = true;
            if (wrapped && reached(next)) return false;
        } else if (std::fabs(next - current) < kNoProgress) {
            // The end of the curve: on from its other end, once.
            if (wrapped) return false;
            // The opposite end becomes the next candidate and is tested below like any other. If
            // the start is already there, nothing is left to walk and the search ends.
            wrapped = true;
            next = otherEnd;
            if (reached(next)) return false;
        } else if (wrapped && reached(next)) {
            return false;
        }
        PlaceBead(*pose, &bead.box, next, position, orientation, placed);
        int32_t k = -1;
        if (!ZFindOverlappingBox(placed, list, kOverlapFactor, k)) {
            found = next;
            return true;
        }
        current = next;
    }
    return false;
}

bool CZCurveCns::ResolveBySearch(CZCurveCnsedObjInfo& bead, const std::vector<CZBox3D>& list) {
    CZSubdivCurve* curve = GetCurve();
    const CZFullKS* pose = bead.Pose();
    if (!curve || !pose) return false;
    // The step is given in parent units and divided by the mean scale to get a length on the
    // curve: a step of 1 on a curve scaled by 2 becomes 0.5. A scale of 0 makes the result
    // infinite, which the next test rejects along with steps too small to walk.
    const float step = m_searchStep > 0.0f ? m_searchStep : 1.0f;
    const float h = step / MeanCurveScale();
    if (!std::isfinite(h) || h < kSmallestStep) return false;
    float ahead = 0.0f, behind = 0.0f;
    const bool forward = SearchOneWay(bead, list, h, true, ahead);
    const bool backward = SearchOneWay(bead, list, h, false, behind);
    if (!forward && !backward) return false;
    float u = forward ? ahead : behind;
    // With a free place on both sides the nearer one wins, each distance being measured in the
    // direction that was walked. Distances of 4 ahead and 3 behind select the one behind, and a
    // tie also goes to the one behind.
    if (forward && backward) {
        const float dAhead = curve->GetDistanceBetween(bead.parameter, ahead, true);
        const float dBehind = curve->GetDistanceBetween(bead.parameter, behind, false);
        u = dAhead < dBehind ? ahead : behind;
    }
    bead.parameter = u;
    PlaceBead(*pose, &bead.box, u, bead.position, bead.orientation, bead.placedBox);
    return true;
}

// ---------------------------------------------------------------------------
// Free space

bool CZCurveCns::FindStraightStretch(float u, CZVector3& start, CZVector3& end, int32_t& first,
                                     int32_t& last) const {
    // Grows a run of nearly parallel control segments around the parameter and returns its end
    // points, moved by the curve's pose, with their control indices. On failure both indices stay
    // -1. On a closed curve first can be greater than last when the run passes the seam, and equal
    // to it when the run covers the whole loop.
    first = last = -1;
    CZSubdivCurve* curve = GetCurve();
    if (!curve || !std::isfinite(u)) return false;
    std::vector<CZVector3> points;
    {
        CZGeometryLock lock(*curve, zgeom::kReadPositions);
        // The positions are copied under the lock, so the rest of the work does not need to hold
        // it.
        points = curve->GetControlPositions();
    }
    const auto n = static_cast<int32_t>(points.size());
    if (n < 2) return false;
    const bool closed = curve->IsClosed();
    const int32_t segments = closed ? n : n - 1;
    // The remainder is taken twice because it is negative for negative indices: with n = 5, index
    // -1 gives -1, then 4. The running indices s and e are left unwrapped until the end so that
    // they can pass the seam.
    const auto wrap = [n](int64_t i) { return static_cast<int32_t>(((i % n) + n) % n); };
    const auto direction = [&](int64_t j) {
        return points[static_cast<size_t>(wrap(j + 1))] - points[static_cast<size_t>(wrap(j))];
    };
    // Only neighbouring segments are compared, so a gentle bend can add up to more than 5 degrees
    // over a long stretch. A segment of zero length has no direction and ends the stretch.
    const auto straight = [&](int64_t a, int64_t b) {
        const CZVector3 da = direction(a), db = direction(b);
        return !da.IsZero() && !db.IsZero() && ZAngleBetween(da, db) <= kStraightAngle;
    };
    // Computed in double and brought into range before the conversion, because converting a huge
    // value straight to an integer would be undefined. On an open curve the end parameter n - 1
    // falls into the last segment, n - 2.
    const double floorU = std::floor(static_cast<double>(u));
    int64_t k = 0;
    if (closed)
        k = wrap(static_cast<int64_t>(std::fmod(floorU, static_cast<double>(n))));
    else
        k = static_cast<int64_t>(std::clamp(floorU, 0.0, static_cast<double>(n - 2)));
    int64_t s = k, e = k + 1;
    int32_t count = 1;
    // At a whole parameter the control point there is both the one at or
    // before it (the walk forward starts there) and the one at or after it
    // (the walk back starts there): the segments on both sides belong.
    const bool whole = floorU == static_cast<double>(u);
    // The segment before the point is added without an angle test, so at a corner both sides
    // belong. On an open curve of 5 points, parameter 2 covers points 1 to 3. Parameter 0 has no
    // segment before it, and at parameter 4 the clamp has already chosen the one segment that ends
    // there.
    if (whole && count < segments && (closed || (floorU == static_cast<double>(k) && k > 0))) {
        --s;
        ++count;
    }
    // The count limits the run to the number of segments, which stops the loop on a closed curve
    // whose segments all pass the angle test.
    while (count < segments && (closed || e < n - 1) && straight(e - 1, e)) {
        ++e;
        ++count;
    }
    while (count < segments && (closed || s > 0) && straight(s - 1, s)) {
        --s;
        ++count;
    }
    first = wrap(s);
    last = wrap(e);
    start = points[static_cast<size_t>(first)];
    end = points[static_cast<size_t>(last)];
    if (const CZFullKS* curvePose = m_curvePose.Get()) {
        curvePose->TransformPointInPlace(start);
        curvePose->TransformPointInPlace(end);
    }
    return true;
}

namespace {

// Gives write access to a component by index; any index other than 0 or 1 means z.
float& ZAt(CZVector3& v, int32_t i) {
    return i == 0 ? v.x : (i == 1 ? v.y : v.z);
}

}  // namespace

// Works in the child's own frame. The limits start as the extent of the straight stretch, are
// narrowed by the neighbouring beads, and are then turned into the distances the child's box can
// still move each way. The results go into the bead, and false leaves its former values in place.
bool CZCurveCns::ComputeFreeSpace(CZCurveCnsedObjInfo& bead) {
    CZObject* child = bead.Object();
    CZFullKS* pose = bead.Pose();
    CZSubdivCurve* curve = GetCurve();
    if (!child || !pose || !curve) return false;
    const CZBox3D* local = child->GetLocalBBox();
    if (!local || local->IsEmpty()) return false;
    const CZBox3D box = *local;
    const CZVector3 size = box.GetSize();
    // One ten-thousandth of the box's size on each axis, but at least 0.0001: a size of 50 gives
    // 0.005 and a size of 0.5 gives 0.0001.
    const CZVector3 tolerance{std::max(0.0001f, 0.0001f * size.x), std::max(0.0001f, 0.0001f * size.y),
                              std::max(0.0001f, 0.0001f * size.z)};
    CZVector3 a, b;
    int32_t first = -1, last = -1;
    if (!FindStraightStretch(bead.parameter, a, b, first, last) || first < 0 || last < 0) return false;

    // The axis of the child closest to the curve's plane normal is free.
    CZVector3 normal = curve->GetPlaneNormal();
    if (const CZFullKS* curvePose = m_curvePose.Get()) pose->NormalFromKS(normal, *curvePose);
    const float nx = std::fabs(normal.x), ny = std::fabs(normal.y), nz = std::fabs(normal.z);
    // Picks the largest component of the normal. For (0.1, 0.2, 0.97) the first test gives y and
    // the second replaces it with z. On a tie x goes before y, and z wins only when it is strictly
    // the largest.
    int32_t g = ny > nx ? 1 : 0;
    if (nz > std::max(nx, ny)) g = 2;

    pose->InverseTransformPointInPlace(a);
    pose->InverseTransformPointInPlace(b);
    CZVector3 lower, upper;
    // Across the curve's plane there is no limit from the curve. On the other two axes the end
    // points may come in either order once they are in the child's frame, hence the minimum and
    // maximum.
    for (int32_t i = 0; i < 3; ++i) {
        ZAt(lower, i) = i == g ? -kUnlimited : std::min(a[i], b[i]);
        ZAt(upper, i) = i == g ? kUnlimited : std::max(a[i], b[i]);
    }

    // Beads standing from the control point before the stretch to its end.
    const int32_t n = curve->GetControlCount();
    const bool closed = curve->IsClosed();
    // One control point earlier than the stretch, because a bead standing on the segment before it
    // can reach into it. On a closed curve of 6 points with first 0 and last 2 the range starts at
    // 5, so it wraps and holds 5, 0, 1 and 2.
    const int32_t from = closed ? (first - 1 + n) % n : std::max(first - 1, 0);
    const auto inRange = [&](int32_t k) {
        return from <= last ? k >= from && k <= last : k >= from || k <= last;
    };
    for (auto& other : m_beads) {
        if (other.get() == &bead || !other->visible) continue;
        const CZFullKS* otherPose = other->Pose();
        CZObject* otherChild = other->Object();
        if (!otherPose || !otherChild) continue;
        const CZBox3D* otherBox = otherChild->GetLocalBBox();
        if (!otherBox || otherBox->IsEmpty() || !std::isfinite(other->parameter)) continue;
        // The range is checked in double before the conversion to an integer, so a parameter far
        // outside the curve is skipped instead of overflowing.
        const double whole = std::floor(static_cast<double>(other->parameter));
        if (whole < 0.0 || whole > static_cast<double>(n)) continue;
        if (!inRange(static_cast<int32_t>(whole))) continue;
        ZUpdateFreeSpaceLimits(*pose, *otherPose, *otherBox, box.min, box.max, tolerance, lower, upper);
    }

    // Each free distance as the length of that move along the child's axis
    // in the parent frame.
    const CZMatrix4& m = pose->GetMatrix();
    // A row of the pose matrix is the child's axis in the parent frame, and its length is the
    // scale along it. With the box ending at 1, the limit at 4 and a scale of 2, the free distance
    // is 6. A limit inside the box gives 0 rather than a negative distance, and the cap brings
    // scaled unlimited axes back to kUnlimited.
    for (int32_t i = 0; i < 3; ++i) {
        const double axisLength = std::sqrt(static_cast<double>(m.m[i][0]) * m.m[i][0] +
                                            static_cast<double>(m.m[i][1]) * m.m[i][1] +
                                            static_cast<double>(m.m[i][2]) * m.m[i][2]);
        const double up = std::max(0.0, static_cast<double>(upper[i]) - box.max[i]) * axisLength;
        const double down = std::max(0.0, static_cast<double>(box.min[i]) - lower[i]) * axisLength;
        ZAt(bead.upperFree, i) = static_cast<float>(std::min(up, static_cast<double>(kUnlimited)));
        ZAt(bead.lowerFree, i) = static_cast<float>(std::min(down, static_cast<double>(kUnlimited)));
    }
    return true;
}

// Lower and upper are both distances of 0 or more, not coordinates, and they are left alone when
// the result is false. The child must be visible now and must also have been visible at the last
// evaluation, since otherwise its bead holds no solved place.
bool CZCurveCns::GetFreeSpace(const CZObject* object, CZVector3& lower, CZVector3& upper) {
    if (!AreMultiObjectSettingsOn()) return false;
    const int32_t i = FindBead(object);
    if (i < 0) return false;
    CZCurveCnsedObjInfo& bead = *m_beads[static_cast<size_t>(i)];
    const CZObject* child = bead.Object();
    if (!child || !child->IsVisible() || !bead.visible) return false;
    if (!ComputeFreeSpace(bead)) return false;
    lower = bead.lowerFree;
    upper = bead.upperFree;
    return true;
}

// ---------------------------------------------------------------------------
// Clone and reset

CZConstraint* CZCurveCns::CloneForObject(CZEntity* object) {
    CZFullKS* pose = nullptr;
    CZProcessor* mixer = nullptr;
    auto* clone = dynamic_cast<CZCurveCns*>(CreateCloneFor(object, m_priority, pose, mixer));
    if (!clone) return nullptr;
    clone->Setup(pose, m_curveObject.Get(), mixer);
    // The settings are copied straight into the members rather than through the setters, which
    // could search the curve again or rebind before the clone is complete.
    clone->m_parameter = m_parameter;
    clone->m_leash = m_leash;
    clone->m_trackClosest = m_trackClosest;
    clone->m_byLength = m_byLength;
    clone->m_objectCollision = m_objectCollision;
    clone->m_searchStep = m_searchStep;
    clone->m_returnDistance = m_returnDistance;
    clone->m_noSearch = m_noSearch;
    clone->m_keepBoxes = m_keepBoxes;
    clone->m_orient = m_orient;
    clone->m_tangentAxis = m_tangentAxis;
    clone->m_cornerTangent = m_cornerTangent;
    clone->m_upAxis = m_upAxis;
    clone->m_upMode = m_upMode;
    clone->m_upPoint = m_upPoint;
    clone->m_upVector = m_upVector;
    clone->m_storedValue = m_storedValue;
    clone->m_priority = m_priority;
    // Beads are not copied but built from the children of the clone's own composite; if its object
    // is no composite, the clone stays in single-object mode. This has to come after the priority
    // is copied, because AddBead asks for the mixers with that priority.
    if (m_multiObject && clone->Composite()) {
        clone->m_multiObject = true;
        clone->BuildBeads();
    }
    return AddClone(clone);
}

void CZCurveCns::Reset() {
    // The beads go first, without releasing pose mixers. Unlink reads the curve geometry and curve
    // pose links, so it has to run before they are cleared.
    RemoveAllBeads(false);
    Unlink();
    m_pose.Clear();
    m_curveObject.Clear();
    m_curveGeometry.Clear();
    m_curvePose.Clear();
    m_mixer.Clear();
    CZConstraint::Reset();
}

// ---------------------------------------------------------------------------
// Record

int32_t CZCurveCns::WriteData(CZOStream& stream) {
    // The order of the fields is the newest layout that ReadData understands, and the seven flags
    // become bits 0 to 6 there in this order. The priority comes last, and streams without one
    // simply end earlier. The first failing write ends the record and its result is returned.
    int32_t r = CZConstraint::WriteData(stream);
    if (r < 0) return r;
    r = stream.WriteFloat(m_parameter);
    if (r < 0) return r;
    r = stream.WriteBools7(m_trackClosest, m_byLength, m_orient, m_keepBoxes, m_multiObject,
                           m_objectCollision, m_noSearch);
    if (r < 0) return r;
    for (float v : {m_leash, m_searchStep, m_returnDistance}) {
        r = stream.WriteFloat(v);
        if (r < 0) return r;
    }
    r = m_tangentAxis.WriteToStream(stream);
    if (r < 0) return r;
    r = stream.WriteCompactLong(3, m_cornerTangent);
    if (r < 0) return r;
    r = stream.WriteCompactLong(4, m_upMode);
    if (r < 0) return r;
    for (const CZVector3* v : {&m_upAxis, &m_upPoint, &m_upVector}) {
        r = v->WriteToStream(stream);
        if (r < 0) return r;
    }
    r = stream.WriteFloat(m_storedValue);
    if (r < 0) return r;
    return stream.WriteLong(m_priority);
}

int32_t CZCurveCns::ReadData(CZIStream& stream) {
    const bool hasPriority = stream.IsVersionAbove(1, 5, 106);
    // Streams up to 1.5.106 carry no priority: it follows the orient flag,
    // whatever else fails.
    const auto done = [&](int32_t result) {
        // The flag is looked at when the lambda runs, so the priority matches whatever orient
        // value has been read or kept up to that point. The returns below must go through done
        // until the priority itself is read.
        if (!hasPriority) m_priority = m_orient ? kOldOrientPriority : kPriority;
        return result;
    };
    int32_t r = CZConstraint::ReadData(stream);
    if (r < 0) return done(r);
    float f = 0.0f;
    r = stream.ReadFloat(f);
    if (r < 0) return done(r);
    m_parameter = std::isfinite(f) ? f : 0.0f;
    CZVector3 v;
    // The oldest layout has no flags byte. After the parameter come a float that is discarded, the
    // orient flag, the leash and the tangent axis; the remaining settings keep their values.
    if (!stream.IsVersionAbove(1, 0, 813)) {
        bool orient = false;
        r = stream.ReadFloat(f);
        if (r < 0) return done(r);
        r = stream.ReadBool(orient);
        if (r < 0) return done(r);
        m_orient = orient;
        r = stream.ReadFloat(f);
        if (r < 0) return done(r);
        SetLeash(ZNumberOrZero(f));
        r = v.ReadFromStream(stream);
        if (r < 0) return done(r);
        SetTangentAxis(v);
        return done(zr::kOk);
    }
    uint8_t flags = 0;
    r = stream.ReadByte(flags);
    if (r < 0) return done(r);
    const auto bit = [flags](int32_t i) { return (flags & (1u << i)) != 0; };
    // The flags are stored as read: no relinking while the record loads.
    m_trackClosest = bit(0);
    m_byLength = bit(1);
    m_orient = bit(2);
    const bool full = stream.IsVersionAtLeast(1, 5, 127);
    const bool upFields = stream.IsVersionAtLeast(1, 5, 126);
    // The meaning of the bits depends on the version: bit 5 alone (0x20) means multi-object in
    // 1.5.125 but object collision from 1.5.126 on. Before 1.5.125 these settings are left as they
    // are. Multi-object may be set here with an empty bead list; SyncBeads creates the beads at
    // the next evaluation.
    if (full) {
        m_keepBoxes = bit(3);
        m_multiObject = bit(4);
        m_objectCollision = bit(5);
        m_noSearch = bit(6);
    } else if (upFields) {
        m_multiObject = bit(4);
        m_objectCollision = bit(5);
    } else if (stream.IsVersionAtLeast(1, 5, 125)) {
        m_multiObject = bit(5);
        m_objectCollision = bit(6);
    }
    r = stream.ReadFloat(f);
    if (r < 0) return done(r);
    SetLeash(ZNumberOrZero(f));
    if (full) {
        r = stream.ReadFloat(f);
        if (r < 0) return done(r);
        SetSearchStep(ZNumberOrZero(f));
        r = stream.ReadFloat(f);
        if (r < 0) return done(r);
        // Stored as read. A value that is not a number fails the greater-than-0 test in
        // ResolveOverlap and so switches the return off.
        m_returnDistance = f;
    }
    r = v.ReadFromStream(stream);
    if (r < 0) return done(r);
    SetTangentAxis(v);
    // These fields go through the setters, so modes are clamped and zero axes are ignored, which
    // leaves the present axis in force.
    if (upFields) {
        int32_t mode = 0;
        r = stream.ReadCompactLong(3, mode);
        if (r < 0) return done(r);
        SetCornerTangent(mode);
        r = stream.ReadCompactLong(4, mode);
        if (r < 0) return done(r);
        SetUpMode(mode);
        r = v.ReadFromStream(stream);
        if (r < 0) return done(r);
        SetUpAxis(v);
        r = v.ReadFromStream(stream);
        if (r < 0) return done(r);
        SetUpPoint(v);
        r = v.ReadFromStream(stream);
        if (r < 0) return done(r);
        SetUpVector(v);
    }
    r = stream.ReadFloat(f);
    if (r < 0) return done(r);
    m_storedValue = f;
    if (!hasPriority) return done(zr::kOk);
    return stream.ReadLong(m_priority);
}

int32_t CZCurveCns::WriteRefs(CZOStream& stream) {
    return WritePoseReferenceMixer(stream, m_curveObject.Get());
}

// The cast in the callback relies on kShape being given as the class of the reference.
int32_t CZCurveCns::ReadRefs(CZIStream& stream) {
    return ReadPoseReferenceMixer(stream, zcid::kShape, [this](CZEntity* reference) {
        m_curveObject.Set(static_cast<CZShape*>(reference));
    });
}
