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
    for (SizeClass& sizeClass : m_classes) sizeClass = SizeClass{};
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

void* ZSmallObjectHeap::Carve(SizeClass& sizeClass, size_t pieceBytes) {
    if (sizeClass.carve == nullptr || static_cast<size_t>(sizeClass.end - sizeClass.carve) < pieceBytes) {
        // The rest of the old chunk (less than one piece) stays unused.
        m_chunks.reserve(m_chunks.size() + 1);
        auto* chunk = static_cast<std::byte*>(::operator new (kChunkBytes, std::align_val_t{kGranule}));
        m_chunks.push_back(chunk);
        sizeClass.carve = chunk;
        sizeClass.end = chunk + kChunkBytes;
    }
    std::byte* piece = sizeClass.carve;
    sizeClass.carve += pieceBytes;
    return piece;
}

void* ZSmallObjectHeap::Allocate(size_t bytes) {
    if (!m_servesPieces || bytes > kMaxBytes) return ::operator new(bytes);
    const size_t c = ClassOf(bytes);
    ZSpinLock lock(m_busy);
    SizeClass& sizeClass = m_classes[c];
    void* piece = sizeClass.free;
    if (piece) {
        sizeClass.free = sizeClass.free->next;
    } else {
        piece = Carve(sizeClass, (c + 1) * kGranule);
    }
    ++m_live;
    return piece;
}

void ZSmallObjectHeap::Free(void* p, size_t bytes) noexcept {
    if (!p) return;
    if (!m_servesPieces || bytes > kMaxBytes) {
        ::operator delete(p);
        return;
    }
    SizeClass& sizeClass = m_classes[ClassOf(bytes)];
    ZSpinLock lock(m_busy);
    auto* piece = static_cast<FreePiece*>(p);
    piece->next = sizeClass.free;
    sizeClass.free = piece;
    --m_live;
}

size_t ZSmallObjectHeap::GetChunkBytes() const {
    ZSpinLock lock(m_busy);
    return m_chunks.size() * kChunkBytes;
}
