#pragma once
// What the scene layer calls on the animation layer's drivers. The driver
// classes live higher up the layer ladder and implement this interface
// beside their processor base; scene code reaches it from the processor
// with ZAsAnimDriver.
#include "foundation/runtime/ClassIds.h"
#include "scene/entity/ParamID.h"
#include "scene/processing/Processor.h"

class CZOrientation;
class CZVector3;

namespace zanim {
inline constexpr int32_t kAnimDriverClassID = zcid::kAnimDriver;
inline constexpr int32_t kGeomAnimDriverClassID = zcid::kGeomAnimDriver;
inline constexpr int32_t kPoseCnsClassID = zcid::kPoseCns;
inline constexpr int32_t kParticleSimulatorClassID = zcid::kParticleSimulator;
inline constexpr int32_t kPoseMixerClassID = zcid::kPoseMixer;
inline constexpr int32_t kKeyedAnimMapClassID = zcid::kKeyedAnimMap;
inline constexpr int32_t kKeyedAnimMapKeyedClassID = zcid::kKeyedAnimMapKeyed;
inline constexpr int32_t kMovieRendererClassID = zcid::kMovieRenderer;
// The priority of the pose mixer a pose's group constraint writes.
inline constexpr int32_t kGroupMixerPriority = 1000;
}  // namespace zanim

class IZAnimDriver {
public:
    virtual ~IZAnimDriver() = default;
    // The entity (or pose mixer) the driver writes; for a geometry animation
    // driver (class 90) the geometry it animates.
    virtual CZEntity* GetTargetEntity() const = 0;
};

// What the actions that play animations do with a driver (class 82).
class IZAnimDriverPlay {
public:
    virtual ~IZAnimDriverPlay() = default;
    // The keyed map it plays, and the parameter it writes on its target
    // entity (the absolute channel of a pose driver, 10300006 for a
    // geometry driver).
    virtual CZEntity* GetAnimMap() const = 0;
    virtual CZParamID GetTargetParam() const = 0;
    // Holds the map time where it is (the driver keeps writing that value).
    virtual void Pause() = 0;
    // Plays again: with resume the held time goes on; without, the map time
    // jumps back to the unpaused mapping of the input time.
    virtual void Resume(bool resume) = 0;
    virtual bool IsPaused() const = 0;
    virtual void SetForward(bool forward) = 0;
    virtual bool IsForward() const = 0;
    // The input time at which the map's start plays forward.
    virtual void SetStartOffset(float offset) = 0;
    virtual float GetStartOffset() const = 0;
    // Input times at which playing starts and ends, and their distance.
    virtual float GetStartInputTime() const = 0;
    virtual float GetEndInputTime() const = 0;
    virtual float GetPlayDuration() const = 0;
    // Writes the value of the map's start (end) once.
    virtual void EvaluateAtStart() = 0;
    virtual void EvaluateAtEnd() = 0;
    // End modes 0..5 (0 hold, 2 loop, 5 stop with a finished event).
    virtual int32_t GetAfterMode() const = 0;
    virtual void SetAfterMode(int32_t mode) = 0;
    virtual void SetBeforeMode(int32_t mode) = 0;
    // Read when an old stream's hold modes become stop modes.
    virtual int32_t GetBeforeMode() const = 0;
    // The flag that keeps the driver from hearing of interactive edits
    // (the processor's ListensToEdits answers its negation).
    virtual bool IgnoresEdits() const = 0;
    virtual void SetIgnoresEdits(bool on) = 0;
};

// The play interface of a processor; null when it is no animation driver.
inline IZAnimDriverPlay* ZAsAnimDriverPlay(CZProcessor* processor) {
    return processor && processor->IsKindOf(zanim::kAnimDriverClassID)
               ? dynamic_cast<IZAnimDriverPlay*>(processor)
               : nullptr;
}

// The driver interface of a processor; null when it is no animation driver.
inline IZAnimDriver* ZAsAnimDriver(CZProcessor* processor) {
    return processor && processor->IsKindOf(zanim::kAnimDriverClassID)
               ? dynamic_cast<IZAnimDriver*>(processor)
               : nullptr;
}

