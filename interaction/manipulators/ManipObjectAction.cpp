/*
 * Runs interactive drags of scene objects by handing their pose mixers to one KS manipulator that
 * several actions can share. A start picks the targets, copies the action's settings and modes to
 * the manipulator and adds each target's mixer; a stop reads the results back, queues final poses
 * in an edit driver and takes the targets out again. The selection action reuses this path and
 * replaces only where the targets come from, through the virtual target getters. Targets therefore
 * have to stay in place until the stop has walked them. Settings and references are also saved and
 * loaded, with older stream versions accepted.
 */
#include "interaction/manipulators/ManipObjectAction.h"

#include "animation/drivers/EditDrivers.h"
#include "animation/joints/JointCns.h"
#include "animation/simulators/RigidBodySimulator.h"
#include "foundation/runtime/Result.h"
#include "foundation/streams/IStream.h"
#include "foundation/streams/OStream.h"
#include "foundation/values/TypedValue.h"
#include "interaction/macro/MacroObjectInfo.h"
#include "interaction/macro/MacroObjectOperations.h"
#include "interaction/manipulators/KSManipulator.h"
#include "interaction/selection/SelectionInfo.h"
#include "interaction/snapping/CollisionContext.h"
#include "interaction/snapping/SnapResult.h"
#include "scene/entity/EntityPtrArrays.h"
#include "scene/objects/FullKS.h"
#include "scene/objects/Object.h"
#include "scene/processing/Constraint.h"
#include "scene/processing/PoseWriters.h"
#include "scene/stream/SceneClassIds.h"
#include "scene/world/FrameworkInterface.h"
#include "scene/world/Universe.h"

#include <algorithm>
#include <unordered_set>

namespace {
// Each bound is one above the highest mode its setter accepts: 14, 16, 5 and 12. WriteData and
// ReadData pass the same constant for the same field, so the two sides stay matched as long as
// both keep using these.
constexpr uint32_t kMaxTranslationMode = 15, kMaxRotationMode = 17, kMaxPivotMode = 6, kMaxScaleMode = 13;
// The pose mixer priority of committed edits.
constexpr int32_t kEditMixerPriority = 1000;
// Free translation and rotation; the given direction and axis.
constexpr int32_t kFreeMode = 1, kDirectionMode = 13, kAxisMode = 15;

// Values outside the range move to the nearer end: 1.2 becomes 1 and -0.3 becomes 0.
float Clamp01(float v) {
    return std::clamp(v, 0.0f, 1.0f);
}

// The universe-level entities and the current world's processors, which
// the edit driver and the shared object mover are kept among.
CZProcessor* FindCurrentProcessor(IZFramework& fw, int32_t classId) {
    // Without a universe or a current world the search answers null, which StartDrag treats like a
    // mover that does not exist yet. The lookup covers the current world only, so drags share a
    // mover just within one world.
    CZUniverse* universe = fw.Entities().GetUniverse();
    if (!universe || !universe->GetCurrentWorld()) return nullptr;
    return universe->FindProcessorByClassId(classId, universe->GetCurrentWorldIndex());
}

// The edit driver is looked up here while it is registered with the universe and still collecting
// edits. StopDrag unregisters it when the last target leaves the mover, so a later drag finds none
// and makes its own.
CZEntity* FindUniverseEntity(IZFramework& fw, int32_t classId) {
    CZUniverse* universe = fw.Entities().GetUniverse();
    return universe ? universe->FindRegisteredByClassId(classId) : nullptr;
}

// The walk is depth first. With A jointed to reference B and B to reference C, B's joint gets C's
// mixer before A's joint gets B's. A null pose or one already in the visited set returns at once.
void RebindJoints(IZFramework& fw, CZFullKS* pose, std::unordered_set<CZFullKS*>& visited) {
    if (!pose || !visited.insert(pose).second) return;
    CZProcessorPtrFArray joints;
    ZCollectJointCns(pose, joints);
    for (int32_t i = 0; i < joints.GetCount(); ++i) {
        auto* joint = dynamic_cast<CZJointCns*>(joints[i]);
        // Entries that are not joints, and joints without a reference pose, are skipped and keep
        // what they have.
        if (!joint) continue;
        CZFullKS* reference = joint->GetReferencePose();
        if (!reference) continue;
        RebindJoints(fw, reference, visited);
        CZProcessor* mixer = fw.Animation().GetPoseMixer(reference, joint->GetPriority(), true);
        if (mixer) joint->SetReferenceMixer(mixer);
    }
}
}  // namespace

// The visited set lives for one call, so a pose reached from two dragged objects is walked again
// for the second one.
void ZRebindJointMixers(IZFramework& framework, CZFullKS* pose) {
    std::unordered_set<CZFullKS*> visited;
    RebindJoints(framework, pose, visited);
}

// ---------------------------------------------------------------------------
// Object action

