#pragma once
// IZAnimationServices: pose edits, pose mixers and the constraints that
// feed them (the animation layer, with the interaction layer's drags).
#include "scene/entity/EntityPtrArrays.h"
#include "scene/entity/ParamID.h"

#include <cstdint>

class CZEntity;
class CZObject;
class CZProcessor;
class CZTypedValue;

class IZAnimationServices {
public:
    virtual ~IZAnimationServices() = default;

    // A page script moved a pose: an edit driver (class 97) with no earlier
    // edits takes the pose's mixer of role 1000 as its one target and the
    // pending position (20002000), orientation (20002004, as Euler angles)
    // or scale (20002005), and is added enabled. Other parameters make none.
    virtual void StartPoseEdit(CZEntity* pose, CZParamID id, const CZTypedValue& value) = 0;
    // The pose mixer of the pose for a role, created and added on request;
    // null when there is none.
    virtual CZProcessor* GetPoseMixer(CZEntity* pose, int32_t role, bool create) = 0;
    // A mixable processor whose priority or ports changed: each output on a
    // pose mixer of another priority moves to the pose's mixer of the
    // processor's priority (made when missing; mixers left without writers
    // go), and the graph relinks the processor.
    virtual void RebindProcessorMixers(CZProcessor* processor) = 0;
    // Removes the pose's mixers that no processor writes any more; true
    // when one went.
    virtual bool RemoveUnusedPoseMixers(CZEntity* pose) = 0;
    // Points the pose-mixer animation drivers of the object at its new place.
    virtual void RetargetMixerAnimDrivers(CZObject* object, CZObject* newParent) = 0;
    // Every constraint feeding a pose mixer of from's pose (a curve
    // constraint only when its own flag permits) is given to's pose instead.
    virtual void HandOverPoseConstraints(CZObject* from, CZObject* to) = 0;

    // What the dependency graph needs when a drag breaks sticky constraints:
    // the pose (CZFullKS) that a pose mixer (class id 120) drives, null when
    // none; every sticky constraint that writes one of the pose's mixers;
    // whether a constraint is satisfied (CZConstraint::IsSatisfied).
    virtual CZEntity* GetMixerPose(CZProcessor& poseMixer) = 0;
    virtual void CollectStickyCns(CZEntity& pose, CZProcessorPtrFArray& out) = 0;
    virtual bool IsSatisfied(CZProcessor& constraint) = 0;
};
