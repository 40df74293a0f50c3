#include "scene/processing/AnimationInterfaces.h"

#include "scene/entity/IOEntity.h"

CZProcessor* ZFindGroupCns(CZEntity* pose) {
    if (!pose || !pose->IsKindOf(zcid::kIOEntity)) return nullptr;
    const auto& writers = static_cast<CZIOEntity*>(pose)->GetOutputProcessors();
    for (int32_t i = 0; i < writers.GetCount(); ++i) {
        auto* p = static_cast<CZProcessor*>(static_cast<CZEntity*>(writers[i]));
        if (!p || !p->IsKindOf(zcid::kPoseMixer) || p->GetPriority() != zanim::kGroupMixerPriority) continue;
        // Any parameter: the constraint writes the mixer through its own ports.
        return static_cast<CZIOEntity*>(p)->GetOutputProcessor(zcid::kGroupCns, zparam::kNone);
    }
    return nullptr;
}
