/*
 * Carries out the framework's operations on processors and keeps the parts that track them in
 * step: the universe's lists, the update scheduler, and the animation, modeling and view managers.
 * Processors feed a pose through pose mixers, one looked up per pose and priority, made on demand
 * and removed when nothing contributes to them. Changes to what drives a pose end in
 * UpdateGroupCnsChannels, which leaves the pose's group constraint only the channels no other
 * active writer drives. Walks that may change the list they read collect entity links first and
 * check each link again before using it.
 */
#include "framework/hub/FrameworkProcessors.h"

#include "foundation/runtime/ClassIds.h"
#include "foundation/values/TypedValue.h"
#include "framework/hub/Framework.h"
#include "framework/loop/UpdateScheduler.h"
#include "framework/managers/ViewMgr.h"
#include "geometry/model/Geometry.h"
#include "scene/entity/EntityAddr.h"
#include "scene/entity/IOEntity.h"
#include "scene/entity/OwnerLists.h"
#include "scene/entity/Property.h"
#include "scene/managers/AnimationMgr.h"
#include "scene/managers/GeomModelingMgr.h"
#include "scene/objects/CompositeObject.h"
#include "scene/objects/FullKS.h"
#include "scene/objects/Object.h"
#include "scene/processing/AnimationInterfaces.h"
#include "scene/processing/BehaviorInterfaces.h"
#include "scene/processing/Constraint.h"
#include "scene/processing/MixableProcessor.h"
#include "scene/processing/PDG.h"
#include "scene/processing/PoseWriters.h"
#include "scene/processing/Processor.h"
#include "scene/stream/SceneClassIds.h"
#include "scene/world/Clock.h"
#include "scene/world/Universe.h"
#include "scene/world/World.h"

#include <vector>

namespace {

// StartPoseEdit feeds the mixer of this priority and UpdateGroupCnsChannels leaves that mixer out
// of its count, so both must use the same value.
constexpr int32_t kGroupMixerPriority = zanim::kGroupMixerPriority;
// The mixer priorities whose pose drivers follow a composite object.
constexpr int32_t kRetargetPriorities[] = {2000, 5000};

int32_t MixerPriority(CZProcessor* mixer) {
    return mixer->GetPriority();
}

}  // namespace

// Without a graph nothing is being read, so the answer is false.
bool CZFrameworkProcessors::IsStreaming() const {
    const CZPDG* graph = m_fw.GetGraph();
    return graph && graph->IsStreaming();
}

bool CZFrameworkProcessors::IsInteractive() {
    return m_fw.IsInteractive();
}

// The scheduler role's operations reach the update scheduler; without one
// (before the build, after the teardown) they do nothing.
void CZFrameworkProcessors::ForceImmediateUpdate(bool rebuild) {
    if (CZUpdateScheduler* s = m_fw.GetScheduler()) s->ForceImmediateUpdate(rebuild);
}
void CZFrameworkProcessors::DiscardInteractiveProcessors() {
    if (CZUpdateScheduler* s = m_fw.GetScheduler()) s->DiscardInteractiveProcessors();
}
void CZFrameworkProcessors::PauseViewers() {
    if (CZUpdateScheduler* s = m_fw.GetScheduler()) s->PauseViewers();
}
void CZFrameworkProcessors::ResumeViewers() {
    if (CZUpdateScheduler* s = m_fw.GetScheduler()) s->ResumeViewers();
}
void CZFrameworkProcessors::RunGraphUpdate() {
    if (CZUpdateScheduler* s = m_fw.GetScheduler()) s->RunGraphUpdate();
}
// Queries read as idle without a scheduler: false here and in the other yes-or-no queries below,
// null for the processor itself.
bool CZFrameworkProcessors::HasInteractiveProcessorCopy2() {
    const CZUpdateScheduler* s = m_fw.GetScheduler();
    return s && s->HasInteractiveProcessor();
}
CZProcessor* CZFrameworkProcessors::GetCurrentInteractiveProcessor() {
    const CZUpdateScheduler* s = m_fw.GetScheduler();
    return s ? s->GetInteractiveProcessor() : nullptr;
}
bool CZFrameworkProcessors::IsAutomaticClockControl() {
    const CZUpdateScheduler* s = m_fw.GetScheduler();
    return s && s->IsAutoClockControl();
}
void CZFrameworkProcessors::CountActiveProcessor(CZProcessor* processor, bool on) {
    if (CZUpdateScheduler* s = m_fw.GetScheduler()) s->AdjustActiveProcessorCount(processor, on);
}
bool CZFrameworkProcessors::IsInteractiveSuspended() {
    const CZUpdateScheduler* s = m_fw.GetScheduler();
    return s && s->IsInteractiveSuspended();
}
void CZFrameworkProcessors::SuspendInteractive() {
    if (CZUpdateScheduler* s = m_fw.GetScheduler()) s->SuspendInteractive();
}
void CZFrameworkProcessors::ResumeInteractive() {
    if (CZUpdateScheduler* s = m_fw.GetScheduler()) s->ResumeInteractive();
}
void CZFrameworkProcessors::PauseTimer() {
    if (CZUpdateScheduler* s = m_fw.GetScheduler()) s->PauseTimer();
}
void CZFrameworkProcessors::ResumeTimer() {
    if (CZUpdateScheduler* s = m_fw.GetScheduler()) s->ResumeTimer();
}
void CZFrameworkProcessors::RestartFrameTiming() {
    if (CZUpdateScheduler* s = m_fw.GetScheduler()) s->RestartFrameTiming();
}
void CZFrameworkProcessors::RearmTimer() {
    if (CZUpdateScheduler* s = m_fw.GetScheduler()) s->RearmTimer();
}

