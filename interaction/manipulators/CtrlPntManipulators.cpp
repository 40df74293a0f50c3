/*
 * Moves, turns and scales picked vertices of geometries, working from positions captured in each
 * object's local space. SetBuckets takes the vertex lists, and CaptureControlPoints then fills the
 * start positions and the world centroid that a drag is measured against. During a drag, Evaluate
 * puts the pointer on a plane through the centre, derives a change in world space and rewrites the
 * vertices from their captured starts, so steps don't accumulate. Translate can also run without
 * the mouse, capturing afresh in each evaluation. Buckets whose object or geometry has gone are
 * dropped before the evaluations use them.
 */
#include "interaction/manipulators/CtrlPntManipulators.h"

#include "foundation/runtime/Result.h"
#include "geometry/model/Geometry.h"
#include "interaction/manipulators/PointerView.h"
#include "scene/objects/Camera.h"
#include "scene/objects/FullKS.h"
#include "scene/objects/Object.h"

#include <algorithm>

namespace {

// A null pose means local and world space coincide, so the point passes through unchanged. ToLocal
// follows the same rule, which keeps round trips consistent for objects without a pose.
CZVector3 ToWorld(const CZFullKS* pose, const CZVector3& p) {
    if (!pose) return p;
    CZVector3 out;
    pose->TransformPoint(p, out);
    return out;
}

CZVector3 ToLocal(const CZFullKS* pose, const CZVector3& p) {
    if (!pose) return p;
    CZVector3 out;
    pose->InverseTransformPoint(p, out);
    return out;
}

// The vertex's current position: the kept copy when the geometry has one.
CZVector3 CurrentPosition(const CZGeometry& geometry, int32_t index) {
    const auto i = static_cast<size_t>(index);
    const auto kept = geometry.GetKeptPositions();
    // The kept list may be shorter than the vertex list, hence the size test and the fallback to
    // the vertex itself. The index isn't checked against the vertices; CaptureBucket does that
    // before calling.
    if (geometry.HasKeptPositions() && i < kept.size()) return kept[i];
    return geometry.GetVertices()[i].position;
}

}  // namespace

// ---------------------------------------------------------------------------
// Shared

void CZBaseCtrlPntManipulator::SetBuckets(const CZCtrlPntBucketPtrFArray& buckets) {
    SetLoaded();
    // The old geometries must be detached while the buckets still name them, as clearing the list
    // loses the handles.
    for (ZBucket& b : m_buckets)
        if (CZGeometry* g = b.geometry.Get()) DetachFromOutputEntity(g);
    m_buckets.clear();
    m_centroid = {};
    for (const CZCtrlPntBucket* from : buckets) {
        if (!from || !from->object || !from->geometry) continue;
        ZBucket& b = m_buckets.emplace_back();
        b.object.Set(from->object);
        b.geometry.Set(from->geometry);
        b.vertices.assign(from->vertices.begin(), from->vertices.end());
        // The start and captured arrays run parallel to the vertices. With the flags at 0,
        // WriteBucket touches nothing until a capture has supplied real start positions.
        b.start.assign(b.vertices.size(), CZVector3{});
        b.captured.assign(b.vertices.size(), 0);
        AttachToOutputEntity(from->geometry);
    }
}

void CZBaseCtrlPntManipulator::DropLostBuckets() {
    std::erase_if(m_buckets, [this](const ZBucket& b) {
        CZGeometry* g = b.geometry.Get();
        if (g && b.object.Get()) return false;
        // A bucket can be lost through its object alone. Its geometry is then still attached and
        // has to be released here, before the bucket disappears.
        if (g) DetachFromOutputEntity(g);
        return true;
    });
}

void CZBaseCtrlPntManipulator::CaptureBucket(ZBucket& bucket, CZGeometry& geometry, CZVector3& sum,
                                             int32_t& n) {
    const CZObject* object = bucket.object.Get();
    const CZFullKS* pose = object ? object->GetKS() : nullptr;
    const int32_t count = geometry.GetVertexCount();
    for (size_t k = 0; k < bucket.vertices.size(); ++k) {
        const int32_t index = bucket.vertices[k];
        // An index that names no vertex is skipped, here as when writing.
        bucket.captured[k] = index >= 0 && index < count;
        if (!bucket.captured[k]) continue;
        bucket.start[k] = CurrentPosition(geometry, index);
        // Starts stay local while the sum is in world space, because buckets may belong to objects
        // with different poses and need a common frame for one centroid.
        sum.Add(ToWorld(pose, bucket.start[k]));
        ++n;
    }
}

