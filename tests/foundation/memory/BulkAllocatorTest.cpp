#include "foundation/memory/BulkAllocator.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>
#include <numeric>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace bulk_allocator_test {

constexpr size_t kHuge = zbulk::kHugePageBytes;

// Whether the kernel has a mapping at every page of [p, p + n): mincore
// fails with ENOMEM on an address that is not mapped.
bool IsMapped(const void* p, size_t n) {
    const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto first = reinterpret_cast<uintptr_t>(p) & ~(page - 1);
    const size_t pages = (reinterpret_cast<uintptr_t>(p) + n - first + page - 1) / page;
    std::vector<unsigned char> residency(pages);
    errno = 0;
    return mincore(reinterpret_cast<void*>(first), pages * page, residency.data()) == 0;
}

// The VmFlags line of the kernel's record of the mapping that holds p.
std::string VmFlagsOf(const void* p) {
    const auto address = reinterpret_cast<uintptr_t>(p);
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool inside = false;
    while (std::getline(smaps, line)) {
        unsigned long long from = 0, to = 0;
        char dash = 0;
        std::istringstream head(line);
        if (head >> std::hex >> from >> dash >> to && dash == '-') {
            inside = address >= from && address < to;
            continue;
        }
        if (inside && line.rfind("VmFlags:", 0) == 0) return line;
    }
    return {};
}

// Without the own heap (the sanitizer builds) every block is operator new's.
bool MapsLargeBlocks() {
    return ZSmallObjectHeap::ServesPieces();
}

// Kernels built without transparent huge pages refuse the hint.
bool KernelHasHugePages() {
    return std::ifstream("/sys/kernel/mm/transparent_hugepage/enabled").good();
}

TEST(BulkAllocator, LargeBlocksAreMappedAlignedToHugePagesAndAskForThem) {
    if (!MapsLargeBlocks()) GTEST_SKIP() << "built without the own heap";
    for (const size_t bytes : {kHuge, kHuge + 1, 5 * kHuge - 3}) {
        SCOPED_TRACE(bytes);
        void* block = zbulk::Allocate(bytes);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % kHuge, 0u);
        const size_t length = zbulk::MappedLength(bytes);
        EXPECT_EQ(length % kHuge, 0u);
        EXPECT_GE(length, bytes);
        EXPECT_LT(length - bytes, kHuge);
        // Every byte of the rounded length is usable.
        auto* bytesOf = static_cast<uint8_t*>(block);
        bytesOf[0] = 1;
        bytesOf[length - 1] = 2;
        EXPECT_TRUE(IsMapped(block, length));
        if (KernelHasHugePages()) {
            EXPECT_NE(VmFlagsOf(block).find(" hg"), std::string::npos) << VmFlagsOf(block);
        }
        zbulk::Free(block, bytes);
        zbulk::ReleaseKept();
        EXPECT_FALSE(IsMapped(block, length)) << "released, the block is unmapped";
    }
}

TEST(BulkAllocator, OnlyTheWholePiecesOfARequestAskForHugePages) {
    if (!KernelHasHugePages()) GTEST_SKIP() << "the kernel has no transparent huge pages";
    // A huge page is resident whole once touched: the piece a request ends
    // inside stays on small pages. (length, advised bytes) of a mapping.
    const std::pair<size_t, size_t> cases[] = {{3 * kHuge, 2 * kHuge}, {2 * kHuge, 0}, {kHuge, kHuge}};
    for (const auto& [length, advised] : cases) {
        SCOPED_TRACE(::testing::Message() << "length " << length << ", advised " << advised);
        void* block = zbulk::MapHugePages(length, advised);
        ASSERT_NE(block, nullptr);
        const auto* at = static_cast<const uint8_t*>(block);
        for (size_t piece = 0; piece < length / kHuge; ++piece) {
            const std::string flags = VmFlagsOf(at + piece * kHuge);
            EXPECT_EQ(flags.find(" hg") != std::string::npos, piece * kHuge < advised)
                << "piece " << piece << ": " << flags;
        }
        ZUnmapPages(block, length);
    }
    if (!MapsLargeBlocks()) return;
    // Through the allocator: a request of two and a half pieces; then the
    // same mapping, kept and taken again, for a request of three whole ones.
    zbulk::ReleaseKept();
    const size_t bytes = 2 * kHuge + kHuge / 2;
    void* block = zbulk::Allocate(bytes);
    const auto* at = static_cast<const uint8_t*>(block);
    for (size_t piece = 0; piece < 3; ++piece)
        EXPECT_EQ(VmFlagsOf(at + piece * kHuge).find(" hg") != std::string::npos, piece < 2)
            << "piece " << piece;
    zbulk::Free(block, bytes);
    void* again = zbulk::Allocate(3 * kHuge);
    ASSERT_EQ(again, block);
    for (size_t piece = 0; piece < 3; ++piece)
        EXPECT_NE(VmFlagsOf(at + piece * kHuge).find(" hg"), std::string::npos) << "piece " << piece;
    zbulk::Free(again, 3 * kHuge);
    zbulk::ReleaseKept();
}