std::span<const CZParamRow> CZManipObjectAction::OwnParamRows() {
    using A = CZManipObjectAction;
    // Each row ties a parameter id to a getter and setter at compile time, so generic parameter
    // access runs through the same range checks, clamping and forwarding as direct calls. The
    // table is static, which keeps the returned span valid after the call. The manipulated
    // parameter has no row: it is set by SetManipulatedParam or ReadData.
    static constexpr CZParamRow kRows[] = {
        ZParamAccess<&A::GetTranslationMode, &A::SetTranslationMode>(kTranslationModeParam,
                                                                     zpf::kWritableAnimatable),
        ZParamAccess<&A::GetRotationMode, &A::SetRotationMode>(kRotationModeParam, zpf::kWritableAnimatable),
        ZParamAccess<&A::GetScaleMode, &A::SetScaleMode>(kScaleModeParam, zpf::kWritableAnimatable),
        ZParamAccess<&A::GetKeepVolume, &A::SetKeepVolume>(kKeepVolumeParam, zpf::kWritableAnimatable),
        ZParamAccess<&A::GetCustomPivot, &A::SetCustomPivot>(kCustomPivotParam, zpf::kWritableAnimatable),
        ZParamAccess<&A::GetFlag1, &A::SetFlag1>(kFlag1Param, zpf::kWritableAnimatable),
        ZParamAccess<&A::GetFlag2, &A::SetFlag2>(kFlag2Param, zpf::kWritableAnimatable),
        ZParamAccess<&A::GetMixWeight, &A::SetMixWeight>(kMixWeightParam, zpf::kWritableAnimatable),
        ZParamAccess<&A::GetRebindJoints, &A::SetRebindJoints>(kRebindJointsParam, zpf::kWritableAnimatable),
        ZParamAccess<&A::GetThrow, &A::SetThrow>(kThrowParam, zpf::kWritableAnimatable),
        ZParamAccess<&A::GetFriction, &A::SetFriction>(kFrictionParam, zpf::kWritableAnimatable),
        ZParamAccess<&A::GetStep, &A::SetStep>(kStepParam, zpf::kWritableAnimatable),
        ZParamAccess<&A::GetPivotMode, &A::SetPivotMode>(kPivotModeParam, zpf::kWritableAnimatable),
        ZParamAccess<&A::GetDragTransparency, &A::SetDragTransparency>(kDragTransparencyParam,
                                                                       zpf::kWritableAnimatable),
        ZParamAccess<&A::GetCollisionTesting, &A::SetCollisionTesting>(kCollisionTestingParam,
                                                                       zpf::kWritableAnimatable),
        ZParamAccess<&A::GetSnapping, &A::SetSnapping>(kSnappingParam, zpf::kWritableAnimatable),
        ZParamAccess<&A::GetMatchColor, &A::SetMatchColor>(kMatchColorParam, zpf::kWritableAnimatable),
        ZParamAccess<&A::GetSnapPreview, &A::SetSnapPreview>(kSnapPreviewParam, zpf::kWritableAnimatable),
        ZParamAccess<&A::GetPreviewOutlineColor, &A::SetPreviewOutlineColor>(kPreviewOutlineColorParam,
                                                                             zpf::kWritableAnimatable),
        ZParamAccess<&A::GetPreviewTransparency, &A::SetPreviewTransparency>(kPreviewTransparencyParam,
                                                                             zpf::kWritableAnimatable),
        ZParamAccess<&A::GetPreviewPeriod, &A::SetPreviewPeriod>(kPreviewPeriodParam,
                                                                 zpf::kWritableAnimatable),
        ZParamAccess<&A::GetPreviewWireColor, &A::SetPreviewWireColor>(kPreviewWireColorParam,
                                                                       zpf::kWritableAnimatable),
        ZParamAccess<&A::GetSignedAngle, &A::SetSignedAngle>(kSignedAngleParam, zpf::kWritableAnimatable),
    };
    return kRows;
}

// Virtual calls made from here resolve to this class, so only the single target is seen. A derived
// action with its own target list has to end its drag in its own destructor.
CZManipObjectAction::~CZManipObjectAction() {
    StopDrag();
    UnlinkTargets();
}

// The address may hold nothing or an entity of another class; the class check comes before the
// static cast, and both cases answer null.
CZObject* CZManipObjectAction::GetTarget() const {
    CZEntity* e = m_target.GetEntity();
    return e && e->IsKindOf(zcid::kObject) ? static_cast<CZObject*>(e) : nullptr;
}

// The unlink has to come first, because it finds the old target through the address that the next
// line overwrites.
void CZManipObjectAction::SetTarget(CZObject* object) {
    UnlinkTargets();
    m_target.SetEntity(object);
    LinkTargets();
}

// This is also the test for a running drag. It turns null when the address is detached in
// StopDrag.
CZKSManipulator* CZManipObjectAction::GetMover() const {
    return dynamic_cast<CZKSManipulator*>(m_mover.GetEntity());
}

