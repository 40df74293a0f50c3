// The path step: a batch of hits at one depth is shaded, the transmitted and
// then the reflected rays it asks for are traced as batches of their own,
// the step recurses on their hits one depth further, and their colours come
// back weighted into the batch's records.
#include "foundation/math/RTSurfacePoint.h"
#include "geometry/meshes/MeshSurface.h"
#include "raytrace/renderer/RTRenderer.h"
#include "raytrace/trees/ShapeRay.h"
#include "scene/objects/FullKS.h"
#include "scene/objects/Object.h"

#include <algorithm>
#include <cmath>

namespace {

// The parent of each secondary ray: the hits whose record asks for the
// path, in hit order, as MakeTransmittedRays and MakeReflectedRays emit
// their rays.
template <typename Visit>
void ZRTForEachPathParent(int32_t count, const CZRTShadeRecord* records, uint8_t flag, Visit&& visit) {
    int32_t j = 0;
    for (int32_t i = 0; i < count; ++i)
        if (records[i].pathFlags & flag) visit(i, j++);
}

}  // namespace

bool CZRTRenderer::FindPathHit(CZRTRay& ray, const CZRTHit& parent, int32_t* shapeCache, CZRTHit& hit,
                               CZRTSurfacePoint& point, CZRTTaskData_Traversal& traversal) const {
    ZRTResetHit(hit);
    hit.u = hit.v = 0.0f;
    hit.reflectionShape = hit.transmissionShape = -1;
    hit.pathLength = 0.0f;
    const auto shapeAt = [this](int32_t index) -> const CZRTShape* {
        return index >= 0 && index < GetShapeCount() ? m_shapes[static_cast<size_t>(index)].get() : nullptr;
    };
    bool found = false;
    if (shapeCache && *shapeCache >= 0) {
        // The shape this pixel's path found last time is the likeliest to be
        // found again: tried alone before the scene tree.
        const CZRTShape* cached = shapeAt(*shapeCache);
        const CZObject* object = cached ? cached->GetObject() : nullptr;
        CZMeshSurface* mesh = cached ? cached->GetMesh() : nullptr;
        const CZFullKS* pose = object ? object->GetKS() : nullptr;
        if (mesh && pose) {
            CZRTRay local;
            ZRayToShape(*pose, ray, local);
            local.kind = zraykind::kCamera;
            if (*shapeCache != ray.lastHitShape) {
                local.lastHitShape = -1;
                local.skipFace = zfaceid::kNone;
            }
            if (mesh->IntersectRay(local, nullptr, hit, static_cast<void*>(&traversal))) {
                hit.shape = *shapeCache;
                ray.tMax = std::min(ray.tMax, ZShapeDistanceToWorld(local, local.tMax));
                found = true;
            }
        }
        if (!found) *shapeCache = -1;
    }
    if (!found) {
        if (!m_sceneTree.IntersectClosest(ray, false, traversal, hit)) {
            ZRTResetHit(hit);
            return false;
        }
        if (shapeCache) *shapeCache = hit.shape;
    }
    hit.flags = 0;
    hit.pathLength = parent.pathLength + ray.tMax;
    const CZRTShape* shape = shapeAt(hit.shape);
    const CZObject* object = shape ? shape->GetObject() : nullptr;
    const CZMeshSurface* mesh = shape ? shape->GetMesh() : nullptr;
    if (!mesh) {
        ZRTResetHit(hit);
        return false;
    }
    mesh->InterpolateHit(hit, ray, shape->needsTexCoords != 0, false, object ? object->GetKS() : nullptr,
                         point);
    // Secondary hits have no screen-space footprint.
    point.flags = 1;
    return true;
}

