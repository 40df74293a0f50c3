#pragma once
// CZKdTree: the ray tracer's kd-tree, at two levels. A scene tree holds the
// ray-traced shapes by their world boxes and tests a shape by asking its
// mesh in the shape's frame; a mesh tree holds a mesh's faces. Both are
// built by the surface-area heuristic from one settings record and reusable
// scratch buffers, traversed front to back with an explicit stack, and skip
// a primitive met again in one query with a ring of the last 8.
//
// Nodes are 8 bytes in one contiguous buffer, located by byte offsets (the
// root at 8; a used size of 8 means the tree is empty). An interior node
// holds the byte offset of its child pair (below child, then above) with the
// split axis in the low 2 bits, and the split position. A leaf holds
// 0x80000000 | item count and a 32-bit index. In scene trees it is the item
// itself for one item, for more the index of its item list (in the tree's
// block pool); in mesh trees the position of the leaf's first face in the
// leaf-ordered face array.
#include "foundation/math/Box3D.h"
#include "foundation/math/RTRay.h"
#include "foundation/memory/AllocMode.h"
#include "foundation/memory/BlockPool.h"
#include "geometry/meshes/MeshKdTreeInterface.h"
#include "raytrace/trees/KdTraversal.h"

#include <chrono>
#include <cstdint>
#include <span>
#include <vector>

class CZObject;
class CZFullKS;
class CZMeshSurface;

using CZKdBuildSettings = CZKdTreeSettings;

// The settings of the scene tree over n shapes and of mesh trees.
CZKdBuildSettings ZKdSceneSettings(int32_t shapeCount);
CZKdBuildSettings ZKdMeshSettings();
// The automatic maximum depth for n primitives: 1.3 x (floor(log2 n) + 1),
// integer part (1 for n <= 1).
int32_t ZKdAutomaticDepth(int32_t n);

// Mesh queries test a leaf's faces eight at once where the processor has
// AVX2, else four at once; the answers are the same bit for bit. Turning
// the wide tests on where the processor lacks them leaves them off. Answers
// the previous setting. For tests and benchmarks that compare the two.
bool ZKdSetWideLeafTests(bool on);
bool ZKdWideLeafTests();

// A shape of the renderer's list as the scene tree holds it. Bit 31 of the
// id marks a shape that casts shadows; the rest is its index in the list.
struct CZRTShapeItem {
    CZObject* object = nullptr;
    const CZBox3D* localBox = nullptr;
    uint32_t id = 0;
};
inline constexpr uint32_t kRTShapeCasts = 0x80000000u;

struct CZKdNode {
    uint32_t word0 = 0;
    union {
        float split;
        uint32_t index;
    };
    CZKdNode() : index(0) {}
    bool IsLeaf() const { return (word0 & 0x80000000u) != 0; }
    uint32_t ItemCount() const { return word0 & 0x7FFFFFFFu; }
    uint32_t Axis() const { return word0 & 3u; }
    uint32_t ChildOffset() const { return word0 & ~3u; }
};
static_assert(sizeof(CZKdNode) == 8);

// One build event along an axis.
struct CZKdEvent {
    float position;
    uint32_t primitive;
    uint32_t type;  // 0 start, 1 planar, 2 end
};

// A build event as the build keeps it: the position, and the primitive
// index shifted by 2 with the type (0 start, 1 planar, 2 end) in the low
// bits.
struct CZKdPackedEvent {
    float position;
    uint32_t code;
};

// Scratch of one build: primitive boxes, a side byte per primitive and the
// arena of the nodes' event lists. The events of each axis are sorted once,
// for the root (in the arena's free room); a split hands each child the
// events of its primitives in the order they had, so no node sorts. A below
// child's lists take the place of its parent's, so the arena holds a
// path's above lists and little more.
class CZKdBuildBuffers {
public:
    CZKdBuildBuffers() = default;
    CZKdBuildBuffers(const CZKdBuildBuffers&) = delete;
    CZKdBuildBuffers& operator=(const CZKdBuildBuffers&) = delete;
    ~CZKdBuildBuffers() { Release(nullptr); }

    // Depth 0 is automatic for n. Keeps the buffers when both capacities
    // suffice, else frees and reallocates all of them.
    void Reserve(const CZAllocMode* mode, int32_t n, int32_t depth);
    void Release(const CZAllocMode* mode);

    int32_t GetCapacity() const { return m_capacity; }
    int32_t GetDepthRoom() const { return m_depth; }

private:
    friend class CZKdTree;
    // Room for at least `events` events in the arena, its first `used`
    // events kept.
    void GrowArena(size_t events, size_t used);
    // Room for a mesh build's faces as the tree lays them out.
    void ReserveFaces(size_t bytes);