template <class NewLocal>
void CZBaseCtrlPntManipulator::WriteBucket(ZBucket& bucket, CZGeometry& geometry, NewLocal&& newLocal) {
    const CZObject* object = bucket.object.Get();
    const CZFullKS* pose = object ? object->GetKS() : nullptr;
    const int32_t count = geometry.GetVertexCount();
    for (size_t k = 0; k < bucket.vertices.size(); ++k) {
        const int32_t index = bucket.vertices[k];
        // The range is tested again because the geometry may have lost vertices since the capture.
        // The flag keeps a vertex that was never captured from being written from a zero start.
        if (!bucket.captured[k] || index < 0 || index >= count) continue;
        geometry.SetVertexPosition(index, newLocal(bucket.start[k], pose));
    }
}

template <class Visit>
void CZBaseCtrlPntManipulator::ForEachLockedBucket(ZGeomAccess mask, Visit&& visit) {
    for (ZBucket& b : m_buckets) {
        CZGeometry* g = b.geometry.Get();
        if (!g) continue;
        // The lock lives for one pass of the loop, so a geometry is released before the next one
        // is locked.
        CZGeometryLock lock(*g, mask);
        visit(b, *g);
    }
}

void CZBaseCtrlPntManipulator::CaptureControlPoints() {
    DropLostBuckets();
    CZVector3 sum;
    int32_t n = 0;
    ForEachLockedBucket(zgeom::kReadPositions,
                        [&](ZBucket& b, CZGeometry& g) { CaptureBucket(b, g, sum, n); });
    // The mean is taken over vertices, not buckets: three vertices at x = 0 in one bucket and one
    // at x = 4 in another give 1, not 2. With nothing captured the centroid is the origin.
    m_centroid = n > 0 ? sum * (1.0f / static_cast<float>(n)) : CZVector3{};
}

bool CZBaseCtrlPntManipulator::CaptureView(ZPointerView& view) const {
    return view.Capture(GetFramework());
}

void CZBaseCtrlPntManipulator::GetOutput(int32_t i, CZEntity*& entity, CZParamID& id) const {
    // An index out of range leaves both output arguments as the caller set them.
    if (i < 0 || i >= GetBucketCount()) return;
    entity = m_buckets[static_cast<size_t>(i)].geometry.Get();
    id = zgeomparam::kVertex;
}

void CZBaseCtrlPntManipulator::OnOutputEntityRemoved(CZEntity* entity, bool whole) {
    // A partial removal keeps the buckets. A whole one drops every bucket on that geometry, since
    // several may share it.
    if (!whole || !entity) return;
    std::erase_if(m_buckets, [&](const ZBucket& b) {
        if (b.geometry.Get() != entity) return false;
        DetachFromOutputEntity(b.geometry.Get());
        return true;
    });
}

void CZBaseCtrlPntManipulator::Reset() {
    for (ZBucket& b : m_buckets)
        if (CZGeometry* g = b.geometry.Get()) DetachFromOutputEntity(g);
    m_buckets.clear();
    m_centroid = {};
    m_dragActive = false;
    CZProcessor::Reset();
}

// ---------------------------------------------------------------------------
// Translate

bool CZTranslateCtrlPnt::DirectionFor(const CZVector3& m, const CZObject* object, const ZPointerView* view,
                                      CZVector3& out) const {
    // Modes 3 to 5 and 11 spend the sum of the components along a single axis: m = (1, 2, 3) in
    // mode 4 moves 6 along the object's Y axis, or along world Y without a pose.
    const float sum = m.x + m.y + m.z;
    const CZFullKS* cameraPose = view && view->camera ? view->camera->GetKS() : nullptr;
    const CZFullKS* pose = object ? object->GetKS() : nullptr;
    switch (m_mode) {
        case 1:
            out = m;
            return true;
        case 9:
        case 10:
        case 11: {
            // The camera's axes: without a view there is no direction.
            if (!cameraPose) return false;
            // Modes 9 and 10 keep just the part of m that lies along the camera's X or Y axis,
            // whereas mode 11 moves by the component sum along its Z axis.
            const CZOrientation& o = cameraPose->GetOrientationRef();
            if (m_mode == 9)
                out = o.GetXAxis() * m.Dot(o.GetXAxis());
            else if (m_mode == 10)
                out = o.GetYAxis() * m.Dot(o.GetYAxis());
            else
                out = o.GetZAxis() * sum;
            return true;
        }
        case 3:
        case 4:
        case 5:
            out = pose ? pose->GetOrientationRef().GetAxis(m_mode - 3) * sum
                       : CZVector3{m_mode == 3 ? sum : 0.0f, m_mode == 4 ? sum : 0.0f,
                                   m_mode == 5 ? sum : 0.0f};
            return true;
        default:
            out = {};
            return true;
    }
}

