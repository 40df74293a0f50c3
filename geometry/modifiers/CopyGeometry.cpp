/*
 * Puts a geometry back on its kept positions when one of its deformers is about to run. One link,
 * m_target, serves as the input port, the output port and the streamed reference, and SetTarget
 * changes it together with the geometry's processor lists. NeedsUpdate must come before Evaluate
 * in a pass: it looks for a due deformer and marks the active ones dirty, and Evaluate then does
 * the copy.
 */
#include "geometry/modifiers/CopyGeometry.h"

#include "foundation/runtime/Result.h"
#include "geometry/model/Geometry.h"
#include "scene/objects/Shape.h"

CZEntity* CZCopyGeometry::GetTargetGeometry() const {
    return m_target.Get();
}

void CZCopyGeometry::SetTarget(CZGeometry* geometry) {
    if (geometry == m_target.Get()) return;
    // The old target has to be left before the link is overwritten, since the link is what names
    // it.
    DetachFromTarget(m_target.Get());
    m_target.Set(geometry);
    AttachToTarget(geometry);
}

void CZCopyGeometry::SetTargetFromShape(CZShape* shape) {
    SetLoaded();
    SetTarget(GeometryOfShape(shape));
}

void CZCopyGeometry::GetInput(int32_t i, CZEntity*& entity, CZParamID& id) const {
    if (i == 0) SetPort(m_target.Get(), entity, id);
}

void CZCopyGeometry::GetOutput(int32_t i, CZEntity*& entity, CZParamID& id) const {
    if (i == 0) SetPort(m_target.Get(), entity, id);
}

int32_t CZCopyGeometry::GetInputBound(int32_t i) const {
    return i == 0 ? GetPriority() - 1 : CZProcessor::GetInputBound(i);
}

bool CZCopyGeometry::NeedsUpdate() const {
    CZGeometry* target = m_target.Get();
    if (!target) return false;
    const CZIOEntityPtrFArray& writers = target->GetOutputProcessors();
    const auto deformerAt = [&](int32_t i) -> CZProcessor* {
        CZIOEntity* item = writers.GetAt(i);
        if (!item || !item->IsKindOf(CZProcessor::kClassID)) return nullptr;
        auto* p = static_cast<CZProcessor*>(item);
        return p->IsActive() && p->IsDeformer() ? p : nullptr;
    };
    bool due = false;
    // The first loop stops at the first due deformer and the second marks them all. With a dirty
    // bend and a clean push on one mesh, both end up dirty; otherwise the copy would wipe out the
    // push and nothing would apply it again.
    for (int32_t i = 0; i < writers.GetCount() && !due; ++i)
        if (const CZProcessor* p = deformerAt(i))
            due = p->IsDirty() || p->IsAlwaysEvaluate() || p->NeedsUpdate();
    if (!due) return false;
    for (int32_t i = 0; i < writers.GetCount(); ++i)
        if (CZProcessor* p = deformerAt(i)) p->SetDirty(true);
    return true;
}

int32_t CZCopyGeometry::Evaluate() {
    if (CZGeometry* target = m_target.Get()) target->CopyPositionsToRecords();
    return zr::kOk;
}

void CZCopyGeometry::OnInputEntityRemoved(CZEntity* entity, bool) {
    if (entity && entity == m_target.Get()) SetTarget(nullptr);
}

void CZCopyGeometry::OnOutputEntityRemoved(CZEntity* entity, bool flag) {
    // The target is in both lists, so either removal drops the whole link; a second call finds the
    // link null and does nothing.
    OnInputEntityRemoved(entity, flag);
}

void CZCopyGeometry::Reset() {
    SetTarget(nullptr);
    CZGeomModifier::Reset();
}

int32_t CZCopyGeometry::WriteRefs(CZOStream& stream) {
    return WriteLink(stream, m_target.Get());
}

int32_t CZCopyGeometry::ReadRefs(CZIStream& stream) {
    CZEntity* entity = nullptr;
    const int32_t r = ReadLink(stream, zcid::kGeometry, entity);
    if (r < 0) return r;
    if (entity && !entity->IsKindOf(zcid::kGeometry)) return zr::kReadFail;
    // Reached after both checks, so a failed read leaves the earlier target linked.
    SetTarget(static_cast<CZGeometry*>(entity));
    return zr::kOk;
}
