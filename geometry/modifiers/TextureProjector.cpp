/*
 * Projects texture coordinates onto a target mesh through a pose, as a cylinder, a plane or a box,
 * and draws a gizmo showing that projection. Setters mark the projection dirty; Evaluate compares
 * that flag and the change counters of target and pose, runs one of the three Project methods, and
 * stores the new counters. The projection pose is in the frame of the target's owners. The gizmo
 * is edited through a separate pose, which SyncEditPose converts back into the projection pose
 * before drawing and evaluating.
 */
#include "geometry/modifiers/TextureProjector.h"

#include "foundation/math/Matrix4.h"
#include "foundation/runtime/Result.h"
#include "foundation/streams/IStream.h"
#include "foundation/streams/OStream.h"
#include "geometry/meshes/MeshSurface.h"
#include "geometry/model/GeometryPort.h"
#include "geometry/primitives/MeshCube.h"
#include "geometry/primitives/MeshCylinder.h"
#include "geometry/primitives/MeshGrid.h"
#include "scene/objects/FullKS.h"
#include "scene/objects/Object.h"
#include "scene/stream/SceneClassIds.h"
#include "scene/world/DrawContext.h"
#include "scene/world/FrameworkInterface.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <span>

namespace {

constexpr float kPiF = 3.14159265f;
constexpr float kTwoPiF = 6.28318531f;
// A camera whose world index is at most this belongs to a world.
constexpr int32_t kLastWorldIndex = 4092;
constexpr uint32_t kDrawSelectionFlag = 0x10000;

// Masks of the projections' brackets.
constexpr ZGeomAccess kEvaluateMask = zgeom::kReadTopology | zgeom::kReadPositions;
constexpr ZGeomAccess kCylindricalMask =
    zgeom::kWriteTexCoords | zgeom::kReadTopology | zgeom::kReadPositions;
// Planar projection walks the vertices and not the faces, so it needs no topology access.
constexpr ZGeomAccess kPlanarMask = zgeom::kWriteTexCoords | zgeom::kReadPositions;
constexpr ZGeomAccess kBoxMask = kCylindricalMask | zgeom::kReadFaceNormals;

// An entity made through the framework is deleted through it as well; the plain delete serves when
// no framework is passed. Null is ignored, so members that were not made yet can be handed in.
void DeleteOwned(IZFramework* framework, CZEntity* entity) {
    if (!entity) return;
    if (framework)
        framework->Entities().DeleteEntity(entity);
    else
        delete entity;
}

// Made through the framework when there is one (the framework binds it), or
// here; marked loaded.
CZFullKS* NewPose(IZFramework* framework) {
    CZProperty* made = framework ? framework->Entities().CreateProperty(zcid::kFullKS) : nullptr;
    auto* pose = dynamic_cast<CZFullKS*>(made);
    // Covers both a framework that returned nothing and one that returned another kind of object;
    // the latter is deleted before the replacement is made, or it would leak.
    if (!pose) {
        DeleteOwned(framework, made);
        pose = new CZFullKS;
        pose->SetFramework(framework);
    }
    pose->SetLoaded();
    return pose;
}

// Works like NewPose for a mesh class, but leaves marking or building the mesh to the caller.
template <class Mesh>
Mesh* NewMesh(IZFramework* framework) {
    CZEntity* made = framework ? framework->Entities().CreateDataMap(Mesh::kClassID) : nullptr;
    auto* mesh = dynamic_cast<Mesh*>(made);
    if (!mesh) {
        DeleteOwned(framework, made);
        mesh = new Mesh;
        mesh->SetFramework(framework);
    }
    return mesh;
}

bool CornersValid(std::span<const int32_t> corners, int32_t vertexCount) {
    return std::all_of(corners.begin(), corners.end(), [&](int32_t v) { return v >= 0 && v < vertexCount; });
}

CZVector3 Through(const CZMatrix4& m, const CZVector3& p) {
    CZVector3 out;
    out.SetTransformedPoint(p, m);
    return out;
}

// Cylindrical coordinates of one face (before tiling): each corner's vertex
// gets its own, and a face that straddles the seam gets a corner block with
// u + 1 at the corners on the far side.
template <class Records, size_t N>
void ProjectFaceCylindrical(const std::array<int32_t, N>& corners, Records& records, size_t f,
                            std::span<CZVertex> vertices, CZVector2* vertexUVs, const CZMatrix4& inverse,
                            const CZVector2& tiling, const std::function<void()>& switchToMode3) {
    // Stops before any indexing, so a face with a bad corner changes neither vertex coordinates
    // nor corner blocks.
    if (!CornersValid(corners, static_cast<int32_t>(vertices.size()))) return;
    std::array<CZVector2, N> uv;
    float largest = -std::numeric_limits<float>::max();
    for (size_t k = 0; k < N; ++k) {
        const auto v = static_cast<size_t>(corners[k]);
        const CZVector3 p = Through(inverse, vertices[v].position);
        // The angle runs from -pi to pi, so u runs from 0 to 1, with the seam on the negative z
        // side: p = (0, 0, 1) gives 0.5. The projection cylinder is one unit high around the
        // origin, so y from -0.5 to 0.5 gives v from 0 to 1.
        uv[k] = {std::fabs(std::atan2(p.x, p.z) + kPiF) / kTwoPiF, p.y + 0.5f};
        largest = std::max(largest, uv[k].x);
        // The value depends on the position alone, so faces sharing a vertex write the same pair.
        // The seam shift below is kept out of it, because it holds for one face and not for its
        // neighbours.
        if (vertexUVs) vertexUVs[v] = {uv[k].x * tiling.x, uv[k].y * tiling.y};
    }
    bool seam = false;
    for (CZVector2& c : uv) {
        // Corners at u 0.95, 0.98 and 0.02 straddle the seam: 0.98 - 0.02 is over half a turn, so
        // 0.02 becomes 1.02. Without this, the face would run backwards through nearly the whole
        // texture.
        if (largest - c.x > 0.5f) {
            c.x += 1.0f;
            seam = true;
        }
    }
    // Faces away from the seam get no block and rely on the coordinates of their vertices.
    if (!seam) return;
    switchToMode3();
    auto& block = records.EnsureCornerUVs(f);
    // Tiling comes after the shift, since 1 is a full turn only in untiled u. With a tiling of 3,
    // the shifted 1.02 becomes 3.06.
    for (size_t k = 0; k < N; ++k) block[k] = {uv[k].x * tiling.x, uv[k].y * tiling.y};
}

// Box coordinates of one face: the pair across the dominant axis of the
// normal n in the projection frame, from the reference corner r.
template <class Records, size_t N>
void ProjectFaceBox(const std::array<int32_t, N>& corners, Records& records, size_t f,
                    std::span<const CZVertex> vertices, const CZMatrix4& inverse, const CZVector3& n,
                    const CZVector3& r, const CZVector2& tiling) {
    if (!CornersValid(corners, static_cast<int32_t>(vertices.size()))) {
        // ProjectBox may keep blocks from an earlier run, so a face that cannot be projected has
        // to give up its old one.
        records.FreeCornerUVs(f);
        return;
    }
    const float ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
    auto& block = records.EnsureCornerUVs(f);
    for (size_t k = 0; k < N; ++k) {
        const CZVector3 d = Through(inverse, vertices[static_cast<size_t>(corners[k])].position);
        CZVector2 c;
        // An axis must be strictly largest to win for x or y; a tie for the largest falls through
        // to the (x, y) pair. A normal of (0.7, 0.7, 0) is therefore projected along z.
        if (ax > ay && ax > az)
            c = {d.z - r.z, d.y - r.y};
        else if (ay > az && ax < ay)
            c = {d.x - r.x, d.z - r.z};
        else
            c = {d.x - r.x, d.y - r.y};
        block[k] = {c.x * tiling.x, c.y * tiling.y};
    }
}

}  // namespace

