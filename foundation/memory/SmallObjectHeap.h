#pragma once
// ZSmallObjectHeap: memory for many small objects of a few sizes that come
// and go by the thousand (the entities a stream load makes). Pieces are
// sized by class (multiples of 16 bytes up to kMaxBytes) and carved front to
// back from chunks, every class from the same place: what is made together
// (an object, its pose and its mesh) lies together, as a general allocator
// would lay it out, without its bookkeeping. A freed piece goes on its
// class's free list and serves the next request of that class; once the last
// piece in use is freed (a universe torn down whole) the free lists are
// dropped and carving starts again at the first chunk, so that the next load
// gets its memory in its own order again instead of the order it was freed
// in.
//
// Chunks are 2 MiB blocks of the bulk allocator: each its own mapping,
// aligned and advised for huge pages, so that the tens of megabytes a large
// load's entities take lie on a few pages whose address translations stay
// cached (on 4 KiB pages a load of 10,000 shapes spent about an eighth of
// its time on translation misses).
//
// Requests above kMaxBytes, and every request to a heap that does not serve
// pieces itself (the shared heap in a build without the own heap, the build
// switch VARNEL_OWN_HEAP: the sanitizer builds, so that use after free and
// leaks of entities stay visible to them), go to operator new.
//
// A debug build notes every piece's size and heap and checks both on every
// free: a piece freed with another size would go on another class's free
// list and be handed out over its neighbour. Chunks are kept for the process's life; what is freed is reused,
// never returned to the system.
//
// Failure: Allocate throws std::bad_alloc, as operator new does. Thread-safe.
#include <atomic>
#include <cstddef>
#include <cstring>
#include <new>
#include <vector>

#if defined(__has_include)
#if __has_include(<sys/single_threaded.h>)
#include <sys/single_threaded.h>
#define ZSMALLHEAP_KNOWS_SINGLE_THREAD 1
#endif
#endif
#ifndef ZSMALLHEAP_KNOWS_SINGLE_THREAD
#define ZSMALLHEAP_KNOWS_SINGLE_THREAD 0
#endif

// The build switch (the CMake option of the same name): whether entities
// and mesh arrays come from this heap and huge-page mappings at all. A
// build that does not say is judged by its sanitizer: off under
// AddressSanitizer.
#ifndef VARNEL_OWN_HEAP
#if defined(__SANITIZE_ADDRESS__)
#define VARNEL_OWN_HEAP 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VARNEL_OWN_HEAP 0
#endif
#endif
#endif
#ifndef VARNEL_OWN_HEAP
#define VARNEL_OWN_HEAP 1
#endif

class ZSmallObjectHeap {
public:
    static constexpr size_t kGranule = 16;
    static constexpr size_t kMaxBytes = 2048;
    // One huge page (zbulk::kHugePageBytes).
    static constexpr size_t kChunkBytes = size_t{2} << 20;

    // A heap that serves pieces itself only when asked to (the shared heap:
    // when the build has no AddressSanitizer); otherwise operator new does.
    constexpr explicit ZSmallObjectHeap(bool servesPieces = ServesPieces()) : m_servesPieces(servesPieces) {}
    ZSmallObjectHeap(const ZSmallObjectHeap&) = delete;
    ZSmallObjectHeap& operator=(const ZSmallObjectHeap&) = delete;
    // Gives back every chunk: only for a heap whose pieces are all gone.
    ~ZSmallObjectHeap();

    // The heap the scene's entities come from. It is never destroyed, so
    // that an entity freed during static destruction still finds it; when
    // the statics go (at exit, or when the plug-in library is unloaded) its
    // chunks go back to the system if no piece is in use any more.
    static ZSmallObjectHeap& Shared();  // no call, no guard: it is there before any code runs
    // Whether this build serves pieces itself (VARNEL_OWN_HEAP).
    static constexpr bool ServesPieces() { return VARNEL_OWN_HEAP != 0; }
    bool IsServingPieces() const { return m_servesPieces; }

#ifdef NDEBUG
    static constexpr bool kChecksFrees = false;
#else
    static constexpr bool kChecksFrees = true;
#endif
    // Called in a debug build when Free is given a piece with a size unlike
    // the one it was allocated with (allocatedBytes), or a piece this heap
    // did not give (fromOtherHeap; allocatedBytes is then 0 when no heap
    // gave it). The piece is then left alone. The default hook reports the
    // fault and aborts; a hook that returns lets the program go on.
    using FreeCheckHook = void (*)(const void* p, size_t freedBytes, size_t allocatedBytes,
                                   bool fromOtherHeap);
    // Sets the hook (null: the default one) and gives the one it replaces.
    static FreeCheckHook SetFreeCheckHook(FreeCheckHook hook) noexcept;

    // At least bytes (0 counts as 1), aligned to kGranule.
    void* Allocate(size_t bytes) {
        void* piece = AllocateUnchecked(bytes);
        if constexpr (kChecksFrees) NoteAllocated(piece, bytes);
        return piece;
    }
    // p must come from Allocate of this heap with the same bytes; null is ignored.
    void Free(void* p, size_t bytes) noexcept {
        if (!p) return;
        if constexpr (kChecksFrees)
            if (!CheckFreed(p, bytes)) return;
        FreeUnchecked(p, bytes);
    }

