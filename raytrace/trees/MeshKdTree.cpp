/*
 * Adapts the kd-tree to the mesh's interface: the builder binds a tree to a mesh and fills it, and
 * queries forward to that tree. The untyped pointers are cast unchecked, so callers must pass
 * exactly these types.
 */
#include "raytrace/trees/MeshKdTree.h"

#include "geometry/meshes/MeshSurface.h"

bool CZMeshKdTree::IntersectClosest(CZRTRay& ray, int64_t* tested, CZRTHit& hit, void* traversal) const {
    if (traversal)
        return m_tree.IntersectClosestInMesh(ray, *static_cast<CZRTTaskData_Traversal*>(traversal), hit,
                                             tested);
    // Without the caller's traversal data, each call sets up its own on the stack.
    CZRTTaskData_Traversal own;
    return m_tree.IntersectClosestInMesh(ray, own, hit, tested);
}

bool CZMeshKdTree::IntersectAny(CZRTRay& ray, int64_t* tested, CZRTHit& hit, void* traversal) const {
    if (traversal)
        return m_tree.IntersectAnyInMesh(ray, *static_cast<CZRTTaskData_Traversal*>(traversal), hit, tested);
    CZRTTaskData_Traversal own;
    return m_tree.IntersectAnyInMesh(ray, own, hit, tested);
}

std::unique_ptr<IZMeshKdTree> CZMeshKdTreeBuilder::Build(const CZMeshSurface& mesh,
                                                         const CZKdTreeSettings& settings, void* scratch,
                                                         void* statistics) {
    auto tree = std::make_unique<CZMeshKdTree>(m_mode, mesh);
    CZKdBuildBuffers own;
    CZKdBuildBuffers& buffers = scratch ? *static_cast<CZKdBuildBuffers*>(scratch) : own;
    // Must precede the build, which takes its room from these buffers; large enough ones are kept
    // as they are.
    buffers.Reserve(m_mode, mesh.GetPrimitiveCount(), settings.depthLimit);
    tree->GetTree().BuildForMesh(settings, buffers, static_cast<CZKdBuildStats*>(statistics));
    // Frees with the mode used to reserve, where the destructor would pass null; a caller's
    // scratch stays reserved for its next build.
    own.Release(m_mode);
    return tree;
}