CZTextureProjector::CZTextureProjector() = default;

CZTextureProjector::~CZTextureProjector() {
    // The framework may be going too: the owned objects go directly.
    DeleteOwned(nullptr, m_gizmo);
    DeleteOwned(nullptr, m_drawingPose);
    DeleteOwned(nullptr, m_editPose);
    // The projection pose is shared and not deleted here; leaving its owner list keeps it from
    // pointing at a destroyed projector.
    if (CZFullKS* pose = m_projectionPose.Get()) ZDetachOwner(this, pose);
}

// ---------------------------------------------------------------------------
// Links

CZEntity* CZTextureProjector::GetTargetGeometry() const {
    return m_target.Get();
}

CZMeshSurface* CZTextureProjector::TargetMesh() const {
    CZGeometry* target = m_target.Get();
    // The link admits any geometry, while the projections need a mesh surface. Null for other
    // kinds makes them return without doing anything.
    return target && target->IsKindOf(zcid::kMeshSurface) ? static_cast<CZMeshSurface*>(target) : nullptr;
}

void CZTextureProjector::SetTarget(CZGeometry* geometry) {
    if (geometry == m_target.Get()) return;
    DetachFromTarget(m_target.Get());
    m_target.Set(geometry);
    AttachToTarget(geometry);
    // The stored counters belong to the old target and could equal the new one's by chance, so the
    // flag has to force the projection.
    m_projectionDirty = true;
}

