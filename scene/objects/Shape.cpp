/*
 * Links one geometry, one material and a list of shaders to an object in the scene, and keeps
 * owner lists and the parents' vertex totals in step when the geometry is exchanged. SetGeometry
 * first detaches the old geometry, which hands its vertex count to another shape if need be, then
 * binds the new one, joins its owners and tells the framework. Sphere queries compare stored
 * change counters with those of the geometry and pose, and redo only the part that is out of date.
 * ReadRefs restores the links directly, in the order WriteRefs stored them, without going through
 * the setters.
 */
#include "scene/objects/Shape.h"

#include "foundation/runtime/Result.h"
#include "foundation/streams/IStream.h"
#include "foundation/streams/OStream.h"
#include "scene/entity/EntityCast.h"
#include "scene/objects/BoxHelpers.h"
#include "scene/objects/CompositeObject.h"
#include "scene/objects/FullKS.h"
#include "scene/objects/ShapeGeometry.h"
#include "scene/world/DrawContext.h"
#include "scene/world/FrameworkInterface.h"

#include <algorithm>
#include <cmath>

namespace {

bool IsShapeEntity(const CZEntity* entity) {
    return entity && entity->IsKindOf(CZShape::kClassID);
}

// Changes one bit and writes the other data flags back as they were. A null entity is accepted, so
// callers can pass an optional image map unchecked.
void SetPart2Flag(CZEntity* entity, bool on) {
    if (!entity) return;
    const uint8_t flags = entity->GetDataFlags();
    entity->SetDataFlags(on ? (flags | CZEntity::kHasPart2) : (flags & ~CZEntity::kHasPart2));
}

}  // namespace

// Objects leave shared lists in Reset; the destructor touches no other entity.
CZShape::~CZShape() = default;

// ---------------------------------------------------------------------------
// Material

void CZShape::SetMaterial(CZMaterial* material, bool keepOld) {
    if (material == m_material) return;
    CZMaterial* old = m_material;
    // With keepOld the owner entry on the old material stays; ForgetMaterial uses this because the
    // material removes that entry itself.
    if (old && !keepOld) ZDetachOwner(this, old);
    AttachAsOwner(this, material);
    m_material = material;
    // The refresh comes after m_material is replaced, so the view finds the new material on the
    // shape and gets the previous one as an argument.
    if (IZFramework* framework = GetFramework()) framework->View().RefreshShapeShaders(this, old);
}

void CZShape::ForgetMaterial(CZMaterial* material) {
    // As SetMaterial with none, so that the shape's shaders are chosen again;
    // the material removes the owner entry itself.
    if (material == m_material) SetMaterial(nullptr, true);
}

// ---------------------------------------------------------------------------
// Geometry

bool CZShape::IsPrimaryGeometryOwner() const {
    // An owner list answers null for an entry it does not have.
    return m_geometryOwners && m_geometryOwners->GetOwnerAt(0) == this;
}

// Sets the three geometry fields together: without access all become null. Code that has found
// m_geometry set may therefore use m_geometryAccess without a further test, as IsBitmapText does.
void CZShape::BindGeometry(CZEntity* geometry, IZShapeGeometry* access) {
    m_geometry = access ? geometry : nullptr;
    m_geometryAccess = m_geometry ? access : nullptr;
    m_geometryOwners = m_geometry ? ZGetOwnerList(m_geometry) : nullptr;
}

int32_t CZShape::GetGeometryVertexCount() const {
    if (!m_geometryAccess) return 0;
    CZShapeGeometryLock lock(*m_geometryAccess, kCountsMask);
    return m_geometryAccess->GetShapeVertexCount();
}

void CZShape::JoinGeometryOwners(CZEntity* geometry) {
    IZObjectSupraList* owners = geometry == m_geometry ? m_geometryOwners : ZGetOwnerList(geometry);
    if (!owners) return;
    if (owners->GetOwnerCount() == 0 || !IsShapeEntity(owners->GetOwnerAt(0)))
        owners->InsertOwnerAt(this, 0);
    else
        owners->AddOwner(this);
}

void CZShape::InvalidateSpheres() {
    // -1 is also the starting value of these fields. It differs from any ordinary counter, so the
    // next query computes its sphere afresh.
    m_seenGeometryCounter = m_seenPoseCounter = m_seenScaleCounter = -1;
    m_quickGeometryCounter = m_quickPoseCounter = -1;
}

