#pragma once
// CZTextureProjector: gives a mesh texture coordinates by a cylindrical,
// planar or box projection through a pose (the projection pose) that maps
// the unit projection shape into the mesh's local frame. The user places
// the projection with a gizmo (an open tube, a 10 × 10 grid or a unit cube)
// drawn for every shape that shows the mesh, and moves it through an edit
// pose that lives in the frame of the mesh's first owner.
//
// It projects again only when something changed: the mesh's positions or
// topology, the projection pose, the type or the tiling; a mesh whose
// texture-coordinate mode is none is never projected. Stopping the
// processor freezes a live primitive target, so that it keeps the
// coordinates.
//
// Projections, with (x, y, z) a vertex taken through the inverse of the
// projection pose:
//   cylindrical (per vertex, mode 1; per corner where a face crosses the
//     seam, mode 3): u = |atan2(x, z) + pi| / 2pi, v = y + 0.5;
//   planar (per vertex, mode 1) along an axis with t = tiling / 10:
//     u = t.x a - 0.5, v = t.y b - 0.5, (a, b) = (y, z), (z, x), (x, y) for
//     axes 0, 1, 2; axis 7 is the axis of the mesh's thinnest extent;
//   box (per corner, mode 2): the two coordinates across the dominant axis
//     of the face normal in the projection frame, from the mesh box's
//     minimum corner.
// Cylindrical and box coordinates are multiplied by the tiling.
//
// Parameters: 40503000 gizmo visible (bool, animatable), 40503001 projection
// type (long, 0 cylindrical, 1 planar, 2 box; set values are clamped, not
// animatable), 40503002 tiling (Vct2, animatable).
//
// Stream record (after the processor's): byte gizmo visible, projection type
// as a compact integer of maximum 3 (one byte; read values are clamped to
// 0..2), tiling as two floats. References: the projection pose, then the
// target geometry.
#include "foundation/math/Box3D.h"
#include "foundation/math/Vector2.h"
#include "geometry/modifiers/GeomModifier.h"
#include "scene/entity/OwnerLists.h"

#include <memory>

class CZMeshSurface;

namespace zprojector {
inline constexpr CZParamID kGizmoVisible = 40503000;
inline constexpr CZParamID kType = 40503001;
inline constexpr CZParamID kTiling = 40503002;
inline constexpr int32_t kCylindrical = 0;
inline constexpr int32_t kPlanar = 1;
inline constexpr int32_t kBox = 2;
// The planar axis chosen by the mesh's extent.
inline constexpr int32_t kThinnestAxis = 7;
}  // namespace zprojector

class CZTextureProjector : public CZGeomModifier, public IZSharedEntityUser {
public:
    Z_DECLARE_CLASS_ID(zcid::kTextureProjector, CZGeomModifier)
    Z_DECLARE_PARAMS(CZTextureProjector, CZGeomModifier)

    CZTextureProjector();
    ~CZTextureProjector() override;

    // --- Links
    CZEntity* GetTargetGeometry() const override;
    CZGeometry* GetTarget() const { return m_target.Get(); }
    CZFullKS* GetProjectionPose() const { return m_projectionPose.Get(); }
    // Joins the lists of the geometry (reader and writer) and of the pose
    // (reader and owner); the earlier ones are left.
    void SetTarget(CZGeometry* geometry);
    void SetProjectionPose(CZFullKS* pose);
    // A pose or geometry about to be deleted: the link to it goes.
    void ReleaseSharedEntity(CZEntity* shared) override;

    // --- Gizmo
    CZEntity* GetGizmoMesh() const { return m_gizmo; }
    // The pose interaction tools move, in the frame of the target's first
    // owner; null until a type was set.
    CZFullKS* GetEditPose() const { return m_editPose; }
    CZFullKS* GetDrawingPose() const { return m_drawingPose; }
    // The target's local bounding box (empty without a target).
    CZBox3D GetTargetBoundingBox() const;
    bool IsGizmoVisible() const override { return m_gizmoVisible; }
    // The gizmo for every shape that shows the target (see the source).
    void DrawGizmo(CZDrawContext* context, IZGraphPort* port) override;

    // --- Settings
    int32_t GetType() const { return m_type; }
    // Clamps to 0..2, makes the gizmo of the type and sets dirty; the
    // parameter set also fits the projection pose to the target.
    void SetType(int32_t type);
    // The type parameter: sets the type, then fits the projection pose to
    // the target's box for it.
    void SetTypeAndFit(int32_t type);
    const CZVector2& GetTiling() const { return m_tiling; }
    void SetTiling(const CZVector2& tiling);
    // A projection is due (after construction, a type or tiling change).
    bool IsProjectionDirty() const { return m_projectionDirty; }

    // Fits the projection pose to the target's box for the current type.
    void FitToTarget();
    // When the edit pose moved: the projection pose becomes the edit pose
    // in the target's first owner's frame.
    void SyncEditPose();

    // --- Projections (7; nothing without a mesh target or a pose)
    [[nodiscard]] int32_t ProjectCylindrical();
    [[nodiscard]] int32_t ProjectPlanar(int32_t axis, const CZVector2& t);
    [[nodiscard]] int32_t ProjectBox();
    // How many projections ran (for the change logic's tests).
    int32_t GetProjectionCount() const { return m_projectionCount; }

    // --- Processor
    int32_t GetInputCount() const override { return 3; }
    int32_t GetOutputCount() const override { return 1; }
    void GetInput(int32_t i, CZEntity*& entity, CZParamID& id) const override;
    void GetOutput(int32_t i, CZEntity*& entity, CZParamID& id) const override;
    [[nodiscard]] int32_t Evaluate() override;
    void Stop() override;
    void OnInputEntityRemoved(CZEntity* entity, bool flag) override;
    void OnOutputEntityRemoved(CZEntity* entity, bool flag) override;

    // --- Record
    void Reset() override;
    [[nodiscard]] int32_t WriteData(CZOStream& stream) override;
    [[nodiscard]] int32_t ReadData(CZIStream& stream) override;
    [[nodiscard]] int32_t WriteRefs(CZOStream& stream) override;
    [[nodiscard]] int32_t ReadRefs(CZIStream& stream) override;

private:
    CZMeshSurface* TargetMesh() const;
    void DeleteGizmo();
    void MakeGizmo();
    // The first owner of the target when it is an object with a pose.
    CZFullKS* FirstOwnerPose() const;

    CZEntity* m_gizmo = nullptr;        // owned
    CZFullKS* m_drawingPose = nullptr;  // owned
    ZEntityLink<CZGeometry> m_target;
    ZEntityLink<CZFullKS> m_projectionPose;
    CZFullKS* m_editPose = nullptr;  // owned
    int32_t m_editPoseCounter = 0;
    bool m_projectionDirty = true;
    int32_t m_shapeCounter = -1;
    int32_t m_topologyCounter = -1;
    bool m_gizmoVisible = true;
    int32_t m_poseCounter = -1;
    int32_t m_type = zprojector::kPlanar;
    CZVector2 m_tiling{1.0f, 1.0f};
    int32_t m_projectionCount = 0;
};