// Like the other mode setters, this changes only the stored value. A running mover keeps the mode
// it was given, and the new one is used by the next StartDrag.
void CZManipObjectAction::SetTranslationMode(int32_t mode) {
    if (mode >= 1 && mode <= 14) m_translationMode = mode;
}
void CZManipObjectAction::SetRotationMode(int32_t mode) {
    if (mode >= 1 && mode <= 16) m_rotationMode = mode;
}
void CZManipObjectAction::SetScaleMode(int32_t mode) {
    if (mode >= 1 && mode <= 12) m_scaleMode = mode;
}
void CZManipObjectAction::SetPivotMode(int32_t mode) {
    if (mode >= 1 && mode <= 5) m_pivotMode = mode;
}

// The stored pivot is returned as it is unless the selector is 3, the pivot mode is 3 or 5 and
// there is exactly one target. Only then does one pose exist to carry the point out of the local
// frame; a target without a pose also leaves the stored value.
void CZManipObjectAction::GetCustomPivot(int32_t selector, CZVector3& out) const {
    out = m_pivot;
    if (selector != 3 || (m_pivotMode != 3 && m_pivotMode != 5) || GetDragTargetCount() != 1) return;
    CZObject* target = GetDragTarget(0);
    if (CZFullKS* pose = target ? target->GetKS() : nullptr) pose->TransformPoint(m_pivot, out);
}

// The inverse of GetCustomPivot under the same conditions, so both must change together. For a
// target shifted by (10, 0, 0) without rotation or scaling, setting (12, 0, 0) stores (2, 0, 0),
// and reading with the same selector gives (12, 0, 0) back.
void CZManipObjectAction::SetCustomPivot(int32_t selector, const CZVector3& v) {
    m_pivot = v;
    if (selector != 3 || (m_pivotMode != 3 && m_pivotMode != 5) || GetDragTargetCount() != 1) return;
    CZObject* target = GetDragTarget(0);
    if (CZFullKS* pose = target ? target->GetKS() : nullptr) pose->InverseTransformPoint(v, m_pivot);
}

// The value is kept for the next start and also passed to a mover in use. The setters below that
// forward do the same; since the mover can be shared, the change reaches the other actions'
// targets on it too.
void CZManipObjectAction::SetMatchColor(const CZColor& c) {
    m_matchColor = c;
    if (CZKSManipulator* mover = GetMover()) mover->SetMatchColor(c);
}
void CZManipObjectAction::SetPreviewOutlineColor(const CZColor& c) {
    m_outlineColor = c;
    if (CZKSManipulator* mover = GetMover()) mover->SetPreviewOutlineColor(c);
}
void CZManipObjectAction::SetPreviewWireColor(const CZColor& c) {
    m_wireColor = c;
    if (CZKSManipulator* mover = GetMover()) mover->SetPreviewWireColor(c);
}
// The mover takes its weight as a generic float parameter of its mixable processor base, the same
// way StartDrag sets it.
void CZManipObjectAction::SetMixWeight(float w) {
    m_mixWeight = w;
    if (CZKSManipulator* mover = GetMover()) mover->SetFloat(CZMixableProcessor::kMixWeightParam, 0, w);
}
// Friction is not forwarded, because it is read only when StopDrag throws the object.
void CZManipObjectAction::SetFriction(float f) {
    m_friction = Clamp01(f);
}
void CZManipObjectAction::SetDragTransparency(float t) {
    m_dragTransparency = Clamp01(t);
    if (CZKSManipulator* mover = GetMover()) mover->SetDragTransparency(m_dragTransparency);
}
void CZManipObjectAction::SetPreviewTransparency(float t) {
    m_previewTransparency = Clamp01(t);
    if (CZKSManipulator* mover = GetMover()) mover->SetPreviewTransparency(m_previewTransparency);
}
// Negative periods become 0, so -2 is stored and forwarded as 0.
void CZManipObjectAction::SetPreviewPeriod(float seconds) {
    m_previewPeriod = std::max(seconds, 0.0f);
    if (CZKSManipulator* mover = GetMover()) mover->SetSnapPreviewPeriod(m_previewPeriod);
}
// Switching one flag on clears the other, while switching it off leaves the other alone. Through
// these two setters both can be off but not both on.
void CZManipObjectAction::SetFlag1(bool on) {
    m_flag1 = on;
    if (on) m_flag2 = false;
}
void CZManipObjectAction::SetFlag2(bool on) {
    m_flag2 = on;
    if (on) m_flag1 = false;
}
void CZManipObjectAction::SetCollisionTesting(bool on) {
    m_collisionTesting = on;
    if (CZKSManipulator* mover = GetMover()) mover->SetCollisionTesting(on);
}
void CZManipObjectAction::SetSnapping(bool on) {
    m_snapping = on;
    if (CZKSManipulator* mover = GetMover()) mover->SetSnapping(on);
}
void CZManipObjectAction::SetSnapPreview(bool on) {
    m_snapPreview = on;
    if (CZKSManipulator* mover = GetMover()) mover->SetSnapPreview(on);
}

