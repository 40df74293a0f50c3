// The scene half of the kd-tree step: the tree over the mirrored shapes by
// their world boxes, and the scene's extent values that follow from it;
// and the shadow rays traced through it.
#include "foundation/math/RTSurfacePoint.h"
#include "geometry/meshes/MeshSurface.h"
#include "raytrace/renderer/RTRenderer.h"
#include "raytrace/trees/ShapeRay.h"
#include "scene/materials/Material.h"
#include "scene/objects/FullKS.h"
#include "scene/objects/Object.h"

#include <vector>

namespace {

// A shape throws shadows when its object asks for them and its own material
// (if it has one) is at most half transparent; a more transparent shape lets
// the light through entirely, in shadow rays and photon walks alike.
bool ShapeCastsShadows(const CZObject& object) {
    if (!object.CastsShadows()) return false;
    const CZMaterial* own = object.GetMaterial();
    return !own || own->GetTransparency() <= 0.5f;
}

}  // namespace

void CZRTRenderer::UpdateSceneTree() {
    if (!m_flags.sceneTree) {
        m_sceneTree.RefreshItemBoxes();
        return;
    }
    std::vector<CZRTShapeItem> items;
    items.reserve(m_shapes.size());
    for (size_t i = 0; i < m_shapes.size(); ++i) {
        CZObject* object = m_shapes[i]->GetObject();
        // A shape whose object is gone has nothing left to hit.
        if (!object) continue;
        items.push_back({object, object->GetLocalBBox(),
                         static_cast<uint32_t>(i) | (ShapeCastsShadows(*object) ? kRTShapeCasts : 0u)});
    }
    const int32_t n = static_cast<int32_t>(items.size());
    const CZKdBuildSettings settings = ZKdSceneSettings(n);
    // The build scratch lives only for the build.
    CZKdBuildBuffers buffers;
    buffers.Reserve(nullptr, n, settings.depthLimit);
    m_sceneTree.BuildForScene(items, settings, buffers, nullptr);
    buffers.Release(nullptr);
    ComputeSceneScale(m_sceneTree.GetRootBox());
    m_flags.sceneTree = false;
    RecordShapePoses();
}

void CZRTRenderer::TraceShadows(int32_t count, CZRTHit* hits, const CZRTSurfacePoint* points,
                                CZRTHit* lightCache, CZRTTaskData_Traversal& traversal) const {
    const int32_t lightCount = static_cast<int32_t>(m_lights.size());
    for (int32_t j = 0; j < lightCount; ++j) {
        const CZRTLight& light = *m_lights[static_cast<size_t>(j)];
        CZRTHit& cache = lightCache[j];
        for (int32_t i = 0; i < count; ++i) {
            CZRTHit& hit = hits[i];
            if (j == 0) hit.flags &= ~zrthit::kLightMask;
            bool visible = true;
            CZRTRay ray;
            if (hit.faceId != zfaceid::kNone && light.CastsShadows() &&
                light.MakeShadowRay(points[i], m_sceneTolerance, (hit.flags & zrthit::kSingleSided) != 0,
                                    ray)) {
                // The ray must not find the face it is cast to again.
                ray.lastHitShape = hit.shape;
                ray.skipFace = hit.faceId;
                bool blocked = false;
                const CZRTShape* cached =
                    cache.faceId != zfaceid::kNone && cache.shape >= 0 && cache.shape < GetShapeCount()
                        ? m_shapes[static_cast<size_t>(cache.shape)].get()
                        : nullptr;
                const CZObject* object = cached ? cached->GetObject() : nullptr;
                const CZMeshSurface* mesh = cached ? cached->GetMesh() : nullptr;
                if (object && mesh) {
                    // Into the shape's frame with the distances scaled along,
                    // so that a scaled blocker is tested over the right span.
                    CZRTRay local = ray;
                    if (const CZFullKS* pose = object->GetKS()) ZRayToShape(*pose, ray, local);
                    local.kind = cache.shape == hit.shape ? zraykind::kBack : zraykind::kBothSides;
                    blocked = mesh->IntersectFace(local, cache);
                }
                if (!blocked) {
                    CZRTHit blocker;
                    if (m_sceneTree.IntersectAny(ray, hit.shape, traversal, blocker)) {
                        blocked = true;
                        cache = blocker;
                        cache.reflectionShape = cache.transmissionShape = -1;
                    } else {
                        ZRTResetHit(cache);
                    }
                }
                visible = !blocked;
            }
            if (visible) hit.flags |= 1u << j;
        }
    }
}
