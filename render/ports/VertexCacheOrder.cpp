#include "render/ports/VertexCacheOrder.h"

#include "platform/system/PageMapping.h"

#include <cstddef>
#include <new>

namespace {

#if defined(__SANITIZE_ADDRESS__)
#define ZORDER_HEAP_ONLY 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZORDER_HEAP_ONLY 1
#endif
#endif

// The working arrays of a large mesh's order (about 40 bytes per triangle)
// are mapped on their own and unmapped when done: from the general heap
// they leave holes that stay resident beside the arrays drawn after them.
// Only the pages touched become resident, so a list reserved for its
// largest size costs what it holds. (Under AddressSanitizer every block
// comes from the heap, so that it is checked.)
template <class T>
struct ZPageAllocator {
    using value_type = T;
    static constexpr size_t kPage = 4096;
    static constexpr size_t kMappedBytes = size_t{64} << 10;
    ZPageAllocator() = default;
    template <class U>
    ZPageAllocator(const ZPageAllocator<U>&) noexcept {}
    static size_t Length(size_t n) { return (n * sizeof(T) + kPage - 1) & ~(kPage - 1); }
    static bool Mapped(size_t n) {
#ifdef ZORDER_HEAP_ONLY
        (void)n;
        return false;
#else
        return n * sizeof(T) >= kMappedBytes;
#endif
    }
    T* allocate(size_t n) {
        if (!Mapped(n)) return std::allocator<T>{}.allocate(n);
        void* p = ZMapPages(Length(n));
        if (!p) throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, size_t n) noexcept {
        if (!Mapped(n))
            std::allocator<T>{}.deallocate(p, n);
        else
            ZUnmapPages(p, Length(n));
    }
    template <class U>
    bool operator==(const ZPageAllocator<U>&) const noexcept {
        return true;
    }
};

template <class T>
using ZWorkArray = std::vector<T, ZPageAllocator<T>>;

}  // namespace

std::vector<uint32_t> ZVertexCacheOrder(std::span<const std::array<int32_t, 3>> triangles,
                                        int32_t vertexCount, int32_t cacheSize) {
    const size_t n = triangles.size();
    const auto vertices = static_cast<size_t>(vertexCount > 0 ? vertexCount : 0);
    std::vector<uint32_t> order;
    order.reserve(n);
    if (n == 0) return order;
    for (const auto& t : triangles)
        for (int32_t v : t)
            if (v < 0 || static_cast<size_t>(v) >= vertices) {
                // Not a list of this vertex count: left in its own order.
                for (size_t i = 0; i < n; ++i) order.push_back(static_cast<uint32_t>(i));
                return order;
            }

    // Triangles around each vertex (offsets into one array), and how many of
    // them are still to be drawn.
    ZWorkArray<uint32_t> live(vertices, 0), first(vertices + 1, 0);
    for (const auto& t : triangles)
        for (int32_t v : t) ++live[static_cast<size_t>(v)];
    for (size_t v = 0; v < vertices; ++v) first[v + 1] = first[v] + live[v];
    ZWorkArray<uint32_t> around(first[vertices]);
    {
        ZWorkArray<uint32_t> fill(first.begin(), first.end() - 1);
        for (size_t t = 0; t < n; ++t)
            for (int32_t v : triangles[t]) around[fill[static_cast<size_t>(v)]++] = static_cast<uint32_t>(t);
    }

    // When each vertex last entered the cache, on a clock that ticks once
    // per vertex entering: a vertex is cached while clock - stamp <= size.
    const auto size = static_cast<int64_t>(cacheSize > 0 ? cacheSize : 1);
    ZWorkArray<int64_t> stamp(vertices, 0);
    int64_t clock = size + 1;
    ZWorkArray<uint8_t> drawn(n, 0);
    ZWorkArray<uint32_t> recent;       // corners drawn, most recent last
    recent.reserve(3 * n);             // never moved: only its used pages are resident
    std::vector<uint32_t> candidates;  // the corners of the last fan
    size_t cursor = 0;                 // first vertex that may have triangles left

    int64_t fan = 0;
    while (fan >= 0) {
        candidates.clear();
        const auto f = static_cast<size_t>(fan);
        for (uint32_t a = first[f]; a < first[f + 1]; ++a) {
            const uint32_t t = around[a];
            if (drawn[t]) continue;
            drawn[t] = 1;
            order.push_back(t);
            for (int32_t corner : triangles[t]) {
                const auto v = static_cast<uint32_t>(corner);
                recent.push_back(v);
                candidates.push_back(v);
                --live[v];
                if (clock - stamp[v] > size) stamp[v] = clock++;
            }
        }
        // The next fan: a cached neighbour that will still be cached after
        // its remaining triangles went through, the one that entered the
        // cache earliest; else any neighbour with triangles left.
        fan = -1;
        int64_t best = -1;
        for (uint32_t v : candidates) {
            if (live[v] == 0) continue;
            int64_t priority = 0;
            if (clock - stamp[v] + 2 * static_cast<int64_t>(live[v]) <= size) priority = clock - stamp[v];
            if (priority > best) {
                best = priority;
                fan = v;
            }
        }
        // A dead end: the most recent corner with triangles left, else the
        // next vertex in storage order that has some.
        while (fan < 0 && !recent.empty()) {
            const uint32_t v = recent.back();
            recent.pop_back();
            if (live[v] > 0) fan = v;
        }
        while (fan < 0 && cursor < vertices) {
            if (live[cursor] > 0)
                fan = static_cast<int64_t>(cursor);
            else
                ++cursor;
        }
    }
    return order;
}