// Only procedural geometry that is not frozen is rebuilt. OnProcessorDestroying freezes the
// geometry of a dying generator, which takes it out of this walk.
void CZFrameworkProcessors::RegenerateEditableGeometry() {
    CZGeomModelingMgr* modeling = m_fw.GetModelingMgr();
    if (!modeling) return;
    const CZEntityPtrFArray& geometries = modeling->GetGeometries();
    for (int32_t i = 0; i < geometries.GetCount(); ++i) {
        auto* geometry = dynamic_cast<CZGeometry*>(geometries[i]);
        if (geometry && geometry->IsProcedural() && !geometry->IsFrozen()) geometry->Regenerate();
    }
}

// ---------------------------------------------------------------------------
// Adding and removing

namespace {
// The navigation cameras: pan, zoom and orbit.
bool IsNavigator(const CZProcessor* p) {
    return p->IsKindOf(zcid::kPanCamera) || p->IsKindOf(zcid::kZoomCamera) || p->IsKindOf(zcid::kOrbitCamera);
}
}  // namespace

// The world is checked before anything is touched, so a bad index leaves no half-registered
// processor. The universe takes the processor first, then the scheduler, then the list of
// animation drivers. Those three steps also happen while the graph reads a stream; the notices to
// the modeling and view managers and the group constraint update do not.
void CZFrameworkProcessors::AddProcessorToWorld(CZProcessor* processor, int32_t worldIndex, bool enable) {
    CZUniverse* universe = m_fw.GetUniverse();
    if (!processor || !universe || !universe->GetWorld(worldIndex)) return;
    universe->AddProcessor(processor, worldIndex);
    if (CZUpdateScheduler* scheduler = m_fw.GetScheduler()) scheduler->AddProcessor(processor, enable);
    if (processor->IsKindOf(zcid::kAnimDriver))
        if (CZAnimationMgr* m = m_fw.GetAnimationMgr()) m->GetAnimDrivers().Append(processor);
    // The sensor manager's pose records join with the sensor manager.
    if (IsStreaming()) return;
    if (enable)
        if (CZGeomModelingMgr* m = m_fw.GetModelingMgr()) m->OnProcessorActivated(processor);
    // Shaders hear of navigation cameras.
    if (IsNavigator(processor))
        if (CZViewMgr* view = m_fw.GetViewMgr()) view->OnNavigatorAdded();
    UpdateGroupCnsChannelsFor(processor, kAdded);
}

void CZFrameworkProcessors::UnregisterProcessor(CZProcessor* processor) {
    if (!processor) return;
    // A listed processor leaves through its world's list, which tells the
    // framework (ForgetProcessor); one in no world leaves the managers here.
    CZUniverse* universe = m_fw.GetUniverse();
    if (universe && universe->GetWorld(processor->GetWorldIndex()))
        universe->RemoveProcessor(processor);
    else
        ForgetProcessor(*processor);
}