CZEntity* CZManipObjectAction::GetMainTarget() const {
    return GetTarget();
}
// A target that is gone or is not an object counts as none, which makes StartDrag return without
// touching any mover.
int32_t CZManipObjectAction::GetDragTargetCount() const {
    return GetTarget() ? 1 : 0;
}
// The index is ignored because there is one target at most; callers stay within
// GetDragTargetCount.
CZObject* CZManipObjectAction::GetDragTarget(int32_t) const {
    return GetTarget();
}
// Goes through the virtual getter, so a selection action answers from its own list without
// overriding this.
CZEntity* CZManipObjectAction::GetTarget(int32_t i) const {
    return GetDragTarget(i);
}

// Both loops use the virtual target getters and so work for the single target and for the
// selection's list. Entries whose object is gone are skipped. Unlinking must happen before the
// address or the list changes, or the old links can no longer be found.
void CZManipObjectAction::LinkTargets() {
    for (int32_t i = 0; i < GetDragTargetCount(); ++i)
        if (CZObject* t = GetDragTarget(i)) LinkToEntity(t);
}
void CZManipObjectAction::UnlinkTargets() {
    for (int32_t i = 0; i < GetDragTargetCount(); ++i)
        if (CZObject* t = GetDragTarget(i)) UnlinkFromEntity(t);
}

void CZManipObjectAction::Execute(float) {
    StartDrag();
}

// Builds the drag in a fixed order: constraints and joints are prepared first, then the mover is
// found or made and given its modes, then targets are added, and only then is it put into the
// world and started. Every early return leaves the mover address empty, so IsRunning stays false.
void CZManipObjectAction::StartDrag() {
    // Stop is virtual and empties the list of a selection action. That action's Execute therefore
    // stops a running drag before it collects targets, so this line finds no mover there.
    if (GetMover()) Stop();
    IZFramework* fw = GetFramework();
    const int32_t n = GetDragTargetCount();
    if (!fw || n == 0) return;

    // Sticky constraints with offsets would pull the object back while it
    // is dragged; a start that accepts no target has removed them already.
    for (int32_t i = 0; i < n; ++i) {
        CZObject* target = GetDragTarget(i);
        if (!target || !target->GetKS()) continue;
        CZProcessorPtrFArray sticky;
        ZCollectStickyCns(target->GetKS(), sticky);
        for (int32_t k = 0; k < sticky.GetCount(); ++k) {
            auto* cns = dynamic_cast<CZConstraint*>(sticky[k]);
            // Starts as false, so an entry that is not a constraint, or one that reports no
            // offsets, stays in place.
            bool offsets = false;
            if (cns) cns->HasOffsets(offsets);
            if (offsets) fw->Scheduler().RemoveProcessor(cns);
        }
    }
    if (m_rebindJoints && m_param == kPosition) {
        for (int32_t i = 0; i < n; ++i)
            if (CZObject* target = GetDragTarget(i)) ZRebindJointMixers(*fw, target->GetKS());
    }

    bool created = false;
    // A mover already in the current world is joined, which lets several actions drag at the same
    // time through one processor.
    auto* mover = dynamic_cast<CZKSManipulator*>(FindCurrentProcessor(*fw, zcid::kKSManipulator));
    if (!mover) {
        mover = dynamic_cast<CZKSManipulator*>(fw->Entities().CreateProcessor(zcid::kKSManipulator));
        if (!mover) return;
        created = true;
        // Only a mover made here receives these general settings. One that is joined keeps those
        // it has, while the modes further down are set in either case.
        mover->Configure(m_param, m_flag1, m_flag2, m_step, 1.0f);
        mover->SetFloat(CZMixableProcessor::kMixWeightParam, 0, m_mixWeight);
        mover->SetDragTransparency(m_dragTransparency);
        mover->SetCollisionTesting(m_collisionTesting);
        mover->SetSnapping(m_snapping);
        mover->SetMatchColor(m_matchColor);
        mover->SetSnapPreview(m_snapPreview);
        mover->SetPreviewOutlineColor(m_outlineColor);
        mover->SetPreviewWireColor(m_wireColor);
        mover->SetPreviewTransparency(m_previewTransparency);
        mover->SetSnapPreviewPeriod(m_previewPeriod);
    }
    // The narrowing by sticky constraints below needs a single pose. With two or more targets
    // singlePose stays null and the chosen modes are passed on unchanged.
    CZObject* single = n == 1 ? GetDragTarget(0) : nullptr;
    CZFullKS* singlePose = single ? single->GetKS() : nullptr;
    if (m_param == kPosition) {
        CZTypedValue value;
        const CZVector3* dir = nullptr;
        // Free translation is narrowed when the object's sticky constraints leave one degree of
        // freedom and supply its direction. A direction of (0, 3, 4) is normalized to (0, 0.6,
        // 0.8) and used with mode 13. The stored mode stays 1, so the next start decides afresh.
        if (m_translationMode == kFreeMode && singlePose && ZGetStickyPositionFreedom(singlePose, value) == 1)
            dir = value.GetVct3();
        if (dir) {
            CZVector3 d = *dir;
            d.Normalize();
            mover->SetTranslationMode(kDirectionMode);
            mover->SetTranslationDirection(d);
        } else {
            mover->SetTranslationMode(m_translationMode);
        }
    } else if (m_param == kOrientation) {
        CZTypedValue value;
        const CZVector3* axis = nullptr;
        // The same narrowing for rotation: one remaining degree of freedom with a known axis turns
        // free mode 1 into mode 15 around the normalized axis.
        if (m_rotationMode == kFreeMode && singlePose && ZGetStickyOrientationFreedom(singlePose, value) == 1)
            axis = value.GetVct3();
        if (axis) {
            CZVector3 a = *axis;
            a.Normalize();
            mover->SetRotationMode(kAxisMode);
            mover->SetRotationAxis(a);
        } else {
            mover->SetRotationMode(m_rotationMode);
        }
        mover->SetPivotMode(m_pivotMode);
        mover->SetPivotPoint(m_pivot);
        // A pivot of exactly zero in mode 5 counts as not chosen. If sticky constraints leave no
        // positional freedom and supply the fixed point, the object turns about that point instead
        // of its own origin. A nonzero custom pivot takes precedence.
        if (m_pivotMode == 5 && m_pivot.LengthSquared() == 0.0f && singlePose) {
            CZTypedValue fixed;
            if (ZGetStickyPositionFreedom(singlePose, fixed) == 0 && fixed.GetVct3())
                mover->SetPivotPoint(*fixed.GetVct3());
        }
        mover->SetSignedAngleRotation(m_signedAngle);
    } else if (m_param == kScale) {
        mover->SetScaleMode(m_scaleMode);
        mover->SetKeepVolume(m_keepVolume);
    }

    bool added = false;
    for (int32_t i = 0; i < n; ++i) {
        CZObject* target = GetDragTarget(i);
        CZFullKS* pose = target ? target->GetKS() : nullptr;
        if (!pose) continue;
        // The mixer is requested at the mover's priority. StopDrag looks it up with the same
        // priority, which is how it finds the target again.
        CZProcessor* mixer = fw->Animation().GetPoseMixer(pose, mover->GetPriority(), true);
        if (mover->AddTarget(mixer))
            added = true;
        else
            fw->Animation().RemoveUnusedPoseMixers(pose);
    }
    // When no target was accepted, a mover made in this call is deleted. A joined mover is left
    // alone, since other actions may be dragging with it.
    if (!added) {
        if (created) fw->Entities().DeleteEntity(mover);
        return;
    }
    // A new mover enters the world's processor list only once it has targets. A joined one is
    // listed already and needs its mixers bound again because its target set has grown.
    if (created)
        fw->WorldLists().AddProcessor(mover, true);
    else
        fw->Animation().RebindProcessorMixers(mover);
    // The address is stored only after success; from here on IsRunning answers true and setters
    // reach the mover.
    m_mover.SetEntity(mover);
    mover->Start();
}

