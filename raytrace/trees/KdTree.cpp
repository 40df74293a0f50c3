#include "raytrace/trees/KdTree.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "geometry/meshes/MeshSurface.h"
#include "geometry/model/SpatialTests.h"
#include "platform/system/PageMapping.h"
#include "raytrace/trees/ShapeRay.h"
#include "scene/objects/BoxHelpers.h"
#include "scene/objects/FullKS.h"
#include "scene/objects/Object.h"
#include "scene/objects/Shape.h"

namespace {

constexpr uint32_t kLeafBit = 0x80000000u;
// The bytes of a node block: a pair and its descendants breadth first, eight
// levels (255 pairs and one more) in 64 cache lines, all asked for when a
// query enters the block (from the line of the pair it enters by). A
// descent then waits for memory once per eight levels rather than once per
// line it reaches. Blocks of 1 KiB measured 2 to 3 % slower, 8 KiB 1 to
// 3 % slower.
constexpr uint32_t kNodeBlock = 4096;

// Asks for the cache line of p ahead of its use.
inline void ZPrefetch(const void* p) {
    __builtin_prefetch(p, 0, 3);
}

// A block by the allocation kind. A build touches its large scratch and
// tree arrays page by page while they are fresh; asking for huge pages
// behind their whole 2 MiB pieces saves most of those page faults.
void* AllocBig(ZAllocKind kind, size_t bytes) {
    void* block = ZAllocBlock(kind, bytes);
    constexpr uintptr_t kHuge = uintptr_t{2} << 20;
    if (block && bytes >= 2 * kHuge) {
        const uintptr_t start = (reinterpret_cast<uintptr_t>(block) + kHuge - 1) & ~(kHuge - 1);
        const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + bytes) & ~(kHuge - 1);
        if (end > start) ZAdviseHugePages(reinterpret_cast<void*>(start), end - start);
    }
    return block;
}
constexpr uint32_t kEventStart = 0, kEventPlanar = 1, kEventEnd = 2;

int32_t FloorLog2(int32_t n) {
    int32_t k = 0;
    while (n > 1) {
        n >>= 1;
        ++k;
    }
    return k;
}

}  // namespace

int32_t ZKdAutomaticDepth(int32_t n) {
    if (n <= 1) return 1;
    return static_cast<int32_t>(1.3 * static_cast<double>(FloorLog2(n) + 1));
}

CZKdBuildSettings ZKdSceneSettings(int32_t shapeCount) {
    CZKdBuildSettings s;
    s.depthLimit = 2 * FloorLog2(std::max(shapeCount, 1)) + 2;
    s.minPrimitives = 1;
    s.maxLeafSize = 0;
    s.maxBadRefinements = 2;
    s.traversalCost = 10.0f;
    s.intersectionCost = 20.0f;
    s.emptyBonus = 0.2f;
    return s;
}

CZKdBuildSettings ZKdMeshSettings() {
    CZKdBuildSettings s;
    s.depthLimit = 0;
    s.minPrimitives = 4;
    s.maxLeafSize = 2;
    s.maxBadRefinements = 0;
    s.traversalCost = 40.0f;
    s.intersectionCost = 80.0f;
    s.emptyBonus = 0.2f;
    return s;
}

// ---------------------------------------------------------------------------
// Build buffers

void CZKdBuildBuffers::Reserve(const CZAllocMode* mode, int32_t n, int32_t depth) {
    if (n < 1) n = 1;
    if (depth <= 0) depth = ZKdAutomaticDepth(n);
    depth = std::min(depth, kKdDepthCap);
    if (m_boxes && n <= m_capacity && depth <= m_depth) return;
    Release(mode);
    m_kind = ZAllocKindOf(mode);
    const size_t un = static_cast<size_t>(n);
    m_boxes = static_cast<CZBox3D*>(AllocBig(m_kind, sizeof(CZBox3D) * un));
    m_sides = static_cast<uint8_t*>(AllocBig(m_kind, un));
    // The root's three lists and room for the above children's lists still
    // waiting along a path, each about half its parent's; grown when faces
    // straddling splits need more.
    GrowArena(13 * un, 0);
    m_capacity = n;
    m_depth = depth;
}

void CZKdBuildBuffers::GrowArena(size_t events, size_t used) {
    if (events <= m_arenaCapacity) return;
    const size_t capacity = std::max(events, m_arenaCapacity + m_arenaCapacity / 2);
    auto* arena = static_cast<CZKdPackedEvent*>(AllocBig(m_kind, sizeof(CZKdPackedEvent) * capacity));
    if (m_arena && used) std::memcpy(arena, m_arena, sizeof(CZKdPackedEvent) * used);
    ZFreeBlock(m_kind, m_arena);
    m_arena = arena;
    m_arenaCapacity = capacity;
}

void CZKdBuildBuffers::ReserveFaces(size_t bytes) {
    if (bytes <= m_faceBytes) return;
    ZFreeBlock(m_kind, m_faces);
    m_faces = static_cast<std::byte*>(AllocBig(m_kind, bytes));
    m_faceBytes = bytes;
}

void CZKdBuildBuffers::Release(const CZAllocMode*) {
    ZFreeBlock(m_kind, m_faces);
    m_faces = nullptr;
    m_faceBytes = 0;
    ZFreeBlock(m_kind, m_boxes);
    ZFreeBlock(m_kind, m_sides);
    ZFreeBlock(m_kind, m_arena);
    m_boxes = nullptr;
    m_sides = nullptr;
    m_arena = nullptr;
    m_arenaCapacity = 0;
    m_capacity = m_depth = 0;
}

// ---------------------------------------------------------------------------
// Build statistics

void CZKdBuildStats::AddLeaf(uint32_t count) {
    if (histogram.size() <= count) histogram.resize(count + 1, 0);
    ++histogram[count];
}

void CZKdBuildStats::Finish() {
    largestLeaf = static_cast<int32_t>(histogram.size()) - 1;
    if (largestLeaf < 0) largestLeaf = 0;
    double total = 0.0, weighted = 0.0;
    for (size_t i = 0; i < histogram.size(); ++i) {
        total += static_cast<double>(histogram[i]);
        weighted += static_cast<double>(i) * static_cast<double>(histogram[i]);
    }
    if (total <= 0.0) return;
    const double mean = weighted / total;
    meanLeaf = static_cast<float>(mean);
    double var = 0.0, small = 0.0, smallCount = 0.0, large = 0.0, largeCount = 0.0;
    for (size_t i = 0; i < histogram.size(); ++i) {
        const double h = static_cast<double>(histogram[i]);
        const double d = static_cast<double>(i) - mean;
        const double one = static_cast<double>(i) - 1.0;
        var += h * d * d;
        if (i <= 1) {
            small += h * one * one;
            smallCount += h;
        }
        if (i >= 1) {
            large += h * one * one;
            largeCount += h;
        }
    }
    leafDeviation = static_cast<float>(std::sqrt(var / total));
    if (smallCount > 0.0) spreadSmall = static_cast<float>(std::sqrt(small / smallCount));
    if (largeCount > 0.0) spreadLarge = static_cast<float>(std::sqrt(large / largeCount));
}

void CZKdBuildStats::Merge(const CZKdBuildStats& other, bool finish) {
    buildMilliseconds += other.buildMilliseconds;
    memoryBytes += other.memoryBytes;
    interiorNodes += other.interiorNodes;
    leaves += other.leaves;
    badNodes += other.badNodes;
    nodesUnderBad += other.nodesUnderBad;
    if (histogram.size() < other.histogram.size()) histogram.resize(other.histogram.size(), 0);
    for (size_t i = 0; i < other.histogram.size(); ++i) histogram[i] += other.histogram[i];
    largestDepth = std::max(largestDepth, other.largestDepth);
    const int32_t trees = treesBuilt + other.treesBuilt;
    const float divisor = static_cast<float>(std::max(trees, 1));
    meanDepth = (meanDepth * static_cast<float>(treesBuilt) +
                 other.meanDepth * static_cast<float>(other.treesBuilt)) /
                divisor;
    fillMean = std::clamp(
        (fillMean * static_cast<float>(treesBuilt) + other.fillMean * static_cast<float>(other.treesBuilt)) /
            divisor,
        0.0f, 1.0f);
    fillMin = std::min(fillMin, other.fillMin);
    fillMax = std::max(fillMax, other.fillMax);
    treesBuilt = trees;
    if (finish) Finish();
}

// ---------------------------------------------------------------------------
// Tree set-up

CZKdTree::CZKdTree() {
    m_rootBox.SetEmpty();
    m_clipBox.SetEmpty();
}

void CZKdTree::FreeNodes() {
    ZFreeBlock(m_kind, m_nodes);
    m_nodes = nullptr;
    m_nodeCapacity = 0;
    m_usedBytes = 8;
}

void CZKdTree::Release() {
    FreeNodes();
    ZFreeBlock(m_kind, m_items);
    m_items = nullptr;
    m_itemCapacity = 0;
    m_itemCount = 0;
    FreeLeafFaces();
    m_pool.Destroy();
    m_lists.clear();
    m_lists.shrink_to_fit();
    m_mesh = nullptr;
    m_twoSided = m_editable = false;
    m_depth = 0;
    m_rootBox.SetEmpty();
    m_clipBox.SetEmpty();
}

