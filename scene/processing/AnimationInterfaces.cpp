#include "scene/processing/AnimationInterfaces.h"

#include "scene/entity/IOEntity.h"
#include "scene/stream/SceneClassIds.h"

CZProcessor* ZFindGroupCns(CZEntity* pose) {
    if (!pose || !pose->IsKindOf(zcid::kIOEntity)) return nullptr;
    const auto& writers = static_cast<CZIOEntity*>(pose)->GetOutputProcessors();
    for (int32_t i = 0; i < writers.GetCount(); ++i) {
        auto* p = static_cast<CZProcessor*>(static_cast<CZEntity*>(writers[i]));
        if (!p || !p->IsKindOf(zcid::kPoseMixer) || p->GetPriority() != zanim::kGroupMixerPriority) continue;
        // Any port: a group constraint writes the mixer through the channels
        // it holds (position, orientation, scale or their pairs), never -2.
        return static_cast<CZIOEntity*>(p)->GetOutputProcessor(zcid::kGroupCns, zparam::kNone);
    }
    return nullptr;
}