void CZManipObjectAction::Stop() {
    StopDrag();
}

// Ends this action's part of the drag. For each target it reads the snap result, may hand over the
// velocity, queues the final pose and takes the mixer off the mover; afterwards it either leaves
// the mover to the remaining targets or removes it. A second call does nothing more, because the
// mover address is empty by then.
void CZManipObjectAction::StopDrag() {
    CZSnapResult result;
    result.Clear();
    CZKSManipulator* mover = GetMover();
    IZFramework* fw = GetFramework();
    // If the mover has gone away by itself there is nothing to commit, and only the address is
    // dropped.
    if (!mover || !fw) {
        m_mover.Detach();
        return;
    }
    CZKSEditDriver* driver = nullptr;
    for (int32_t i = 0; i < GetDragTargetCount(); ++i) {
        CZObject* target = GetDragTarget(i);
        CZFullKS* pose = target ? target->GetKS() : nullptr;
        if (!pose) continue;
        CZProcessor* mixer = fw->Animation().GetPoseMixer(pose, mover->GetPriority(), false);
        // The result object is reused for all targets. Clearing it keeps one object's snapped pose
        // from being applied to the next, also when no mixer is found.
        result.Clear();
        if (mixer) mover->GetSnapResultFor(mixer, result);
        // Only a position drag can throw. An existing simulator of the object is reused, so
        // repeated throws do not add further ones.
        if (m_throw && m_param == kPosition) {
            CZRigidBodySimulator* sim = ZFindRigidBodySimulator(target);
            if (!sim) {
                sim = dynamic_cast<CZRigidBodySimulator*>(
                    fw->Entities().CreateProcessor(zcid::kRigidBodySimulator));
                if (sim) {
                    sim->SetObject(target);
                    fw->WorldLists().AddProcessor(sim, true);
                }
            }
            if (sim) {
                // Damping is the complement of friction: the default friction of 0.05 gives 0.95,
                // and a friction of 1 gives 0.
                sim->SetLinearDamping(1.0f - m_friction);
                // The velocity is stored in the pose's position record, which may not exist yet.
                // An existing record is kept and only its first entry is overwritten.
                if (!pose->GetPositionAux()) {
                    pose->CreatePositionAux();
                    pose->CreateScaleAux();
                }
                if (CZPoseAuxRecord* motion = pose->GetPositionAux()) (*motion)[0] = mover->GetVelocity();
            }
        }
        // Without a snapped or returned pose the one the mover wrote stays.
        if (result.IsPositionSet() || result.IsOrientationSet()) {
            // The driver is fetched once per stop and only when some target has a pose to commit.
            // It is registered with the universe so that other actions ending their share of the
            // same drag add to the same driver.
            if (!driver) {
                driver = dynamic_cast<CZKSEditDriver*>(FindUniverseEntity(*fw, zcid::kKSEditDriver));
                if (!driver) {
                    driver =
                        dynamic_cast<CZKSEditDriver*>(fw->Entities().CreateProcessor(zcid::kKSEditDriver));
                    if (driver) {
                        driver->ClearEdits();
                        if (CZUniverse* u = fw->Entities().GetUniverse()) u->RegisterEntity(driver);
                    }
                }
            }
            if (driver) {
                // The returned index addresses this target's edit; a negative one means it was not
                // added, and then no pose is set. Position and orientation are set separately, as
                // a result may hold just one of them.
                const int32_t k =
                    driver->AddTarget(fw->Animation().GetPoseMixer(pose, kEditMixerPriority, true));
                if (k >= 0) {
                    if (result.IsPositionSet()) driver->SetPosition(k, result.GetPosition());
                    if (result.IsOrientationSet()) driver->SetOrientation(k, result.GetOrientation());
                }
            }
        }
        // Called for every target with a pose, even when the result is empty.
        ZApplySnapResult(*fw, target, result, true);
        // Taken off last, after the snap result and velocity have been read from the mover.
        if (mixer) mover->RemoveTarget(mixer);
    }
    // The local pointer is still used below, but the action already counts as idle.
    m_mover.Detach();
    // Targets still on the mover belong to other actions, so it keeps running with its mixers
    // bound again. The edit driver then stays registered, holding its edits until the last of them
    // stops.
    if (mover->GetTargetCount() > 0) {
        fw->Animation().RebindProcessorMixers(mover);
    } else {
        mover->ClearAppliedFlag();
        fw->Scheduler().RemoveProcessor(mover);
        // This stop may have committed nothing itself while an earlier one left a registered
        // driver behind, so it is looked up once more. Unregistering it and adding it to the world
        // releases all collected edits together.
        if (!driver) driver = dynamic_cast<CZKSEditDriver*>(FindUniverseEntity(*fw, zcid::kKSEditDriver));
        if (driver) {
            if (CZUniverse* u = fw->Entities().GetUniverse()) u->UnregisterEntity(driver);
            fw->WorldLists().AddProcessor(driver, true);
        }
    }
}