void CZKdTree::Reset() {
    m_usedBytes = 8;
    m_leafFaceCount = 0;
    m_pool.Reset();
    m_lists.clear();
    m_rootBox.SetEmpty();
    m_clipBox.SetEmpty();
    m_depth = 0;
    m_itemCount = 0;
}

void CZKdTree::BindScene(const CZAllocMode* mode) {
    Release();
    m_allocMode = mode;
    m_kind = ZAllocKindOf(mode);
    m_pool.Init(mode, 8);
    m_itemSize = sizeof(ZSceneItem);
    m_scene = true;
}

void CZKdTree::BindMesh(const CZAllocMode* mode, const CZMeshSurface* mesh) {
    Release();
    m_allocMode = mode;
    m_kind = ZAllocKindOf(mode);
    m_pool.Init(mode, 1);
    m_itemSize = sizeof(ZFaceId);
    m_scene = false;
    m_mesh = mesh;
    if (mesh) {
        m_twoSided = !mesh->IsSingleSided();
        m_editable = mesh->IsProceduralNow();
    }
}

void CZKdTree::AllocateItems(size_t count, size_t itemSize) {
    m_itemSize = itemSize;
    if (count > m_itemCapacity) {
        ZFreeBlock(m_kind, m_items);
        m_items = static_cast<std::byte*>(AllocBig(m_kind, count * itemSize));
        m_itemCapacity = count;
    }
    m_itemCount = count;
}

uint32_t CZKdTree::AllocateNodes(uint32_t count) {
    const size_t needed = (m_usedBytes + count * sizeof(CZKdNode)) / sizeof(CZKdNode);
    if (needed > m_nodeCapacity) {
        size_t capacity = std::max<size_t>(m_nodeCapacity, 2);
        while (capacity < needed) capacity += std::max<size_t>(5 * m_itemCount, 8);
        auto* nodes = static_cast<std::byte*>(AllocBig(m_kind, capacity * sizeof(CZKdNode)));
        if (m_nodes) std::memcpy(nodes, m_nodes, m_usedBytes);
        ZFreeBlock(m_kind, m_nodes);
        m_nodes = nodes;
        m_nodeCapacity = capacity;
    }
    const uint32_t offset = m_usedBytes;
    m_usedBytes += count * static_cast<uint32_t>(sizeof(CZKdNode));
    for (uint32_t i = 0; i < count; ++i) new (m_nodes + offset + i * sizeof(CZKdNode)) CZKdNode();
    return offset;
}

void CZKdTree::FreeLeafFaces() {
    ZFreeBlock(m_kind, m_leafFaces);
    ZFreeBlock(m_kind, m_leafItems);
    m_leafFaces = nullptr;
    m_leafItems = nullptr;
    m_leafFaceCount = m_leafFaceCapacity = m_leafItemCapacity = 0;
}

void CZKdTree::AppendLeafFaces(const uint32_t* list, uint32_t count) {
    // Only the item indexes while the build runs: faces straddling splits
    // are listed more than once, and growing a list of indexes copies a
    // tenth of what growing the faces would. FillLeafFaces lays the faces
    // out once the count is known.
    if (count == 0) return;
    const size_t needed = m_leafFaceCount + count;
    if (needed > m_leafItemCapacity) {
        size_t capacity = std::max<size_t>(m_leafItemCapacity + m_leafItemCapacity / 2, 4 * m_itemCount);
        capacity = std::max(capacity, needed);
        auto* items = static_cast<uint32_t*>(AllocBig(m_kind, capacity * sizeof(uint32_t)));
        if (m_leafFaceCount) std::memcpy(items, m_leafItems, m_leafFaceCount * sizeof(uint32_t));
        ZFreeBlock(m_kind, m_leafItems);
        m_leafItems = items;
        m_leafItemCapacity = capacity;
    }
    std::memcpy(m_leafItems + m_leafFaceCount, list, count * sizeof(uint32_t));
    m_leafFaceCount = needed;
}

void CZKdTree::FillLeafFaces(const ZPackedFace* faces) {
    // One face more than the leaves hold: the four-lane loads of a leaf's
    // last field read up to three floats past it.
    const size_t capacity = m_leafFaceCount + 1;
    if (capacity > m_leafFaceCapacity) {
        ZFreeBlock(m_kind, m_leafFaces);
        m_leafFaces = static_cast<float*>(AllocBig(m_kind, capacity * sizeof(ZPackedFace)));
        m_leafFaceCapacity = capacity;
    }
    std::memset(m_leafFaces + m_leafFaceCount * kLeafFields, 0, sizeof(ZPackedFace));
    const auto* nodes = reinterpret_cast<const CZKdNode*>(m_nodes);
    const uint32_t nodeCount = m_usedBytes / static_cast<uint32_t>(sizeof(CZKdNode));
    for (uint32_t i = 1; i < nodeCount; ++i) {
        const CZKdNode& node = nodes[i];
        const uint32_t k = node.IsLeaf() ? node.ItemCount() : 0;
        if (k == 0) continue;
        float* block = m_leafFaces + static_cast<size_t>(node.index) * kLeafFields;
        const uint32_t* items = m_leafItems + node.index;
        for (uint32_t j = 0; j < k; ++j) {
            float fields[kLeafFields];
            std::memcpy(fields, &faces[items[j]], sizeof(fields));
            for (uint32_t f = 0; f < kLeafFields; ++f) block[f * k + j] = fields[f];
        }
    }
}

std::span<const uint32_t> CZKdTree::LeafItems(const CZKdNode& leaf) const {
    const uint32_t count = leaf.ItemCount();
    if (count == 0) return {};
    if (!m_scene) return {m_leafItems + leaf.index, count};
    if (count == 1) return {&leaf.index, 1};
    return {m_lists[leaf.index], count};
}

uint32_t CZKdTree::ItemId(uint32_t item) const {
    if (m_scene) return reinterpret_cast<const ZSceneItem*>(m_items)[item].item.id;
    return reinterpret_cast<const ZFaceId*>(m_items)[item];
}

size_t CZKdTree::GetMemoryBytes() const {
    return sizeof(CZKdTree) + m_nodeCapacity * sizeof(CZKdNode) + m_pool.GetTotalBytes() +
           m_itemCapacity * m_itemSize + m_leafFaceCapacity * sizeof(ZPackedFace) +
           m_leafItemCapacity * sizeof(uint32_t);
}

// ---------------------------------------------------------------------------
// Build

namespace {

constexpr uint32_t kSideBelow = 1, kSideAbove = 2;

inline uint32_t EventType(const CZKdPackedEvent& e) {
    return e.code & 3u;
}
inline uint32_t EventPrimitive(const CZKdPackedEvent& e) {
    return e.code >> 2;
}

// The position's bits in an order that sorts as the floats do (-0 as +0).
inline uint32_t SortableBits(float position) {
    uint32_t bits;
    const float p = position + 0.0f;
    std::memcpy(&bits, &p, sizeof(bits));
    return (bits & 0x80000000u) ? ~bits : (bits | 0x80000000u);
}

// Sorts the events of `from` into `to` by ascending position, end events
// before planar before start at one position, the order they came in
// otherwise: a stable radix sort of (position, 2 - type) in three passes,
// the first of which holds the type and the low 10 bits of the position.
void SortEvents(CZKdPackedEvent* from, CZKdPackedEvent* to, size_t count) {
    constexpr int kDigits = 3;
    constexpr uint32_t kShift[kDigits] = {0, 12, 24};
    constexpr uint32_t kBuckets = 1u << 12;
    auto key = [](const CZKdPackedEvent& e) -> uint64_t {
        return (static_cast<uint64_t>(SortableBits(e.position)) << 2) | (2u - EventType(e));
    };
    std::vector<uint32_t> counts(kBuckets * kDigits, 0);
    for (size_t i = 0; i < count; ++i) {
        const uint64_t k = key(from[i]);
        for (int d = 0; d < kDigits; ++d) ++counts[d * kBuckets + ((k >> kShift[d]) & (kBuckets - 1))];
    }
    CZKdPackedEvent* src = from;
    CZKdPackedEvent* dst = to;
    for (int d = 0; d < kDigits; ++d) {
        uint32_t* c = counts.data() + d * kBuckets;
        uint32_t sum = 0;
        for (uint32_t b = 0; b < kBuckets; ++b) {
            const uint32_t n = c[b];
            c[b] = sum;
            sum += n;
        }
        for (size_t i = 0; i < count; ++i) {
            const uint64_t k = key(src[i]);
            dst[c[(k >> kShift[d]) & (kBuckets - 1)]++] = src[i];
        }
        std::swap(src, dst);
    }
    // Three passes end in `to`.
}

}  // namespace