void CZShape::DetachGeometry() {
    if (!m_geometry) return;
    IZObjectSupraList* owners = m_geometryOwners;
    // Primary ownership and the vertex count are read before anything is undone: the first needs
    // this shape still in the owner list, the second needs the geometry still bound.
    const bool primary = owners && owners->GetOwnerCount() > 0 && owners->GetOwnerAt(0) == this;
    const int32_t count = primary ? GetGeometryVertexCount() : 0;
    if (primary) PropagateVerticesRemoved(count);
    if (owners)
        if (const int32_t at = owners->FindOwner(this); at >= 0) owners->RemoveOwnerAt(at);
    if (primary) {
        // Another shape takes over as primary owner: the first one left, moved
        // to the front when another owner came first, so that the geometry's
        // vertices stay counted once.
        for (int32_t i = 0; owners && i < owners->GetOwnerCount(); ++i) {
            // Example: this shape leaves the list [this, light, B] of a geometry with 120
            // vertices. Its parents lose 120, the list becomes [light, B], B is found at index 1
            // and moved to give [B, light], and B's parents gain 120.
            CZEntity* owner = owners->GetOwnerAt(i);
            if (!IsShapeEntity(owner)) continue;
            if (i > 0) {
                // Removing before inserting keeps the owner from standing in the list twice. The
                // loop ends after this one shape, since only one may report the vertices.
                owners->RemoveOwnerAt(i);
                owners->InsertOwnerAt(owner, 0);
            }
            if (auto* next = ZEntityCast<IZGeometryOwner>(owner)) next->PropagateVerticesAdded(count);
            break;
        }
    }
    // Unbinding comes last because the steps above still use the count and the owner list reached
    // through the bound geometry.
    BindGeometry(nullptr, nullptr);
    InvalidateSpheres();
}

void CZShape::NotifyGeometryChanged(CZEntity* oldGeometry) {
    if (GetWorldIndex() == kNoWorld) return;
    if (IZFramework* framework = GetFramework()) framework->View().OnShapeGeometryChanged(this, oldGeometry);
}

void CZShape::SetGeometry(CZEntity* geometry) {
    // Remembered here because DetachGeometry clears m_geometry, while the notice at the end still
    // has to name the old one. Setting the same geometry again also detaches and rejoins, so a
    // primary shape moves behind another shape that shares it.
    CZEntity* old = m_geometry;
    DetachGeometry();
    if (auto* access = ZEntityCast<IZShapeGeometry>(geometry)) {
        BindGeometry(geometry, access);
        JoinGeometryOwners(geometry);
        InvalidateSpheres();
        // Runs after joining, because the place in the owner list decides whether this shape
        // counts the vertices.
        if (IsPrimaryGeometryOwner()) PropagateVerticesAdded(GetGeometryVertexCount());
    }
    NotifyGeometryChanged(old);
}

void CZShape::RemoveGeometry() {
    CZEntity* old = m_geometry;
    DetachGeometry();
    NotifyGeometryChanged(old);
}

void CZShape::InitShape(CZFullKS* pose, CZEntity* geometry) {
    SetKS(pose);
    SetGeometry(geometry);
}

void CZShape::PropagateVerticesAdded(int32_t n) {
    if (n <= 0) return;
    // The count goes to each parent that is a composite; null and other parents are skipped. A
    // shape with several composite parents reports to all of them.
    for (int32_t i = 0; i < GetParentCount(); ++i) {
        CZObject* parent = GetParentAt(i);
        if (CZCompositeObject* composite = parent ? parent->AsComposite() : nullptr)
            composite->PropagateVerticesAdded(this, n);
    }
}

void CZShape::PropagateVerticesRemoved(int32_t n) {
    if (n <= 0) return;
    for (int32_t i = 0; i < GetParentCount(); ++i) {
        CZObject* parent = GetParentAt(i);
        if (CZCompositeObject* composite = parent ? parent->AsComposite() : nullptr)
            composite->PropagateVerticesRemoved(this, n);
    }
}

// ---------------------------------------------------------------------------
// Shaders and drawing

void CZShape::SetShader(int32_t index, IZShapeShader* shader) {
    if (index < 0) return;
    if (index >= static_cast<int32_t>(m_shaders.size()))
        m_shaders.push_back(shader);
    else
        m_shaders[static_cast<size_t>(index)] = shader;
    // A shader entering a slot may have served another geometry or state, so it gets this shape's
    // geometry and is marked stale. A null shader leaves an empty slot, for which Draw falls back
    // to the geometry.
    if (shader) {
        shader->SetGeometry(m_geometry);
        shader->SetStateByte(255);
    }
}

void CZShape::RemoveShaderSlot(int32_t index) {
    if (index >= 0 && index < static_cast<int32_t>(m_shaders.size()))
        m_shaders.erase(m_shaders.begin() + index);
}