void CZTextureProjector::SetProjectionPose(CZFullKS* pose) {
    if (pose == m_projectionPose.Get()) return;
    // The pose is joined twice, as an input and as something this projector owns a share of, so
    // both ties must be undone before the link changes.
    if (CZFullKS* old = m_projectionPose.Get()) {
        DetachFromInputEntity(old);
        ZDetachOwner(this, old);
    }
    m_projectionPose.Set(pose);
    if (pose) {
        AttachToInputEntity(pose);
        // The search avoids a second entry when this projector is already among the owners.
        if (IZObjectSupraList* owners = ZGetOwnerList(pose); owners && owners->FindOwner(this) < 0)
            owners->AddOwner(this);
    }
    m_projectionDirty = true;
}

void CZTextureProjector::ReleaseSharedEntity(CZEntity* shared) {
    if (!shared) return;
    // Going through the setters also leaves the entity's lists and marks the projection dirty,
    // which clearing the links alone would not do.
    if (shared == m_projectionPose.Get()) SetProjectionPose(nullptr);
    if (shared == m_target.Get()) SetTarget(nullptr);
}

void CZTextureProjector::OnInputEntityRemoved(CZEntity* entity, bool) {
    ReleaseSharedEntity(entity);
}

void CZTextureProjector::OnOutputEntityRemoved(CZEntity* entity, bool) {
    ReleaseSharedEntity(entity);
}

CZFullKS* CZTextureProjector::FirstOwnerPose() const {
    CZGeometry* target = m_target.Get();
    // Owner 0 defines the frame in which gizmo edits are read back. Without an owner, or with one
    // that is not an object, there is no such frame and the edit waits.
    if (!target || target->GetOwnerCount() == 0) return nullptr;
    CZEntity* owner = target->GetOwnerAt(0);
    return owner && owner->IsKindOf(zcid::kObject) ? static_cast<CZObject*>(owner)->GetKS() : nullptr;
}

CZBox3D CZTextureProjector::GetTargetBoundingBox() const {
    CZGeometry* target = m_target.Get();
    return target ? target->GetBoundingBox() : CZBox3D{};
}

// ---------------------------------------------------------------------------
// Gizmo

void CZTextureProjector::DeleteGizmo() {
    IZFramework* framework = GetFramework();
    DeleteOwned(framework, m_gizmo);
    DeleteOwned(framework, m_drawingPose);
    DeleteOwned(framework, m_editPose);
    // The pointers are cleared because MakeGizmo, Reset and the destructor can all come by again
    // and would delete the objects twice.
    m_gizmo = nullptr;
    m_drawingPose = nullptr;
    m_editPose = nullptr;
}

void CZTextureProjector::MakeGizmo() {
    DeleteGizmo();
    IZFramework* framework = GetFramework();
    if (m_type == zprojector::kCylindrical) {
        // Built closed with crease-angle normals, then open at the next
        // regeneration: a tube.
        auto* cylinder = NewMesh<CZMeshCylinder>(framework);
        // Cylinder and cube are one unit in size, so the scale of the pose is directly the size of
        // the projection. The cylindrical formula relies on this when it adds 0.5 to the local
        // height.
        cylinder->SetHeight(1.0f);
        cylinder->SetDiameter(1.0f);
        cylinder->CloseAndBuild();
        cylinder->SetTopCap(false);
        cylinder->SetBottomCap(false);
        m_gizmo = cylinder;
    } else if (m_type == zprojector::kPlanar) {
        auto* grid = NewMesh<CZMeshGrid>(framework);
        grid->SetPlane(0);
        grid->SetColumns(2);
        grid->SetRows(2);
        grid->SetSingleSided(false);
        grid->BuildNow();
        m_gizmo = grid;
    } else {
        auto* cube = NewMesh<CZMeshCube>(framework);
        for (CZParamID id : {zcubeparam::kSizeX, zcubeparam::kSizeY, zcubeparam::kSizeZ})
            cube->SetFloat(id, 0, 1.0f);
        cube->BuildNow();
        m_gizmo = cube;
    }
    m_editPose = NewPose(framework);
    m_drawingPose = NewPose(framework);
    // Takes the counter of the fresh pose as the starting point, so that setting it up does not
    // pass for a user's edit.
    m_editPoseCounter = m_editPose->GetChangeCounter();
}

