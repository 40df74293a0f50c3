/*
 * Holds the heap's slow paths and its debug bookkeeping; the header's inline Allocate and Free
 * come here when a chunk is used up, the last piece is freed or a spin lock is contended. Chunk
 * and carving state is guarded by m_busy, the table of pieces by a mutex of its own, and the two
 * are taken one after the other, never nested.
 */
#include "foundation/memory/SmallObjectHeap.h"

#include "foundation/memory/BulkAllocator.h"

static_assert(ZSmallObjectHeap::kChunkBytes == zbulk::kHugePageBytes);

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <new>
#include <thread>
#include <unordered_map>

ZSmallObjectHeap::~ZSmallObjectHeap() {
    ReleaseChunks();
}

void ZSmallObjectHeap::ReleaseChunks() {
    for (std::byte* chunk : m_chunks) ZUnmapPages(chunk, kChunkBytes);
    m_chunks.clear();
    m_chunks.shrink_to_fit();
    Rewind();
}

// Keeps the chunks mapped. With m_carve and m_end both null the room left is 0 bytes, so the next
// carved piece calls NextChunk, which hands out m_chunks[0] again before it maps anything new. The
// caller holds the lock or is the destructor.
void ZSmallObjectHeap::Rewind() {
    for (void*& head : m_free) head = nullptr;
    m_carve = nullptr;
    m_end = nullptr;
    m_prefetched = nullptr;
    m_nextChunk = 0;
}

// Waits on plain loads; the constructor's loop then retries the exchange, since another thread may
// take the lock first.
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
    // m_live counts only pieces carved from chunks; requests passed on to operator new do not hold
    // the chunks back.
    if (m_live != 0) return false;
    ReleaseChunks();
    return true;
}

void ZSmallObjectHeap::NextChunk() {
    // The rest of the current chunk (less than the piece asked for) stays unused.
    if (m_nextChunk == m_chunks.size()) {
        // Room is made first so that push_back cannot throw once the chunk is mapped, which would
        // lose the mapping.
        m_chunks.reserve(m_chunks.size() + 1);
        m_chunks.push_back(static_cast<std::byte*>(zbulk::MapHugePages(kChunkBytes)));
    }
    m_carve = m_chunks[m_nextChunk++];
    m_end = m_carve + kChunkBytes;
    m_prefetched = m_carve;
}

size_t ZSmallObjectHeap::GetChunkBytes() const {
    ZSpinLock lock(m_busy);
    return m_chunks.size() * kChunkBytes;
}

// ---------------------------------------------------------------------------
// The debug build's check of every free

namespace {

struct ZPieceRecord {
    const ZSmallObjectHeap* heap = nullptr;
    size_t bytes = 0;
};

// Every piece out of any heap, by address. Never destroyed: pieces are
// freed while the statics go.
struct ZPieceTable {
    std::mutex mutex;
    std::unordered_map<const void*, ZPieceRecord> pieces;
};

ZPieceTable& Pieces() {
    static ZPieceTable* table = new ZPieceTable;
    return *table;
}

void ReportBadFree(const void* p, size_t freedBytes, size_t allocatedBytes, bool fromOtherHeap) {
    if (fromOtherHeap)
        std::fprintf(stderr, "small-object heap: %p (%zu bytes) freed to a heap that did not allocate it\n",
                     p, freedBytes);
    else
        std::fprintf(stderr, "small-object heap: %p freed as %zu bytes, allocated as %zu\n", p, freedBytes,
                     allocatedBytes);
    std::abort();
}

std::atomic<ZSmallObjectHeap::FreeCheckHook> g_freeCheckHook{&ReportBadFree};

}  // namespace

ZSmallObjectHeap::FreeCheckHook ZSmallObjectHeap::SetFreeCheckHook(FreeCheckHook hook) noexcept {
    return g_freeCheckHook.exchange(hook ? hook : &ReportBadFree);
}

void ZSmallObjectHeap::NoteAllocated(void* p, size_t bytes) {
    ZPieceTable& table = Pieces();
    try {
        std::lock_guard<std::mutex> lock(table.mutex);
        table.pieces[p] = {this, bytes};
    } catch (...) {
        // The piece has no record yet, so Free would report it as a bad free.
        FreeUnchecked(p, bytes);
        throw;
    }
}

bool ZSmallObjectHeap::CheckFreed(void* p, size_t bytes) noexcept {
    ZPieceTable& table = Pieces();
    ZPieceRecord record;
    {
        std::lock_guard<std::mutex> lock(table.mutex);
        const auto found = table.pieces.find(p);
        if (found != table.pieces.end()) {
            record = found->second;
            if (record.heap == this && record.bytes == bytes) {
                // Forgotten before Free gives the memory back: afterwards another thread could be
                // handed the same address, and this erase would remove its record.
                table.pieces.erase(found);
                return true;
            }
        }
    }
    // Called with the mutex released, so a hook may itself use a heap. For an unknown address the
    // record is still empty: null heap, 0 bytes.
    g_freeCheckHook.load()(p, bytes, record.bytes, record.heap != this);
    return false;
}