struct CZKdTree::ZBuild {
    CZKdTree& tree;
    const CZKdBuildSettings& settings;
    CZKdBuildBuffers& buffers;
    int32_t maxDepth;
    int64_t interior = 0, leaves = 0, bad = 0, underBad = 0;
    CZKdBuildStats* stats;
    std::vector<uint32_t> leafList;

    // A node's event lists, one per axis, at arena positions.
    struct Lists {
        size_t start[3];
        size_t count[3];
        size_t End() const { return start[2] + count[2]; }
    };
    // Where a node's primitive list came from: its parent's split axis and
    // side (below lists primitives by their start or planar events on that
    // axis, above by their end or planar events); -1 for the root, whose
    // list is the primitives in order.
    struct Origin {
        int32_t axis;
        uint32_t side;
    };

    // The node's primitives in the order its parent listed them.
    const uint32_t* NodeList(const Lists& lists, Origin origin, uint32_t m) {
        leafList.resize(m);
        if (origin.axis < 0) {
            for (uint32_t i = 0; i < m; ++i) leafList[i] = i;
            return leafList.data();
        }
        const CZKdPackedEvent* events = buffers.m_arena + lists.start[origin.axis];
        const size_t count = lists.count[origin.axis];
        const uint32_t skip = origin.side == kSideBelow ? kEventEnd : kEventStart;
        uint32_t k = 0;
        for (size_t i = 0; i < count; ++i)
            if (EventType(events[i]) != skip) leafList[k++] = EventPrimitive(events[i]);
        return leafList.data();
    }

    void MakeLeaf(uint32_t offset, const uint32_t* list, uint32_t count) {
        CZKdNode* node = tree.MutableNode(offset);
        node->word0 = kLeafBit | count;
        node->index = 0;
        if (!tree.m_scene) {
            node->index = static_cast<uint32_t>(tree.m_leafFaceCount);
            tree.AppendLeafFaces(list, count);
        } else if (count == 1) {
            node->index = list[0];
        } else if (count > 1) {
            auto* copy = static_cast<uint32_t*>(tree.m_pool.Allocate(sizeof(uint32_t) * count));
            std::memcpy(copy, list, sizeof(uint32_t) * count);
            node->index = static_cast<uint32_t>(tree.m_lists.size());
            tree.m_lists.push_back(copy);
        }
        ++leaves;
        if (stats) stats->AddLeaf(count);
    }

    // The root's lists: each axis's events sorted once.
    Lists RootLists(uint32_t n) {
        const CZBox3D* boxes = buffers.m_boxes;
        Lists lists{};
        size_t at = 0;
        for (int32_t axis = 0; axis < 3; ++axis) {
            // The events are made past the room of the sorted list, which
            // the sort also uses as its second buffer.
            buffers.GrowArena(at + 4 * static_cast<size_t>(n), at);
            CZKdPackedEvent* events = buffers.m_arena + at + 2 * static_cast<size_t>(n);
            size_t count = 0;
            for (uint32_t p = 0; p < n; ++p) {
                const float lo = boxes[p].min[axis], hi = boxes[p].max[axis];
                if (lo == hi) {
                    events[count++] = {lo, (p << 2) | kEventPlanar};
                } else {
                    events[count++] = {lo, (p << 2) | kEventStart};
                    events[count++] = {hi, (p << 2) | kEventEnd};
                }
            }
            lists.start[axis] = at;
            lists.count[axis] = count;
            SortEvents(events, buffers.m_arena + at, count);
            at += count;
        }
        return lists;
    }

    // The node at offset over m primitives with the given event lists;
    // answers the depth of its subtree.
    // Arena positions from `top` on are free.
    int32_t BuildNode(uint32_t offset, const CZBox3D& box, const Lists& lists, size_t top, Origin origin,
                      uint32_t m, int32_t depth, int32_t badCount) {
        const CZVector3 size = box.max - box.min;
        const bool flat = size.x <= 0.0f || size.y <= 0.0f || size.z <= 0.0f;
        if (static_cast<int64_t>(m) <= settings.maxLeafSize || depth >= maxDepth || (m == 1 && flat)) {
            MakeLeaf(offset, NodeList(lists, origin, m), m);
            return 1;
        }
        const float leafCost = settings.intersectionCost * static_cast<float>(m);
        const float area = 2.0f * (size.x * size.y + size.y * size.z + size.z * size.x);
        if (!(area > 0.0f)) {
            MakeLeaf(offset, NodeList(lists, origin, m), m);
            return 1;
        }
        int32_t axis = (size.y <= size.x && size.z <= size.x) ? 0 : (size.z <= size.y ? 1 : 2);
        float bestCost = std::numeric_limits<float>::infinity();
        int32_t bestAxis = -1;
        size_t bestEvent = 0;
        bool bestPlanarAbove = false;
        const float ci = settings.intersectionCost, ct = settings.traversalCost, bonus = settings.emptyBonus;
        for (int32_t tried = 0; tried < 3; ++tried, axis = (axis + 1) % 3) {
            const CZKdPackedEvent* events = buffers.m_arena + lists.start[axis];
            const size_t count = lists.count[axis];
            const float bmin = box.min[axis], bmax = box.max[axis];
            const float sa = size[(axis + 1) % 3], sb = size[(axis + 2) % 3];
            const float ab = sa * sb, apb = sa + sb;
            int64_t below = 0, above = m;
            for (size_t i = 0; i < count; ++i) {
                const uint32_t type = EventType(events[i]);
                const bool planar = type == kEventPlanar;
                if (type == kEventEnd) --above;
                if (planar) ++below;
                const float s = events[i].position;
                if ((bmin < s && s < bmax) || (below > 0 && above > 0 && bmin <= s && s <= bmax)) {
                    const float belowArea = 2.0f * (ab + apb * (s - bmin));
                    const float aboveArea = 2.0f * (ab + apb * (bmax - s));
                    const int64_t aboveN = above - (planar ? 1 : 0);
                    const float e1 = ((below == 0 && s > bmin) || (aboveN == 0 && s < bmax)) ? bonus : 0.0f;
                    float cost = ct + (1.0f - e1) * ci *
                                          (static_cast<float>(aboveN) * aboveArea +
                                           static_cast<float>(below) * belowArea) /
                                          area;
                    bool planarAbove = false;
                    if (planar) {
                        const float e2 =
                            ((below - 1 == 0 && s > bmin) || (above == 0 && s < bmax)) ? bonus : 0.0f;
                        const float cost2 = ct + (1.0f - e2) * ci *
                                                     (static_cast<float>(above) * aboveArea +
                                                      static_cast<float>(below - 1) * belowArea) /
                                                     area;
                        if (cost2 <= cost) {
                            cost = cost2;
                            planarAbove = true;
                        }
                    }
                    if (cost < bestCost) {
                        bestCost = cost;
                        bestAxis = axis;
                        bestEvent = i;
                        bestPlanarAbove = planarAbove;
                    }
                }
                if (type == kEventStart) ++below;
                if (planar) --above;
            }
            if (bestAxis >= 0 && leafCost > bestCost) break;
        }
        if (bestAxis < 0) {
            MakeLeaf(offset, NodeList(lists, origin, m), m);
            return 1;
        }
        const bool isBad = bestCost > leafCost;
        if (isBad) ++badCount;
        // Sides along the best axis: events before the best event that are
        // start or planar put their primitive below, events after it that
        // are end or planar above, and a planar best event goes to the side
        // the sweep chose.
        const CZKdPackedEvent* bestEvents = buffers.m_arena + lists.start[bestAxis];
        const size_t bestCount = lists.count[bestAxis];
        const float s = bestEvents[bestEvent].position;
        uint8_t* sides = buffers.m_sides;
        for (size_t i = 0; i < bestCount; ++i) sides[EventPrimitive(bestEvents[i])] = 0;
        uint32_t nBelow = 0, nAbove = 0;
        for (size_t i = 0; i < bestCount; ++i) {
            const uint32_t type = EventType(bestEvents[i]);
            const uint32_t p = EventPrimitive(bestEvents[i]);
            if (i < bestEvent) {
                if (type != kEventEnd) {
                    sides[p] |= kSideBelow;
                    ++nBelow;
                }
            } else if (i > bestEvent) {
                if (type != kEventStart) {
                    sides[p] |= kSideAbove;
                    ++nAbove;
                }
            } else if (type == kEventPlanar) {
                sides[p] |= bestPlanarAbove ? kSideAbove : kSideBelow;
                ++(bestPlanarAbove ? nAbove : nBelow);
            }
        }
        if ((isBad && (nBelow == 0 || nAbove == 0)) || badCount > settings.maxBadRefinements) {
            MakeLeaf(offset, NodeList(lists, origin, m), m);
            return 1;
        }
        // The children's lists: the below child's in place over this node's
        // (each list only shrinks, so no event is overwritten before it is
        // read), the above child's from the first free position, both in one
        // pass over each list. This node's lists are not needed again.
        size_t room = 0;
        for (int32_t a = 0; a < 3; ++a) room += lists.count[a];
        // The above lists' last write may fall one past their end.
        buffers.GrowArena(top + room + 1, top);
        Lists belowLists{}, aboveLists{};
        size_t childTop = top;
        {
            CZKdPackedEvent* arena = buffers.m_arena;
            size_t aboveAt = top;
            for (int32_t a = 0; a < 3; ++a) {
                CZKdPackedEvent* events = arena + lists.start[a];
                const size_t count = lists.count[a];
                CZKdPackedEvent* aboveOut = arena + aboveAt;
                size_t kb = 0, ka = 0;
                for (size_t i = 0; i < count; ++i) {
                    const CZKdPackedEvent e = events[i];
                    const uint32_t side = sides[EventPrimitive(e)];
                    events[kb] = e;
                    aboveOut[ka] = e;
                    kb += side & kSideBelow;
                    ka += (side >> 1) & 1u;
                }
                belowLists.start[a] = lists.start[a];
                belowLists.count[a] = kb;
                aboveLists.start[a] = aboveAt;
                aboveLists.count[a] = ka;
                aboveAt += ka;
            }
            childTop = aboveAt;
        }
        const uint32_t children = tree.AllocateNodes(2);
        CZKdNode* node = tree.MutableNode(offset);
        node->word0 = children | static_cast<uint32_t>(bestAxis);
        node->split = s;
        ++interior;
        if (isBad)
            ++bad;
        else if (badCount > 0)
            ++underBad;
        CZBox3D belowBox = box, aboveBox = box;
        belowBox.max[bestAxis] = s;
        aboveBox.min[bestAxis] = s;
        const int32_t dBelow = BuildNode(children, belowBox, belowLists, childTop, {bestAxis, kSideBelow},
                                         nBelow, depth + 1, badCount);
        const int32_t dAbove = BuildNode(children + 8, aboveBox, aboveLists, childTop, {bestAxis, kSideAbove},
                                         nAbove, depth + 1, badCount);
        return 1 + std::max(dBelow, dAbove);
    }
};