TEST(BulkAllocator, FreedBlocksServeTheNextRequestOfTheSameLengthWithinTheKeptLimit) {
    if (!MapsLargeBlocks()) GTEST_SKIP() << "built without the own heap";
    zbulk::ReleaseKept();
    void* first = zbulk::Allocate(3 * kHuge);
    zbulk::Free(first, 3 * kHuge);
    EXPECT_EQ(zbulk::KeptBytes(), 3 * kHuge);
    EXPECT_TRUE(IsMapped(first, 3 * kHuge));
    void* other = zbulk::Allocate(kHuge);  // another length: a new mapping
    EXPECT_NE(other, first);
    void* again = zbulk::Allocate(3 * kHuge - 5);  // the same mapped length
    EXPECT_EQ(again, first);
    EXPECT_EQ(zbulk::KeptBytes(), 0u);
    zbulk::Free(again, 3 * kHuge - 5);
    zbulk::Free(other, kHuge);

    // A block larger than all the room is unmapped and leaves the kept ones.
    const size_t tooLarge = zbulk::kKeptBytes + kHuge;
    void* large = zbulk::Allocate(tooLarge);
    zbulk::Free(large, tooLarge);
    EXPECT_FALSE(IsMapped(large, tooLarge));
    EXPECT_EQ(zbulk::KeptBytes(), 4 * kHuge);
    EXPECT_TRUE(IsMapped(again, 3 * kHuge));

    // One that fits only without the blocks kept before it is kept, and
    // they go back to the system: the last one freed is the one asked for
    // again (a stream loaded once more), not the leftovers of earlier work.
    const size_t fills = zbulk::kKeptBytes - kHuge;
    void* recent = zbulk::Allocate(fills);
    zbulk::Free(recent, fills);
    EXPECT_TRUE(IsMapped(recent, fills));
    EXPECT_FALSE(IsMapped(again, 3 * kHuge)) << "the oldest kept block is given back";
    EXPECT_TRUE(IsMapped(other, kHuge)) << "the newer one still fits";
    EXPECT_EQ(zbulk::KeptBytes(), fills + kHuge);
    EXPECT_EQ(zbulk::Allocate(fills), recent);
    zbulk::Free(recent, fills);

    // The same past the block limit: the first of one block too many goes,
    // and of two kept blocks of one length the last freed is taken first.
    zbulk::ReleaseKept();
    std::vector<void*> blocks;
    for (size_t i = 0; i < zbulk::kKeptBlocks + 1; ++i) blocks.push_back(zbulk::Allocate(kHuge));
    for (void* block : blocks) zbulk::Free(block, kHuge);
    EXPECT_FALSE(IsMapped(blocks.front(), kHuge));
    EXPECT_TRUE(IsMapped(blocks.back(), kHuge));
    EXPECT_EQ(zbulk::KeptBytes(), zbulk::kKeptBlocks * kHuge);
    EXPECT_EQ(zbulk::Allocate(kHuge), blocks.back());
    EXPECT_EQ(zbulk::Allocate(kHuge), blocks[blocks.size() - 2]);
    zbulk::Free(blocks[blocks.size() - 2], kHuge);
    zbulk::Free(blocks.back(), kHuge);
    zbulk::ReleaseKept();
    EXPECT_EQ(zbulk::KeptBytes(), 0u);
    EXPECT_FALSE(IsMapped(blocks[1], kHuge));
}

