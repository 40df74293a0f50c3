#pragma once
// ZBulkAllocator: an allocator for the large per-object arrays (a mesh's
// vertices, corners, face records and lists; an inflated stream section),
// usable wherever std::allocator is (std::vector<T, ZBulkAllocator<T>>).
//
// Blocks of at least zbulk::kHugePageBytes are mapped on their own, aligned
// to and rounded up to the huge page size, and the kernel is asked to back
// the request's whole 2 MiB pieces with huge pages (madvise MADV_HUGEPAGE,
// honoured where transparent huge pages are enabled for such mappings). Touching fresh memory costs one
// page fault per page, and a large array is fresh on every load: with huge
// pages a 24 MiB array takes a dozen faults instead of six thousand. A
// freed block is kept for the next request of the same mapped length (a
// stream loaded again, a mesh rebuilt at the same size); the kept blocks
// stay within zbulk::kKeptBytes and zbulk::kKeptBlocks by giving back those
// kept longest ago, and zbulk::ReleaseKept gives them all back. Smaller blocks come
// from operator new, and the smallest (a small mesh's one block, up to
// ZSmallObjectHeap::kMaxBytes) from the small-object heap the entities come
// from: carved next to the entity made just before it instead of through
// the general allocator's search.
//
// In a build without the own heap (VARNEL_OWN_HEAP off: the sanitizer
// builds) every block comes from operator new, so that a sanitizer sees each
// one as the heap block it is.
//
// Failure: allocate throws std::bad_alloc, as std::allocator does; nothing
// stays mapped. Thread-safe.
#include "foundation/memory/SmallObjectHeap.h"
#include "platform/system/PageMapping.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define ZBULK_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZBULK_ASAN 1
#endif
#endif
#ifdef ZBULK_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace zbulk {

inline constexpr size_t kHugePageBytes = size_t{2} << 20;

// The length a block of the given size is mapped with, 0 when it comes from
// operator new.
constexpr size_t MappedLength(size_t bytes) {
    if (!ZSmallObjectHeap::ServesPieces() || bytes < kHugePageBytes) return 0;
    return (bytes + kHugePageBytes - 1) & ~(kHugePageBytes - 1);
}

// Freed mappings kept for reuse: at most this many bytes in all, in at most
// kKeptBlocks blocks.
inline constexpr size_t kKeptBytes = size_t{64} << 20;
inline constexpr size_t kKeptBlocks = 8;

class ZKeptBlocks {
public:
    // The process's (the library's) kept blocks; null once they were torn
    // down with the other statics (at exit, or when the plug-in library is
    // unloaded), after which blocks go straight back to the system.
    static ZKeptBlocks* Get() {
        static ZKeptBlocks kept;
        return s_gone ? nullptr : &kept;
    }
    ~ZKeptBlocks() {
        Release();
        s_gone = true;
    }
    // A kept block of exactly this mapped length, taken out (the one freed
    // last: its pages are the likeliest still resident and warm); null when
    // none.
    void* Take(size_t length) {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (size_t i = m_count; i-- > 0;) {
            if (m_blocks[i].length != length) continue;
            void* block = m_blocks[i].block;
            m_bytes -= length;
            std::copy(m_blocks.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                      m_blocks.begin() + static_cast<std::ptrdiff_t>(m_count),
                      m_blocks.begin() + static_cast<std::ptrdiff_t>(i));
            --m_count;
            return block;
        }
        return nullptr;
    }
    // Keeps the block, giving back the blocks kept longest ago where they
    // leave no room for it: what was freed last is what a program asks for
    // again (a stream loaded anew, a mesh rebuilt), while blocks left from
    // earlier work would otherwise hold the room for good. False (nothing
    // kept, nothing given back) for a block larger than all the room.
    bool Keep(void* block, size_t length) {
        if (length > kKeptBytes) return false;
        std::array<Entry, kKeptBlocks> evicted{};
        size_t evictedCount = 0;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            size_t oldest = 0;
            while (m_count - oldest == kKeptBlocks || m_bytes + length > kKeptBytes) {
                m_bytes -= m_blocks[oldest].length;
                evicted[evictedCount++] = m_blocks[oldest++];
            }
            std::copy(m_blocks.begin() + static_cast<std::ptrdiff_t>(oldest),
                      m_blocks.begin() + static_cast<std::ptrdiff_t>(m_count), m_blocks.begin());
            m_count -= oldest;
            m_blocks[m_count++] = {block, length};
            m_bytes += length;
        }
        for (size_t i = 0; i < evictedCount; ++i) ZUnmapPages(evicted[i].block, evicted[i].length);
        return true;
    }
    // Unmaps every kept block.
    void Release() {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (size_t i = 0; i < m_count; ++i) ZUnmapPages(m_blocks[i].block, m_blocks[i].length);
        m_count = 0;
        m_bytes = 0;
    }
    size_t GetBytes() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_bytes;
    }