void CZTextureProjector::SyncEditPose() {
    if (!m_editPose || m_editPose->GetChangeCounter() == m_editPoseCounter) return;
    CZFullKS* owner = FirstOwnerPose();
    CZFullKS* pose = m_projectionPose.Get();
    // Returning before the counter is stored keeps the edit pending, to be applied once an owner
    // and a projection pose exist.
    if (!owner || !pose) return;
    CZVector3 position;
    // Undoes the composition made in DrawGizmo, for position, orientation and scale in turn.
    owner->InverseTransformPoint(m_editPose->GetPosition(), position);
    pose->SetPosition(position);
    CZOrientation orientation;
    owner->WorldToLocalOrientation(m_editPose->GetOrientationRef(), orientation);
    pose->SetOrientation(orientation);
    CZVector3 scale;
    // Divides per component: an edited scale of (4, 4, 4) under an owner scaled (2, 1, 4) gives
    // (2, 4, 1).
    scale.SetComponentQuotient(m_editPose->GetScale(), owner->GetScale());
    pose->SetScale(scale);
    m_editPoseCounter = m_editPose->GetChangeCounter();
}

void CZTextureProjector::DrawGizmo(CZDrawContext* context, IZGraphPort* port) {
    if (!m_gizmoVisible || !context || !port) return;
    // When this pass byte is zero, a camera whose object has a world index up to the limit gets no
    // gizmo. Without a camera or a camera object, drawing goes on.
    if (!context->passBytes[1] && context->camera) {
        const CZObject* camera = context->camera->GetCameraObject();
        if (camera && camera->GetWorldIndex() <= kLastWorldIndex) return;
    }
    auto* geometryPort = dynamic_cast<IZGeometryPort*>(port);
    auto* gizmo = m_gizmo && m_gizmo->IsKindOf(zcid::kGeometry) ? static_cast<CZGeometry*>(m_gizmo) : nullptr;
    CZGeometry* target = m_target.Get();
    CZFullKS* projection = m_projectionPose.Get();
    if (!geometryPort || !gizmo || !target || !projection || !m_drawingPose) return;
    // Comes before the loop, so an edit shows in this very draw.
    SyncEditPose();
    const bool selection = (context->displayFlags & kDrawSelectionFlag) != 0 &&
                           (HasMarkedParams() || projection->HasMarkedParams());
    // The geometry may be shared by several shapes, and the one projection appears on each, so the
    // gizmo is drawn once per owning shape.
    for (int32_t i = 0; i < target->GetOwnerCount(); ++i) {
        CZEntity* owner = target->GetOwnerAt(i);
        if (!owner || !owner->IsKindOf(zcid::kShape)) continue;
        auto* shape = static_cast<CZObject*>(owner);
        const CZFullKS* ownerPose = shape->GetKS();
        if (!ownerPose) continue;
        // The first owner is drawn brighter; it is the one whose frame SyncEditPose uses.
        if (i == 0)
            geometryPort->SetColor(0.0f, 1.0f, 1.0f, 1.0f);
        else
            geometryPort->SetColor(0.0f, 0.4f, 0.4f, 1.0f);
        // The projection pose seen from the owner's parent frame.
        CZVector3 position;
        ownerPose->TransformPoint(projection->GetPosition(), position);
        m_drawingPose->SetPosition(position);
        CZOrientation orientation;
        // The owner's orientation stands on the left, the same nesting as for the position:
        // projection frame inside owner frame.
        orientation.SetProduct(ownerPose->GetOrientationRef(), projection->GetOrientationRef());
        m_drawingPose->SetOrientation(orientation);
        CZVector3 scale = projection->GetScale();
        scale.ScaleBy(ownerPose->GetScale());
        m_drawingPose->SetScale(scale);
        // Push and pop must stay paired within one pass of the loop, or the next owner's gizmo
        // would be drawn on top of this transform.
        m_drawingPose->PushOnPort(*geometryPort);
        gizmo->Draw(shape, context, *geometryPort);
        if (selection) {
            const CZBox3D box = gizmo->GetBoundingBox();
            geometryPort->DrawSelectionBox(&box, !IsParamMarked(zparam::kAny, 0));
        }
        m_drawingPose->PopFromPort(*geometryPort);
    }
}