// The target address is detached after StopDrag, which still needs it to commit the pose.
// Unlinking leaves the address intact, so it can come first.
void CZManipObjectAction::Reset() {
    UnlinkTargets();
    StopDrag();
    m_target.Detach();
    CZAction::Reset();
}

// The order of fields is the record format and must match ReadData step by step. Only the modes of
// the manipulated parameter are written: a position drag, for example, stores no rotation mode or
// pivot.
int32_t CZManipObjectAction::WriteData(CZOStream& stream) {
    int32_t r = CZAction::WriteData(stream);
    if (r < 0) return r;
    r = stream.WriteLong(m_param);
    if (r < 0) return r;
    if (m_param == kPosition) {
        r = stream.WriteCompactLong(kMaxTranslationMode, m_translationMode);
        if (r < 0) return r;
    }
    if (m_param == kOrientation) {
        r = stream.WriteCompactLong(kMaxRotationMode, m_rotationMode);
        if (r < 0) return r;
        r = stream.WriteCompactLong(kMaxPivotMode, m_pivotMode);
        if (r < 0) return r;
        for (float f : {m_pivot.x, m_pivot.y, m_pivot.z}) {
            r = stream.WriteFloat(f);
            if (r < 0) return r;
        }
        r = stream.WriteBool(m_signedAngle);
        if (r < 0) return r;
    }
    if (m_param == kScale) {
        r = stream.WriteCompactLong(kMaxScaleMode, m_scaleMode);
        if (r < 0) return r;
        r = stream.WriteBool(m_keepVolume);
        if (r < 0) return r;
    }
    // The flags are told apart by position alone, so their order has to equal that in ReadData.
    r = stream.WriteBools7(m_flag1, m_flag2, m_rebindJoints, m_throw, m_collisionTesting, m_snapping,
                           m_snapPreview);
    if (r < 0) return r;
    for (float f :
         {m_mixWeight, m_friction, m_step, m_dragTransparency, m_previewTransparency, m_previewPeriod}) {
        r = stream.WriteFloat(f);
        if (r < 0) return r;
    }
    for (const CZColor* c : {&m_matchColor, &m_outlineColor, &m_wireColor}) {
        for (float f : {c->r, c->g, c->b, c->a}) {
            r = stream.WriteFloat(f);
            if (r < 0) return r;
        }
    }
    return r;
}