int32_t CZTranslateCtrlPnt::Evaluate() {
    DropLostBuckets();
    ZPointerView view;
    const bool hasView = CaptureView(view);
    const bool needsCamera = m_mode >= 9 && m_mode <= 11;
    if (m_mouseMode) {
        if (!m_dragActive) return zr::kNotHandled;
        CZVector3 s;
        // The plane goes through the centroid, which mouse mode leaves unchanged below, so
        // successive pointer positions stay comparable with the press point.
        if (!hasView || !view.PointOnFacingPlane(m_centroid, s)) return zr::kNotHandled;
        m_currentPoint = s;
    } else if (needsCamera && !view.camera) {
        // The camera's axes need the camera, not the pointer.
        return zr::kNotHandled;
    }
    const CZVector3 m = m_mouseMode ? m_currentPoint - m_pressPoint : m_translation;
    // A mouse drag reuses the starts captured earlier and needs write access alone; otherwise the
    // capture inside the loop reads positions too.
    const ZGeomAccess mask =
        m_mouseMode ? zgeom::kWritePositions : zgeom::kReadPositions | zgeom::kWritePositions;
    CZVector3 sum;
    int32_t n = 0;
    ForEachLockedBucket(mask, [&](ZBucket& b, CZGeometry& g) {
        // Outside mouse mode the points are captured afresh each time.
        if (!m_mouseMode) CaptureBucket(b, g, sum, n);
        CZVector3 world;
        DirectionFor(m, b.object.Get(), &view, world);
        const CZObject* object = b.object.Get();
        const CZFullKS* pose = object ? object->GetKS() : nullptr;
        CZVector3 local = world;
        // The world move is converted per bucket, since the same move has different local
        // components in differently posed objects.
        if (pose) pose->InverseTransformVector(world, local);
        WriteBucket(b, g, [&](const CZVector3& start, const CZFullKS*) {
            CZVector3 p = start + local;
            // The grid applies to the resulting local position, not to the distance moved, so a
            // vertex that started off the grid is pulled onto it.
            if (m_gridStep > 0.0f) p.SnapToGrid(m_gridStep);
            return p;
        });
    });
    if (!m_mouseMode) m_centroid = n > 0 ? sum * (1.0f / static_cast<float>(n)) : CZVector3{};
    return zr::kOk;
}

// ---------------------------------------------------------------------------
// Rotate

bool CZRotateCtrlPnt::StartTrackball(const CZVector3& centre, float radius) {
    ZPointerView view;
    CZVector3 press;
    // Failure here leaves the trackball untouched.
    if (!CaptureView(view) || !view.PointOnFacingPlane(centre, press)) return false;
    const CZFullKS* cameraPose = view.camera->GetKS();
    if (!cameraPose) return false;
    // Starting from identity makes the trackball's rotation purely the turn since the press, which
    // suits Evaluate, where it is applied to the captured starts.
    CZOrientation identity;
    m_trackball.Begin(identity, centre, 0.0f, 0.0f);
    m_trackball.SetView(!view.camera->IsOrthographic(), cameraPose->GetPosition(),
                        cameraPose->GetOrientationRef());
    m_trackball.SetKind(m_kind, CZVector3{});
    m_trackball.SetRadius(radius);
    m_trackball.Press(press);
    return true;
}

int32_t CZRotateCtrlPnt::Evaluate() {
    if (!m_dragActive) return zr::kNotHandled;
    DropLostBuckets();
    ZPointerView view;
    CZVector3 s;
    const CZVector3 centre = m_trackball.GetCentre();
    if (!CaptureView(view) || !view.PointOnFacingPlane(centre, s)) return zr::kNotHandled;
    m_trackball.Drag(s);
    const CZOrientation& q = m_trackball.GetDeltaRotation();
    ForEachLockedBucket(zgeom::kWritePositions, [&](ZBucket& b, CZGeometry& g) {
        WriteBucket(b, g, [&](const CZVector3& start, const CZFullKS* pose) {
            // The centre and rotation are in world space, so each start goes out to world, is
            // turned, and comes back to its object's space.
            CZVector3 turned;
            q.RotateAboutPoint(ToWorld(pose, start), centre, turned);
            return ToLocal(pose, turned);
        });
    });
    return zr::kOk;
}