// Takes the processor out of the managers that AddProcessorToWorld entered it in.
// UnregisterProcessor comes here directly for a processor in no world, so each step copes with one
// that was never entered: the driver list, for instance, is searched before anything is removed.
void CZFrameworkProcessors::ForgetProcessor(CZProcessor& processor) {
    // Read before the scheduler drops the processor, so that the modeling manager's notice below
    // rests on the state it arrived in, whatever the removal does to the active flag.
    const bool wasEnabled = processor.IsActive();
    if (processor.IsKindOf(zcid::kAnimDriver))
        if (CZAnimationMgr* m = m_fw.GetAnimationMgr()) {
            const int32_t i = m->GetAnimDrivers().Find(&processor);
            if (i >= 0) m->GetAnimDrivers().RemoveAt(i);
        }
    if (IsNavigator(&processor))
        if (CZViewMgr* view = m_fw.GetViewMgr()) view->OnNavigatorRemoved();
    if (CZUpdateScheduler* scheduler = m_fw.GetScheduler()) scheduler->RemoveProcessor(&processor);
    if (wasEnabled)
        if (CZGeomModelingMgr* m = m_fw.GetModelingMgr()) m->OnProcessorDeactivated(&processor);
    // Comes last, when the scheduler has already let the processor go, because the update counts
    // only writers that are still active.
    UpdateGroupCnsChannelsFor(&processor, kRemoved);
}

void CZFrameworkProcessors::OnProcessorDestroying(CZProcessor& processor) {
    // A generator's geometry keeps its shape from now on.
    if (!processor.IsKindOf(zcid::kGeometryGenerator)) return;
    // A modifier whose target is missing or is no CZGeometry is passed over, and a geometry
    // already frozen is not set again.
    if (auto* modifier = dynamic_cast<IZGeomModifier*>(&processor))
        if (auto* geometry = dynamic_cast<CZGeometry*>(modifier->GetTargetGeometry());
            geometry && !geometry->IsFrozen())
            geometry->SetFrozen(true);
}

// Destroys the processor through the universe, unlike UnregisterProcessor, which only takes it off
// the lists. Without a universe nothing happens.
void CZFrameworkProcessors::RemoveProcessor(CZProcessor* processor) {
    if (CZUniverse* universe = m_fw.GetUniverse()) universe->DestroyProcessorNow(processor);
}

// A processor that is already active returns early, so the modeling manager hears of one
// activation per change. The scheduler may leave the processor inactive, which is why the flag is
// read again before anyone is told.
void CZFrameworkProcessors::EnableProcessor(CZProcessor* processor) {
    if (!processor || processor->IsActive()) return;
    CZUpdateScheduler* scheduler = m_fw.GetScheduler();
    if (!scheduler) return;
    scheduler->EnableProcessor(processor);
    if (!processor->IsActive()) return;  // the graph is reading a stream
    if (CZGeomModelingMgr* m = m_fw.GetModelingMgr()) m->OnProcessorActivated(processor);
    UpdateGroupCnsChannelsFor(processor, kEnabled);
}

void CZFrameworkProcessors::DisableProcessor(CZProcessor* processor) {
    if (!processor || !processor->IsActive()) return;
    CZUpdateScheduler* scheduler = m_fw.GetScheduler();
    if (!scheduler) return;
    scheduler->DisableProcessor(processor);
    // Told only after the scheduler has switched the processor off; the channel update that
    // follows can then give channels back to the group constraint.
    if (CZGeomModelingMgr* m = m_fw.GetModelingMgr()) m->OnProcessorDeactivated(processor);
    UpdateGroupCnsChannelsFor(processor, kDisabled);
}

// ---------------------------------------------------------------------------
// Pose mixers

