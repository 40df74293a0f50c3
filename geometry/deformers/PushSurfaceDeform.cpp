/*
 * Presses a dent into a mesh where a view ray meets it, and lets the dent recede after release.
 * Evaluate advances the shared progress and hands over to Push, which works in world space: it
 * refreshes the ray from the pointer, derives a push axis from the faces near the ray, measures
 * the vertices against that axis and then moves the selected ones. The measurements pass from the
 * first half of Push to the second through member arrays indexed like the vertices. Link ties the
 * shape's geometry and pose to this modifier for SetTargetFromShape, ReadRefs and Reset alike.
 */
#include "geometry/deformers/PushSurfaceDeform.h"

#include "foundation/runtime/Result.h"
#include "foundation/streams/IStream.h"
#include "foundation/streams/OStream.h"
#include "geometry/meshes/MeshSurface.h"
#include "scene/objects/FullKS.h"
#include "scene/objects/Shape.h"
#include "scene/stream/SceneClassIds.h"

#include <cmath>
#include <limits>
#include <numbers>

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// A local normal into world space: through the inverse-transpose of the
// pose (for row vectors, n' = n · (M⁻¹)ᵀ), normalised.
CZVector3 WorldNormal(const CZMatrix4* inverse, const CZVector3& n) {
    // No inverse means no pose: local and world space then coincide, as in ToWorld.
    if (!inverse) return n;
    const auto& m = inverse->m;
    CZVector3 w{m[0][0] * n.x + m[0][1] * n.y + m[0][2] * n.z, m[1][0] * n.x + m[1][1] * n.y + m[1][2] * n.z,
                m[2][0] * n.x + m[2][1] * n.y + m[2][2] * n.z};
    if (w.LengthSquared() > 0.0f) w.Normalize();
    return w;
}

CZVector3 ToWorld(const CZFullKS* pose, const CZVector3& p) {
    if (!pose) return p;
    CZVector3 out;
    pose->TransformPoint(p, out);
    return out;
}

}  // namespace

CZEntity* CZPushSurfaceDeform::GetTargetGeometry() const {
    return m_target.geometry.Get();
}

void CZPushSurfaceDeform::Link(CZShape* shape) {
    // Both old entities are detached before Set overwrites the link that names them, then the new
    // ones are attached. Reset passes null to let go of everything.
    DetachFromTarget(m_target.geometry.Get());
    DetachFromInputs({m_target.pose.Get()});
    m_target.Set(shape);
    AttachToTarget(m_target.geometry.Get());
    AttachToInputs({m_target.pose.Get()});
}

void CZPushSurfaceDeform::SetTargetFromShape(CZShape* shape) {
    SetLoaded();
    Link(shape);
}

void CZPushSurfaceDeform::SetRay(const CZVector3& origin, const CZVector3& direction) {
    m_rayOrigin = origin;
    // A zero direction cannot be normalised, so the former direction stays while the origin still
    // changes.
    if (direction.LengthSquared() > 0.0f) {
        m_rayDirection = direction;
        m_rayDirection.Normalize();
    }
}

bool CZPushSurfaceDeform::StartRelease() {
    m_progress.speed = -m_progress.releaseRate;
    if (m_progress.progress > 0.0f) {
        // Progress keeps its value, so the dent shrinks from its present depth: at 0.6 and a
        // release rate of 0.5 it takes 1.2 seconds to vanish.
        m_progress.releasing = true;
        return false;
    }
    m_progress.finished = true;
    return true;
}

void CZPushSurfaceDeform::GetInput(int32_t i, CZEntity*& entity, CZParamID& id) const {
    switch (i) {
        case 0:
            SetPort(const_cast<CZPushSurfaceDeform*>(this), entity, id);
            break;
        case 1:
            SetPort(m_target.geometry.Get(), entity, id);
            break;
        // The pose is an input because Push measures in world space, so its result depends on it.
        case 2:
            SetPort(m_target.pose.Get(), entity, id);
            break;
        default:
            break;
    }
}

void CZPushSurfaceDeform::GetOutput(int32_t i, CZEntity*& entity, CZParamID& id) const {
    if (i == 0) SetPort(m_target.geometry.Get(), entity, id);
}

int32_t CZPushSurfaceDeform::Evaluate() {
    m_progress.Advance(GetFramework(), this);
    // The depth is proportional to the progress, so at 0 there is nothing to push.
    if (m_progress.progress <= 0.0f) return zr::kOk;
    Push();
    return zr::kOk;
}