TEST(BulkAllocator, SmallBlocksComeFromTheHeap) {
    EXPECT_EQ(zbulk::MappedLength(0), 0u);
    EXPECT_EQ(zbulk::MappedLength(kHuge - 1), 0u);
    void* block = zbulk::Allocate(kHuge - 1);
    ASSERT_NE(block, nullptr);
    static_cast<uint8_t*>(block)[kHuge - 2] = 7;
    zbulk::Free(block, kHuge - 1);
    zbulk::Free(nullptr, kHuge);  // nothing to free
}

TEST(BulkAllocator, TheSmallestBlocksComeFromTheSmallObjectHeap) {
    // Around the small-object heap's limit, each block is whole and its own.
    const size_t limit = ZSmallObjectHeap::kMaxBytes;
    std::vector<std::pair<uint8_t*, size_t>> blocks;
    for (const size_t bytes : {size_t{0}, size_t{1}, size_t{16}, size_t{17}, limit - 1, limit, limit + 1}) {
        auto* block = static_cast<uint8_t*>(zbulk::Allocate(bytes));
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % __STDCPP_DEFAULT_NEW_ALIGNMENT__, 0u);
        if (bytes > 0) std::memset(block, static_cast<int>(bytes & 0xFF), bytes);
        blocks.emplace_back(block, bytes);
    }
    for (const auto& [block, bytes] : blocks) {
        if (bytes > 0) {
            EXPECT_EQ(block[bytes - 1], static_cast<uint8_t>(bytes & 0xFF)) << bytes;
        }
    }
    // Where the heap serves pieces (not under AddressSanitizer) they came from its chunks.
    if (ZSmallObjectHeap::Shared().IsServingPieces()) {
        EXPECT_GT(ZSmallObjectHeap::Shared().GetChunkBytes(), 0u);
    }
    for (const auto& [block, bytes] : blocks) zbulk::Free(block, bytes);
}

TEST(BulkAllocator, VectorsKeepTheirElementsAcrossTheThresholdBothWays) {
    ZBulkVector<std::array<int32_t, 3>> corners;
    const size_t n = 3 * kHuge / sizeof(std::array<int32_t, 3>);
    for (size_t i = 0; i < n; ++i) {
        const auto k = static_cast<int32_t>(i);
        corners.push_back({k, k + 1, k + 2});
    }
    ASSERT_EQ(corners.size(), n);
    for (size_t i = 0; i < n; i += 977) EXPECT_EQ(corners[i][2], static_cast<int32_t>(i) + 2) << i;
    if (MapsLargeBlocks()) {
        EXPECT_EQ(reinterpret_cast<uintptr_t>(corners.data()) % kHuge, 0u);
    }

    corners.resize(10);
    corners.shrink_to_fit();  // back to a heap block
    EXPECT_EQ(corners.size(), 10u);
    EXPECT_EQ(corners[9][0], 9);

    ZBulkVector<int32_t> values(kHuge, 5);
    ZBulkVector<int32_t> copy = values;
    EXPECT_EQ(std::accumulate(copy.begin(), copy.end(), int64_t{0}), int64_t{5} * int64_t{kHuge});
    ZBulkVector<int32_t> moved = std::move(values);
    EXPECT_EQ(moved.data()[kHuge - 1], 5);
}

TEST(BulkAllocator, FailureThrowsBadAllocAndLeavesNothingMapped) {
    ZBulkAllocator<uint64_t> allocator;
    EXPECT_THROW((void)allocator.allocate(std::numeric_limits<size_t>::max() / 4), std::bad_alloc);
    EXPECT_THROW((void)zbulk::Allocate(std::numeric_limits<size_t>::max() - 1), std::bad_alloc);
    // More address space than a process has: the mapping itself fails (a
    // sanitizer's operator new would stop the program instead).
    if (!MapsLargeBlocks()) return;
    EXPECT_THROW((void)zbulk::Allocate(size_t{1} << 62), std::bad_alloc);
    // A vector that cannot grow keeps what it held.
    ZBulkVector<uint64_t> values(4, 9);
    EXPECT_THROW(values.reserve(size_t{1} << 59), std::bad_alloc);
    EXPECT_EQ(values.size(), 4u);
    EXPECT_EQ(values[3], 9u);
}

