/*
 * Carves pieces off the current block by advancing m_used, and parks exhausted blocks in the full
 * list until Reset moves them to the spares, which are used before new memory is allocated. Every
 * block shares one allocator kind, so Init must run Destroy before it replaces that kind.
 */
#include "foundation/memory/BlockPool.h"

#include <limits>

void CZBlockPool::Init(const CZAllocMode* mode, int32_t kilobytes) {
    Destroy();
    m_allocMode = mode;
    m_blockKind = ZAllocKindOf(mode);
    m_blockSize = static_cast<size_t>(kilobytes > 0 ? kilobytes : 1) * 1024;
    m_fullBlocks.SetAllocMode(mode);
    m_spareBlocks.SetAllocMode(mode);
    m_fullBlocks.Reserve(32);
    m_spareBlocks.Reserve(32);
    m_current = static_cast<std::byte*>(ZAllocBlock(m_blockKind, m_blockSize));
    m_used = 0;
}

void* CZBlockPool::Allocate(size_t n) {
    // The cap keeps n + 7 from wrapping round to a tiny size.
    constexpr size_t kMax = std::numeric_limits<size_t>::max() & ~size_t{7};
    const size_t r = n > kMax ? kMax : (n + 7) & ~size_t{7};
    if (r > m_blockSize) {
        auto* piece = static_cast<std::byte*>(ZAllocBlock(m_blockKind, r));
        // Filed as full, so the current block keeps its remaining room; after Reset it serves as
        // an ordinary spare, being larger than a block.
        m_fullBlocks.Append(piece);
        return piece;
    }
    // With 1024-byte blocks and m_used 1000, a request for 30 rounds to 32 and moves on; the 24
    // bytes left stay idle until Reset.
    if (m_used + r > m_blockSize) {
        if (m_current != nullptr) m_fullBlocks.Append(m_current);
        const int32_t spares = m_spareBlocks.GetCount();
        if (spares > 0) {
            m_current = m_spareBlocks[spares - 1];
            m_spareBlocks.RemoveAt(spares - 1);
        } else {
            m_current = static_cast<std::byte*>(ZAllocBlock(m_blockKind, m_blockSize));
        }
        m_used = 0;
    }
    if (m_current == nullptr) return nullptr;
    std::byte* piece = m_current + m_used;
    // A zero-byte request advances nothing, so the next piece gets the same address.
    m_used += r;
    return piece;
}

void CZBlockPool::Reset() {
    m_spareBlocks.Reserve(m_fullBlocks.GetCount());
    for (std::byte* block : m_fullBlocks) m_spareBlocks.Append(block);
    m_fullBlocks.RemoveAll();
    m_used = 0;
}

size_t CZBlockPool::GetTotalBytes() const {
    const size_t blocks = static_cast<size_t>(m_fullBlocks.GetCount()) +
                          static_cast<size_t>(m_spareBlocks.GetCount()) + (m_current != nullptr ? 1 : 0);
    // An oversized piece counts as one block size here, not its real length.
    return m_blockSize * blocks;
}

void CZBlockPool::Destroy() {
    for (std::byte* block : m_fullBlocks) ZFreeBlock(m_blockKind, block);
    for (std::byte* block : m_spareBlocks) ZFreeBlock(m_blockKind, block);
    ZFreeBlock(m_blockKind, m_current);
    m_fullBlocks.Free();
    m_spareBlocks.Free();
    m_current = nullptr;
    m_used = 0;
    m_allocMode = nullptr;
}