CZProcessor* CZFrameworkProcessors::GetPoseMixer(CZEntity* entity, int32_t priority, bool create) {
    // Finds the mixer of exactly this priority among the processors that write to the entity;
    // mixers of other priorities on the same pose are separate and are passed over. With create
    // false a missing mixer gives null and changes nothing, which suits callers that only want to
    // inspect. Null also comes back for an entity that is no IO entity or when no usable mixer can
    // be made, so callers check the result.
    if (!entity || !entity->IsKindOf(zcid::kIOEntity)) return nullptr;
    const auto& writers = static_cast<CZIOEntity*>(entity)->GetOutputProcessors();
    for (int32_t i = 0; i < writers.GetCount(); ++i) {
        auto* p = static_cast<CZProcessor*>(static_cast<CZEntity*>(writers[i]));
        if (p && p->IsKindOf(zcid::kPoseMixer) && MixerPriority(p) == priority) return p;
    }
    if (!create) return nullptr;
    CZProcessor* mixer = m_fw.Lifecycle().CreateProcessor(zcid::kPoseMixer);
    auto* setup = dynamic_cast<IZPoseMixer*>(mixer);
    if (!setup) {
        m_fw.Lifecycle().DeleteEntity(mixer);
        return nullptr;
    }
    // Target and priority are set before the mixer is added, so it joins already tied to its pose
    // and later lookups by priority find it.
    setup->SetTarget(entity, priority);
    m_fw.Lifecycle().AddProcessor(mixer, true);
    return mixer;
}

// Removes the pose mixers on this entity that have no contributors left. Call it after outputs
// have moved away, since a mixer still being fed is kept. The answer is true once a removal was
// asked for.
bool CZFrameworkProcessors::RemoveUnusedPoseMixers(CZEntity* entity) {
    if (!entity || !entity->IsKindOf(zcid::kIOEntity)) return false;
    auto* io = static_cast<CZIOEntity*>(entity);
    bool removed = false;
    // The index stays put after a removal because the next entry slides into its place. With
    // writers A (unused), B (in use) and C (unused), index 0 removes A, then keeps B and steps to
    // 1, where C is removed and the walk ends.
    for (int32_t i = 0; i < io->GetOutputProcessors().GetCount();) {
        auto* p = static_cast<CZProcessor*>(static_cast<CZEntity*>(io->GetOutputProcessors()[i]));
        auto* mixer = dynamic_cast<IZPoseMixer*>(p);
        if (p && p->IsKindOf(zcid::kPoseMixer) && mixer && mixer->GetContributorCount() == 0) {
            const int32_t before = io->GetOutputProcessors().GetCount();
            RemoveProcessor(p);
            removed = true;
            // The walk goes on at the same place; a mixer that stays listed
            // is stepped over so that the walk ends.
            if (io->GetOutputProcessors().GetCount() >= before) ++i;
            continue;
        }
        ++i;
    }
    return removed;
}

// Brings a processor's outputs back in line with its priority. A processor of priority 2000 whose
// output sits on a mixer of priority 5000 is moved to the 2000 mixer of the same pose, made if
// needed, and the old mixer goes if nothing else feeds it. Processors that are not mixable skip
// the move and are only relinked in the graph.
void CZFrameworkProcessors::RebindProcessorMixers(CZProcessor* processor) {
    if (!processor) return;
    CZPDG* graph = m_fw.GetGraph();
    if (processor->IsKindOf(zcid::kMixableProcessor)) {
        auto* output = static_cast<CZMixableProcessor*>(processor);
        // The outputs as they are before any moves.
        std::vector<CZEntityAddr> mixers;
        mixers.reserve(static_cast<size_t>(processor->GetOutputCount()));
        for (int32_t i = 0; i < processor->GetOutputCount(); ++i) {
            const ZProcessorPort port = ZGetOutputPort(*processor, i);
            auto* old = dynamic_cast<CZProcessor*>(port.entity);
            if (old && old->IsKindOf(zcid::kPoseMixer) && MixerPriority(old) != processor->GetPriority())
                mixers.emplace_back(old);
        }
        for (const CZEntityAddr& link : mixers) {
            auto* old = static_cast<CZProcessor*>(link.GetEntity());
            auto* oldMixer = dynamic_cast<IZPoseMixer*>(old);
            // A mixer on the list may be gone by now, removed in an earlier round; its link then
            // gives null.
            if (!old || !oldMixer) continue;
            CZEntity* pose = oldMixer->GetTargetPose();
            CZProcessor* target = GetPoseMixer(pose, processor->GetPriority(), true);
            // The output on the target's pose (the old mixer's) moves to it.
            if (target && output->SetOutputMixer(target, true) && graph) graph->RelinkProcessor(processor);
            // Only after the move can the old mixer's contributor count have dropped to 0, so the
            // clean-up has to follow it.
            RemoveUnusedPoseMixers(pose);
        }
    }
    // Relinks even when no mixer changed, so the graph follows the processor's present outputs in
    // each case.
    if (graph) graph->RelinkProcessor(processor);
    UpdateGroupCnsChannelsFor(processor, kRebound);
}