// ---------------------------------------------------------------------------
// Settings

void CZTextureProjector::SetType(int32_t type) {
    // Out-of-range values go to the nearest valid type, so the branches on m_type can treat the
    // last one as box.
    m_type = std::clamp(type, zprojector::kCylindrical, zprojector::kBox);
    // Gizmo and poses are made anew even for an unchanged type, so pointers to the old ones must
    // not be kept across this call.
    MakeGizmo();
    m_projectionDirty = true;
}

void CZTextureProjector::SetTiling(const CZVector2& tiling) {
    m_tiling = tiling;
    m_projectionDirty = true;
}

void CZTextureProjector::FitToTarget() {
    CZFullKS* pose = m_projectionPose.Get();
    if (!pose || !m_target.Get()) return;
    const CZBox3D box = GetTargetBoundingBox();
    // An empty box has no usable size or centre, so the pose stays as it is.
    if (box.IsEmpty()) return;
    const CZVector3 size = box.GetSize();
    const CZVector3 centre = box.GetCenter();
    if (m_type == zprojector::kCylindrical) {
        pose->SetPosition(centre);
        // The tube is a fifth wider than the mesh and exactly as high: a size of (10, 20, 10)
        // gives a scale of (12, 20, 12), and v covers 0 to 1 over the mesh's height when the pose
        // is not rotated.
        pose->SetScale({1.2f * size.x, size.y, 1.2f * size.z});
    } else if (m_type == zprojector::kPlanar) {
        // The grid gizmo is 10 units wide; it faces the mesh's thinnest side.
        const float b = 1.1f * size.y;
        const float c = 1.2f * size.x;
        // The weights 1.2 for x and 1.1 for y favour z when extents are close. Size (2, 10, 8)
        // gives c = 2.4 and b = 11, so x is thinnest: the grid is scaled to 0.8 by 1 and turned a
        // quarter about y. A cube of 10 gives 12 and 11 against 10 and takes the last branch.
        if (b > c && c < size.z) {
            pose->SetScale({size.z / 10.0f, size.y / 10.0f, 1.0f});
            pose->SetEulerXYZ(0.0f, kPiF / 2.0f, 0.0f);
        } else if (b < c && b < size.z) {
            pose->SetScale({size.x / 10.0f, size.z / 10.0f, 1.0f});
            pose->SetEulerXYZ(kPiF / 2.0f, 0.0f, 0.0f);
        } else {
            pose->SetScale({size.x / 10.0f, size.y / 10.0f, 1.0f});
        }
        pose->SetPosition(centre);
    } else {
        pose->SetPosition(centre);
        // A unit cube scaled by the size covers the mesh, so with an unrotated pose and a tiling
        // of 1 each side gets one full texture.
        pose->SetScale(size);
    }
}

// ---------------------------------------------------------------------------
// Projections