private:
    struct Entry {
        void* block = nullptr;
        size_t length = 0;
    };
    static inline bool s_gone = false;
    std::mutex m_mutex;
    std::array<Entry, kKeptBlocks> m_blocks{};  // oldest first
    size_t m_count = 0;
    size_t m_bytes = 0;
};

// Gives the kept blocks back to the system.
inline void ReleaseKept() {
    if (ZKeptBlocks* kept = ZKeptBlocks::Get()) kept->Release();
}

// The bytes kept for reuse.
inline size_t KeptBytes() {
    ZKeptBlocks* kept = ZKeptBlocks::Get();
    return kept ? kept->GetBytes() : 0;
}

// The huge pages of a block for a request of the given bytes: its whole
// pieces only. A huge page is resident whole once touched, so one behind
// the request's last partial piece would hold up to 2 MiB the request never
// uses; that piece keeps small pages.
constexpr size_t HugePagedBytes(size_t bytes) {
    return bytes & ~(kHugePageBytes - 1);
}

// A mapping of length bytes (a multiple of kHugePageBytes) aligned to a huge
// page, its first `advised` bytes (whole pieces; all of it by default)
// advised for huge pages, whatever the build switch says; given back with
// ZUnmapPages. Throws std::bad_alloc when the system refuses.
inline void* MapHugePages(size_t length, size_t advised = SIZE_MAX) {
    // Mapped with one huge page to spare, then trimmed to an aligned start,
    // so that every huge page of the block can be a huge page.
    const size_t span = length + kHugePageBytes;
    void* raw = ZMapPages(span);
    if (!raw) throw std::bad_alloc();
    const auto base = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t start = (base + kHugePageBytes - 1) & ~uintptr_t{kHugePageBytes - 1};
    const size_t head = start - base;
    const size_t tail = span - head - length;
    ZUnmapPages(raw, head);
    ZUnmapPages(reinterpret_cast<void*>(start + length), tail);
    auto* block = reinterpret_cast<void*>(start);
    // A hint: without it the block is still usable.
    if (const size_t huge = std::min(length, advised); huge > 0) ZAdviseHugePages(block, huge);
    return block;
}

// A block of at least the given size, aligned for any object type.
inline void* Allocate(size_t bytes) {
    if (bytes > std::numeric_limits<size_t>::max() - 2 * kHugePageBytes) throw std::bad_alloc();
    if (bytes <= ZSmallObjectHeap::kMaxBytes && ZSmallObjectHeap::ServesPieces())
        return ZSmallObjectHeap::Shared().Allocate(bytes);
    const size_t length = MappedLength(bytes);
    if (length == 0) return ::operator new(bytes);
    if (ZKeptBlocks* kept = ZKeptBlocks::Get()) {
        if (void* block = kept->Take(length)) {
            // Its whole pieces for this request (an earlier one of the same
            // length may have had one fewer).
            ZAdviseHugePages(block, HugePagedBytes(bytes));
            return block;
        }
    }
    return MapHugePages(length, HugePagedBytes(bytes));
}

// Frees a block that Allocate (bytes) gave.
inline void Free(void* block, size_t bytes) noexcept {
    if (!block) return;
    if (bytes <= ZSmallObjectHeap::kMaxBytes && ZSmallObjectHeap::ServesPieces()) {
        ZSmallObjectHeap::Shared().Free(block, bytes);
        return;
    }
    const size_t length = MappedLength(bytes);
    if (length == 0)
        ::operator delete(block);
    else if (ZKeptBlocks* kept = ZKeptBlocks::Get(); !kept || !kept->Keep(block, length))
        ZUnmapPages(block, length);
}

}  // namespace zbulk