void CZFrameworkProcessors::CollectStickyCns(CZEntity& pose, CZProcessorPtrFArray& out) {
    ZCollectStickyCns(&pose, out);
}

// Anything that is not a constraint counts as satisfied, so callers need not sort processors
// first.
bool CZFrameworkProcessors::IsSatisfied(CZProcessor& constraint) {
    if (!constraint.IsKindOf(zcid::kConstraint)) return true;
    return static_cast<CZConstraint&>(constraint).IsSatisfied();
}

CZEntity* CZFrameworkProcessors::GetMixerPose(CZProcessor& poseMixer) {
    auto* mixer = dynamic_cast<IZPoseMixer*>(&poseMixer);
    return mixer ? mixer->GetTargetPose() : nullptr;
}

void CZFrameworkProcessors::RetargetMixerAnimDrivers(CZObject* object, CZObject* composite) {
    auto* group = dynamic_cast<CZCompositeObject*>(composite);
    // Only composite mode 1 retargets; in other modes, or when the object has no pose, the drivers
    // keep their reference.
    if (!object || !group || group->GetCompositeMode() != 1 || !object->GetKS()) return;
    for (int32_t priority : kRetargetPriorities) {
        // Looked up without creating: an object with no mixer at this priority has no drivers to
        // retarget there. The mixer is itself an IO entity, so its output processors are the ones
        // writing into it.
        auto* mixer = static_cast<CZIOEntity*>(GetPoseMixer(object->GetKS(), priority, false));
        if (!mixer) continue;
        // Collected first: a new reference rebinds the driver, which may move
        // it to another mixer and delete this one once nothing feeds it.
        std::vector<CZEntityAddr> drivers;
        const auto& feeding = mixer->GetOutputProcessors();
        for (int32_t i = 0; i < feeding.GetCount(); ++i) {
            CZEntity* d = feeding[i];
            if (d && d->IsKindOf(zcid::kBaseKSAnimDriver)) drivers.emplace_back(d);
        }
        for (const CZEntityAddr& link : drivers) {
            if (auto* ref = dynamic_cast<IZPoseDriverReference*>(link.GetEntity()))
                ref->SetReference(group->GetKS());
        }
    }
}

// Moves the constraints that feed the old pose's mixers over to the new pose, each keeping its
// priority: one that fed the 5000 mixer of the old pose ends on the 5000 mixer of the new one.
// Nothing happens when either object lacks a pose or both share one. Other processors feeding the
// old mixers stay where they are.
void CZFrameworkProcessors::HandOverPoseConstraints(CZObject* from, CZObject* to) {
    CZFullKS* oldPose = from ? from->GetKS() : nullptr;
    CZFullKS* newPose = to ? to->GetKS() : nullptr;
    if (!oldPose || !newPose || oldPose == newPose) return;
    // Collected first: handing over changes the lists walked.
    std::vector<CZEntityAddr> constraints;
    // Two levels are walked: the processors writing to the pose, and for each pose mixer among
    // them, the processors writing to that mixer.
    const auto& writers = oldPose->GetOutputProcessors();
    for (int32_t i = 0; i < writers.GetCount(); ++i) {
        auto* mixer = static_cast<CZEntity*>(writers[i]);
        if (!mixer || !mixer->IsKindOf(zcid::kPoseMixer)) continue;
        const auto& feeding = static_cast<CZIOEntity*>(mixer)->GetOutputProcessors();
        for (int32_t k = 0; k < feeding.GetCount(); ++k) {
            auto* p = static_cast<CZProcessor*>(static_cast<CZEntity*>(feeding[k]));
            if (p && p->IsConstraint() && p->IsKindOf(zcid::kMixableProcessor)) constraints.emplace_back(p);
        }
    }
    CZPDG* graph = m_fw.GetGraph();
    for (const CZEntityAddr& link : constraints) {
        auto* constraint = static_cast<CZMixableProcessor*>(link.GetEntity());
        if (!constraint) continue;
        CZProcessor* target = GetPoseMixer(newPose, constraint->GetPriority(), true);
        // The graph is relinked only when SetOutputMixer reports success, one constraint at a
        // time.
        if (target && constraint->SetOutputMixer(target, true) && graph) graph->RelinkProcessor(constraint);
    }
    // Runs after the whole loop, as a mixer can be fed by several constraints and is unused only
    // when the last has left.
    RemoveUnusedPoseMixers(oldPose);
    UpdateGroupCnsChannels(newPose);
}

