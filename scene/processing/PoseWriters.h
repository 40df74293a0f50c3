#pragma once
// Lookups of the processors that write a pose: its pose mixers (class 120)
// and the constraints that write them. A processor writes an entity when it
// is among the entity's output processors, searched in list order.
#include <cstdint>

class CZEntity;
class CZProcessor;
class CZProcessorPtrFArray;

// The first pose mixer writing the entity whose priority equals the value;
// null when none.
CZProcessor* ZFindPoseMixerOfPriority(CZEntity* entity, int32_t priority);
// Appends every constraint (class kind 63) with the sticky mark that writes
// one of the pose's pose mixers.
void ZCollectStickyCns(CZEntity* pose, CZProcessorPtrFArray& out);
// Appends every joint constraint (class kind 65) that writes one of the
// pose's pose mixers.
void ZCollectJointCns(CZEntity* pose, CZProcessorPtrFArray& out);
// Calls f(processor) for every processor of the class kind writing one of
// the pose's pose mixers, mixers in order, then their writers in order.
template <typename F>
void ZForEachMixerWriter(CZEntity* pose, int32_t classKind, F&& f);

// ---------------------------------------------------------------------------
#include "scene/entity/IOEntity.h"
#include "scene/processing/Processor.h"
#include "scene/stream/SceneClassIds.h"

template <typename F>
void ZForEachMixerWriter(CZEntity* pose, int32_t classKind, F&& f) {
    if (!pose || !pose->IsKindOf(zcid::kIOEntity)) return;
    const auto& mixers = static_cast<CZIOEntity*>(pose)->GetOutputProcessors();
    for (int32_t i = 0; i < mixers.GetCount(); ++i) {
        CZEntity* mixer = mixers[i];
        if (!mixer || !mixer->IsKindOf(zcid::kPoseMixer)) continue;
        const auto& writers = static_cast<CZIOEntity*>(mixer)->GetOutputProcessors();
        for (int32_t k = 0; k < writers.GetCount(); ++k) {
            CZEntity* w = writers[k];
            if (w && w->IsKindOf(classKind) && w->IsKindOf(CZProcessor::kClassID))
                f(static_cast<CZProcessor*>(w));
        }
    }
}
