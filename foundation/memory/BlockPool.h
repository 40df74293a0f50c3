#pragma once
// CZBlockPool: hands out small pieces of memory from blocks of a fixed size
// (a bump allocator) for the ray tracer's per-pass data. Pieces are never
// freed one by one: Reset makes every block reusable at once and Destroy
// releases them all. Blocks come from the allocation mode given at Init.
#include "foundation/containers/FlexArray.h"
#include "foundation/memory/AllocMode.h"

#include <cstddef>
#include <cstdint>

class CZBlockPool {
public:
    CZBlockPool() = default;
    CZBlockPool(const CZBlockPool&) = delete;
    CZBlockPool& operator=(const CZBlockPool&) = delete;
    ~CZBlockPool() { Destroy(); }

    // Blocks of kilobytes x 1024 bytes (0 or less counts as 1); both block
    // lists reserve 32 entries; the first current block is allocated. A pool
    // that was initialised before is destroyed first.
    void Init(const CZAllocMode* mode, int32_t kilobytes);
    // n bytes rounded up to a multiple of 8, at an 8-byte aligned address. A
    // request larger than a block gets a piece of its own; otherwise the
    // current block serves it, moving on to a spare or a new block when it is
    // full. Without a current block (before Init, after Destroy) a request
    // that fits a block answers null.
    void* Allocate(size_t n);
    // Every full block becomes a spare and the current block starts over;
    // no memory is released.
    void Reset();
    // Block size x (full + spare blocks), plus one block for the current one.
    size_t GetTotalBytes() const;
    // Frees every block; no current block, used bytes 0, no mode word.
    void Destroy();

    size_t GetBlockSize() const { return m_blockSize; }
    const CZAllocMode* GetAllocMode() const { return m_allocMode; }

private:
    size_t m_blockSize = 0;
    std::byte* m_current = nullptr;
    size_t m_used = 0;
    CZTypedFArray<std::byte*> m_fullBlocks;
    CZTypedFArray<std::byte*> m_spareBlocks;
    const CZAllocMode* m_allocMode = nullptr;
    // The allocator of every block of this pool, fixed at Init so that all of
    // them are freed the way they were allocated.
    ZAllocKind m_blockKind = ZAllocKind::kArrayNew;
};