namespace {
// The components are gathered in a local array first, so a failure partway, say at the third
// float, leaves the output colour unchanged.
[[nodiscard]] int32_t ReadColor(CZIStream& stream, CZColor& out) {
    float v[4] = {};
    for (float& f : v) {
        const int32_t r = stream.ReadFloat(f);
        if (r < 0) return r;
    }
    out = CZColor(v[0], v[1], v[2], v[3]);
    return zr::kOk;
}
}  // namespace

int32_t CZManipObjectAction::ReadData(CZIStream& stream) {
    int32_t r = CZAction::ReadData(stream);
    if (r < 0) return r;
    // Each value is stored as soon as it is read: reading stops at the
    // first failure with its code.
    r = stream.ReadLong(m_param);
    if (r < 0) return r;
    if (m_param == kPosition) {
        r = stream.ReadCompactLong(kMaxTranslationMode, m_translationMode);
        if (r < 0) return r;
    } else if (m_param == kOrientation) {
        r = stream.ReadCompactLong(kMaxRotationMode, m_rotationMode);
        if (r < 0) return r;
        // Streams before 3.0.42 carry no pivot mode; those get 5, whatever the field held before.
        m_pivotMode = 5;
        if (stream.IsVersionAtLeast(3, 0, 42)) {
            r = stream.ReadCompactLong(kMaxPivotMode, m_pivotMode);
            if (r < 0) return r;
        }
        r = stream.ReadFloat(m_pivot.x);
        if (r < 0) return r;
        r = stream.ReadFloat(m_pivot.y);
        if (r < 0) return r;
        r = stream.ReadFloat(m_pivot.z);
        if (r < 0) return r;
        // An older stream leaves the signed-angle setting at its present value.
        if (stream.IsVersionAtLeast(3, 0, 49)) {
            r = stream.ReadBool(m_signedAngle);
            if (r < 0) return r;
        }
    } else if (m_param == kScale) {
        r = stream.ReadCompactLong(kMaxScaleMode, m_scaleMode);
        if (r < 0) return r;
        r = stream.ReadBool(m_keepVolume);
        if (r < 0) return r;
    }
    const bool current = stream.IsVersionAtLeast(3, 0, 44);
    // Before 3.0.44 only the first four flags are stored. The other three, the transparencies, the
    // preview period and the match and outline colours then keep their present values.
    if (current)
        r = stream.ReadBools7(m_flag1, m_flag2, m_rebindJoints, m_throw, m_collisionTesting, m_snapping,
                              m_snapPreview);
    else
        r = stream.ReadBools4(m_flag1, m_flag2, m_rebindJoints, m_throw);
    if (r < 0) return r;
    r = stream.ReadFloat(m_mixWeight);
    if (r < 0) return r;
    r = stream.ReadFloat(m_friction);
    if (r < 0) return r;
    r = stream.ReadFloat(m_step);
    if (r < 0) return r;
    if (current) {
        r = stream.ReadFloat(m_dragTransparency);
        if (r < 0) return r;
        r = stream.ReadFloat(m_previewTransparency);
        if (r < 0) return r;
        r = stream.ReadFloat(m_previewPeriod);
        if (r < 0) return r;
        r = ReadColor(stream, m_matchColor);
        if (r < 0) return r;
        r = ReadColor(stream, m_outlineColor);
        if (r < 0) return r;
    }
    // The wire colour has a later starting version than the other two. A 3.0.45 stream supplies
    // match and outline colours, and the wire colour becomes a copy of the match colour just read.
    if (stream.IsVersionAtLeast(3, 0, 46)) {
        r = ReadColor(stream, m_wireColor);
        if (r < 0) return r;
    } else {
        m_wireColor = m_matchColor;
    }
    return zr::kOk;
}

// A flag tells the reader whether a reference follows, so a missing target ends the record after
// the flag and returns its write result.
int32_t CZManipObjectAction::WriteRefs(CZOStream& stream) {
    int32_t r = CZAction::WriteRefs(stream);
    if (r < 0) return r;
    CZObject* target = GetTarget();
    r = stream.WriteBool(target != nullptr);
    if (r < 0) return r;
    if (!target) return r;
    IZFramework* fw = GetFramework();
    return fw ? fw->Entities().WriteReference(stream, target) : zr::kFail;
}

