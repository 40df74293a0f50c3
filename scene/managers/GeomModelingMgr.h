#pragma once
// CZGeomModelingMgr: the framework's registry of the geometries of the loaded
// universe (class 22), and the coordination of the processors that modify
// one geometry.
//
// When a geometry is both animated by a geometry animation driver and
// deformed by deformers, the deformers must run every frame after the driver
// (their always-evaluate flag) and the geometry's copy-geometry processors
// must stand aside (disabled); when the driver or the deformers stop, the
// earlier state comes back. The framework tells the manager when a processor
// is enabled (OnProcessorActivated) and when it is taken out
// (OnProcessorDeactivated).
#include "foundation/containers/PtrArray.h"
#include "foundation/runtime/ClassIds.h"
#include "scene/entity/EntityPtrArrays.h"
#include "scene/processing/Processor.h"

class IZFramework;

namespace zgeom {
inline constexpr int32_t kGeometryClassID = zcid::kGeometry;
inline constexpr int32_t kGeomModifierClassID = zcid::kGeomModifier;
inline constexpr int32_t kCopyGeometryClassID = zcid::kCopyGeometry;
}  // namespace zgeom

// What the scene layer calls on the geometry layer's modifiers (processors
// of class 109), which implement it beside their processor base.
class IZGeomModifier {
public:
    virtual ~IZGeomModifier() = default;
    // The geometry the modifier writes, or null.
    virtual CZEntity* GetTargetGeometry() const = 0;
};

class CZGeomModelingMgr {
public:
    CZGeomModelingMgr() = default;
    CZGeomModelingMgr(const CZGeomModelingMgr&) = delete;
    CZGeomModelingMgr& operator=(const CZGeomModelingMgr&) = delete;
    virtual ~CZGeomModelingMgr() = default;

    // The owner framework (not owned), through which copy-geometry
    // processors are disabled and enabled again; null clears it.
    void SetFramework(IZFramework* framework) { m_framework = framework; }
    IZFramework* GetFramework() const { return m_framework; }

    // The geometries the framework added to a world; not owned.
    CZEntityPtrFArray& GetGeometries() { return m_geometries; }
    const CZEntityPtrFArray& GetGeometries() const { return m_geometries; }

    // For a geometry animation driver or a deformer of a geometry that the
    // geometry is animated and deformed at once: the deformers get their
    // always-evaluate flag and the active copy-geometry processors are
    // disabled. Other processors are not concerned.
    void OnProcessorActivated(CZProcessor* processor);
    // Undoes that as far as the remaining active processors allow (the
    // processor itself counts while it is still active): deformers lose the
    // always-evaluate flag when no driver runs before them and are marked
    // dirty; copy-geometry processors are enabled again, or marked dirty when
    // the last deformer went.
    void OnProcessorDeactivated(CZProcessor* processor);
    // Marks dirty every processor that writes the entity, then every one that
    // reads it (after progressive data of a geometry has arrived).
    void MarkProcessorsDirty(CZIOEntity* entity);

private:
    // The geometry the processor is concerned with, or null.
    static CZIOEntity* GetModifiedGeometry(CZProcessor* processor);

    IZFramework* m_framework = nullptr;
    CZEntityPtrFArray m_geometries;  // grows by half: a stream adds one at a time
};