int32_t CZTextureProjector::ProjectCylindrical() {
    CZMeshSurface* mesh = TargetMesh();
    const CZFullKS* pose = m_projectionPose.Get();
    if (!mesh || !pose) return zr::kOk;
    CZGeometryLock lock(*mesh, kCylindricalMask);
    // Blocks of an earlier projection must go, as this one writes blocks only for faces on the
    // seam.
    mesh->FreeFaceTexCoords();
    mesh->SetTexCoordMode(CZMeshSurface::kTexCoordsPerVertex);
    CZMatrix4 inverse;
    pose->GetInverseMatrix(inverse);
    std::span<CZVertex> vertices = static_cast<CZGeometry*>(mesh)->GetVertices();
    // May be null; faces on the seam still get their corner blocks then.
    CZVector2* vertexUVs = mesh->HasVertexUVs() ? mesh->GetVertexUVsForWrite().data() : nullptr;
    bool switched = false;
    // Called at each seam face but acts at the first. A mesh with no face across the seam
    // therefore stays in the per-vertex mode set above.
    const std::function<void()> switchToMode3 = [&] {
        if (switched) return;
        switched = true;
        mesh->SetTexCoordMode(CZMeshSurface::kTexCoordsPerCornerOrVertex);
    };
    const auto triangles = mesh->GetTriangles();
    auto& triangleRecords = mesh->GetTriangleRecords();
    for (size_t t = 0; t < triangles.size(); ++t)
        ProjectFaceCylindrical(triangles[t], triangleRecords, t, vertices, vertexUVs, inverse, m_tiling,
                               switchToMode3);
    const auto quads = mesh->GetQuads();
    auto& quadRecords = mesh->GetQuadRecords();
    for (size_t q = 0; q < quads.size(); ++q)
        ProjectFaceCylindrical(quads[q], quadRecords, q, vertices, vertexUVs, inverse, m_tiling,
                               switchToMode3);
    ++m_projectionCount;
    return zr::kOk;
}

int32_t CZTextureProjector::ProjectPlanar(int32_t axis, const CZVector2& t) {
    CZMeshSurface* mesh = TargetMesh();
    const CZFullKS* pose = m_projectionPose.Get();
    if (!mesh || !pose) return zr::kOk;
    if (axis == zprojector::kThinnestAxis) {
        const CZVector3 size = mesh->GetBoundingBox().GetSize();
        // Measured on the mesh's own box, not in the projection frame. Ties go to the lower axis:
        // size (1, 1, 5) gives 0.
        axis = size.x <= size.y && size.x <= size.z ? 0 : (size.y <= size.z ? 1 : 2);
    }
    CZGeometryLock lock(*mesh, kPlanarMask);
    mesh->FreeFaceTexCoords();
    mesh->SetTexCoordMode(CZMeshSurface::kTexCoordsPerVertex);
    CZMatrix4 inverse;
    pose->GetInverseMatrix(inverse);
    if (mesh->HasVertexUVs()) {
        const std::span<const CZVertex> vertices = static_cast<CZGeometry*>(mesh)->GetVertices();
        const std::span<CZVector2> uvs = mesh->GetVertexUVsForWrite();
        for (size_t i = 0; i < vertices.size(); ++i) {
            const CZVector3 p = Through(inverse, vertices[i].position);
            // The pairs follow the axes cyclically: (y, z) for axis 0, (z, x) for 1 and (x, y) for
            // 2.
            const float a = axis == 0 ? p.y : (axis == 1 ? p.z : p.x);
            const float b = axis == 0 ? p.z : (axis == 1 ? p.x : p.y);
            // Evaluate passes the tiling divided by 10. With a tiling of 1, local positions from
            // -5 to 5 give -1 to 0, which is one repeat across the grid.
            uvs[i] = {t.x * a - 0.5f, t.y * b - 0.5f};
        }
    }
    ++m_projectionCount;
    return zr::kOk;
}