int32_t CZManipObjectAction::ReadRefs(CZIStream& stream) {
    int32_t r = CZAction::ReadRefs(stream);
    if (r < 0) return r;
    // Before 3.0.39 there is no flag and the reference is always present, hence the starting value
    // of true.
    bool has = true;
    if (stream.IsVersionAtLeast(3, 0, 39)) {
        r = stream.ReadBool(has);
        if (r < 0) return r;
    }
    if (has) {
        IZFramework* fw = GetFramework();
        if (!fw) return zr::kFail;
        CZEntity* target = nullptr;
        r = fw->Entities().ReadReference(stream, zcid::kObject, target);
        if (r < 0) return r;
        // The old target is unlinked while the address still points to it.
        UnlinkTargets();
        m_target.SetEntity(target);
    }
    // A selection action has no targets to link at load time; it collects and links them in
    // Execute.
    if (!IsKindOf(zcid::kManipSelectionAction)) LinkTargets();
    return zr::kOk;
}

// ---------------------------------------------------------------------------
// Selection action

CZManipSelectionAction::~CZManipSelectionAction() {
    // This must run here, while the target list still exists and the virtual getters still answer
    // from it. The base destructor then finds no mover and sees only its own single target.
    Stop();
}

CZSelectionInfo* CZManipSelectionAction::GetSelection() const {
    return dynamic_cast<CZSelectionInfo*>(m_selection.GetEntity());
}

// Only the address changes. The objects were taken at the last Execute, so a running drag keeps
// its targets.
void CZManipSelectionAction::SetSelection(CZSelectionInfo* selection) {
    m_selection.SetEntity(selection);
}

CZEntity* CZManipSelectionAction::GetMainTarget() const {
    return GetSelection();
}

// An entry whose object has gone answers null but still counts in GetDragTargetCount, so callers
// have to check each result.
CZObject* CZManipSelectionAction::GetDragTarget(int32_t i) const {
    if (i < 0 || i >= GetDragTargetCount()) return nullptr;
    CZEntity* e = m_targets[static_cast<size_t>(i)].GetEntity();
    return e && e->IsKindOf(zcid::kObject) ? static_cast<CZObject*>(e) : nullptr;
}

namespace {
// An empty list holds no mode, so an object that allows none is not taken.
bool ListHolds(const CZIntFArray& list, int32_t mode) {
    for (int32_t i = 0; i < list.GetCount(); ++i)
        if (list[i] == mode) return true;
    return false;
}
}  // namespace

void CZManipSelectionAction::Execute(float) {
    if (GetMover()) Stop();
    // The objects taken now form the list: a start that no mover took keeps
    // nothing for the next one.
    UnlinkTargets();
    m_targets.clear();
    CZSelectionInfo* selection = GetSelection();
    if (!selection) return;
    const int32_t param = GetManipulatedParam();
    for (int32_t i = 0; i < selection->GetEntryCount(); ++i) {
        CZObject* object = selection->GetEntryObject(i);
        if (!object) continue;
        // Translation and rotation need both the object's permission and macro info listing the
        // action's current mode. With rotation mode 3, an object listing 1 and 3 is taken and one
        // listing 1 and 2 is not. Scaling needs the permission alone, so an object without macro
        // info can still be scaled.
        auto* info = dynamic_cast<CZMacroObjectInfo*>(object->GetMacroObjectInfo());
        bool take = false;
        if (param == kPosition)
            take = object->CanMove() && info && ListHolds(info->GetTranslationModes(), GetTranslationMode());
        else if (param == kOrientation)
            take = object->CanRotate() && info && ListHolds(info->GetRotationModes(), GetRotationMode());
        else if (param == kScale)
            take = object->CanScale();
        // Any other parameter takes no object.
        if (take) m_targets.emplace_back(object);
    }
    LinkTargets();
    StartDrag();
}

// StopDrag needs the list to commit poses and UnlinkTargets needs it to find the links, so it is
// cleared last.
void CZManipSelectionAction::Stop() {
    StopDrag();
    UnlinkTargets();
    m_targets.clear();
}

// Detaching the selection first does not disturb the stop, which works from the collected targets.
// The base reset then meets an empty list and no mover.
void CZManipSelectionAction::Reset() {
    m_selection.Detach();
    Stop();
    CZManipObjectAction::Reset();
}

// The selection reference follows the base class's references, and ReadRefs depends on that order.
int32_t CZManipSelectionAction::WriteRefs(CZOStream& stream) {
    int32_t r = CZManipObjectAction::WriteRefs(stream);
    if (r < 0) return r;
    IZFramework* fw = GetFramework();
    return fw ? fw->Entities().WriteReference(stream, GetSelection()) : zr::kFail;
}

int32_t CZManipSelectionAction::ReadRefs(CZIStream& stream) {
    int32_t r = CZManipObjectAction::ReadRefs(stream);
    if (r < 0) return r;
    IZFramework* fw = GetFramework();
    if (!fw) return zr::kFail;
    CZEntity* selection = nullptr;
    r = fw->Entities().ReadReference(stream, zcid::kSelectionInfo, selection);
    if (r < 0) return r;
    // A reference that resolves to nothing or to another class leaves the action without a
    // selection, and Execute then returns before starting a drag.
    SetSelection(dynamic_cast<CZSelectionInfo*>(selection));
    return zr::kOk;
}
