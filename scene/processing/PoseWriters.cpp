/*
 * Finds the processors behind a pose by following output-processor lists: the priority lookup
 * stops at the pose's direct writers, while the two collectors go one level further, through its
 * mixers.
 */
#include "scene/processing/PoseWriters.h"

#include "scene/entity/EntityPtrArrays.h"
#include "scene/processing/Constraint.h"

CZProcessor* ZFindPoseMixerOfPriority(CZEntity* entity, int32_t priority) {
    if (!entity || !entity->IsKindOf(zcid::kIOEntity)) return nullptr;
    const auto& writers = static_cast<CZIOEntity*>(entity)->GetOutputProcessors();
    for (int32_t i = 0; i < writers.GetCount(); ++i) {
        CZEntity* w = writers[i];
        if (!w || !w->IsKindOf(zcid::kPoseMixer) || !w->IsKindOf(CZProcessor::kClassID)) continue;
        auto* mixer = static_cast<CZProcessor*>(w);
        if (mixer->GetPriority() == priority) return mixer;
    }
    return nullptr;
}

// Appends without clearing the array, and a constraint writing two of the mixers appears twice.
void ZCollectStickyCns(CZEntity* pose, CZProcessorPtrFArray& out) {
    ZForEachMixerWriter(pose, zcid::kConstraint, [&out](CZProcessor* p) {
        // The cast relies on the kConstraint filter.
        if (static_cast<CZConstraint*>(p)->IsSticky()) out.Append(p);
    });
}

void ZCollectJointCns(CZEntity* pose, CZProcessorPtrFArray& out) {
    ZForEachMixerWriter(pose, zcid::kJointCns, [&out](CZProcessor* p) { out.Append(p); });
}