// ---------------------------------------------------------------------------
// Scale

void CZScaleCtrlPnt::SetPressPoint(const CZVector3& s0) {
    m_pressPoint = s0;
    m_currentPoint = s0;
    // A zero direction marks it as not yet chosen; the next move in modes 3 to 5 then picks a new
    // one.
    m_dragDirection = {};
}

CZVector3 CZScaleCtrlPnt::Factors(const CZVector3& s, const CZVector3 axes[3]) {
    const CZVector3 m = s - m_pressPoint;
    const CZVector3& pivot = m_centroid;
    CZVector3 f;
    auto perAxis = [&]() {
        for (int32_t i = 0; i < 3; ++i) {
            // An extent too small to divide by leaves that axis's factor at 0, meaning no change.
            if (!(m_boxSize[i] > kMinExtent)) continue;
            float v = axes[i].Dot(m) / m_boxSize[i];
            // Pulling away from the pivot should enlarge on either side. With the pivot at 0,
            // press at -2, pointer at -3 and size 4, v is -0.25 and flips to 0.25.
            if (axes[i].Dot(m_pressPoint - pivot) < 0.0f) v = -v;
            f[i] = v;
        }
    };
    switch (m_mode) {
        case 1:
            perAxis();
            break;
        case 12: {
            perAxis();
            // The divisor stays 3 even when a flat axis was skipped: factors 0.2, 0.4 and 0 give
            // 0.2 on all three axes.
            const float mean = (f.x + f.y + f.z) / 3.0f;
            f = {mean, mean, mean};
            break;
        }
        case 3:
        case 4:
        case 5: {
            if (m_dragDirection.IsZero()) {
                // The first move picks the direction; no move, no factor.
                if (m.IsZero()) break;
                m_dragDirection = m;
                m_dragDirection.Normalize();
                // A first move towards the pivot is reversed so that it counts as shrinking. With
                // the pivot at 0, press at 2, pointer at 1 and size 4, the factor is -0.25. The
                // direction then holds for the rest of the drag.
                if ((m_pressPoint - pivot).LengthSquared() > (s - pivot).LengthSquared())
                    m_dragDirection = m_dragDirection * -1.0f;
            }
            const int32_t i = m_mode - 3;
            if (m_boxSize[i] > kMinExtent) f[i] = m_dragDirection.Dot(m) / m_boxSize[i];
            break;
        }
        default:
            break;
    }
    if (m_gridStep > 0.0f) f.SnapToGrid(m_gridStep);
    return f;
}

int32_t CZScaleCtrlPnt::Evaluate() {
    if (!m_dragActive) return zr::kNotHandled;
    DropLostBuckets();
    ZPointerView view;
    CZVector3 s;
    if (!CaptureView(view) || !view.PointOnFacingPlane(m_centroid, s)) return zr::kNotHandled;
    m_currentPoint = s;
    // The frame: the object's orientation with one bucket, else the world's.
    CZVector3 axes[3] = {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};
    if (m_buckets.size() == 1) {
        const CZObject* object = m_buckets[0].object.Get();
        if (const CZFullKS* pose = object ? object->GetKS() : nullptr) {
            const CZOrientation& o = pose->GetOrientationRef();
            o.SyncEuler();
            for (int32_t i = 0; i < 3; ++i) axes[i] = o.GetAxis(i);
        }
    }
    m_factors = Factors(s, axes);
    const CZVector3 f = m_factors;
    const CZVector3 centroid = m_centroid;
    const int32_t mode = m_mode;
    ForEachLockedBucket(zgeom::kWritePositions, [&](ZBucket& b, CZGeometry& g) {
        WriteBucket(b, g, [&](const CZVector3& start, const CZFullKS* pose) {
            const CZVector3 d = ToWorld(pose, start) - centroid;
            CZVector3 delta;
            for (int32_t i = 0; i < 3; ++i) {
                const bool used = mode == 1 || mode == 12 || mode == 3 + i;
                // Factors are relative changes: 0.25 takes a vertex 2 from the centroid along the
                // axis to 2.5, 0 leaves it in place, and -1 brings it level with the centroid.
                if (used) delta.Add(axes[i] * (d.Dot(axes[i]) * f[i]));
            }
            return ToLocal(pose, centroid + d + delta);
        });
    });
    return zr::kOk;
}