// A keyed animation map (class 133) as actions edit it: its key count, key
// times, and the vector and orientation key values a pose switch writes.
// Other key values go through the map's parameter 10100003 (the element
// names the key).
class IZKeyedAnimMap {
public:
    virtual ~IZKeyedAnimMap() = default;
    virtual int32_t GetKeyCount() const = 0;
    // Key i to time t (a negative time becomes 0; with snap, t goes to the
    // nearest tenth), reordering the keys; false when another key has that
    // time or i names no key.
    virtual bool SetKeyTime(int32_t i, float t, bool snap) = 0;
    // The value of key i of a 3-vector (orientation) map; false on maps of
    // other kinds, for a key whose value lives in a shared table, and for
    // an index that names no key.
    virtual bool SetKeyVct3(int32_t, const CZVector3&) { return false; }
    virtual bool SetKeyOri(int32_t, const CZOrientation&) { return false; }
};

// The keyed-map interface of an entity; null when it is no keyed map.
inline IZKeyedAnimMap* ZAsKeyedAnimMap(CZEntity* entity) {
    return entity && entity->IsKindOf(zcid::kKeyedAnimMapKeyed) ? dynamic_cast<IZKeyedAnimMap*>(entity)
                                                                : nullptr;
}

// The particle simulator (processor class 118) as stream conversion uses
// it: an old simulator is given the particle system made for it.
class IZParticleSimulatorLink {
public:
    virtual ~IZParticleSimulatorLink() = default;
    // Links the simulator and the particle system both ways.
    virtual void SetParticleSystem(CZEntity* particleSystem) = 0;
    virtual CZEntity* GetParticleSystem() const = 0;
    // The reference the simulator emits from (its pose constraint's reference).
    virtual CZEntity* GetReference() const = 0;
};

// The pose constraint (class 71) that holds the object an old particle
// simulator's shape hangs from.
class IZPoseCnsSetup {
public:
    virtual ~IZPoseCnsSetup() = default;
    virtual void Setup(CZEntity* reference, CZProcessor* poseMixer, int32_t flag) = 0;
    virtual void SetPositionEnabled(bool on) = 0;
    virtual void SetOrientationEnabled(bool on) = 0;
    virtual void SetScaleEnabled(bool on) = 0;
    // The offsets the constraint keeps to its reference are captured again
    // from the pose as it is now, after the pose parameter id (20002000-
    // 20002003 position, 20002004 orientation, 20002005-20002008 scale,
    // 20002010-20002012 the pairs; another id captures none) or the whole
    // pose was set directly.
    virtual void RecaptureOffsets(CZParamID id) = 0;
    virtual void RecaptureAllOffsets() = 0;
};

// The group constraint (class 66) of a pose: the constraint that writes the
// pose's pose mixer of priority 1000; null when the pose has none.
CZProcessor* ZFindGroupCns(CZEntity* pose);

// Pose channels a processor drives, as bits.
namespace zposechannel {
inline constexpr int32_t kPosition = 1;
inline constexpr int32_t kOrientation = 2;
inline constexpr int32_t kScale = 4;
inline constexpr int32_t kAll = kPosition | kOrientation | kScale;
}  // namespace zposechannel

// A processor that drives one pose as a whole: the rigid-body simulator
// (class 117) and the pose mixer (class 120).
class IZPoseChannelDriver {
public:
    virtual ~IZPoseChannelDriver() = default;
    // The pose (CZFullKS) it drives, or null.
    virtual CZEntity* GetTargetPose() const = 0;
    // The channels it drives (zposechannel bits). A pose mixer answers for
    // its enabled contributors; boneNote says that the pose belongs to a
    // kinematic-chain bone in mode 2 or 4.
    virtual int32_t GetDrivenChannels(bool boneNote) const = 0;
};

// The pose mixer (class 120): the processors that write one pose at one
// priority accumulate into it.
class IZPoseMixer : public IZPoseChannelDriver {
public:
    virtual void SetTarget(CZEntity* pose, int32_t priority) = 0;
    virtual int32_t GetContributorCount() const = 0;
};

