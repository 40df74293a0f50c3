/*
 * Holds what the concrete modifiers share: answers looked up in the modifier table by class id,
 * joining and leaving processor lists, resolving a shape to its geometry and pose, and streaming
 * links. The table is searched on each query, and a class without a row gets the fallback written
 * in that query. Attach and detach calls must pair up on the same entity, so a modifier detaches
 * before it replaces a link.
 */
#include "geometry/modifiers/GeomModifier.h"

#include "foundation/runtime/Result.h"
#include "geometry/model/Geometry.h"
#include "scene/objects/FullKS.h"
#include "scene/objects/Shape.h"
#include "scene/world/FrameworkInterface.h"

uint16_t CZGeomModifier::GetRecordTag() const {
    const ZGeomModifierRow* row = Row();
    return row ? row->tag : 0;
}

uint16_t CZGeomModifier::GetRecordEndTag() const {
    const ZGeomModifierRow* row = Row();
    return row ? static_cast<uint16_t>(row->tag + 1) : 0;
}

int32_t CZGeomModifier::GetPriority() const {
    const ZGeomModifierRow* row = Row();
    return row ? row->priority : CZProcessor::GetPriority();
}

bool CZGeomModifier::IsDeformer() const {
    const ZGeomModifierRow* row = Row();
    return row && row->deformer;
}

void CZGeomModifier::AttachToTarget(CZIOEntity* target) {
    // Accepting null lets a setter detach and attach around a change without testing whether there
    // was, or will be, a target.
    if (!target) return;
    AttachToInputEntity(target);
    AttachToOutputEntity(target);
}

void CZGeomModifier::DetachFromTarget(CZIOEntity* target) {
    if (!target) return;
    DetachFromInputEntity(target);
    DetachFromOutputEntity(target);
}

void CZGeomModifier::AttachToInputs(std::initializer_list<CZIOEntity*> entities) {
    for (CZIOEntity* entity : entities) AttachToInputEntity(entity);
}

void CZGeomModifier::DetachFromInputs(std::initializer_list<CZIOEntity*> entities) {
    for (CZIOEntity* entity : entities) DetachFromInputEntity(entity);
}

// The geometry and pose are taken once, at link time. If the shape is given another geometry
// later, this link keeps the old one, which is the one whose lists the modifier joined.
void ZShapeLink::Set(CZShape* s) {
    shape.Set(s);
    geometry.Set(CZGeomModifier::GeometryOfShape(s));
    pose.Set(CZGeomModifier::PoseOfShape(s));
}

CZGeometry* ZShapeLink::Geometry() const {
    const CZShape* s = shape.Get();
    CZGeometry* g = geometry.Get();
    // Three things must hold: the shape lives, the geometry lives, and the shape still shows that
    // geometry. A shape switched from mesh A to mesh B gives null here, though A may still exist.
    return s && g && s->GetGeometry() == g ? g : nullptr;
}

CZGeometry* CZGeomModifier::GeometryOfShape(const CZShape* shape) {
    CZEntity* geometry = shape ? shape->GetGeometry() : nullptr;
    // The kind test must come before the cast, because the shape hands out its geometry as a plain
    // entity.
    return geometry && geometry->IsKindOf(zcid::kGeometry) ? static_cast<CZGeometry*>(geometry) : nullptr;
}

CZFullKS* CZGeomModifier::PoseOfShape(const CZShape* shape) {
    return shape ? shape->GetKS() : nullptr;
}

int32_t CZGeomModifier::ReadLink(CZIStream& stream, int32_t expectedClassId, CZEntity*& out) {
    // Cleared first, so the caller holds null when there is no framework to resolve the reference.
    out = nullptr;
    IZFramework* framework = GetFramework();
    if (!framework) return zr::kFail;
    // A link whose entity was deleted is written as none (-1): it reads back
    // as none, or the processor and the stream after it would be lost.
    return framework->Entities().ReadOptionalReference(stream, expectedClassId, out);
}

int32_t CZGeomModifier::WriteLink(CZOStream& stream, const CZEntity* entity) {
    IZFramework* framework = GetFramework();
    if (!framework) return zr::kFail;
    return framework->Entities().WriteReference(stream, entity);
}
