#pragma once
// The mutable state of kd-tree queries, one record per thread: rings of the
// last primitives tested and the traversal stacks, kept apart for the scene
// level and the mesh level because a mesh query runs inside a scene query.
// Also the query counters a pass may merge.
#include <array>
#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "foundation/memory/AllocMode.h"
#include "geometry/meshes/MeshKdTreeInterface.h"

struct CZKdNode;

// Deepest tree any settings may ask for (the root is depth 1). A traversal
// stack of this many entries serves every tree.
inline constexpr int32_t kKdDepthCap = 64;

// The deepest tree the settings allow: their maximum depth, or the cap for
// an automatic depth (which depends on a primitive count that a tree rebuilt
// later may exceed).
int32_t ZKdDeepestTree(const CZKdTreeSettings& settings);

// One entry of a traversal stack: a node still to visit with its interval.
struct CZRTStackEntry {
    const CZKdNode* node;
    float tMin;
    float tMax;
};

// A scratch array of stack entries.
class CZRTEntryBuffer {
public:
    CZRTEntryBuffer() = default;
    CZRTEntryBuffer(const CZRTEntryBuffer&) = delete;
    CZRTEntryBuffer& operator=(const CZRTEntryBuffer&) = delete;
    ~CZRTEntryBuffer() { Release(nullptr); }

    // Keeps a buffer of at least n entries; else frees it and allocates n
    // entries by the allocation mode, count 0.
    void Reserve(const CZAllocMode* mode, int32_t n);
    // Frees the entries; capacity and count 0. The mode is accepted for the
    // callers' symmetry: a buffer is freed the way it was allocated.
    void Release(const CZAllocMode* mode);

    int32_t GetCapacity() const { return m_capacity; }
    CZRTStackEntry* GetEntries() const { return m_entries; }
    int32_t count = 0;

private:
    int32_t m_capacity = 0;
    CZRTStackEntry* m_entries = nullptr;
    ZAllocKind m_kind = ZAllocKind::kHeap;
};

// The last 8 primitives tested at one level. Inserting moves the head back
// by one (mod 8) and writes the id there; a lookup compares the id with the
// count entries from the head. Entries past the count hold an id that no
// primitive has (zfaceid::kNone: a face id never has bits 30 and 31 both
// set, and a shape id has bit 31 clear), so a lookup compares all 8 at once.
struct CZRTRing {
    static constexpr uint32_t kUnused = 0xFFFFFFFFu;
    alignas(16) std::array<uint32_t, 8> ids{kUnused, kUnused, kUnused, kUnused,
                                            kUnused, kUnused, kUnused, kUnused};
    uint16_t head = 0;
    uint16_t count = 0;

    void Clear() {
        ids.fill(kUnused);
        head = count = 0;
    }
    void Insert(uint32_t id) {
        head = static_cast<uint16_t>((head + 7) & 7);
        ids[head] = id;
        if (count < 8) ++count;
    }
    bool Contains(uint32_t id) const {
#if defined(__SSE2__)
        const __m128i key = _mm_set1_epi32(static_cast<int>(id));
        const __m128i lo = _mm_load_si128(reinterpret_cast<const __m128i*>(ids.data()));
        const __m128i hi = _mm_load_si128(reinterpret_cast<const __m128i*>(ids.data() + 4));
        const __m128i eq = _mm_or_si128(_mm_cmpeq_epi32(lo, key), _mm_cmpeq_epi32(hi, key));
        return id != kUnused && _mm_movemask_epi8(eq) != 0;
#else
        for (uint16_t i = 0; i < count; ++i)
            if (ids[(head + i) & 7] == id) return true;
        return false;
#endif
    }
};

// Query counters of the traversals, merged across threads. Which events the
// ten counters count is the caller's choice; the averages are counters 1, 4,
// 5, 6 and 7 per counter 0, counter 8 per counters 4 + 6 and counter 9 per
// counters 5 + 7 (0 when the divisor is 0).
struct CZKdTraversalStats {
    std::array<int64_t, 10> counters{};
    std::array<float, 7> averages{};

    void Add(const CZKdTraversalStats& other, bool recompute);
    void Reset();
    void ComputeAverages();
};

// One thread's traversal data.
struct CZRTTaskData_Traversal {
    CZRTRing faceRing;
    CZRTEntryBuffer meshStack;
    CZRTRing shapeRing;
    CZRTEntryBuffer sceneStack;
    // The thread's counters of mesh-tree and scene-tree queries, merged by
    // the renderer after each pass.
    CZKdTraversalStats meshStats;
    CZKdTraversalStats sceneStats;

    // Stacks deep enough for every tree the two settings records allow.
    void Reserve(const CZAllocMode* mode, const CZKdTreeSettings& scene, const CZKdTreeSettings& mesh);
    void Release(const CZAllocMode* mode);
};