// ---------------------------------------------------------------------------
// Pose edits

void CZFrameworkProcessors::StartPoseEdit(CZEntity* pose, CZParamID id, const CZTypedValue& value) {
    if (!pose || !pose->IsKindOf(zcid::kFullKS)) return;
    const CZVector3* vector = value.GetVct3();
    const CZOrientation* orientation = value.GetOri();
    // The parameter and the type of the value must agree: position and scale need a vector,
    // orientation needs an orientation. Checking this first means a mismatch creates neither a
    // mixer nor a driver.
    const bool usable = (id == CZFullKS::kPosition && vector) || (id == CZFullKS::kScale && vector) ||
                        (id == CZFullKS::kOrientation && orientation);
    if (!usable) return;
    // The edit goes through the mixer of the group priority, which UpdateGroupCnsChannels does not
    // count, so this mixer switches off no channel of the group constraint.
    CZProcessor* mixer = GetPoseMixer(pose, kGroupMixerPriority, true);
    if (!mixer) return;
    CZProcessor* driver = m_fw.Lifecycle().CreateProcessor(zcid::kKSEditDriver);
    auto* edit = dynamic_cast<IZPoseEditDriver*>(driver);
    if (!edit) {
        m_fw.Lifecycle().DeleteEntity(driver);
        return;
    }
    // Old edits are cleared and the one target slot is made before index 0 is used. A single
    // channel is then set, and the driver is added last, when it is complete.
    edit->ClearEdits();
    edit->SetTargetCount(1);
    edit->SetTarget(0, mixer);
    if (id == CZFullKS::kPosition)
        edit->SetPosition(0, *vector);
    else if (id == CZFullKS::kScale)
        edit->SetScale(0, *vector);
    else
        edit->SetEulerOrientation(0, orientation->GetEuler());
    m_fw.Lifecycle().AddProcessor(driver, true);
}

// ---------------------------------------------------------------------------
// Group constraint

void CZFrameworkProcessors::UpdateGroupCnsChannelsFor(CZProcessor* processor, int32_t reason) {
    if (!processor) return;
    // Processors that prefer their predecessor first are skipped, except after a rebind; a group
    // constraint is skipped even then.
    if (processor->PrefersPredecessorFirst()) {
        if (reason != kRebound || processor->IsKindOf(zcid::kGroupCns)) return;
    }
    // Each output is traced to a pose: directly when it is one, or through the target of a rigid
    // body simulator or pose mixer. Outputs that lead to no pose are passed over.
    for (int32_t i = 0; i < processor->GetOutputCount(); ++i) {
        CZEntity* out = ZGetOutputPort(*processor, i).entity;
        CZEntity* pose = nullptr;
        if (out && out->IsKindOf(zcid::kFullKS))
            pose = out;
        else if (out && (out->IsKindOf(zcid::kRigidBodySimulator) || out->IsKindOf(zcid::kPoseMixer)))
            if (auto* driver = dynamic_cast<IZPoseChannelDriver*>(out)) pose = driver->GetTargetPose();
        if (!pose) continue;
        // Only the pose of an object nested in a composite object.
        const IZObjectSupraList* owners = ZGetOwnerList(pose);
        // Just the first owner and that owner's first parent are looked at. An object without a
        // parent, or placed directly in the world, is left alone.
        CZEntity* owner = owners ? owners->GetOwnerAt(0) : nullptr;
        if (!owner || !owner->IsKindOf(zcid::kObject)) continue;
        const auto* object = static_cast<CZObject*>(owner);
        const CZObject* parent = object->GetParentAt(0);
        if (!parent || parent->IsWorld()) continue;
        UpdateGroupCnsChannels(pose);
    }
}