void CZPushSurfaceDeform::Push() {
    CZGeometry* geometry = m_target.geometry.Get();
    if (!geometry || !geometry->IsKindOf(zcid::kMeshSurface)) return;
    auto* mesh = static_cast<CZMeshSurface*>(geometry);
    const CZFullKS* pose = m_target.pose.Get();
    CZMatrix4 inverseStorage;
    const CZMatrix4* inverse = nullptr;
    if (pose) {
        pose->GetInverseMatrix(inverseStorage);
        inverse = &inverseStorage;
    }
    const CZBox3D box = mesh->GetBoundingBox();
    const CZVector3 P = ToWorld(pose, box.min), Q = ToWorld(pose, box.max);
    // Depth and radii are fractions of the world-space distance between the box corners, so the
    // dent scales with the object. With s = 10, a depth of 0.1 and progress 0.5, d is 0.5.
    const float s = (Q - P).Length();
    const float progress = m_progress.progress;
    const float d = m_depth * progress * s;
    const float rc = m_contactRadius * s;
    const float rd = m_dentRadius * s;

    // During release the ray is frozen, so the dent recedes where it was made and does not follow
    // the pointer. If no pointer view is available, the last ray stays in use.
    if (!m_progress.releasing) {
        ZPointerView view;
        if (ZGetPointerView(GetFramework(), view))
            SetRay(view.point, view.orthographic ? view.viewDirection : view.point - view.eye);
    }
    const CZVector3 o = m_rayOrigin, dir = m_rayDirection;

    CZVector3 axis, A;
    float L = 0.0f;
    {
        CZGeometryLock lock(*mesh, zgeom::kReadPositions | zgeom::kReadVertexNormals |
                                       zgeom::kReadFaceNormals | zgeom::kReadTopology);
        // Contact: the front faces whose centroids lie near the ray.
        CZVector3 sum;
        CZVector3 nearest;
        float nearestDistance = std::numeric_limits<float>::infinity();
        bool contact = false;
        for (int32_t f = 0; f < mesh->GetFaceCount(); ++f) {
            CZVector3 local;
            mesh->GetFaceNormal(f, local);
            const CZVector3 n = WorldNormal(inverse, local);
            // Faces turned away from the ray are skipped, so the far side of the mesh does not
            // count as contact.
            if (!(n.Dot(dir) < 0.0f)) continue;
            CZVector3 c;
            mesh->GetFaceCentroid(f, c);
            c = ToWorld(pose, c);
            const CZVector3 oc = c - o;
            const float along = oc.Dot(dir);
            const float distance = (oc - dir * along).Length();
            // The nearest centroid is sought among all front faces, not just those in reach, but
            // it is used only after contact; then it lies within rc itself.
            if (distance < nearestDistance) {
                nearestDistance = distance;
                nearest = c;
            }
            if (distance < rc) {
                sum = sum + n;
                contact = true;
            }
        }
        // No front face in reach, or normals that cancel out, leaves the mesh unchanged.
        if (!contact || sum.LengthSquared() == 0.0f) return;
        axis = sum;
        axis.Normalize();
        // The summed normals point against the ray; flipped, the axis runs into the mesh, and the
        // division below has a positive divisor.
        if (!(axis.Dot(dir) > 0.0f)) axis = -axis;
        // X is where the ray crosses the plane through the nearest centroid at right angles to the
        // axis. A lies as far behind X along the axis as the ray origin is from X, so X has the
        // axial coordinate k.
        const float t = axis.Dot(nearest - o) / axis.Dot(dir);
        const CZVector3 X = o + dir * t;
        const float k = (X - o).Length();
        A = X - axis * k;
        // The axial limit for the push: the farther of the two box corners plus the depth. Corners
        // at 5 and 9 with d = 0.5 give 9.5.
        L = std::max(axis.Dot(P - A), axis.Dot(Q - A)) + d;

        // The scratch arrays follow the vertex count of this evaluation.
        const std::span<const CZVertex> vertices = static_cast<const CZGeometry*>(mesh)->GetVertices();
        const size_t count = vertices.size();
        m_affected.assign(count, 0);
        m_radial.assign(count, 0.0f);
        m_axial.assign(count, 0.0f);
        float rmax = 0.0f;
        bool any = false;
        for (size_t i = 0; i < count; ++i) {
            const CZVector3 V = ToWorld(pose, vertices[i].position);
            const float a = axis.Dot(V - A);
            const float r = (V - A - axis * a).Length();
            m_axial[i] = a;
            m_radial[i] = r;
            if (!(r < rd)) continue;
            // Every vertex inside the dent radius counts towards rmax, also those that are not
            // moved because they lie behind A or face away.
            rmax = std::max(rmax, r);
            if (!(a > 0.0f)) continue;
            CZVector3 local{0.0f, 0.0f, 1.0f};
            mesh->GetVertexNormal(static_cast<int32_t>(i), local);
            // Only vertices whose normals face the push are moved, so a back wall within the
            // radius stays in place.
            if (WorldNormal(inverse, local).Dot(axis) < 0.0f) {
                m_affected[i] = 1;
                any = true;
            }
        }
        if (!any) return;
        m_rmax = rmax;
    }
    // The reading lock has ended with its block. Writing is locked only once there is something to
    // move, so the early returns above never get here.
    CZGeometryLock lock(*mesh, zgeom::kReadPositions | zgeom::kWritePositions);
    const std::span<CZVertex> vertices = mesh->GetVertices();
    // The smaller count keeps the indices valid in both the vertices and the scratch arrays.
    const size_t count = std::min(vertices.size(), m_affected.size());
    const float rmax = m_rmax;
    for (size_t i = 0; i < count; ++i) {
        if (!m_affected[i]) continue;
        // The cosine falloff gives the full d on the axis, half of it at r = rmax / 2 and nothing
        // at rmax, so the dent meets its surroundings without a step.
        const float a = m_axial[i], r = m_radial[i];
        // All affected vertices on the axis: the limit of the falloff at
        // r = 0, the full depth.
        float e = rmax > 0.0f ? (std::cos(r * kPi / rmax) * 0.5f + 0.5f) * d : d;
        // Caps the push at the room left before L: with L = 9.5, a vertex at 9.2 moves by 0.3 at
        // most, and one beyond L by nothing.
        e = std::min(e, std::max(L - a, 0.0f));
        CZVector3 V = ToWorld(pose, vertices[i].position) + axis * e;
        // The ripple is divided by r, so r = 0 must be left out. Its outward shift is largest at a
        // third of rmax and zero at rmax: for rmax = 3, progress 0.5 and r = 1 it is 0.225. V
        // already contains the push, so the factor scales e as well.
        if (r > 0.0f) {
            const float ripple =
                (std::sin(r * 1.5f * kPi / rmax) * 0.5f + 0.5f) * rmax * 0.15f * progress / r;
            V = V + (V - A - axis * a) * ripple;
        }
        if (pose)
            pose->InverseTransformPoint(V, vertices[i].position);
        else
            vertices[i].position = V;
    }
}