int32_t CZTextureProjector::ProjectBox() {
    CZMeshSurface* mesh = TargetMesh();
    const CZFullKS* pose = m_projectionPose.Get();
    if (!mesh || !pose) return zr::kOk;
    CZGeometryLock lock(*mesh, kBoxMask);
    // Every face's block is written again below (or freed), so blocks of an
    // earlier box projection are reused rather than freed and made anew.
    if (mesh->GetTexCoordMode() != CZMeshSurface::kTexCoordsPerCorner) mesh->FreeFaceTexCoords();
    mesh->SetTexCoordMode(CZMeshSurface::kTexCoordsPerCorner);
    CZMatrix4 inverse;
    pose->GetInverseMatrix(inverse);
    // Positions go through the inverse matrix, so normals must go through the transpose of the
    // forward one, which means a dot product with each row. The scale thus weighs in: with an
    // unrotated pose scaled (4, 1, 1), the normal (0.5, 0.8, 0) becomes (2, 0.8, 0) and counts as
    // x-facing.
    const CZMatrix4& matrix = pose->GetMatrix();
    // The box's minimum corner seen from the projection frame; coordinates are measured from it,
    // so they are 0 there rather than at the pose's centre.
    const CZVector3 r = Through(inverse, mesh->GetBoundingBox().min);
    // The face normal along the pose's scaled axes (the matrix's rows).
    const auto alongAxes = [&](int32_t face) {
        CZVector3 n;
        mesh->GetFaceNormal(face, n);
        CZVector3 out;
        for (int32_t i = 0; i < 3; ++i)
            out[i] = n.x * matrix.m[i][0] + n.y * matrix.m[i][1] + n.z * matrix.m[i][2];
        return out;
    };
    std::span<const CZVertex> vertices = static_cast<const CZGeometry*>(mesh)->GetVertices();
    const auto triangles = mesh->GetTriangles();
    auto& triangleRecords = mesh->GetTriangleRecords();
    for (size_t t = 0; t < triangles.size(); ++t)
        ProjectFaceBox(triangles[t], triangleRecords, t, vertices, inverse,
                       alongAxes(static_cast<int32_t>(t)), r, m_tiling);
    const auto quads = mesh->GetQuads();
    auto& quadRecords = mesh->GetQuadRecords();
    // Normals are numbered with the triangles first and the quads after them: on a mesh with 12
    // triangles, quad 3 is face 15.
    const int32_t triangleCount = static_cast<int32_t>(triangles.size());
    for (size_t q = 0; q < quads.size(); ++q)
        ProjectFaceBox(quads[q], quadRecords, q, vertices, inverse,
                       alongAxes(triangleCount + static_cast<int32_t>(q)), r, m_tiling);
    ++m_projectionCount;
    return zr::kOk;
}

// ---------------------------------------------------------------------------
// Processor

void CZTextureProjector::GetInput(int32_t i, CZEntity*& entity, CZParamID& id) const {
    // The projector is its own first input. An index outside 0 to 2 leaves both outputs as the
    // caller set them.
    if (i == 0)
        SetPort(const_cast<CZTextureProjector*>(this), entity, id);
    else if (i == 1)
        SetPort(m_target.Get(), entity, id);
    else if (i == 2)
        SetPort(m_projectionPose.Get(), entity, id);
}

void CZTextureProjector::GetOutput(int32_t i, CZEntity*& entity, CZParamID& id) const {
    if (i == 0) SetPort(m_target.Get(), entity, id);
}

int32_t CZTextureProjector::Evaluate() {
    // Must precede the counter comparison: it moves a gizmo edit into the projection pose, whose
    // counter then shows the change in this same pass.
    SyncEditPose();
    CZGeometry* target = m_target.Get();
    CZFullKS* pose = m_projectionPose.Get();
    if (!target) return zr::kOk;
    // Stays held while the projection runs, and that takes its own lock with write access inside
    // this one.
    CZGeometryLock lock(*target, kEvaluateMask);
    const int32_t shapeCounter = target->GetChangeCounter(ZGeomCounter::Shape);
    const int32_t topologyCounter = target->GetChangeCounter(ZGeomCounter::Topology);
    const int32_t poseCounter = pose ? pose->GetChangeCounter() : -1;
    if (!m_projectionDirty && shapeCounter == m_shapeCounter && topologyCounter == m_topologyCounter &&
        poseCounter == m_poseCounter)
        return zr::kOk;
    const CZMeshSurface* mesh = TargetMesh();
    const int32_t mode = mesh ? mesh->GetTexCoordMode() : CZMeshSurface::kTexCoordsNone;
    // Without a pose there is nothing to project through: the target keeps
    // what it has until one is set.
    if (mode < CZMeshSurface::kTexCoordsPerVertex || mode > CZMeshSurface::kTexCoordsPerCornerOrVertex ||
        !pose)
        return zr::kOk;
    int32_t result = zr::kOk;
    if (m_type == zprojector::kCylindrical) {
        result = ProjectCylindrical();
    } else if (m_type == zprojector::kPlanar) {
        CZVector2 t;
        // The planar gizmo is 10 units wide, so a tiling of 1 has to spread one texture over 10
        // local units.
        t.SetScalarQuotient(m_tiling, 10.0f);
        result = ProjectPlanar(2, t);
    } else {
        result = ProjectBox();
    }
    m_projectionDirty = false;
    // Read again after the projection, so that counters it advanced itself do not set off another
    // run on the next pass.
    m_shapeCounter = target->GetChangeCounter(ZGeomCounter::Shape);
    m_topologyCounter = target->GetChangeCounter(ZGeomCounter::Topology);
    m_poseCounter = pose->GetChangeCounter();
    return result;
}

