#pragma once
// The framework's processor, pose and clock services: processors are put
// into a world and into the dependency graph, taken out again, switched on
// and off; the pose mixer through which several processors drive one pose
// is found or made; the universe clock is started and stopped. Whenever the
// set of processors driving a nested object's pose changes, the group
// constraint of that object is told which pose channels remain free for it.
#include "scene/services/AnimationServices.h"
#include "scene/services/SchedulerServices.h"

#include <cstdint>

class CZFramework;

class CZFrameworkProcessors : public IZSchedulerServices, public IZAnimationServices {
public:
    // Update reasons told to the group-constraint update.
    enum Reason : int32_t { kAdded = 0, kRemoved = 1, kEnabled = 2, kDisabled = 3, kRebound = 4 };

    explicit CZFrameworkProcessors(CZFramework& framework) : m_fw(framework) {}

    // The world takes the processor, the graph registers it (enabled on
    // request), the animation manager lists a driver; outside stream reading
    // the modelling manager and the group constraint are told.
    void AddProcessorToWorld(CZProcessor* processor, int32_t worldIndex, bool enable);
    // Out of every manager and its world; not deleted.
    void UnregisterProcessor(CZProcessor* processor) override;
    // The managers' side: out of the scheduler, the animation, view and
    // modelling managers, and the group constraint told. The universe's
    // listener calls it as the processor leaves its world's list.
    void ForgetProcessor(CZProcessor& processor);
    // The universe is about to destroy the processor: a geometry
    // generator's geometry is frozen.
    void OnProcessorDestroying(CZProcessor& processor);
    // Detaches, unregisters and deletes a processor and what only it used
    // (the universe's DestroyProcessorNow).
    void RemoveProcessor(CZProcessor* processor) override;
    // Nothing when already enabled (disabled).
    void EnableProcessor(CZProcessor* processor) override;
    void DisableProcessor(CZProcessor* processor) override;
    // A mixable processor moves its outputs to the mixers of its priority.
    void RebindProcessorMixers(CZProcessor* processor) override;
    // Whether the graph is reading a stream (processors then join quietly).
    bool IsStreaming() const;

    // ---- Pose mixers ---------------------------------------------------------------
    CZProcessor* GetPoseMixer(CZEntity* entity, int32_t priority, bool create) override;
    // Removes the entity's mixers without contributors; true when one went.
    bool RemoveUnusedPoseMixers(CZEntity* entity) override;
    void RetargetMixerAnimDrivers(CZObject* object, CZObject* composite) override;

    // ---- Group constraint ------------------------------------------------------------
    void UpdateGroupCnsChannelsFor(CZProcessor* processor, int32_t reason);
    void UpdateGroupCnsChannels(CZEntity* pose);

    // ---- Clock -----------------------------------------------------------------------
    // The clock starts (stops) when it is not playing (playing); then every
    // action of the current world is told, in list order.
    void StartClock() override;
    void StopClock() override;

    // ---- Scheduler role ---------------------------------------------------------------
    bool IsInteractive() override;
    void ForceImmediateUpdate(bool rebuild) override;
    void DiscardInteractiveProcessors() override;
    void PauseViewers() override;
    void ResumeViewers() override;
    void RunGraphUpdate() override;
    bool HasInteractiveProcessorCopy2() override;
    bool IsInteractiveSuspended() override;
    void SuspendInteractive() override;
    void ResumeInteractive() override;
    void PauseTimer() override;
    void ResumeTimer() override;
    // Every procedural geometry the modelling manager knows that is not
    // frozen is rebuilt from its parameters (after a stream was read, so
    // that generated meshes match the parameters the stream set).
    void RegenerateEditableGeometry() override;
    void RestartFrameTiming() override;
    void RearmTimer() override;
    CZProcessor* GetCurrentInteractiveProcessor() override;
    bool IsAutomaticClockControl() override;
    void CountActiveProcessor(CZProcessor* processor, bool on) override;

    // ---- Animation role: what is not the framework's ----------------------------------
    // A pose edit driver (class 97) on the pose's 1000-priority mixer with
    // the written position, orientation (as Euler angles) or scale.
    void StartPoseEdit(CZEntity* pose, CZParamID id, const CZTypedValue& value) override;
    // Every constraint writing a pose mixer of from's pose moves to to's
    // mixer of the constraint's priority; mixers left without writers go.
    void HandOverPoseConstraints(CZObject* from, CZObject* to) override;
    CZEntity* GetMixerPose(CZProcessor& poseMixer) override;
    // ZCollectStickyCns of the pose.
    void CollectStickyCns(CZEntity& pose, CZProcessorPtrFArray& out) override;
    // CZConstraint::IsSatisfied; a processor that is no constraint is.
    bool IsSatisfied(CZProcessor& constraint) override;

private:
    CZFramework& m_fw;
};