void CZKdTree::Build(int32_t n, const CZKdBuildSettings& settings, CZKdBuildBuffers& buffers,
                     CZKdBuildStats* stats, std::chrono::steady_clock::time_point start,
                     const ZPackedFace* faces) {
    if (n <= 0) return;
    m_rootBox.SetEmpty();
    for (int32_t i = 0; i < n; ++i) m_rootBox.AddBox(buffers.m_boxes[i]);
    m_clipBox.SetScaled(m_rootBox, 0.000001f);
    int32_t maxDepth = settings.depthLimit > 0 ? settings.depthLimit : ZKdAutomaticDepth(n);
    maxDepth = std::clamp(maxDepth, 1, std::min(buffers.m_depth, kKdDepthCap));
    const uint32_t root = AllocateNodes(1);
    ZBuild build{*this, settings, buffers, maxDepth, 0, 0, 0, 0, stats, {}};
    const ZBuild::Lists lists = build.RootLists(static_cast<uint32_t>(n));
    m_depth = build.BuildNode(root, m_rootBox, lists, lists.End(), {-1, 0}, static_cast<uint32_t>(n), 1, 0);
    if (faces) FillLeafFaces(faces);
    LayOutNodesByLine();
    if (!stats) return;
    ++stats->treesBuilt;
    stats->memoryBytes +=
        static_cast<int64_t>(sizeof(CZKdTree) + m_nodeCapacity * sizeof(CZKdNode) + m_pool.GetTotalBytes());
    stats->largestDepth = std::max(stats->largestDepth, m_depth);
    const float trees = static_cast<float>(stats->treesBuilt);
    stats->meanDepth += (static_cast<float>(m_depth) - stats->meanDepth) / trees;
    stats->interiorNodes += build.interior;
    stats->leaves += build.leaves;
    stats->badNodes += build.bad;
    stats->nodesUnderBad += build.underBad;
    const double full = std::ldexp(1.0, m_depth) - 1.0;
    const float fill =
        std::clamp(static_cast<float>(static_cast<double>(build.interior + build.leaves) / full), 0.0f, 1.0f);
    stats->fillMin = std::min(stats->fillMin, fill);
    stats->fillMax = std::max(stats->fillMax, fill);
    stats->fillMean += (fill - stats->fillMean) / trees;
    stats->Finish();
    const auto elapsed = std::chrono::steady_clock::now() - start;
    stats->buildMilliseconds += std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
    stats->memoryBytes +=
        static_cast<int64_t>(m_itemCapacity * m_itemSize + m_leafFaceCapacity * sizeof(ZPackedFace) +
                             m_leafItemCapacity * sizeof(uint32_t));
}

void CZKdTree::LayOutNodesByLine() {
    // The build leaves the pairs in the order it made them: a below child's
    // pair mostly shares a line with its parent's, an above child's pair
    // lies past the whole below subtree. A query walks one path down, so
    // blocks that each hold a pair and its descendants' pairs breadth first
    // (kNodeBlock bytes, read at once by a query entering the block) make a
    // descent wait for memory once per block. Every block is filled: a
    // treelet that ends early takes the next pending pair.
    constexpr uint32_t kLine = kNodeBlock, kPair = 2 * sizeof(CZKdNode);
    if (m_usedBytes <= 8 + kPair) return;
    const size_t bytes = m_usedBytes + kLine;
    auto* nodes = static_cast<std::byte*>(AllocBig(m_kind, bytes));
    // Block boundaries by address, whatever the block's alignment (pairs are
    // 16-byte aligned in every line as the block is 16-byte aligned).
    const uint32_t phase = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(nodes) & (kLine - 1));
    const CZKdNode* old = NodeAt(0);
    auto* out = reinterpret_cast<CZKdNode*>(nodes);
    out[0] = old[0];
    out[1] = old[1];
    // Pending pairs: the old pair offset and the new offset of its parent.
    struct Pending {
        uint32_t pair;
        uint32_t parent;
    };
    std::vector<Pending> stack;
    stack.reserve(2 * static_cast<size_t>(m_depth) + 8);
    // A block's pairs and the children pairs they name.
    std::array<Pending, 2 * kLine / kPair + 1> line{};
    uint32_t at = 16;
    // The first block starts at the first boundary past the root.
    while ((phase + at) % kLine != 0) at += kPair;
    stack.push_back({old[1].ChildOffset(), 8});
    while (!stack.empty()) {
        // One block: a pair and its descendants breadth first.
        size_t head = 0, tail = 0;
        line[tail++] = stack.back();
        stack.pop_back();
        for (uint32_t slot = 0; slot < kLine / kPair; ++slot) {
            if (head == tail) {
                if (stack.empty()) break;
                line[tail++] = stack.back();
                stack.pop_back();
            }
            const Pending p = line[head++];
            const uint32_t to = at;
            at += kPair;
            CZKdNode* parent = out + p.parent / sizeof(CZKdNode);
            parent->word0 = to | parent->Axis();
            CZKdNode* pair = out + to / sizeof(CZKdNode);
            const CZKdNode* from = old + p.pair / sizeof(CZKdNode);
            pair[0] = from[0];
            pair[1] = from[1];
            for (uint32_t k = 0; k < 2; ++k)
                if (!from[k].IsLeaf()) line[tail++] = {from[k].ChildOffset(), to + k * 8};
        }
        // What the block had no room for waits, nearest first.
        while (tail > head) stack.push_back(line[--tail]);
    }
    ZFreeBlock(m_kind, m_nodes);
    m_nodes = nodes;
    m_nodeCapacity = bytes / sizeof(CZKdNode);
    m_usedBytes = at;
}

void CZKdTree::BuildForScene(std::span<const CZRTShapeItem> items, const CZKdBuildSettings& settings,
                             CZKdBuildBuffers& buffers, CZKdBuildStats* stats) {
    const auto start = std::chrono::steady_clock::now();
    Reset();
    m_scene = true;
    const size_t n = items.size();
    // Build events hold a primitive index in 30 bits.
    if (n == 0 || n > static_cast<size_t>(buffers.GetCapacity()) || n >= (size_t{1} << 30)) return;
    AllocateItems(n, sizeof(ZSceneItem));
    auto* out = reinterpret_cast<ZSceneItem*>(m_items);
    for (size_t i = 0; i < n; ++i) {
        ZSceneItem& s = out[i];
        s.item = items[i];
        s.pose = s.item.object ? s.item.object->GetKS() : nullptr;
        s.mesh = nullptr;
        if (s.item.object && s.item.object->IsShape())
            s.mesh = dynamic_cast<CZMeshSurface*>(static_cast<CZShape*>(s.item.object)->GetGeometry());
        CZBox3D& box = buffers.m_boxes[i];
        box.SetEmpty();
        if (s.item.localBox && !s.item.localBox->IsEmpty()) {
            if (s.pose)
                ZTransformBoxByMatrix(*s.item.localBox, s.pose->GetMatrix(), box);
            else
                box = *s.item.localBox;
        }
        // A shape without a box is never met by a ray: give it a point box
        // far from nothing rather than an empty one, which would poison the
        // root box; its item test answers no hit anyway.
        if (box.IsEmpty()) {
            const CZVector3 at = s.pose ? s.pose->GetPosition() : CZVector3{};
            box.min = box.max = at;
        }
    }
    Build(static_cast<int32_t>(n), settings, buffers, stats, start);
}