TEST(BulkAllocator, ByteBlocksMoveAndFreeTheirMapping) {
    if (!MapsLargeBlocks()) GTEST_SKIP() << "built without the own heap";
    ZBulkBytes block(3 * kHuge);
    ASSERT_NE(block.data(), nullptr);
    EXPECT_EQ(block.size(), 3 * kHuge);
    block.data()[3 * kHuge - 1] = 42;
    uint8_t* const data = block.data();
    ZBulkBytes other(std::move(block));
    EXPECT_EQ(block.data(), nullptr);
    EXPECT_EQ(other.data(), data);
    EXPECT_EQ(other.data()[3 * kHuge - 1], 42);
    other = ZBulkBytes(16);
    zbulk::ReleaseKept();
    EXPECT_FALSE(IsMapped(data, 3 * kHuge)) << "the replaced block is freed";
    EXPECT_EQ(other.size(), 16u);
}

TEST(BulkArena, PiecesAreCarvedInTurnAndTheBlockIsReusedOnceAllAreBack) {
    ZBulkArena arena;
    EXPECT_EQ(arena.Take(8), nullptr) << "no block yet";
    arena.Reserve(100);
    ASSERT_EQ(arena.GetCapacity(), ZBulkArena::PieceBytes(100));
    void* a = arena.Take(10);
    void* b = arena.Take(30);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % ZBulkArena::kAlign, 0u);
    EXPECT_EQ(static_cast<uint8_t*>(b) - static_cast<uint8_t*>(a),
              static_cast<ptrdiff_t>(ZBulkArena::PieceBytes(10)));
    EXPECT_TRUE(arena.Owns(b));
    int outside = 0;
    EXPECT_FALSE(arena.Owns(&outside));
    EXPECT_EQ(arena.Take(100), nullptr) << "no room left for it";
    EXPECT_EQ(arena.Take(0), nullptr);
    // A larger block is not made while pieces are out.
    arena.Reserve(1000);
    EXPECT_EQ(arena.GetCapacity(), ZBulkArena::PieceBytes(100));
    arena.Give(a, 10);
    EXPECT_EQ(arena.GetLivePieces(), 1u);
    EXPECT_EQ(arena.Take(16 * 5), nullptr) << "a piece given back alone is not reused";
    arena.Give(b, 30);
    EXPECT_EQ(arena.GetUsed(), 0u);
    EXPECT_EQ(arena.Take(10), a) << "every piece back: carved from the start again";
    arena.Give(a, 10);
    arena.Reserve(1000);
    EXPECT_EQ(arena.GetCapacity(), ZBulkArena::PieceBytes(1000));
}

TEST(BulkArena, VectorsKeepTheirStorageWithTheArenaItCameFrom) {
    ZBulkArena arena;
    arena.Reserve(256);
    ZArenaVector<int32_t> a{ZArenaAllocator<int32_t>(&arena)};
    a.assign(8, 7);
    EXPECT_TRUE(arena.Owns(a.data()));
    // Outgrowing the block moves the vector to a block of its own.
    ZArenaVector<int32_t> big{ZArenaAllocator<int32_t>(&arena)};
    big.assign(1000, 1);
    EXPECT_FALSE(arena.Owns(big.data()));
    EXPECT_EQ(arena.GetLivePieces(), 1u);
    // A copy starts without the arena; copy assignment keeps the target's.
    ZArenaVector<int32_t> copy = a;
    EXPECT_EQ(copy.get_allocator().GetArena(), nullptr);
    EXPECT_FALSE(arena.Owns(copy.data()));
    ZArenaVector<int32_t> target{ZArenaAllocator<int32_t>(&arena)};
    target = big;
    EXPECT_EQ(target.get_allocator().GetArena(), &arena);
    // Swap and move take the arena along with the storage, so a piece
    // always goes back to its arena.
    ZArenaVector<int32_t> plain;
    plain.swap(a);
    EXPECT_EQ(plain.get_allocator().GetArena(), &arena);
    EXPECT_TRUE(arena.Owns(plain.data()));
    ZArenaVector<int32_t> moved;
    moved = std::move(plain);
    EXPECT_TRUE(arena.Owns(moved.data()));
    EXPECT_EQ(std::vector<int32_t>(moved.begin(), moved.end()), std::vector<int32_t>(8, 7));
    zbulk::ReleaseStorage(moved);
    EXPECT_EQ(moved.capacity(), 0u);
    EXPECT_EQ(moved.get_allocator().GetArena(), &arena) << "freeing keeps the allocator";
    EXPECT_EQ(arena.GetLivePieces(), 0u);
    EXPECT_EQ(arena.GetUsed(), 0u);
}

}  // namespace bulk_allocator_test
