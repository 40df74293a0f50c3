#pragma once
// The ray tracer's kd-tree over a mesh's faces, seen from the mesh. The tree
// belongs to the ray tracer, a higher layer: it implements these interfaces
// and registers its builder; until one is registered meshes test their
// faces one by one.
#include <cstdint>
#include <memory>

#include "foundation/math/RTRay.h"

class CZMeshSurface;

// Build settings, owned by the ray tracer.
struct CZKdTreeSettings {
    // Meshes with fewer primitives (one per triangle, two per quad) are
    // tested face by face.
    int32_t minPrimitives = 0;
    int32_t depthLimit = 0;
};

// A built tree; traversals run on many threads at once.
class IZMeshKdTree {
public:
    virtual ~IZMeshKdTree() = default;
    // Closest hit / any hit, with the meaning of the mesh's ray tests.
    virtual bool IntersectClosest(CZRTRay& ray, int64_t* tested, CZRTHit& hit) const = 0;
    virtual bool IntersectAny(CZRTRay& ray, int64_t* tested, CZRTHit& hit) const = 0;
};

class IZMeshKdTreeBuilder {
public:
    virtual ~IZMeshKdTreeBuilder() = default;
    // A tree over the mesh's faces with the settings, the caller's scratch
    // buffers and statistics record (both may be null); null on failure.
    virtual std::unique_ptr<IZMeshKdTree> Build(const CZMeshSurface& mesh, const CZKdTreeSettings& settings,
                                                void* scratch, void* statistics) = 0;
};

// The ray tracer registers its builder at start-up (null unregisters).
void ZSetMeshKdTreeBuilder(IZMeshKdTreeBuilder* builder);
IZMeshKdTreeBuilder* ZGetMeshKdTreeBuilder();