void CZKdTree::BuildForMesh(const CZKdBuildSettings& settings, CZKdBuildBuffers& buffers,
                            CZKdBuildStats* stats) {
    const auto start = std::chrono::steady_clock::now();
    Reset();
    m_scene = false;
    if (!m_mesh) return;
    const CZMeshSurface& mesh = *m_mesh;
    const auto vertices = mesh.GetVertices();
    const auto triangles = mesh.GetTriangles();
    const auto quads = mesh.GetQuads();
    const size_t nv = vertices.size();
    auto valid = [&](auto& corners) {
        for (int32_t c : corners)
            if (c < 0 || static_cast<size_t>(c) >= nv) return false;
        return true;
    };
    size_t n = 0;
    for (const auto& t : triangles) n += valid(t) ? 1 : 0;
    for (const auto& q : quads) n += valid(q) ? 2 : 0;
    if (n == 0 || n > static_cast<size_t>(buffers.GetCapacity()) || n >= (size_t{1} << 30)) return;
    AllocateItems(n, sizeof(ZFaceId));
    auto* ids = reinterpret_cast<ZFaceId*>(m_items);
    buffers.ReserveFaces(n * sizeof(ZPackedFace));
    auto* faces = reinterpret_cast<ZPackedFace*>(buffers.m_faces);
    size_t k = 0;
    auto add = [&](ZFaceId id, int32_t a, int32_t b, int32_t c) {
        CZBox3D& box = buffers.m_boxes[k];
        const CZVector3& pa = vertices[static_cast<size_t>(a)].position;
        const CZVector3& pb = vertices[static_cast<size_t>(b)].position;
        const CZVector3& pc = vertices[static_cast<size_t>(c)].position;
        box.min = {std::min({pa.x, pb.x, pc.x}), std::min({pa.y, pb.y, pc.y}), std::min({pa.z, pb.z, pc.z})};
        box.max = {std::max({pa.x, pb.x, pc.x}), std::max({pa.y, pb.y, pc.y}), std::max({pa.z, pb.z, pc.z})};
        const CZVector3 e1 = pb - pa, e2 = pc - pa;
        faces[k] = {pa, e1, e2, ZTriangleEdgeScale(e1, e2), id};
        ids[k++] = id;
    };
    for (size_t i = 0; i < triangles.size(); ++i) {
        const auto& t = triangles[i];
        if (valid(t)) add(static_cast<ZFaceId>(i) | zfaceid::kTriangle, t[0], t[1], t[2]);
    }
    for (size_t j = 0; j < quads.size(); ++j) {
        const auto& q = quads[j];
        if (!valid(q)) continue;
        add(static_cast<ZFaceId>(j), q[0], q[1], q[2]);
        add(static_cast<ZFaceId>(j) | zfaceid::kSecondHalf, q[0], q[2], q[3]);
    }
    Build(static_cast<int32_t>(n), settings, buffers, stats, start, faces);
}

void CZKdTree::RefreshItemBoxes() {
    if (!m_scene || m_itemCount == 0) return;
    auto* items = reinterpret_cast<ZSceneItem*>(m_items);
    if (items[0].item.localBox) return;
    for (size_t i = 0; i < m_itemCount; ++i)
        if (items[i].item.object) items[i].item.localBox = items[i].item.object->GetLocalBBox();
}

// ---------------------------------------------------------------------------
// Queries

namespace {

// The relative width of the pad around rounded ray distances: far more than
// the few units in the last place that a plane's distance or a face test's
// distance is off by, far less than a cell.
constexpr float kDistancePad = 1.0f / 262144.0f;

// The ray's interval inside the box, as CZBox3D::IntersectRay gives it, and
// the pad of the query's distance comparisons. A ray that only grazes the
// box at an edge or corner, where rounding may put the entry a little past
// the exit, still gets the interval at that point.
bool ClipPadded(const CZBox3D& box, const CZRTRay& ray, float& tMin, float& tMax, float& pad) {
    float tn = ray.tMin, tf = ray.tMax;
    for (int32_t i = 0; i < 3; ++i) {
        const float k = ray.invDirection[i], o = ray.origin[i];
        const float nearT = k >= 0.0f ? k * (box.min[i] - o) : k * (box.max[i] - o);
        const float farT = k >= 0.0f ? k * (box.max[i] - o) : k * (box.min[i] - o);
        if (nearT > tn) tn = nearT;
        if (farT < tf) tf = farT;
    }
    // NaN (a zero direction component along a box side) falls through both
    // comparisons above, as it does in the box test.
    pad = kDistancePad * std::max(std::fabs(tn), std::fabs(tf));
    if (!(tn <= tf + pad)) return false;
    tMin = tn;
    tMax = std::max(tn, tf);
    return true;
}

}  // namespace

template <bool kAny, typename VisitLeaf, typename PrefetchLeaf>
bool CZKdTree::Traverse(CZRTRay& ray, CZRTRing& ring, CZRTEntryBuffer& stackBuffer, VisitLeaf&& visit,
                        PrefetchLeaf&& prefetchLeaf) const {
    if (IsEmpty()) return false;
    float tMin = 0.0f, tMax = 0.0f, pad = 0.0f;
    if (!ClipPadded(m_clipBox, ray, tMin, tMax, pad)) return false;
    ring.Clear();
    // The thread's stack when it is deep enough for this tree, else one of
    // the deepest size any tree may have.
    CZRTStackEntry local[kKdDepthCap];  // not initialised: entries are written before read
    CZRTStackEntry* stack = stackBuffer.GetCapacity() >= m_depth ? stackBuffer.GetEntries() : local;
    int32_t top = 0;
    bool found = false;
    // The ray by axis index, read without branching on the axis.
    const float origin[3] = {ray.origin.x, ray.origin.y, ray.origin.z};
    const float inverse[3] = {ray.invDirection.x, ray.invDirection.y, ray.invDirection.z};
    // Per axis the child the ray meets first (0 below, 1 above).
    const uint32_t nearChild[3] = {inverse[0] > 0.0f ? 0u : 1u, inverse[1] > 0.0f ? 0u : 1u,
                                   inverse[2] > 0.0f ? 0u : 1u};
    const CZKdNode* node = NodeAt(8);
    const std::byte* nodes = m_nodes;
    // The node block last asked for (see LayOutNodesByLine), and the end of
    // the used nodes: a small tree's one block is asked for no further.
    uintptr_t block = 0;
    const uintptr_t nodesEnd = reinterpret_cast<uintptr_t>(nodes) + m_usedBytes;
    for (;;) {
        if (!node->IsLeaf()) {
            // The node's two words are held in a register. Each step reads
            // the child pair (both children, 16 bytes) as soon as the child
            // offset is known, while the plane's distance is worked out, so
            // that choosing the child picks a register instead of starting a
            // load the choice decides.
            uint64_t word;
            std::memcpy(&word, node, sizeof(word));
            for (;;) {
                const uint32_t w0 = static_cast<uint32_t>(word);
                const auto* below = reinterpret_cast<const CZKdNode*>(nodes + (w0 & ~3u));
                uint64_t pair[2];
                std::memcpy(pair, below, sizeof(pair));
                // Entering a block: all its lines at once, so that the
                // levels below in it are not waited for one after another.
                // The pair's descendants in the block lie past it (breadth
                // first), so the lines before its own are left out.
                const uintptr_t pairAt = reinterpret_cast<uintptr_t>(below);
                const uintptr_t pairBlock = pairAt & ~uintptr_t{kNodeBlock - 1};
                if (pairBlock != block) {
                    block = pairBlock;
                    const uintptr_t end = std::min(pairBlock + kNodeBlock, nodesEnd);
                    for (uintptr_t line = pairAt & ~uintptr_t{63}; line < end; line += 64)
                        ZPrefetch(reinterpret_cast<const void*>(line));
                }
                const uint32_t axis = w0 & 3u;
                const uint32_t splitBits = static_cast<uint32_t>(word >> 32);
                float split;
                std::memcpy(&split, &splitBits, sizeof(split));
                const float tSplit = (split - origin[axis]) * inverse[axis];
                uint32_t index;
                if (tSplit != tSplit) {
                    // The ray lies in the plane (its origin on it, no
                    // direction along the axis): both sides over the whole
                    // interval.
                    stack[top++] = {below + 1, tMin, tMax};
                    index = 0;
                } else {
                    // The near side is the one the ray comes from (below
                    // when it runs towards larger values; a zero direction
                    // component has an infinite reciprocal of its sign, and
                    // the plane's distance is then infinite too, so the side
                    // holding the origin is the only one met). The ray is on
                    // the near side up to tSplit and on the far side from
                    // it: with the interval [tMin, tMax], a plane behind the
                    // origin leaves the far side alone, one beyond tMax the
                    // near side alone, one before tMin the far side alone.
                    // Distances are rounded: a face met exactly where the
                    // ray crosses the plane (a vertex on it, where the ray
                    // passes from a cell to its diagonal neighbour) may lie
                    // in a side the rounded numbers say the ray misses, so
                    // within the pad both are visited. An empty leaf is
                    // passed over.
                    const uint32_t nearIndex = nearChild[axis];
                    const uint32_t farIndex = nearIndex ^ 1u;
                    const bool nearEmpty = static_cast<uint32_t>(pair[nearIndex]) == kLeafBit;
                    const bool nearMet = tSplit >= tMin - pad && !nearEmpty;
                    const bool farMet =
                        tSplit <= tMax + pad && static_cast<uint32_t>(pair[farIndex]) != kLeafBit;
                    const CZKdNode* farSide = below + farIndex;
                    if (nearMet && farMet) {
                        // The far side is visited later: its node (or a
                        // leaf's items) arrives from memory meanwhile.
                        if (farSide->IsLeaf())
                            prefetchLeaf(*farSide);
                        else
                            ZPrefetch(NodeAt(farSide->ChildOffset()));
                        stack[top++] = {farSide, std::max(tMin, tSplit), tMax};
                    }
                    if (nearMet) {
                        index = nearIndex;
                        tMax = std::min(tMax, tSplit);
                    } else if (farMet) {
                        index = farIndex;
                        tMin = std::max(tMin, tSplit);
                    } else {
                        // Nothing to visit here: an empty leaf ends the
                        // descent.
                        index = nearEmpty ? nearIndex : farIndex;
                    }
                }
                word = index ? pair[1] : pair[0];
                if (static_cast<uint32_t>(word) & kLeafBit) {
                    node = below + index;
                    break;
                }
            }
        }
        // The item tests look each item up in the ring and insert it.
        if (node->ItemCount() != 0 && visit(*node)) {
            if constexpr (kAny) return true;
            found = true;
        }
        // Closest-hit queries pass over the cells that start beyond the hit
        // so far. Not only the last one on the stack: a ray lying in a split
        // plane visits both sides over its whole interval, so the entry it
        // pushes sits under entries that start farther along the ray. A
        // face's distance is rounded too: one met at a cell's very entry may
        // come out nearer than the hit so far even though the cell's rounded
        // entry lies beyond it.
        const CZRTStackEntry* e;
        do {
            if (top == 0) return found;
            e = &stack[--top];
        } while (!kAny && ray.tMax < e->tMin - pad);
        node = e->node;
        tMin = e->tMin;
        tMax = e->tMax;
    }
}

