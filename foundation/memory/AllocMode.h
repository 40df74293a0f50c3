#pragma once
// CZAllocMode: the allocation-mode word that growable arrays, block pools and
// scratch buffers refer to by pointer. The framework owns one and sets it from
// its machine test: mode 1 puts the blocks on the threading library's
// cache-aligned allocator (so per-thread data never share a cache line), any
// other mode uses the C heap; a holder without a mode word uses array new.
#include <cstddef>
#include <cstdint>

class CZAllocMode {
public:
    static constexpr int32_t kCacheAligned = 1;

    // A fresh mode word reads 2 (C heap) until Init decides.
    CZAllocMode() = default;
    CZAllocMode(const CZAllocMode&) = delete;
    CZAllocMode& operator=(const CZAllocMode&) = delete;
    ~CZAllocMode() { m_mode = 2; }

    // Mode 1 (cache-aligned) when the flag is set, else 0 (C heap).
    void Init(bool cacheAligned) { m_mode = cacheAligned ? kCacheAligned : 0; }

    int32_t GetMode() const { return m_mode; }

private:
    int32_t m_mode = 2;
};

// The allocator a block came from. A holder remembers it per block and frees
// the block the same way even when the mode word has changed since.
enum class ZAllocKind : uint8_t {
    kArrayNew,      // no mode word: new[] and delete[]
    kCacheAligned,  // mode 1: the threading library's cache-aligned allocator
    kHeap,          // any other mode: malloc and free
};

// Which allocator the mode word (or its absence) selects right now.
ZAllocKind ZAllocKindOf(const CZAllocMode* mode);

// Allocates bytes (at least 1) with the given allocator. Exhaustion goes to
// the process's allocation handler like every other allocation; the call
// returns only with memory.
void* ZAllocBlock(ZAllocKind kind, size_t bytes);

// Frees a block from ZAllocBlock with the same kind; null does nothing.
void ZFreeBlock(ZAllocKind kind, void* block);