IZShapeShader* CZShape::GetShader(int32_t index) const {
    return index >= 0 && index < static_cast<int32_t>(m_shaders.size())
               ? m_shaders[static_cast<size_t>(index)]
               : nullptr;
}

void CZShape::Draw(CZDrawContext* drawContext, IZGraphPort* port) {
    // Without a draw context or camera, the shader in slot 0 is used.
    const int32_t index = drawContext && drawContext->camera ? drawContext->camera->GetPortIndex() : 0;
    if (IZShapeShader* shader = GetShader(index)) {
        shader->Render(this, drawContext, port);
        return;
    }
    if (m_geometryAccess && port) m_geometryAccess->DrawForShape(this, drawContext, *port);
}

void CZShape::DrawControlPoints(CZDrawContext* drawContext, IZGraphPort* port) {
    if (m_geometryAccess && port)
        m_geometryAccess->DrawControlPointsForShape(drawContext, *port, IsPrimaryGeometryOwner());
}

// ---------------------------------------------------------------------------
// Object queries

float CZShape::GetEffectiveTransparency() {
    // The stronger of fade and material transparency wins; they are not combined. A fade of 0.3
    // with a transparency of 0.5 gives 0.5. The default material is only consulted here, not
    // assigned to the shape.
    const float fade = GetFadeValue();
    const CZMaterial* material = m_material;
    if (!material)
        if (IZFramework* framework = GetFramework()) material = framework->View().GetDefaultMaterial();
    return material ? std::max(fade, material->GetTransparency()) : fade;
}

bool CZShape::HasTextGeometry() const {
    return m_geometry && m_geometry->IsKindOf(kTextGeomClassID);
}

bool CZShape::IsBitmapText() const {
    return HasTextGeometry() && m_geometryAccess->IsBitmapTextGeometry();
}

bool CZShape::CanMove() const {
    return !IsBitmapText() || m_geometryAccess->BitmapTextFollowsObject();
}

bool CZShape::CanRotate() const {
    return !IsBitmapText();
}

bool CZShape::CanScale() const {
    return !IsBitmapText();
}

// ---------------------------------------------------------------------------
// Bounds

const CZBox3D* CZShape::GetLocalBBox() {
    if (!m_geometryAccess) return nullptr;
    // The box is copied into a member so that the returned pointer outlives this call; the next
    // call overwrites it.
    m_localBox = m_geometryAccess->GetShapeBoundingBox();
    return &m_localBox;
}

