#pragma once
// What the scene layer calls on the animation layer's drivers. The driver
// classes live higher up the layer ladder and implement this interface
// beside their processor base; scene code reaches it from the processor
// with ZAsAnimDriver.
#include "foundation/ClassIds.h"
#include "scene/Processor.h"

namespace zanim {
inline constexpr int32_t kAnimDriverClassID = zcid::kAnimDriver;
inline constexpr int32_t kGeomAnimDriverClassID = zcid::kGeomAnimDriver;
inline constexpr int32_t kPoseCnsClassID = zcid::kPoseCns;
inline constexpr int32_t kParticleSimulatorClassID = zcid::kParticleSimulator;
inline constexpr int32_t kPoseMixerClassID = zcid::kPoseMixer;
inline constexpr int32_t kKeyedAnimMapClassID = zcid::kKeyedAnimMap;
}  // namespace zanim

class IZAnimDriver {
public:
    virtual ~IZAnimDriver() = default;
    // The entity (or pose mixer) the driver writes; for a geometry animation
    // driver (class 90) the geometry it animates.
    virtual CZEntity* GetTargetEntity() const = 0;
};

// The driver interface of a processor; null when it is no animation driver.
inline IZAnimDriver* ZAsAnimDriver(CZProcessor* processor) {
    return processor && processor->IsKindOf(zanim::kAnimDriverClassID)
               ? dynamic_cast<IZAnimDriver*>(processor)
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
};
