#pragma once
// The ray tracer's kd-tree over a mesh's faces, seen from the mesh. The tree
// belongs to the ray tracer, a higher layer: it implements these interfaces
// and registers its builder; until one is registered meshes test their
// faces one by one.
#include "foundation/math/RTRay.h"

#include <cstdint>
#include <memory>

class CZMeshSurface;

// Build settings of the ray tracer's kd-trees (seven words). The defaults
// are those of mesh trees; a mesh keeps its own copy.
struct CZKdTreeSettings {
    // Meshes with fewer primitives (one per triangle, two per quad) are
    // tested face by face.
    int32_t minPrimitives = 0;
    // Deepest tree (the root is depth 1); 0 chooses 1.3 x (floor(log2 n) + 1)
    // for n primitives.
    int32_t depthLimit = 0;
    // A node of at most this many primitives is a leaf.
    int32_t maxLeafSize = 2;
    // How many splits that cost more than a leaf may stand on one path.
    int32_t maxBadRefinements = 0;
    // Cost of visiting an interior node and of testing one primitive.
    float traversalCost = 40.0f;
    float intersectionCost = 80.0f;
    // Fraction of the intersection term saved when one side is empty.
    float emptyBonus = 0.2f;
};

// A built tree; traversals run on many threads at once.
class IZMeshKdTree {
public:
    virtual ~IZMeshKdTree() = default;
    // Closest hit / any hit, with the meaning of the mesh's ray tests;
    // tested (when given) counts the faces tested. traversal is the ray
    // tracer's per-thread traversal data (rings and stacks) of the calling
    // thread, or null for scratch of the tree's own.
    virtual bool IntersectClosest(CZRTRay& ray, int64_t* tested, CZRTHit& hit, void* traversal) const = 0;
    virtual bool IntersectAny(CZRTRay& ray, int64_t* tested, CZRTHit& hit, void* traversal) const = 0;
    // The tree's depth (the root is depth 1), for the traversal stacks.
    virtual int32_t GetDepth() const { return 0; }
};

class IZMeshKdTreeBuilder {
public:
    virtual ~IZMeshKdTreeBuilder() = default;
    // A tree over the mesh's faces with the settings, the caller's scratch
    // buffers and statistics record (both may be null: the builder then uses
    // scratch of its own and records nothing); null on failure.
    virtual std::unique_ptr<IZMeshKdTree> Build(const CZMeshSurface& mesh, const CZKdTreeSettings& settings,
                                                void* scratch, void* statistics) = 0;
};

// The ray tracer registers its builder at start-up (null unregisters).
void ZSetMeshKdTreeBuilder(IZMeshKdTreeBuilder* builder);
IZMeshKdTreeBuilder* ZGetMeshKdTreeBuilder();