// Builds a sphere from the extreme points, then widens it until each vertex has been taken in. It
// reads vertices without locking, so the caller must hold the positions lock when there is a
// geometry.
void CZShape::ComputeWorldSphere() {
    const CZFullKS* pose = GetKS();
    const int32_t n = m_geometryAccess ? m_geometryAccess->GetShapeVertexCount() : 0;
    if (n == 0) {
        m_localCentre = CZVector3{0.0f, 0.0f, 0.0f};
        m_worldSphere.SetZero();
        if (pose) m_worldSphere.centre = pose->GetPosition();
        return;
    }
    const CZVector3 scale = pose ? pose->GetScale() : CZVector3{1.0f, 1.0f, 1.0f};
    // A uniform scale turns a sphere into a sphere, so the work can be done in local coordinates
    // and the result scaled. An uneven scale would make it an ellipsoid, so the vertices are then
    // transformed first.
    const bool uniform = scale.x == scale.y && scale.y == scale.z;
    auto point = [&](int32_t i) {
        CZVector3 p = m_geometryAccess->GetShapeVertexPosition(i);
        if (!uniform && pose) pose->TransformPointInPlace(p);
        return p;
    };
    // The extreme points along each axis; the first found wins ties.
    CZVector3 minX = point(0), maxX = minX, minY = minX, maxY = minX, minZ = minX, maxZ = minX;
    for (int32_t i = 1; i < n; ++i) {
        const CZVector3 p = point(i);
        if (p.x < minX.x) minX = p;
        if (p.x > maxX.x) maxX = p;
        if (p.y < minY.y) minY = p;
        if (p.y > maxY.y) maxY = p;
        if (p.z < minZ.z) minZ = p;
        if (p.z > maxZ.z) maxZ = p;
    }
    const float dx = ZDistanceSquared(minX, maxX), dy = ZDistanceSquared(minY, maxY),
                dz = ZDistanceSquared(minZ, maxZ);
    // The first radius is half the longest of the three distances between extreme points: for a
    // distance of 6, r2 is 36 / 4 = 9 and r is 3. The centre is the middle of the axis ranges, so
    // points can still lie outside.
    float r2 = std::max(dx, std::max(dy, dz)) / 4.0f;
    float r = std::sqrt(r2);
    CZVector3 c{(maxX.x + minX.x) / 2.0f, (maxY.y + minY.y) / 2.0f, (maxZ.z + minZ.z) / 2.0f};
    // Grow the sphere to take in every point, visiting the two halves of the
    // list in turn.
    auto take = [&](const CZVector3& p) {
        const float q = ZDistanceSquared(p, c);
        if (q <= r2) return;
        const float d = std::sqrt(q);
        const float grown = (r + d) / 2.0f;
        // Moves the centre towards p just far enough to keep the far side of the old sphere in
        // place. With r = 3 and p at distance 5, the new radius is 4 and the centre moves by 1, so
        // the sphere reaches from -3 to 5 along that line. The division is sound because d is
        // greater than r here.
        c = (c * grown + p * (d - grown)) * (1.0f / d);
        r = grown;
        r2 = grown * grown;
    };
    // Rounding up lets the first half hold the odd point. For n = 5, m is 3 and the order is 0, 3,
    // 1, 4, 2; the test below skips index 5.
    const int32_t m = (n + 1) / 2;
    for (int32_t i = 0; i < m; ++i) {
        take(point(i));
        if (i + m != n) take(point(i + m));
    }
    if (uniform) {
        m_localCentre = c;
        m_worldSphere.centre = c;
        if (pose) pose->TransformPointInPlace(m_worldSphere.centre);
        // The absolute value keeps the radius positive for a mirrored scale: a scale of -2 doubles
        // it.
        m_worldSphere.radius = std::fabs(scale.x) * r;
    } else {
        m_worldSphere.centre = c;
        m_localCentre = c;
        // The centre was found in the parent frame; taking it back to local coordinates lets a
        // later move or turn place it again with a single transform.
        if (pose) pose->InverseTransformPointInPlace(m_localCentre);
        m_worldSphere.radius = r;
    }
    m_worldSphere.radiusSquared = m_worldSphere.radius * m_worldSphere.radius;
}

const CZSphere* CZShape::GetWorldBoundingSphere() {
    const CZFullKS* pose = GetKS();
    if (!m_geometryAccess) {
        // Without a geometry the shape is a point at its pose.
        ComputeWorldSphere();
        return &m_worldSphere;
    }
    CZShapeGeometryLock lock(*m_geometryAccess, kPositionsMask);
    const int32_t geometryCounter = m_geometryAccess->GetShapeChangeCounter();
    const int32_t poseCounter = pose ? pose->GetChangeCounter() : 0;
    const int32_t scaleCounter = pose ? pose->GetScaleCounter() : 0;
    // Changed vertices or scale can alter the radius and need the full computation. All three
    // counters are then stored, so that the pose change already included is not applied again.
    if (geometryCounter != m_seenGeometryCounter || scaleCounter != m_seenScaleCounter) {
        ComputeWorldSphere();
        m_seenGeometryCounter = geometryCounter;
        m_seenPoseCounter = poseCounter;
        m_seenScaleCounter = scaleCounter;
    } else if (poseCounter != m_seenPoseCounter) {
        m_worldSphere.centre = m_localCentre;
        if (pose) pose->TransformPointInPlace(m_worldSphere.centre);
        m_seenPoseCounter = poseCounter;
    }
    return &m_worldSphere;
}

const CZSphere* CZShape::GetCachedWorldBoundingSphere() {
    if (!m_geometryAccess) return GetWorldBoundingSphere();
    const CZFullKS* pose = GetKS();
    CZShapeGeometryLock lock(*m_geometryAccess, kPositionsMask);
    const int32_t geometryCounter = m_geometryAccess->GetShapeChangeCounter();
    const int32_t poseCounter = pose ? pose->GetChangeCounter() : 0;
    const int32_t scaleCounter = pose ? pose->GetScaleCounter() : 0;
    // This path leaves the m_seen counters alone, so GetWorldBoundingSphere still sees that its
    // sphere is out of date and computes it when asked.
    if (geometryCounter != m_seenGeometryCounter || scaleCounter != m_seenScaleCounter) {
        if (geometryCounter != m_quickGeometryCounter || poseCounter != m_quickPoseCounter) {
            ZBoxBoundingSphere(m_geometryAccess->GetShapeBoundingBox(), pose, m_quickSphere);
            m_quickGeometryCounter = geometryCounter;
            m_quickPoseCounter = poseCounter;
        }
        return &m_quickSphere;
    }
    // Only the pose has changed, so the exact sphere is still usable once its centre is moved, and
    // no vertex needs to be read.
    if (poseCounter != m_seenPoseCounter) {
        m_worldSphere.centre = m_localCentre;
        if (pose) pose->TransformPointInPlace(m_worldSphere.centre);
        m_seenPoseCounter = poseCounter;
    }
    return &m_worldSphere;
}

