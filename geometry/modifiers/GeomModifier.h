#pragma once
// CZGeomModifier: the base of every geometry modifier, a processor whose
// output is a geometry. The dependency graph evaluates modifiers in order
// each frame; each rewrites the vertices, faces or texture coordinates of its
// target geometry.
//
// The modifiers, their stream codes, priorities and graph answers are one
// table (ZGeomModifierRow); the base answers the record tags, the priority
// and the deformer query from it, so a concrete modifier only supplies its
// ports, its evaluation and its record.
//
// Links: a modifier keeps pointers to the shapes, geometries and poses it
// works on as ZEntityLink, which turns null once the entity is destroyed, so
// that a modifier whose target is gone does nothing instead of reaching
// freed memory.
#include "foundation/runtime/ClassIds.h"
#include "geometry/GeometryClassIds.h"
#include "scene/entity/IOEntity.h"
#include "scene/managers/GeomModelingMgr.h"
#include "scene/processing/Processor.h"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>

class CZFullKS;
class CZGeometry;
class CZShape;

// How a modifier answers NeedsUpdate: every pass; only when its target or
// its own settings changed; when a deformer of its target is due.
enum class ZModifierUpdate : uint8_t { Always, ChangeTest, DeformerTest };

struct ZGeomModifierRow {
    int32_t classId;
    uint16_t tag;  // the record opens with tag and closes with tag + 1
    int32_t priority;
    bool deformer;
    ZModifierUpdate update;
};

inline constexpr std::array<ZGeomModifierRow, 8> kGeomModifierTable = {{
    {zcid::kPushSurfaceDeform, zcode::kPushSurfaceDeform, 2000, true, ZModifierUpdate::Always},
    {zcid::kWaveDeform, zcode::kWaveDeform, 2000, true, ZModifierUpdate::Always},
    {zcid::kBendDeform, zcode::kBendDeform, 2000, true, ZModifierUpdate::ChangeTest},
    {zcid::kSkinDeform, zcode::kSkinDeform, 2000, true, ZModifierUpdate::ChangeTest},
    {zcid::kCopyGeometry, zcode::kCopyGeometry, 1100, false, ZModifierUpdate::DeformerTest},
    {zcid::kGeometryGenerator, zcode::kGeometryGenerator, 1000, false, ZModifierUpdate::Always},
    {zcid::kShapeMixer, zcode::kShapeMixer, 2000, false, ZModifierUpdate::Always},
    {zcid::kTextureProjector, zcode::kTextureProjector, 2000, false, ZModifierUpdate::Always},
}};

// The row of a modifier class, null for any other class id.
constexpr const ZGeomModifierRow* ZFindGeomModifierRow(int32_t classId) {
    for (const ZGeomModifierRow& row : kGeomModifierTable)
        if (row.classId == classId) return &row;
    return nullptr;
}

// A pointer to an entity that answers null once the entity is destroyed.
template <class T>
class ZEntityLink {
public:
    T* Get() const { return m_life.expired() ? nullptr : m_entity; }
    explicit operator bool() const { return Get() != nullptr; }
    // T must be an input-output entity (every shape, pose and geometry is).
    void Set(T* entity) {
        m_entity = entity;
        m_life = entity ? static_cast<CZIOEntity*>(entity)->GetLifeToken() : std::weak_ptr<void>{};
    }
    void Clear() { Set(nullptr); }

private:
    T* m_entity = nullptr;
    std::weak_ptr<void> m_life;
};

// A shape with the geometry it showed and its pose when it was linked.
struct ZShapeLink {
    // Takes the shape's geometry and pose (null for null).
    void Set(CZShape* shape);
    // The geometry while the shape is alive and still shows it; null
    // otherwise (the shape let go of it, or one of them is gone).
    CZGeometry* Geometry() const;

    ZEntityLink<CZShape> shape;
    ZEntityLink<CZGeometry> geometry;
    ZEntityLink<CZFullKS> pose;
};

class CZGeomModifier : public CZProcessor, public IZGeomModifier {
public:
    Z_DECLARE_CLASS_KIND(zcid::kGeomModifier, CZProcessor)

    // The geometry the modifier writes; null when none is set (or it is gone).
    CZEntity* GetTargetGeometry() const override = 0;

    // From the modifier table (the abstract base answers 0 and 0, 2000 and
    // false).
    uint16_t GetRecordTag() const override;
    uint16_t GetRecordEndTag() const override;
    int32_t GetPriority() const override;
    bool IsDeformer() const override;

    // Joins the target's input-processor and output-processor lists (each
    // once); nothing for null.
    void AttachToTarget(CZIOEntity* target);
    // Leaves both lists of the target; nothing for null.
    void DetachFromTarget(CZIOEntity* target);
    // Joins (leaves) the input-processor lists of the entities; nulls are
    // skipped.
    void AttachToInputs(std::initializer_list<CZIOEntity*> entities);
    void DetachFromInputs(std::initializer_list<CZIOEntity*> entities);

    // The geometry a shape shows (null for none or for a shape whose entity
    // is not a geometry) and the shape's pose.
    static CZGeometry* GeometryOfShape(const CZShape* shape);
    static CZFullKS* PoseOfShape(const CZShape* shape);

protected:
    // Reads a reference of the expected class through the framework; -1
    // without a framework.
    [[nodiscard]] int32_t ReadLink(CZIStream& stream, int32_t expectedClassId, CZEntity*& out);
    [[nodiscard]] int32_t WriteLink(CZOStream& stream, const CZEntity* entity);
    // An input or output port naming the whole entity.
    static void SetPort(CZEntity* value, CZEntity*& entity, CZParamID& id) {
        entity = value;
        id = zparam::kAny;
    }

private:
    const ZGeomModifierRow* Row() const { return ZFindGeomModifierRow(GetClassID()); }
};
