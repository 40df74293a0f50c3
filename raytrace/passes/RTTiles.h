#pragma once
// The ray tracer's image tiles: the rendered rectangle cut into 8 x 8 pixel
// tiles, numbered row by row from its top left. Each tile keeps one hit
// record per pixel from its last main pass, a flag byte naming what of it
// is stale, and a buffer of anti-aliasing records, so that a change can be
// re-rendered tile by tile. The renderer (RTRenderer.h) holds the grid; the
// work counters measure its progress in units.
#include "foundation/math/RTRay.h"
#include "foundation/memory/AllocMode.h"

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <vector>

namespace zrttile {
inline constexpr int32_t kSize = 8;
inline constexpr int32_t kPixels = kSize * kSize;
// Tile flag bits.
inline constexpr uint8_t kNewPrimary = 1u << 0;
inline constexpr uint8_t kNewAA = 1u << 1;
inline constexpr uint8_t kReshade = 1u << 2;
inline constexpr uint8_t kEdgeScope = 1u << 3;
}  // namespace zrttile

namespace zrthit {
// Hit record flags: light visibility in bits 0 to 28, the hit mesh is
// single-sided, the pixel is an edge pixel.
inline constexpr uint32_t kLightMask = (1u << 29) - 1u;
inline constexpr uint32_t kSingleSided = 1u << 29;
inline constexpr uint32_t kEdgePixel = 1u << 31;
}  // namespace zrthit

// Same shape index and same face.
inline bool ZRTSameHit(const CZRTHit& a, const CZRTHit& b) {
    return a.shape == b.shape && a.faceId == b.faceId;
}

// Shape -1, face none, flags 0.
inline void ZRTResetHit(CZRTHit& hit) {
    hit.shape = -1;
    hit.faceId = zfaceid::kNone;
    hit.flags = 0;
}

// The ray tracer's scratch allocation: bytes (at least 1) from the
// allocator of the given kind, the one the parallel context's mode word
// selects (ZAllocKindOf): the threading library's cache-aligned allocator in
// mode 1, the ordinary heap otherwise. ZRTFree gives a block back to the
// allocator of the same kind; null does nothing.
inline void* ZRTAllocate(ZAllocKind kind, size_t bytes) {
    return ZAllocBlock(kind, bytes);
}
inline void ZRTFree(ZAllocKind kind, void* block) {
    ZFreeBlock(kind, block);
}

// An array of records from the allocator the parallel context's mode
// selects (cache-aligned in mode 1, so that workers writing neighbouring
// tiles do not share cache lines), freed by the allocator that made it.
template <typename T>
class CZRTRecordBlock {
    static_assert(std::is_trivially_destructible_v<T>);

public:
    CZRTRecordBlock() = default;
    CZRTRecordBlock(const CZRTRecordBlock&) = delete;
    CZRTRecordBlock& operator=(const CZRTRecordBlock&) = delete;
    CZRTRecordBlock(CZRTRecordBlock&& other) noexcept { *this = static_cast<CZRTRecordBlock&&>(other); }
    CZRTRecordBlock& operator=(CZRTRecordBlock&& other) noexcept {
        if (this != &other) {
            Free();
            m_items = other.m_items;
            m_size = other.m_size;
            m_kind = other.m_kind;
            other.m_items = nullptr;
            other.m_size = 0;
        }
        return *this;
    }
    ~CZRTRecordBlock() { Free(); }

    // n default records (none for 0).
    void Allocate(size_t n, const CZAllocMode* mode) {
        Allocate(n, mode, [](T* items, size_t count) {
            for (size_t i = 0; i < count; ++i) new (items + i) T();
        });
    }
    // n records, made by construct(items, n), which must place a default
    // record in each (a large block's caller may share that out over the
    // workers, whose first writes then fault its pages in side by side).
    template <typename Construct>
    void Allocate(size_t n, const CZAllocMode* mode, const Construct& construct) {
        Free();
        if (n == 0) return;
        m_kind = ZAllocKindOf(mode);
        m_items = static_cast<T*>(ZRTAllocate(m_kind, n * sizeof(T)));
        if (!m_items) return;
        construct(m_items, n);
        m_size = n;
    }
    void Free() {
        ZRTFree(m_kind, m_items);
        m_items = nullptr;
        m_size = 0;
    }
    T* GetData() const { return m_items; }
    size_t GetSize() const { return m_size; }

private:
    T* m_items = nullptr;
    size_t m_size = 0;
    ZAllocKind m_kind = ZAllocKind::kArrayNew;
};

// A tile's anti-aliasing records: samples - 1 consecutive records per pixel
// that needs anti-aliasing, in pixel order; and the tile's edge pixels.
struct CZRTAABuffer {
    CZRTRecordBlock<CZRTHit> records;
    uint16_t capacity = 0;
    uint16_t used = 0;
    uint32_t edgeCount = 0;
};

// What GetTile answers of one tile: its records (width x height of the 64
// used, row by row), its size and image position, its anti-aliasing buffer
// and its flag byte. Empty (index -1, all none) outside the grid.
struct CZRTTile {
    int32_t index = -1;
    CZRTHit* records = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t originX = 0;
    int32_t originY = 0;
    CZRTAABuffer* aa = nullptr;
    uint8_t* flags = nullptr;
};

// The grid over the clip rectangle it was built for.
struct CZRTTileGrid {
    int32_t minX = 0;
    int32_t maxX = -1;
    int32_t minY = 0;
    int32_t maxY = -1;
    int32_t across = 0;
    int32_t down = 0;
    int32_t count = 0;
    std::vector<uint8_t> flags;
    // 64 records per tile, tile after tile.
    CZRTRecordBlock<CZRTHit> records;
    std::vector<CZRTAABuffer> aa;
    // Edge pixels of the tiles of the last edge detection (those in scope
    // and those kept from before).
    int64_t edgeCount = 0;
};

// What a main or anti-aliasing pass does for one tile: trace new samples
// (primary rays, or the anti-aliasing rays), trace their shadow rays,
// compute their colours and write the pixels.
struct CZRTTileWork {
    bool samples = false;
    bool shadows = false;
    bool colour = false;
};

// Work done and to do, in units: a main-pass tile is 60 units while its
// primaries are stale (else 20), an anti-aliased tile 105 (else 35), an
// edge-detected tile 1. The further counters count main-pass pixels (0),
// anti-aliased pixels (1), and of the main-pass pixels those shaded (colour
// traced and written again, 2) and those given new primary rays (3): what a
// partial update really traced, for the statistics.
struct CZRTWorkCounters {
    static constexpr int kFurther = 9;
    enum : int { kMainPixels = 0, kAAPixels = 1, kShadedMainPixels = 2, kNewPrimaryPixels = 3 };
    int64_t total = 0;
    int64_t done = 0;
    uint32_t further[kFurther] = {};

    void ClearUnits() { total = done = 0; }
    // The further counters 0; with clearUnits also total and done.
    void Reset(bool clearUnits) {
        if (clearUnits) ClearUnits();
        for (uint32_t& c : further) c = 0;
    }
    void Add(const CZRTWorkCounters& other) {
        total += other.total;
        done += other.done;
        for (int i = 0; i < kFurther; ++i) further[i] += other.further[i];
    }
};