// Recomputes the group constraint's three channel switches from the pose's present writers rather
// than adjusting them by one change, so it can be called again at any time with the same result. A
// pose without a group constraint returns at once.
void CZFrameworkProcessors::UpdateGroupCnsChannels(CZEntity* pose) {
    auto* channels = dynamic_cast<IZPoseCnsSetup*>(ZFindGroupCns(pose));
    if (!channels) return;
    bool boneNote = false;
    if (const IZObjectSupraList* owners = ZGetOwnerList(pose))
        if (auto* bone = dynamic_cast<IZChainBoneMode*>(owners->GetOwnerAt(0))) {
            // The mode of the pose's first owner is boiled down to one flag, which each driver
            // receives when asked for its channels.
            const int32_t mode = bone->GetChainMode();
            boneNote = mode == 2 || mode == 4;
        }
    int32_t driven = 0;
    const auto& writers = static_cast<CZIOEntity*>(pose)->GetOutputProcessors();
    // Channels gather as bits, and the walk stops early once all are taken, since further writers
    // could add nothing. Inactive writers are skipped, so disabling a driver frees its channels on
    // the next update.
    for (int32_t i = 0; i < writers.GetCount() && driven != zposechannel::kAll; ++i) {
        auto* p = static_cast<CZProcessor*>(static_cast<CZEntity*>(writers[i]));
        if (!p || !p->IsActive()) continue;
        if (p->IsKindOf(zcid::kRigidBodySimulator) ||
            (p->IsKindOf(zcid::kPoseMixer) && p->GetPriority() != kGroupMixerPriority)) {
            if (auto* driver = dynamic_cast<IZPoseChannelDriver*>(p))
                driven |= driver->GetDrivenChannels(boneNote);
        }
    }
    // A channel stays with the group constraint only if its bit is clear. If other writers drive
    // position alone, position is switched off while orientation and scale stay on; with no such
    // writer all three are on.
    channels->SetPositionEnabled((driven & zposechannel::kPosition) == 0);
    channels->SetOrientationEnabled((driven & zposechannel::kOrientation) == 0);
    channels->SetScaleEnabled((driven & zposechannel::kScale) == 0);
}

// ---------------------------------------------------------------------------
// Clock

namespace {
// Calls the given function on the actions of the current world that have a life cycle; entities
// without one, and links that have gone null since the copy, are skipped. No universe or no
// current world means nobody is told.
template <typename F>
void TellActions(CZUniverse* universe, F&& tell) {
    CZWorld* world = universe ? universe->GetCurrentWorld() : nullptr;
    if (!world) return;
    // Copied: an action told may change the list.
    std::vector<CZEntityAddr> actions;
    actions.reserve(static_cast<size_t>(world->GetActions().GetCount()));
    for (int32_t i = 0; i < world->GetActions().GetCount(); ++i) actions.emplace_back(world->GetActions()[i]);
    for (const CZEntityAddr& a : actions)
        if (IZActionLifecycle* life = ZAsActionLifecycle(a.GetEntity())) tell(*life);
}
}  // namespace

void CZFrameworkProcessors::StartClock() {
    CZClock* clock = m_fw.GetClock();
    // A clock that already runs returns here, so actions are not told of the same start twice.
    if (!clock || clock->IsPlaying()) return;
    clock->SetBool(CZClock::kPlayingParam, true);  // the pending step becomes 0
    // Actions are told after the parameter is set, so one that asks the clock finds its new state.
    TellActions(m_fw.GetUniverse(), [](IZActionLifecycle& a) { a.OnClockStarted(); });
}

// Mirrors StartClock: a clock already at rest is left alone, and the actions hear of the stop once
// the playing parameter is off.
void CZFrameworkProcessors::StopClock() {
    CZClock* clock = m_fw.GetClock();
    if (!clock || !clock->IsPlaying()) return;
    clock->SetBool(CZClock::kPlayingParam, false);
    TellActions(m_fw.GetUniverse(), [](IZActionLifecycle& a) { a.OnClockStopped(); });
}