namespace {

bool PassesCulling(int32_t kind, const CZVector3& direction, const CZVector3& n) {
    const float d = direction.Dot(n);
    return kind == zraykind::kBack ? d > 0.0f : d < 0.0f;
}

}  // namespace

namespace {

// The ray's terms of the four-lane triangle test.
struct ZRayLanes {
#if defined(__SSE2__)
    __m128 ox, oy, oz, dx, dy, dz, epsScale, tMin;
#endif
    const CZRTRay* ray;
    float directionScale;
};

ZRayLanes MakeRayLanes(const CZRTRay& ray, float directionScale) {
    ZRayLanes r;
#if defined(__SSE2__)
    r.ox = _mm_set1_ps(ray.origin.x);
    r.oy = _mm_set1_ps(ray.origin.y);
    r.oz = _mm_set1_ps(ray.origin.z);
    r.dx = _mm_set1_ps(ray.direction.x);
    r.dy = _mm_set1_ps(ray.direction.y);
    r.dz = _mm_set1_ps(ray.direction.z);
    r.epsScale = _mm_set1_ps(0.00001f * directionScale);
    r.tMin = _mm_set1_ps(ray.tMin);
#endif
    r.ray = &ray;
    r.directionScale = directionScale;
    return r;
}

// ZIntersectRayTriangleEdges on up to four faces of a leaf's fields (k
// faces, from face j), the lanes of `lanes` only, each against the same
// tMax: the same operations in the same order in every lane, so each
// lane's answer is bit for bit the one-face test's. Answers the mask of
// lanes hit, their t, u and v.
int IntersectFaceLanes(const ZRayLanes& r, const float* block, uint32_t k, uint32_t j, int lanes, float tMax,
                       float* t, float* u, float* v) {
#if defined(__SSE2__)
    auto field = [&](uint32_t f) { return _mm_loadu_ps(block + f * k + j); };
    const __m128 ax = field(0), ay = field(1), az = field(2);
    const __m128 e1x = field(3), e1y = field(4), e1z = field(5);
    const __m128 e2x = field(6), e2y = field(7), e2z = field(8);
    const __m128 eps = _mm_mul_ps(r.epsScale, field(9));
    const __m128 px = _mm_sub_ps(_mm_mul_ps(r.dy, e2z), _mm_mul_ps(r.dz, e2y));
    const __m128 py = _mm_sub_ps(_mm_mul_ps(r.dz, e2x), _mm_mul_ps(r.dx, e2z));
    const __m128 pz = _mm_sub_ps(_mm_mul_ps(r.dx, e2y), _mm_mul_ps(e2x, r.dy));
    const __m128 det = _mm_add_ps(_mm_add_ps(_mm_mul_ps(e1x, px), _mm_mul_ps(e1y, py)), _mm_mul_ps(e1z, pz));
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
    const __m128 negEps = _mm_sub_ps(zero, eps);
    __m128 miss =
        _mm_or_ps(_mm_and_ps(_mm_cmplt_ps(negEps, det), _mm_cmplt_ps(det, eps)), _mm_cmpeq_ps(det, zero));
    const __m128 inv = _mm_div_ps(one, det);
    const __m128 tx = _mm_sub_ps(r.ox, ax), ty = _mm_sub_ps(r.oy, ay), tz = _mm_sub_ps(r.oz, az);
    const __m128 uu =
        _mm_mul_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(tx, px), _mm_mul_ps(ty, py)), _mm_mul_ps(tz, pz)), inv);
    miss = _mm_or_ps(miss, _mm_or_ps(_mm_cmplt_ps(uu, zero), _mm_cmpgt_ps(uu, one)));
    const __m128 qx = _mm_sub_ps(_mm_mul_ps(ty, e1z), _mm_mul_ps(tz, e1y));
    const __m128 qy = _mm_sub_ps(_mm_mul_ps(tz, e1x), _mm_mul_ps(tx, e1z));
    const __m128 qz = _mm_sub_ps(_mm_mul_ps(tx, e1y), _mm_mul_ps(e1x, ty));
    const __m128 vv = _mm_mul_ps(
        _mm_add_ps(_mm_add_ps(_mm_mul_ps(r.dx, qx), _mm_mul_ps(r.dy, qy)), _mm_mul_ps(r.dz, qz)), inv);
    miss = _mm_or_ps(miss, _mm_or_ps(_mm_cmplt_ps(vv, zero), _mm_cmpgt_ps(vv, one)));
    const __m128 tt = _mm_mul_ps(
        _mm_add_ps(_mm_add_ps(_mm_mul_ps(e2x, qx), _mm_mul_ps(e2y, qy)), _mm_mul_ps(e2z, qz)), inv);
    const __m128 inside = _mm_and_ps(_mm_cmplt_ps(r.tMin, tt), _mm_cmplt_ps(tt, _mm_set1_ps(tMax)));
    miss = _mm_or_ps(miss, _mm_cmpgt_ps(_mm_add_ps(uu, vv), one));
    const int hits = _mm_movemask_ps(_mm_andnot_ps(miss, inside)) & lanes;
    if (hits) {
        _mm_storeu_ps(t, tt);
        _mm_storeu_ps(u, uu);
        _mm_storeu_ps(v, vv);
    }
    return hits;
#else
    int hits = 0;
    for (int l = 0; l < 4; ++l) {
        if (!(lanes & (1 << l))) continue;
        auto at = [&](uint32_t f) { return block[f * k + j + static_cast<uint32_t>(l)]; };
        CZRTRay ray = *r.ray;
        ray.tMax = tMax;
        CZRTHit h;
        if (!ZIntersectRayTriangleEdges(ray, r.directionScale, {at(0), at(1), at(2)}, {at(3), at(4), at(5)},
                                        {at(6), at(7), at(8)}, at(9), &h))
            continue;
        hits |= 1 << l;
        t[l] = ray.tMax;
        u[l] = h.u;
        v[l] = h.v;
    }
    return hits;
#endif
}

}  // namespace

namespace {

// Which of the four ids from `ids` the ring holds, as a lane mask. A leaf
// lists a face once, so the ids of one group never match each other, and
// the ring as it stood before the group answers for each of them as the
// ring after the earlier ones' insertion would. The four ids may run past
// a leaf's last face into the next leaf's fields (the face array ends in a
// face of padding); the caller ignores those lanes.
int RingHolds(const CZRTRing& ring, const uint32_t* ids) {
#if defined(__SSE2__)
    const __m128i g = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ids));
    const __m128i lo = _mm_load_si128(reinterpret_cast<const __m128i*>(ring.ids.data()));
    const __m128i hi = _mm_load_si128(reinterpret_cast<const __m128i*>(ring.ids.data() + 4));
    auto against = [&](__m128i r) {
        return _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi32(g, _mm_shuffle_epi32(r, 0x00)),
                                         _mm_cmpeq_epi32(g, _mm_shuffle_epi32(r, 0x55))),
                            _mm_or_si128(_mm_cmpeq_epi32(g, _mm_shuffle_epi32(r, 0xAA)),
                                         _mm_cmpeq_epi32(g, _mm_shuffle_epi32(r, 0xFF))));
    };
    return _mm_movemask_ps(_mm_castsi128_ps(_mm_or_si128(against(lo), against(hi))));