void CZRTRenderer::TracePathLevel(int32_t count, CZRTHit* hits, CZRTSurfacePoint* points, const CZRTRay* rays,
                                  CZRTShadeRecord* records, CZRTTaskData_RayTracing& data,
                                  CZRTTaskData_Traversal& traversal, int32_t depth) const {
    if (count <= 0) return;
    int32_t transmitted = 0, reflected = 0;
    // Without arrays for this depth (data not prepared for the current
    // depths) the paths end here rather than run past the buffers.
    const bool room = depth >= 0 && depth < data.GetLevelCount() && count <= data.capacity;
    const bool transmit =
        room && depth < m_transmissionDepth && depth < static_cast<int32_t>(data.transmissionRecords.size());
    const bool reflect =
        room && depth < m_reflectionDepth && depth < static_cast<int32_t>(data.reflectionRecords.size());
    ShadeHits(count, hits, points, rays, records, transmit ? &transmitted : nullptr,
              reflect ? &reflected : nullptr);
    if (transmitted == 0 && reflected == 0) return;

    CZRTPathLevel& level = data.levels[static_cast<size_t>(depth)];
    CZRTRay* levelRays = level.rays.GetData();
    CZRTHit* levelHits = level.hits.GetData();
    CZRTSurfacePoint* levelPoints = level.points.GetData();
    CZRTHit* lightCache = data.lightCache.GetData();
    const bool shadows = m_shadows && data.lightCacheCount >= GetLightCount();
    CZRTShadeRecord* transmittedRecords = nullptr;
    CZRTShadeRecord* reflectedRecords = nullptr;

    if (transmitted > 0) {
        const int32_t n = MakeTransmittedRays(count, hits, points, rays, records, levelRays);
        ZRTForEachPathParent(count, records, zrtpath::kTransmit, [&](int32_t i, int32_t j) {
            FindPathHit(levelRays[j], hits[i], depth == 0 ? &hits[i].transmissionShape : nullptr,
                        levelHits[j], levelPoints[j], traversal);
        });
        if (shadows) TraceShadows(n, levelHits, levelPoints, lightCache, traversal);
        transmittedRecords = data.transmissionRecords[static_cast<size_t>(depth)].GetData();
        TracePathLevel(n, levelHits, levelPoints, levelRays, transmittedRecords, data, traversal, depth + 1);
    }

    if (reflected > 0) {
        const int32_t n = MakeReflectedRays(count, hits, points, rays, records, levelRays);
        ZRTForEachPathParent(count, records, zrtpath::kReflect, [&](int32_t i, int32_t j) {
            CZRTRay& ray = levelRays[j];
            CZRTHit& hit = levelHits[j];
            const bool found = FindPathHit(ray, hits[i], depth == 0 ? &hits[i].reflectionShape : nullptr, hit,
                                           levelPoints[j], traversal);
            // Reflections fade out towards the reach; beyond it, or when
            // the ray escapes, they bring nothing of the scene.
            CZRTShadeRecord& parent = records[i];
            const float u = found ? std::sqrt(std::min(1.0f, ray.tMax / parent.reach)) : 1.0f;
            if (m_lightTracing) {
                // What the faded part of the reflection no longer brings, the
                // photon grid supplies: the light arriving along the
                // reflection at its origin.
                float grid[3];
                m_lightTracingParams.Lookup(ray.origin, ray.direction, grid);
                for (int32_t c = 0; c < 3; ++c) parent.color[c] += u * grid[c] * parent.reflection[c];
            }
            for (float& w : parent.reflection) w *= 1.0f - u;
            if (!(u < 1.0f)) ZRTResetHit(hit);
        });
        if (shadows) TraceShadows(n, levelHits, levelPoints, lightCache, traversal);
        reflectedRecords = data.reflectionRecords[static_cast<size_t>(depth)].GetData();
        TracePathLevel(n, levelHits, levelPoints, levelRays, reflectedRecords, data, traversal, depth + 1);
    }

    int32_t t = 0, r = 0;
    for (int32_t i = 0; i < count; ++i) {
        CZRTShadeRecord& record = records[i];
        if (transmittedRecords && (record.pathFlags & zrtpath::kTransmit)) {
            const CZRTShadeRecord& next = transmittedRecords[t++];
            for (int32_t c = 0; c < 3; ++c) record.color[c] += record.transmission[c] * next.color[c];
        }
        if (reflectedRecords && (record.pathFlags & zrtpath::kReflect)) {
            const CZRTShadeRecord& next = reflectedRecords[r++];
            for (int32_t c = 0; c < 3; ++c) record.color[c] += record.reflection[c] * next.color[c];
        }
    }
}
