#include "foundation/SmallObjectHeap.h"

#include <new>
#include <thread>

ZSmallObjectHeap::~ZSmallObjectHeap() {
    ReleaseChunks();
}

void ZSmallObjectHeap::ReleaseChunks() {
    for (std::byte* chunk : m_chunks) ::operator delete (chunk, std::align_val_t{kGranule});
    m_chunks.clear();
    m_chunks.shrink_to_fit();
    Rewind();
}

void ZSmallObjectHeap::Rewind() {
    for (FreePiece*& head : m_free) head = nullptr;
    m_carve = nullptr;
    m_end = nullptr;
    m_nextChunk = 0;
}

void ZSmallObjectHeap::ZSpinLock::Wait() {
    while (m_busy.load(std::memory_order_relaxed)) std::this_thread::yield();
}

ZSmallObjectHeap& ZSmallObjectHeap::Shared() {
    struct ZShared {
        ZSmallObjectHeap* heap = new ZSmallObjectHeap;
        ~ZShared() { heap->ReleaseIfUnused(); }
    };
    static ZShared shared;
    return *shared.heap;
}

bool ZSmallObjectHeap::ReleaseIfUnused() {
    ZSpinLock lock(m_busy);
    if (m_live != 0) return false;
    ReleaseChunks();
    return true;
}

void ZSmallObjectHeap::NextChunk() {
    // The rest of the current chunk (less than the piece asked for) stays unused.
    if (m_nextChunk == m_chunks.size()) {
        m_chunks.reserve(m_chunks.size() + 1);
        m_chunks.push_back(static_cast<std::byte*>(::operator new (kChunkBytes, std::align_val_t{kGranule})));
    }
    m_carve = m_chunks[m_nextChunk++];
    m_end = m_carve + kChunkBytes;
}

void* ZSmallObjectHeap::Allocate(size_t bytes) {
    if (!m_servesPieces || bytes > kMaxBytes) return ::operator new(bytes);
    const size_t c = ClassOf(bytes);
    const size_t pieceBytes = (c + 1) * kGranule;
    ZSpinLock lock(m_busy);
    if (FreePiece* piece = m_free[c]) {
        m_free[c] = piece->next;
        ++m_live;
        return piece;
    }
    if (static_cast<size_t>(m_end - m_carve) < pieceBytes) NextChunk();
    std::byte* piece = m_carve;
    m_carve += pieceBytes;
    ++m_live;
    return piece;
}

void ZSmallObjectHeap::Free(void* p, size_t bytes) noexcept {
    if (!p) return;
    if (!m_servesPieces || bytes > kMaxBytes) {
        ::operator delete(p);
        return;
    }
    const size_t c = ClassOf(bytes);
    ZSpinLock lock(m_busy);
    if (--m_live == 0) {
        Rewind();
        return;
    }
    auto* piece = static_cast<FreePiece*>(p);
    piece->next = m_free[c];
    m_free[c] = piece;
}

size_t ZSmallObjectHeap::GetChunkBytes() const {
    ZSpinLock lock(m_busy);
    return m_chunks.size() * kChunkBytes;
}
