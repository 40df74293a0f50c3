#pragma once
// CZShape: the leaf object that puts a geometry into the world with a
// material, keeps one shader per graphics port index, and keeps the
// bounding spheres by which renderers cull and sort it.
//
// Primary owner: among a geometry's owners a shape stands first whenever any
// shape owns it (a shape joins at index 0 when the list is empty or its first
// entry is not a shape, else at the end); only that first shape reports the
// geometry's vertices to its composite parents.
//
// Bounding spheres: the world sphere (exact, in the parent frame) is cached
// under the geometry's shape counter and the pose's change and scale
// counters; a pose that only moved or turned moves its centre without a new
// computation. The quick sphere (around the local box) answers the cached
// query while the world sphere is out of date.
#include "foundation/math/Sphere.h"
#include "foundation/runtime/ClassIds.h"
#include "scene/materials/Material.h"
#include "scene/objects/GeometryOwner.h"
#include "scene/objects/Object.h"
#include "scene/stream/SceneClassIds.h"

#include <cstdint>
#include <vector>

class IZShapeGeometry;
class CZShape;

// A shader of the render layer, one per graphics port index.
class IZShapeShader {
public:
    virtual ~IZShapeShader() = default;
    // Prepares the shader's state for the shape and draws it.
    virtual void Render(CZShape* shape, CZDrawContext* drawContext, IZGraphPort* port) = 0;
    virtual void SetGeometry(CZEntity* geometry) = 0;
    // 255: everything stale.
    virtual void SetStateByte(uint8_t state) = 0;
};

class CZShape : public CZUnitObject, public IZGeometryOwner, public IZMaterialUser {
public:
    Z_DECLARE_CLASS_ID(zcid::kShape, CZUnitObject)

    static constexpr int32_t kGeometryClassID = zcid::kGeometry;
    static constexpr int32_t kMeshSurfaceClassID = zcid::kMeshSurface;
    static constexpr int32_t kTextGeomClassID = zcid::kTextGeom;
    static constexpr int32_t kMaterialClassID = zcid::kMaterial;
    static constexpr int32_t kImageMapClassID = zcid::kImageMap;
    static constexpr uint32_t kCountsMask = 0x1000;
    static constexpr uint32_t kPositionsMask = 0x1;

    CZShape() = default;
    ~CZShape() override;

    uint16_t GetRecordTag() const override { return zcode::kShape; }
    uint16_t GetRecordEndTag() const override { return zcode::kShape + 1; }
    bool IsCamera() const override { return false; }
    bool IsLight() const override { return false; }
    bool IsShape() const override { return true; }
    CZShape* AsShape() override { return this; }
    bool IsKineChainBone() const override { return false; }
    bool IsWorld() const override { return false; }

    // Material.
    CZMaterial* GetMaterial() const override { return m_material; }
    void SetMaterial(CZMaterial* material, bool keepOld);
    void ForgetMaterial(CZMaterial* material) override;

    // Geometry.
    CZEntity* GetGeometry() const { return m_geometry; }
    IZShapeGeometry* GetShapeGeometry() const { return m_geometryAccess; }
    // The entity must implement IZShapeGeometry; any other is refused (the
    // shape is then left without a geometry).
    void SetGeometry(CZEntity* geometry);
    void RemoveGeometry();
    void InitShape(CZFullKS* pose, CZEntity* geometry);
    bool IsPrimaryGeometryOwner() const;
    // The geometry's vertex count under a counts lock; 0 without one.
    int32_t GetGeometryVertexCount() const;

    // IZGeometryOwner
    void PropagateVerticesAdded(int32_t n) override;
    void PropagateVerticesRemoved(int32_t n) override;

    // Shaders by port index (not owned: the render manager holds them).
    void SetShader(int32_t index, IZShapeShader* shader);
    IZShapeShader* GetShader(int32_t index) const;
    int32_t GetShaderCount() const { return static_cast<int32_t>(m_shaders.size()); }
    // Takes slot index out of the list (later slots move down); nothing for
    // an index outside it.
    void RemoveShaderSlot(int32_t index);
    // Empties the list.
    void ClearShaderSlots() { m_shaders.clear(); }

    // Drawing.
    void Draw(CZDrawContext* drawContext, IZGraphPort* port) override;
    void DrawControlPoints(CZDrawContext* drawContext, IZGraphPort* port);

    // Object queries.
    float GetEffectiveTransparency() override;
    bool HasTextGeometry() const override;
    bool IsBitmapText() const override;
    bool CanMove() const override;
    bool CanRotate() const override;
    bool CanScale() const override;

    // Bounds.
    const CZBox3D* GetLocalBBox() override;
    const CZSphere* GetWorldBoundingSphere() override;
    const CZSphere* GetCachedWorldBoundingSphere() override;
    const CZVector3& GetLocalCentre() const { return m_localCentre; }

    // Parts: data flag bit 2 and the part mode, set on the shape, its mesh
    // and its material's image map.
    void SetDeferredPart(bool on);
    void SetPartMode(int32_t mode);

    // CZEntity overrides.
    void Reset() override;
    void UpdateFrom(const CZEntity& other) override;
    // A material or geometry about to be deleted: the shape goes without it
    // (its shaders refreshed, its vertices uncounted), then the object's own.
    void ReleaseSharedEntity(CZEntity* shared) override;
    [[nodiscard]] int32_t WriteRefs(CZOStream& stream) override;
    [[nodiscard]] int32_t ReadRefs(CZIStream& stream) override;

private:
    void DetachGeometry();
    // Takes the geometry (and the two views of it the shape uses) without
    // touching its owner list.
    void BindGeometry(CZEntity* geometry, IZShapeGeometry* access);
    void JoinGeometryOwners(CZEntity* geometry);
    void InvalidateSpheres();
    void ComputeWorldSphere();
    void NotifyGeometryChanged(CZEntity* oldGeometry);

    CZEntity* m_geometry = nullptr;
    IZShapeGeometry* m_geometryAccess = nullptr;
    // The geometry's owner list, looked up once: whether this shape is the
    // primary owner is asked for every vertex change and every count.
    IZObjectSupraList* m_geometryOwners = nullptr;
    CZMaterial* m_material = nullptr;
    std::vector<IZShapeShader*> m_shaders;
    CZSphere m_worldSphere;
    CZVector3 m_localCentre;
    int32_t m_seenGeometryCounter = -1;
    int32_t m_seenPoseCounter = -1;
    int32_t m_seenScaleCounter = -1;
    CZSphere m_quickSphere;
    int32_t m_quickGeometryCounter = -1;
    int32_t m_quickPoseCounter = -1;
    CZBox3D m_localBox;
};