    int32_t m_capacity = 0;
    int32_t m_depth = 0;
    ZAllocKind m_kind = ZAllocKind::kHeap;
    CZBox3D* m_boxes = nullptr;
    uint8_t* m_sides = nullptr;
    CZKdPackedEvent* m_arena = nullptr;
    size_t m_arenaCapacity = 0;
    std::byte* m_faces = nullptr;
    size_t m_faceBytes = 0;
};

// What builds record, for the viewer's statistics line.
struct CZKdBuildStats {
    int32_t treesBuilt = 0;
    int64_t buildMilliseconds = 0;
    int64_t memoryBytes = 0;
    int32_t largestDepth = 0;
    float meanDepth = 0.0f;
    int64_t interiorNodes = 0;
    int64_t leaves = 0;
    int64_t badNodes = 0;
    int64_t nodesUnderBad = 0;
    float fillMin = 1.0f;
    float fillMax = 0.0f;
    float fillMean = 0.0f;
    // Leaves by item count.
    std::vector<int64_t> histogram;
    int32_t largestLeaf = 0;
    float meanLeaf = 0.0f;
    // Standard deviation of the leaf size around the mean; root mean square
    // distance from 1 item over the leaves of 0 or 1 items, and over the
    // leaves of 1 or more.
    float leafDeviation = 0.0f;
    float spreadSmall = 0.0f;
    float spreadLarge = 0.0f;

    void Reset() { *this = CZKdBuildStats(); }
    void AddLeaf(uint32_t count);
    void Finish();
    void Merge(const CZKdBuildStats& other, bool finish);
};

class CZKdTree {
public:
    CZKdTree();
    CZKdTree(const CZKdTree&) = delete;
    CZKdTree& operator=(const CZKdTree&) = delete;
    ~CZKdTree() { Release(); }

    // Frees nodes, items and pool and unbinds the mesh.
    void Release();
    void FreeNodes();
    // Used size back to 8, pool emptied (its memory kept), boxes empty, depth 0.
    void Reset();

    void BindScene(const CZAllocMode* mode);
    void BindMesh(const CZAllocMode* mode, const CZMeshSurface* mesh);

    // Builds over the shape items (each boxed by its local box through its
    // pose matrix). Buffers smaller than the item count leave the tree
    // empty. Stats may be null.
    void BuildForScene(std::span<const CZRTShapeItem> items, const CZKdBuildSettings& settings,
                       CZKdBuildBuffers& buffers, CZKdBuildStats* stats);
    // Builds over the bound mesh's faces: one primitive per triangle, two
    // per quad (faces with a corner that is not a vertex are left out).
    void BuildForMesh(const CZKdBuildSettings& settings, CZKdBuildBuffers& buffers, CZKdBuildStats* stats);
    // Scene trees: when the first item has no local box, asks every shape
    // for its local box again.
    void RefreshItemBoxes();

    // Scene queries. With castersOnly only shadow-casting shapes count. The
    // ray's tMax is the closest distance so far (world units); on a hit it is
    // shortened and the hit names the shape, face and (u, v).
    bool IntersectClosest(CZRTRay& ray, bool castersOnly, CZRTTaskData_Traversal& traversal,
                          CZRTHit& hit) const;
    // Only shadow-casting shapes; startShape (an index, -1 for none) is the
    // shape a shadow ray leaves, tested from behind.
    bool IntersectAny(CZRTRay& ray, int32_t startShape, CZRTTaskData_Traversal& traversal,
                      CZRTHit& hit) const;
    // Mesh queries, in the mesh's frame.
    bool IntersectClosestInMesh(CZRTRay& ray, CZRTTaskData_Traversal& traversal, CZRTHit& hit,
                                int64_t* tested = nullptr) const;
    bool IntersectAnyInMesh(CZRTRay& ray, CZRTTaskData_Traversal& traversal, CZRTHit& hit,
                            int64_t* tested = nullptr) const;

