/*
 * Adjusts the processors around one geometry when a driver or deformer of it is switched on or
 * off. Both notifications resolve the processor to its geometry, count that geometry's active
 * modifiers afresh, and then walk the same output list to set flags or call the framework's
 * scheduler. No combined state is stored here, so the outcome rests on the list order and on which
 * processors are active at the moment of the call.
 */
#include "scene/managers/GeomModelingMgr.h"

#include "scene/processing/AnimationInterfaces.h"
#include "scene/world/FrameworkInterface.h"

namespace {

// Entry i of an attached list as a processor; null when it is none.
CZProcessor* ProcessorAt(const CZIOEntityPtrFArray& list, int32_t i) {
    CZIOEntity* item = list.GetAt(i);
    return item && item->IsKindOf(CZProcessor::kClassID) ? static_cast<CZProcessor*>(item) : nullptr;
}

bool IsGeomAnimDriver(const CZProcessor& p) {
    return p.IsKindOf(zanim::kGeomAnimDriverClassID);
}

bool IsCopyGeometry(const CZProcessor& p) {
    return p.IsKindOf(zgeom::kCopyGeometryClassID);
}

// Over the geometry's active output processors: d, the deformers; a, the
// geometry animation drivers listed before the first deformer.
struct ZModifierCounts {
    int32_t deformers = 0;
    int32_t driversBefore = 0;
};

// Order decides the second count: active driver, deformer, driver gives one deformer and one
// driver before it, while a deformer at the head of the list leaves driversBefore at 0.
ZModifierCounts CountModifiers(const CZIOEntity& geometry) {
    ZModifierCounts counts;
    const CZIOEntityPtrFArray& list = geometry.GetOutputProcessors();
    for (int32_t i = 0; i < list.GetCount(); ++i) {
        const CZProcessor* p = ProcessorAt(list, i);
        if (!p || !p->IsActive()) continue;
        if (p->IsDeformer())
            ++counts.deformers;
        else if (counts.deformers == 0 && IsGeomAnimDriver(*p))
            ++counts.driversBefore;
    }
    return counts;
}

}  // namespace

CZIOEntity* CZGeomModelingMgr::GetModifiedGeometry(CZProcessor* processor) {
    if (!processor) return nullptr;
    CZEntity* geometry = nullptr;
    if (IsGeomAnimDriver(*processor)) {
        if (const IZAnimDriver* driver = ZAsAnimDriver(processor)) geometry = driver->GetTargetEntity();
    } else if (processor->IsKindOf(zgeom::kGeomModifierClassID) && processor->IsDeformer()) {
        if (const auto* modifier = dynamic_cast<const IZGeomModifier*>(processor))
            geometry = modifier->GetTargetGeometry();
    }
    // A target that is not an IO entity has no processor lists to walk, so it counts as no
    // geometry.
    return geometry && geometry->IsKindOf(CZIOEntity::kClassID) ? static_cast<CZIOEntity*>(geometry)
                                                                : nullptr;
}

void CZGeomModelingMgr::OnProcessorActivated(CZProcessor* processor) {
    CZIOEntity* geometry = GetModifiedGeometry(processor);
    if (!geometry) return;
    const ZModifierCounts counts = CountModifiers(*geometry);
    // One kind alone needs no coordination, so the list is left as it is until an active driver
    // stands before an active deformer.
    if (counts.deformers == 0 || counts.driversBefore == 0) return;
    // Indices are re-checked each step: disabling a processor may call back.
    const CZIOEntityPtrFArray& list = geometry->GetOutputProcessors();
    for (int32_t i = 0; i < list.GetCount(); ++i) {
        CZProcessor* q = ProcessorAt(list, i);
        if (!q || !q->IsActive()) continue;
        if (q->IsDeformer())
            q->SetAlwaysEvaluate(true);
        else if (IsCopyGeometry(*q) && m_framework)
            m_framework->Scheduler().DisableProcessor(q);
    }
}

void CZGeomModelingMgr::OnProcessorDeactivated(CZProcessor* processor) {
    CZIOEntity* geometry = GetModifiedGeometry(processor);
    if (!geometry) return;
    const ZModifierCounts counts = CountModifiers(*geometry);
    const CZIOEntityPtrFArray& list = geometry->GetOutputProcessors();
    for (int32_t i = 0; i < list.GetCount(); ++i) {
        CZProcessor* q = ProcessorAt(list, i);
        if (!q) continue;
        if (q->IsDeformer()) {
            if (!q->IsActive()) continue;
            // The flag stays while another active driver still precedes a deformer, but the
            // deformer is marked dirty either way.
            if (counts.driversBefore == 0) q->SetAlwaysEvaluate(false);
            q->SetDirty(true);
        } else if (IsCopyGeometry(*q)) {
            // Enabling again needs a remaining deformer and no driver ahead of it. With no
            // deformer left, an active copy is only marked dirty, and only if a deformer caused
            // the call.
            if (counts.deformers > 0 && counts.driversBefore == 0 && !q->IsActive()) {
                if (m_framework) m_framework->Scheduler().EnableProcessor(q);
            } else if (counts.deformers == 0 && q->IsActive() && processor->IsDeformer()) {
                q->SetDirty(true);
            }
        }
    }
}

void CZGeomModelingMgr::MarkProcessorsDirty(CZIOEntity* entity) {
    if (!entity) return;
    for (const CZIOEntityPtrFArray* list : {&entity->GetOutputProcessors(), &entity->GetInputProcessors()}) {
        for (int32_t i = 0; i < list->GetCount(); ++i)
            if (CZProcessor* p = ProcessorAt(*list, i)) p->SetDirty(true);
    }
}