template <typename T>
class ZBulkAllocator {
public:
    using value_type = T;
    using propagate_on_container_move_assignment = std::true_type;
    using is_always_equal = std::true_type;

    static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__, "over-aligned types are not supported");

    constexpr ZBulkAllocator() noexcept = default;
    template <typename U>
    constexpr ZBulkAllocator(const ZBulkAllocator<U>&) noexcept {}

    [[nodiscard]] T* allocate(size_t n) {
        if (n > std::numeric_limits<size_t>::max() / sizeof(T)) throw std::bad_array_new_length();
        return static_cast<T*>(zbulk::Allocate(n * sizeof(T)));
    }
    void deallocate(T* p, size_t n) noexcept { zbulk::Free(p, n * sizeof(T)); }

    template <typename U>
    friend constexpr bool operator==(const ZBulkAllocator&, const ZBulkAllocator<U>&) noexcept {
        return true;
    }
};

// A byte block from the bulk allocator, freed with it.
class ZBulkBytes {
public:
    ZBulkBytes() = default;
    explicit ZBulkBytes(size_t size) : m_data(static_cast<uint8_t*>(zbulk::Allocate(size))), m_size(size) {}
    ZBulkBytes(ZBulkBytes&& other) noexcept : m_data(other.m_data), m_size(other.m_size) {
        other.m_data = nullptr;
        other.m_size = 0;
    }
    ZBulkBytes& operator=(ZBulkBytes&& other) noexcept {
        if (this != &other) {
            zbulk::Free(m_data, m_size);
            m_data = other.m_data;
            m_size = other.m_size;
            other.m_data = nullptr;
            other.m_size = 0;
        }
        return *this;
    }
    ZBulkBytes(const ZBulkBytes&) = delete;
    ZBulkBytes& operator=(const ZBulkBytes&) = delete;
    ~ZBulkBytes() { zbulk::Free(m_data, m_size); }

    uint8_t* data() const { return m_data; }
    size_t size() const { return m_size; }

private:
    uint8_t* m_data = nullptr;
    size_t m_size = 0;
};

// A vector whose storage comes from the bulk allocator.
template <typename T>
using ZBulkVector = std::vector<T, ZBulkAllocator<T>>;

// ZBulkArena: one block from which an owner's small arrays are carved (a
// small mesh's vertices, corners, face records and lists), so that such an
// owner holds its arrays in one allocation instead of one each. Pieces are
// taken from the front of the block in turn; a piece given back is not
// reused on its own, but once every piece is back the block is used again
// from its start (an owner emptied and filled anew). An array that finds no
// room takes an ordinary bulk block instead. The arena must outlive every
// array that holds one of its pieces: an owner gets it by deriving from
// ZBulkArenaOwner, a base being made before and destroyed after every
// member. Not thread-safe: one owner's arrays change on one thread.
class ZBulkArena {
public:
    static constexpr size_t kAlign = __STDCPP_DEFAULT_NEW_ALIGNMENT__;

    ZBulkArena() = default;
    ZBulkArena(const ZBulkArena&) = delete;
    ZBulkArena& operator=(const ZBulkArena&) = delete;
    ~ZBulkArena() { zbulk::Free(m_block, m_capacity); }

    // The room a piece of the given size takes.
    static constexpr size_t PieceBytes(size_t bytes) { return (bytes + kAlign - 1) & ~(kAlign - 1); }

    // Makes sure the arena has a block of at least the given size to carve
    // from, when it can have one: while pieces are out the block stays as
    // it is. Throws std::bad_alloc as the bulk allocator does.
    void Reserve(size_t bytes) {
        bytes = PieceBytes(bytes);
        if (m_live > 0 || (m_block && m_capacity >= bytes)) return;
        zbulk::Free(m_block, m_capacity);
        m_block = nullptr;
        m_capacity = 0;
        m_block = static_cast<uint8_t*>(zbulk::Allocate(bytes));
        m_capacity = bytes;
        m_used = 0;
        Poison(m_block, m_capacity);
    }
    // A piece of the given size (aligned for any object type), null when
    // the block has no room left.
    void* Take(size_t bytes) noexcept {
        const size_t room = PieceBytes(bytes);
        if (!m_block || bytes == 0 || room > m_capacity - m_used) return nullptr;
        uint8_t* piece = m_block + m_used;
        m_used += room;
        ++m_live;
        Unpoison(piece, bytes);
        return piece;
    }
    bool Owns(const void* p) const noexcept {
        const auto* byte = static_cast<const uint8_t*>(p);
        return m_block && byte >= m_block && byte < m_block + m_capacity;
    }
    // A piece of this arena given back.
    void Give(void* piece, size_t bytes) noexcept {
        Poison(piece, PieceBytes(bytes));
        if (--m_live == 0) m_used = 0;
    }