void CZTextureProjector::Stop() {
    CZGeometry* target = m_target.Get();
    // The geometry generator leaves a frozen target as it is, so freezing keeps the projected
    // coordinates on a procedural mesh. Other targets are not touched.
    if (target && target->IsProcedural() && !target->IsFrozen()) target->SetFrozen(true);
}

// ---------------------------------------------------------------------------
// Parameters

std::span<const CZParamRow> CZTextureProjector::OwnParamRows() {
    using namespace zprojector;
    using T = CZTextureProjector;
    // Writing the type as a parameter also refits the pose, while ReadData calls SetType alone, so
    // loading does not replace a saved placement. The type is writable but, unlike the other two
    // rows, not animatable.
    static constexpr CZParamRow kRows[] = {
        ZParamMember<&T::m_gizmoVisible>(kGizmoVisible, zpf::kWritableAnimatable),
        ZParamAccess<&T::GetType, &T::SetTypeAndFit>(kType, zpf::kWritable),
        ZParamAccess<&T::GetTiling, &T::SetTiling>(kTiling, zpf::kWritableAnimatable),
    };
    return kRows;
}

void CZTextureProjector::SetTypeAndFit(int32_t type) {
    // The type comes first, because FitToTarget chooses the placement by m_type.
    SetType(type);
    FitToTarget();
}

// ---------------------------------------------------------------------------
// Record

void CZTextureProjector::Reset() {
    // The gizmo and its poses are gone after this until SetType makes them again; DrawGizmo and
    // SyncEditPose both accept their absence.
    DeleteGizmo();
    SetTarget(nullptr);
    SetProjectionPose(nullptr);
    CZGeomModifier::Reset();
}

int32_t CZTextureProjector::WriteData(CZOStream& stream) {
    int32_t r = CZGeomModifier::WriteData(stream);
    if (r < 0) return r;
    // Visibility, type and the two tiling values follow the base record in this order, and
    // ReadData must take them in the same one.
    r = stream.WriteBool(m_gizmoVisible);
    if (r < 0) return r;
    r = stream.WriteCompactLong(3, m_type);
    if (r < 0) return r;
    r = stream.WriteFloat(m_tiling.x);
    if (r < 0) return r;
    return stream.WriteFloat(m_tiling.y);
}

int32_t CZTextureProjector::ReadData(CZIStream& stream) {
    int32_t r = CZGeomModifier::ReadData(stream);
    if (r < 0) return r;
    uint8_t visible = 0;
    int32_t type = 0;
    CZVector2 tiling;
    r = stream.ReadByte(visible);
    if (r < 0) return r;
    r = stream.ReadCompactLong(3, type);
    if (r < 0) return r;
    r = stream.ReadFloat(tiling.x);
    if (r < 0) return r;
    r = stream.ReadFloat(tiling.y);
    if (r < 0) return r;
    // The fields change only once the whole record has been read, so a stream that ends early
    // leaves these settings as they were.
    m_gizmoVisible = visible != 0;
    m_tiling = tiling;
    // The compact field admits 3, which names no projection.
    SetType(type);
    return zr::kOk;
}

int32_t CZTextureProjector::WriteRefs(CZOStream& stream) {
    // The pose goes before the target, and ReadRefs relies on that order. A link whose entity is
    // gone is passed as null.
    const int32_t r = WriteLink(stream, m_projectionPose.Get());
    if (r < 0) return r;
    return WriteLink(stream, m_target.Get());
}

int32_t CZTextureProjector::ReadRefs(CZIStream& stream) {
    CZEntity* pose = nullptr;
    int32_t r = ReadLink(stream, zcid::kFullKS, pose);
    if (r < 0) return r;
    if (pose && !pose->IsKindOf(zcid::kFullKS)) return zr::kReadFail;
    CZEntity* target = nullptr;
    r = ReadLink(stream, zcid::kGeometry, target);
    if (r < 0) return r;
    if (target && !target->IsKindOf(zcid::kGeometry)) return zr::kReadFail;
    // Both references have been read and checked by now, so a failure in either leaves the old
    // pose and target linked.
    SetProjectionPose(static_cast<CZFullKS*>(pose));
    SetTarget(static_cast<CZGeometry*>(target));
    return zr::kOk;
}
