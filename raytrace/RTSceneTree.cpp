// The scene half of the kd-tree step: the tree over the mirrored shapes by
// their world boxes, and the scene's extent values that follow from it.
#include <vector>

#include "raytrace/RTRenderer.h"
#include "scene/objects/Object.h"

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
                         static_cast<uint32_t>(i) | (object->CastsShadows() ? kRTShapeCasts : 0u)});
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