    // Gives every chunk back when no piece is in use; false (and nothing
    // changes) otherwise.
    bool ReleaseIfUnused();

    // For tests: the bytes of the chunks taken so far.
    size_t GetChunkBytes() const;

private:
    void* AllocateUnchecked(size_t bytes) {
        if (!m_servesPieces || bytes > kMaxBytes) return ::operator new(bytes);
        const size_t c = ClassOf(bytes);
        ZSpinLock lock(m_busy);
        void* piece = m_free[c];
        if (piece) {
            m_free[c] = NextOf(piece);
        } else {
            const size_t pieceBytes = (c + 1) * kGranule;
            if (static_cast<size_t>(m_end - m_carve) < pieceBytes) NextChunk();
            piece = m_carve;
            m_carve += pieceBytes;
            PrefetchAhead();
        }
        ++m_live;
        return piece;
    }
    void FreeUnchecked(void* p, size_t bytes) noexcept {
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
        SetNext(p, m_free[c]);
        m_free[c] = p;
    }
    // The debug build's record of the pieces out, by address.
    void NoteAllocated(void* p, size_t bytes);
    // False (after calling the hook) when p was not allocated by this heap
    // with these bytes; otherwise forgets p.
    bool CheckFreed(void* p, size_t bytes) noexcept;

    // A freed piece holds the next free piece of its class in its first
    // bytes. They are read and written as bytes: the piece's memory was an
    // object of another type a moment ago and will be one again, and with
    // these paths inline a typed access would let the optimiser move it past
    // the stores of the destructor or constructor next to it.
    static void* NextOf(const void* piece) noexcept {
        void* next;
        std::memcpy(&next, piece, sizeof next);
        return next;
    }
    static void SetNext(void* piece, void* next) noexcept {
        std::memcpy(piece, &next, sizeof next);
    }
    static constexpr size_t kClassCount = kMaxBytes / kGranule;
    static size_t ClassOf(size_t bytes) {
        return (bytes + kGranule - 1) / kGranule - (bytes ? 1 : 0);
    }
    // The lines the next pieces will be carved from are asked for, for
    // writing, before they are needed: pieces are written as soon as they
    // are carved (constructors), and memory a load carved last time has long
    // left the caches, so each write would wait for its line in turn. The
    // lines asked for run from the chunk's start, a line at a time, up to
    // its end; a piece is shorter than the distance asked ahead, so carving
    // never overtakes them.
    void PrefetchAhead() {
        while (m_prefetched != m_end && m_prefetched - m_carve < kPrefetchBytes) {
            __builtin_prefetch(m_prefetched, 1);
            m_prefetched += kLineBytes;
        }
    }
    static constexpr ptrdiff_t kLineBytes = 64;
    static constexpr ptrdiff_t kPrefetchBytes = 4096;
    static_assert(kMaxBytes < static_cast<size_t>(kPrefetchBytes) && kChunkBytes % kLineBytes == 0);
    // Moves carving on to the next chunk, taking a new one after the last.
    void NextChunk();
    // No piece in use: free lists dropped, carving back to the first chunk.
    void Rewind();
    void ReleaseChunks();

    // A lock held for a handful of instructions: a spin costs less than a
    // mutex's call, and two threads rarely make entities at the same time.
    // While the process has only ever had one thread (the C library says so
    // where it can) no other thread can be inside, and the lock is skipped:
    // a locked exchange stalls the pipeline on every piece of a load.
    class ZSpinLock {
    public:
        explicit ZSpinLock(std::atomic<bool>& busy) : m_busy(OnlyThread() ? nullptr : &busy) {
            if (m_busy)
                while (m_busy->exchange(true, std::memory_order_acquire)) Wait();
        }
        ~ZSpinLock() {
            if (m_busy) m_busy->store(false, std::memory_order_release);
        }
        ZSpinLock(const ZSpinLock&) = delete;
        ZSpinLock& operator=(const ZSpinLock&) = delete;

    private:
        static bool OnlyThread() {
#if ZSMALLHEAP_KNOWS_SINGLE_THREAD
            return __libc_single_threaded != 0;
#else
            return false;
#endif
        }
        void Wait();
        std::atomic<bool>* m_busy;
    };

    const bool m_servesPieces;
    mutable std::atomic<bool> m_busy{false};
    void* m_free[kClassCount] = {};  // the last freed piece of each class
    std::byte* m_carve = nullptr;    // next piece of the current chunk
    std::byte* m_end = nullptr;
    std::byte* m_prefetched = nullptr;  // lines up to here were asked for
    size_t m_nextChunk = 0;             // index in m_chunks of the chunk carved after this one
    std::vector<std::byte*> m_chunks;
    size_t m_live = 0;  // pieces handed out and not yet freed
};

namespace zsmallheap_detail {
// The shared heap's storage, never destroyed (an entity may be freed while
// the statics go); constant-initialised, so it needs no guard.
union ZSharedHeap {
    ZSmallObjectHeap heap;
    constexpr ZSharedHeap() : heap() {}
    ~ZSharedHeap() {}
};
extern ZSharedHeap g_shared;
}  // namespace zsmallheap_detail

inline ZSmallObjectHeap& ZSmallObjectHeap::Shared() {
    return zsmallheap_detail::g_shared.heap;
}
