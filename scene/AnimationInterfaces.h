#pragma once
// What the scene layer calls on the animation layer's drivers. The driver
// classes live higher up the layer ladder and implement this interface
// beside their processor base; scene code reaches it from the processor
// with ZAsAnimDriver.
#include "scene/Processor.h"

namespace zanim {
inline constexpr int32_t kAnimDriverClassID = 82;
inline constexpr int32_t kGeomAnimDriverClassID = 90;
inline constexpr int32_t kPoseMixerClassID = 120;
inline constexpr int32_t kKeyedAnimMapClassID = 131;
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