    size_t GetCapacity() const { return m_capacity; }
    size_t GetUsed() const { return m_used; }
    // Pieces not given back yet.
    size_t GetLivePieces() const { return m_live; }

private:
    // Under AddressSanitizer the room no array holds is poisoned, so that
    // reading or writing past an array carved from the block is caught as
    // it would be in a heap block.
    static void Poison([[maybe_unused]] void* p, [[maybe_unused]] size_t bytes) {
#ifdef ZBULK_ASAN
        __asan_poison_memory_region(p, bytes);
#endif
    }
    static void Unpoison([[maybe_unused]] void* p, [[maybe_unused]] size_t bytes) {
#ifdef ZBULK_ASAN
        __asan_unpoison_memory_region(p, bytes);
#endif
    }

    uint8_t* m_block = nullptr;
    size_t m_capacity = 0;
    size_t m_used = 0;
    size_t m_live = 0;
};

// The arena of a class whose member arrays carve from it. As a base it is
// there before the first member array is made and until the last is gone,
// whatever order the members are declared in.
class ZBulkArenaOwner {
protected:
    ZBulkArenaOwner() = default;
    ~ZBulkArenaOwner() = default;
    ZBulkArenaOwner(const ZBulkArenaOwner&) = delete;
    ZBulkArenaOwner& operator=(const ZBulkArenaOwner&) = delete;

    ZBulkArena m_arena;
};

// An allocator that carves from an arena while it has room and takes bulk
// blocks (ZBulkAllocator) otherwise; without an arena it is the bulk
// allocator. A vector's storage and its allocator travel together (on
// swap and move assignment), so storage from an arena is always given back
// to it; a copy of a vector starts without an arena, and copy assignment
// keeps the target's own.
template <typename T>
class ZArenaAllocator {
public:
    using value_type = T;
    using propagate_on_container_copy_assignment = std::false_type;
    using propagate_on_container_move_assignment = std::true_type;
    using propagate_on_container_swap = std::true_type;
    using is_always_equal = std::false_type;

    static_assert(alignof(T) <= ZBulkArena::kAlign, "over-aligned types are not supported");

    constexpr ZArenaAllocator() noexcept = default;
    constexpr explicit ZArenaAllocator(ZBulkArena* arena) noexcept : m_arena(arena) {}
    template <typename U>
    constexpr ZArenaAllocator(const ZArenaAllocator<U>& other) noexcept : m_arena(other.GetArena()) {}

    ZArenaAllocator select_on_container_copy_construction() const { return ZArenaAllocator(); }

    [[nodiscard]] T* allocate(size_t n) {
        if (n > std::numeric_limits<size_t>::max() / sizeof(T)) throw std::bad_array_new_length();
        if (m_arena)
            if (void* piece = m_arena->Take(n * sizeof(T))) return static_cast<T*>(piece);
        return static_cast<T*>(zbulk::Allocate(n * sizeof(T)));
    }
    void deallocate(T* p, size_t n) noexcept {
        if (m_arena && m_arena->Owns(p))
            m_arena->Give(p, n * sizeof(T));
        else
            zbulk::Free(p, n * sizeof(T));
    }

    ZBulkArena* GetArena() const { return m_arena; }

    template <typename U>
    friend constexpr bool operator==(const ZArenaAllocator& a, const ZArenaAllocator<U>& b) noexcept {
        return a.GetArena() == b.GetArena();
    }

private:
    ZBulkArena* m_arena = nullptr;
};

// A vector whose storage comes from an arena while it has room, else from
// the bulk allocator.
template <typename T>
using ZArenaVector = std::vector<T, ZArenaAllocator<T>>;

namespace zbulk {

// Frees a vector's storage, keeping its allocator (and so its arena).
template <typename Vector>
void ReleaseStorage(Vector& v) {
    Vector(v.get_allocator()).swap(v);
}

}  // namespace zbulk