#else
    int mask = 0;
    for (int l = 0; l < 4; ++l)
        if (ring.Contains(ids[l])) mask |= 1 << l;
    return mask;
#endif
}

}  // namespace

namespace {

// Whether a single-sided face counts for the ray: the face normal of a
// triangle, or of the quad half the id names.
inline bool FaceFacesRay(const CZMeshSurface& mesh, const CZRTRay& ray, uint32_t id) {
    const uint32_t index = id & zfaceid::kIndexMask;
    const CZVector3& normal = (id & zfaceid::kTriangle)     ? mesh.GetTriangleRecords().Normal(index)
                              : (id & zfaceid::kSecondHalf) ? mesh.GetQuadRecords().Normal2(index)
                                                            : mesh.GetQuadRecords().Normal(index);
    return PassesCulling(ray.kind, ray.direction, normal);
}

// What a mesh leaf's visit needs besides the leaf.
struct ZLeafQuery {
    const CZMeshSurface* mesh;
    CZRTRay* ray;
    CZRTHit* hit;
    CZRTRing* ring;
    bool both;
    float directionScale;
    // Faces tested, counted only when asked for.
    int64_t* count;
};

// Every cache line of a leaf's faces asked for at once, so that their
// misses overlap instead of following one another (again when it is
// visited: a near leaf was not asked for before, and a far one's lines may
// have been pushed out of the cache since).
inline void PrefetchLeafLines(const float* block, const uint32_t* idsEnd) {
    const char* line = reinterpret_cast<const char*>(block);
    const char* last = reinterpret_cast<const char*>(idsEnd) - 1;
    for (int n = 0; n < 9 && line <= last; ++n, line += 64) ZPrefetch(line);
}

// Puts the ids of the lanes in `mask` in the ring, lowest lane first.
inline void InsertLanes(CZRTRing& ring, const uint32_t* ids, unsigned mask) {
    while (mask) {
        ring.Insert(ids[std::countr_zero(mask)]);
        mask &= mask - 1;
    }
}

// Takes the hit of a group's lanes: one face after the other, the first hit
// would end an any-hit query and the nearest (the first of equals) would
// stand in a closest-hit query. Answers the lane taken.
template <bool kAny, int kWidth>
int TakeHit(const ZLeafQuery& q, const uint32_t* ids, unsigned hits, const float* t, const float* u,
            const float* v) {
    int best = std::countr_zero(hits);
    if constexpr (!kAny) {
        for (int l = best + 1; l < kWidth; ++l)
            if ((hits & (1u << l)) && t[l] < t[best]) best = l;
    }
    q.ray->tMax = t[best];
    q.hit->u = u[best];
    q.hit->v = v[best];
    q.hit->faceId = ids[best];
    q.hit->reflectionShape = -1;
    q.hit->transmissionShape = -1;
    return best;
}

// A mesh leaf of k faces four at once (SSE2, or one by one without it).
template <bool kAny>
bool VisitLeaf4(const ZLeafQuery& q, const ZRayLanes& lanes, const float* block, uint32_t k) {
    constexpr uint32_t kIdField = 10;
    CZRTRay& ray = *q.ray;
    CZRTRing& ring = *q.ring;
    const auto* ids = reinterpret_cast<const uint32_t*>(block + kIdField * k);
    PrefetchLeafLines(block, ids + k);
    bool found = false;
    for (uint32_t j = 0; j < k; j += 4) {
        // The faces of this group to test, in order: each looked up in the
        // ring and put in it, the ray's last face and the faces turned away
        // from it left out.
        const uint32_t group = std::min(4u, k - j);
        const unsigned fresh = ~static_cast<unsigned>(RingHolds(ring, ids + j)) & ((1u << group) - 1u);
        InsertLanes(ring, ids + j, fresh);
        unsigned test = 0;
        for (unsigned m = fresh; m; m &= m - 1) {
            const int l = std::countr_zero(m);
            const uint32_t id = ids[j + static_cast<uint32_t>(l)];
            if (id == ray.skipFace) continue;
            if (!q.both && !FaceFacesRay(*q.mesh, ray, id)) continue;
            test |= 1u << l;
        }
        if (!test) continue;
        float t[4], u[4], v[4];
        const unsigned hits = static_cast<unsigned>(
            IntersectFaceLanes(lanes, block, k, j, static_cast<int>(test), ray.tMax, t, u, v));
        if (hits) {
            const int best = TakeHit<kAny, 4>(q, ids + j, hits, t, u, v);
            if (kAny) test &= (2u << best) - 1u;
            found = true;
        }
        if (q.count) *q.count += std::popcount(test);
        if (kAny && found) return true;
    }
    return found;
}

#if defined(__x86_64__) || defined(__i386__)
#define VARNEL_KD_WIDE 1

// The same leaf eight faces at once with AVX2, for processors that have it
// (the build targets the baseline instruction set; the query picks this
// once it has asked the processor). Each lane runs the operations of the
// one-face test in its order, so each answer is bit for bit the same; no
// fused multiply-add is enabled here, which would round differently.
template <bool kAny>
__attribute__((target("avx2,popcnt"))) bool VisitLeaf8(const ZLeafQuery& q, const float* block, uint32_t k) {
    constexpr uint32_t kIdField = 10;
    CZRTRay& ray = *q.ray;
    CZRTRing& ring = *q.ring;
    const auto* ids = reinterpret_cast<const uint32_t*>(block + kIdField * k);
    PrefetchLeafLines(block, ids + k);
    const __m256 ox = _mm256_set1_ps(ray.origin.x), oy = _mm256_set1_ps(ray.origin.y),
                 oz = _mm256_set1_ps(ray.origin.z);
    const __m256 dx = _mm256_set1_ps(ray.direction.x), dy = _mm256_set1_ps(ray.direction.y),
                 dz = _mm256_set1_ps(ray.direction.z);
    const __m256 epsScale = _mm256_set1_ps(0.00001f * q.directionScale);
    const __m256 tMin = _mm256_set1_ps(ray.tMin);
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f);
    const __m256i skip = _mm256_set1_epi32(static_cast<int>(ray.skipFace));
    bool found = false;
    for (uint32_t j = 0; j < k; j += 8) {
        // The group's ids against the ring as it stood before the group (a
        // leaf lists a face once, so no id of the group matches another).
        // The eight loads may run past the leaf into the next one's fields
        // or the face of padding that ends the array; those lanes are not
        // used.
        const uint32_t group = std::min(8u, k - j);
        const __m256i g = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(ids + j));
        __m256i held = _mm256_setzero_si256();
        for (int r = 0; r < 8; ++r)
            held = _mm256_or_si256(held,
                                   _mm256_cmpeq_epi32(g, _mm256_set1_epi32(static_cast<int>(ring.ids[r]))));
        const unsigned lanes = (1u << group) - 1u;
        const unsigned fresh = ~static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(held))) & lanes;
        InsertLanes(ring, ids + j, fresh);
        unsigned test = fresh & ~static_cast<unsigned>(
                                    _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(g, skip))));
        if (!q.both) {
            for (unsigned m = test; m; m &= m - 1) {
                const int l = std::countr_zero(m);
                if (!FaceFacesRay(*q.mesh, ray, ids[j + static_cast<uint32_t>(l)])) test &= ~(1u << l);
            }
        }
        if (!test) continue;
        // (A lambda would not take this function's instruction set.)
        const float* at = block + j;
#define VARNEL_KD_FIELD(f) _mm256_loadu_ps(at + (f)*k)
        const __m256 ax = VARNEL_KD_FIELD(0), ay = VARNEL_KD_FIELD(1), az = VARNEL_KD_FIELD(2);
        const __m256 e1x = VARNEL_KD_FIELD(3), e1y = VARNEL_KD_FIELD(4), e1z = VARNEL_KD_FIELD(5);
        const __m256 e2x = VARNEL_KD_FIELD(6), e2y = VARNEL_KD_FIELD(7), e2z = VARNEL_KD_FIELD(8);
        const __m256 eps = _mm256_mul_ps(epsScale, VARNEL_KD_FIELD(9));
        const __m256 px = _mm256_sub_ps(_mm256_mul_ps(dy, e2z), _mm256_mul_ps(dz, e2y));
        const __m256 py = _mm256_sub_ps(_mm256_mul_ps(dz, e2x), _mm256_mul_ps(dx, e2z));
        const __m256 pz = _mm256_sub_ps(_mm256_mul_ps(dx, e2y), _mm256_mul_ps(e2x, dy));
        const __m256 det = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(e1x, px), _mm256_mul_ps(e1y, py)),
                                         _mm256_mul_ps(e1z, pz));