void CZPushSurfaceDeform::OnInputEntityRemoved(CZEntity* entity, bool) {
    // Handles the geometry and the pose, whichever is being removed.
    ZReleaseShapeLinkEntity(*this, m_target, entity);
}

void CZPushSurfaceDeform::OnOutputEntityRemoved(CZEntity* entity, bool flag) {
    OnInputEntityRemoved(entity, flag);
}

// ---------------------------------------------------------------------------
// Parameters

std::span<const CZParamRow> CZPushSurfaceDeform::OwnParamRows() {
    using namespace zpushparam;
    using zpf::kWritableAnimatable;
    using P = CZPushSurfaceDeform;
    static constexpr CZParamRow kRows[] = {
        ZParamAccess<&P::GetDentRadius, &P::SetDentRadius>(kDentRadius, kWritableAnimatable),
        ZParamAccess<&P::GetContactRadius, &P::SetContactRadius>(kContactRadius, kWritableAnimatable),
        ZParamAccess<&P::GetDepth, &P::SetDepth>(kDepth, kWritableAnimatable),
    };
    return kRows;
}

// ---------------------------------------------------------------------------
// Record

void CZPushSurfaceDeform::Reset() {
    // These arrays are scratch data that Push refills at each contact, so they are neither kept
    // nor written to the stream.
    m_affected.clear();
    m_radial.clear();
    m_axial.clear();
    Link(nullptr);
    CZGeomModifier::Reset();
}

int32_t CZPushSurfaceDeform::WriteData(CZOStream& stream) {
    int32_t r = CZGeomModifier::WriteData(stream);
    if (r < 0) return r;
    // ReadData takes these four floats in the same order, followed by the ray's origin and
    // direction.
    for (float v : {m_contactRadius, m_dentRadius, m_depth, m_progress.progress}) {
        r = stream.WriteFloat(v);
        if (r < 0) return r;
    }
    r = m_rayOrigin.WriteToStream(stream);
    if (r < 0) return r;
    return m_rayDirection.WriteToStream(stream);
}

int32_t CZPushSurfaceDeform::ReadData(CZIStream& stream) {
    int32_t r = CZGeomModifier::ReadData(stream);
    if (r < 0) return r;
    // Nothing of this class is assigned until the whole record has been read.
    float contact = 0.0f, dent = 0.0f, depth = 0.0f, progress = 0.0f;
    CZVector3 origin, direction;
    for (float* v : {&contact, &dent, &depth, &progress}) {
        r = stream.ReadFloat(*v);
        if (r < 0) return r;
    }
    r = origin.ReadFromStream(stream);
    if (r < 0) return r;
    r = direction.ReadFromStream(stream);
    if (r < 0) return r;
    SetContactRadius(contact);
    SetDentRadius(dent);
    SetDepth(depth);
    // Clamped to the range that Advance keeps; NaN fails the first comparison and becomes 0.
    m_progress.progress = progress > 0.0f ? (progress < 1.0f ? progress : 1.0f) : 0.0f;
    m_rayOrigin = origin;
    m_rayDirection = direction;
    return zr::kOk;
}

int32_t CZPushSurfaceDeform::WriteRefs(CZOStream& stream) {
    // The shape is stored, not the geometry, because Link derives both geometry and pose from it.
    return WriteLink(stream, m_target.shape.Get());
}

int32_t CZPushSurfaceDeform::ReadRefs(CZIStream& stream) {
    CZEntity* entity = nullptr;
    const int32_t r = ReadLink(stream, zcid::kShape, entity);
    if (r < 0) return r;
    // A missing shape counts as a failed read, and the present link is left alone.
    if (!entity || !entity->IsKindOf(zcid::kShape)) return zr::kReadFail;
    Link(static_cast<CZShape*>(entity));
    return zr::kOk;
}
