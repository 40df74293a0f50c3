#pragma once
// ZBulkAllocator: an allocator for the large per-object arrays (a mesh's
// vertices, corners, face records and lists; an inflated stream section),
// usable wherever std::allocator is (std::vector<T, ZBulkAllocator<T>>).
//
// Blocks of at least zbulk::kHugePageBytes are mapped on their own, aligned
// to and rounded up to the huge page size, and the kernel is asked to back
// them with huge pages (madvise MADV_HUGEPAGE, honoured where transparent
// huge pages are enabled for such mappings). Touching fresh memory costs one
// page fault per page, and a large array is fresh on every load: with huge
// pages a 24 MiB array takes a dozen faults instead of six thousand. The
// mapping is returned to the system when the block is freed. Smaller blocks
// come from operator new.
//
// Failure: allocate throws std::bad_alloc, as std::allocator does; nothing
// stays mapped.
#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <vector>

namespace zbulk {

inline constexpr size_t kHugePageBytes = size_t{2} << 20;

// The length a block of the given size is mapped with, 0 when it comes from
// operator new.
constexpr size_t MappedLength(size_t bytes) {
    if (bytes < kHugePageBytes) return 0;
    return (bytes + kHugePageBytes - 1) & ~(kHugePageBytes - 1);
}

// A block of at least the given size, aligned for any object type.
inline void* Allocate(size_t bytes) {
    if (bytes > std::numeric_limits<size_t>::max() - 2 * kHugePageBytes) throw std::bad_alloc();
    const size_t length = MappedLength(bytes);
    if (length == 0) return ::operator new(bytes);
    // Mapped with one huge page to spare, then trimmed to an aligned start,
    // so that every huge page of the block can be a huge page.
    const size_t span = length + kHugePageBytes;
    void* raw = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) throw std::bad_alloc();
    const auto base = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t start = (base + kHugePageBytes - 1) & ~uintptr_t{kHugePageBytes - 1};
    const size_t head = start - base;
    const size_t tail = span - head - length;
    if (head > 0) munmap(raw, head);
    if (tail > 0) munmap(reinterpret_cast<void*>(start + length), tail);
    auto* block = reinterpret_cast<void*>(start);
    madvise(block, length, MADV_HUGEPAGE);  // a hint: without it the block is still usable
    return block;
}

// Frees a block that Allocate (bytes) gave.
inline void Free(void* block, size_t bytes) noexcept {
    if (!block) return;
    const size_t length = MappedLength(bytes);
    if (length == 0)
        ::operator delete(block);
    else
        munmap(block, length);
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
