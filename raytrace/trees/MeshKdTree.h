#pragma once
// The ray tracer's kd-tree seen from a mesh: the mesh's IZMeshKdTree, and
// the builder that the plug-in registers at load (ZSetMeshKdTreeBuilder).
#include "geometry/meshes/MeshKdTreeInterface.h"
#include "raytrace/trees/KdTree.h"

#include <memory>

class CZMeshKdTree : public IZMeshKdTree {
public:
    CZMeshKdTree(const CZAllocMode* mode, const CZMeshSurface& mesh) { m_tree.BindMesh(mode, &mesh); }

    bool IntersectClosest(CZRTRay& ray, int64_t* tested, CZRTHit& hit, void* traversal) const override;
    bool IntersectAny(CZRTRay& ray, int64_t* tested, CZRTHit& hit, void* traversal) const override;
    int32_t GetDepth() const override { return m_tree.GetDepth(); }

    CZKdTree& GetTree() { return m_tree; }
    const CZKdTree& GetTree() const { return m_tree; }

private:
    CZKdTree m_tree;
};

// Builds mesh trees. The scratch a caller hands over is a CZKdBuildBuffers
// and the statistics a CZKdBuildStats; without scratch the builder reserves
// buffers of its own for the one build.
class CZMeshKdTreeBuilder : public IZMeshKdTreeBuilder {
public:
    // The allocation mode word (may be null) outlives the builder.
    explicit CZMeshKdTreeBuilder(const CZAllocMode* mode = nullptr) : m_mode(mode) {}

    std::unique_ptr<IZMeshKdTree> Build(const CZMeshSurface& mesh, const CZKdTreeSettings& settings,
                                        void* scratch, void* statistics) override;

private:
    const CZAllocMode* m_mode;
};