// A writer of a pose that may hold the pose's base snapshot (a CZPoseRecord
// the pose is compared with after each commit): the pose mixer (class 120)
// and the rigid-body simulator (class 117). At most one writer of a pose
// holds one; ZUpdateBasePoseOwner elects it.
class IZBasePoseHolder {
public:
    virtual ~IZBasePoseHolder() = default;
    virtual bool HoldsBaseSnapshot() const = 0;
    // Takes a snapshot of the pose when it holds none yet.
    virtual void TakeBaseSnapshot() = 0;
    virtual void FreeBaseSnapshot() = 0;
};

// A pose driver (class 91) whose motion is relative to a reference pose.
class IZPoseDriverReference {
public:
    virtual ~IZPoseDriverReference() = default;
    // A pose (CZFullKS) or null; null also turns relative off.
    virtual void SetReference(CZEntity* pose) = 0;
    virtual CZEntity* GetReference() const = 0;
    // Refused (nothing happens) when on and no reference is set.
    virtual void SetRelative(bool on) = 0;
    virtual bool IsRelative() const = 0;
};

// A kinematic-chain bone's chain mode.
class IZChainBoneMode {
public:
    virtual ~IZChainBoneMode() = default;
    virtual int32_t GetChainMode() const = 0;
};

// Resources a processor may be the last user of: an animation driver's map
// (class 82), a texture projector's target material (class 122).
class IZProcessorResources {
public:
    virtual ~IZProcessorResources() = default;
    virtual CZEntity* GetAnimMap() const { return nullptr; }
    virtual CZEntity* GetTargetMaterial() const { return nullptr; }
};

// The pose edit driver (class 97): pending position, orientation and scale
// per target pose, fed every evaluation into each target's pose mixer of
// priority 1000. Page-script pose writes and the drag actions use it.
class IZPoseEditDriver {
public:
    virtual ~IZPoseEditDriver() = default;
    // Drops the pending flags (values and targets stay).
    virtual void ClearEdits() = 0;
    // Grows the target list to n (new targets null).
    virtual void SetTargetCount(int32_t n) = 0;
    // Target i becomes the pose mixer (class 120); out of range: nothing.
    virtual void SetTarget(int32_t i, CZProcessor* poseMixer) = 0;
    virtual void SetPosition(int32_t i, const CZVector3& position) = 0;
    // Radians, as CZOrientation::SetEuler takes them.
    virtual void SetEulerOrientation(int32_t i, const CZVector3& euler) = 0;
    virtual void SetScale(int32_t i, const CZVector3& scale) = 0;
};

// The movie renderer (processor class 123) a play-movie action makes for
// itself: it keeps its movie's time in step with the universe clock, and
// each tick hands the action's loop flag and volume to the movie buffer.
class IZMovieRenderer {
public:
    virtual ~IZMovieRenderer() = default;
    // The action whose loop flag and volume it hands on (an entity of class
    // 183), and the movie (class 128) it plays.
    virtual void SetSource(CZEntity* action, CZEntity* movie) = 0;
    virtual void SetMovie(CZEntity* movie) = 0;
    // Sets the playing flag. (Named apart from the processor's own Start
    // and Stop, which the graph calls when it enables and disables it.)
    virtual void StartMovie() = 0;
    // Clears the playing flag and the time offsets.
    virtual void StopMovie() = 0;
    // Remembers the clock time; ResumeMovie adds the time since to the
    // offset.
    virtual void PauseMovie() = 0;
    virtual void ResumeMovie() = 0;
    // The clock time at which the movie's start plays.
    virtual void SetStartTime(float t) = 0;
    // The clock started: resumes the movie when the renderer itself paused
    // it, and forgets that it did.
    virtual void ResumeOwnPause() = 0;
    // The clock stopped: pauses the movie when its buffer plays, marking
    // that the renderer paused it.
    virtual void PauseForClock() = 0;
};

inline IZMovieRenderer* ZAsMovieRenderer(CZProcessor* processor) {
    return processor && processor->IsKindOf(zanim::kMovieRendererClassID)
               ? dynamic_cast<IZMovieRenderer*>(processor)
               : nullptr;
}