    bool IsEmpty() const { return m_usedBytes <= 8; }
    // The mesh a mesh tree is bound to; null for a scene tree.
    const CZMeshSurface* GetBoundMesh() const { return m_mesh; }
    int32_t GetDepth() const { return m_depth; }
    const CZBox3D& GetRootBox() const { return m_rootBox; }
    const CZKdNode* GetRoot() const { return IsEmpty() ? nullptr : NodeAt(8); }
    const CZKdNode* NodeAt(uint32_t offset) const {
        return reinterpret_cast<const CZKdNode*>(m_nodes + offset);
    }
    // A leaf's item indexes (into the item array).
    std::span<const uint32_t> LeafItems(const CZKdNode& leaf) const;
    // The face id (mesh trees) or shape item id (scene trees) of an item.
    uint32_t ItemId(uint32_t item) const;
    size_t GetNodeCapacity() const { return m_nodeCapacity; }
    size_t GetMemoryBytes() const;

private:
    struct ZSceneItem {
        CZRTShapeItem item;
        CZMeshSurface* mesh;
        CZFullKS* pose;
    };
    struct ZBuild;

    void AllocateItems(size_t count, size_t itemSize);
    struct ZPackedFace;
    // Mesh builds pass their faces in item order, laid out by leaf once
    // the tree stands.
    void Build(int32_t n, const CZKdBuildSettings& settings, CZKdBuildBuffers& buffers, CZKdBuildStats* stats,
               std::chrono::steady_clock::time_point start, const ZPackedFace* faces = nullptr);
    uint32_t AllocateNodes(uint32_t count);
    // Moves the finished tree's node pairs so that a cache line holds a pair
    // and its children's pairs.
    void LayOutNodesByLine();
    CZKdNode* MutableNode(uint32_t offset) { return reinterpret_cast<CZKdNode*>(m_nodes + offset); }

    // Visits the leaves front to back; visit(leaf) tests a leaf's items and
    // answers whether one was hit.
    // prefetchLeaf(leaf) asks for a leaf's items ahead of the visit.
    template <bool kAny, typename VisitLeaf, typename PrefetchLeaf>
    bool Traverse(CZRTRay& ray, CZRTRing& ring, CZRTEntryBuffer& stack, VisitLeaf&& visit,
                  PrefetchLeaf&& prefetchLeaf) const;
    template <bool kAny>
    bool MeshQuery(CZRTRay& ray, CZRTTaskData_Traversal& traversal, CZRTHit& hit, int64_t* tested) const;
    template <bool kAny>
    bool TestShape(const ZSceneItem& s, CZRTRay& ray, int32_t kind, CZRTTaskData_Traversal& traversal,
                   CZRTHit& hit) const;

    const CZAllocMode* m_allocMode = nullptr;
    ZAllocKind m_kind = ZAllocKind::kHeap;
    std::byte* m_items = nullptr;
    size_t m_itemCapacity = 0;
    // Mesh trees: the faces in leaf order, each leaf's faces side by side
    // (a face in several leaves is stored in each), so that a leaf's face
    // tests read one run of memory rather than an item list, the mesh's
    // corner lists and scattered vertices. A face keeps its first corner,
    // its two edges from it and the product of their lengths, the terms the
    // triangle test needs, and its id; m_leafItems holds the item index of
    // each. A leaf's faces are stored field by field (kLeafFields runs of
    // its face count: corner x, y, z, first edge, second edge, scale, id),
    // so that four faces load into four lanes at once. A mesh leaf's index
    // is the position of its first face; its fields start at 11 floats a
    // face before it. Valid while the tree is: a mesh releases its tree when
    // its positions or faces change.
    struct ZPackedFace {
        CZVector3 a, e1, e2;
        float edgeScale;
        ZFaceId id;
    };
    static constexpr uint32_t kLeafFields = 11;
    static_assert(sizeof(ZPackedFace) == kLeafFields * sizeof(float));
    float* m_leafFaces = nullptr;
    uint32_t* m_leafItems = nullptr;
    size_t m_leafFaceCount = 0;
    size_t m_leafFaceCapacity = 0;
    size_t m_leafItemCapacity = 0;
    void AppendLeafFaces(const uint32_t* list, uint32_t count);
    // Lays the leaves' faces out from the faces in item order.
    void FillLeafFaces(const ZPackedFace* faces);
    void FreeLeafFaces();
    size_t m_itemSize = 0;
    std::byte* m_nodes = nullptr;
    size_t m_nodeCapacity = 0;  // in nodes
    uint32_t m_usedBytes = 8;
    CZBlockPool m_pool;
    // Leaf item lists in the pool, by the index a leaf holds.
    std::vector<const uint32_t*> m_lists;
    int32_t m_depth = 0;
    CZBox3D m_rootBox;
    CZBox3D m_clipBox;
    const CZMeshSurface* m_mesh = nullptr;
    bool m_twoSided = false;
    bool m_editable = false;
    bool m_scene = false;
    size_t m_itemCount = 0;
};