// ---------------------------------------------------------------------------
// Parts

void CZShape::SetDeferredPart(bool on) {
    SetPart2Flag(this, on);
    if (m_geometry && m_geometry->IsKindOf(kMeshSurfaceClassID)) SetPart2Flag(m_geometry, on);
    if (m_material) SetPart2Flag(m_material->GetImageMap(), on);
}

void CZShape::SetPartMode(int32_t mode) {
    SetPartSection(mode);
    if (m_geometry && m_geometry->IsKindOf(kMeshSurfaceClassID)) m_geometry->SetPartSection(mode);
    if (m_material && m_material->GetImageMap()) m_material->GetImageMap()->SetPartSection(mode);
}

// ---------------------------------------------------------------------------
// Lifecycle

void CZShape::ReleaseSharedEntity(CZEntity* shared) {
    // keepOld is false here, so this shape takes its own entry out of the material's owners. Both
    // links are dropped before the base class handles the release.
    if (shared && shared == m_material) SetMaterial(nullptr, false);
    if (shared && shared == m_geometry) RemoveGeometry();
    CZUnitObject::ReleaseSharedEntity(shared);
}

void CZShape::Reset() {
    // Comes before the base Reset because detaching walks this shape's parents to take the
    // vertices off their totals. No shader refresh or geometry notice is sent from here; the
    // shader list is simply emptied.
    DetachGeometry();
    if (m_material) {
        ZDetachOwner(this, m_material);
        m_material = nullptr;
    }
    m_shaders.clear();
    CZUnitObject::Reset();
}

void CZShape::UpdateFrom(const CZEntity& other) {
    ResetCustomParams();
    if (const auto* object = ZEntityCast<CZObject>(&other)) CopyObjectFrom(*object);
    // The copied object state can bring another pose whose counters happen to match the stored
    // ones, so the spheres are not kept.
    InvalidateSpheres();
}

// ---------------------------------------------------------------------------
// References

int32_t CZShape::WriteRefs(CZOStream& stream) {
    IZFramework* framework = GetFramework();
    if (!framework) return zr::kFail;
    int32_t r = CZUnitObject::WriteRefs(stream);
    if (r < 0) return r;
    // These two flags precede the references because ReadRefs needs them to place the shape among
    // the owners and to know whether a material reference follows the geometry's.
    r = stream.WriteBools2(IsPrimaryGeometryOwner(), m_material != nullptr);
    if (r < 0) return r;
    r = framework->Entities().WriteReference(stream, m_geometry);
    if (r < 0) return r;
    if (m_material) {
        r = framework->Entities().WriteReference(stream, m_material);
        if (r < 0) return r;
    }
    return zr::kOk;
}

int32_t CZShape::ReadRefs(CZIStream& stream) {
    IZFramework* framework = GetFramework();
    if (!framework) return zr::kFail;
    int32_t r = CZUnitObject::ReadRefs(stream);
    if (r < 0) return r;
    bool primary = false, hasMaterial = false;
    r = stream.ReadBools2(primary, hasMaterial);
    if (r < 0) return r;
    CZEntity* entity = nullptr;
    r = framework->Entities().ReadReference(stream, kGeometryClassID, entity);
    if (r < 0) return r;
    auto* access = ZEntityCast<IZShapeGeometry>(entity);
    if (!access) return zr::kReadFail;
    // Binds without SetGeometry, so no vertices are reported to parents and no change notice goes
    // out while loading.
    BindGeometry(entity, access);
    if (m_geometryOwners) {
        // The stored flag, not the load order, decides the first place: if B was read earlier and
        // the list is [B], a primary shape read now makes it [this, B].
        if (primary)
            m_geometryOwners->InsertOwnerAt(this, 0);
        else
            m_geometryOwners->AddOwner(this);
    }
    InvalidateSpheres();
    if (hasMaterial) {
        entity = nullptr;
        r = framework->Entities().ReadReference(stream, kMaterialClassID, entity);
        if (r < 0) return r;
        CZMaterial* material = entity ? entity->AsMaterial() : nullptr;
        if (!material) return zr::kReadFail;
        m_material = material;
        material->AddOwner(this);  // a material is a property: its own owner list
    }
    return zr::kOk;
}
