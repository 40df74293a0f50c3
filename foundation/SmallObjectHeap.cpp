#include "foundation/SmallObjectHeap.h"

#include "foundation/BulkAllocator.h"

static_assert(ZSmallObjectHeap::kChunkBytes == zbulk::kHugePageBytes);

#include <new>
#include <thread>

ZSmallObjectHeap::~ZSmallObjectHeap() {
    ReleaseChunks();
}

void ZSmallObjectHeap::ReleaseChunks() {
    for (std::byte* chunk : m_chunks) zbulk::Free(chunk, kChunkBytes);
    m_chunks.clear();
    m_chunks.shrink_to_fit();
    Rewind();
}

void ZSmallObjectHeap::Rewind() {
    for (void*& head : m_free) head = nullptr;
    m_carve = nullptr;
    m_end = nullptr;
    m_prefetched = nullptr;
    m_nextChunk = 0;
}

void ZSmallObjectHeap::ZSpinLock::Wait() {
    while (m_busy->load(std::memory_order_relaxed)) std::this_thread::yield();
}

namespace zsmallheap_detail {
constinit ZSharedHeap g_shared;
}  // namespace zsmallheap_detail

namespace {
// When the statics go (at exit, or when the plug-in library is unloaded)
// the shared heap's chunks go back to the system if no piece is in use.
struct ZReleaseSharedAtExit {
    ~ZReleaseSharedAtExit() { ZSmallObjectHeap::Shared().ReleaseIfUnused(); }
} g_releaseSharedAtExit;
}  // namespace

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
        m_chunks.push_back(static_cast<std::byte*>(zbulk::Allocate(kChunkBytes)));
    }
    m_carve = m_chunks[m_nextChunk++];
    m_end = m_carve + kChunkBytes;
    m_prefetched = m_carve;
}

size_t ZSmallObjectHeap::GetChunkBytes() const {
    ZSpinLock lock(m_busy);
    return m_chunks.size() * kChunkBytes;
}