#undef VARNEL_KD_FIELD
        const __m256 negEps = _mm256_sub_ps(zero, eps);
        __m256 miss = _mm256_or_ps(
            _mm256_and_ps(_mm256_cmp_ps(negEps, det, _CMP_LT_OQ), _mm256_cmp_ps(det, eps, _CMP_LT_OQ)),
            _mm256_cmp_ps(det, zero, _CMP_EQ_OQ));
        const __m256 inv = _mm256_div_ps(one, det);
        const __m256 tx = _mm256_sub_ps(ox, ax), ty = _mm256_sub_ps(oy, ay), tz = _mm256_sub_ps(oz, az);
        const __m256 uu = _mm256_mul_ps(
            _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(tx, px), _mm256_mul_ps(ty, py)), _mm256_mul_ps(tz, pz)),
            inv);
        miss = _mm256_or_ps(
            miss, _mm256_or_ps(_mm256_cmp_ps(uu, zero, _CMP_LT_OQ), _mm256_cmp_ps(uu, one, _CMP_GT_OQ)));
        const __m256 qx = _mm256_sub_ps(_mm256_mul_ps(ty, e1z), _mm256_mul_ps(tz, e1y));
        const __m256 qy = _mm256_sub_ps(_mm256_mul_ps(tz, e1x), _mm256_mul_ps(tx, e1z));
        const __m256 qz = _mm256_sub_ps(_mm256_mul_ps(tx, e1y), _mm256_mul_ps(e1x, ty));
        const __m256 vv = _mm256_mul_ps(
            _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(dx, qx), _mm256_mul_ps(dy, qy)), _mm256_mul_ps(dz, qz)),
            inv);
        miss = _mm256_or_ps(
            miss, _mm256_or_ps(_mm256_cmp_ps(vv, zero, _CMP_LT_OQ), _mm256_cmp_ps(vv, one, _CMP_GT_OQ)));
        const __m256 tt =
            _mm256_mul_ps(_mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(e2x, qx), _mm256_mul_ps(e2y, qy)),
                                        _mm256_mul_ps(e2z, qz)),
                          inv);
        const __m256 inside = _mm256_and_ps(_mm256_cmp_ps(tMin, tt, _CMP_LT_OQ),
                                            _mm256_cmp_ps(tt, _mm256_set1_ps(ray.tMax), _CMP_LT_OQ));
        miss = _mm256_or_ps(miss, _mm256_cmp_ps(_mm256_add_ps(uu, vv), one, _CMP_GT_OQ));
        const unsigned hits =
            static_cast<unsigned>(_mm256_movemask_ps(_mm256_andnot_ps(miss, inside))) & test;
        if (hits) {
            alignas(32) float t[8], u[8], v[8];
            _mm256_store_ps(t, tt);
            _mm256_store_ps(u, uu);
            _mm256_store_ps(v, vv);
            const int best = TakeHit<kAny, 8>(q, ids + j, hits, t, u, v);
            if (kAny) test &= (2u << best) - 1u;
            found = true;
        }
        if (q.count) *q.count += std::popcount(test);
        if (kAny && found) return true;
    }
    return found;
}

bool ProcessorHasWideLanes() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
}
#endif

std::atomic<bool>& WideLeafTests() {
#if defined(VARNEL_KD_WIDE)
    static std::atomic<bool> wide{ProcessorHasWideLanes()};
#else
    static std::atomic<bool> wide{false};
#endif
    return wide;
}

}  // namespace

bool ZKdSetWideLeafTests(bool on) {
#if defined(VARNEL_KD_WIDE)
    on = on && ProcessorHasWideLanes();
#else
    on = false;
#endif
    return WideLeafTests().exchange(on, std::memory_order_relaxed);
}

bool ZKdWideLeafTests() {
    return WideLeafTests().load(std::memory_order_relaxed);
}

template <bool kAny>
bool CZKdTree::MeshQuery(CZRTRay& ray, CZRTTaskData_Traversal& traversal, CZRTHit& hit,
                         int64_t* tested) const {
    if (!m_mesh) return false;
    CZRTRing& ring = traversal.faceRing;
    const float directionScale = ZRayDirectionScale(ray);
    const ZLeafQuery q{m_mesh,         &ray,  &hit, &ring, ray.kind == zraykind::kBothSides || m_twoSided,
                       directionScale, tested};
    // A far leaf pushed for later: all its lines asked for now, so that
    // they arrive while the near side is searched.
    const auto prefetchLeaf = [&](const CZKdNode& leaf) {
        const float* faces = m_leafFaces + static_cast<size_t>(leaf.index) * kLeafFields;
        PrefetchLeafLines(faces, reinterpret_cast<const uint32_t*>(faces + kLeafFields * leaf.ItemCount()));
    };
    auto block = [&](const CZKdNode& leaf) {
        return m_leafFaces + static_cast<size_t>(leaf.index) * kLeafFields;
    };
#if defined(VARNEL_KD_WIDE)
    if (ZKdWideLeafTests())
        return Traverse<kAny>(
            ray, ring, traversal.meshStack,
            [&](const CZKdNode& leaf) { return VisitLeaf8<kAny>(q, block(leaf), leaf.ItemCount()); },
            prefetchLeaf);
#endif
    const ZRayLanes lanes = MakeRayLanes(ray, directionScale);
    return Traverse<kAny>(
        ray, ring, traversal.meshStack,
        [&](const CZKdNode& leaf) { return VisitLeaf4<kAny>(q, lanes, block(leaf), leaf.ItemCount()); },
        prefetchLeaf);
}

bool CZKdTree::IntersectClosestInMesh(CZRTRay& ray, CZRTTaskData_Traversal& traversal, CZRTHit& hit,
                                      int64_t* tested) const {
    return MeshQuery<false>(ray, traversal, hit, tested);
}

bool CZKdTree::IntersectAnyInMesh(CZRTRay& ray, CZRTTaskData_Traversal& traversal, CZRTHit& hit,
                                  int64_t* tested) const {
    return MeshQuery<true>(ray, traversal, hit, tested);
}

template <bool kAny>
bool CZKdTree::TestShape(const ZSceneItem& s, CZRTRay& ray, int32_t kind, CZRTTaskData_Traversal& traversal,
                         CZRTHit& hit) const {
    if (!s.mesh || !s.pose) return false;
    const int32_t index = static_cast<int32_t>(s.item.id & ~kRTShapeCasts);
    CZRTRay local;
    ZRayToShape(*s.pose, ray, local);
    if (index != ray.lastHitShape) {
        local.lastHitShape = -1;
        local.skipFace = zfaceid::kNone;
    }
    local.kind = kind;
    const bool got = kAny ? s.mesh->IntersectRayAny(local, nullptr, hit, static_cast<void*>(&traversal))
                          : s.mesh->IntersectRay(local, nullptr, hit, static_cast<void*>(&traversal));
    if (!got) return false;
    hit.shape = index;
    ray.tMax = std::min(ray.tMax, ZShapeDistanceToWorld(local, local.tMax));
    return true;
}

bool CZKdTree::IntersectClosest(CZRTRay& ray, bool castersOnly, CZRTTaskData_Traversal& traversal,
                                CZRTHit& hit) const {
    if (!m_scene) return false;
    const auto* items = reinterpret_cast<const ZSceneItem*>(m_items);
    CZRTRing& ring = traversal.shapeRing;
    return Traverse<false>(
        ray, ring, traversal.sceneStack,
        [&](const CZKdNode& leaf) {
            bool found = false;
            for (uint32_t item : LeafItems(leaf)) {
                const uint32_t id = items[item].item.id;
                if (castersOnly && !(id & kRTShapeCasts)) continue;
                if (ring.Contains(id & ~kRTShapeCasts)) continue;
                ring.Insert(id & ~kRTShapeCasts);
                if (TestShape<false>(items[item], ray, ray.kind, traversal, hit)) found = true;
            }
            return found;
        },
        [](const CZKdNode&) {});
}

bool CZKdTree::IntersectAny(CZRTRay& ray, int32_t startShape, CZRTTaskData_Traversal& traversal,
                            CZRTHit& hit) const {
    if (!m_scene) return false;
    const auto* items = reinterpret_cast<const ZSceneItem*>(m_items);
    CZRTRing& ring = traversal.shapeRing;
    return Traverse<true>(
        ray, ring, traversal.sceneStack,
        [&](const CZKdNode& leaf) {
            for (uint32_t item : LeafItems(leaf)) {
                const uint32_t id = items[item].item.id;
                if (!(id & kRTShapeCasts)) continue;
                const uint32_t index = id & ~kRTShapeCasts;
                if (ring.Contains(index)) continue;
                ring.Insert(index);
                const bool start = static_cast<int32_t>(index) == startShape;
                if (TestShape<true>(items[item], ray, start ? zraykind::kBack : zraykind::kBothSides,
                                    traversal, hit))
                    return true;
            }
            return false;
        },
        [](const CZKdNode&) {});
}
